#include "level_content_test_support.h"

#include <regex.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <random>

#include "drivers/libc/tcp_client_posix.h"
#include "fileio/deserializer_buffer.h"
#include "game3/map_server.h"
#include "lua/lua_manager.h"
#include "support/error_capture.h"
#include "support/level_stream_writer.h"
#include "types/global_vars.h"

using namespace Quillmere;
using namespace game3_test;

namespace {

// The script the game ships for levels: it counts its loads and objects.
const char *const rules_script = R"(
local G = _G
G.rules_loads = (G.rules_loads or 0) + 1
class("Rules")
function Rules:__init__()
	G.rules_made = (G.rules_made or 0) + 1
end
function Rules:_call(name)
	if name == "unload" then
		G.rules_unloads = (G.rules_unloads or 0) + 1
	end
end
return Rules
)";

// Any other script a level might reach for: running it leaves its mark.
const char *const bait_script = R"(
local G = _G
G.bait_runs = (G.bait_runs or 0) + 1
class("Bait")
return Bait
)";

// A level stream, in the level file's string form or the in-memory one,
// that renames the level and names p_script.
std::string level_naming(const std::string &p_script, bool p_memory) {
	level_bytes::Writer s(p_memory ? level_bytes::IN_MEMORY : level_bytes::IN_FILE);
	return s.begin().name("name").text("Changed").name("gameplay_script").text(p_script).end().bytes;
}

class MapGameplayScriptTest : public LevelContentTest {
protected:
	std::unique_ptr<LuaManager> manager;
	lua_State *L = nullptr;
	IRef<GlobalVars> settings;
	std::string saved_cwd;
	void SetUp() override {
		LevelContentTest::SetUp();
		TcpClientPosix::set_as_default();
		manager.reset(new LuaManager);
		L = manager->get_lua_state();
		settings = IRef<GlobalVars>(memnew(GlobalVars));
		settings->set("path/resources", Variant(String::utf8(res->dir.str().c_str())));
		std::filesystem::create_directories(res->dir / "local");
		lua_test::write_file(res->dir / "gameplay/rules.lua", rules_script);
		// Scripts of the data directory outside the folder, and files a
		// drive-letter or absolute path would open from the working
		// directory, which the test sets to the data directory.
		for (const char *name : { "builder.lua", "main.lua", "x.lua", "rules.lua", "abs.lua", "q:/payload.lua", "q:\\payload.lua" }) {
			lua_test::write_file(res->dir / name, bait_script);
		}
		char cwd[4096];
		ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
		saved_cwd = cwd;
		ASSERT_EQ(chdir(res->dir.str().c_str()), 0);
	}
	void TearDown() override {
		if (!saved_cwd.empty()) {
			EXPECT_EQ(chdir(saved_cwd.c_str()), 0);
		}
		settings = IRef<GlobalVars>();
		// Closing finalizes the script instances that Lua still holds.
		std::string printed = lua_test::close_and_capture(L);
		EXPECT_EQ(printed.find("traceback"), std::string::npos) << printed;
		manager.reset();
		LevelContentTest::TearDown();
	}

	int global_int(const char *p_name) {
		lua_getglobal(L, p_name);
		int v = (int)lua_tointeger(L, -1);
		lua_pop(L, 1);
		return v;
	}

	Error load(LevelReader p_reader, IRef<Map> p_map, const std::string &p_name) {
		return read_through(p_reader, p_map, level_naming(p_name, true), level_naming(p_name, false));
	}

	IRef<Map> level_before() {
		IRef<Map> map = fresh_level(2, 3, 3);
		map->set("name", Variant(String("Before")));
		map->set("gameplay_script", Variant(String("rules.lua")));
		return map;
	}
};

bool has_message(const ErrorCapture &p_cap, const std::string &p_text) {
	std::vector<std::string> m = p_cap.messages();
	return std::find(m.begin(), m.end(), p_text) != m.end();
}

} // namespace

TEST_F(MapGameplayScriptTest, AScriptOfTheFolderRunsThroughEveryReader) {
	for (int r = 0; r < READER_COUNT; r++) {
		LevelReader reader = (LevelReader)r;
		IRef<Map> map = fresh_level(2, 3, 3);
		ErrorCapture cap;
		EXPECT_EQ(load(reader, map, "rules.lua"), OK) << reader_names[r];
		EXPECT_EQ(cap.count(), 0u) << reader_names[r] << ": " << cap.last();
		EXPECT_EQ(str(map->get("name").get_string()), "Changed") << reader_names[r];
		ASSERT_FALSE(map->get_game_iapi().is_null()) << reader_names[r];
		// The property keeps the name, so that the level writes it back.
		EXPECT_EQ(str(map->get("gameplay_script").get_string()), "rules.lua") << reader_names[r];
		EXPECT_EQ(global_int("rules_made"), r + 1) << reader_names[r];
	}
	// The module ran once; every level made its object from it.
	EXPECT_EQ(global_int("rules_loads"), 1);
	EXPECT_EQ(global_int("bait_runs"), 0);

	// The level file the writer writes reads back with its script.
	IRef<Map> map = level_before();
	std::string f = file_path("written.level");
	ASSERT_EQ(map->serialize_to_file(String::utf8(f.c_str())), OK);
	IRef<Map> back = fresh_level();
	EXPECT_EQ(back->load_from_file(String::utf8(f.c_str())), OK);
	EXPECT_EQ(str(back->get_gameplay_script()), "rules.lua");
	EXPECT_FALSE(back->get_game_iapi().is_null());

	// The empty name still means no gameplay script.
	ErrorCapture cap;
	EXPECT_EQ(load(READ_DOWNLOAD, map, ""), OK);
	EXPECT_EQ(cap.count(), 0u) << cap.last();
	EXPECT_TRUE(map->get_game_iapi().is_null());
	EXPECT_EQ(str(map->get_gameplay_script()), "");
	EXPECT_EQ(global_int("rules_unloads"), 1);
}

