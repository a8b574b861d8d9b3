#include "game3_test_support.h"
#include "level_fixture.h"

#include <cmath>
#include <tuple>

#include "game3/map_collision.h"
#include "game3/map_render.h"
#include "physics/broad_phase_basic.h"
#include "physics/physics.h"
#include "scene/main/scene_main_loop.h"
#include "scene/nodes/scene_node.h"
#include "support/frame_recorder.h"
#include "support/error_capture.h"
#include "support/gl_context.h"
#include "support/test_time.h"

using namespace Quillmere;
using namespace game3_test;
using namespace level_fixture;

namespace {

typedef FrameRecorder::Call Call;

class MapRenderTest : public GLTest {
protected:
	FrameRecorder *recorder = nullptr;
	std::unique_ptr<Catalogue> catalogue;
	IRef<Mesh> editor_mesh;

	void SetUp() override {
		GLTest::SetUp();
		recorder = memnew(FrameRecorder);
		catalogue.reset(new Catalogue(true));
		editor_mesh = recorder->create_mesh();
	}
	void TearDown() override {
		editor_mesh = IRef<Mesh>();
		catalogue.reset();
		memdelete(recorder);
		GLTest::TearDown();
	}

	// A pass seen from p_eye with no frustum planes (everything in view).
	static SpatialRenderData from(const Vector3 &p_eye) {
		SpatialRenderData data;
		data.inv_camera_matrix.load_translate(-p_eye.x, -p_eye.y, -p_eye.z);
		return data;
	}

	FrameSpatialObject *object() { return recorder->indexer.objects.back().get(); }

	// The meshes drawn, as (mesh is a bundle, translation of the world matrix).
	std::vector<Call> meshes() const { return recorder->of(Call::MESH); }

