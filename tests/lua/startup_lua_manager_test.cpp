// What the Lua state manager does at start-up besides the state itself:
// the script resource type and the factory of Lua-defined types.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "lua/lua_iapi_factory.h"
#include "lua/lua_manager.h"
#include "lua/lua_signal_handler.h"
#include "lua/script_lua.h"
#include "fileio/iapi_db_sql.h"
#include "fileio/sql_client_sqlite.h"
#include "lua_test_support.h"
#include "support/error_capture.h"
#include "types/iapi/iapi_persist.h"

using namespace lua_test;

namespace {

std::unique_ptr<IAPI_Persist> quiet_registry() {
	// Without a mutex driver the registry says so; not under test.
	ErrorCapture quiet;
	return std::unique_ptr<IAPI_Persist>(new IAPI_Persist);
}

bool registered(IAPI_Persist *p_persist, const char *p_type) {
	List<String> types;
	p_persist->get_registered_types(&types);
	for (const List<String>::Iterator *e = types.front(); e; e = e->next()) {
		if (e->get() == String(p_type)) {
			return true;
		}
	}
	return false;
}

TEST(StartupLuaManager, ConstructorRegistersScriptLuaAndMakesNoState) {
	std::unique_ptr<IAPI_Persist> persist = quiet_registry();
	LuaSignalHandler *(*saved_create)() = LuaSignalHandler::create;
	// The script API registration sets it: it stays unset while no state
	// exists.
	LuaSignalHandler::create = nullptr;
	lua_State *L = nullptr;
	{
		LuaManager manager;
		EXPECT_TRUE(registered(persist.get(), "ScriptLua"));
		EXPECT_EQ(LuaIAPIFactory::get_singleton() != nullptr, true);
		EXPECT_EQ(LuaSignalHandler::create, nullptr);

		// The script resource type is created by name.
		{
			IAPIRef script = persist->instance_type("ScriptLua", Table<String, Variant>());
			ASSERT_FALSE(script.is_null());
			EXPECT_EQ(script->get_type(), String("ScriptLua"));
		}

		// The state comes into being when the arguments are published.
		char program[] = "quillmere";
		char first[] = "data";
		char *argv[] = { program, first, nullptr };
		manager.load_args(2, argv, nullptr);
		EXPECT_NE(LuaSignalHandler::create, nullptr);
		L = manager.get_lua_state();
		EXPECT_EQ(eval(L, "arg[-1] .. ' ' .. arg[0] .. ' ' .. tostring(arg[1])"), "quillmere data nil");

		// A second manager's registration is refused by the registry.
		ErrorCapture cap;
		{
			LuaManager second;
		}
		std::vector<std::string> messages = cap.messages();
		EXPECT_NE(std::find(messages.begin(), messages.end(), "Condition ' type_info_table.has(p_type) ' failed."), messages.end());
	}
	lua_close(L);
	LuaSignalHandler::create = saved_create;
}

TEST(StartupLuaManager, ScriptLuaIsASingletonType) {
	// Loads of one stored script share one live object.
	TempDir dir;
	SQL_Client_SQLite *client = memnew(SQL_Client_SQLite(String::utf8((dir / "objects.db").c_str())));
	ASSERT_EQ(client->query("CREATE TABLE objects (id INTEGER PRIMARY KEY, path TEXT, type TEXT, creation_params BLOB, data BLOB)"), OK);
	ASSERT_EQ(client->query("CREATE TABLE dependencies (id INTEGER, depends_id INTEGER)"), OK);
	IAPI_DB_SQL *store = memnew(IAPI_DB_SQL(client));
	std::unique_ptr<IAPI_Persist> persist = quiet_registry();
	persist->set_db(store);
	std::unique_ptr<LuaManager> manager(new LuaManager);
	lua_State *L = manager->get_lua_state();
	{
		IRef<ScriptLua> script(memnew(ScriptLua));
		script->set("storage_mode", Script::STORAGE_BUILT_IN);
		ASSERT_EQ(persist->save(script, "/scripts/one"), OK);
		int id = script->get_ID();
		ASSERT_NE(id, -1);
		IAPIRef first = persist->load(id);
		IAPIRef second = persist->load(id);
		ASSERT_FALSE(first.is_null());
		EXPECT_EQ(first->get_type(), String("ScriptLua"));
		EXPECT_TRUE(first == second);
		EXPECT_FALSE(first == IAPIRef(script));
	}
	manager.reset();
	lua_close(L);
	persist.reset();
	memdelete(store);
	memdelete(client);
}

TEST(StartupLuaManager, WithoutARegistryTheScriptTypeIsNotRegistered) {
	ErrorCapture cap;
	LuaManager manager;
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' !IAPI_Persist::get_singleton() ' failed." });
	EXPECT_EQ(LuaManager::get_singleton(), &manager);
}

} // namespace
