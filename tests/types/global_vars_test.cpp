#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/libc/dir_access_dirent.h"
#include "drivers/libc/file_access_posix.h"
#include "support/temp_dir.h"
#include "os/memory.h"
#include "os/path_translate.h"
#include "support/error_capture.h"
#include "types/global_vars.h"

namespace {

// Keeps the file driver and the translation hook of the surrounding program.
class GlobalVarsTest : public ::testing::Test {
	FileAccess *(*saved_factory)() = nullptr;
	PathTranslateFunc saved_translate = nullptr;

protected:
	TempDir dir;

	void SetUp() override {
		saved_factory = FileAccess::create_func;
		saved_translate = path_translate_func;
		FileAccessPosix::set_as_default();
	}
	void TearDown() override {
		FileAccess::create_func = saved_factory;
		path_translate_func = saved_translate;
	}

	String path(const std::string &p_name) const { return String((dir / p_name).c_str()); }
	// The bytes go out exactly as given, so a test decides for itself whether the last line ends
	// in a line feed.
	void write(const std::string &p_name, const std::string &p_text) {
		TempDir::write(dir / p_name, std::vector<unsigned char>(p_text.begin(), p_text.end()));
	}
};

std::string text(const Variant &p_value) {
	// The CharString is kept in a local so that the pointer from get_data is still valid while the
	// std::string is built from it.
	CharString c = p_value.get_string().utf8();
	return c.get_data();
}

} // namespace

TEST_F(GlobalVarsTest, Defaults) {
	GlobalVars gv;
	struct Case {
		const char *path;
		Variant::Type type;
		Variant value;
	};
	const Case cases[] = {
		{ "path/resources", Variant::STRING, "." },
		{ "path/textures", Variant::STRING, "textures" },
		{ "path/db", Variant::STRING, "db_sqlite" },
		{ "path/scripts", Variant::STRING, "./scripts" },
		{ "iapi_db_type", Variant::STRING, "sqlite" },
		{ "sqlite_db_file", Variant::STRING, "sqlite.db" },
		{ "http_resource_host", Variant::STRING, "localhost" },
		{ "http_resource_port", Variant::INT, 80 },
		{ "audio/sample_ram", Variant::INT, 33554432 },
		{ "audio/sw_mixing_rate", Variant::INT, 44100 },
		{ "audio/sw_bits", Variant::INT, 16 },
		{ "audio/sw_stereo", Variant::BOOL, true },
		{ "audio/sw_buffer_size", Variant::INT, 1024 },
		{ "audio/sw_gain", Variant::REAL, 0.7 },
		{ "render/render_list_size_kb", Variant::INT, 6144 },
		{ "render/render_list_elements", Variant::INT, 32768 },
	};
	for (const Case &c : cases) {
		Variant v = gv.get(c.path);
		EXPECT_EQ(v.get_type(), c.type) << c.path;
		// Comparing texts alone would let the string "80" pass for the number 80, which is why the
		// type is checked as well.
		EXPECT_EQ(text(v), text(c.value)) << c.path;
	}

	List<IAPI::PropertyInfo> list;
	gv.get_property_list(&list);
	ASSERT_EQ(list.size(), 16);
	int found = 0;
	for (const auto *e = list.begin(); e; e = e->next()) {
		const IAPI::PropertyInfo &info = e->get();
		EXPECT_EQ(info.usage_flags, 7u);
		EXPECT_EQ(info.type, gv.get(info.path).get_type());
		for (const Case &c : cases) {
			// The 16 paths in the table differ, so a listed property adds at most 1. With 16
			// properties listed, a total of 16 means that each one is a known default.
			found += info.path == c.path;
		}
	}
	EXPECT_EQ(found, 16);
}

