// What the game writes, it reads back: a level whose show cost passes a
// bound of the read is refused by every writer (the object database's save
// and replace, an upload, the cache, a level file) before any byte is
// written or sent, with a report naming each figure past its bound, and
// whatever was stored before stays as it was and still loads; a level
// within every bound is written and loads back whole. The same holds for
// every figure of the level's budget (game3/map_budget.h): what the read
// charges in memory and pool blocks for the stream the writer writes, the
// records it refuses, and what showing the level costs.

#include "level_content_test_support.h"
#include "level_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "drivers/libc/tcp_client_posix.h"
#include "drivers/libc/time_posix.h"
#include "fileio/serializer_array.h"
#include "fileio/deserializer_buffer.h"
#include "game3/map_budget.h"
#include "game3/map_server.h"
#include "os/resolver.h"
#include "os/thread.h"
#include "support/error_capture.h"
#include "support/resolver_at_once.h"
#include "types/global_vars.h"

using namespace Quillmere;
using namespace game3_test;

namespace {

// A pack whose one theme is a marker (no bundle face) with a model of one
// surface: each of its blocks is drawn as its own model.
class MarkerPack : public TestPack {
public:
	String get_type() const override { return "MarkerPack"; }
	bool is_type(String p_type) const override { return p_type == "MarkerPack" || TestPack::is_type(p_type); }
	Variant call(String p_method, const List<Variant> &p_args) override {
		if (p_method != "load_map_data") {
			return TestPack::call(p_method, p_args);
		}
		MapData *data = MapData::get_singleton();
		data->add_content_pack(IRef<IAPI>(this));
		FloorThemeModel model;
		model.content_pack = data->get_content_pack_count() - 1;
		model.floor_type = TYPE_FLOOR_NONE;
		model.model = level_fixture::box_mesh(2, IRef<Material>());
		data->add_floor(model);
		return Variant();
	}
};

// An item scene whose one editable value is an engine object, which the
// writer would write inline and the read refuses.
class ObjectValueItem : public MapItemScene {
	IRef<IAPI> held = IRef<IAPI>(memnew(SceneNode));

public:
	void on_get(const String &p_path, Variant &r_value) {
		if (p_path == "editable_values") {
			Variant names(Variant::STRING_ARRAY, 1);
			names.array_set_string(0, "held");
			r_value = names;
		} else if (p_path == "held") {
			r_value = Variant(held);
		}
	}
	ObjectValueItem() { get_signal.connect(this, &ObjectValueItem::on_get); }
};

// Every report a capture holds, one a line.
std::string text_of(const ErrorCapture &p_cap) {
	std::string out;
	for (const std::string &m : p_cap.messages()) {
		out += m + "\n";
	}
	return out;
}

// Which blocks a level holds.
typedef std::function<bool(int, int, int)> Blocks;

// The figures of the show cost, as the refusal names them.
const char *const FIGURES[] = { "play-mode faces", "edit-mode faces", "play-mode bundles", "edit-mode bundles", "cell surfaces" };

class MapWriteBoundsTest : public LevelContentTest {
protected:
	static IAPIRef make_marker_pack(const String &, const Table<String, Variant> &) { return IAPIRef(memnew(MarkerPack)); }
	static IAPIRef make_level(const String &, const Table<String, Variant> &) { return IAPIRef(memnew(Map)); }

	int box_theme = -1;
	int marker_theme = -1;

	void SetUp() override {
		LevelContentTest::SetUp();
		persist->register_type("MarkerPack", make_marker_pack, false, IAPI::MethodInfo(), "");
		persist->register_type("Quillmere::Map", make_level, false, IAPI::MethodInfo(), "");
		IRef<MarkerPack> markers(memnew(MarkerPack));
		markers->prefix = "packs/m";
		ASSERT_EQ(persist->save(IAPIRef(markers), "packs/m"), OK);
		ASSERT_EQ(persist->save(IAPIRef(memnew(SceneNode)), "packs/m/f0"), OK);
		// Boxes without a model: only their bundle faces count.
		box_theme = data->get_pack_index(pack());
		IRef<IAPI> m = persist->load(store->get_ID("packs/m"));
		m->call("load_map_data", List<Variant>());
		marker_theme = data->get_pack_index(m);
		ASSERT_GE(box_theme, 0);
		ASSERT_GE(marker_theme, 0);
	}

