// What a level read costs: each stored pack and item scene is looked up
// once per read, a pack the catalogue holds is registered no second time,
// what a read keeps is charged against its memory budget before it is
// allocated, and the level's stored cells are counted without walking the
// grid.

#include "level_content_test_support.h"

#include <algorithm>
#include <limits>
#include <map>

#include "fileio/deserializer_buffer.h"
#include "game3/map_budget.h"
#include "game3/map_read.h"
#include "game3/strict_reader.h"
#include "support/allocation_watch.h"
#include "support/error_capture.h"
#include "support/level_stream_writer.h"

using namespace Quillmere;
using namespace game3_test;
using namespace level_bytes;

namespace {

// A level of pack "packs/a", named p_copies times, holding one block of
// theme packs/a/f1 at column 2 of row 1 of floor 0, and items of the types
// p_items names; p_floors floors of p_side by p_side cells.
Writer pack_level(int p_copies, const std::vector<std::string> &p_items = {}, int p_floors = 1, int p_side = 4) {
	Writer s;
	s.begin().name("size").vector3((float)p_side, (float)p_floors, (float)p_side);
	s.name("cp_index").strings((uint32_t)p_copies, "packs/a");
	s.name("floor_cp_index").ints({ 0 }).name("floor_name_index").strings({ "packs/a/f1" });
	if (!p_items.empty()) {
		s.name("item_cp_index").ints((uint32_t)p_items.size(), 0);
		s.name("item_name_index").strings(p_items);
	}
	s.name("floor/0").ints({ 1, 1, 0x02000000u });
	return s;
}

// Row records of a floor: one block of theme position 0 at column 0 of
// each of its 255 rows.
std::vector<uint32_t> a_block_a_row() {
	std::vector<uint32_t> words;
	for (uint32_t r = 0; r < 255; r++) {
		words.insert(words.end(), { r, 1, 0 });
	}
	return words;
}

// The fixture's database file through a client that counts the
// connections it opens.
class CountingClient : public SQL_Client_SQLite {
public:
	int opens = 0;
	explicit CountingClient(const String &p_path) :
			SQL_Client_SQLite(p_path) {}

protected:
	int _open(sqlite3 **r_db) override {
		opens++;
		return SQL_Client_SQLite::_open(r_db);
	}
};

// The object store of the fixture, counting the objects it loads by ID and
// the paths it is asked for, by the path it looks up.
class CountingStore : public ExamplePathStore {
public:
	std::map<int, int> loads;
	std::map<std::string, int> asked;
	Error load(IRef<IAPI> p_iapi, int p_id) override {
		loads[p_id]++;
		return ExamplePathStore::load(p_iapi, p_id);
	}
	int get_ID(String p_path) override {
		asked[str(normalise_path(p_path))]++;
		return ExamplePathStore::get_ID(p_path);
	}
	explicit CountingStore(SQL_Client *p_client) :
			ExamplePathStore(p_client) {}
};

class MapReadCostTest : public LevelContentTest {
protected:
	CountingClient *counting_client = nullptr;
	std::unique_ptr<CountingStore> counting;

	void SetUp() override {
		LevelContentTest::SetUp();
		counting_client = memnew(CountingClient(String::utf8(db_file.c_str())));
		counting.reset(new CountingStore(counting_client));
		persist->set_db(counting.get());
	}
	void TearDown() override {
		if (persist) {
			persist->set_db(store);
		}
		counting.reset();
		if (counting_client) {
			memdelete(counting_client);
		}
		LevelContentTest::TearDown();
	}

	int loads_of(const char *p_path) { return counting->loads[counting->get_ID(p_path)]; }

	static Error load_memory(IRef<Map> p_map, const std::string &p_bytes) {
		DeserializerBuffer in((const unsigned char *)p_bytes.data(), (int)p_bytes.size());
		return p_map->load_stream(&in, true);
	}
};

} // namespace

