#ifndef TESTS_SUPPORT_TEST_CACHE_H
#define TESTS_SUPPORT_TEST_CACHE_H

#include <string>

// A directory of the build's test cache (ENGINE_TEST_CACHE), where the
// processes of one test program share files that cost seconds to make and
// never change within a build. A program runs as several processes at once
// (its shards and alone cases): the first to come makes the files, the
// others wait for it and read them.
//
// The directory is <cache>/<name>-<size>-<time>, after the running
// program's size and modification time, so a program built again makes its
// files again. While a TestCacheDir lives it holds the directory's lock
// (<directory>.lock, an exclusive flock), so nobody reads what another
// process is still writing; a process that dies lets go of the lock with
// its descriptors.
//
//     TestCacheDir cache("ogg_files");
//     if (!cache.usable()) { ...make the files in a directory of its own... }
//     else if (!...the files in cache.path() are whole...) {
//         cache.renew();
//         ...make them in cache.path()...
//     }
//
// Whoever makes the files writes the one that says they are whole last (by
// a rename), so a maker that died halfway leaves files the next process
// makes again.
class TestCacheDir {
	std::string dir;
	std::string cache;
	std::string name;
	int lock = -1;

public:
	explicit TestCacheDir(const std::string &p_name);
	~TestCacheDir();
	TestCacheDir(const TestCacheDir &) = delete;
	TestCacheDir &operator=(const TestCacheDir &) = delete;

	// False when no cache is set (or the program cannot be looked at): the
	// caller makes its files in a directory of its own.
	bool usable() const { return !dir.empty(); }
	// The directory, "" when not usable.
	const std::string &path() const { return dir; }
	// Empties the directory for files made anew, and removes the
	// directories of this name that programs built before this one left.
	void renew();
};

#endif
