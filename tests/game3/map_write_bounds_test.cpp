// What the game writes, it reads back: a level whose show cost passes a
// bound of the read is refused by every writer (the object database's save
// and replace, an upload, the cache, a level file) before any byte is
// written or sent, with a report naming each figure past its bound, and
// whatever was stored before stays as it was and still loads; a level
// within every bound is written and loads back whole.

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
#include "game3/map_server.h"
#include "os/resolver.h"
#include "os/thread.h"
#include "support/error_capture.h"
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
	TcpClientPosix::set_as_default();
	Thread *(*saved)(const Method &, const Thread::Settings &) = Thread::create_func;
	Thread::create_func = nullptr;
	Resolver *resolver = memnew(Resolver);
	Thread::create_func = saved;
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

} // namespace