TEST_F(MapReadCostTest, APackAlreadyRegisteredIsRegisteredNoSecondTime) {
	IRef<IAPI> registered = pack();
	ASSERT_EQ(data->get_content_pack_count(), 1);
	ASSERT_EQ(data->get_floor_count(), 2);
	int base = data->get_pack_index(registered);

	for (int copies : { 1, 1, 50 }) {
		int before = loads_of("packs/a");
		IRef<Map> map = fresh_level();
		ErrorCapture cap;
		ASSERT_EQ(load_memory(map, pack_level(copies).end().bytes), OK) << copies;
		EXPECT_EQ(cap.count(), 0u) << cap.last();
		// Loaded once in the read, whatever the copies; the catalogue as it was.
		EXPECT_EQ(loads_of("packs/a") - before, 1) << copies;
		EXPECT_EQ(data->get_content_pack_count(), 1) << copies;
		EXPECT_EQ(data->get_floor_count(), 2) << copies;
		EXPECT_EQ(map->get_cell(0, 2, 1).floor_theme, base + 1) << copies;
	}
	// The loaded object is another object of the stored pack.
	IRef<IAPI> again = persist->load(counting->get_ID("packs/a"));
	ASSERT_FALSE(again == registered);
	EXPECT_EQ(data->get_pack_index(again), base);
}

TEST_F(MapReadCostTest, AnItemSceneIsLoadedOncePerReadAndEveryItemGetsItsOwnCopy) {
	IRef<IAPI> p = pack();
	{
		ErrorCapture quiet;
		persist->register_type("DummyNode", DummyNode::_iapi_default_instance_func, false, IAPI::MethodInfo(), "");
	}
	// A stored item scene with an owned child, as the game's crate holds its
	// mesh node.
	{
		IRef<MapItemScene> scene(memnew(MapItemScene));
		scene->set_name("Crate");
		IRef<Node> look(memnew(DummyNode));
		look->set_name("look");
		scene->add_child(look);
		look->set_owner(IRef<Node>(scene));
		ASSERT_EQ(persist->save(IAPIRef(scene), "packs/a/i5"), OK);
	}
	std::vector<uint32_t> crates = { Map::item_pos(0, 0, 0), Map::item_pos(0, 1, 0), Map::item_pos(0, 3, 2) };
	Writer level = pack_level(1, { "packs/a/i5", "packs/a/i0" });
	for (uint32_t key : crates) {
		level.item(key, 0);
	}
	level.item(Map::item_pos(0, 2, 3), 1);
	std::string bytes = level.end().bytes;

	for (int read = 1; read <= 2; read++) {
		IRef<Map> map = fresh_level(1, 4, 4);
		ErrorCapture cap;
		ASSERT_EQ(load_memory(map, bytes), OK);
		EXPECT_EQ(cap.count(), 0u) << cap.last();
		EXPECT_EQ(loads_of("packs/a/i5"), read);
		EXPECT_EQ(loads_of("packs/a/i0"), read);

		std::vector<Node *> nodes;
		for (uint32_t key : crates) {
			int f, c, r;
			Map::get_location(key, f, c, r);
			Item it = map->get_item(f, c, r);
			ASSERT_FALSE(it.node.is_null());
			EXPECT_EQ(it.points, 15);
			EXPECT_EQ(it.node->get_ID(), counting->get_ID("packs/a/i5"));
			// Siblings under the item parent get names of their own.
			EXPECT_EQ(str(it.node->get_name()).substr(0, 5), "Crate");
			EXPECT_TRUE(it.node->get_parent() == parent);
			IRef<Node> look = it.node->get_node("look");
			ASSERT_FALSE(look.is_null());
			EXPECT_TRUE(look->get_owner() == IRef<Node>(it.node));
			nodes.push_back(it.node.ptr());
			nodes.push_back(look.ptr());
		}
		std::sort(nodes.begin(), nodes.end());
		EXPECT_EQ(std::unique(nodes.begin(), nodes.end()), nodes.end());
		Item lantern = map->get_item(0, 2, 3);
		ASSERT_FALSE(lantern.node.is_null());
		EXPECT_EQ(lantern.node->get_ID(), counting->get_ID("packs/a/i0"));
		// Saved again, the items name their stored scenes.
		map->get("cp_index");
		Variant names = map->get("item_name_index");
		ASSERT_EQ(names.size(), 2);
		EXPECT_EQ(map->get_item(0, 1, 0).node->get_child_count(), 1);
		map->clear();
	}
}