	IRef<Mesh> model(int p_theme) const { return catalogue->data->get_floor(p_theme).model; }
};

TEST_F(MapRenderTest, BundleArraysAndCellOrder) {
	IRef<Map> map(memnew(Map(2, 2, 10, 10, 10)));
	// Column offsets run outermost, rows innermost.
	put(map, 0, 1, 0, BOX);
	put(map, 0, 0, 3, BOX);
	put(map, 1, 0, 0, SLAB);
	recorder->surface_arrays.clear();
	map->generate_bundles();
	EXPECT_EQ(recorder->surface_arrays, (std::vector<int>{ Surface::ARRAY_VERTEX, Surface::ARRAY_TEX_UV_0, Surface::ARRAY_NORMAL }));
	Variant v = map->get_bundles()->get(0).mesh->get_surface(0)->get_array(Surface::ARRAY_VERTEX);
	ASSERT_EQ(v.size(), 36 * 3 * 3);
	// Cell (column 0, floor 0, row 3), then (column 0, floor 1, row 0), then
	// (column 1, floor 0, row 0): their first corners (+X face, P0).
	EXPECT_FLOAT_EQ(v.array_get_real(2), 8);
	EXPECT_FLOAT_EQ(v.array_get_real(36 * 3 + 1), 2.2f);
	EXPECT_FLOAT_EQ(v.array_get_real(72 * 3), 4);
}

TEST_F(MapRenderTest, ConstructionRegistersOneDrawnObject) {
	IRef<Map> map(memnew(Map(2, 3, 4, 10, 20)));
	IRef<MapRender> node(memnew(MapRender(map, catalogue->data.get())));
	ASSERT_EQ(recorder->indexer.objects.size(), 1u);
	EXPECT_EQ(object()->aabb.pos, Vector3());
	EXPECT_EQ(object()->aabb.size, Vector3(30, 8, 60));
	EXPECT_EQ(node->get_static_volume().size, Vector3(30, 8, 60));
	EXPECT_EQ(node->get_map(), map);
	EXPECT_EQ(str(node->get_type()), "MapRender");
	for (const char *t : { "MapRender", "Node", "IAPI_Layer", "IAPI" }) {
		EXPECT_TRUE(node->is_type(t)) << t;
	}
	EXPECT_FALSE(node->is_type("CameraNode"));
	EXPECT_EQ(node->get_pass(), 0);
	put(map, 0, 0, 0, BOX);
	object()->draw(from(Vector3(1, 1, 1)));
	EXPECT_EQ(node->get_pass(), 1);
	EXPECT_EQ(meshes().size(), 1u);

	// "visible" sets the box; other names leave it.
	int sets = object()->aabb_sets;
	node->set("visible", false);
	EXPECT_EQ(object()->aabb.size, Vector3());
	EXPECT_EQ(object()->aabb.pos, Vector3());
	node->set("name_of_something", true);
	EXPECT_EQ(object()->aabb_sets, sets + 1);
	node->set("visible", true);
	EXPECT_EQ(object()->aabb.size, Vector3(30, 8, 60));

	node = IRef<MapRender>();
	EXPECT_TRUE(recorder->indexer.objects[0]->removed);
}

TEST_F(MapRenderTest, WithoutSpatialObjectItIsReportedAndNeverDrawn) {
	recorder->indexer.refuse = true;
	IRef<Map> map(memnew(Map(2, 2, 2, 2, 2)));
	ErrorCapture cap;
	IRef<MapRender> node(memnew(MapRender(map, catalogue->data.get())));
	EXPECT_EQ(cap.messages(), Messages{ "Condition ' !so ' failed." });
	EXPECT_EQ(cap.reports()[0].file, "game3/map_render.cpp");
	node->set("visible", false);
	node->set_visible(true);
	EXPECT_NE(node->get_collision(), nullptr);
}

TEST_F(MapRenderTest, NearCellsAsModelsFarCellsThroughTheirBundleOncePerPass) {
	IRef<Map> map(memnew(Map(2, 2, 20, 30, 30)));
	put(map, 0, 0, 0, BOX);
	put(map, 0, 1, 0, BOX, 1);
	put(map, 0, 2, 0, NONE);
	IRef<MapRender> node(memnew(MapRender(map, catalogue->data.get())));
	Matrix4 place;
	place.load_translate(100, 0, 0);
	node->set_global_matrix(place);

	// The bundle's centre is (10, 10, 10); the camera is compared with it
	// in level units.
	object()->draw(from(Vector3(10, 10, 34.9f)));
	std::vector<Call> near = meshes();
	ASSERT_EQ(near.size(), 3u);
	EXPECT_EQ(near[0].mesh, model(BOX));
	EXPECT_TRUE(near[0].material.is_null());
	Matrix4 frame0;
	frame0.load_translate(101, 0, 1);
	EXPECT_EQ(near[0].matrix, frame0);
	Matrix4 frame1;
	frame1.load_translate(103, 0, 1);
	frame1.rotate_y((float)(M_PI / 2));
	for (int i = 0; i < 16; i++) {
		EXPECT_NEAR(near[1].matrix.elements[i], frame1.elements[i], 1e-5);
	}
	EXPECT_EQ(near[2].mesh, model(NONE));

	for (int pass = 0; pass < 2; pass++) {
		recorder->calls.clear();
		object()->draw(from(Vector3(10, 10, 35.1f)));
		std::vector<Call> far = meshes();
		ASSERT_EQ(far.size(), 2u) << pass;
		EXPECT_EQ(far[0].mesh, map->get_bundles()->get(0).mesh);
		EXPECT_EQ(far[0].matrix, place);
		EXPECT_EQ(map->get_bundles()->get(0).last_pass, node->get_pass());
		// The no-geometry cell is always its model.
		EXPECT_EQ(far[1].mesh, model(NONE));
	}
}

// A solid of 12 x 12 x 12 boxes (columns, rows and floors 9 to 20) on a
// 30 x 30 x 30 grid: the bundle of cells 10 to 19 on every axis lies wholly
// inside it, so the builder gives it no face; each of the other 26 bundles
// holds some of the solid's outer layer.
IRef<Map> solid_level() {
	IRef<Map> map(memnew(Map(2, 2, 30, 30, 30)));
	for (int f = 9; f <= 20; f++) {
		for (int r = 9; r <= 20; r++) {
			for (int c = 9; c <= 20; c++) {
				put(map, f, c, r, BOX);
			}
		}
	}
	return map;
}

bool on_solid_surface(int p_floor, int p_row, int p_col) {
	for (int v : { p_floor, p_row, p_col }) {
		if (v == 9 || v == 20) {
			return true;
		}
	}
	return false;
}

TEST_F(MapRenderTest, AFacelessBundleCoversItsCellsAndHiddenCellsHaveNoModel) {
	IRef<Map> map = solid_level();
	IRef<MapRender> node(memnew(MapRender(map, catalogue->data.get())));
	const int inner = map->get_bundle_idx(10, 10, 10);

	// From afar: one draw per bundle with a face; the inner bundle, built
	// without a mesh, draws nothing and no cell of it is drawn.
	object()->draw(from(Vector3(500, 500, 500)));
	Map::BundleBlock block = map->get_bundles()->get(inner);
	EXPECT_TRUE(block.built);
	EXPECT_TRUE(block.mesh.is_null());
	EXPECT_EQ(block.last_pass, node->get_pass());
	std::vector<Call> far = meshes();
	EXPECT_EQ(far.size(), 26u);
	for (const Call &m : far) {
		EXPECT_NE(m.mesh, model(BOX));
	}
	EXPECT_EQ(node->get_pass_draws(), 26);
	EXPECT_EQ(node->get_pass_dropped(), 0);

	// From the inner bundle's centre, (30, 30, 30) in level units: it and
	// its six face neighbours (centres 20 away) are near. Of their cells
	// only those of the solid's outer layer have a face: 100 in each
	// neighbour, none in the inner bundle. The 20 other bundles are far.
	recorder->calls.clear();
	object()->draw(from(Vector3(30, 30, 30)));
	int models = 0, bundles = 0;
	for (const Call &m : meshes()) {
		if (m.mesh != model(BOX)) {
			bundles++;
			continue;
		}
		models++;
		Vector3 t = m.matrix.get_translation();
		int col = (int)std::floor(t.x / 2), floor = (int)std::floor(t.y / 2 + 0.5f), row = (int)std::floor(t.z / 2);
		EXPECT_TRUE(on_solid_surface(floor, row, col)) << floor << " " << row << " " << col;
	}
	EXPECT_EQ(models, 600);
	EXPECT_EQ(bundles, 20);

	// A bundle the builder has not run for keeps drawing its cells as
	// their own models, far or near.
	block = map->get_bundles()->get(inner);
	block.built = false;
	map->get_bundles()->set(inner, block);
	recorder->calls.clear();
	object()->draw(from(Vector3(500, 500, 500)));
	models = 0;
	for (const Call &m : meshes()) {
		models += m.mesh == model(BOX);
	}
	EXPECT_EQ(models, 1000);
}

TEST_F(MapRenderTest, PlayModeNearBundlesPastTheOwnModelBoundAreDrawnAsTheirMesh) {
	// 20 x 20 x 20 half blocks: every one shows its top face, so each of
	// the 8 bundles has 1,000 cells with a face, and all 8 are near a
	// camera at their common corner (centres 17.3 away). 4,096 own models
	// take four bundles whole; the other four are drawn as their mesh.
	IRef<Map> map(memnew(Map(2, 2, 20, 20, 20)));
	for (int f = 0; f < 20; f++) {
		for (int r = 0; r < 20; r++) {
			for (int c = 0; c < 20; c++) {
				put(map, f, c, r, HALF);
			}
		}
	}
	IRef<MapRender> node(memnew(MapRender(map, catalogue->data.get())));
	object()->draw(from(Vector3(20, 20, 20)));
	int models = 0, bundles = 0;
	for (const Call &m : meshes()) {
		(m.mesh == model(HALF) ? models : bundles)++;
	}
	EXPECT_EQ(models, 4000);
	EXPECT_EQ(bundles, 4);
	EXPECT_EQ(node->get_pass_dropped(), 0);
	// Each bundle is drawn one way only.
	int as_mesh = 0, as_models = 0;
	for (int i = 0; i < map->get_bundles()->size(); i++) {
		Map::BundleBlock b = map->get_bundles()->get(i);
		as_mesh += b.last_pass == node->get_pass();
		as_models += b.near_pass == node->get_pass();
		EXPECT_FALSE(b.last_pass == node->get_pass() && b.near_pass == node->get_pass()) << i;
	}
	EXPECT_EQ(as_mesh, 4);
	EXPECT_EQ(as_models, 4);
}

TEST_F(MapRenderTest, EditModeDistancesMaterialsAndEditorModels) {
	IRef<Map> map(memnew(Map(2, 2, 20, 30, 30)));
	put(map, 3, 0, 0, BOX);
	put(map, 3, 1, 0, HALF);
	map->set_edit_mode(true);
	map->edit_set_active_level(3);
	map->edit_set_floors_visible(0, 0);
	map->edit_set_grid_visible(false);
	map->edit_set_current_cell(3, 1, 0, 1, 1);
	IRef<Material> floor_material = recorder->create_material();
	IRef<Material> cell_material = recorder->create_material();
	map->edit_set_current_floor_material(floor_material);
	map->edit_set_current_cell_material(cell_material);
	IRef<MapRender> node(memnew(MapRender(map, catalogue->data.get())));

	// Bundles are one floor high: the centre is (10, 6, 10).
	object()->draw(from(Vector3(10, 6, 59.9f)));
	std::vector<Call> near = meshes();
	ASSERT_EQ(near.size(), 2u);
	EXPECT_EQ(near[0].mesh, model(BOX));
	EXPECT_EQ(near[0].material, floor_material);
	EXPECT_EQ(near[1].mesh, model(HALF));
	EXPECT_EQ(near[1].material, cell_material);

	// Far in edit mode: the bundle, and each cell's model no more.
	recorder->calls.clear();
	object()->draw(from(Vector3(10, 6, 60.1f)));
	std::vector<Call> far = meshes();
	ASSERT_EQ(far.size(), 1u);
	EXPECT_EQ(far[0].mesh, map->get_bundles()->get(map->get_bundle_idx(3, 0, 0)).mesh);
	EXPECT_EQ(far[0].material, floor_material);

	// Off the current floor no material is given.
	map->edit_set_current_cell(2, 1, 0, 1, 1);
	map->edit_set_current_cell_material(IRef<Material>());
	recorder->calls.clear();
	object()->draw(from(Vector3(10, 6, 10)));
	ASSERT_EQ(meshes().size(), 2u);
	EXPECT_TRUE(meshes()[0].material.is_null());

	// Editor models: drawn instead of the model when the path shows,
	// beside the bundle when far, and nothing when the path is hidden.
	FloorThemeModel with_editor = catalogue->data->get_floor(BOX);
	with_editor.editor_model = editor_mesh;
	int theme = catalogue->data->add_floor(with_editor);
	put(map, 3, 0, 0, theme);
	struct Case {
		float z;
		bool path;
		std::vector<bool> editor;
	};
	for (const Case &c : std::vector<Case>{ { 10, true, { true } }, { 10, false, {} }, { 60.1f, true, { false, true } }, { 60.1f, false, { false } } }) {
		map->edit_set_path_visible(c.path);
		recorder->calls.clear();
		object()->draw(from(Vector3(10, 6, c.z)));
		std::vector<Call> got = meshes();
		// Near, the half block's model follows; far, the bundle comes first.
		std::vector<bool> is_editor;
		for (const Call &m : got) {
			if (m.mesh == model(HALF)) {
				continue;
			}
			is_editor.push_back(m.mesh == editor_mesh);
		}
		EXPECT_EQ(is_editor, c.editor) << c.z << " " << c.path;
	}
}

TEST_F(MapRenderTest, EditModeOrderAndOverlays) {
	IRef<Map> map(memnew(Map(2, 2, 6, 12, 8)));
	for (int f = 0; f < 6; f++) {
		put(map, f, 0, 0, BOX);
	}
	map->set_edit_mode(true);
	map->edit_set_active_level(2);
	map->edit_set_floors_visible(1, 2);
	map->edit_set_current_cell(2, 10, 4, 3, 1);
	map->edit_set_grid_color(Color(1, 2, 3, 4));
	map->edit_set_cursor_color(Color(5, 6, 7, 8));
	map->edit_set_selection_color(Color(9, 10, 11, 12));
	IRef<Texture> grid_texture = recorder->create_texture();
	IRef<Material> grid_material = recorder->create_material();
	map->edit_set_grid_texture(grid_texture);
	map->edit_set_grid_material(grid_material);
	IRef<MapRender> node(memnew(MapRender(map, catalogue->data.get())));
	node->initialize();
	IRef<Material> cursor = map->get_edit_data()->cursor_material;
	ASSERT_FALSE(cursor.is_null());

	object()->draw(from(Vector3(1, 5, 1)));
	std::vector<std::string> expect = { "matrix", "mesh", "matrix", "mesh", "matrix", "material", "texture", "primitive4", "material", "primitive4", "matrix", "material", "primitive2", "primitive2", "primitive2", "primitive2", "matrix", "mesh", "matrix", "mesh" };
	EXPECT_EQ(recorder->words(), expect);
	std::vector<Call> m = meshes();
	ASSERT_EQ(m.size(), 4u);
	const float floors[4] = { 2, 4, 6, 8 };
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(m[i].matrix.get_translation().y, floors[i]) << i;
	}