TEST_F(GlobalVarsTest, GetSetAndReflection) {
	GlobalVars gv;
	{
		ErrorCapture cap;
		Variant v = gv.get("script_load_mode");
		EXPECT_EQ(v.get_type(), Variant::NIL);
		EXPECT_EQ(text(v), "<nil>");
		EXPECT_EQ(cap.count(), 0u);
	}
	gv.set("script_load_mode", "database");
	EXPECT_EQ(text(gv.get("script_load_mode")), "database");
	gv.set("audio/sw_bits", "eight");
	// A set replaces the type along with the value: the default INT 16 is now a STRING, and
	// nothing converts it back.
	EXPECT_EQ(gv.get("audio/sw_bits").get_type(), Variant::STRING);
	// Paths are whole and case-sensitive.
	EXPECT_TRUE(gv.get("Audio/sw_bits").is_nil());
	EXPECT_TRUE(gv.get("audio").is_nil());

	List<IAPI::PropertyInfo> list;
	gv.get_property_list(&list);
	// 16 defaults plus script_load_mode. Overwriting audio/sw_bits adds no entry, and neither do
	// the reads of unset paths above.
	EXPECT_EQ(list.size(), 17);

	EXPECT_TRUE(gv.get_type() == "GlobalVars");
	EXPECT_TRUE(gv.is_type("GlobalVars"));
	EXPECT_TRUE(gv.is_type("IAPI"));
	EXPECT_TRUE(gv.is_type("IObj"));
	EXPECT_FALSE(gv.is_type("ConfigFile"));

	IAPI::PropertyHint hint = gv.get_property_hint("audio/sw_gain");
	EXPECT_EQ(hint.type, IAPI::PropertyHint::HINT_NONE);
	EXPECT_TRUE(hint.hint.empty());
	EXPECT_TRUE(hint.description.empty());
	EXPECT_TRUE(hint.default_value.is_nil());
}

TEST_F(GlobalVarsTest, LoadOptionTyping) {
	struct Case {
		const char *value;
		Variant::Type type;
		const char *text;
	};
	// Quotes make a STRING, with outer blanks cut and escapes resolved; \042 is octal 34, the
	// double quote. Without quotes a dot gives REAL, even in "yes.", which reads as 0. Text
	// containing yes or true gives true, text containing no or false gives false, and the rest is
	// INT, so "off" becomes 0.
	const Case cases[] = {
		{ "", Variant::INT, "0" },
		{ "12", Variant::INT, "12" },
		{ "-3", Variant::INT, "-3" },
		{ "0.5", Variant::REAL, "0.5" },
		{ "yes", Variant::BOOL, "true" },
		{ "true", Variant::BOOL, "true" },
		{ "false", Variant::BOOL, "false" },
		{ "no", Variant::BOOL, "false" },
		{ "off", Variant::INT, "0" },
		{ "\"\"", Variant::STRING, "" },
		{ "\"  a b  \"", Variant::STRING, "a b" },
		{ "\"say \\\"hi\\\"\"", Variant::STRING, "say \"hi\"" },
		{ "'it\\'s'", Variant::STRING, "it's" },
		{ "\"x\\042y\"", Variant::STRING, "x\"y" },
		{ "\"sqlite.db\"", Variant::STRING, "sqlite.db" },
		// Substring tests, in their order.
		{ "yesterday", Variant::BOOL, "true" },
		{ "none", Variant::BOOL, "false" },
		{ "untrue", Variant::BOOL, "true" },
		{ "yes.", Variant::REAL, "0" },
		{ "sqlite.db", Variant::REAL, "0" },
		{ "\"yes\"", Variant::STRING, "yes" },
	};
	GlobalVars gv;
	for (const Case &c : cases) {
		// The same key is used in each round, so a value must also displace the type left by the
		// one before it.
		gv.load_option("s", "k", c.value);
		Variant v = gv.get("s/k");
		EXPECT_EQ(v.get_type(), c.type) << c.value;
		EXPECT_EQ(text(v), c.text) << c.value;
	}

	gv.load_option("audio", "sw_gain", "0.5");
	EXPECT_EQ(gv.get("audio/sw_gain").get_real(), 0.5);
	// An empty section adds no slash: the entry is stored as bare, not as /bare.
	gv.load_option("", "bare", "7");
	EXPECT_EQ(gv.get("bare").get_int(), 7);
	EXPECT_TRUE(gv.get("/bare").is_nil());
}