TEST_F(MapReadCostTest, StoredCellsAreCountedWithoutWalkingTheGrid) {
	IRef<Map> map = fresh_level(1, 1, 1);
	map->set_map_size(255, 255, 255);
	EXPECT_EQ(map->get_stored_cell_count(), 0);
	EXPECT_EQ(map->get_highest_stored_theme(), -1);
	Cell a = block(7);
	Cell b = block(3);
	map->set_cell(254, 254, 254, &a);
	map->set_cell(0, 0, 0, &b);
	map->set_cell(0, 9, 0, &b);
	EXPECT_EQ(map->get_stored_cell_count(), 3);
	EXPECT_EQ(map->get_highest_stored_theme(), 7);
	map->set_cell(254, 254, 254, nullptr);
	EXPECT_EQ(map->get_stored_cell_count(), 2);
	EXPECT_EQ(map->get_highest_stored_theme(), 3);
}

TEST_F(MapReadCostTest, TheReadersBudgetRefusesWhatItsRecordsWouldTakeBeforeTheyAreMade) {
	const int ELEMENTS = 100000;
	struct Case {
		const char *name;
		std::string bytes;
		size_t in_memory; // at least what the record takes once read
	};
	Case cases[] = {
		{ "NILs in a variant array", nils(ELEMENTS), ELEMENTS * sizeof(Variant) },
		{ "one-letter strings", strings(ELEMENTS, "s"), ELEMENTS * (sizeof(String) + 16) },
		{ "vectors in a variant array", array(std::vector<std::string>(ELEMENTS, vector3(0, 0, 0))), ELEMENTS * (sizeof(Variant) + sizeof(Vector3)) },
	};
	for (const Case &k : cases) {
		// Within a budget of a fifth of what the record takes: refused,
		// and the array's elements were never allocated.
		{
			DeserializerBuffer in((const unsigned char *)k.bytes.data(), (int)k.bytes.size());
			StrictReader reader(&in, true, nullptr, (int64_t)k.in_memory / 5);
			LargestAllocation largest;
			Variant v;
			EXPECT_EQ(reader.get_variant(v), ERR_FILE_CORRUPT) << k.name;
			EXPECT_TRUE(reader.has_failed()) << k.name;
			EXPECT_EQ(v.get_type(), Variant::NIL) << k.name;
			if (largest.available()) {
				EXPECT_LT(largest.bytes(), k.in_memory / 5) << k.name;
			}
		}
		// Without a budget, and through the plain reader, it reads as ever.
		for (bool strict : { true, false }) {
			DeserializerBuffer in((const unsigned char *)k.bytes.data(), (int)k.bytes.size());
			StrictReader reader(&in, true);
			Variant v;
			EXPECT_EQ(strict ? reader.get_variant(v) : in.get_variant(v), OK) << k.name;
			EXPECT_EQ(v.size(), ELEMENTS) << k.name;
		}
	}
	// What the budget took is what is left to see.
	const std::string &nils = cases[0].bytes;
	DeserializerBuffer in((const unsigned char *)nils.data(), (int)nils.size());
	StrictReader reader(&in, true, nullptr, 64 * 1024 * 1024);
	Variant v;
	ASSERT_EQ(reader.get_variant(v), OK);
	EXPECT_LE(reader.get_memory_left(), 64 * 1024 * 1024 - (int64_t)(ELEMENTS * sizeof(Variant)));
	EXPECT_GT(reader.get_memory_left(), 64 * 1024 * 1024 - (int64_t)(ELEMENTS * sizeof(Variant)) - 1024);
}

