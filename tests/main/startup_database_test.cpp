// The main script loaded from a real SQLite object database.

#include <gtest/gtest.h>

#include <string>

#include "fileio/iapi_data.h"
#include "fileio/iapi_db_sql.h"
#include "fileio/sql_client_sqlite.h"
#include "os/memory.h"
#include "startup_test_support.h"
#include "support/error_capture.h"
#include "types/iapi/iapi_persist.h"

using namespace startup_test;

namespace {

// Writes an object database at p_file holding, for each (path, code), an
// "IAPIData" whose "script_code" is the script's bytes.
void make_script_database(const std::string &p_file, const std::vector<std::pair<std::string, std::string>> &p_scripts) {
	SQL_Client_SQLite *client = memnew(SQL_Client_SQLite(String::utf8(p_file.c_str())));
	ASSERT_EQ(client->query("CREATE TABLE objects (id INTEGER PRIMARY KEY, path TEXT, type TEXT, creation_params BLOB, data BLOB)"), OK);
	ASSERT_EQ(client->query("CREATE TABLE dependencies (id INTEGER, depends_id INTEGER)"), OK);
	IAPI_DB_SQL *store = memnew(IAPI_DB_SQL(client));
	IAPI_Persist *persist;
	{
		ErrorCapture quiet; // no mutex driver in this process
		persist = memnew(IAPI_Persist(store));
	}
	persist->register_type("IAPIData", IAPIData::_iapi_default_instance_func, false, IAPI::MethodInfo(""), "");
	for (const auto &[path, code] : p_scripts) {
		IRef<IAPIData> data(memnew(IAPIData));
		Variant bytes(Variant::BYTE_ARRAY, (int)code.size());
		for (size_t i = 0; i < code.size(); i++) {
			bytes.array_set((int)i, Variant((int)(Uint8)code[i]));
		}
		data->set("script_code", bytes);
		EXPECT_EQ(persist->save(data, String::utf8(path.c_str())), OK) << path;
	}
	memdelete(persist);
	memdelete(store);
	memdelete(client);
}

TEST(StartupDatabase, DatabaseLoadModeRunsTheMainScriptFromTheObjectDatabase) {
	TempDir cwd, logs;
	// "x.lua" names both the main script and the data directory, whose
	// configuration selects the database.
	write_file(cwd / "x.lua/game.cfg", "script_load_mode = \"database\"\n"
									   "iapi_db_type = \"sqlite\"\n"
									   "sqlite_db_file = \"objects.db\"\n");
	// A file of that name is not looked at in this mode.
	write_file(cwd / "x.lua/x.lua", "error('read from the file system')");
	make_script_database(cwd / "x.lua/objects.db",
			{ { "/x.lua", probe_script() + "require('helper.lua')\n" },
					{ "/helper.lua", "local f = assert(io.open('helper.txt', 'w')) f:write('helped') f:close()\n" } });
	GameRun run(cwd.str(), { "x.lua" }, logs.str());
	ASSERT_EQ(run.exit_status(), 0) << run.out() << run.err();
	auto seen = read_seen(cwd / "seen.txt");
	EXPECT_EQ(seen["mode"], "1");
	EXPECT_EQ(seen_args(seen), std::vector<std::string>{ "x.lua" });
	EXPECT_EQ(read_file(cwd / "helper.txt"), "helped");
}

TEST(StartupDatabase, ScriptMissingFromTheDatabaseFails) {
	TempDir cwd, logs;
	write_file(cwd / "game.cfg", "script_load_mode = \"database\"\nsqlite_db_file = \"objects.db\"\n");
	write_file(cwd / "main.lua", "error('read from the file system')");
	make_script_database(cwd / "objects.db", { { "/other.lua", "print('other')" } });
	GameRun run(cwd.str(), { "." }, logs.str());
	EXPECT_EQ(run.exit_status(), 1);
	EXPECT_NE(run.out().find("script /main.lua not found in database"), std::string::npos) << run.out();
}

} // namespace
