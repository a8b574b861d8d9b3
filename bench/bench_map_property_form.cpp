// Saving and loading a dense 50 x 50 x 12 level (30,000 cells, near the
// most edit-mode faces the level's writer keeps) through its property
// form, to a file and to memory, against writing and parsing the same grid
// arrays directly with the serializers in the same run. The ratio of the
// two is what is reported; the target is within 3x and under a second
// each way. A save or load that is refused is an error, not a figure.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "drivers/libc/file_access_posix.h"
#include "drivers/libc/time_posix.h"
#include "drivers/sdl/mutex_sdl.h"
#include "fileio/deserializer_buffer.h"
#include "fileio/deserializer_file.h"
#include "fileio/serializer_array.h"
#include "fileio/serializer_file.h"
#include "game3/map.h"
#include "game3/map_data.h"
#include "scene/nodes/scene_node.h"
#include "types/iapi/iapi_db.h"
#include "types/iapi/iapi_persist.h"

using namespace Quillmere;

namespace {

// Times a 12-floor level going out and back through Map, then the same floor arrays passed
// straight through the serializers, and separately a long stream of short strings. One World,
// built on the first call of world() and kept until exit, holds the level, its pack and the path
// of the scratch file. Level saves and plain array writes share that path, so whichever ran last
// decides what the file holds, and a benchmark that reads it writes it first, outside its timed
// loop.
const int FLOORS = 12;
const int SIDE = 50;
const int THEMES = 8;

// Paths for the pack (ID 1) and its theme scenes (IDs 100 + n).
class PathDB : public IAPI_DB {
public:
	Error save(IRef<IAPI>, String) override { return FAILED; }
	Error load(IRef<IAPI>, int) override { return FAILED; }
	Error get_type(int, String &) override { return FAILED; }
	// Undoes get_path: "pack" gives 1, and "pack/f3" loses its six-character prefix and gives 103.
	// A path of neither form gives -1.
	int get_ID(String p_path) override {
		if (p_path == "pack") {
			return 1;
		}
		return p_path.find("pack/f") == 0 ? 100 + p_path.substr(6, p_path.length() - 6).to_int() : -1;
	}
	String get_path(int p_id) override { return p_id == 1 ? String("pack") : String("pack/f") + String::num(p_id - 100); }
	Error set_path(int, String) override { return FAILED; }
	Error get_creation_params(int, Table<String, Variant> &) override { return FAILED; }
	Error get_listing(List<ListingElement> *, ListingMode, String, bool) override { return FAILED; }
};

class Pack : public IAPI {
public:
	std::vector<IRef<SceneNode> > scenes;
	String get_type() const override { return "Pack"; }
	// Drops whatever it is given, so nothing a stream carries is kept in the pack.
	void set(String, const Variant &) override {}
	Variant get(String p_path) const override {
		// Skips the first seven characters of the path and takes the rest as an index into scenes.
		// An index outside scenes gives an empty Variant.
		int n = p_path.substr(7, p_path.length() - 7).to_int();
		return n >= 0 && n < (int)scenes.size() ? Variant(scenes[n]) : Variant();
	}
	void get_property_list(List<PropertyInfo> *) const override {}
	Variant call(String p_method, const List<Variant> &p_args) override {
		// Turns a theme's path back into its index, by the same numbering as PathDB: "pack/f3"
		// gives 3.
		if (p_method == "get_floor_index") {
			String path = p_args.begin()->get().get_string();
			return Variant(path.substr(6, path.length() - 6).to_int());
		}
		return Variant();
	}
};

struct World {
	IAPI_Persist *persist;
	PathDB db;
	MapData *data;
	IRef<Pack> pack;
	IRef<Map> map;
	std::string file;