TEST_F(MapReadCostTest, ALevelReadThatWouldPassItsBudgetIsRefusedWhole) {
	IRef<Map> map = fresh_level(2, 3, 3);
	map->set("name", Variant(String("Before")));
	std::string before = stream_of(map);

	// Each past the budget in memory, each a few MB of stream at most: 3 M
	// NILs (72 MB of Variants), 600,000 (name, NIL) pairs, 7,000 items;
	// past the budget of the dynamic pool's blocks: 9,000 arrays, a block in
	// each of 9,000 rows.
	Writer nils, pairs, items, arrays, rows;
	nils.begin().name("nils").nils(3000000);
	pairs.begin();
	for (int i = 0; i < 600000; i++) {
		pairs.name("n" + std::to_string(i)).nil();
	}
	items = pack_level(1, { "packs/a/i0" });
	for (int i = 0; i < 7000; i++) {
		items.item((uint32_t)i, 0);
	}
	arrays.begin();
	for (int i = 0; i < 9000; i++) {
		arrays.name("a" + std::to_string(i)).nils(1);
	}
	rows = pack_level(1);
	for (int f = 1; f * 255 < 9000 + 255; f++) {
		rows.name("floor/" + std::to_string(f)).ints(a_block_a_row());
	}
	struct Case {
		const char *name;
		std::string bytes;
		// The figure the refusal names: the read stops at the request that
		// passed the bound, so what it charged is a lower bound.
		LevelFigure figure;
		// Whether the whole stream is read here to compare (3 M NILs
		// would be made, 600,000 pairs take seconds).
		bool compared;
	} cases[] = {
		{ "a variant array of NILs", nils.end().bytes, FIGURE_MEMORY, false },
		{ "(name, NIL) pairs", pairs.end().bytes, FIGURE_MEMORY, false },
		{ "items", items.end().bytes, FIGURE_MEMORY, true },
		{ "arrays", arrays.end().bytes, FIGURE_POOL_BLOCKS, true },
		{ "occupied rows", rows.end().bytes, FIGURE_POOL_BLOCKS, true },
	};
	pack();
	int pack_loads = loads_of("packs/a");
	for (const Case &k : cases) {
		const LevelFigureRow &row = LEVEL_BUDGET[k.figure];
		std::string why;
		{
			LargestAllocation largest;
			ErrorCapture cap;
			EXPECT_EQ(load_memory(map, k.bytes), ERR_INVALID_DATA) << k.name;
			why = str(map->get_read_refusal());
			EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Level refused: " + why + "; nothing of it is kept." })) << k.name;
			if (largest.available()) {
				EXPECT_LT(largest.bytes(), (size_t)Map::READ_MEMORY_BUDGET) << k.name;
			}
		}
		EXPECT_EQ(stream_of(map), before) << k.name;
		// "<figure> at least <count> past its bound <bound>", the count past
		// the bound and no more than what the whole stream asks.
		const std::string head = std::string(row.name) + " at least ";
		const std::string tail = " past its bound " + std::to_string(row.bound);
		ASSERT_EQ(why.find(head), 0u) << k.name << ": " << why;
		ASSERT_EQ(why.size() - why.rfind(tail), tail.size()) << k.name << ": " << why;
		int64_t named = std::stoll(why.substr(head.size()));
		EXPECT_GT(named, row.bound) << k.name;
		if (k.compared) {
			const int64_t unbounded = std::numeric_limits<int64_t>::max() / 4;
			DeserializerBuffer in((const unsigned char *)k.bytes.data(), (int)k.bytes.size());
			StrictReader reader(&in, true, &Map::get_inline_types(), unbounded, unbounded);
			bool whole = false;
			read_level_pairs(reader, nullptr, nullptr, &whole);
			ASSERT_TRUE(whole) << k.name;
			int64_t asked = k.figure == FIGURE_MEMORY ? unbounded - reader.get_memory_left() : unbounded - reader.get_blocks_left();
			EXPECT_LE(named, asked) << k.name;
		}
	}
	// Nothing of the items was loaded on the way.
	EXPECT_EQ(loads_of("packs/a/i0"), 0);
	EXPECT_EQ(loads_of("packs/a"), pack_loads);

	// Within the budgets the same shapes load.
	Writer fewer = pack_level(1, {}, 10, 255);
	fewer.name("nils").nils(100000);
	for (int i = 0; i < 1000; i++) {
		fewer.name("n" + std::to_string(i)).nil();
		fewer.name("a" + std::to_string(i)).nils(1);
	}
	fewer.name("floor/9").ints(a_block_a_row());
	IRef<Map> wide = fresh_level();
	EXPECT_EQ(load_memory(wide, fewer.name("name").text("After").end().bytes), OK);
	EXPECT_EQ(str(wide->get("name").get_string()), "After");
	EXPECT_EQ(wide->get_stored_cell_count(), 256);
}