namespace {
// Sees every set made through the virtual operation.
class WatchedVars : public GlobalVars {
public:
	int sets = 0;
	void set(String p_path, const Variant &p_value) override {
		sets++;
		GlobalVars::set(p_path, p_value);
	}
};
} // namespace

TEST_F(GlobalVarsTest, ConfigurationEntriesBypassSet) {
	write("game.cfg", "[audio]\nsw_gain = 0.25\n");
	WatchedVars gv;
	EXPECT_EQ(gv.load_from_file(path("game.cfg")), OK);
	EXPECT_EQ(gv.get("audio/sw_gain").get_real(), 0.25);
	// The value arrived, yet the override was not called. A subclass that watches set therefore
	// does not learn of entries read from a file.
	EXPECT_EQ(gv.sets, 0);
}

TEST_F(GlobalVarsTest, LoadFromFiles) {
	// The first key stands before any section header, so its path has no prefix. The quotes around
	// "tex" matter too, since they are what makes it a STRING.
	write("game.cfg",
			"; settings\n"
			"script_load_mode = \"database\"\n"
			"[audio]\n"
			"sw_gain = 0.5\n"
			"sw_stereo = no\n"
			"[path]\n"
			"textures = \"tex\"\n");
	write("game_override.cfg", "[audio]\nsw_gain = \"loud\"\nsw_bits = 8");
	GlobalVars gv;
	EXPECT_EQ(gv.load_from_file(path("game.cfg")), OK);
	EXPECT_EQ(text(gv.get("script_load_mode")), "database");
	EXPECT_EQ(gv.get("audio/sw_gain").get_type(), Variant::REAL);
	EXPECT_EQ(gv.get("audio/sw_stereo").get_type(), Variant::BOOL);
	EXPECT_FALSE(gv.get("audio/sw_stereo").get_bool());
	EXPECT_EQ(text(gv.get("path/textures")), "tex");

	// The second file's value and type win; its last line has no line feed.
	EXPECT_EQ(gv.load_from_file(path("game_override.cfg")), OK);
	EXPECT_EQ(gv.get("audio/sw_gain").get_type(), Variant::STRING);
	EXPECT_EQ(text(gv.get("audio/sw_gain")), "loud");
	EXPECT_EQ(gv.get("audio/sw_bits").get_int(), 8);

	{
		ErrorCapture cap;
		EXPECT_EQ(gv.load_from_file(path("missing.cfg")), ERR_FILE_CANT_OPEN);
		EXPECT_EQ(cap.last(), "Condition ' err ' failed. returned: err");
		EXPECT_EQ(gv.load_from_file(""), ERR_INVALID_PARAMETER);
		EXPECT_EQ(cap.last(), "Condition ' path==\"\" ' failed. returned: ERR_INVALID_PARAMETER");
	}
	// Nothing read before is lost.
	EXPECT_EQ(text(gv.get("audio/sw_gain")), "loud");

	{
		// Without a factory no file object can be made, which has an error code of its own.
		// TearDown puts the factory back.
		FileAccess::create_func = nullptr;
		ErrorCapture cap;
		EXPECT_EQ(gv.load_from_file(path("game.cfg")), ERR_UNCONFIGURED);
		EXPECT_EQ(cap.last(), "Condition ' !create_func ' failed. returned: 0");
	}
}