	World() {
		// The mutex and file implementations are installed before the engine objects are made;
		// FileAccess::create() is later called without naming one.
		Mutex_SDL::set_as_default();
		FileAccessPosix::set_as_default();
		persist = new IAPI_Persist(&db);
		memnew(TimePosix);
		data = new MapData;
		pack = IRef<Pack>(memnew(Pack));
		// This ID and the scenes' 100 + i below must agree with PathDB, which turns them into
		// paths and back.
		pack->set_ID(1);
		data->add_content_pack(IRef<IAPI>(pack));
		for (int i = 0; i < THEMES; i++) {
			IRef<SceneNode> scene(memnew(SceneNode));
			scene->set_ID(100 + i);
			pack->scenes.push_back(scene);
			FloorThemeModel model;
			model.content_pack = 0;
			// The theme's index is also its scene's position in pack->scenes, so both are filled
			// in the same loop.
			model.floor_index = i;
			data->add_floor(model);
		}
		map = IRef<Map>(memnew(Map(2, 2, FLOORS, SIDE, SIDE)));
		for (int f = 0; f < FLOORS; f++) {
			for (int r = 0; r < SIDE; r++) {
				for (int c = 0; c < SIDE; c++) {
					Cell cell;
					// Every cell is filled, and neighbours along any axis get different themes:
					// floor 1, row 2, column 7 gives 10 % 8 = 2. The result stays in 0 to 7, the
					// themes added above.
					cell.floor_theme = (uint16_t)((f + r + c) % THEMES);
					cell.floor_orientation = (uint8_t)(c & 3);
					map->get_floor(f)->set_cell(c, r, &cell);
				}
			}
		}
		// The process ID keeps two runs at the same time from writing over each other's file.
		file = "/tmp/quillmere-bench-level-" + std::to_string(getpid());
	}
	~World() { unlink(file.c_str()); }
};

World &world() {
	static World w;
	return w;
}

// The grid arrays the level writes, made once.
std::vector<Variant> grid_arrays() {
	// Filled on the first call with one array per floor, "floor/0" to "floor/11"; later calls
	// return copies of the same Variants.
	static std::vector<Variant> arrays;
	if (arrays.empty()) {
		// The value is dropped; the call is there so that this property is read before the floors
		// are.
		world().map->get("cp_index");
		for (int f = 0; f < FLOORS; f++) {
			arrays.push_back(world().map->get(String("floor/") + String::num(f)));
		}
	}
	return arrays;
}

void BM_Level_SaveToFile(benchmark::State &state) {
	World &w = world();
	for (auto _ : state) {
		if (w.map->serialize_to_file(w.file.c_str()) != OK) {
			state.SkipWithError("not written");
			// SkipWithError does not leave a range-based loop by itself.
			break;
		}
	}
}

void BM_Level_LoadFromFile(benchmark::State &state) {
	World &w = world();
	// Needed even after the save benchmark: the plain array writer runs in between and leaves bare
	// arrays at this path.
	w.map->serialize_to_file(w.file.c_str());
	// Starts as a single cell, so the full size has to come from the file. From the second pass
	// on, each load replaces a complete level.
	IRef<Map> target(memnew(Map(2, 2, 1, 1, 1)));
	for (auto _ : state) {
		if (target->load_from_file(w.file.c_str()) != OK) {
			// Copied into a std::string because the buffer from utf8() is a temporary that is gone
			// after this statement.
			std::string why = target->get_read_refusal().utf8().get_data();
			state.SkipWithError(why.c_str());
			break;
		}
	}
}

void BM_Level_SaveToMemory(benchmark::State &state) {
	World &w = world();
	for (auto _ : state) {
		SerializerArray out;
		w.map->serialize(&out, Map::FILE_USAGE_FLAGS);
		benchmark::DoNotOptimize(out.get_array().size());
	}
}

void BM_Level_LoadFromMemory(benchmark::State &state) {
	World &w = world();
	SerializerArray out;
	w.map->serialize(&out, Map::FILE_USAGE_FLAGS);
	DVector<Uint8> bytes = out.get_array();
	IRef<Map> target(memnew(Map(2, 2, 1, 1, 1)));
	for (auto _ : state) {
		bytes.read_lock();
		DeserializerBuffer in(bytes.read(), bytes.size());
		// The result is kept so that the lock is released on both paths before the loop can be
		// left.
		Error err = target->load_stream(&in, true);
		bytes.read_unlock();
		if (err != OK) {
			std::string why = target->get_read_refusal().utf8().get_data();
			state.SkipWithError(why.c_str());
			break;
		}
	}
}

// A property stream of many short strings, as an object with many named
// texts is stored: 100,000 pairs of a short path and a short text value,
// read by IAPI::deserialize from a file through Deserializer_File. The
// peer reads the same pairs from memory through DeserializerBuffer: what
// the file's reader costs over it is the file's own work, its checks of
// the bytes left included.
const int STRING_PAIRS = 100000;

// A template, so that the file and the memory benchmark read the same sequence of pairs.
template <class S>
void write_string_pairs(S *p_out) {
	p_out->add_string("Pack");
	for (int i = 0; i < STRING_PAIRS; i++) {
		// Names repeat after 97 while the values all differ: pair 100 is "name_3" with "text 100".
		p_out->add_string(String("name_") + String::num(i % 97));
		p_out->add_variant(Variant(String("text ") + String::num(i)));
	}
	// A last string with no value after it closes the list of pairs.
	p_out->add_string(String());
}

const std::string &string_pairs_file() {
	static std::string path;
	if (path.empty()) {
		path = world().file + "-strings";
		FileAccess *f = FileAccess::create();
		f->open(path.c_str(), FileAccess::WRITE);
		{
			// The inner block ends the serializer's life before the file under it is deleted.
			Serializer_File out(f);
			write_string_pairs(&out);
		}
		memdelete(f);
		// The lambda captures nothing, as atexit takes a plain function pointer, so it reads a
		// static. That string is constructed before the handler is registered and is therefore
		// destroyed after the handler has run.
		static std::string made = path;
		atexit([] { unlink(made.c_str()); });
	}
	return path;
}

void BM_PropertyStream_ShortStringsFromFile(benchmark::State &state) {
	const std::string &path = string_pairs_file();
	for (auto _ : state) {
		// Creating, opening and deleting the file object are inside the timed loop, so they count
		// in the figure.
		FileAccess *r = FileAccess::create();
		r->open(path.c_str(), FileAccess::READ);
		Deserializer_File in(r);
		if (world().pack->deserialize(&in) != OK) {
			state.SkipWithError("refused");
		}
		memdelete(r);
	}
	state.SetItemsProcessed(state.iterations() * STRING_PAIRS);
}

void BM_PropertyStream_ShortStringsFromMemory(benchmark::State &state) {
	SerializerArray out;
	write_string_pairs(&out);
	DVector<Uint8> bytes = out.get_array();
	for (auto _ : state) {
		bytes.read_lock();
		DeserializerBuffer in(bytes.read(), bytes.size());
		if (world().pack->deserialize(&in) != OK) {
			state.SkipWithError("refused");
		}
		bytes.read_unlock();
	}
	state.SetItemsProcessed(state.iterations() * STRING_PAIRS);
}

// The peer: the same grid arrays written and parsed by the serializers.
void BM_Serializers_WriteGridArraysToFile(benchmark::State &state) {
	// Fetched before the loop, so that making the arrays from the level is not timed.
	std::vector<Variant> arrays = grid_arrays();
	for (auto _ : state) {
		FileAccess *f = FileAccess::create();
		f->open(world().file.c_str(), FileAccess::WRITE);
		Serializer_File out(f);
		for (const Variant &a : arrays) {
			out.add_variant(a);
		}
		memdelete(f);
	}
}

void BM_Serializers_ReadGridArraysFromFile(benchmark::State &state) {
	std::vector<Variant> arrays = grid_arrays();
	FileAccess *f = FileAccess::create();
	f->open(world().file.c_str(), FileAccess::WRITE);
	{
		Serializer_File out(f);
		for (const Variant &a : arrays) {
			out.add_variant(a);
		}
	}
	memdelete(f);
	for (auto _ : state) {
		FileAccess *r = FileAccess::create();
		r->open(world().file.c_str(), FileAccess::READ);
		Deserializer_File in(r);
		// No count is stored in the stream; the reader relies on taking exactly as many values as
		// were written.
		for (size_t i = 0; i < arrays.size(); i++) {
			Variant v;
			in.get_variant(v);
		}
		memdelete(r);
	}
}

void BM_Serializers_WriteGridArraysToMemory(benchmark::State &state) {
	std::vector<Variant> arrays = grid_arrays();
	for (auto _ : state) {
		SerializerArray out;
		for (const Variant &a : arrays) {
			out.add_variant(a);
		}
		benchmark::DoNotOptimize(out.get_array().size());
	}
}

void BM_Serializers_ReadGridArraysFromMemory(benchmark::State &state) {
	std::vector<Variant> arrays = grid_arrays();
	SerializerArray out;
	for (const Variant &a : arrays) {
		out.add_variant(a);
	}
	DVector<Uint8> bytes = out.get_array();
	for (auto _ : state) {
		bytes.read_lock();
		DeserializerBuffer in(bytes.read(), bytes.size());
		for (size_t i = 0; i < arrays.size(); i++) {
			Variant v;
			in.get_variant(v);
		}
		bytes.read_unlock();
	}
}

} // namespace

// Each level benchmark is registered just before its serializer peer, so the two figures of a
// ratio are printed next to each other.
BENCHMARK(BM_Level_SaveToFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Serializers_WriteGridArraysToFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Level_LoadFromFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Serializers_ReadGridArraysFromFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Level_SaveToMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Serializers_WriteGridArraysToMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Level_LoadFromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Serializers_ReadGridArraysFromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropertyStream_ShortStringsFromFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropertyStream_ShortStringsFromMemory)->Unit(benchmark::kMillisecond);
