// Objects stored inline in one value: a variant file of 128 (and 64)
// particle system nodes, each asking for the largest particle capacity in a
// record of 76 bytes (the file is 9.7 KB), read as scripts read one
// (VariantFile::load, then the value), and the same nodes as a row of the
// SQLite object database, loaded as stored scenes are. The reader pays for
// every node it makes from a budget that follows the stream's bytes, so the
// read is refused after a few nodes.
//
// Each read runs in a child process of its own. Counters: refused (1 when
// the value was refused), peak_mb the largest growth of the peak resident
// size over one read, cpu_ms its largest processor time (the time is the
// read's wall-clock time: target for both, the read within 2 s and 64 MB).
//
// Objects stored by ID and named many times in one value: a variant file
// whose value names one stored object 100,000 and 1,000,000 times (600 KB
// and 6 MB), the same value as a row of the object database, and a chain
// of rows each naming the next 100,000 times. The read loads each object
// once, so these take what a value of that many small records takes: the
// peer is a variant file of a byte array of the same size, read the same
// way. Same counters and targets.
//
// Objects named by ID that no store holds, each read as the null
// reference: a stored object whose value names one missing object
// 1,000,000 times, and one naming 100,000 distinct missing objects, in a
// row of the SQL object database and in a file of the file object
// database, loaded as stored objects are. The read looks each missing ID
// up once. The peer is the same array holding integers, stored and loaded
// the same way; peer_peak_mb is its peak and memory_ratio the case's peak
// over it (target: the read within 2 s and twice the integers' memory).

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_process.h"
#include "drivers/libc/dir_access_dirent.h"
#include "drivers/libc/file_access_posix.h"
#include "drivers/libc/time_posix.h"
#include "drivers/sdl/mutex_sdl.h"
#include "fileio/iapi_data.h"
#include "fileio/iapi_db_file.h"
#include "fileio/iapi_db_sql.h"
#include "fileio/serializer_array.h"
#include "fileio/serializer_file.h"
#include "fileio/sql_client_sqlite.h"
#include "game3/variant_file.h"
#include "main/main.h"
#include "scene/nodes/particle_system_node.h"
#include "support/variant_file_writer.h"
#include "types/iapi/iapi_persist.h"

