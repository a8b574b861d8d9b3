#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <irrlicht/irrlicht.h>
#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <map>
#include <random>
#include <vector>

#include "drivers/opengl/renderer_gl14.h"
#include "game3/map.h"
#include "game3/map_data.h"
#include "game3/map_render.h"
#include "render/surface.h"
#include "map_bench_box.h"
#include "types/iapi/iapi_persist.h"

// The level's far geometry and drawing, on a 64 x 64 x 8 level (64 columns,
// 64 rows, 8 floors) filled at random with themes of the four floor types,
// in Irrlicht's OpenGL context (Xvfb and llvmpipe in practice):
// - generate_bundles at 25% and 100% fill, play and edit mode, against the
//   same faces (the same culling rule, worked out here over a dense array)
//   appended to one Irrlicht SMeshBuffer of S3DVertex per bundle with
//   recalculateBoundingBox; and one generate_bundle of a full bundle after
//   an edit;
// - a frame of the level from five poses through Renderer_GL14, against
//   Irrlicht drawing the same meshes (converted once) with the same matrices;
//   and the whole level in view at 25, 50 and 100% fill (growth, no peer);
// - the CPU cost of one draw (the meshes only counted), against testing every
//   occupied cell's box against the frustum;
// - a frame of the sample game's level (its blocks as the game's level script
//   lays them out, on its 12 x 12 x 3 grid, with themes of the same floor
//   types and heights) from three of the game's poses, through Renderer_GL14
//   against Irrlicht drawing the same meshes.

using namespace Quillmere;

namespace {

const int COLS = 64, ROWS = 64, FLOORS = 8;

// The GL driver, counting (and optionally only counting) what it is given:
// the draws of one frame are replayed by Irrlicht.
class CountingGL : public Renderer_GL14 {
public:
	struct Draw {
		Matrix4 world;
		IRef<Mesh> mesh;
	};
	bool swallow = false;
	bool record = false;
	Matrix4 world;
	std::vector<Draw> draws;
	int meshes = 0;

	void render_set_matrix(MatrixMode p_mode, const Matrix4 &p_matrix) override {
		if (p_mode == MATRIX_WORLD) {
			world = p_matrix;
		}
		if (!swallow) {
			Renderer_GL14::render_set_matrix(p_mode, p_matrix);
		}
	}
	// Mesh surfaces asked for and refused by the list (whose reports are
	// kept quiet meanwhile) this frame.
	int refused = 0;
	// The triangles of the meshes given this frame.
	int64_t triangles = 0;
	void render_mesh(IRef<Mesh> p_mesh, IRef<Skeleton> p_skeleton, IRef<Material> p_material) override {
		meshes++;
		for (int i = 0; !p_mesh.is_null() && i < p_mesh->get_surface_count(); i++) {
			IRef<Surface> surface = p_mesh->get_surface(i);
			if (!surface.is_null()) {
				int indexes = surface->get_index_array_len();
				triangles += (indexes > 0 ? indexes : surface->get_array_len()) / 3;
			}
		}
		if (record) {
			draws.push_back({ world, p_mesh });
		}
		if (!swallow) {
			int before = get_render_list().get_element_count();
			Renderer_GL14::render_mesh(p_mesh, p_skeleton, p_material);
			int asked = p_mesh.is_null() ? 0 : p_mesh->get_surface_count();
			refused += asked - (get_render_list().get_element_count() - before);
		}
	}
};

IRef<Mesh> box_mesh(Renderer *p_r, float p_height) {
	using map_bench::box_corners;
	using map_bench::triangle_corners;
	Variant v(Variant::REAL_ARRAY, 36 * 3);
	for (int f = 0; f < 6; f++) {
		for (int i = 0; i < 6; i++) {
			const float *c = box_corners[f][triangle_corners[i]];
			v.array_set_real((f * 6 + i) * 3, c[0]);
			v.array_set_real((f * 6 + i) * 3 + 1, c[1] * p_height / 2);
			v.array_set_real((f * 6 + i) * 3 + 2, c[2]);
		}
	}
	IRef<Surface> s = p_r->create_surface();
	s->create(Surface::PRIMITIVE_TRIANGLES, Surface::FORMAT_ARRAY_VERTEX, 0, 36);
	s->set_array(Surface::ARRAY_VERTEX, v);
	IRef<Mesh> m = p_r->create_mesh();
	m->add_surface(s);
	return m;
}

struct Context {
	irr::IrrlichtDevice *device = nullptr;
	irr::video::IVideoDriver *driver = nullptr;
	IAPI_Persist *persist = nullptr;
	CountingGL *gl = nullptr;
	MapData *data = nullptr;

