#ifndef TESTS_MAIN_STARTUP_TEST_SUPPORT_H
#define TESTS_MAIN_STARTUP_TEST_SUPPORT_H

#include "support/temp_dir.h"
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace startup_test {

using TempDir = ::TempDir;

inline void write_file(const std::string &p_file, const std::string &p_bytes) {
	std::filesystem::create_directories(std::filesystem::path(p_file).parent_path());
	std::ofstream out(p_file, std::ios::binary);
	out.write(p_bytes.data(), (std::streamsize)p_bytes.size());
}

inline std::string read_file(const std::string &p_file) {
	std::ifstream in(p_file, std::ios::binary);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

inline bool exists(const std::string &p_file) {
	return std::filesystem::exists(p_file);
}

// Main script that writes what it saw, one "key=value" line each, to
// "seen.txt" in the working directory: the arguments (arg_lo and arg_hi are
// the first and last index of `arg`), the load mode, the settings named in
// `keys`, and whether the registry creates "IAPIData" and "ScriptLua".
inline std::string probe_script(const std::vector<std::string> &p_keys = {}) {
	std::string keys;
	for (const std::string &k : p_keys) {
		keys += "'" + k + "', ";
	}
	return "local out = assert(io.open('seen.txt', 'w'))\n"
		   "local function put(k, v) out:write(k, '=', tostring(v), '\\n') end\n"
		   "local lo = -1 while arg[lo - 1] ~= nil do lo = lo - 1 end\n"
		   "local hi = lo - 1 while arg[hi + 1] ~= nil do hi = hi + 1 end\n"
		   "put('arg_lo', lo) put('arg_hi', hi)\n"
		   "for i = lo, hi do put('arg[' .. i .. ']', arg[i]) end\n"
		   "put('mode', LuaManager:get_singleton():get_load_mode())\n"
		   "local settings = GlobalVars:get_singleton()\n"
		   "for _, k in ipairs({ " +
			keys + "}) do put('set:' .. k, settings:get(k)) end\n"
				   "local persist = IAPI_Persist:get_singleton()\n"
				   "for _, t in ipairs({ 'IAPIData', 'ScriptLua' }) do\n"
				   "  local o = persist:instance_type(t)\n"
				   "  put('create:' .. t, o and o:get_type())\n"
				   "end\n"
				   "out:close()\n";
}

// The "key=value" lines of a probe's output.
inline std::map<std::string, std::string> read_seen(const std::string &p_file) {
	std::map<std::string, std::string> seen;
	std::istringstream in(read_file(p_file));
	std::string line;
	while (std::getline(in, line)) {
		size_t from = line.rfind("arg[", 0) == 0 ? line.find(']') : 0;
		size_t eq = from == std::string::npos ? from : line.find('=', from);
		if (eq != std::string::npos) {
			seen[line.substr(0, eq)] = line.substr(eq + 1);
		}
	}
	return seen;
}

// The arguments a probe saw, from index 0 on (the program name at -1 is
// left out).
inline std::vector<std::string> seen_args(const std::map<std::string, std::string> &p_seen) {
	std::vector<std::string> args;
	auto hi = p_seen.find("arg_hi");
	if (hi == p_seen.end()) {
		return args;
	}
	for (int i = 0; i <= std::stoi(hi->second); i++) {
		auto it = p_seen.find("arg[" + std::to_string(i) + "]");
		args.push_back(it == p_seen.end() ? "<missing>" : it->second);
	}
	return args;
}

// One run of the game executable, started at once and collected by wait().
class GameRun {
	pid_t pid = -1;
	std::string out_file;
	std::string err_file;
	int status = -1;
	bool waited = false;

public:
	// Runs the executable with p_args after the program name, in the
	// working directory p_cwd. Leak checking is off: the program keeps its
	// engine objects and its Lua state until the process ends, by design.
	// p_env changes the environment: "NAME=value" sets a variable, a bare
	// "NAME" removes it.
	GameRun(const std::string &p_cwd, const std::vector<std::string> &p_args, const std::string &p_output_dir, const std::vector<std::string> &p_env = {}) :
			out_file(p_output_dir + "/stdout.txt"), err_file(p_output_dir + "/stderr.txt") {
		std::vector<std::string> changed{ "ASAN_OPTIONS=detect_leaks=0", "SDL_AUDIODRIVER=dummy" };
		changed.insert(changed.end(), p_env.begin(), p_env.end());
		auto name_of = [](const std::string &p_entry) { return p_entry.substr(0, p_entry.find('=')); };
		std::vector<std::string> env_strings;
		for (char **e = environ; *e; e++) {
			bool keep = true;
			for (const std::string &c : changed) {
				keep = keep && name_of(*e) != name_of(c);
			}
			if (keep) {
				env_strings.push_back(*e);
			}
		}
		for (const std::string &c : changed) {
			if (c.find('=') != std::string::npos) {
				env_strings.push_back(c);
			}
		}
		std::vector<char *> envp;
		for (std::string &s : env_strings) {
			envp.push_back(s.data());
		}
		envp.push_back(nullptr);

		std::vector<std::string> arg_strings{ QUILLMERE_EXE };
		arg_strings.insert(arg_strings.end(), p_args.begin(), p_args.end());
		std::vector<char *> argv;
		for (std::string &s : arg_strings) {
			argv.push_back(s.data());
		}
		argv.push_back(nullptr);

		pid = fork();
		if (pid == 0) {
			int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			if (out < 0 || err < 0 || chdir(p_cwd.c_str()) != 0) {
				_exit(127);
			}
			dup2(out, 1);
			dup2(err, 2);
			// A run that hangs is ended.
			alarm(60);
			execve(argv[0], argv.data(), envp.data());
			_exit(127);
		}
		EXPECT_GT(pid, 0);
	}

	~GameRun() { wait(); }
	GameRun(const GameRun &) = delete;
	GameRun &operator=(const GameRun &) = delete;

	void wait() {
		if (waited || pid <= 0) {
			return;
		}
		waited = true;
		int raw = 0;
		if (waitpid(pid, &raw, 0) == pid) {
			status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 1000 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
		}
	}

	// The exit status; 1000 + the signal number when it was killed.
	int exit_status() {
		wait();
		return status;
	}
	std::string out() {
		wait();
		return read_file(out_file);
	}
	std::string err() {
		wait();
		return read_file(err_file);
	}
};

} // namespace startup_test

#endif