	IRef<Map> level(int p_floors, int p_theme, const Blocks &p_at) {
		IRef<Map> map = fresh_level(p_floors, 255, 255);
		map->set_map_data(data.get());
		Cell cell = block(p_theme);
		for (int f = 0; f < p_floors; f++) {
			for (int r = 0; r < 255; r++) {
				for (int c = 0; c < 255; c++) {
					if (p_at(f, c, r)) {
						map->set_cell(f, c, r, &cell);
					}
				}
			}
		}
		return map;
	}

	// The level the next start shows: loaded from the stored row as the game
	// loads it; null when it does not load.
	IRef<Map> stored_level() {
		int id = store->get_ID("levels/sample");
		if (id < 0) {
			return IRef<Map>();
		}
		IRef<Map> map = fresh_level();
		map->set_map_data(data.get());
		if (persist->load(id, IAPIRef(map)).is_null()) {
			return IRef<Map>();
		}
		return map;
	}

	// The stored row of the level, as its bytes.
	std::string stored_row() {
		std::string out;
		if (client->query("SELECT \"id\", \"type\", \"data\" FROM \"objects\" WHERE \"path\"='/levels/sample';") != OK || client->cursor_is_at_end()) {
			return out;
		}
		for (int column = 0; column < 3; column++) {
			Variant v;
			client->cursor_get_column(column, v);
			if (v.get_type() == Variant::BYTE_ARRAY) {
				DVector<Uint8> bytes = v.get_byte_array();
				for (int i = 0; i < bytes.size(); i++) {
					out.push_back((char)bytes.get(i));
				}
			} else {
				out += str(v.get_string()) + "|";
			}
		}
		client->cursor_close();
		return out;
	}
};

struct Case {
	const char *name;
	int floors;
	bool markers;
	Blocks at;
	// The figures past their bounds; none for a level that is written.
	std::vector<std::string> past;
};

// One case per bound, each just past it and just under it, passing no
// other bound where the shape allows (a stack of two floors shows more
// faces in edit mode than in play mode, so play-mode faces past their
// bound take edit-mode faces with them).
std::vector<Case> cases() {
	auto every_10 = [](int, int c, int r) { return c % 10 == 0 && r % 10 == 0; };
	// One block in each edit-mode bundle, the blocks in twos by twos across
	// the bundles' corners: 4 faces each in edit mode (676 blocks and 2,704
	// faces a floor), so that the bundles pass their bound within the face
	// bounds.
	auto corners = [](int, int c, int r) { return (c % 20 == 9 || c % 20 == 10) && (r % 20 == 9 || r % 20 == 10); };
	// A floor of 255 columns and k rows of boxes shows 2 x 255k + 2 x (255 +
	// k) faces in either mode: the most rows within the face bounds, and
	// boxes alone two floors above (6 faces each) to pass them by one to six.
	const int64_t faces = std::min(Map::MAX_SHOW_PLAY_FACES, Map::MAX_SHOW_EDIT_FACES);
	const int rows = (int)std::min<int64_t>(255, (faces - 510) / 512);
	const int64_t floor_faces = 512 * (int64_t)rows + 510;
	const int64_t alone = (faces - floor_faces) / 6 + 1;
	// Two stacked floors of 200 x h boxes: 4 x 200h + 4 x (200 + h) faces in
	// edit mode, which keeps the faces between them, 2 x 200h + 4 x (200 +
	// h) in play mode: the most rows within the edit-mode bound.
	const int h = (int)((Map::MAX_SHOW_EDIT_FACES - 800) / 804);
	return {
		{ "a stack of two 200 x h + 1 floors", 2, false, [h](int, int c, int r) { return c < 200 && r < h + 1; }, { "edit-mode faces" } },
		{ "a stack of two 200 x h floors", 2, false, [h](int, int c, int r) { return c < 200 && r < h; }, {} },
		// Two full floors apart: 2 x 131,070 faces in either mode.
		{ "two full floors apart", 3, false, [](int f, int, int) { return f != 1; }, { "play-mode faces", "edit-mode faces" } },
		{ "a floor at the face bounds", 1, false, [rows](int, int, int r) { return r < rows; }, {} },
		{ "a floor at the face bounds and boxes alone past them", 3, false,
				[rows, alone](int f, int c, int r) { return (f == 0 && r < rows) || (f == 2 && c % 2 == 0 && r % 2 == 0 && (r / 2) * 128 + c / 2 < alone); },
				{ "play-mode faces", "edit-mode faces" } },
		// 26 x 26 play-mode bundles a layer of 10 floors: 4,732 on 7 layers.
		{ "a block per play-mode bundle, 7 layers", 61, false, [every_10](int f, int c, int r) { return f % 10 == 0 && every_10(f, c, r); },
				{ "play-mode bundles" } },
		{ "a block per play-mode bundle, 6 layers", 51, false, [every_10](int f, int c, int r) { return f % 10 == 0 && every_10(f, c, r); }, {} },
		// 26 x 26 edit-mode bundles a floor: 12,844 on 19 floors.
		{ "a block per edit-mode bundle, 19 floors", 19, false, corners, { "edit-mode bundles" } },
		{ "a block per edit-mode bundle, 18 floors", 18, false, corners, {} },
		// Markers drawn as their own models: 65,025 + 512 surfaces, then
		// exactly the bound.
		{ "65,537 markers", 2, true, [](int f, int c, int r) { return f == 0 || r * 255 + c < 512; }, { "cell surfaces" } },
		{ "65,536 markers", 2, true, [](int f, int c, int r) { return f == 0 || r * 255 + c < 511; }, {} },
	};
}

TEST_F(MapWriteBoundsTest, ALevelPastABoundIsNeverStoredAndTheStoredLevelStillLoads) {
	IRef<Map> stored = demo_level();
	ASSERT_EQ(persist->save(IAPIRef(stored), "levels/sample"), OK);
	for (const Case &k : cases()) {
		SCOPED_TRACE(k.name);
		IRef<Map> map = level(k.floors, k.markers ? marker_theme : box_theme, k.at);
		int cells = map->get_stored_cell_count();
		std::string refusal = str(map->get_show_refusal());
		std::string row = stored_row();
		int stored_cells = stored_level()->get_stored_cell_count();
		ASSERT_GT(stored_cells, 0);
		ErrorCapture cap;
		Error err = persist->replace(IAPIRef(map), "levels/sample");
		if (k.past.empty()) {
			EXPECT_EQ(refusal, "");
			ASSERT_EQ(err, OK) << text_of(cap);
			EXPECT_EQ(text_of(cap).find("Level not written"), std::string::npos) << text_of(cap);
			// What was saved is what the next start shows.
			IRef<Map> next = stored_level();
			ASSERT_FALSE(next.is_null());
			EXPECT_EQ(next->get_stored_cell_count(), cells);
			// Back to the small level for the next case.
			ASSERT_EQ(persist->replace(IAPIRef(stored), "levels/sample"), OK);
			continue;
		}
		EXPECT_EQ(err, ERR_INVALID_DATA);
		EXPECT_EQ(map->get_ID(), -1);
		EXPECT_EQ(stored_row(), row);
		IRef<Map> next = stored_level();
		ASSERT_FALSE(next.is_null());
		EXPECT_EQ(next->get_stored_cell_count(), stored_cells);
		// Each figure past its bound is named with its count and its bound,
		// and no other.
		for (const char *figure : FIGURES) {
			bool past = std::find(k.past.begin(), k.past.end(), figure) != k.past.end();
			EXPECT_EQ(refusal.find(std::string(figure) + " ") != std::string::npos, past) << figure << " in: " << refusal;
		}
		EXPECT_NE(refusal.find(" past its bound "), std::string::npos) << refusal;
		EXPECT_NE(text_of(cap).find("Level not written: " + refusal), std::string::npos) << text_of(cap);
	}
}

// The level the game started with is the stored object itself: edited past
// a bound, its save rewrites no row.
TEST_F(MapWriteBoundsTest, TheStoredLevelEditedPastABoundKeepsItsRow) {
	IRef<Map> small = demo_level();
	ASSERT_EQ(persist->save(IAPIRef(small), "levels/sample"), OK);
	IRef<Map> shown = stored_level();
	ASSERT_FALSE(shown.is_null());
	int id = shown->get_ID();
	ASSERT_GE(id, 0);
	std::string row = stored_row();
	// A block in every edit-mode bundle of 19 floors: 12,844, the blocks in
	// twos by twos across the bundles' corners (4 faces each).
	Cell cell = block(box_theme);
	ErrorCapture cap;
	shown->set_map_size(19, 255, 255);
	for (int f = 0; f < 19; f++) {
		for (int r = 0; r < 255; r++) {
			for (int c = 0; c < 255; c++) {
				if ((c % 20 == 9 || c % 20 == 10) && (r % 20 == 9 || r % 20 == 10)) {
					shown->set_cell(f, c, r, &cell);
				}
			}
		}
	}
	EXPECT_EQ(persist->replace(IAPIRef(shown), "levels/sample"), ERR_INVALID_DATA);
	EXPECT_EQ(persist->save(IAPIRef(shown), "levels/sample"), ERR_INVALID_DATA);
	EXPECT_EQ(shown->get_ID(), id);
	EXPECT_EQ(stored_row(), row);
	IRef<Map> next = stored_level();
	ASSERT_FALSE(next.is_null());
	EXPECT_EQ(next->get_stored_cell_count(), small->get_stored_cell_count());
	// Taken back under its bounds (18 floors: 12,168), the same level saves
	// into the same row.
	for (int r = 0; r < 255; r++) {
		for (int c = 0; c < 255; c++) {
			shown->set_cell(18, c, r, nullptr);
		}
	}
	EXPECT_EQ(str(shown->get_show_refusal()), "");
	EXPECT_EQ(persist->replace(IAPIRef(shown), "levels/sample"), OK);
	EXPECT_EQ(shown->get_ID(), id);
	EXPECT_EQ(stored_level()->get_stored_cell_count(), shown->get_stored_cell_count());
}

TEST_F(MapWriteBoundsTest, TheFiguresAreCountedAndBoundedAsTheReadCountsThem) {
	// Just past the edit-mode bundles: the count and the bound in the text.
	IRef<Map> map = level(19, box_theme, [](int, int c, int r) { return (c % 20 == 9 || c % 20 == 10) && (r % 20 == 9 || r % 20 == 10); });
	Map::ShowCost cost = map->count_show_cost();
	EXPECT_EQ(str(map->get_show_refusal()), "edit-mode bundles " + std::to_string(cost.edit_bundles) + " past its bound 12288");
	EXPECT_EQ(cost.edit_bundles, 12844);
	EXPECT_EQ(cost.edit_faces, 19 * 2704);
	// The count's check stops at a record it refuses: what it counted up
	// to there is named as a lower bound.
	IRef<Map> holding = demo_level();
	Item it;
	it.node = IRef<MapItemScene>(memnew(ObjectValueItem));
	it.content_pack = pack();
	holding->add_item(0, 0, 1, it);
	EXPECT_EQ(str(holding->get_show_refusal()), "records the read refuses at least 1 past its bound 0");
	// A new level and an emptied one are written.
	IRef<Map> empty = fresh_level(3, 255, 255);
	EXPECT_EQ(str(empty->get_show_refusal()), "");
	SerializerArray out;
	EXPECT_EQ(empty->serialize(&out, Map::FILE_USAGE_FLAGS), OK);
	map->clear();
	EXPECT_EQ(map->serialize(&out, Map::FILE_USAGE_FLAGS), OK);
}

// Outside the object database: a level file keeps what it held, the cache
// gets no file, and an upload sends nothing.
TEST_F(MapWriteBoundsTest, NoOtherWriterWritesOrSendsIt) {
	// Past the edit-mode bundles alone: a block a bundle on 19 floors, in
	// twos by twos across the bundles' corners.
	IRef<Map> map = level(19, box_theme, [](int, int c, int r) { return (c % 20 == 9 || c % 20 == 10) && (r % 20 == 9 || r % 20 == 10); });
	ErrorCapture cap;
	SerializerArray out;
	EXPECT_EQ(map->serialize(&out, Map::FILE_USAGE_FLAGS), ERR_INVALID_DATA);
	EXPECT_EQ(out.get_array().size(), 0);

	std::string file = file_path("kept.level");
	std::string kept = stream_of(demo_level());
	ASSERT_FALSE(kept.empty());
	{
		std::ofstream f(file, std::ios::binary);
		f << kept;
	}
	EXPECT_EQ(map->serialize_to_file(String::utf8(file.c_str())), ERR_INVALID_DATA);
	EXPECT_EQ(read_bytes(file), kept);

	IRef<GlobalVars> settings(memnew(GlobalVars));
	settings->set("path/resources", Variant(String::utf8(res->dir.str().c_str())));
	std::filesystem::create_directories(res->dir / "local");
	Resolver *resolver = resolver_at_once();
	Time *time = Time::get_singleton() ? nullptr : memnew(TimePosix);

	// A listening port that would see the upload's connection.
	int listener = socket(AF_INET, SOCK_STREAM, 0);
	ASSERT_GE(listener, 0);
	sockaddr_in addr = {};
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t len = sizeof(addr);
	ASSERT_EQ(bind(listener, (sockaddr *)&addr, sizeof(addr)), 0);
	ASSERT_EQ(listen(listener, 4), 0);
	ASSERT_EQ(getsockname(listener, (sockaddr *)&addr, &len), 0);
	{
		MapServer client("127.0.0.1", ntohs(addr.sin_port), "user", "secret");
		map->set_id(7);
		Table<String, Variant> entry;
		entry.set("id", Variant(7));
		entry.set("map", Variant(map));
		EXPECT_EQ(client.store_local_map(entry), ERR_INVALID_DATA);
		EXPECT_FALSE(std::filesystem::exists(res->dir / "local/map_7"));

		Table<String, Variant> extra;
		extra.set("name", Variant(String("Big")));
		EXPECT_EQ(client.request_upload_map(map, extra, 0), ERR_INVALID_DATA);
		EXPECT_EQ(client.get_status(), MapServer::STATUS_NONE);
		for (int i = 0; i < 5; i++) {
			client.poll();
		}
		pollfd pfd = { listener, POLLIN, 0 };
		EXPECT_EQ(::poll(&pfd, 1, 200), 0);
	}
	close(listener);
	EXPECT_NE(text_of(cap).find("Level not written: edit-mode bundles 12844 past its bound 12288."), std::string::npos) << text_of(cap);

	if (time) {
		memdelete(time);
	}
	memdelete(resolver);
}

// Every writer, each with the reader that takes its output back at the next
// start: the object database (Save), a level file, the cache and an upload
// (read back by the download's reader).
class BudgetWriters {
	IRef<GlobalVars> settings;
	Resolver *resolver = nullptr;
	Time *time = nullptr;
	int listener = -1;
	int port = 0;

public:
	explicit BudgetWriters(const std::string &p_res) {
		settings = IRef<GlobalVars>(memnew(GlobalVars));
		settings->set("path/resources", Variant(String::utf8(p_res.c_str())));
		std::filesystem::create_directories(std::filesystem::path(p_res) / "local");
		resolver = resolver_at_once();
		time = Time::get_singleton() ? nullptr : memnew(TimePosix);
		// A listening port that would see an upload's connection.
		listener = socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in addr = {};
		addr.sin_family = AF_INET;
		addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t len = sizeof(addr);
		bind(listener, (sockaddr *)&addr, sizeof(addr));
		listen(listener, 4);
		getsockname(listener, (sockaddr *)&addr, &len);
		port = ntohs(addr.sin_port);
	}
	~BudgetWriters() {
		close(listener);
		if (time) {
			memdelete(time);
		}
		memdelete(resolver);
	}
	int get_port() const { return port; }
	bool connection_seen() {
		pollfd pfd = { listener, POLLIN, 0 };
		return ::poll(&pfd, 1, 0) > 0;
	}
};

// What a level holds, for telling that it was read back whole.
struct Held {
	int cells;
	size_t items;
	int description;