TEST_F(MapReadCostTest, ALevelsOwnPropertyNamedAgainIsAppliedOnce) {
	IRef<IAPI> p = pack();
	int before = loads_of("packs/a");
	Writer s = pack_level(1);
	s.name("name").text("First");
	s.name("cp_index").strings({ "packs/a" });
	s.name("name").text("Second");
	IRef<Map> map = fresh_level();
	ErrorCapture cap;
	ASSERT_EQ(load_memory(map, s.end().bytes), OK);
	EXPECT_EQ(cap.count(), 0u) << cap.last();
	EXPECT_EQ(str(map->get("name").get_string()), "First");
	EXPECT_EQ(loads_of("packs/a") - before, 1);
	EXPECT_EQ(map->get_stored_cell_count(), 1);
}

TEST_F(MapReadCostTest, IndexesLongerThanTheCatalogueCanHoldAreRefused) {
	pack();
	for (const char *name : { "cp_index", "floor_cp_index", "item_cp_index" }) {
		IRef<Map> map = fresh_level();
		map->set_map_data(data.get());
		int n = Map::MAX_INDEX_ENTRIES + 1;
		Variant value;
		if (std::string(name) == "cp_index") {
			value = Variant(Variant::STRING_ARRAY, n);
			for (int i = 0; i < n; i++) {
				value.array_set_string(i, "packs/a");
			}
		} else {
			value = Variant(Variant::INT_ARRAY, n);
		}
		int before = loads_of("packs/a");
		ErrorCapture cap;
		map->set(name, value);
		EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Condition ' n > MAX_INDEX_ENTRIES ' failed." })) << name;
		EXPECT_EQ(loads_of("packs/a"), before) << name;
		EXPECT_EQ(data->get_content_pack_count(), 1) << name;
	}
}

namespace {

// p_count spellings of "packs/a", each another text the object database
// takes for the same path: blanks around it, no, one or more leading
// slashes, doubled slashes inside, a trailing slash.
std::vector<std::string> spellings_of_the_pack(int p_count) {
	std::vector<std::string> out;
	for (int i = 0; i < p_count; i++) {
		std::string s(i % 4, ' ');
		s += std::string((i / 4) % 4, '/') + "packs" + std::string(1 + (i / 16) % 8, '/') + "a";
		s += std::string((i / 128) % 2, '/') + std::string(i / 256, ' ');
		out.push_back(s);
	}
	return out;
}

// p_count distinct names of one String::hash: the same prefix, then 2-byte
// blocks "BB" or "C!" (66 * 33 + 66 == 67 * 33 + 33), the bits of the
// name's number.
std::vector<std::string> names_of_one_hash(int p_count, const std::string &p_prefix) {
	int bits = 0;
	while ((1 << bits) < p_count) {
		bits++;
	}
	std::vector<std::string> out;
	for (int i = 0; i < p_count; i++) {
		std::string s = p_prefix;
		for (int b = 0; b < bits; b++) {
			s += ((i >> b) & 1) ? "C!" : "BB";
		}
		out.push_back(s);
	}
	return out;
}

// A level of pack "packs/a" whose theme and item indexes both hold
// p_names, each of pack 0, and a block of theme position 0.
Writer named_level(const std::vector<std::string> &p_names) {
	Writer s;
	s.begin().name("size").vector3(4, 1, 4).name("cp_index").strings({ "packs/a" });
	for (const char *kind : { "floor", "item" }) {
		s.name(std::string(kind) + "_cp_index").ints((uint32_t)p_names.size(), 0);
		s.name(std::string(kind) + "_name_index").strings(p_names);
	}
	return s;
}

} // namespace

