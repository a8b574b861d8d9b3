#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "drivers/opengl/renderer_gl14.h"
#include "game3/map_render.h"
#include "level_fixture.h"
#include "support/error_capture.h"
#include "support/gl_context.h"
#include "types/global_vars.h"
#include "types/signals/signals.h"
#include "types/image/image.h"

using namespace Quillmere;
using namespace level_fixture;

namespace {

struct P2 {
	float x, y;
};

// What the level's pixel tests share: the real GL driver in the 640x480
// window, a catalogue, the level and its render node, and a frame drawn
// from an eye through the renderer's spatial indexer.
class MapRenderGLBase : public GLTest {
protected:
	Renderer_GL14 *r = nullptr;
	std::unique_ptr<Catalogue> catalogue;
	IRef<Map> map;
	IRef<MapRender> node;
	Matrix4 projection;
	Matrix4 camera;

	void SetUp() override {
		GLTest::SetUp();
		r = memnew(Renderer_GL14);
		r->set_viewport(0, 0, 640, 480);
	}
	void TearDown() override {
		node = IRef<MapRender>();
		map = IRef<Map>();
		catalogue.reset();
		memdelete(r);
		glDisable(GL_LIGHTING);
		glDisable(GL_BLEND);
		glDisable(GL_CULL_FACE);
		glDisable(GL_TEXTURE_2D);
		glDisable(GL_DEPTH_TEST);
		glDisable(GL_COLOR_MATERIAL);
		glDepthMask(GL_TRUE);
		glMatrixMode(GL_PROJECTION);
		glLoadIdentity();
		glMatrixMode(GL_MODELVIEW);
		glLoadIdentity();
		GLTest::TearDown();
	}

	// A material of one colour, unshaded, so that its pixels are the colour.
	IRef<Material> unshaded(const Color &p_color) {
		IRef<Material> m = r->create_material();
		m->set("flags/shaded", false);
		m->set("color/diffuse", p_color);
		m->set("color/ambient", p_color);
		return m;
	}

	void frame(const Vector3 &p_eye, const Vector3 &p_target, const Vector3 &p_up = Vector3(0, 1, 0)) {
		camera.set_lookat(p_eye, p_target, p_up);
		r->frame_begin();
		r->render_clear(Renderer::CLEAR_COLOR | Renderer::CLEAR_DEPTH, Color(80, 80, 100, 255), 1.0f);
		r->render_set_matrix(Renderer::MATRIX_PROJECTION, projection);
		r->render_set_matrix(Renderer::MATRIX_CAMERA, camera);
		r->get_spatial_indexer()->render();
		r->frame_end();
	}
};

// The level drawn by the real GL driver in the 640x480 window: a solid
// 4 x 4 block of boxes on floor 0, red in its models and in the bundles'
// atlas, against pixels predicted from the grid.
class MapRenderGLTest : public MapRenderGLBase {
protected:
	void SetUp() override {
		MapRenderGLBase::SetUp();
		IRef<Material> red = unshaded(Color(255, 0, 0, 255));
		catalogue.reset(new Catalogue(true, red));
		// A pure red atlas.
		Image image(256, 256, Image::FORMAT_RGB);
		for (int y = 0; y < 256; y++) {
			for (int x = 0; x < 256; x++) {
				image.put_pixel(x, y, Color(255, 0, 0, 255));
			}
		}
		IRef<Texture> atlas = catalogue->data->get_floor_lod();
		atlas->create(256, 256, Image::FORMAT_RGB, Texture::FLAGS_DEFAULT);
		atlas->paste_area(0, 0, image);

		map = IRef<Map>(memnew(Map(2, 2, 10, 20, 20)));
		for (int c = 4; c < 8; c++) {
			for (int row = 4; row < 8; row++) {
				put(map, 0, c, row, BOX);
			}
		}
		node = IRef<MapRender>(memnew(MapRender(map, catalogue->data.get())));
		projection.set_projection(60, 640.0f / 480.0f, 0.5f, 200.0f);
	}