namespace {

std::string temp_file(const std::string &p_name) {
	return std::string("/tmp/quillmere-bench-") + std::to_string((long)getpid()) + "-" + p_name;
}

struct Engine {
	SQL_Client_SQLite *client;
	IAPI_DB_SQL *store;
	// The file object database, in a directory of its own; the SQL one,
	// made after it, is the current one.
	IAPI_DB_File *files;
	std::string db_file;
	std::string files_dir;
	Engine() {
		Mutex_SDL::set_as_default();
		FileAccessPosix::set_as_default();
		DirAccessDirent::set_as_default();
		files_dir = temp_file("files");
		mkdir(files_dir.c_str(), 0700);
		files = memnew(IAPI_DB_File(String::utf8(files_dir.c_str())));
		db_file = temp_file("objects.db");
		unlink(db_file.c_str());
		client = memnew(SQL_Client_SQLite(String::utf8(db_file.c_str())));
		client->query("CREATE TABLE objects (id INTEGER PRIMARY KEY, path TEXT, type TEXT, creation_params BLOB, data BLOB)");
		client->query("CREATE TABLE dependencies (id INTEGER, depends_id INTEGER)");
		store = memnew(IAPI_DB_SQL(client));
		new IAPI_Persist(store);
		memnew(TimePosix);
		Main::register_engine_types();
	}
	~Engine() {
		unlink(db_file.c_str());
		std::error_code ignored;
		std::filesystem::remove_all(files_dir, ignored);
	}
};

Engine &engine() {
	static Engine e;
	return e;
}

// p_count nodes inline in one array value, each of the largest capacity.
void add_nodes(Serializer *p_out, int p_count) {
	add_inline_particle_nodes(p_out, p_count, ParticleSystemNode::MAX_PARTICLES);
}

// A variant file of one value, "nodes", that p_value writes.
std::string write_value_file(const std::string &p_name, const std::function<void(Serializer *)> &p_value) {
	std::string path = temp_file(p_name);
	FileAccess *f = FileAccess::create();
	if (f->open(String::utf8(path.c_str()), FileAccess::WRITE) != OK) {
		abort();
	}
	write_one_value_variant_file(f, "nodes", p_value);
	memdelete(f);
	return path;
}

std::string write_variant_file(int p_count) {
	return write_value_file("nodes" + std::to_string(p_count) + ".vf", [&](Serializer *p_out) { add_nodes(p_out, p_count); });
}

// A row of the object database under p_id: an IAPIData of one value named
// p_name, which p_value writes.
void store_row(Engine &e, int p_id, const String &p_name, const std::function<void(Serializer *)> &p_value) {
	std::string hex = data_row_hex(p_name, p_value);
	e.client->query("DELETE FROM objects WHERE id=" + String::num(p_id) + ";");
	e.client->query("INSERT INTO objects (id, path, type, data) VALUES (" + String::num(p_id) + ", '/" + p_name + String::num(p_id) + "', 'IAPIData', X'" +
			String(hex.c_str()) + "');");
}

// One read in a child process of its own, so that its peak resident size
// is its own and not what an earlier read left to the allocator: the
// seconds it took, the growth of the peak over the resident size before
// it in MB, and whether the value was refused. Negative seconds: the child
// failed.
struct Measured {
	double seconds = -1;
	double cpu_seconds = 0;
	double peak_mb = 0;
	int refused = 0;
};

template <class F>
Measured measure_in_child(F p_read) {
	Measured m;
	int fds[2];
	if (pipe(fds) != 0) {
		return m;
	}
	pid_t pid = fork();
	if (pid == 0) {
		close(fds[0]);
		// What the parent let go goes back to the system first, so that the
		// read's growth is not hidden in memory the parent left free.
		malloc_trim(0);
		process_reset_peak();
		long before = process_status_kb("VmRSS");
		auto start = std::chrono::steady_clock::now();
		struct rusage r0, r1;
		getrusage(RUSAGE_SELF, &r0);
		int refused = p_read() ? 1 : 0;
		double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		getrusage(RUSAGE_SELF, &r1);
		double cpu = (double)(r1.ru_utime.tv_sec - r0.ru_utime.tv_sec + r1.ru_stime.tv_sec - r0.ru_stime.tv_sec) +
				(double)(r1.ru_utime.tv_usec - r0.ru_utime.tv_usec + r1.ru_stime.tv_usec - r0.ru_stime.tv_usec) / 1e6;
		long peak = process_status_kb("VmHWM");
		char line[128];
		int n = snprintf(line, sizeof(line), "%.6f %.6f %ld %d\n", seconds, cpu, peak - before, refused);
		if (write(fds[1], line, (size_t)n) != n) {
			_exit(1);
		}
		_exit(0);
	}
	close(fds[1]);
	char buf[128] = {};
	ssize_t got = read(fds[0], buf, sizeof(buf) - 1);
	close(fds[0]);
	int status = 0;
	waitpid(pid, &status, 0);
	long kb = 0;
	if (got > 0 && sscanf(buf, "%lf %lf %ld %d", &m.seconds, &m.cpu_seconds, &kb, &m.refused) == 4) {
		m.peak_mb = (double)kb / 1024.0;
	} else {
		m.seconds = -1;
	}
	return m;
}

// Runs p_read in a child per iteration; the counters give the largest
// peak and whether the value was refused.
template <class F>
void run_measured(benchmark::State &state, F p_read) {
	double peak = 0, cpu = 0;
	int refused = 0;
	for (auto _ : state) {
		Measured m = measure_in_child(p_read);
		cpu = std::max(cpu, m.cpu_seconds);
		if (m.seconds < 0) {
			state.SkipWithError("the reading child failed");
			return;
		}
		state.SetIterationTime(m.seconds);
		peak = std::max(peak, m.peak_mb);
		refused = m.refused;
	}
	state.counters["peak_mb"] = peak;
	state.counters["cpu_ms"] = 1000.0 * cpu;
	state.counters["refused"] = refused;
}

// Reads the value of the variant file at p_path as scripts read one
// (VariantFile::load, then the value), in a child per iteration, then
// removes the file.
void run_file_read(benchmark::State &state, const std::string &p_path) {
	run_measured(state, [&]() {
		VariantFile vf;
		vf.load(String::utf8(p_path.c_str()));
		return vf.get("nodes").get_type() == Variant::NIL;
	});
	unlink(p_path.c_str());
}

void BM_InlineNodes_VariantFileLoad(benchmark::State &state) {
	engine();
	std::string path = write_variant_file((int)state.range(0));
	run_file_read(state, path);
}
BENCHMARK(BM_InlineNodes_VariantFileLoad)->Arg(128)->Arg(64)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_InlineNodes_ObjectDatabase(benchmark::State &state) {
	Engine &e = engine();
	int count = (int)state.range(0);
	int id = 1000 + count;
	store_row(e, id, "nodes", [&](Serializer *p_out) { add_nodes(p_out, count); });
	run_measured(state, [&]() {
		IRef<IAPIData> data(memnew(IAPIData));
		return e.store->load(IRef<IAPI>(data), id) != OK;
	});
}
BENCHMARK(BM_InlineNodes_ObjectDatabase)->Arg(128)->Arg(64)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

/* objects named by ID */

// The stored object the references name, and the rows of the chain: each
// names the next, the last names the target.
const int TARGET_ID = 1;
const int CHAIN_FIRST = 501;
const int CHAIN_ROWS = 4;

Engine &engine_with_target() {
	Engine &e = engine();
	store_row(e, TARGET_ID, "refs", [](Serializer *p_out) { p_out->add_variant(Variant("target")); });
	return e;
}

void BM_References_VariantFileLoad(benchmark::State &state) {
	engine_with_target();
	int count = (int)state.range(0);
	std::string path = write_value_file("refs.vf", [&](Serializer *p_out) { add_object_references(p_out, count, TARGET_ID); });
	run_file_read(state, path);
}
BENCHMARK(BM_References_VariantFileLoad)->Arg(100000)->Arg(1000000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The peer: a byte array as long as the references, read the same way.
void BM_Bytes_VariantFileLoad(benchmark::State &state) {
	engine();
	int count = (int)state.range(0);
	std::string path = write_value_file("bytes.vf", [&](Serializer *p_out) {
		Variant bytes(Variant::BYTE_ARRAY, count * 6);
		p_out->add_variant(bytes);
	});
	run_file_read(state, path);
}
BENCHMARK(BM_Bytes_VariantFileLoad)->Arg(100000)->Arg(1000000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_References_ObjectDatabase(benchmark::State &state) {
	Engine &e = engine_with_target();
	int count = (int)state.range(0);
	int id = 1000 + (count % 997);
	store_row(e, id, "refs", [&](Serializer *p_out) { add_object_references(p_out, count, TARGET_ID); });
	run_measured(state, [&]() { return IAPI_Persist::get_singleton()->load(id).is_null(); });
}
BENCHMARK(BM_References_ObjectDatabase)->Arg(100000)->Arg(1000000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// Rows that name one another: each of the chain names the next (the last
// the target) p_count times, and the first is loaded.
void BM_References_Chain(benchmark::State &state) {
	Engine &e = engine_with_target();
	int count = (int)state.range(0);
	for (int i = 0; i < CHAIN_ROWS; i++) {
		int next = i + 1 < CHAIN_ROWS ? CHAIN_FIRST + i + 1 : TARGET_ID;
		store_row(e, CHAIN_FIRST + i, "refs", [&](Serializer *p_out) { add_object_references(p_out, count, next); });
	}
	run_measured(state, [&]() { return IAPI_Persist::get_singleton()->load(CHAIN_FIRST).is_null(); });
}
BENCHMARK(BM_References_Chain)->Arg(100000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

/* objects named by ID that no store holds */

// The first of the IDs that no store holds.
const int MISSING_ID = 900000000;

// What the file store saves as an IAPIData of one value, "refs", that
// p_value writes: the store lays its file out as it lays out every object.
class StoredValue : public IAPI {
	std::function<void(Serializer *)> value;

public:
	explicit StoredValue(const std::function<void(Serializer *)> &p_value) :
			value(p_value) {}
	String persist_as() const override { return "IAPIData"; }
	void set(String, const Variant &) override {}
	Variant get(String) const override { return Variant(); }
	void get_property_list(List<PropertyInfo> *) const override {}
	Error serialize(Serializer *p_out, unsigned int) const override {
		p_out->add_string("IAPIData");
		p_out->add_string("refs");
		value(p_out);
		p_out->add_string(String());
		return OK;
	}
};

enum Store {
	SQL_STORE,
	FILE_STORE
};

// Stores the value p_value writes in p_store under a new ID, as an
// IAPIData of one value, and gives the ID.
int store_value(Engine &e, Store p_store, const std::function<void(Serializer *)> &p_value) {
	static int next_row = 2000;
	if (p_store == SQL_STORE) {
		int id = next_row++;
		store_row(e, id, "refs", p_value);
		return id;
	}
	IRef<StoredValue> object(memnew(StoredValue(p_value)));
	if (e.files->save(IRef<IAPI>(object), String()) != OK) {
		abort();
	}
	return object->get_ID();
}

// Loads the object p_id from p_store as stored objects are loaded: whether
// it was refused (not loaded with a value of p_count entries, each of kind
// p_entry; a reference the null reference).
bool load_refused(Store p_store, int p_id, int p_count, Variant::Type p_entry) {
	Engine &e = engine();
	IAPI_Persist *persist = IAPI_Persist::get_singleton();
	persist->set_db(p_store == SQL_STORE ? (IAPI_DB *)e.store : (IAPI_DB *)e.files);
	IAPIRef loaded = persist->load(p_id);
	if (loaded.is_null()) {
		return true;
	}
	Variant value = loaded->get("refs");
	if (value.size() != p_count) {
		return true;
	}
	for (int i = 0; i < p_count; i++) {
		Variant entry = value.array_get(i);
		if (entry.get_type() != p_entry || (p_entry == Variant::IOBJ && !entry.get_IOBJ().is_null())) {
			return true;
		}
	}
	return false;
}

// load_refused in a child per iteration, with the counters of
// run_measured.
void run_measured_load(benchmark::State &state, Store p_store, int p_id, int p_count, Variant::Type p_entry) {
	run_measured(state, [&]() { return load_refused(p_store, p_id, p_count, p_entry); });
}

// The value p_value writes (p_count references) loaded from p_store in a
// child per iteration, with the same array of integers loaded beside it
// once.
void run_stored_value(benchmark::State &state, Store p_store, int p_count, const std::function<void(Serializer *)> &p_value) {
	Engine &e = engine();
	int id = store_value(e, p_store, p_value);
	run_measured_load(state, p_store, id, p_count, Variant::IOBJ);
	int integers = store_value(e, p_store, [&](Serializer *p_out) { add_integers(p_out, p_count); });
	Measured peer = measure_in_child([&]() { return load_refused(p_store, integers, p_count, Variant::INT); });
	state.counters["peer_peak_mb"] = peer.peak_mb;
	state.counters["memory_ratio"] = peer.peak_mb > 0 ? state.counters["peak_mb"] / peer.peak_mb : 0;
}

void BM_MissingReferences_OneID(benchmark::State &state) {
	int count = (int)state.range(1);
	run_stored_value(state, (Store)state.range(0), count, [&](Serializer *p_out) { add_object_references(p_out, count, MISSING_ID); });
}
BENCHMARK(BM_MissingReferences_OneID)
		->Args({ SQL_STORE, 1000000 })
		->Args({ FILE_STORE, 1000000 })
		->Iterations(5)
		->UseManualTime()
		->Unit(benchmark::kMillisecond);

void BM_MissingReferences_DistinctIDs(benchmark::State &state) {
	int count = (int)state.range(1);
	run_stored_value(state, (Store)state.range(0), count, [&](Serializer *p_out) { add_object_references(p_out, count, MISSING_ID, 1); });
}
BENCHMARK(BM_MissingReferences_DistinctIDs)
		->Args({ SQL_STORE, 100000 })
		->Args({ FILE_STORE, 100000 })
		->Iterations(5)
		->UseManualTime()
		->Unit(benchmark::kMillisecond);

// The peer: the same array holding integers, stored and loaded the same
// way.
void BM_Integers_StoredValue(benchmark::State &state) {
	Engine &e = engine();
	int count = (int)state.range(1);
	Store store = (Store)state.range(0);
	int id = store_value(e, store, [&](Serializer *p_out) { add_integers(p_out, count); });
	run_measured_load(state, store, id, count, Variant::INT);
}
BENCHMARK(BM_Integers_StoredValue)
		->Args({ SQL_STORE, 1000000 })
		->Args({ FILE_STORE, 1000000 })
		->Args({ SQL_STORE, 100000 })
		->Args({ FILE_STORE, 100000 })
		->Iterations(5)
		->UseManualTime()
		->Unit(benchmark::kMillisecond);

} // namespace
