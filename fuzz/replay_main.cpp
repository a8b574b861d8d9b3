// Replays stored inputs through a fuzz target without the fuzzing engine,
// under the test build's sanitizers:
//
//   replay_<target> [--expect-rejection] [--malloc-limit-mb N] <file or directory>...
//
// Every file is fed once. With --expect-rejection each input must be
// refused with the reader's error (a failure or a report); an input whose
// file name holds "valid" must instead load cleanly, with no report. The
// program exits nonzero when any input breaks that rule; crashes, leaks and
// undefined behaviour end it through the sanitizers.
//
// With --malloc-limit-mb an input may not make the program hold more than N
// MB at once: under AddressSanitizer every allocation is checked as it is
// made (one block, or all live blocks together, over the bound end the
// program at once); without it, the peak resident size after each input
// may not pass four times the bound. A reader that relapses into sizing
// arrays from the data fails the replay instead of passing after
// allocating gigabytes.

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size);

#if defined(__SANITIZE_ADDRESS__)
#define REPLAY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REPLAY_ASAN 1
#endif
#endif

#ifdef REPLAY_ASAN
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*p_malloc_hook)(const volatile void *, size_t), void (*p_free_hook)(const volatile void *));
size_t __sanitizer_get_current_allocated_bytes();
}
#endif

namespace {

size_t malloc_limit = 0;

#ifdef REPLAY_ASAN
// Runs inside the allocator: no allocation, no stdio.
void check_allocation(const volatile void *, size_t p_size) {
	if (p_size > malloc_limit || __sanitizer_get_current_allocated_bytes() > malloc_limit) {
		static const char message[] = "  FAILED: the input made the program hold more memory than the bound\n";
		ssize_t written = write(2, message, sizeof(message) - 1);
		(void)written;
		_exit(3);
	}
}

void ignore_free(const volatile void *) {}
#endif

// The peak resident size so far, in bytes.
size_t peak_resident() {
	struct rusage usage;
	if (getrusage(RUSAGE_SELF, &usage) != 0) {
		return 0;
	}
	return (size_t)usage.ru_maxrss * 1024;
}

void collect(const std::string &p_path, std::vector<std::string> &r_files) {
	struct stat st;
	if (stat(p_path.c_str(), &st) != 0) {
		fprintf(stderr, "replay: cannot read %s\n", p_path.c_str());
		return;
	}
	if (!S_ISDIR(st.st_mode)) {
		r_files.push_back(p_path);
		return;
	}
	DIR *dir = opendir(p_path.c_str());
	if (!dir) {
		return;
	}
	std::vector<std::string> names;
	while (struct dirent *e = readdir(dir)) {
		if (e->d_name[0] != '.') {
			names.push_back(e->d_name);
		}
	}
	closedir(dir);
	std::sort(names.begin(), names.end());
	for (const std::string &n : names) {
		collect(p_path + "/" + n, r_files);
	}
}

bool read_all(const std::string &p_file, std::vector<uint8_t> &r_bytes) {
	FILE *f = fopen(p_file.c_str(), "rb");
	if (!f) {
		return false;
	}
	uint8_t buf[65536];
	size_t n;
	while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
		r_bytes.insert(r_bytes.end(), buf, buf + n);
	}
	fclose(f);
	return true;
}

std::string base_name(const std::string &p_file) {
	size_t slash = p_file.rfind('/');
	return slash == std::string::npos ? p_file : p_file.substr(slash + 1);
}

} // namespace

int main(int argc, char **argv) {
	bool expect_rejection = false;
	std::vector<std::string> files;
	for (int i = 1; i < argc; i++) {
		if (strcmp(argv[i], "--expect-rejection") == 0) {
			expect_rejection = true;
		} else if (strcmp(argv[i], "--malloc-limit-mb") == 0 && i + 1 < argc) {
			malloc_limit = (size_t)strtoul(argv[++i], nullptr, 10) << 20;
		} else {
			collect(argv[i], files);
		}
	}
	if (files.empty()) {
		fprintf(stderr, "replay: no inputs\n");
		return 2;
	}
	fuzz_setup();
	fuzz_set_echo(true);
#ifdef REPLAY_ASAN
	if (malloc_limit) {
		__sanitizer_install_malloc_and_free_hooks(check_allocation, ignore_free);
	}
#endif
	int failures = 0;
	for (const std::string &file : files) {
		std::vector<uint8_t> bytes;
		if (!read_all(file, bytes)) {
			fprintf(stderr, "replay: cannot read %s\n", file.c_str());
			failures++;
			continue;
		}
		fprintf(stderr, "%s (%zu bytes)\n", file.c_str(), bytes.size());
		// A copy of exactly the input's size, so that reading past it is
		// caught as the fuzzer would catch it.
		uint8_t *data = new uint8_t[bytes.size() ? bytes.size() : 1];
		if (!bytes.empty()) {
			memcpy(data, bytes.data(), bytes.size());
		}
		LLVMFuzzerTestOneInput(data, bytes.size());
		delete[] data;
		if (malloc_limit && peak_resident() > 4 * malloc_limit) {
			fprintf(stderr, "  FAILED: peak resident size %zu MB over the bound\n", peak_resident() >> 20);
			return 1;
		}
		bool loaded = fuzz_loaded();
		int reports = fuzz_report_count();
		bool clean = loaded && reports == 0;
		fprintf(stderr, "  %s, %d report(s)\n", loaded ? "loaded" : "refused", reports);
		if (!expect_rejection) {
			continue;
		}
		bool may_load = base_name(file).find("valid") != std::string::npos;
		if (may_load && !clean) {
			fprintf(stderr, "  FAILED: named valid, but not loaded cleanly\n");
			failures++;
		} else if (!may_load && clean) {
			fprintf(stderr, "  FAILED: loaded as valid data without an error\n");
			failures++;
		}
	}
	fprintf(stderr, "replay: %zu input(s), %d failure(s)\n", files.size(), failures);
	return failures ? 1 : 0;
}