TEST_F(MapReadCostTest, EverySpellingOfOnePackIsOneLookupOverOneConnection) {
	IRef<IAPI> registered = pack();
	int base = data->get_pack_index(registered);
	std::vector<std::string> spellings = spellings_of_the_pack(Map::MAX_INDEX_ENTRIES);
	std::sort(spellings.begin(), spellings.end());
	ASSERT_EQ(std::unique(spellings.begin(), spellings.end()), spellings.end());
	for (const std::string &s : { spellings.front(), spellings.back() }) {
		ASSERT_EQ(counting->get_ID(String::utf8(s.c_str())), counting->get_ID("packs/a")) << "'" << s << "'";
	}

	Writer s;
	s.begin().name("size").vector3(4, 1, 4).name("cp_index").strings(spellings);
	s.name("floor_cp_index").ints({ (uint32_t)spellings.size() - 1 }).name("floor_name_index").strings({ "packs/a/f1" });
	s.name("floor/0").ints({ 1, 1, 0x02000000u }).name("skybox").text(" sky//1 ");
	std::string bytes = s.end().bytes;

	IRef<Map> map = fresh_level();
	int loads_before = loads_of("packs/a");
	counting->asked.clear();
	counting_client->opens = 0;
	ErrorCapture cap;
	ASSERT_EQ(load_memory(map, bytes), OK);
	EXPECT_EQ(cap.count(), 0u) << cap.last();
	// One lookup of the pack whatever its spelling, one load, and every
	// query of the read (the pack, its theme's scene, the skybox) on one
	// connection.
	EXPECT_EQ(counting->asked["/packs/a"], 1);
	EXPECT_EQ(loads_of("packs/a") - loads_before, 1);
	EXPECT_EQ(counting_client->opens, 1);
	EXPECT_EQ(map->get_cell(0, 2, 1).floor_theme, base + 1);
	EXPECT_FALSE(map->get_skybox().is_null());
	EXPECT_EQ(data->get_content_pack_count(), 1);
	// Written again, the level names the pack once, by its stored path.
	EXPECT_EQ(str(map->get("cp_index").array_get(0).get_string()), "packs/a");
	EXPECT_EQ(map->get("cp_index").size(), 1);

	// Outside a read every query still has a connection of its own, and
	// the connection of the read was let go.
	counting_client->opens = 0;
	counting->get_ID("packs/a");
	counting->get_ID("sky/1");
	EXPECT_EQ(counting_client->opens, 2);

	// One spelling more than an index holds: the whole read is refused
	// before anything is looked up.
	spellings.push_back("packs/a");
	Writer past;
	past.begin().name("name").text("Past").name("cp_index").strings(spellings);
	std::string before = stream_of(map);
	counting->asked.clear();
	counting_client->opens = 0;
	ErrorCapture refused;
	EXPECT_EQ(load_memory(map, past.end().bytes), ERR_INVALID_DATA);
	EXPECT_EQ(refused.messages(), (std::vector<std::string>{ "Level refused: index entries 16385 past its bound 16384; nothing of it is kept." }));
	EXPECT_TRUE(counting->asked.empty());
	EXPECT_EQ(counting_client->opens, 0);
	EXPECT_EQ(stream_of(map), before);
}

// Names that share one hash are kept and found each at its own place (what
// they cost, against a chain of equal hashes, is the level-cost
// benchmark's case of them).
TEST_F(MapReadCostTest, NamesOfOneHashAreEachFoundAtTheirPlace) {
	pack();
	// 64 bytes in common before the blocks, as a long shared path would have.
	const std::string prefix = "packs/a/" + std::string(56, 'x');
	const int n = 1024;
	std::vector<std::string> names = names_of_one_hash(n, prefix);
	for (const std::string &name : { names.front(), names.back() }) {
		ASSERT_EQ(String::utf8(name.c_str()).hash(), String::utf8(names[0].c_str()).hash());
	}
	IRef<Map> map = fresh_level();
	ErrorCapture cap;
	ASSERT_EQ(load_memory(map, named_level(names).end().bytes), OK);
	EXPECT_EQ(cap.count(), 0u) << cap.last();
	for (const char *index : { "floor_name_index", "item_name_index" }) {
		Variant got = map->get(index);
		ASSERT_EQ(got.size(), n) << index;
		for (int i = 0; i < n; i += 97) {
			EXPECT_EQ(str(got.array_get(i).get_string()), names[(size_t)i]) << index << " " << i;
		}
	}
}