	// A level point in window pixels (origin bottom left, as GL reads).
	P2 project(const Vector3 &p_point) const {
		Matrix4 m = projection * camera.inverse();
		const float *e = m.elements;
		float x = e[0] * p_point.x + e[4] * p_point.y + e[8] * p_point.z + e[12];
		float y = e[1] * p_point.x + e[5] * p_point.y + e[9] * p_point.z + e[13];
		float w = e[3] * p_point.x + e[7] * p_point.y + e[11] * p_point.z + e[15];
		return { (x / w + 1) * 320.0f, (y / w + 1) * 240.0f };
	}

	static std::vector<unsigned char> read_frame() {
		std::vector<unsigned char> px(640 * 480 * 3);
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		glReadPixels(0, 0, 640, 480, GL_RGB, GL_UNSIGNED_BYTE, px.data());
		return px;
	}

	// Convex hull, counter-clockwise.
	static std::vector<P2> hull(std::vector<P2> p_points) {
		std::sort(p_points.begin(), p_points.end(), [](const P2 &a, const P2 &b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
		auto cross = [](const P2 &o, const P2 &a, const P2 &b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
		std::vector<P2> h(p_points.size() * 2);
		size_t k = 0;
		for (size_t i = 0; i < p_points.size(); i++) {
			while (k >= 2 && cross(h[k - 2], h[k - 1], p_points[i]) <= 0) {
				k--;
			}
			h[k++] = p_points[i];
		}
		for (size_t i = p_points.size() - 1, t = k + 1; i > 0; i--) {
			while (k >= t && cross(h[k - 2], h[k - 1], p_points[i - 1]) <= 0) {
				k--;
			}
			h[k++] = p_points[i - 1];
		}
		h.resize(k - 1);
		return h;
	}

	// Signed distance to a counter-clockwise convex polygon: positive inside.
	static float inside_distance(const std::vector<P2> &p_poly, float p_x, float p_y) {
		float best = 1e30f;
		for (size_t i = 0; i < p_poly.size(); i++) {
			const P2 &a = p_poly[i];
			const P2 &b = p_poly[(i + 1) % p_poly.size()];
			float ex = b.x - a.x, ey = b.y - a.y;
			float len = std::sqrt(ex * ex + ey * ey);
			float d = (ex * (p_y - a.y) - ey * (p_x - a.x)) / len;
			best = std::min(best, d);
		}
		return best;
	}

	// Every pixel more than 2 pixels inside the block's projected outline
	// is red (no green, no blue); every pixel more than 2 outside keeps the
	// clear colour.
	void expect_block_silhouette(const char *p_what) {
		std::vector<P2> corners;
		for (int i = 0; i < 8; i++) {
			corners.push_back(project(Vector3((i & 1) ? 16.0f : 8.0f, (i & 2) ? 2.0f : 0.0f, (i & 4) ? 16.0f : 8.0f)));
		}
		std::vector<P2> outline = hull(corners);
		std::vector<unsigned char> px = read_frame();
		int inside = 0, outside = 0, bad_inside = 0, bad_outside = 0;
		for (int y = 0; y < 480; y++) {
			for (int x = 0; x < 640; x++) {
				float d = inside_distance(outline, x + 0.5f, y + 0.5f);
				const unsigned char *c = &px[(y * 640 + x) * 3];
				if (d > 2) {
					inside++;
					bad_inside += c[1] > 2 || c[2] > 2;
				} else if (d < -2) {
					outside++;
					bad_outside += c[0] != 80 || c[1] != 80 || c[2] != 100;
				}
			}
		}
		EXPECT_GT(inside, 2000) << p_what;
		EXPECT_GT(outside, 2000) << p_what;
		EXPECT_EQ(bad_inside, 0) << p_what;
		EXPECT_EQ(bad_outside, 0) << p_what;
	}
};

TEST_F(MapRenderGLTest, NearModelsAndFarBundlesCoverTheGridsSilhouette) {
	// Near the bundle's centre (10, 10, 10): the theme models.
	frame(Vector3(12, 9, -2), Vector3(12, 1, 12));
	expect_block_silhouette("near");
	// Far from it: the bundle.
	frame(Vector3(12, 30, -25), Vector3(12, 1, 12));
	expect_block_silhouette("far");
	EXPECT_EQ(map->get_bundles()->get(0).last_pass, node->get_pass());
}

TEST_F(MapRenderGLTest, EditModeShowsTheRedOutlineOfTheVisibleFloor) {
	map->set_edit_mode(true);
	map->edit_set_active_level(0);
	map->edit_set_floors_visible(0, 0);
	// A grid that leaves depth alone, so that the outline is drawn over it.
	IRef<Material> grid = r->create_material();
	grid->set("flags/shaded", false);
	grid->set("flags/draw_z", false);
	grid->set("color/diffuse", Color(40, 40, 40, 255));
	map->edit_set_grid_material(grid);
	map->edit_set_grid_color(Color(40, 40, 40, 255));
	frame(Vector3(20, 70, -15), Vector3(20, 0, 20));
	std::vector<unsigned char> px = read_frame();
	// Points along the floor's four edges: a red pixel within a pixel.
	const Vector3 edge_points[] = { Vector3(20, 0, 0), Vector3(40, 0, 20), Vector3(20, 0, 40), Vector3(0, 0, 20), Vector3(10, 0, 0), Vector3(40, 0, 30) };
	for (const Vector3 &e : edge_points) {
		P2 p = project(e);
		ASSERT_GT(p.x, 2);
		ASSERT_LT(p.x, 637);
		ASSERT_GT(p.y, 2);
		ASSERT_LT(p.y, 477);
		bool red = false;
		for (int dy = -1; dy <= 1; dy++) {
			for (int dx = -1; dx <= 1; dx++) {
				const unsigned char *c = &px[(((int)p.y + dy) * 640 + (int)p.x + dx) * 3];
				red = red || (c[0] > 200 && c[1] < 40 && c[2] < 40);
			}
		}
		EXPECT_TRUE(red) << e.x << " " << e.z;
	}
	// Off the floor the clear colour stays.
	P2 off = project(Vector3(20, 0, -6));
	const unsigned char *c = &px[((int)off.y * 640 + (int)off.x) * 3];
	EXPECT_EQ(c[0], 80);
	EXPECT_EQ(c[2], 100);
}

TEST_F(MapRenderGLTest, TheEditGridShowsOnEveryCellEdgeOverTheBlocksBelow) {
	// A floor of boxes under the active floor: their tops lie in the plane
	// the grid is drawn on. The grid's texture is a cell: opaque white
	// lines two texels wide round its edges, clear inside.
	IRef<Map> level(memnew(Map(2, 2, 4, 12, 12)));
	for (int c = 0; c < 12; c++) {
		for (int row = 0; row < 12; row++) {
			put(level, 0, c, row, BOX);
		}
	}
	node = IRef<MapRender>(memnew(MapRender(level, catalogue->data.get())));
	map = level;
	Image cell(16, 16, Image::FORMAT_RGBA);
	for (int y = 0; y < 16; y++) {
		for (int x = 0; x < 16; x++) {
			bool line = x < 2 || x > 13 || y < 2 || y > 13;
			cell.put_pixel(x, y, line ? Color(255, 255, 255, 255) : Color(0, 0, 0, 0));
		}
	}
	IRef<Texture> texture = r->create_texture();
	texture->create(16, 16, Image::FORMAT_RGBA, Texture::FLAG_REPEAT | Texture::FLAG_FILTER);
	texture->paste_area(0, 0, cell);
	IRef<Material> grid = r->create_material();
	grid->set("flags/shaded", false);
	grid->set("flags/double_sided", true);
	grid->set("textures/diffuse", texture);
	map->edit_set_grid_material(grid);
	map->edit_set_grid_texture(texture);
	map->edit_set_grid_color(Color(255, 255, 255, 255));
	map->set_edit_mode(true);
	// The cursor out of view, on a cell past the view's edge.
	map->edit_set_current_cell(1, 11, 11, 1, 1);
	map->edit_set_active_level(1);
	// The editor's view: straight down from 14 over the active floor.
	frame(Vector3(13, 16, 13.001f), Vector3(13, 2, 13));
	std::vector<unsigned char> px = read_frame();
	int edges = 0, centres = 0;
	for (int row = 0; row < 12; row++) {
		for (int c = 0; c < 12; c++) {
			// The middle of the cell's left edge: white; its centre: the
			// box's red top.
			struct Expect {
				Vector3 at;
				bool white;
			} points[2] = { { Vector3(c * 2.0f, 2, row * 2.0f + 1), true }, { Vector3(c * 2.0f + 1, 2, row * 2.0f + 1), false } };
			for (const Expect &e : points) {
				P2 p = project(e.at);
				if (p.x < 2 || p.x > 637 || p.y < 2 || p.y > 477) {
					continue;
				}
				const unsigned char *k = &px[((int)p.y * 640 + (int)p.x) * 3];
				if (e.white) {
					edges++;
					EXPECT_TRUE(k[0] > 200 && k[1] > 200 && k[2] > 200) << "edge of " << c << " " << row << ": " << (int)k[0] << " " << (int)k[1] << " " << (int)k[2];
				} else {
					centres++;
					EXPECT_TRUE(k[0] > 20 && k[1] <= 2 && k[2] <= 2) << "centre of " << c << " " << row << ": " << (int)k[0] << " " << (int)k[1] << " " << (int)k[2];
				}
			}
		}
	}
	// The view holds most of the floor.
	EXPECT_GT(edges, 20);
	EXPECT_GT(centres, 20);
}

TEST_F(MapRenderGLTest, ALevelAtTheEditBundleBoundIsDrawnWholeFromAFarEditView) {
	// One block in every edit-mode bundle (10 x 10 cells of a floor) of 18
	// floors of 255 x 255 cells and of 120 on a 19th: the bound exactly.
	IRef<Map> level(memnew(Map(2, 2, 19, 255, 255)));
	int placed = 0;
	for (int f = 0; f < 19; f++) {
		for (int row = 0; row < 255; row += 10) {
			for (int c = 0; c < 255; c += 10) {
				if (f < 18 || placed < Map::MAX_SHOW_EDIT_BUNDLES) {
					put(level, f, c, row, BOX);
					placed++;
				}
			}
		}
	}
	ASSERT_EQ(placed, Map::MAX_SHOW_EDIT_BUNDLES);
	node = IRef<MapRender>(memnew(MapRender(level, catalogue->data.get())));
	map = level;
	map->set_edit_mode(true);
	EXPECT_EQ(map->count_show_cost().edit_bundles, Map::MAX_SHOW_EDIT_BUNDLES);
	map->edit_set_current_cell(18, 127, 127, 1, 1);
	map->edit_set_active_level(18);
	map->edit_set_grid_texture(r->create_texture());
	// Straight down onto the top floor from so far that every floor lies
	// whole in view: farther than the editor's own view.
	projection.set_projection(60, 640.0f / 480.0f, 0.5f, 1000.0f);
	ErrorCapture reports;
	frame(Vector3(255, 500, 255.01f), Vector3(255, 0, 255));
	EXPECT_EQ(node->get_pass_dropped(), 0);
	int drawn = 0;
	DVector<Map::BundleBlock> *bundles = map->get_bundles();
	for (int i = 0; i < bundles->size(); i++) {
		const Map::BundleBlock b = bundles->get(i);
		if (!b.mesh.is_null()) {
			EXPECT_EQ(b.last_pass, node->get_pass()) << i;
			drawn += b.last_pass == node->get_pass();
		}
	}
	EXPECT_EQ(drawn, Map::MAX_SHOW_EDIT_BUNDLES);
	EXPECT_EQ(reports.count(), 0u) << (reports.count() ? reports.messages()[0] : std::string());
}

// A frame of the GL driver whose list holds 4,096 elements: a slab of half
// blocks (every one shows its top face) with a pillar of blocks without
// geometry beside it, and a character: a spatial object of its own drawing
// the test cube. Whatever the view and mode, the level keeps to its share
// of the list and the character is drawn: the list refuses nothing.
class MapRenderListRoomGLTest : public GLTest, public SignalTarget {
protected:
	std::unique_ptr<GlobalVars> settings;
	Renderer_GL14 *r = nullptr;
	std::unique_ptr<Catalogue> catalogue;
	IRef<Map> map;
	IRef<MapRender> node;
	SpatialObject *character = nullptr;

	void draw_character(const SpatialRenderData &) {
		r->render_set_matrix(Renderer::MATRIX_WORLD, Matrix4());
		r->render_mesh(r->get_test_cube(), IRef<Skeleton>(), IRef<Material>());
	}

	void SetUp() override {
		GLTest::SetUp();
		settings.reset(new GlobalVars);
		settings->set("render/render_list_elements", Variant(4096));
		r = memnew(Renderer_GL14);
		r->set_viewport(0, 0, 640, 480);
		catalogue.reset(new Catalogue(true));
		// Both themes with an editor model, drawn for every block in edit
		// mode.
		int themes[2] = { HALF, NONE };
		for (int &t : themes) {
			FloorThemeModel m = catalogue->data->get_floor(t);
			m.editor_model = m.model;
			t = catalogue->data->add_floor(m);
		}
		map = IRef<Map>(memnew(Map(2, 2, 40, 40, 40)));
		for (int f = 0; f < 4; f++) {
			for (int row = 0; row < 40; row++) {
				for (int c = 0; c < 36; c++) {
					put(map, f, c, row, themes[0]);
				}
			}
		}
		for (int f = 0; f < 40; f++) {
			put(map, f, 38, 20, themes[1]);
		}
		map->edit_set_grid_texture(r->create_texture());
		node = IRef<MapRender>(memnew(MapRender(map, catalogue->data.get())));
		character = r->get_spatial_indexer()->create_spatial_object();
		character->set_draw_callback(Method1<const SpatialRenderData &>(this, &MapRenderListRoomGLTest::draw_character));
		character->set_AABB(Rect3(Vector3(-1, -1, -1), Vector3(2, 2, 2)));
	}
	void TearDown() override {
		r->get_spatial_indexer()->remove_spatial_object(character);
		node = IRef<MapRender>();
		map = IRef<Map>();
		catalogue.reset();
		memdelete(r);
		settings.reset();
		GLTest::TearDown();
	}

	// How often the frame's list holds the test cube's surface.
	int character_draws() const {
		const RenderList_GL14 &list = r->get_render_list();
		const void *cube = r->get_test_cube()->get_surface(0).ptr();
		int n = 0;
		for (int i = 0; i < list.get_element_count(); i++) {
			if (list.get_element(i)->kind != RenderList_GL14::ELEMENT_SURFACE) {
				continue;
			}
			n += (const void *)static_cast<const RenderList_GL14::SurfaceElement *>(list.get_element(i))->surface == cube;
		}
		return n;
	}
};

TEST_F(MapRenderListRoomGLTest, EveryViewKeepsTheLevelWithinItsShareAndDrawsTheCharacter) {
	ASSERT_EQ(r->get_frame_draw_capacity(), 4096);
	Matrix4 projection;
	projection.set_projection(60, 640.0f / 480.0f, 0.5f, 500.0f);
	struct Case {
		bool edit;
		Vector3 eye;
		Vector3 target;
	} cases[] = {
		{ false, Vector3(40, 12, 40), Vector3(0, 0, 0) }, // near, inside the slab's corner bundles
		{ false, Vector3(40, 150, -120), Vector3(40, 0, 40) }, // far
		{ true, Vector3(40, 12, 40), Vector3(0, 0, 0) },
		{ true, Vector3(40, 150, -120), Vector3(40, 0, 40) },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.edit ? "edit " : "play ") + std::to_string(c.eye.y));
		map->set_edit_mode(c.edit);
		map->edit_set_active_level(0);
		map->edit_set_floors_visible(40, 40);
		ErrorCapture reports;
		Matrix4 camera;
		camera.set_lookat(c.eye, c.target, Vector3(0, 1, 0));
		for (int frame = 0; frame < 2; frame++) {
			r->frame_begin();
			r->render_clear(Renderer::CLEAR_COLOR | Renderer::CLEAR_DEPTH, Color(80, 80, 100, 255), 1.0f);
			r->render_set_matrix(Renderer::MATRIX_PROJECTION, projection);
			r->render_set_matrix(Renderer::MATRIX_CAMERA, camera);
			r->get_spatial_indexer()->render();
			EXPECT_EQ(character_draws(), 1);
			EXPECT_LE(r->get_render_list().get_element_count(), 4096);
			r->frame_end();
		}
		EXPECT_EQ(reports.count(), 0u) << (reports.count() ? reports.messages()[0] : std::string());
		// The level took no more than half the list, and what it left out
		// was only what its share could not hold.
		EXPECT_GT(node->get_pass_draws(), 0);
		EXPECT_LE(node->get_pass_draws(), 2048);
		if (c.edit) {
			// 160 cells of 40 floors of editor models past the share.
			EXPECT_GT(node->get_pass_dropped(), 0);
		}
	}
}

// Bundles that nearer blocks hide are left out, and never one that shows:
// a level of a 30 x 30 floor of slabs (green in the atlas and as models) at
// floor 20 over a 3 x 3 patch of boxes (red) at floor 5, drawn by the real
// driver and read back against the colours the geometry predicts. Near
// bundles are drawn as their cells' models, far ones as their mesh.
class MapRenderCoverGLTest : public MapRenderGLBase {
protected:
	void SetUp() override {
		MapRenderGLBase::SetUp();
		// The themes' own models green, and a box theme of its own whose
		// model is red.
		IRef<Material> green = unshaded(Color(0, 255, 0, 255));
		IRef<Material> red = unshaded(Color(255, 0, 0, 255));
		catalogue.reset(new Catalogue(true, green));
		FloorThemeModel red_box = catalogue->data->get_floor(BOX);
		red_box.model = box_mesh(2, red);
		int red_theme = catalogue->data->add_floor(red_box);
		// Each theme's tile in its colour, at its row counted from either
		// edge of the atlas: boxes red, half blocks blue, slabs green.
		Image image(256, 256, Image::FORMAT_RGB);
		const int tiles[3] = { 17, 5, 33 };
		const Color colours[3] = { Color(255, 0, 0, 255), Color(0, 0, 255, 255), Color(0, 255, 0, 255) };
		for (int t = 0; t < 3; t++) {
			int u = tiles[t] % MapData::FLOOR_LOD_DIVISOR, v = tiles[t] / MapData::FLOOR_LOD_DIVISOR;
			for (int row : { v, MapData::FLOOR_LOD_DIVISOR - 1 - v }) {
				for (int y = 0; y < 16; y++) {
					for (int x = 0; x < 16; x++) {
						image.put_pixel(u * 16 + x, row * 16 + y, colours[t]);
					}
				}
			}
		}
		IRef<Texture> atlas = catalogue->data->get_floor_lod();
		atlas->create(256, 256, Image::FORMAT_RGB, Texture::FLAGS_DEFAULT);
		atlas->paste_area(0, 0, image);

		map = IRef<Map>(memnew(Map(2, 2, 40, 30, 30)));
		for (int c = 0; c < 30; c++) {
			for (int row = 0; row < 30; row++) {
				put(map, 20, c, row, SLAB);
			}
		}
		for (int c = 10; c < 13; c++) {
			for (int row = 10; row < 13; row++) {
				put(map, 5, c, row, red_theme);
			}
		}
		node = IRef<MapRender>(memnew(MapRender(map, catalogue->data.get())));
		projection.set_projection(60, 640.0f / 480.0f, 0.5f, 200.0f);
	}