	std::vector<Call> prims = recorder->of(Call::PRIMITIVE);
	const Call &grid = prims[0];
	EXPECT_EQ(grid.vertices[0], Vector3(0, 0, 0));
	EXPECT_EQ(grid.vertices[1], Vector3(24, 0, 0));
	EXPECT_EQ(grid.vertices[2], Vector3(24, 0, 16));
	EXPECT_EQ(grid.vertices[3], Vector3(0, 0, 16));
	const float uvs[8] = { 0, 0, 12, 0, 12, 8, 0, 8 };
	for (int i = 0; i < 8; i++) {
		EXPECT_EQ(grid.uvs[i], uvs[i]);
	}
	EXPECT_EQ((grid.colors[2]).to_32(), Color(1, 2, 3, 4).to_32());
	std::vector<Call> mats = recorder->of(Call::PRIMITIVE_MATERIAL);
	EXPECT_EQ(mats[0].material, grid_material);
	EXPECT_EQ(recorder->of(Call::PRIMITIVE_TEXTURE)[0].texture, grid_texture);
	// Over the floor's base by a hundredth of its height: in front of the
	// tops of the blocks below.
	Matrix4 lift;
	lift.load_translate(0, 4.02f, 0);
	EXPECT_EQ(recorder->of(Call::SET_MATRIX)[2].matrix, lift);

