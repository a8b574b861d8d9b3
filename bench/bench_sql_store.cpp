#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fileio/iapi_data.h"
#include "fileio/iapi_db_sql.h"
#include "fileio/sql_client_sqlite.h"
#include "os/memory.h"
#include "types/iapi/iapi_persist.h"
#include "types/iapi/iobj_on_demand.h"

// Saving and then loading 1,000 IAPIData objects, each with three
// dependencies, through the SQL store inside one transaction, against the
// sqlite3 shell running the very statements the store ran (its inserts, its
// path look-ups, its reads back and its transactions: a save inside the
// run's transaction is a savepoint) on the database the store's run starts
// from, with the same default journal and syncs. The script is checked once
// to leave the store's very rows. The shell is also timed without its
// process: the same script run in-process with sqlite3_exec.
// BM_SQLStoreAgainstShell times the store and the shell in one run and
// reports the ratio.

namespace {

const int OBJECTS = 1000;

const char *const SCHEMA =
		"CREATE TABLE objects (id INTEGER PRIMARY KEY, path TEXT, type TEXT, creation_params BLOB, data BLOB);"
		"CREATE TABLE dependencies (id INTEGER, depends_id INTEGER);";

// Notes every statement the store runs, its transactions included (a save
// inside the run's transaction is a savepoint), as the text a shell runs.
class RecordingClient : public SQL_Client_SQLite {
	int depth = 0;

	void note(const std::string &p_statement) {
		if (recording) {
			commands.push_back(p_statement);
		}
	}

public:
	bool recording = false;
	std::vector<std::string> commands;

	explicit RecordingClient(const String &p_path) :
			SQL_Client_SQLite(p_path) {}

	Error query(const String &p_statement) override {
		note(p_statement.utf8().get_data());
		return SQL_Client_SQLite::query(p_statement);
	}
	// A save's data, too, comes as the statement's text.
	Error query_blob(const String &p_head, const Uint8 *p_bytes, int p_len, const String &p_tail) override {
		return SQL_Client::query_blob(p_head, p_bytes, p_len, p_tail);
	}
	Error transaction_begin() override {
		depth++;
		note(depth == 1 ? "BEGIN IMMEDIATE" : "SAVEPOINT \"transaction_" + std::to_string(depth) + "\"");
		return SQL_Client_SQLite::transaction_begin();
	}
	Error transaction_end() override {
		note(depth == 1 ? "COMMIT" : "RELEASE SAVEPOINT \"transaction_" + std::to_string(depth) + "\"");
		depth--;
		return SQL_Client_SQLite::transaction_end();
	}
};

struct BenchEnv {
	std::string dir;
	std::string db_file;
	// The database as a run finds it: the schema and the three targets.
	std::string start_file;
	std::string script_file;
	IAPI_Persist *persist = nullptr;

	BenchEnv() {
		char tmpl[] = "/tmp/quillmere-bench-XXXXXX";
		char *made = mkdtemp(tmpl);
		if (!made) {
			abort();
		}
		dir = made;
		db_file = dir + "/objects.db";
		start_file = dir + "/start.db";
		script_file = dir + "/inserts.sql";
		persist = memnew(IAPI_Persist);
		persist->register_type("IAPIData", IAPIData::_iapi_default_instance_func, false, IAPI::MethodInfo(), "");
	}
	~BenchEnv() {
		std::error_code ec;
		std::filesystem::remove_all(dir, ec);
	}

	void fresh_database() const {
		std::remove(db_file.c_str());
		sqlite3 *db = nullptr;
		if (sqlite3_open(db_file.c_str(), &db) != SQLITE_OK || sqlite3_exec(db, SCHEMA, nullptr, nullptr, nullptr) != SQLITE_OK) {
			abort();
		}
		sqlite3_close(db);
	}

	// The database as the store's run starts on it, for the peers.
	void start_database() const {
		std::filesystem::copy_file(start_file, db_file, std::filesystem::copy_options::overwrite_existing);
	}
};

BenchEnv &env() {
	static BenchEnv e;
	return e;
}

// One run's store and objects, made outside the timed part: three stored
// targets, and the objects that depend on them (through references loaded
// once, so that listing the dependencies reads nothing).
struct Run {
	RecordingClient *client;
	IAPI_DB_SQL *store;
	std::vector<IAPIRef> objects;
	std::vector<IObjOnDemand> targets;

	Run() {
		env().fresh_database();
		client = memnew(RecordingClient(String(env().db_file.c_str())));
		store = memnew(IAPI_DB_SQL(client));
		env().persist->set_db(store);
		for (int t = 0; t < 3; t++) {
			IAPIRef target(memnew(IAPIData));
			target->set("target", Variant(t));
			if (store->save(target, "/bench/target_" + String::num(t)) != OK) {
				abort();
			}
			IObjOnDemand od(target->get_ID());
			od.get();
			targets.push_back(od);
		}
		for (int i = 0; i < OBJECTS; i++) {
			IAPIRef object(memnew(IAPIData));
			object->set("name", Variant(String("object ") + String::num(i)));
			object->set("value", Variant(i));
			object->set("weight", Variant(i * 0.5));
			for (int t = 0; t < 3; t++) {
				object->set("dep" + String::num(t), Variant(targets[t]));
			}
			objects.push_back(object);
		}
	}