	Context() {
		device = irr::createDevice(irr::video::EDT_OPENGL, irr::core::dimension2d<irr::u32>(640, 480), 24, false, false, false, nullptr);
		if (!device) {
			fprintf(stderr, "bench_map_render: no OpenGL device (is DISPLAY set?)\n");
			abort();
		}
		driver = device->getVideoDriver();
		if (glewInit() != GLEW_OK) {
			fprintf(stderr, "bench_map_render: glewInit failed\n");
			abort();
		}
		persist = new IAPI_Persist;
		gl = memnew(CountingGL);
		gl->set_viewport(0, 0, 640, 480);
		data = new MapData;
		const float heights[4] = { 2, 1, 0.2f, 2 };
		for (int t = 0; t < 4; t++) {
			FloorThemeModel m;
			m.floor_type = t;
			m.lod_texture_index = t * 3;
			m.model = box_mesh(gl, heights[t]);
			data->add_floor(m);
		}
	}
};

Context &context() {
	static Context c;
	return c;
}

// Themes (0-3, or -1 for none) of the level's cells, the same for every
// contender: dense[(floor * ROWS + row) * COLS + col].
std::vector<int> random_cells(int p_fill) {
	std::vector<int> dense((size_t)COLS * ROWS * FLOORS, -1);
	std::mt19937 rng(11);
	std::uniform_int_distribution<int> pct(0, 99), theme(0, 3);
	for (size_t i = 0; i < dense.size(); i++) {
		if (p_fill >= 100 || pct(rng) < p_fill) {
			dense[i] = theme(rng);
		}
	}
	return dense;
}

// A level whose cell (floor, row, column) has the floor theme p_theme gives
// it, none where it gives -1.
IRef<Map> make_level_of(const std::function<int(int, int, int)> &p_theme, bool p_edit, int p_floors, int p_cols, int p_rows) {
	// The context first: a Map made before it (a benchmark chosen alone
	// with a filter) comes out as a null reference.
	Context &ctx = context();
	IRef<Map> map(memnew(Map(2, 2, p_floors, p_cols, p_rows)));
	map->set_map_data(ctx.data);
	for (int f = 0; f < p_floors; f++) {
		for (int r = 0; r < p_rows; r++) {
			for (int c = 0; c < p_cols; c++) {
				int t = p_theme(f, r, c);
				if (t >= 0) {
					Cell cell;
					cell.floor_theme = (uint16_t)t;
					cell.floor_orientation = 0;
					map->set_cell(f, c, r, &cell);
				}
			}
		}
	}
	map->set_edit_mode(p_edit);
	return map;
}

IRef<Map> make_level(const std::vector<int> &p_cells, bool p_edit, int p_floors = FLOORS, int p_cols = COLS, int p_rows = ROWS) {
	return make_level_of([&](int f, int r, int c) { return p_cells[((size_t)f * p_rows + r) * p_cols + c]; }, p_edit, p_floors, p_cols, p_rows);
}

void BM_BakeBundles_Engine(benchmark::State &state) {
	context();
	IRef<Map> map = make_level(random_cells((int)state.range(0)), state.range(1) != 0);
	for (auto _ : state) {
		map->generate_bundles();
	}
	state.counters["bundles"] = map->get_bundles()->size();
}

// The same faces by the same rule into Irrlicht buffers, one per bundle.
void BM_BakeBundles_Irrlicht(benchmark::State &state) {
	std::vector<int> cells = random_cells((int)state.range(0));
	bool edit = state.range(1) != 0;
	const int w = 10, h = edit ? 1 : 10;
	using map_bench::box_corners;
	using map_bench::triangle_corners;
	static const int steps[6][3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { -1, 0, 0 }, { 0, -1, 0 }, { 0, 0, -1 } };
	static const float uv[4][2] = { { 0.05f, 0.05f }, { 0.95f, 0.05f }, { 0.95f, 0.95f }, { 0.05f, 0.95f } };
	const float scale[4] = { 1, 0.5f, 0.1f, 0 };
	auto at = [&](int f, int c, int r) {
		if (f < 0 || f >= FLOORS || c < 0 || c >= COLS || r < 0 || r >= ROWS) {
			return -1;
		}
		return cells[((size_t)f * ROWS + r) * COLS + c];
	};
	for (auto _ : state) {
		std::vector<irr::scene::SMeshBuffer *> buffers;
		for (int bf = 0; bf <= FLOORS / h; bf++) {
			for (int br = 0; br <= ROWS / w; br++) {
				for (int bc = 0; bc <= COLS / w; bc++) {
					irr::scene::SMeshBuffer *mb = new irr::scene::SMeshBuffer;
					for (int c = bc * w; c < bc * w + w; c++) {
						for (int f = bf * h; f < bf * h + h; f++) {
							for (int r = br * w; r < br * w + w; r++) {
								int t = at(f, c, r);
								if (t < 0 || t == TYPE_FLOOR_NONE) {
									continue;
								}
								for (int k = 0; k < 6; k++) {
									int n = at(f + steps[k][1], c + steps[k][0], r + steps[k][2]);
									if (n >= 0) {
										bool hidden = steps[k][1] > 0 ? (t == TYPE_BOX && n != TYPE_FLOOR_NONE && !edit) : steps[k][1] < 0 ? (n == TYPE_BOX && !edit) : t >= n;
										if (hidden) {
											continue;
										}
									}
									irr::core::vector3df normal((float)steps[k][0], (float)steps[k][1], (float)steps[k][2]);
									int tile = t * 3;
									for (int i = 0; i < 6; i++) {
										const float *p = box_corners[k][triangle_corners[i]];
										irr::video::S3DVertex v(2 * (c + 0.5f) + p[0], 2.0f * f + p[1] * scale[t], 2 * (r + 0.5f) + p[2], normal.X, normal.Y, normal.Z,
												irr::video::SColor(255, 255, 255, 255), (uv[triangle_corners[i]][0] + tile % 16) / 16, (uv[triangle_corners[i]][1] + tile / 16) / 16);
										mb->Indices.push_back((irr::u16)mb->Vertices.size());
										mb->Vertices.push_back(v);
									}
								}
							}
						}
					}
					mb->recalculateBoundingBox();
					buffers.push_back(mb);
				}
			}
		}
		benchmark::DoNotOptimize(buffers.data());
		for (irr::scene::SMeshBuffer *mb : buffers) {
			mb->drop();
		}
	}
}

void BM_GenerateOneFullBundle(benchmark::State &state) {
	context();
	std::vector<int> cells((size_t)COLS * ROWS * FLOORS, 0);
	IRef<Map> map = make_level(cells, false);
	map->generate_bundles();
	Cell c;
	c.floor_theme = 1;
	c.floor_orientation = 0;
	for (auto _ : state) {
		map->set_cell(5, 5, 5, &c);
		map->generate_bundle(0);
	}
}

struct Pose {
	const char *name;
	Vector3 eye, target;
	bool edit;
};

const Pose poses[5] = {
	{ "inside", Vector3(64, 7, 64), Vector3(90, 5, 80), false },
	{ "above", Vector3(64, 60, 40), Vector3(64, 0, 64), false },
	{ "edge", Vector3(-2, 10, -2), Vector3(64, 0, 64), false },
	{ "far", Vector3(64, 80, -250), Vector3(64, 0, 64), false },
	{ "edit 30/30", Vector3(64, 40, 10), Vector3(64, 8, 64), true },
};

// The sample game's level: its size and its blocks (floor, column, row,
// theme), read from the game's own level script in a bare Lua state. Its
// themes 0-2 (brick, moss, slate) are a box, a half block and a slab of the
// heights of this benchmark's themes 0-2.
struct SampleLevel {
	int floors = 0, cols = 0, rows = 0;
	std::vector<int> cells; // dense, as random_cells
};

const SampleLevel &sample_level() {
	static SampleLevel level = [] {
		SampleLevel l;
		lua_State *L = luaL_newstate();
		luaL_openlibs(L);
		// The level script's other modules are not needed for its layout.
		luaL_dostring(L, "function require() return {} end");
		if (luaL_dofile(L, SAMPLE_LEVEL_SCRIPT) != 0 || !lua_istable(L, -1)) {
			fprintf(stderr, "bench_map_render: cannot read %s: %s\n", SAMPLE_LEVEL_SCRIPT, lua_tostring(L, -1));
			abort();
		}
		int level = lua_gettop(L);
		auto number = [&](const char *p_key) {
			lua_getfield(L, level, p_key);
			int n = (int)lua_tointeger(L, -1);
			lua_pop(L, 1);
			return n;
		};
		l.floors = number("FLOORS");
		l.cols = number("COLUMNS");
		l.rows = number("ROWS");
		l.cells.assign((size_t)l.floors * l.cols * l.rows, -1);
		lua_getfield(L, level, "blocks");
		if (lua_pcall(L, 0, 1, 0) != 0 || !lua_istable(L, -1)) {
			fprintf(stderr, "bench_map_render: level.blocks() failed\n");
			abort();
		}
		int blocks = lua_gettop(L);
		for (int i = 1;; i++) {
			lua_rawgeti(L, blocks, i);
			if (lua_isnil(L, -1)) {
				lua_pop(L, 1);
				break;
			}
			int b[4];
			for (int k = 0; k < 4; k++) {
				lua_rawgeti(L, -1 - k, k + 1);
				b[k] = (int)lua_tointeger(L, -1);
			}
			lua_pop(L, 5);
			if (b[0] < 0 || b[0] >= l.floors || b[1] < 0 || b[1] >= l.cols || b[2] < 0 || b[2] >= l.rows || b[3] < 0 || b[3] > 2) {
				fprintf(stderr, "bench_map_render: block %d out of the level\n", i);
				abort();
			}
			l.cells[((size_t)b[0] * l.rows + b[2]) * l.cols + b[1]] = b[3];
		}
		lua_close(L);
		return l;
	}();
	return level;
}

// The game's camera: behind and above the character at its start cell
// (floor 0, column 2, row 5), the whole level from above, and the editor
// looking straight down onto its first cursor cell (floor 0, column 4,
// row 3).
const Pose sample_poses[3] = {
	{ "sample start", Vector3(0, 9, 17), Vector3(5, 1, 11), false },
	{ "sample above", Vector3(12, 30, 34), Vector3(12, 0, 12), false },
	{ "sample edit", Vector3(9, 14, 7.001f), Vector3(9, 0, 7), true },
};

// How long one frame's parts took, in seconds: the level's draws into the
// list (cpu), the list's submission (list), the driver's finish (finish).
struct FrameTimes {
	double cpu = 0, list = 0, finish = 0;
};

// One frame of what the indexer holds, drawn with the given projection and
// camera, the driver finished.
FrameTimes draw_frame(const Matrix4 &p_projection, const Matrix4 &p_camera) {
	using clock = std::chrono::steady_clock;
	CountingGL *gl = context().gl;
	clock::time_point t0 = clock::now();
	gl->frame_begin();
	gl->render_clear(Renderer::CLEAR_COLOR | Renderer::CLEAR_DEPTH, Color(80, 80, 100, 255), 1.0f);
	gl->render_set_matrix(Renderer::MATRIX_PROJECTION, p_projection);
	gl->render_set_matrix(Renderer::MATRIX_CAMERA, p_camera);
	gl->get_spatial_indexer()->render();
	clock::time_point t1 = clock::now();
	gl->frame_end();
	clock::time_point t2 = clock::now();
	glFinish();
	clock::time_point t3 = clock::now();
	FrameTimes t;
	t.cpu = std::chrono::duration<double>(t1 - t0).count();
	t.list = std::chrono::duration<double>(t2 - t1).count();
	t.finish = std::chrono::duration<double>(t3 - t2).count();
	return t;
}

struct Scene {
	IRef<Map> map;
	IRef<MapRender> node;
	Matrix4 projection, camera;