	// The cursor: width 3 at column 10 covers columns 9 to 11 of row 4.
	const Call &cur = prims[1];
	EXPECT_EQ(mats[1].material, cursor);
	EXPECT_EQ(cur.vertices[0], Vector3(18, 0, 8));
	EXPECT_EQ(cur.vertices[1], Vector3(24, 0, 8));
	EXPECT_EQ(cur.vertices[2], Vector3(24, 0, 10));
	EXPECT_EQ(cur.vertices[3], Vector3(18, 0, 10));
	EXPECT_EQ((cur.colors[0]).to_32(), Color(5, 6, 7, 8).to_32());
	EXPECT_FALSE(cur.has_uvs);

	// The outline: the floor's rectangle in red with the indicator material.
	EXPECT_EQ(mats[2].material, recorder->get_indicator_material());
	for (int i = 2; i < 6; i++) {
		EXPECT_EQ((prims[i].colors[0]).to_32(), Color(255, 0, 0, 255).to_32());
		EXPECT_EQ((prims[i].colors[1]).to_32(), Color(255, 0, 0, 255).to_32());
		EXPECT_EQ(prims[i].vertices[0].y, 4.0f);
	}
	EXPECT_EQ(prims[2].vertices[1], prims[3].vertices[0]);

	// A selection shows only with both columns set.
	for (int start : { -1, 3 }) {
		map->edit_set_selection(2, start, 1, 5, 2);
		recorder->calls.clear();
		object()->draw(from(Vector3(1, 5, 1)));
		std::vector<Call> p = recorder->of(Call::PRIMITIVE);
		ASSERT_EQ(p.size(), start == -1 ? 6u : 7u);
		if (start != -1) {
			EXPECT_EQ(p[2].vertices[0], Vector3(6, 0, 2));
			EXPECT_EQ(p[2].vertices[2], Vector3(12, 0, 6));
			EXPECT_EQ((p[2].colors[3]).to_32(), Color(9, 10, 11, 12).to_32());
			EXPECT_FALSE(p[2].has_uvs);
		}
	}