TEST_F(MapGameplayScriptTest, AnyOtherSpellingRefusesTheWholeLevelAndRunsNothing) {
	const std::string absolute = res->dir / "abs.lua";
	const std::string names[] = {
		"./builder.lua",
		"./main.lua",
		"./rules.lua",
		"res://./builder.lua",
		"res://builder.lua",
		"res://main.lua",
		"res://rules.lua",
		"res://gameplay/rules.lua",
		"res://gameplay/../main.lua",
		"res://gameplay/./rules.lua",
		"../x.lua",
		"../gameplay/rules.lua",
		"gameplay/rules.lua",
		"gameplay//rules.lua",
		"gameplay\\rules.lua",
		"q:/payload.lua",
		"q:\\payload.lua",
		"q:payload.lua",
		absolute,
		"/tmp/x.lua",
		"//x.lua",
		"script://rules.lua",
		"db://rules.lua",
		"tex://rules.lua",
		"rules.lua/",
		"rules.lua\\",
		"rules.LUA",
		"RULES.LUA",
		"rules.Lua",
		"rules",
		"rules.lua.lua",
		"rules.lua ",
		" rules.lua",
		".lua",
		".rules.lua",
		"-rules.lua",
		"_rules.lua",
		"ru les.lua",
		".",
		"..",
		"/",
		"x/./rules.lua",
		"ru\tles.lua",
		"rules.lua\n",
		std::string("ru\x01les.lua"),
		std::string("ru\x7fles.lua"),
		std::string("ru\0les.lua", 10),
		"r\xc3\xa8gles.lua",
		std::string(65, 'a') + ".lua",
	};
	for (int r = 0; r < READER_COUNT; r++) {
		LevelReader reader = (LevelReader)r;
		IRef<Map> target = level_before();
		IRef<IAPI> script = target->get_game_iapi();
		ASSERT_FALSE(script.is_null());
		std::string before = stream_of(target);
		int made = global_int("rules_made");
		for (const std::string &name : names) {
			ErrorCapture cap;
			testing::internal::CaptureStdout();
			Error err = load(reader, target, name);
			std::string printed = testing::internal::GetCapturedStdout();
			EXPECT_EQ(err, ERR_FILE_CORRUPT) << reader_names[r] << " '" << name << "'";
			EXPECT_TRUE(has_message(cap, "Level refused: its stream is corrupt; nothing of it is kept.")) << reader_names[r] << " '" << name << "'";
			EXPECT_EQ(printed, "") << reader_names[r] << " '" << name << "'";
			EXPECT_EQ(stream_of(target), before) << reader_names[r] << " '" << name << "'";
			EXPECT_TRUE(target->get_game_iapi() == script) << reader_names[r] << " '" << name << "'";
		}
		EXPECT_EQ(global_int("rules_made"), made) << reader_names[r];
		EXPECT_EQ(global_int("rules_unloads"), 0) << reader_names[r];
	}
	EXPECT_EQ(global_int("bait_runs"), 0);
	EXPECT_EQ(global_int("rules_loads"), 1);
}

TEST_F(MapGameplayScriptTest, APlainNameReachesOnlyTheFolder) {
	// builder.lua and main.lua lie beside the folder: a level naming them
	// names scripts of the folder that do not exist, and nothing runs.
	for (const char *name : { "builder.lua", "main.lua", "x.lua" }) {
		IRef<Map> map = level_before();
		ErrorCapture cap;
		testing::internal::CaptureStdout();
		EXPECT_EQ(load(READ_DOWNLOAD, map, name), OK) << name;
		std::string printed = testing::internal::GetCapturedStdout();
		EXPECT_EQ(cap.last(), "Condition ' script->load(p_script) != OK ' failed.") << name;
		EXPECT_NE(printed.find(std::string("file res://gameplay/") + name + " not found"), std::string::npos) << printed;
		EXPECT_TRUE(map->get_game_iapi().is_null()) << name;
		EXPECT_EQ(str(map->get_gameplay_script()), "") << name;
	}
	EXPECT_EQ(global_int("bait_runs"), 0);
}

