/*
 * Exercises the catalogue that holds the floor themes, the content packs and the floor texture
 * atlas used by levels. Most tests build a catalogue on the stack, fill it, then compare the
 * answers and the exact error texts caught by an ErrorCapture. A live catalogue is also the global
 * singleton, and a level takes its pointer from there when it is made, so the order in which
 * catalogues and levels are created and destroyed matters. Pack indexes depend on order too: a
 * pack is added before its own themes.
 */
#include "game3_test_support.h"

#include "collision/sphere_volume.h"
#include "game3/map_data.h"
#include "support/error_capture.h"
#include "support/gl_context.h"

using namespace Quillmere;
using namespace game3_test;

namespace {

class MapDataTest : public Game3Test {
protected:
	// Only tests that call make_atlas have an atlas to load. In the others the constructor reports
	// a failed load, so they open a capture before the catalogue and, where they check messages, a
	// second one after it.
	ResourceDir res;
};

// A pack object: any reflective object.
class Pack : public IAPI {
public:
	// The pack exposes no properties, so lookups have only the object itself and its ID to go by.
	String get_type() const override { return "Pack"; }
	void set(String, const Variant &) override {}
	Variant get(String) const override { return Variant(); }
	void get_property_list(List<PropertyInfo> *) const override {}
};

// Checks the fallback returned for a bad index: a box with index 0, no resources and an opaque
// black colour.
void expect_error_theme(const FloorThemeModel &p_model) {
	EXPECT_EQ(p_model.content_pack, 0);
	EXPECT_EQ(p_model.floor_index, 0);
	EXPECT_EQ(p_model.floor_type, TYPE_BOX);
	EXPECT_EQ(p_model.lod_texture_index, 0);
	EXPECT_TRUE(p_model.model.is_null());
	EXPECT_TRUE(p_model.lod.is_null());
	EXPECT_TRUE(p_model.editor_model.is_null());
	EXPECT_TRUE(p_model.volume.is_null());
	EXPECT_EQ(p_model.color.a, 255);
	EXPECT_EQ(p_model.color.r, 0);
}

TEST_F(MapDataTest, AtlasIsLoadedWithTheDefaultFlags) {
	ASSERT_TRUE(res.make_atlas());
	ErrorCapture cap;
	MapData data;
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_EQ(MapData::get_singleton(), &data);
	IRef<Texture> atlas = data.get_floor_lod();
	ASSERT_FALSE(atlas.is_null());
	EXPECT_EQ(atlas->get("width").get_int(), 256);
	EXPECT_EQ(atlas->get("height").get_int(), 256);
	EXPECT_EQ(atlas->get_flags(), 22u);
	EXPECT_EQ(MapData::FLOOR_LOD_DIVISOR, 16);
	EXPECT_EQ(MapData::MAX_FLOORS, 16384);

	// A level made now takes the catalogue.
	IRef<Map> map(memnew(Map(2, 2, 1, 1, 1)));
	EXPECT_EQ(map->get_map_data(), &data);
}

TEST_F(MapDataTest, MissingAtlasLeavesTheCatalogueUsable) {
	ErrorCapture cap;
	MapData data;
	// The texture reports the failed load.
	EXPECT_EQ(cap.last(), "Condition ' err != OK ' failed. returned: err");
	// The texture object exists even though its load failed, so callers get a non-null reference
	// either way.
	EXPECT_FALSE(data.get_floor_lod().is_null());
	EXPECT_EQ(data.add_floor(FloorThemeModel()), 0);
	EXPECT_EQ(data.get_floor_count(), 1);
}

TEST_F(MapDataTest, ThemeTableFillsUpToIndex16382) {
	ErrorCapture quiet;
	MapData data;
	EXPECT_EQ(data.get_floor_count(), 0);
	FloorThemeModel model;
	model.floor_type = TYPE_HALF_BLOCK;
	model.model = renderer->create_mesh();
	model.volume = IRef<Volume>(memnew(SphereVolume(0.5f)));
	model.color = Color(1, 2, 3, 4);
	EXPECT_EQ(data.add_floor(model), 0);
	EXPECT_EQ(data.get_floor_count(), 1);
	const FloorThemeModel &first = data.get_floor(0);
	EXPECT_EQ(first.floor_type, TYPE_HALF_BLOCK);
	EXPECT_TRUE(first.model == model.model);
	EXPECT_TRUE(first.volume == model.volume);
	EXPECT_EQ(first.color.b, 3);
	// Index 0 is already taken, so this fills 1 to 16382, which makes 16383 themes.
	for (int i = 1; i < 16383; i++) {
		FloorThemeModel m;
		m.floor_index = i;
		ASSERT_EQ(data.add_floor(m), i);
	}
	EXPECT_EQ(data.get_floor(16382).floor_index, 16382);
	ErrorCapture cap;
	// With last_floor at 16382 the check reads 16383 >= 16383 and refuses. One theme earlier it
	// read 16382 >= 16383 and let the add through.
	EXPECT_EQ(data.add_floor(model), -1);
	EXPECT_EQ(cap.messages(), Messages{ "Condition ' last_floor + 1 >= MAX_FLOORS - 1 ' failed. returned: -1" });
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.reports()[0].file, "game3/map_data.cpp");
	EXPECT_EQ(data.get_floor_count(), 16383);
}