	// Counts far beyond the level visit only its floors.
	map->edit_set_floors_visible(2000000000, 2000000000);
	map->edit_set_active_level(2000000000);
	recorder->calls.clear();
	object()->draw(from(Vector3(1, 5, 1)));
	EXPECT_EQ(meshes().size(), 6u);
	map->edit_set_active_level(-2000000000);
	recorder->calls.clear();
	object()->draw(from(Vector3(1, 5, 1)));
	EXPECT_EQ(meshes().size(), 1u);
}

TEST_F(MapRenderTest, PlayModeFloorWalkAndRowOrder) {
	IRef<Map> map(memnew(Map(2, 2, 5, 4, 3)));
	for (int f = 0; f < 5; f++) {
		put(map, f, 0, 0, NONE);
	}
	put(map, 2, 3, 2, NONE);
	put(map, 2, 0, 2, NONE);
	put(map, 2, 2, 1, NONE);
	IRef<MapRender> node(memnew(MapRender(map, catalogue->data.get())));
	struct Case {
		float y;
		std::vector<float> floors;
	};
	const std::vector<Case> cases = {
		{ 4.5f, { 4, 4, 4, 4, 2, 0, 6, 8 } },
		{ -30, { 0, 2, 4, 4, 4, 4, 6, 8 } },
		{ 50, { 8, 6, 4, 4, 4, 4, 2, 0 } },
		{ 1e30f, { 8, 6, 4, 4, 4, 4, 2, 0 } },
	};
	for (const Case &c : cases) {
		recorder->calls.clear();
		object()->draw(from(Vector3(1, c.y, 1)));
		std::vector<float> got;
		for (const Call &m : meshes()) {
			got.push_back(m.matrix.get_translation().y);
		}
		EXPECT_EQ(got, c.floors) << c.y;
	}
	// Floor 2's rows from the last down, each over every column.
	recorder->calls.clear();
	object()->draw(from(Vector3(1, 4.5f, 1)));
	std::vector<std::pair<float, float> > cells;
	for (const Call &m : meshes()) {
		if (m.matrix.get_translation().y == 4) {
			cells.emplace_back(m.matrix.get_translation().x, m.matrix.get_translation().z);
		}
	}
	EXPECT_EQ(cells, (std::vector<std::pair<float, float> >{ { 1, 5 }, { 7, 5 }, { 5, 3 }, { 1, 1 } }));
}