	// Saves every object, then loads each back by ID, in one transaction.
	void save_and_load() {
		client->transaction_begin();
		for (int i = 0; i < OBJECTS; i++) {
			if (store->save(objects[i], "/bench/object_" + String::num(i)) != OK) {
				abort();
			}
		}
		for (int i = 0; i < OBJECTS; i++) {
			IAPIRef loaded = env().persist->load(objects[i]->get_ID());
			if (loaded.is_null()) {
				abort();
			}
			benchmark::DoNotOptimize(loaded.ptr());
		}
		client->transaction_end();
	}

	~Run() {
		objects.clear();
		targets.clear();
		env().persist->set_db(nullptr);
		memdelete(store);
		memdelete(client);
	}
};

void BM_SQLStoreSaveThenLoad(benchmark::State &state) {
	for (auto _ : state) {
		state.PauseTiming();
		Run *run = new Run;
		state.ResumeTiming();
		run->save_and_load();
		state.PauseTiming();
		delete run;
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * OBJECTS);
}
BENCHMARK(BM_SQLStoreSaveThenLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Everything the two tables of the database hold.
std::string database_contents() {
	std::string contents;
	sqlite3 *db = nullptr;
	sqlite3_open(env().db_file.c_str(), &db);
	sqlite3_exec(
			db,
			"SELECT id, path, type, hex(creation_params), hex(data) FROM objects ORDER BY id;"
			"SELECT rowid, id, depends_id FROM dependencies ORDER BY rowid;",
			[](void *p_out, int p_columns, char **p_values, char **) {
				std::string &out = *(std::string *)p_out;
				for (int i = 0; i < p_columns; i++) {
					out += p_values[i] ? p_values[i] : "NULL";
					out += '|';
				}
				out += '\n';
				return 0;
			},
			&contents, nullptr);
	sqlite3_close(db);
	return contents;
}

// The shell with its default settings (no start-up file), as the store opens
// its database: the same journal and the same syncs.
std::string shell_command() {
	return "sqlite3 -batch -bail -init /dev/null '" + env().db_file + "' < '" + env().script_file + "' > /dev/null 2>&1";
}

// The work of one run as one script: the store's own statements, run on
// the database that the store's run starts from. The shell running it must
// leave the very rows that the store left.
const std::string &insert_script() {
	static std::string script;
	if (script.empty()) {
		std::string stored;
		{
			Run run;
			std::filesystem::copy_file(env().db_file, env().start_file, std::filesystem::copy_options::overwrite_existing);
			run.client->recording = true;
			run.save_and_load();
			for (const std::string &c : run.client->commands) {
				script += c + ";\n";
			}
		}
		stored = database_contents();
		std::ofstream(env().script_file) << script;
		env().start_database();
		if (std::system("command -v sqlite3 >/dev/null 2>&1") == 0 &&
				(std::system(shell_command().c_str()) != 0 || database_contents() != stored)) {
			std::fprintf(stderr, "The shell's run of the store's statements does not give the store's rows\n");
			abort();
		}
	}
	return script;
}

void BM_ShellRunsTheSameStatements(benchmark::State &state) {
	insert_script();
	const std::string command = shell_command();
	if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) {
		state.SkipWithError("sqlite3 is not installed");
		return;
	}
	for (auto _ : state) {
		state.PauseTiming();
		env().start_database();
		state.ResumeTiming();
		if (std::system(command.c_str()) != 0) {
			state.SkipWithError("sqlite3 failed");
			break;
		}
	}
	state.SetItemsProcessed(state.iterations() * OBJECTS);
}
BENCHMARK(BM_ShellRunsTheSameStatements)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_SqliteExecOfTheSameScript(benchmark::State &state) {
	const std::string &script = insert_script();
	for (auto _ : state) {
		state.PauseTiming();
		env().start_database();
		state.ResumeTiming();
		sqlite3 *db = nullptr;
		sqlite3_open(env().db_file.c_str(), &db);
		// Rows of the reads are stepped through and dropped, as the shell
		// prints them to nowhere.
		if (sqlite3_exec(db, script.c_str(), [](void *, int, char **, char **) { return 0; }, nullptr, nullptr) != SQLITE_OK) {
			state.SkipWithError("script failed");
		}
		sqlite3_close(db);
	}
	state.SetItemsProcessed(state.iterations() * OBJECTS);
}
BENCHMARK(BM_SqliteExecOfTheSameScript)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Both in one run, alternating: the store's save and load against the
// shell running the same statements.
void BM_SQLStoreAgainstShell(benchmark::State &state) {
	insert_script();
	const std::string command = shell_command();
	if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) {
		state.SkipWithError("sqlite3 is not installed");
		return;
	}
	double store = 0, shell = 0;
	for (auto _ : state) {
		Run *run = new Run;
		auto start = std::chrono::steady_clock::now();
		run->save_and_load();
		store += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		delete run;
		env().start_database();
		start = std::chrono::steady_clock::now();
		if (std::system(command.c_str()) != 0) {
			state.SkipWithError("sqlite3 failed");
			break;
		}
		shell += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	}
	state.counters["store_ms"] = store * 1e3 / (double)state.iterations();
	state.counters["shell_ms"] = shell * 1e3 / (double)state.iterations();
	state.counters["ratio_store_to_shell"] = shell > 0 ? store / shell : 0;
}
BENCHMARK(BM_SQLStoreAgainstShell)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

} // namespace