TEST_F(MapReadCostTest, ABoundOfTheLevelsOwnPropertiesRefusesTheWholeRead) {
	pack();
	const uint32_t PAST = Map::MAX_INDEX_ENTRIES + 1;
	// An index past its bound is refused for what it costs, with the
	// figure named; a size the level cannot take is corrupt.
	const std::string past_index = "Level refused: index entries " + std::to_string(PAST) + " past its bound " +
			std::to_string(Map::MAX_INDEX_ENTRIES) + "; nothing of it is kept.";
	const std::string corrupt = "Level refused: its stream is corrupt; nothing of it is kept.";
	struct Case {
		const char *name;
		std::string value;
		Error err;
		std::string message;
	} cases[] = {
		{ "cp_index", strings(PAST, "packs/a"), ERR_INVALID_DATA, past_index },
		{ "floor_cp_index", ints(PAST, 0), ERR_INVALID_DATA, past_index },
		{ "floor_name_index", strings(PAST, "packs/a/f1"), ERR_INVALID_DATA, past_index },
		{ "item_cp_index", ints(PAST, 0), ERR_INVALID_DATA, past_index },
		{ "item_name_index", strings(PAST, "packs/a/f1"), ERR_INVALID_DATA, past_index },
		{ "size", vector3(4, 256, 4), ERR_FILE_CORRUPT, corrupt },
		{ "size", vector3(0, 1, 4), ERR_FILE_CORRUPT, corrupt },
	};
	IRef<Map> map = demo_level();
	std::string before = stream_of(map);
	int pack_loads = loads_of("packs/a");
	for (const Case &k : cases) {
		// The level's other properties come first and would all apply.
		Writer s = pack_level(1);
		s.name("name").text("Changed");
		s.property(k.name, k.value);
		ErrorCapture cap;
		EXPECT_EQ(load_memory(map, s.end().bytes), k.err) << k.name;
		EXPECT_EQ(cap.messages(), (std::vector<std::string>{ k.message })) << k.name;
		EXPECT_EQ(stream_of(map), before) << k.name;
		EXPECT_EQ(loads_of("packs/a"), pack_loads) << k.name;
	}

	// At the bound each index is read and applied.
	Writer at = pack_level(Map::MAX_INDEX_ENTRIES);
	at.name("name").text("At the bound");
	at.property("item_cp_index", ints(Map::MAX_INDEX_ENTRIES, 0));
	at.property("item_name_index", strings(Map::MAX_INDEX_ENTRIES, "packs/a/f1"));
	ErrorCapture cap;
	ASSERT_EQ(load_memory(map, at.end().bytes), OK);
	EXPECT_EQ(cap.count(), 0u) << cap.last();
	EXPECT_EQ(str(map->get("name").get_string()), "At the bound");
	EXPECT_EQ(map->get_stored_cell_count(), 1);
	EXPECT_EQ(map->get("item_name_index").size(), Map::MAX_INDEX_ENTRIES);
}

TEST_F(MapReadCostTest, ThePropertyListNamesWhatSetAndGetTake) {
	IRef<Map> map = demo_level();
	List<IAPI::PropertyInfo> list;
	map->get_property_list(&list);
	std::vector<std::string> names;
	for (const List<IAPI::PropertyInfo>::Iterator *e = list.begin(); e; e = e->next()) {
		names.push_back(str(e->get().path));
	}
	std::string item = "item/" + std::to_string(Map::item_pos(0, 1, 1));
	EXPECT_EQ(names, (std::vector<std::string>{ "size", "cp_index", "floor_cp_index", "floor_name_index", "item_cp_index", "item_name_index",
							 "floor/0", item, item + "/properties", "name", "description", "skybox", "song", "gameplay_script" }));
	// Each listed property reads back as what set takes: the level
	// written and read again through them is the same level.
	std::string bytes = stream_of(map);
	IRef<Map> copy = fresh_level();
	ErrorCapture cap;
	for (const List<IAPI::PropertyInfo>::Iterator *e = list.begin(); e; e = e->next()) {
		copy->set(e->get().path, map->get(e->get().path));
	}
	EXPECT_EQ(cap.count(), 0u) << cap.last();
	EXPECT_EQ(stream_of(copy), bytes);
}