TEST_F(MapRenderTest, FrustumIsMovedIntoTheLevelAndWidenedByTwoCells) {
	IRef<Map> map(memnew(Map(2, 2, 1, 12, 4)));
	for (int c = 0; c < 12; c++) {
		put(map, 0, c, 1, NONE);
	}
	IRef<MapRender> node(memnew(MapRender(map, catalogue->data.get())));
	Matrix4 place;
	place.load_translate(4, 0, 0);
	node->set_global_matrix(place);
	SpatialRenderData data = from(Vector3(1, 1, 1));
	// World x <= 10: level x <= 6, widened to 10: columns up to 5.
	data.frustum_planes.push_back(Plane(Vector3(1, 0, 0), 10));
	object()->draw(data);
	std::vector<float> xs;
	for (const Call &m : meshes()) {
		xs.push_back(m.matrix.get_translation().x - 4);
	}
	EXPECT_EQ(xs, (std::vector<float>{ 1, 3, 5, 7, 9, 11 }));

	// In edit mode a forced camera's frustum replaces the view's.
	map->set_edit_mode(true);
	map->edit_set_active_level(0);
	map->edit_set_grid_visible(false);
	IRef<CameraNode> camera(memnew(CameraNode));
	Matrix4 projection;
	projection.set_orthogonal(-1, 1, -1, 1, 0.1f, 100);
	camera->set_projection_matrix(projection);
	Matrix4 look;
	look.load_translate(1000, 1000, 1000);
	camera->set_global_matrix(look);
	node->debug_set_force_camera(camera);
	recorder->calls.clear();
	object()->draw(data);
	EXPECT_TRUE(meshes().empty());
	node->debug_set_force_camera(IRef<CameraNode>());
	recorder->calls.clear();
	object()->draw(data);
	EXPECT_EQ(meshes().size(), 6u);
}

TEST_F(MapRenderTest, FloorSeenAtATinyCornerVisitsNoRowButDrawsTheOverlays) {
	IRef<Map> map(memnew(Map(2, 2, 1, 6, 6)));
	for (int c = 0; c < 6; c++) {
		put(map, 0, c, 0, NONE);
	}
	map->set_edit_mode(true);
	map->edit_set_active_level(0);
	IRef<MapRender> node(memnew(MapRender(map, catalogue->data.get())));
	SpatialRenderData data = from(Vector3(1, 1, 1));
	// Widened by two cells, this leaves a sliver at the floor's corner.
	data.frustum_planes.push_back(Plane(Vector3(std::sqrt(0.5f), 0, std::sqrt(0.5f)), -3.999f));
	object()->draw(data);
	EXPECT_TRUE(meshes().empty());
	std::vector<Call> prims = recorder->of(Call::PRIMITIVE);
	ASSERT_EQ(prims.size(), 5u);
	EXPECT_EQ(prims[0].points, 4);
	EXPECT_EQ(prims[1].points, 4);
	for (size_t i = 2; i < prims.size(); i++) {
		EXPECT_EQ(prims[i].points, 2);
		EXPECT_LT(prims[i].vertices[0].length(), 0.01f);
		EXPECT_LT(prims[i].vertices[1].length(), 0.01f);
	}
}