TEST_F(GlobalVarsTest, TranslatePath) {
	GlobalVars gv;
	gv.set("path/resources", "/data");
	struct Case {
		const char *in;
		const char *out;
	};
	const Case cases[] = {
		{ "tex://floor.png", "/data/textures/floor.png" },
		{ "script://a.lua", "/data/./scripts/a.lua" },
		{ "db://", "/data/db_sqlite/" },
		{ "res://main.lua", "/data/main.lua" },
		{ "/tmp/x", "/tmp/x" },
		{ "", "" },
		{ "res://a:res://b", "/data/a:/data/b" },
		{ "x/res://y", "x//data/y" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(text(gv.translate_path(c.in)), c.out) << c.in;
	}

	String caller = "res://k";
	// The result is dropped on purpose: what counts is that the caller's string is not rewritten
	// in place.
	gv.translate_path(caller);
	EXPECT_TRUE(caller == "res://k");

	// The settings are read at each call; slashes are neither removed nor
	// merged.
	gv.set("path/textures", "hd");
	EXPECT_EQ(text(gv.translate_path("tex://a")), "/data/hd/a");
	gv.set("path/resources", "/data/");
	EXPECT_EQ(text(gv.translate_path("res://a")), "/data//a");
	// Expansion text of an earlier prefix is subject to the later ones.
	gv.set("path/textures", "res://t");
	EXPECT_EQ(text(gv.translate_path("tex://a")), "/data///data//t/a");
}

TEST_F(GlobalVarsTest, CurrentStoreNeverDangles) {
	// Holds only if no store is alive, so the other tests keep theirs as locals that end with the
	// test.
	EXPECT_EQ(GlobalVars::get_singleton(), nullptr);
	GlobalVars *first = memnew(GlobalVars);
	EXPECT_EQ(GlobalVars::get_singleton(), first);
	first->set("path/resources", "/first");

	GlobalVars *second = memnew(GlobalVars);
	EXPECT_EQ(GlobalVars::get_singleton(), second);
	second->set("path/resources", "/second");
	// The free function has no store argument and follows whichever store is current.
	EXPECT_EQ(text(path_translate("res://a")), "/second/a");

	// The newer one goes: the older one is current again.
	memdelete(second);
	EXPECT_EQ(GlobalVars::get_singleton(), first);
	EXPECT_EQ(text(path_translate("res://a")), "/first/a");

	// An older one going leaves the current one alone.
	GlobalVars *third = memnew(GlobalVars);
	memdelete(first);
	EXPECT_EQ(GlobalVars::get_singleton(), third);

	// Without a store, paths pass unchanged.
	memdelete(third);
	// The first store was freed before the third, so the current store has to become null here and
	// not fall back to a dead one.
	EXPECT_EQ(GlobalVars::get_singleton(), nullptr);
	EXPECT_EQ(text(path_translate("res://a")), "res://a");
}

TEST_F(GlobalVarsTest, FilesAndDirectoriesOpenTranslatedPaths) {
	GlobalVars gv;
	gv.set("path/resources", String(dir.str().c_str()));
	write("main.lua", "x");
	std::filesystem::create_directory(dir / "textures");
	write("textures/floor.png", "p");

	FileAccess *fa = FileAccess::create();
	ASSERT_NE(fa, nullptr);
	EXPECT_TRUE(fa->file_exists("res://main.lua"));
	EXPECT_TRUE(fa->file_exists("tex://floor.png"));
	EXPECT_FALSE(fa->file_exists("res://floor.png"));
	EXPECT_FALSE(fa->file_exists("res://missing.lua"));
	ASSERT_EQ(fa->open("res://main.lua", FileAccess::READ), OK);
	EXPECT_EQ(fa->get_8(), 'x');
	fa->close();
	memdelete(fa);

	// The fixture saves the file factory but not this one, so the test keeps and restores it
	// itself.
	DirAccess *(*saved_dir)() = DirAccess::instance_func;
	DirAccessDirent::set_as_default();
	DirAccess *da = DirAccess::create();
	ASSERT_NE(da, nullptr);
	EXPECT_TRUE(da->file_exists("tex://floor.png"));
	memdelete(da);
	DirAccess::instance_func = saved_dir;
}