	// The colour at a level point's pixel: 'r', 'g', 'b' where one channel
	// alone is lit, 'c' for the clear colour, '?' otherwise.
	char colour_at(const Vector3 &p_point) const {
		Matrix4 m = projection * camera.inverse();
		const float *e = m.elements;
		float x = e[0] * p_point.x + e[4] * p_point.y + e[8] * p_point.z + e[12];
		float y = e[1] * p_point.x + e[5] * p_point.y + e[9] * p_point.z + e[13];
		float w = e[3] * p_point.x + e[7] * p_point.y + e[11] * p_point.z + e[15];
		int px = (int)((x / w + 1) * 320.0f), py = (int)((y / w + 1) * 240.0f);
		if (px < 0 || px >= 640 || py < 0 || py >= 480) {
			return 'x';
		}
		unsigned char c[3];
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		glReadPixels(px, py, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, c);
		if (c[0] == 80 && c[1] == 80 && c[2] == 100) {
			return 'c';
		}
		for (int i = 0; i < 3; i++) {
			if (c[i] > 20 && c[(i + 1) % 3] <= 2 && c[(i + 2) % 3] <= 2) {
				return "rgb"[i];
			}
		}
		return '?';
	}
};

TEST_F(MapRenderCoverGLTest, ABundleUnderAWholeFloorIsLeftOut) {
	// From above the middle: the slabs' tops hide the boxes' bundle.
	frame(Vector3(23, 70, 23), Vector3(23, 0, 23), Vector3(0, 0, -1));
	EXPECT_EQ(node->get_pass_hidden(), 1);
	EXPECT_EQ(colour_at(Vector3(23, 40.2f, 23)), 'g');
	EXPECT_EQ(colour_at(Vector3(15, 40.2f, 15)), 'g');
	// From below the floor of slabs, beside the boxes: nothing hides them.
	frame(Vector3(-10, 20, 23), Vector3(23, 11, 23));
	EXPECT_EQ(node->get_pass_hidden(), 0);
	EXPECT_EQ(colour_at(Vector3(20, 11, 23)), 'r');
}

TEST_F(MapRenderCoverGLTest, WhatShowsPastTheCoverIsDrawn) {
	struct Case {
		const char *what;
		Vector3 eye;
		Vector3 target;
		Vector3 up;
		// A point whose pixel shows the boxes.
		Vector3 red;
	} cases[] = {
		// Just over the slabs straight above the boxes: the near plane cuts
		// the slabs away and the boxes show.
		{ "low", Vector3(23, 40.25f, 23), Vector3(23, 0, 23), Vector3(0, 0, -1), Vector3(23, 12, 23) },
		// Above the floor, beside the level: under the floor's open edge to
		// the boxes' side (the ray meets the floor's height off the grid).
		{ "beside", Vector3(-30, 45, 23), Vector3(23, 11, 23), Vector3(0, 1, 0), Vector3(20, 11, 23) },
		// Straight above a hole in the floor: through it onto the boxes.
		{ "hole", Vector3(23, 70, 23), Vector3(23, 0, 23), Vector3(0, 0, -1), Vector3(23, 12, 23) },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		if (std::string(c.what) == "hole") {
			map->set_cell(20, 11, 11, nullptr);
		}
		frame(c.eye, c.target, c.up);
		EXPECT_EQ(node->get_pass_hidden(), 0);
		EXPECT_EQ(colour_at(c.red), 'r');
	}
}

} // namespace