TEST_F(MapDataTest, BadThemeIndexAnswersTheErrorTheme) {
	ErrorCapture quiet;
	MapData data;
	FloorThemeModel model;
	// The stored theme differs from the fallback in type and mesh, so an answer taken from entry 0
	// would fail the checks.
	model.floor_type = TYPE_FLOOR;
	model.model = renderer->create_mesh();
	data.add_floor(model);
	ErrorCapture cap;
	expect_error_theme(data.get_floor(-1));
	expect_error_theme(data.get_floor(data.get_floor_count()));
	EXPECT_EQ(cap.messages(), (Messages{ "Index p_theme out of size (last_floor+1).", "Index p_theme out of size (last_floor+1)." }));
	// Equal addresses show that bad indexes share one fallback object, returned by reference.
	EXPECT_EQ(&data.get_floor(-1), &data.get_floor(5));
}

TEST_F(MapDataTest, PacksRecordWhereTheirThemesBegin) {
	ErrorCapture quiet;
	MapData data;
	IRef<IAPI> first(memnew(Pack));
	IRef<IAPI> second(memnew(Pack));
	IRef<IAPI> never(memnew(Pack));
	// A pack records the theme count at the moment it is added: 0 here, and 5 for the second pack
	// after the loop.
	data.add_content_pack(first);
	for (int i = 0; i < 5; i++) {
		data.add_floor(FloorThemeModel());
	}
	data.add_content_pack(second);
	EXPECT_EQ(data.get_content_pack_count(), 2);
	EXPECT_EQ(data.get_pack_index(first), 0);
	EXPECT_EQ(data.get_pack_index(second), 5);
	// The pack's start plus the offset: 5 + 2 = 7.
	EXPECT_EQ(data.get_floor_index(1, 2), 7);
	// The offset is not checked against the themes present: only five exist, yet 0 + 40 gives 40.
	EXPECT_EQ(data.get_floor_index(0, 40), 40);
	EXPECT_TRUE(data.get_content_pack(1) == second);

	ErrorCapture cap;
	// An unknown pack is an ordinary answer of -1 without a report, while a pack position out of
	// range is reported.
	EXPECT_EQ(data.get_pack_index(never), -1);
	EXPECT_EQ(data.get_pack_index(IRef<IAPI>()), -1);
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_TRUE(data.get_content_pack(2).is_null());
	EXPECT_TRUE(data.get_content_pack(-1).is_null());
	EXPECT_EQ(data.get_floor_index(2, 0), -1);
	EXPECT_EQ(data.get_floor_index(-1, 0), -1);
	EXPECT_EQ(cap.messages(), (Messages{ "Index p_which out of size (packs.size()).", "Index p_which out of size (packs.size()).",
									  "Index p_pack out of size (packs.size()).", "Index p_pack out of size (packs.size())." }));

	// The same pack twice gives two entries; the first answers.
	data.add_floor(FloorThemeModel());
	data.add_content_pack(first);
	EXPECT_EQ(data.get_content_pack_count(), 3);
	EXPECT_EQ(data.get_pack_index(first), 0);
	// Six themes exist when the pack is added again, so its new entry begins at 6.
	EXPECT_EQ(data.get_floor_index(2, 0), 6);
	// A null pack matches the first entry without a pack.
	data.add_content_pack(IRef<IAPI>());
	EXPECT_EQ(data.get_pack_index(IRef<IAPI>()), 6);

	// clear empties the themes and keeps the packs with their old indexes.
	data.clear();
	EXPECT_EQ(data.get_floor_count(), 0);
	EXPECT_EQ(data.get_content_pack_count(), 4);
	EXPECT_EQ(data.get_pack_index(second), 5);
	// Numbering restarts at 0 after clear, so the start indexes kept by the packs no longer
	// describe the new themes.
	EXPECT_EQ(data.add_floor(FloorThemeModel()), 0);
}

