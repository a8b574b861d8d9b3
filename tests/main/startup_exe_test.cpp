// The game executable, run in temporary data and working directories; the
// main script writes what it saw to "seen.txt" in the working directory.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "startup_test_support.h"

using namespace startup_test;

namespace {

const std::vector<std::string> config_keys{ "path/resources", "a", "b", "c", "script_load_mode" };

TEST(StartupExe, NoArgumentAndNoCmdlineFileExitsOneWithoutDoingAnything) {
	TempDir cwd;
	TempDir logs;
	// A main script and configuration that would run if start-up happened.
	write_file(cwd / "main.lua", probe_script());
	write_file(cwd / "game.cfg", "iapi_db_type = \"sqlite\"\n");
	GameRun run(cwd.str(), {}, logs.str());
	EXPECT_EQ(run.exit_status(), 1);
	EXPECT_EQ(run.out(), "");
	EXPECT_EQ(run.err(), "");
	// Nothing was started: no script ran, no database was opened.
	EXPECT_FALSE(exists(cwd / "seen.txt"));
	EXPECT_FALSE(exists(cwd / "sqlite.db"));
}

struct CmdlineCase {
	const char *name;
	std::string file;
	std::vector<std::string> args;
};

TEST(StartupExe, CmdlineFileGivesTheArguments) {
	const std::string x300(300, 'x');
	const std::string y255(255, 'y');
	const CmdlineCase cases[] = {
		{ "three CR LF lines", ".\r\nfoo\r\nbar baz\r\n", { ".", "foo", "bar baz" } },
		{ "LF lines up to the first empty one", ".\nfoo\n\nbar\n", { ".", "foo" } },
		{ "a line beginning with CR ends the list", ".\nfoo\n\rbar\nbaz\n", { ".", "foo" } },
		{ "a CR LF empty line ends the list", ".\r\n\r\nbar\r\n", { "." } },
		{ "last line without a line end", ".\nlast words", { ".", "last words" } },
		{ "300-byte line becomes two arguments", ".\n" + x300 + "\nnext\n", { ".", x300.substr(0, 255), x300.substr(255), "next" } },
		{ "255-byte line is taken and ends the list", ".\n" + y255 + "\nafter\n", { ".", y255 } },
		{ "empty file: no arguments", "", {} },
		{ "empty first line: no arguments", "\nfoo\n", {} },
	};
	struct Started {
		std::unique_ptr<TempDir> cwd;
		std::unique_ptr<TempDir> logs;
		std::unique_ptr<GameRun> run;
	};
	std::vector<Started> runs;
	for (const CmdlineCase &c : cases) {
		Started s{ std::make_unique<TempDir>(), std::make_unique<TempDir>(), nullptr };
		// The data directory is "." (the working directory) in every case.
		write_file(*s.cwd / "main.lua", probe_script(config_keys));
		write_file(*s.cwd / "cmdline", c.file);
		s.run = std::make_unique<GameRun>(s.cwd->str(), std::vector<std::string>{}, s.logs->str());
		runs.push_back(std::move(s));
	}
	for (size_t i = 0; i < runs.size(); i++) {
		const CmdlineCase &c = cases[i];
		Started &s = runs[i];
		EXPECT_EQ(s.run->exit_status(), 0) << c.name << "\n" << s.run->out() << s.run->err();
		auto seen = read_seen(*s.cwd / "seen.txt");
		EXPECT_EQ(seen["arg_lo"], "-1") << c.name;
		EXPECT_EQ(seen["arg[-1]"], QUILLMERE_EXE) << c.name;
		EXPECT_EQ(seen_args(seen), c.args) << c.name;
		// Data directory "." either way: the working directory.
		EXPECT_EQ(seen["set:path/resources"], s.cwd->str()) << c.name;
	}
}

TEST(StartupExe, FirstArgumentEndingInLuaIsBothMainScriptAndDataDirectory) {
	TempDir cwd, logs;
	// A script in a subdirectory: its configuration would be below its own
	// path, so there is none, and the resources fall back to the working
	// directory, where the script is found.
	write_file(cwd / "levels/test.lua", probe_script(config_keys));
	write_file(cwd / "main.lua", "error('the default main script must not run')");
	GameRun run(cwd.str(), { "levels/test.lua", "more" }, logs.str());
	ASSERT_EQ(run.exit_status(), 0) << run.out() << run.err();
	auto seen = read_seen(cwd / "seen.txt");
	EXPECT_EQ(seen_args(seen), (std::vector<std::string>{ "levels/test.lua", "more" }));
	EXPECT_EQ(seen["set:path/resources"], cwd.str());
	EXPECT_EQ(seen["set:a"], "nil");
}

TEST(StartupExe, ConfigurationIsLookedUpBelowAScriptNamedDirectory) {
	TempDir cwd, logs;
	// "app.lua" is a directory here: "app.lua/game.cfg" is read, and its
	// resource directory holds the script "app.lua".
	write_file(cwd / "app.lua/game.cfg", "a = \"from app\"\n[path]\nresources = \"scripts\"\n");
	write_file(cwd / "app.lua/scripts/app.lua", probe_script(config_keys));
	GameRun run(cwd.str(), { "app.lua" }, logs.str());
	ASSERT_EQ(run.exit_status(), 0) << run.out() << run.err();
	auto seen = read_seen(cwd / "seen.txt");
	EXPECT_EQ(seen["set:a"], "from app");
	EXPECT_EQ(seen["set:path/resources"], cwd / "app.lua/scripts");
}

TEST(StartupExe, OtherFirstArgumentIsTheDataDirectoryWithTheDefaultMainScript) {
	TempDir cwd, logs;
	write_file(cwd / "abc/main.lua", probe_script(config_keys));
	GameRun run(cwd.str(), { "abc" }, logs.str());
	ASSERT_EQ(run.exit_status(), 0) << run.out() << run.err();
	auto seen = read_seen(cwd / "seen.txt");
	EXPECT_EQ(seen_args(seen), std::vector<std::string>{ "abc" });
	EXPECT_EQ(seen["set:path/resources"], cwd / "abc");
}

struct ConfigCase {
	const char *name;
	std::string game_cfg; // absent when empty
	std::string override_cfg; // absent when empty
	const char *script_dir; // below the data directory, "" for the working directory
	std::map<std::string, std::string> expected; // "$DATA" and "$CWD" expanded
};

TEST(StartupExe, ConfigurationFilesAndResourceDirectory) {
	const ConfigCase cases[] = {
		{ "override keys win, others stay", "a = 1\nb = \"first\"\n", "b = \"second\"\nc = 3\n", "",
				{ { "set:a", "1" }, { "set:b", "second" }, { "set:c", "3" }, { "set:path/resources", "$DATA" } } },
		{ "missing override file is skipped", "a = 1\nb = \"first\"\n", "", "",
				{ { "set:a", "1" }, { "set:b", "first" }, { "set:c", "nil" } } },
		{ "missing game.cfg is skipped", "", "c = 3\n", "",
				{ { "set:a", "nil" }, { "set:c", "3" }, { "set:path/resources", "$DATA" } } },
		{ "relative resource directory becomes absolute", "[path]\nresources = \"sub/dir\"\n", "", "sub/dir",
				{ { "set:path/resources", "$DATA/sub/dir" } } },
		{ "override file moves the resource directory", "[path]\nresources = \"one\"\n", "[path]\nresources = \"two\"\n", "two",
				{ { "set:path/resources", "$DATA/two" } } },
		{ "directory that cannot be entered falls back to the working directory", "[path]\nresources = \"missing\"\n", "", nullptr,
				{ { "set:path/resources", "$CWD" } } },
	};
	struct Started {
		TempDir cwd, data, logs;
		std::unique_ptr<GameRun> run;
	};
	std::vector<std::unique_ptr<Started>> runs;
	for (const ConfigCase &c : cases) {
		auto s = std::make_unique<Started>();
		if (!c.game_cfg.empty()) {
			write_file(s->data / "game.cfg", c.game_cfg);
		}
		if (!c.override_cfg.empty()) {
			write_file(s->data / "game_override.cfg", c.override_cfg);
		}
		std::string script_dir = c.script_dir ? (std::string(c.script_dir).empty() ? s->data.str() : s->data / c.script_dir) : s->cwd.str();
		write_file(script_dir + "/main.lua", probe_script(config_keys));
		s->run = std::make_unique<GameRun>(s->cwd.str(), std::vector<std::string>{ s->data.str() }, s->logs.str());
		runs.push_back(std::move(s));
	}
	for (size_t i = 0; i < runs.size(); i++) {
		const ConfigCase &c = cases[i];
		Started &s = *runs[i];
		SCOPED_TRACE(c.name);
		ASSERT_EQ(s.run->exit_status(), 0) << s.run->out() << s.run->err();
		// The output lands in the working directory: it did not change.
		auto seen = read_seen(s.cwd / "seen.txt");
		for (auto [key, value] : c.expected) {
			if (value.rfind("$DATA", 0) == 0) {
				value = s.data.str() + value.substr(5);
			} else if (value == "$CWD") {
				value = s.cwd.str();
			}
			EXPECT_EQ(seen[key], value) << key;
		}
	}
}

TEST(StartupExe, LoadModeComesFromTheSettingAndOnlyExactDatabaseSelectsTheDatabase) {
	struct ModeCase {
		const char *line; // nullptr: no such setting
		bool database;
	};
	const ModeCase cases[] = {
		{ "script_load_mode = \"database\"", true },
		{ "script_load_mode = \"Database\"", false },
		{ "script_load_mode = \"databases\"", false },
		{ "script_load_mode = \"filesystem\"", false },
		{ "script_load_mode = 1", false },
		{ nullptr, false },
	};
	struct Started {
		TempDir cwd, logs;
		std::unique_ptr<GameRun> run;
	};
	std::vector<std::unique_ptr<Started>> runs;
	for (const ModeCase &c : cases) {
		auto s = std::make_unique<Started>();
		// No object database: a script looked for there is not found.
		write_file(s->cwd / "game.cfg", std::string("iapi_db_type = \"none\"\n") + (c.line ? c.line : "") + "\n");
		write_file(s->cwd / "main.lua", probe_script());
		s->run = std::make_unique<GameRun>(s->cwd.str(), std::vector<std::string>{ "." }, s->logs.str());
		runs.push_back(std::move(s));
	}
	for (size_t i = 0; i < runs.size(); i++) {
		const ModeCase &c = cases[i];
		Started &s = *runs[i];
		SCOPED_TRACE(c.line ? c.line : "(no setting)");
		if (c.database) {
			EXPECT_EQ(s.run->exit_status(), 1);
			EXPECT_NE(s.run->out().find("script /main.lua not found in database"), std::string::npos) << s.run->out();
			EXPECT_FALSE(exists(s.cwd / "seen.txt"));
		} else {
			ASSERT_EQ(s.run->exit_status(), 0) << s.run->out() << s.run->err();
			EXPECT_EQ(read_seen(s.cwd / "seen.txt")["mode"], "0");
		}
	}
}

TEST(StartupExe, TypesRegisteredBeforeTheMainScriptRuns) {
	TempDir cwd, logs;
	write_file(cwd / "main.lua", probe_script());
	GameRun run(cwd.str(), { "." }, logs.str());
	ASSERT_EQ(run.exit_status(), 0) << run.out() << run.err();
	auto seen = read_seen(cwd / "seen.txt");
	EXPECT_EQ(seen["create:IAPIData"], "IAPIData");
	EXPECT_EQ(seen["create:ScriptLua"], "ScriptLua");
}

struct ExitCase {
	const char *name;
	const char *script; // nullptr: no main script
	int status;
	const char *printed; // expected in the standard output
};

TEST(StartupExe, ExitStatusTellsWhetherTheMainScriptRanToItsEnd) {
	const ExitCase cases[] = {
		{ "script that returns nothing", "print('ran')", 0, "ran" },
		{ "script that returns a table", "print('ran') return { 1 }", 0, "ran" },
		{ "script that returns false", "return false", 0, "" },
		{ "missing script", nullptr, 1, "file res://main.lua not found" },
		{ "script that does not compile", "print('x' +", 1, "file res://main.lua not found" },
		{ "script that raises an error", "error('boom at start')", 1, "boom at start" },
		{ "error in a required module", "require('helper.lua')", 1, "helper failed" },
	};
	struct Started {
		TempDir cwd, logs;
		std::unique_ptr<GameRun> run;
	};
	std::vector<std::unique_ptr<Started>> runs;
	for (const ExitCase &c : cases) {
		auto s = std::make_unique<Started>();
		if (c.script) {
			write_file(s->cwd / "main.lua", c.script);
		}
		write_file(s->cwd / "helper.lua", "error('helper failed')");
		s->run = std::make_unique<GameRun>(s->cwd.str(), std::vector<std::string>{ "." }, s->logs.str());
		runs.push_back(std::move(s));
	}
	for (size_t i = 0; i < runs.size(); i++) {
		const ExitCase &c = cases[i];
		GameRun &run = *runs[i]->run;
		SCOPED_TRACE(c.name);
		EXPECT_EQ(run.exit_status(), c.status) << run.out() << run.err();
		EXPECT_NE(run.out().find(c.printed), std::string::npos) << run.out();
	}
}

TEST(StartupExe, ExitLeavesTheLuaStateOpen) {
	TempDir cwd, logs;
	// Closing the state would run this collector.
	write_file(cwd / "main.lua", "keep = newproxy(true)\n"
								 "getmetatable(keep).__gc = function() io.open('closed.txt', 'w'):close() end\n"
								 "print('done')\n");
	GameRun run(cwd.str(), { "." }, logs.str());
	EXPECT_EQ(run.exit_status(), 0) << run.out() << run.err();
	EXPECT_EQ(run.out(), "done\n");
	EXPECT_FALSE(exists(cwd / "closed.txt"));
}

TEST(StartupExe, SingletonsOutliveTheCollectionOfTheirUserdataToTheEnd) {
	TempDir cwd, logs;
	// Each singleton is taken, dropped and collected, then used again; the
	// settings store goes through Lua as an engine object. Start-up releases
	// its own hold on the store at exit.
	write_file(cwd / "main.lua",
			"local uses = {\n"
			"  GlobalVars = function(s) return s:get('path/db') end,\n"
			"  IAPI_Persist = function(s) return tostring(s:get_db() ~= nil) end,\n"
			"  IAPI_DB = function(s) return string.format('%d', s:get_ID('no/such/object')) end,\n"
			"  LuaManager = function(s) return string.format('%d', s:get_load_mode()) end,\n"
			"  LuaIAPIFactory = function(s)\n"
			"    s:register_type('Probe', function() return GlobalVars:get_singleton() end, false)\n"
			"    return IAPI_Persist:get_singleton():instance_type('Probe'):get('path/db')\n"
			"  end,\n"
			"}\n"
			"for _, name in ipairs({ 'GlobalVars', 'IAPI_Persist', 'IAPI_DB', 'LuaManager', 'LuaIAPIFactory' }) do\n"
			"  local s = _G[name]:get_singleton()\n"
			"  s = nil\n"
			"  collectgarbage() collectgarbage()\n"
			"  print(name, uses[name](_G[name]:get_singleton()))\n"
			"end\n"
			"local g = GlobalVars:get_singleton()\n"
			"print(g:get_type(), tostring(g), string.format('%d %d', Variant(g):get_type(), Variant(nil):get_type()))\n");
	GameRun run(cwd.str(), { "." }, logs.str());
	EXPECT_EQ(run.exit_status(), 0) << run.out() << run.err();
	EXPECT_EQ(run.out(), "GlobalVars\tdb_sqlite\n"
						 "IAPI_Persist\ttrue\n"
						 "IAPI_DB\t-1\n"
						 "LuaManager\t0\n"
						 "LuaIAPIFactory\tdb_sqlite\n"
						 "GlobalVars\tGlobalVars:-1\t100 0\n");
	EXPECT_EQ(run.err().find("Sanitizer"), std::string::npos) << run.err();
	EXPECT_EQ(run.err().find("runtime error"), std::string::npos) << run.err();
}

// The sample game's data directory as the repository holds it (no generated
// files), with an object database of the two tables: start-up hands the
// directory and the arguments to its main script, whose builder saves the
// content pack and the sample level through the persistence registry.
TEST(StartupExe, SampleDataDirectoryBuildsItsContent) {
	TempDir cwd, logs;
	// A copy, so the run leaves the repository's directory as it is.
	const char *source = getenv("ENGINE_SOURCE_DIR");
	std::string root = source ? source : ".";
	std::filesystem::copy(root + "/data", cwd / "data", std::filesystem::copy_options::recursive);
	std::string db = cwd / "data/sqlite.db";
	ASSERT_EQ(system(("sqlite3 '" + db + "' < '" + root + "/data/assets/schema.sql'").c_str()), 0);
	GameRun run(cwd.str(), { "data", "--build" }, logs.str());
	EXPECT_EQ(run.exit_status(), 0) << run.out() << run.err();
	EXPECT_NE(run.out().find("built\n"), std::string::npos) << run.out() << run.err();
	EXPECT_EQ(run.err().find("stack traceback"), std::string::npos) << run.err();
	std::string rows = cwd / "rows.txt";
	ASSERT_EQ(system(("sqlite3 '" + db + "' \"SELECT path, type FROM objects WHERE path IN ('/levels/sample', '/packs/sample')"
						   " ORDER BY path\" > '" + rows + "'").c_str()),
			0);
	EXPECT_EQ(read_file(rows), "/levels/sample|Quillmere::Map\n/packs/sample|SamplePack\n");
}

// A display name no X server answers: neither its local socket, its lock
// file nor its TCP port is there.
std::string display_that_does_not_exist() {
	for (int n = 900; n < 1000; n++) {
		std::string number = std::to_string(n);
		if (exists("/tmp/.X11-unix/X" + number) || exists("/tmp/.X" + number + "-lock")) {
			continue;
		}
		int fd = socket(AF_INET, SOCK_STREAM, 0);
		if (fd < 0) {
			continue;
		}
		sockaddr_in address{};
		address.sin_family = AF_INET;
		address.sin_port = htons((uint16_t)(6000 + n));
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		bool answered = connect(fd, (sockaddr *)&address, sizeof(address)) == 0;
		close(fd);
		if (!answered) {
			return ":" + number;
		}
	}
	return "";
}

struct NoWindowCase {
	const char *name;
	std::vector<std::string> args;
	std::vector<std::string> env;
	std::string line; // the line that says why, from its start to its end
};

// Where no window can be opened the game and the builder stop with status
// 1 and say why in one line, and SDL does not fall back to a text-terminal
// video driver (whose escape codes would fill the output).
TEST(StartupExe, AStartWithoutAWindowSaysWhyAndFails) {
	const std::string display = display_that_does_not_exist();
	ASSERT_NE(display, "") << "every display from :900 to :999 answers";
	const std::string no_display = "No available video device (X display \"" + display + "\")";
	const NoWindowCase cases[] = {
		{ "game, display that does not exist", { "data" }, { "DISPLAY=" + display, "SDL_VIDEODRIVER" },
				"the window cannot be opened: " + no_display },
		{ "game, no display", { "data" }, { "DISPLAY", "SDL_VIDEODRIVER" },
				"the window cannot be opened: No available video device (DISPLAY is not set)" },
		{ "builder, display that does not exist", { "data", "--build" }, { "DISPLAY=" + display, "SDL_VIDEODRIVER" },
				"builder: the window cannot be opened: " + no_display },
	};
	const char *source = getenv("ENGINE_SOURCE_DIR");
	std::string root = source ? source : ".";
	struct Started {
		TempDir cwd, logs;
		std::unique_ptr<GameRun> run;
	};
	std::vector<std::unique_ptr<Started>> runs;
	for (const NoWindowCase &c : cases) {
		auto s = std::make_unique<Started>();
		std::filesystem::copy(root + "/data", s->cwd / "data", std::filesystem::copy_options::recursive);
		s->run = std::make_unique<GameRun>(s->cwd.str(), c.args, s->logs.str(), c.env);
		runs.push_back(std::move(s));
	}
	for (size_t i = 0; i < runs.size(); i++) {
		const NoWindowCase &c = cases[i];
		GameRun &run = *runs[i]->run;
		SCOPED_TRACE(c.name);
		EXPECT_EQ(run.exit_status(), 1) << run.out() << run.err();
		std::string out = run.out();
		EXPECT_NE(("\n" + out).find("\n" + c.line + "\n"), std::string::npos) << out << run.err();
		EXPECT_EQ(out.find('\033'), std::string::npos) << out;
		EXPECT_EQ(run.err().find('\033'), std::string::npos) << run.err();
	}
}

} // namespace