TEST_F(MapGameplayScriptTest, SetAndSetScriptGoThroughTheResolver) {
	IRef<Map> map = level_before();
	IRef<IAPI> script = map->get_game_iapi();
	for (const char *name : { "./rules.lua", "res://gameplay/rules.lua", "q:/payload.lua", "../main.lua", "rules.LUA" }) {
		ErrorCapture cap;
		map->set("gameplay_script", Variant(String(name)));
		EXPECT_EQ(cap.messages(), (Messages{ "Condition ' !resolve_gameplay_script(p_name, path) ' failed." })) << name;
		EXPECT_EQ(cap.reports().back().file, "game3/map.cpp");
		map->set_script(name);
		EXPECT_EQ(cap.count(), 2u) << name;
		EXPECT_TRUE(map->get_game_iapi() == script) << name;
		EXPECT_EQ(str(map->get_gameplay_script()), "rules.lua") << name;
	}
	EXPECT_EQ(global_int("rules_unloads"), 0);
	EXPECT_EQ(global_int("bait_runs"), 0);
}

// The resolver over generated names: prefixes, segments and separators put
// together at random (a fixed seed, so the table is the same each run). It
// accepts exactly the plain names of the rule, and what it gives is always
// the folder and that one name.
TEST(GameplayScriptResolver, GivesNoPathOutsideTheFolder) {
	const std::vector<std::wstring> prefixes = { L"", L"res://", L"res://gameplay/", L"res://./", L"./", L"../", L"/", L"//",
		L"script://", L"db://", L"tex://", L"file://", L"q:", L"q:/", L"q:\\", L"C:\\", L"gameplay/", L"\\\\host\\", L"res:/" };
	const std::vector<std::wstring> segments = { L"", L".", L"..", L"...", L"x", L"rules", L"rules.lua", L"main.lua", L"x.LUA",
		L".lua", L".x.lua", L"a b.lua", L"a\tb.lua", L"\u00e8.lua", L"x.lua.lua", L"-x.lua", L"x-y_Z9.lua", L"gameplay", L"res:",
		std::wstring(64, L'a') + L".lua", std::wstring(65, L'a') + L".lua", std::wstring(L"x\0.lua", 6), L"x\x7f.lua", L"lua" };
	const std::vector<std::wstring> separators = { L"/", L"\\", L"//", L":", L"/./", L"/../", L"\n", std::wstring(1, L'\0') };
	// The rule as a pattern, matched by the C library's own regular
	// expressions (a name holding a 0 byte is no plain name).
	regex_t pattern;
	ASSERT_EQ(regcomp(&pattern, "^[A-Za-z0-9][A-Za-z0-9_-]{0,63}\\.lua$", REG_EXTENDED | REG_NOSUB), 0);
	std::unique_ptr<regex_t, void (*)(regex_t *)> compiled(&pattern, regfree);
	auto rule = [&](const std::string &p_name) {
		return p_name.find('\0') == std::string::npos && regexec(&pattern, p_name.c_str(), 0, nullptr, 0) == 0;
	};

	std::mt19937 random(20240611u);
	auto pick = [&](const std::vector<std::wstring> &p_list) { return p_list[random() % p_list.size()]; };
	std::vector<std::wstring> names(segments.begin(), segments.end());
	for (int i = 0; i < 6000; i++) {
		// Half without a prefix and a third of one piece, so that both
		// outcomes are common.
		std::wstring name = (random() % 2 ? std::wstring() : pick(prefixes)) + pick(segments);
		int more = random() % 3 == 0 ? 0 : 1 + (int)(random() % 3);
		for (int k = 0; k < more; k++) {
			name += pick(separators) + pick(segments);
		}
		names.push_back(name);
	}
	int accepted = 0;
	for (const std::wstring &name : names) {
		// Character by character, so that a NUL stays inside the text.
		String text;
		for (wchar_t c : name) {
			text += c;
		}
		ASSERT_EQ(text.length(), (int)name.size());
		// Each wide character as one byte: anything past ASCII stays out
		// of the rule's class.
		std::string narrow;
		for (wchar_t c : name) {
			narrow.push_back(c >= 0 && c < 128 ? (char)c : '?');
		}
		String path = "unchanged";
		bool ok = resolve_gameplay_script(text, path);
		if (name.empty()) {
			EXPECT_TRUE(ok);
			EXPECT_EQ(path.length(), 0);
			continue;
		}
		EXPECT_EQ(ok, rule(narrow)) << narrow;
		if (!ok) {
			EXPECT_EQ(path.length(), 0) << narrow;
			continue;
		}
		accepted++;
		std::string given = str(path);
		ASSERT_EQ(given.rfind("res://gameplay/", 0), 0u) << given;
		std::string rest = given.substr(15);
		EXPECT_EQ(rest, narrow);
		EXPECT_EQ(rest.find_first_of("/\\:"), std::string::npos) << given;
		EXPECT_NE(rest, ".");
		EXPECT_NE(rest, "..");
	}
	// The table holds both outcomes.
	EXPECT_GT(accepted, 100);
	EXPECT_LT(accepted, (int)names.size() / 2);
}