	explicit Scene(const Pose &p_pose, bool p_sample = false, int p_fill = 25) {
		if (p_sample) {
			const SampleLevel &l = sample_level();
			map = make_level(l.cells, p_pose.edit, l.floors, l.cols, l.rows);
			map->edit_set_active_level(0);
		} else {
			map = make_level(random_cells(p_fill), p_pose.edit);
			map->edit_set_active_level(4);
		}
		map->edit_set_floors_visible(30, 30);
		map->edit_set_grid_visible(false);
		node = IRef<MapRender>(memnew(MapRender(map, context().data)));
		projection.set_projection(60, 640.0f / 480.0f, 0.5f, 500.0f);
		camera.set_lookat(p_pose.eye, p_pose.target, Vector3(0, 1, 0));
	}
	SpatialRenderData data() const {
		SpatialRenderData d;
		d.inv_camera_matrix = camera.inverse();
		d.frustum_planes.create_from_projection(projection * d.inv_camera_matrix);
		return d;
	}
	void frame() { draw_frame(projection, camera); }
};

irr::core::matrix4 irr_matrix(const Matrix4 &p_m) {
	irr::core::matrix4 m;
	m.setM(p_m.elements);
	return m;
}

void draw_frame_engine(benchmark::State &state, const Pose &p_pose, bool p_sample, int p_fill = 25) {
	Scene scene(p_pose, p_sample, p_fill);
	CountingGL *gl = context().gl;
	scene.frame();
	for (auto _ : state) {
		gl->meshes = 0;
		scene.frame();
	}
	state.counters["meshes"] = gl->meshes;
	state.SetLabel(p_pose.name);
}

void BM_DrawFrame_Engine(benchmark::State &state) {
	draw_frame_engine(state, poses[state.range(0)], false);
}

// The whole level in view ("far"), filled to 25, 50 and 100%: how drawing
// grows with the level.
void BM_DrawLevelFill_Engine(benchmark::State &state) {
	draw_frame_engine(state, poses[3], false, (int)state.range(0));
}

void draw_frame_irrlicht(benchmark::State &state, const Pose &p_pose, bool p_sample) {
	Scene scene(p_pose, p_sample);
	Context &c = context();
	c.gl->record = true;
	c.gl->draws.clear();
	scene.frame();
	c.gl->record = false;
	// The engine's meshes as Irrlicht buffers, converted once.
	std::map<const Mesh *, irr::scene::SMeshBuffer *> buffers;
	for (const CountingGL::Draw &d : c.gl->draws) {
		if (buffers.count(d.mesh.ptr())) {
			continue;
		}
		irr::scene::SMeshBuffer *mb = new irr::scene::SMeshBuffer;
		IRef<Surface> s = d.mesh->get_surface(0);
		Variant v = s->get_array(Surface::ARRAY_VERTEX);
		int n = s->get_array_len();
		for (int i = 0; i < n; i++) {
			irr::video::S3DVertex vx((float)v.array_get_real(i * 3), (float)v.array_get_real(i * 3 + 1), (float)v.array_get_real(i * 3 + 2), 0, 1, 0, irr::video::SColor(255, 255, 0, 0), 0, 0);
			mb->Vertices.push_back(vx);
			mb->Indices.push_back((irr::u16)i);
		}
		mb->recalculateBoundingBox();
		buffers[d.mesh.ptr()] = mb;
	}
	irr::video::SMaterial material;
	material.Lighting = false;
	for (auto _ : state) {
		c.driver->beginScene(true, true, irr::video::SColor(255, 80, 80, 100));
		c.driver->setTransform(irr::video::ETS_PROJECTION, irr_matrix(scene.projection));
		c.driver->setTransform(irr::video::ETS_VIEW, irr_matrix(scene.camera.inverse()));
		c.driver->setMaterial(material);
		for (const CountingGL::Draw &d : c.gl->draws) {
			c.driver->setTransform(irr::video::ETS_WORLD, irr_matrix(d.world));
			c.driver->drawMeshBuffer(buffers[d.mesh.ptr()]);
		}
		c.driver->endScene();
		glFinish();
	}
	state.counters["meshes"] = (double)c.gl->draws.size();
	state.SetLabel(p_pose.name);
	for (auto &b : buffers) {
		b.second->drop();
	}
}

void BM_DrawFrame_Irrlicht(benchmark::State &state) {
	draw_frame_irrlicht(state, poses[state.range(0)], false);
}

void BM_DrawSampleLevel_Engine(benchmark::State &state) {
	draw_frame_engine(state, sample_poses[state.range(0)], true);
}

void BM_DrawSampleLevel_Irrlicht(benchmark::State &state) {
	draw_frame_irrlicht(state, sample_poses[state.range(0)], true);
}

// One draw with the meshes only counted: the walk over floors, rows and
// cells.
void BM_DrawCPU_Engine(benchmark::State &state) {
	Scene scene(poses[state.range(0)]);
	Context &c = context();
	SpatialRenderData data = scene.data();
	c.gl->swallow = true;
	scene.node->draw(data);
	for (auto _ : state) {
		c.gl->meshes = 0;
		scene.node->draw(data);
	}
	c.gl->swallow = false;
	state.counters["meshes"] = c.gl->meshes;
	state.SetLabel(poses[state.range(0)].name);
}

// Every occupied cell's box tested against the frustum.
void BM_DrawCPU_BruteForce(benchmark::State &state) {
	std::vector<int> cells = random_cells(25);
	Scene scene(poses[state.range(0)]);
	SpatialRenderData data = scene.data();
	int seen = 0;
	for (auto _ : state) {
		seen = 0;
		for (int f = 0; f < FLOORS; f++) {
			for (int r = 0; r < ROWS; r++) {
				for (int c = 0; c < COLS; c++) {
					if (cells[((size_t)f * ROWS + r) * COLS + c] < 0) {
						continue;
					}
					Rect3 box(Vector3(2.0f * c, 2.0f * f, 2.0f * r), Vector3(2, 2, 2));
					seen += data.frustum_planes.intersects_with_aabb(box);
				}
			}
		}
		benchmark::DoNotOptimize(seen);
	}
	state.counters["cells_in_view"] = seen;
	state.SetLabel(poses[state.range(0)].name);
}

// A frame of levels past the sample's size (most also past the show bounds,
// see below), through the game's draw path (MapRender into Renderer_GL14
// under the display) with the game's projection (60 degrees, the view left
// of the panel, 0.1 to 200) and its cameras: in play mode the camera that
// follows the character, the character on the top block nearest the level's
// first column (view 0), its centre (1) or its last column (2), each the
// middle row, found as the game finds its start spot; in edit mode the
// camera straight down onto the editor's cursor on floor 0 (all floors
// within 30 of it drawn), at the game's first cursor cell (3) or the
// level's centre (4). Counters: the meshes the level drew, the list's
// elements, the surfaces the list refused (target: none) and those the
// level left out; the time: the level's CPU walk (cpu_ms), the list's
// rasterise (list_ms) and glFinish (finish_ms) split out, the triangles
// drawn and the bundles left out as hidden behind whole floors. Play mode's
// target is within 2x the sample level's frame, BM_LevelFrame/0/*; the
// whole game's frame is bench_level_cost's BM_Frames_*. The levels (this
// benchmark's box theme 0 unless said): 0 the sample level; 1 a solid of 72
// x 72 x 12 boxes; 2 the solid with a pillar of 40 boxes beside it; 3 a
// full floor of 255 x 255 boxes (at the bound of cells drawn as their own
// models); 4 one box in each edit-mode bundle of 18 floors (12,168 edit
// bundles, near the edit-bundle bound); 5 one box in each play-mode bundle
// of 60 floors (4,056 play bundles, the play-bundle bound); 6 and 7 hollow
// shells of side 40 and 81 boxes (edit mode draws every block of them); 8
// 32 floors of 44 x 44 slabs (theme 2) on each other and 9 a floor apart;
// 10 themes 0-2 at random over a fifth of a cube of side 48. Levels 3 and 7
// to 10 in both modes, and 1, 2 and 4 in edit mode, are past the show's
// face bounds (65,536 a mode; 3, 8 and 9 hold about 130,000 faces, the face
// bound they were made for when it was 131,072): the game refuses to show
// them, and here they time the renderer at up to twice what it is asked to
// draw. The counters show_faces and show_bundles give each level's count in
// the mode drawn.
struct BigLevel {
	int floors, cols, rows;
	std::function<int(int, int, int)> theme; // (floor, row, column): -1 for none
};

BigLevel big_level(int p_kind) {
	switch (p_kind) {
		case 1:
			return { 12, 72, 72, [](int, int, int) { return 0; } };
		case 2:
			return { 40, 76, 72, [](int f, int r, int c) { return c < 72 && f < 12 ? 0 : (c == 74 && r == 36 ? 0 : -1); } };
		case 3:
			return { 1, 255, 255, [](int, int, int) { return 0; } };
		case 4:
			return { 18, 255, 255, [](int, int r, int c) { return r % 10 == 0 && c % 10 == 0 ? 0 : -1; } };
		case 5:
			return { 60, 255, 255, [](int f, int r, int c) { return f % 10 == 0 && r % 10 == 0 && c % 10 == 0 ? 0 : -1; } };
		case 6:
			return { 40, 40, 40, [](int f, int r, int c) { return f == 0 || f == 39 || r == 0 || r == 39 || c == 0 || c == 39 ? 0 : -1; } };
		case 7:
			return { 81, 81, 81, [](int f, int r, int c) { return f == 0 || f == 80 || r == 0 || r == 80 || c == 0 || c == 80 ? 0 : -1; } };
		case 8:
			// 32 floors of 44 x 44 slabs on each other.
			return { 32, 44, 44, [](int, int, int) { return 2; } };
		case 9:
			// The same a floor apart.
			return { 64, 44, 44, [](int f, int, int) { return f % 2 == 0 ? 2 : -1; } };
		default:
			// The box, half block and slab at random over a fifth of a cube
			// of side 48.
			return { 48, 48, 48, [](int f, int r, int c) {
						uint32_t h = ((uint32_t)f * 73856093u) ^ ((uint32_t)r * 19349663u) ^ ((uint32_t)c * 83492791u);
						h = (h ^ (h >> 13)) * 0x5bd1e995u;
						h ^= h >> 15;
						return h % 100 < 20 ? (int)(h / 100 % 3) : -1;
					} };
	}
}

// Where the game's character stands nearest column p_col, row p_row: the
// top of the highest block of the nearest column that holds one, ring by
// ring as the game's start spot is found (this benchmark's themes are one
// floor high but for theme 1, half of it; the sample's start spot in the
// game is column 2, row 5).
Vector3 character_spot(const IRef<Map> &p_map, int p_col, int p_row) {
	int cols = p_map->get_column_count(), rows = p_map->get_row_count();
	float cs = p_map->get_cell_size(), fh = p_map->get_floor_height();
	for (int ring = 0; ring <= std::max(cols, rows); ring++) {
		for (int c = std::max(0, p_col - ring); c <= std::min(cols - 1, p_col + ring); c++) {
			for (int r = std::max(0, p_row - ring); r <= std::min(rows - 1, p_row + ring); r++) {
				if (std::abs(c - p_col) != ring && std::abs(r - p_row) != ring) {
					continue;
				}
				for (int f = p_map->get_floor_count() - 1; f >= 0; f--) {
					Cell cell = p_map->get_cell(f, c, r);
					if (!cell.is_empty()) {
						float top = ((float)f + (cell.floor_theme == 1 ? 0.5f : 1.0f)) * fh;
						return Vector3(((float)c + 0.5f) * cs, top + 0.47f, ((float)r + 0.5f) * cs);
					}
				}
			}
		}
	}
	return Vector3(((float)p_col + 0.5f) * cs, 0.47f, ((float)p_row + 0.5f) * cs);
}

// The game's projection (data/scripts/game.lua, view_projection): the view
// is the 600 x 600 left of the panel in an 800 x 600 window.
Matrix4 game_projection() {
	Matrix4 projection, shift, squeeze;
	projection.set_projection(60, 1.0f, 0.1f, 200.0f);
	shift.load_translate(-200.0f / 800.0f, 0, 0);
	squeeze.load_scale(600.0f / 800.0f, 1, 1);
	return shift * squeeze * projection;
}

void BM_LevelFrame(benchmark::State &state) {
	Context &ctx = context();
	int kind = (int)state.range(0);
	int view = (int)state.range(1);
	bool edit = view >= 3;
	IRef<Map> map;
	Vector3 size;
	if (kind == 0) {
		const SampleLevel &l = sample_level();
		map = make_level(l.cells, edit, l.floors, l.cols, l.rows);
	} else {
		BigLevel l = big_level(kind);
		map = make_level_of(l.theme, edit, l.floors, l.cols, l.rows);
	}
	size = Vector3((float)map->get_column_count() * 2, (float)map->get_floor_count() * 2, (float)map->get_row_count() * 2);
	map->edit_set_active_level(0);
	map->edit_set_floors_visible(30, 30);
	map->edit_set_grid_visible(false);
	IRef<MapRender> node(memnew(MapRender(map, ctx.data)));
	Matrix4 projection = game_projection(), camera;
	int cols = map->get_column_count(), rows = map->get_row_count();
	if (!edit) {
		int col = view == 0 ? 0 : (view == 1 ? cols / 2 : cols - 1);
		Vector3 target = character_spot(map, col, rows / 2);
		camera.set_lookat(target + Vector3(-5, 8, 6), target, Vector3(0, 1, 0));
	} else {
		int col = view == 3 ? std::min(4, cols - 1) : cols / 2;
		int row = view == 3 ? std::min(3, rows - 1) : rows / 2;
		map->edit_set_current_cell(0, col, row, 1, 1);
		Vector3 target(((float)col + 0.5f) * map->get_cell_size(), 0, ((float)row + 0.5f) * map->get_cell_size());
		camera.set_lookat(target + Vector3(0, 14, 0.001f), target, Vector3(0, 1, 0));
	}
	double cpu_s = 0, list_s = 0, finish_s = 0;
	auto frame = [&]() {
		FrameTimes t = draw_frame(projection, camera);
		cpu_s += t.cpu;
		list_s += t.list;
		finish_s += t.finish;
	};
	frame();
	cpu_s = list_s = finish_s = 0;
	int refused = 0, elements = 0, meshes = 0;
	for (auto _ : state) {
		ctx.gl->meshes = 0;
		ctx.gl->refused = 0;
		ctx.gl->triangles = 0;
		frame();
		refused += ctx.gl->refused;
		elements = ctx.gl->get_render_list().get_element_count();
		meshes = ctx.gl->meshes;
	}
	state.counters["triangles"] = (double)ctx.gl->triangles;
	double n = state.iterations() > 0 ? (double)state.iterations() : 1.0;
	state.counters["meshes"] = meshes;
	state.counters["elements"] = elements;
	state.counters["refused"] = refused;
	// What the show bounds count of this level, beside their bounds: a level
	// past one is drawn here although the game would refuse to show it.
	Map::ShowCost show = map->count_show_cost();
	state.counters["show_faces"] = (double)(edit ? show.edit_faces : show.play_faces);
	state.counters["show_bundles"] = (double)(edit ? show.edit_bundles : show.play_bundles);
	state.counters["dropped"] = node->get_pass_dropped();
	state.counters["hidden"] = node->get_pass_hidden();
	state.counters["cpu_ms"] = cpu_s * 1000.0 / n;
	state.counters["list_ms"] = list_s * 1000.0 / n;
	state.counters["finish_ms"] = finish_s * 1000.0 / n;
	static const char *levels[] = { "sample", "solid", "solid+pillar", "full floor", "edit-bundle bound", "play-bundle bound", "hollow shell 40",
		"hollow shell 81", "slab stack", "slabs a floor apart", "mixture" };
	static const char *views[] = { "play edge", "play inside", "play far edge", "edit start", "edit inside" };
	state.SetLabel(std::string(levels[kind]) + ", " + views[view]);
}

} // namespace

BENCHMARK(BM_BakeBundles_Engine)->ArgsProduct({ { 25, 100 }, { 0, 1 } })->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BakeBundles_Irrlicht)->ArgsProduct({ { 25, 100 }, { 0, 1 } })->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerateOneFullBundle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawFrame_Engine)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawFrame_Irrlicht)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawLevelFill_Engine)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawSampleLevel_Engine)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawSampleLevel_Irrlicht)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawCPU_Engine)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawCPU_BruteForce)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LevelFrame)->ArgsProduct({ { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }, { 0, 1, 2, 3, 4 } })->Unit(benchmark::kMillisecond);