	bool operator==(const Held &p_other) const { return cells == p_other.cells && items == p_other.items && description == p_other.description; }
};

Held held(const IRef<Map> &p_map) {
	return { p_map->get_stored_cell_count(), p_map->get_item_map()->size(), p_map->get("description").get_string().length() };
}

std::ostream &operator<<(std::ostream &p_out, const Held &p_held) {
	return p_out << p_held.cells << " cells, " << p_held.items << " items, a description of " << p_held.description;
}

TEST_F(MapWriteBoundsTest, EveryFigureAtItsBoundIsWrittenAndReadBackAndOnePastIsRefusedByEveryWriter) {
	IRef<Map> small = demo_level();
	ASSERT_EQ(persist->save(IAPIRef(small), "levels/sample"), OK);
	BudgetWriters writers(res->dir.str());
	MapServer client("127.0.0.1", writers.get_port(), "user", "secret");
	const std::string file = file_path("level.level");
	IRef<IAPI> a = pack();
	const int theme = data->get_pack_index(a);
	ASSERT_GE(store->get_ID("packs/a/i0"), 0);

	// A level with one box at the start of each of `p_rows` rows, floor
	// after floor.
	auto rows_level = [&](int p_rows) {
		IRef<Map> map = fresh_level(p_rows / 255 + 1, 255, 255);
		map->set_map_data(data.get());
		Cell cell = block(theme);
		for (int i = 0; i < p_rows; i++) {
			map->set_cell(i / 255, 0, i % 255, &cell);
		}
		return map;
	};
	auto place_item = [&](const IRef<Map> &p_map, int p_floor, int p_col, int p_row, int p_orientation) {
		Item it;
		it.node = item_scene("packs/a/i0");
		it.orientation = p_orientation;
		it.content_pack = a;
		it.points = 10;
		p_map->add_item(p_floor, p_col, p_row, it);
	};
	// The cost of a level as it stands.
	auto figure = [](const IRef<Map> &p_map, LevelFigure p_figure) { return p_map->count_cost()[p_figure]; };

	struct BudgetCase {
		std::string name;
		LevelFigure figure;
		IRef<Map> at;
		IRef<Map> past;
	};
	std::vector<BudgetCase> budget_cases;

	{
		// Pool blocks: one per occupied row, besides the stream's arrays.
		// Rows are added until the figure reaches its bound exactly.
		const int64_t bound = LEVEL_BUDGET[FIGURE_POOL_BLOCKS].bound;
		int rows = 8100;
		int64_t blocks = figure(rows_level(rows), FIGURE_POOL_BLOCKS);
		for (int tries = 0; tries < 4 && blocks != bound; tries++) {
			rows += (int)(bound - blocks);
			blocks = figure(rows_level(rows), FIGURE_POOL_BLOCKS);
		}
		ASSERT_EQ(blocks, bound) << rows << " rows";
		budget_cases.push_back({ "a box in each of " + std::to_string(rows) + " rows", FIGURE_POOL_BLOCKS, rows_level(rows), rows_level(rows + 1) });
	}
	{
		// Memory: a long description, items at their scene's charge, then
		// boxes in one row at 4 bytes a word, up to the bound.
		const int64_t bound = LEVEL_BUDGET[FIGURE_MEMORY].bound;
		auto memory_level = [&](int p_items, int p_boxes) {
			IRef<Map> map = fresh_level(1, 255, 255);
			map->set_map_data(data.get());
			// Texts of 32 MB and 16 MB in memory (4 bytes a character).
			map->set("description", Variant(String(std::string(8 * 1024 * 1024 - 8, 'd').c_str())));
			map->set("name", Variant(String(std::string(4 * 1024 * 1024 - 8, 'n').c_str())));
			for (int i = 0; i < p_items; i++) {
				place_item(map, 0, i % 255, i / 255, i % 4);
			}
			Cell cell = block(theme);
			for (int i = 0; i < p_boxes; i++) {
				map->set_cell(0, i % 255, 150 + i / 255, &cell);
			}
			return map;
		};
		// The first item brings the item indexes; each further one costs
		// alike.
		int64_t base = figure(memory_level(1, 1), FIGURE_MEMORY);
		int64_t one_item = (figure(memory_level(11, 1), FIGURE_MEMORY) - base) / 10;
		ASSERT_GE(one_item, (int64_t)Map::ITEM_MEMORY);
		int items = 1 + (int)((bound - base) / one_item) - 1;
		int boxes = 1;
		int64_t memory = figure(memory_level(items, boxes), FIGURE_MEMORY);
		for (int tries = 0; tries < 6 && (memory > bound || bound - memory >= 4); tries++) {
			boxes += (int)((bound - memory) / 4);
			if (memory > bound) {
				boxes--;
			}
			memory = figure(memory_level(items, boxes), FIGURE_MEMORY);
		}
		// A word is the smallest step: at the bound within it, past by it.
		ASSERT_LE(memory, bound);
		ASSERT_GT(memory, bound - 4) << items << " items, " << boxes << " boxes";
		IRef<Map> past = memory_level(items, boxes + 1);
		ASSERT_GT(figure(past, FIGURE_MEMORY), bound);
		budget_cases.push_back({ std::to_string(items) + " items and " + std::to_string(boxes) + " boxes beside a long description", FIGURE_MEMORY,
				memory_level(items, boxes), past });
	}
	{
		// An item turned past the orientations: a record the read refuses.
		IRef<Map> at = demo_level();
		place_item(at, 0, 0, 1, CELL_ORIENTATION_MAX - 1);
		IRef<Map> past = demo_level();
		place_item(past, 0, 0, 1, CELL_ORIENTATION_MAX);
		budget_cases.push_back({ "an item turned to the last orientation", FIGURE_REFUSED_RECORDS, at, past });
	}
	// What showing a level costs, just under and just past each bound.
	const LevelFigure shown[] = { FIGURE_EDIT_FACES, FIGURE_PLAY_FACES, FIGURE_PLAY_BUNDLES, FIGURE_EDIT_BUNDLES, FIGURE_CELL_SURFACES };
	// The show cases come as a level past a bound followed by one under it;
	// the figure is the first the past one passes ("two full floors apart"
	// passes both face bounds, first the play-mode one). A past case not
	// followed by an under one is another way past the same bound.
	std::vector<Case> show = cases();
	for (size_t i = 0; i + 1 < show.size(); i++) {
		if (show[i].past.empty() || !show[i + 1].past.empty()) {
			continue;
		}
		const LevelFigure *f = std::find_if(std::begin(shown), std::end(shown),
				[&](LevelFigure p_figure) { return show[i].past[0] == LEVEL_BUDGET[p_figure].name; });
		ASSERT_NE(f, std::end(shown)) << show[i].past[0];
		budget_cases.push_back({ show[i + 1].name, *f, level(show[i + 1].floors, show[i + 1].markers ? marker_theme : box_theme, show[i + 1].at),
				level(show[i].floors, show[i].markers ? marker_theme : box_theme, show[i].at) });
	}
	for (LevelFigure f : shown) {
		EXPECT_TRUE(std::any_of(budget_cases.begin(), budget_cases.end(), [f](const BudgetCase &p_case) { return p_case.figure == f; }))
				<< LEVEL_BUDGET[f].name;
	}

	for (BudgetCase &k : budget_cases) {
		SCOPED_TRACE(k.name);
		const LevelFigureRow &row = LEVEL_BUDGET[k.figure];
		LevelCost at_cost = k.at->count_cost();
		LevelCost past_cost = k.past->count_cost();
		EXPECT_TRUE(cost_fits(at_cost)) << str(cost_refusal(at_cost));
		EXPECT_LE(at_cost[k.figure], row.bound);
		EXPECT_GT(past_cost[k.figure], row.bound);

		// At the bound: every writer writes it, and its reader takes it back
		// whole.
		{
			Held want = held(k.at);
			ErrorCapture cap;
			ASSERT_EQ(persist->replace(IAPIRef(k.at), "levels/sample"), OK) << text_of(cap);
			IRef<Map> next = stored_level();
			ASSERT_FALSE(next.is_null());
			EXPECT_EQ(held(next), want) << "the object database";
			next = IRef<Map>();
			ASSERT_EQ(persist->replace(IAPIRef(small), "levels/sample"), OK);

			ASSERT_EQ(k.at->serialize_to_file(String::utf8(file.c_str())), OK) << text_of(cap);
			IRef<Map> from_file = fresh_level();
			from_file->set_map_data(data.get());
			EXPECT_EQ(from_file->load_from_file(String::utf8(file.c_str())), OK) << text_of(cap);
			EXPECT_EQ(held(from_file), want) << "the level file";
			from_file = IRef<Map>();

			k.at->set_id(7);
			Table<String, Variant> entry;
			entry.set("id", Variant(7));
			entry.set("map", Variant(k.at));
			ASSERT_EQ(client.store_local_map(entry), OK) << text_of(cap);
			IRef<Map> cached = fresh_level();
			cached->set_map_data(data.get());
			EXPECT_EQ(client.load_local_map(7, cached), OK) << text_of(cap);
			EXPECT_EQ(held(cached), want) << "the cache";
			cached = IRef<Map>();
			std::filesystem::remove(res->dir / "local/map_7");

			// What an upload sends is what a download reads.
			SerializerArray sent;
			ASSERT_EQ(k.at->serialize(&sent, Map::FILE_USAGE_FLAGS), OK);
			IRef<Map> downloaded = fresh_level();
			downloaded->set_map_data(data.get());
			{
				DVector<Uint8> bytes = sent.get_array();
				DVectorRead<Uint8> guard(bytes);
				DeserializerBuffer in(guard.ptr(), guard.size());
				EXPECT_EQ(downloaded->load_stream(&in, true), OK) << text_of(cap);
			}
			EXPECT_EQ(held(downloaded), want) << "a download";
			EXPECT_EQ(text_of(cap).find("Level not written"), std::string::npos) << text_of(cap);
			k.at = IRef<Map>();
		}

		// One past: every writer refuses it with the figure named, and what
		// each stored stays as it was; nothing is sent.
		{
			std::string refusal = str(k.past->get_show_refusal());
			char named[160];
			snprintf(named, sizeof(named), "%s %lld past its bound %lld", row.name, (long long)past_cost[k.figure], (long long)row.bound);
			EXPECT_NE(refusal.find(named), std::string::npos) << refusal;
			std::string stored = stored_row();
			ErrorCapture cap;
			EXPECT_EQ(persist->replace(IAPIRef(k.past), "levels/sample"), ERR_INVALID_DATA);
			EXPECT_EQ(stored_row(), stored);
			EXPECT_EQ(k.past->get_ID(), -1);

			std::string kept = stream_of(small);
			{
				std::ofstream f(file, std::ios::binary | std::ios::trunc);
				f << kept;
			}
			EXPECT_EQ(k.past->serialize_to_file(String::utf8(file.c_str())), ERR_INVALID_DATA);
			EXPECT_EQ(read_bytes(file), kept);

			k.past->set_id(8);
			Table<String, Variant> entry;
			entry.set("id", Variant(8));
			entry.set("map", Variant(k.past));
			EXPECT_EQ(client.store_local_map(entry), ERR_INVALID_DATA);
			EXPECT_FALSE(std::filesystem::exists(res->dir / "local/map_8"));

			Table<String, Variant> extra;
			extra.set("name", Variant(String("Big")));
			EXPECT_EQ(client.request_upload_map(k.past, extra, 0), ERR_INVALID_DATA);
			EXPECT_EQ(client.get_status(), MapServer::STATUS_NONE);
			EXPECT_FALSE(writers.connection_seen());
			EXPECT_NE(text_of(cap).find("Level not written: " + refusal + "."), std::string::npos) << text_of(cap);
			// The read refuses such a stream too.
			k.past = IRef<Map>();
		}
	}
}

// A level that counts how often a floor's stored form is made (each time,
// every cell of the floor is packed).
class FloorCountingMap : public Map {
public:
	mutable int floors_packed = 0;
	Variant get(String p_path) const override {
		if (p_path.find("floor/") == 0) {
			floors_packed++;
		}
		return Map::get(p_path);
	}
	FloorCountingMap(int p_floors) :
			Map(2, 2, p_floors, 255, 255) {}
};

// A Save lists the level's dependencies before it writes: a level names
// every stored object by path, so it lists none and packs no floor, and a
// Save packs each floor once: for its count, whose stream it stores when
// the budget allows it.
TEST_F(MapWriteBoundsTest, ARefusedLevelIsNotListedBeforeItIsRefused) {
	// Floors of a lone box every ten cells (676 a floor, 6 faces each): the
	// most within the face bounds, and one more.
	const int within = (int)(std::min(Map::MAX_SHOW_PLAY_FACES, Map::MAX_SHOW_EDIT_FACES) / (676 * 6));
	for (int floors : { within + 1, within }) {
		SCOPED_TRACE(floors);
		IRef<FloorCountingMap> map(memnew(FloorCountingMap(floors)));
		map->set_map_data(data.get());
		map->set_item_parent(parent);
		Cell cell = block(box_theme);
		for (int f = 0; f < floors; f++) {
			for (int r = 0; r < 255; r += 10) {
				for (int c = 0; c < 255; c += 10) {
					map->set_cell(f, c, r, &cell);
				}
			}
		}
		bool refused = str(map->get_show_refusal()) != "";
		EXPECT_EQ(refused, floors == within + 1);
		map->floors_packed = 0;
		List<int> dependencies;
		map->get_dependency_list(&dependencies);
		EXPECT_EQ(dependencies.size(), 0);
		EXPECT_EQ(map->floors_packed, 0);
		// The Save: the count writes the stream once, and a Save it allows
		// is given those bytes.
		ErrorCapture cap;
		EXPECT_EQ(persist->replace(IAPIRef(map), "levels/sample"), refused ? ERR_INVALID_DATA : OK);
		EXPECT_EQ(map->floors_packed, floors);
	}
}

} // namespace
