/*
 * Picks a cache directory by the running executable's size and modification time and holds its
 * lock from constructor to destructor. An empty dir marks the cache as unusable, and renew() then
 * does nothing.
 */
#include "support/test_cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

TestCacheDir::TestCacheDir(const std::string &p_name) :
		name(p_name) {
	const char *env = std::getenv("ENGINE_TEST_CACHE");
	struct stat program;
	if (!env || !*env || stat("/proc/self/exe", &program) != 0) {
		return;
	}
	cache = env;
	std::error_code ec;
	std::filesystem::create_directories(cache, ec);
	dir = cache + "/" + name + "-" + std::to_string((long long)program.st_size) + "-" + std::to_string((long long)program.st_mtime);
	// The lock file sits beside the directory, so renew() can delete the directory while the lock
	// is held. O_CLOEXEC keeps programs started by exec from inheriting the lock.
	lock = open((dir + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
	int held = lock < 0 ? -1 : flock(lock, LOCK_EX);
	// A signal can interrupt the wait for the lock, which is no reason to give up.
	while (held != 0 && lock >= 0 && errno == EINTR) {
		held = flock(lock, LOCK_EX);
	}
	if (held != 0) {
		// Without the lock two processes could make the files over each
		// other: this one makes its own instead.
		if (lock >= 0) {
			close(lock);
			lock = -1;
		}
		dir.clear();
	}
}

TestCacheDir::~TestCacheDir() {
	if (lock >= 0) {
		flock(lock, LOCK_UN);
		close(lock);
	}
}

void TestCacheDir::renew() {
	if (!usable()) {
		return;
	}
	std::error_code ec;
	const std::string own = std::filesystem::path(dir).filename().string();
	const std::string prefix = name + "-";
	for (const auto &entry : std::filesystem::directory_iterator(cache, ec)) {
		const std::string other = entry.path().filename().string();
		// The own lock file must stay: if it were unlinked, a newcomer would create and lock a
		// different file under the same name.
		if (other.rfind(prefix, 0) == 0 && other != own && other != own + ".lock") {
			std::filesystem::remove_all(entry.path(), ec);
		}
	}
	std::filesystem::remove_all(dir, ec);
	std::filesystem::create_directories(dir, ec);
}