TEST_F(MapDataTest, AStoredPackLoadedAgainIsFoundByItsID) {
	ErrorCapture quiet;
	MapData data;
	// One theme goes in first, so a found pack answers 1 and not 0.
	data.add_floor(FloorThemeModel());
	IRef<IAPI> registered(memnew(Pack));
	registered->set_ID(7);
	data.add_content_pack(registered);
	IRef<IAPI> unstored(memnew(Pack));
	data.add_content_pack(unstored);

	IRef<IAPI> again(memnew(Pack));
	again->set_ID(7);
	EXPECT_EQ(data.get_pack_index(again), 1);
	IRef<IAPI> other(memnew(Pack));
	other->set_ID(8);
	EXPECT_EQ(data.get_pack_index(other), -1);
	// Objects without an ID are told apart by the object alone.
	EXPECT_EQ(data.get_pack_index(unstored), 1);
	EXPECT_EQ(data.get_pack_index(IRef<IAPI>(memnew(Pack))), -1);
}

TEST_F(MapDataTest, ClearReleasesTheThemesResources) {
	ErrorCapture quiet;
	MapData data;
	FloorThemeModel model;
	model.model = renderer->create_mesh();
	model.volume = IRef<Volume>(memnew(SphereVolume(1)));
	// Weak references watch the resources without keeping them alive.
	WeakRef<Mesh> mesh(model.model.ptr());
	WeakRef<Volume> volume(model.volume.ptr());
	data.add_floor(model);
	// Drops the test's own references, so the catalogue's copy is what keeps the mesh alive until
	// clear.
	model = FloorThemeModel();
	EXPECT_FALSE(mesh.is_null());
	data.clear();
	EXPECT_TRUE(mesh.is_null());
	EXPECT_TRUE(volume.is_null());
}

TEST_F(MapDataTest, OneSingletonAndNeverADestroyedOne) {
	ASSERT_TRUE(res.make_atlas());
	ErrorCapture cap;
	// Made on the heap so that the test can destroy it while a later level and catalogue are still
	// to come.
	MapData *first = memnew(MapData);
	cap.clear();
	{
		MapData second;
		EXPECT_EQ(cap.messages(), Messages{ "Condition ' singleton != __null ' failed." });
		EXPECT_EQ(MapData::get_singleton(), first);
	}
	// Destroying the second leaves the first in place.
	EXPECT_EQ(MapData::get_singleton(), first);
	memdelete(first);
	EXPECT_EQ(MapData::get_singleton(), nullptr);
	// A level made without a catalogue holds none.
	IRef<Map> map(memnew(Map(2, 2, 1, 1, 1)));
	EXPECT_EQ(map->get_map_data(), nullptr);
	cap.clear();
	MapData again;
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_EQ(MapData::get_singleton(), &again);
	// The level was made while no singleton existed, so the catalogue is handed to it explicitly.
	map->set_map_data(&again);
	EXPECT_EQ(map->get_map_data(), &again);
}

} // namespace