TEST_F(MapRenderTest, ResizedLevelUpdatesItsBoxAndCameraFallbacks) {
	IRef<Map> map(memnew(Map(2, 2, 2, 3, 4)));
	IRef<MapRender> node(memnew(MapRender(map, catalogue->data.get())));
	map->set_map_size(5, 6, 7);
	object()->draw(from(Vector3(1, 1, 1)));
	EXPECT_EQ(node->get_static_volume().size, Vector3(12, 10, 14));
	EXPECT_EQ(object()->aabb.size, Vector3(12, 10, 14));
	// A hidden node keeps its empty box.
	node->set_visible(false);
	map->set_map_size(2, 3, 4);
	object()->draw(from(Vector3(1, 1, 1)));
	EXPECT_EQ(object()->aabb.size, Vector3());
	EXPECT_EQ(node->get_static_volume().size, Vector3(6, 4, 8));

	// No camera of the main loop and no invertible view: no pass.
	int pass = node->get_pass();
	SpatialRenderData broken;
	broken.inv_camera_matrix.load_zero();
	object()->draw(broken);
	EXPECT_EQ(node->get_pass(), pass);
}

TEST_F(MapRenderTest, LevelMadeBeforeTheCatalogue) {
	catalogue.reset();
	IRef<Map> map(memnew(Map(2, 2, 2, 3, 4)));
	IRef<MapRender> node(memnew(MapRender(map, nullptr)));
	ErrorCapture cap;
	object()->draw(from(Vector3(1, 1, 1)));
	catalogue.reset(new Catalogue(true));
	put(map, 0, 0, 0, BOX);
	object()->draw(from(Vector3(1, 1, 1)));
	ASSERT_EQ(meshes().size(), 1u);
	EXPECT_EQ(meshes()[0].mesh, model(BOX));
	EXPECT_EQ(cap.count(), 0u);
}

TEST_F(MapRenderTest, SceneEntryMakesTheCursorMaterialAndRegistersTheBody) {
	BroadPhase *(*saved)() = BroadPhase::create_func;
	BroadPhaseBasic::set_as_default();
	{
		SceneMainLoop loop;
		IRef<SceneNode> root(memnew(SceneNode));
		loop.set_scene_tree(root);
		Physics *world = loop.get_physics();
		ASSERT_NE(world, nullptr);
		int bodies = world->get_body_list_count();

		IRef<Map> map(memnew(Map(2, 2, 4, 6, 6)));
		put(map, 0, 2, 2, BOX);
		IRef<MapRender> node(memnew(MapRender(map, catalogue->data.get())));
		Vector3 point, normal;
		EXPECT_EQ(world->intersect_segment(Vector3(5, 7, 5), Vector3(5, -1, 5), point, normal, 0xFFFFFFFF, IRef<IAPI>()), nullptr);
		root->add_child(node);
		EXPECT_EQ(world->get_body_list_count(), bodies + 1);
		IRef<Material> cursor = map->get_edit_data()->cursor_material;
		ASSERT_FALSE(cursor.is_null());
		EXPECT_TRUE(cursor->get("flags/double_sided").get_bool());
		EXPECT_FALSE(cursor->get("flags/shaded").get_bool());
		EXPECT_EQ(cursor->get("flags/test_z").get_int(), 8);
		EXPECT_NEAR(cursor->get("vars/transparency").get_real(), 0.9, 1e-6);
		EXPECT_EQ(cursor->get("layer").get_int(), 100);
		PhysicsBody *hit = world->intersect_segment(Vector3(5, 7, 5), Vector3(5, -1, 5), point, normal, 0xFFFFFFFF, IRef<IAPI>());
		EXPECT_EQ(hit, node->get_collision());
		EXPECT_NEAR(point.y, 2, 1e-4);

		root->remove_child(node);
		EXPECT_EQ(world->get_body_list_count(), bodies);
		// Each entry makes a new cursor material.
		root->add_child(node);
		EXPECT_NE(map->get_edit_data()->cursor_material, cursor);
		root->remove_child(node);
		loop.set_scene_tree(IRef<SceneNode>());
	}
	BroadPhase::create_func = saved;
}

} // namespace
