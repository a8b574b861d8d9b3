// The level's far geometry: blocks baked into bundle meshes of 10 x 10
// cells and 10 floors (1 in edit mode), with hidden faces left out.

#include <cmath>
#include <cstring>
#include <vector>

#include "game3/map.h"
#include "game3/map_budget.h"
#include "game3/map_data.h"
#include "render/renderer.h"
#include "render/surface.h"
#include "types/error_macros.h"

namespace Quillmere {

// These are members of the level, whose reports name the level's own source
// file.
#define MAP_REPORT(m_text) print_error("game3/map.cpp", __LINE__, m_text)

namespace {

enum {
	FACE_COUNT = 6,
	ORIENTATIONS = 4,
	HEIGHTS = 3
};

// The six faces of a box spanning -1..1 in x and z and 0..2s in y: corners
// P0..P3 (y given for s = 1, scaled after), in the order +X, +Y, +Z, -X,
// -Y, -Z. The two triangles (P0, P1, P2) and (P2, P3, P0) wind clockwise
// seen from outside. MapFloorCover counts on this size: it is used only
// where cells and floors are 2, so that blocks touch their neighbours.
const float face_corners[FACE_COUNT][4][3] = {
	{ { 1, 2, 1 }, { 1, 2, -1 }, { 1, 0, -1 }, { 1, 0, 1 } },
	{ { 1, 2, -1 }, { 1, 2, 1 }, { -1, 2, 1 }, { -1, 2, -1 } },
	{ { -1, 2, 1 }, { 1, 2, 1 }, { 1, 0, 1 }, { -1, 0, 1 } },
	{ { -1, 2, -1 }, { -1, 2, 1 }, { -1, 0, 1 }, { -1, 0, -1 } },
	{ { 1, 0, 1 }, { 1, 0, -1 }, { -1, 0, -1 }, { -1, 0, 1 } },
	{ { 1, 2, -1 }, { -1, 2, -1 }, { -1, 0, -1 }, { 1, 0, -1 } },
};

const Vector3 face_axes[FACE_COUNT] = {
	Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1), Vector3(-1, 0, 0), Vector3(0, -1, 0), Vector3(0, 0, -1)
};

const float tile_uv[4][2] = { { 0.05f, 0.05f }, { 0.95f, 0.05f }, { 0.95f, 0.95f }, { 0.05f, 0.95f } };

const float height_scale[HEIGHTS] = { 1.0f, 0.5f, 0.1f };

// The three orders of the triangles' corners.
const int triangle_corners[6] = { 0, 1, 2, 2, 3, 0 };

// Everything about a face that depends only on the cell's orientation and
// height: its turned normal, the neighbour step and its corners turned
// about the cell's base centre.
struct TurnedFace {
	Vector3 normal;
	int step_col;
	int step_floor;
	int step_row;
	Vector3 corners[HEIGHTS][4];
};

struct FaceTable {
	TurnedFace faces[ORIENTATIONS][FACE_COUNT];

	FaceTable() {
		for (int k = 0; k < ORIENTATIONS; k++) {
			Matrix4 turn;
			turn.rotate_y((float)((double)k * 3.14159265358979323846 / 2.0));
			for (int f = 0; f < FACE_COUNT; f++) {
				TurnedFace &tf = faces[k][f];
				Vector3 dir = face_axes[f];
				turn.transform_no_translation(dir);
				tf.step_col = (int)std::lround(dir.x);
				tf.step_floor = (int)std::lround(dir.y);
				tf.step_row = (int)std::lround(dir.z);
				tf.normal = dir.get_normalized();
				for (int h = 0; h < HEIGHTS; h++) {
					for (int c = 0; c < 4; c++) {
						Vector3 p(face_corners[f][c][0], face_corners[f][c][1] * height_scale[h], face_corners[f][c][2]);
						turn.transform_no_translation(p);
						tf.corners[h][c] = p;
					}
				}
			}
		}
	}
};

const FaceTable &face_table() {
	static const FaceTable table;
	return table;
}

// The floor type as a number for the culling rules; anything outside the
// four types is reported and counts as a box.
int type_number(int p_type) {
	if (p_type < TYPE_BOX || p_type > TYPE_FLOOR_NONE) {
		MAP_REPORT("model has invalid floor type set, FIXME");
		return TYPE_BOX;
	}
	return p_type;
}

int height_index(int p_type) {
	switch (p_type) {
		case TYPE_HALF_BLOCK:
			return 1;
		case TYPE_FLOOR:
			return 2;
		default:
			return 0;
	}
}

} // namespace

void Map::get_bundle_pos(int p_idx, int &r_floor, int &r_row, int &r_col) const {
	int columns = floor_count > 0 ? floors[0]->get_column_count() : 0;
	int rows = floor_count > 0 ? floors[0]->get_row_count() : 0;
	int bundle_cols = columns / bundle_size_cr + 1;
	int bundle_rows = rows / bundle_size_cr + 1;
	int layer = bundle_rows * bundle_cols;
	r_floor = held_to_int((int64_t)(p_idx / layer) * bundle_size_floor);
	r_row = held_to_int((int64_t)((p_idx % layer) / bundle_cols) * bundle_size_cr);
	r_col = held_to_int((int64_t)((p_idx % layer) % bundle_cols) * bundle_size_cr);
}

void Map::request_bundle_refresh(int p_idx) {
	if (bundles.size() == 0) {
		return;
	}
	if (p_idx < 0 || p_idx >= bundles.size()) {
		MAP_REPORT("Index p_idx out of size (bundles.size()).");
		return;
	}
	BundleBlock block = bundles.get(p_idx);
	block.needs_refresh = true;
	bundles.set(p_idx, block);
}

void Map::request_bundle_refresh_at(int p_floor, int p_row, int p_col) {
	request_bundle_refresh(get_bundle_idx(p_floor, p_row, p_col));
}

void Map::mark_bundles_around(int p_floor, int p_col, int p_row) {
	if (bundles.size() == 0 || floor_count <= 0) {
		return;
	}
	int own = get_bundle_idx(p_floor, p_row, p_col);
	request_bundle_refresh(own);
	int columns = floors[0]->get_column_count();
	int rows = floors[0]->get_row_count();
	const int steps[6][3] = { { 1, 0, 0 }, { -1, 0, 0 }, { 0, 1, 0 }, { 0, -1, 0 }, { 0, 0, 1 }, { 0, 0, -1 } };
	for (int i = 0; i < 6; i++) {
		int f = p_floor + steps[i][1];
		int c = p_col + steps[i][0];
		int r = p_row + steps[i][2];
		if (f < 0 || f >= floor_count || c < 0 || c >= columns || r < 0 || r >= rows) {
			continue;
		}
		int idx = get_bundle_idx(f, r, c);
		if (idx != own) {
			request_bundle_refresh(idx);
		}
	}
}

namespace {

// What the faces of a cell depend on besides the cells.
struct FaceContext {
	const MapData *data;
	float cell_size;
	float floor_height;
	bool edit_mode;
	// When not -1: the catalogue's size, past which a theme is taken as the
	// catalogue's empty model (a box) without asking it, so that counting
	// a level of unknown themes reports nothing per cell.
	int known_themes;
};

const FloorThemeModel &theme_model(const FaceContext &p_ctx, int p_theme) {
	static const FloorThemeModel unknown;
	if (p_ctx.known_themes >= 0 && p_theme >= p_ctx.known_themes) {
		return unknown;
	}
	return p_ctx.data->get_floor(p_theme);
}

// The faces of the cell (p_floor, p_col, p_row), with cells read through
// p_get(floor, col, row); see add_bundle_cell_faces.
template <class Get>
int emit_cell_faces(const FaceContext &p_ctx, const Get &p_get, int p_col, int p_floor, int p_row, double *r_vertices, double *r_uvs, double *r_normals) {
	Cell cell = p_get(p_floor, p_col, p_row);
	if (cell.is_empty() || !p_ctx.data) {
		return 0;
	}
	const FloorThemeModel &model = theme_model(p_ctx, cell.floor_theme);
	if (model.floor_type == TYPE_FLOOR_NONE) {
		return 0;
	}
	int h = height_index(model.floor_type);
	const TurnedFace *faces = face_table().faces[cell.floor_orientation & 3];
	Vector3 origin(p_ctx.cell_size * ((float)p_col + 0.5f), p_ctx.floor_height * (float)p_floor, p_ctx.cell_size * ((float)p_row + 0.5f));
	int tile = model.lod_texture_index;
	float tile_u = (float)(tile % MapData::FLOOR_LOD_DIVISOR);
	float tile_v = (float)(tile / MapData::FLOOR_LOD_DIVISOR);

	int written = 0;
	for (int f = 0; f < FACE_COUNT; f++) {
		const TurnedFace &face = faces[f];
		Cell other = p_get(p_floor + face.step_floor, p_col + face.step_col, p_row + face.step_row);
		if (!other.is_empty()) {
			const FloorThemeModel &other_model = theme_model(p_ctx, other.floor_theme);
			int own_type = type_number(model.floor_type);
			int other_type = type_number(other_model.floor_type);
			// A face is left out only where it lies inside the blocks: against
			// a neighbour at least as tall, or between a box and the block
			// over it. MapFloorCover (map_floor_cover.h) rests on this rule:
			// it leaves out bundles whose every view passes into blocks, sure
			// that the view met a face drawn here before; a rule that left
			// out a face that shows would let it hide what shows.
			bool hidden;
			if (face.step_floor > 0) {
				hidden = own_type == TYPE_BOX && other_type != TYPE_FLOOR_NONE && !p_ctx.edit_mode;
			} else if (face.step_floor < 0) {
				hidden = other_type == TYPE_BOX && !p_ctx.edit_mode;
			} else {
				hidden = own_type >= other_type;
			}
			if (hidden) {
				continue;
			}
		}
		if (r_vertices) {
			for (int i = 0; i < 6; i++) {
				int c = triangle_corners[i];
				Vector3 p = face.corners[h][c] + origin;
				double *v = r_vertices + (written + i) * 3;
				v[0] = p.x;
				v[1] = p.y;
				v[2] = p.z;
				double *n = r_normals + (written + i) * 3;
				n[0] = face.normal.x;
				n[1] = face.normal.y;
				n[2] = face.normal.z;
				double *uv = r_uvs + (written + i) * 2;
				uv[0] = (tile_uv[c][0] + tile_u) / (float)MapData::FLOOR_LOD_DIVISOR;
				uv[1] = (tile_uv[c][1] + tile_v) / (float)MapData::FLOOR_LOD_DIVISOR;
			}
		}
		written += 6;
	}
	return written;
}

// The vertices of the bundle of p_width x p_width cells and p_height floors
// from (p_col, p_floor, p_row): the counting pass of generate_bundle, and
// what count_show_cost adds up.
template <class Get>
int count_bundle_vertices(const FaceContext &p_ctx, const Get &p_get, int p_col, int p_floor, int p_row, int p_width, int p_height) {
	int count = 0;
	for (int c = 0; c < p_width; c++) {
		for (int f = 0; f < p_height; f++) {
			for (int r = 0; r < p_width; r++) {
				count += emit_cell_faces(p_ctx, p_get, p_col + c, p_floor + f, p_row + r, nullptr, nullptr, nullptr);
			}
		}
	}
	return count;
}

// The cells of one bundle and of the ring of cells around it, read once row
// by row, so that the faces of a bundle cost no search per neighbour.
class BundleCells {
	enum {
		MAX_CR = Map::BUNDLE_SIZE_CR_PLAY_MODE + 2,
		MAX_FLOORS = Map::BUNDLE_SIZE_FLOOR_PLAY_MODE + 2
	};
	Cell cells[MAX_FLOORS * MAX_CR * MAX_CR];
	int floor0, col0, row0;
	int floors, cols, rows;

public:
	Cell operator()(int p_floor, int p_col, int p_row) const {
		int f = p_floor - floor0, c = p_col - col0, r = p_row - row0;
		if (f < 0 || f >= floors || c < 0 || c >= cols || r < 0 || r >= rows) {
			return Cell();
		}
		return cells[(f * rows + r) * cols + c];
	}

	// False when the bundle is larger than the window. A window read again
	// holds only the cells of its new place.
	bool read(const Map &p_map, int p_floor, int p_col, int p_row, int p_width, int p_height) {
		floor0 = p_floor - 1;
		col0 = p_col - 1;
		row0 = p_row - 1;
		floors = p_height + 2;
		cols = p_width + 2;
		rows = p_width + 2;
		if (floors > MAX_FLOORS || cols > MAX_CR) {
			return false;
		}
		for (int i = 0; i < floors * rows * cols; i++) {
			cells[i] = Cell();
		}
		int level_floors = p_map.get_floor_count();
		for (int f = 0; f < floors; f++) {
			int floor = floor0 + f;
			if (floor < 0 || floor >= level_floors) {
				continue;
			}
			// Only read: the floor's rows are not changed.
			Floor *fl = const_cast<Map &>(p_map).get_floor(floor);
			for (int r = 0; r < rows; r++) {
				int row = row0 + r;
				if (row < 0 || row >= fl->get_row_count()) {
					continue;
				}
				Row *cells_of_row = fl->get_row(row);
				int count = cells_of_row->size();
				if (count == 0) {
					continue;
				}
				int i = cells_of_row->find(col0 < 0 ? 0 : col0);
				DVectorRead<Cell> guard(*cells_of_row);
				const Cell *src = guard.ptr();
				for (; i >= 0 && i < count && src[i].col < col0 + cols; i++) {
					int c = src[i].col - col0;
					if (c >= 0) {
						cells[(f * rows + r) * cols + c] = src[i];
					}
				}
			}
		}
		return true;
	}
};

} // namespace

int Map::add_bundle_cell_faces(int p_col, int p_floor, int p_row, double *r_vertices, double *r_uvs, double *r_normals) const {
	// A level made before the catalogue takes the catalogue made since.
	FaceContext ctx = { map_data ? map_data : MapData::get_singleton(), cell_size, floor_height, edit.edit_mode, -1 };
	auto get = [this](int p_f, int p_c, int p_r) { return get_cell_or_empty(p_f, p_c, p_r); };
	return emit_cell_faces(ctx, get, p_col, p_floor, p_row, r_vertices, r_uvs, r_normals);
}

int Map::add_bundle_cell(int p_col, int p_floor, int p_row, int p_offset, Variant &r_vertices, Variant &r_uvs, Variant &r_normals) {
	if (p_offset < 0) {
		return add_bundle_cell_faces(p_col, p_floor, p_row, nullptr, nullptr, nullptr);
	}
	double vertices[36 * 3];
	double uvs[36 * 2];
	double normals[36 * 3];
	int count = add_bundle_cell_faces(p_col, p_floor, p_row, vertices, uvs, normals);
	for (int i = 0; i < count * 3; i++) {
		r_vertices.array_set_real(p_offset * 3 + i, vertices[i]);
		r_normals.array_set_real(p_offset * 3 + i, normals[i]);
	}
	for (int i = 0; i < count * 2; i++) {
		r_uvs.array_set_real(p_offset * 2 + i, uvs[i]);
	}
	return count;
}

int Map::generate_bundle_internal(int p_col, int p_floor, int p_row, Variant &r_vertices, Variant &r_uvs, Variant &r_normals) {
	int total = 0;
	for (int c = 0; c < bundle_size_cr; c++) {
		for (int f = 0; f < bundle_size_floor; f++) {
			for (int r = 0; r < bundle_size_cr; r++) {
				int offset = r_vertices.get_type() == Variant::NIL ? -1 : total;
				total += add_bundle_cell(p_col + c, p_floor + f, p_row + r, offset, r_vertices, r_uvs, r_normals);
			}
		}
	}
	return total;
}

void Map::generate_bundles() {
	bundles.clear();
	bundle_size_cr = edit.edit_mode ? BUNDLE_SIZE_CR_DESIGN_MODE : BUNDLE_SIZE_CR_PLAY_MODE;
	bundle_size_floor = edit.edit_mode ? BUNDLE_SIZE_FLOOR_DESIGN_MODE : BUNDLE_SIZE_FLOOR_PLAY_MODE;
	int columns = get_column_count();
	int rows = get_row_count();
	int count = (columns / bundle_size_cr + 1) * (floor_count / bundle_size_floor + 1) * (rows / bundle_size_cr + 1);
	if (bundles.resize(count) != OK) {
		// Without memory for the table (reported) the level has no far
		// geometry; the next generation tries again.
		MAP_REPORT("Condition ' bundles.resize(count) != OK ' failed.");
		return;
	}

	Renderer *renderer = Renderer::get_singleton();
	bundle_material = renderer ? renderer->create_material() : IRef<Material>();
	if (!bundle_material.is_null()) {
		const MapData *data = map_data ? map_data : MapData::get_singleton();
		bundle_material->set("color/ambient", Color(149, 149, 149, 255));
		bundle_material->set("color/diffuse", Color(255, 255, 255, 255));
		bundle_material->set("color/specular", Color(0, 0, 0, 255));
		bundle_material->set("color/emission", Color(0, 0, 0, 255));
		bundle_material->set("flags/visible", true);
		bundle_material->set("flags/double_sided", false);
		bundle_material->set("flags/invert_normals", false);
		bundle_material->set("flags/shaded", true);
		bundle_material->set("flags/draw_z", true);
		bundle_material->set("flags/test_z", (int)Renderer::DEPTH_TEST_LESS);
		bundle_material->set("flags/wireframe", false);
		bundle_material->set("vars/transparency", 0.0f);
		bundle_material->set("vars/shininess", 0.2f);
		bundle_material->set("vars/line_thickness", 1.0f);
		bundle_material->set("vars/normalmap_depth", 0.5f);
		if (data) {
			bundle_material->set("textures/diffuse", data->get_floor_lod());
		}
	}
	// Only a bundle that holds a cell can have a face: the others stay
	// without a mesh, so that the grid's size costs nothing.
	std::vector<bool> held((size_t)count, false);
	for_each_stored_cell([&](int p_floor, int p_row, const Cell &p_cell) {
		int idx = get_bundle_idx(p_floor, p_row, p_cell.col);
		if (idx >= 0 && idx < count) {
			held[(size_t)idx] = true;
		}
	});
	for (int i = 0; i < count; i++) {
		if (held[(size_t)i]) {
			generate_bundle(i);
		}
	}
}

void Map::generate_bundle(int p_idx) {
	if (p_idx < 0 || p_idx >= bundles.size()) {
		MAP_REPORT("Index p_idx out of size (bundles.size()).");
		return;
	}
	BundleBlock block = bundles.get(p_idx);
	block.needs_refresh = false;
	block.built = false;

	int floor, row, col;
	get_bundle_pos(p_idx, floor, row, col);

	// The bundle's cells are read once; the level is asked directly only
	// for bundle sizes other than the two the modes use.
	BundleCells window;
	bool windowed = window.read(*this, floor, col, row, bundle_size_cr, bundle_size_floor);
	FaceContext ctx = { map_data ? map_data : MapData::get_singleton(), cell_size, floor_height, edit.edit_mode, -1 };
	auto faces = [&](int p_c, int p_f, int p_r, double *r_v, double *r_uv, double *r_n) {
		return windowed ? emit_cell_faces(ctx, window, p_c, p_f, p_r, r_v, r_uv, r_n) : add_bundle_cell_faces(p_c, p_f, p_r, r_v, r_uv, r_n);
	};

	// Counting pass first, so that the arrays are made once at their size.
	auto cell_of = [this](int p_f, int p_c, int p_r) { return get_cell_or_empty(p_f, p_c, p_r); };
	int count = windowed ? count_bundle_vertices(ctx, window, col, floor, row, bundle_size_cr, bundle_size_floor)
						 : count_bundle_vertices(ctx, cell_of, col, floor, row, bundle_size_cr, bundle_size_floor);
	Renderer *renderer = Renderer::get_singleton();
	if (count == 0 || !renderer) {
		// Without a face the bundle is built: it covers its cells with
		// nothing. Without a renderer it is not.
		block.mesh = IRef<Mesh>();
		block.built = count == 0;
		bundles.set(p_idx, block);
		return;
	}

	IRef<Mesh> mesh = renderer->create_mesh();
	IRef<Surface> surface = renderer->create_surface();
	if (mesh.is_null() || surface.is_null()) {
		block.mesh = IRef<Mesh>();
		bundles.set(p_idx, block);
		return;
	}
	surface->create(Surface::PRIMITIVE_TRIANGLES, Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL | Surface::FORMAT_ARRAY_TEX_UV_0, 0, count, Surface::NO_INDEX_ARRAY, nullptr);
	block.mesh = mesh;

	DVector<double> vertices, uvs, normals;
	if (vertices.resize(count * 3) != OK || uvs.resize(count * 2) != OK || normals.resize(count * 3) != OK) {
		block.mesh = IRef<Mesh>();
		bundles.set(p_idx, block);
		return;
	}
	{
		DVectorWrite<double> vertices_out(vertices);
		DVectorWrite<double> uvs_out(uvs);
		DVectorWrite<double> normals_out(normals);
		double *pv = vertices_out.ptr();
		double *puv = uvs_out.ptr();
		double *pn = normals_out.ptr();
		int at = 0;
		for (int c = 0; c < bundle_size_cr; c++) {
			for (int f = 0; f < bundle_size_floor; f++) {
				for (int r = 0; r < bundle_size_cr; r++) {
					at += faces(col + c, floor + f, row + r, pv + at * 3, puv + at * 2, pn + at * 3);
				}
			}
		}
	}

	Variant v_vertices, v_uvs, v_normals;
	v_vertices.set_real_array(vertices);
	v_uvs.set_real_array(uvs);
	v_normals.set_real_array(normals);
	surface->set_array(Surface::ARRAY_VERTEX, v_vertices);
	surface->set_array(Surface::ARRAY_TEX_UV_0, v_uvs);
	surface->set_array(Surface::ARRAY_NORMAL, v_normals);
	surface->set_material(bundle_material);
	mesh->add_surface(surface);
	block.aabb = mesh->get_AABB();
	block.built = true;
	bundles.set(p_idx, block);
}

bool Map::get_bundle_faced_cells(int p_idx, FacedCells &r_faced) const {
	memset(r_faced.bits, 0, sizeof(r_faced.bits));
	r_faced.cells = 0;
	r_faced.surfaces = 0;
	if (p_idx < 0 || p_idx >= bundles.size() || bundle_size_cr * bundle_size_cr * bundle_size_floor > FacedCells::MAX_CELLS) {
		return false;
	}
	int floor, row, col;
	get_bundle_pos(p_idx, floor, row, col);
	BundleCells window;
	if (!window.read(*this, floor, col, row, bundle_size_cr, bundle_size_floor)) {
		return false;
	}
	const MapData *data = map_data ? map_data : MapData::get_singleton();
	FaceContext ctx = { data, cell_size, floor_height, edit.edit_mode, -1 };
	for (int c = 0; c < bundle_size_cr; c++) {
		for (int f = 0; f < bundle_size_floor; f++) {
			for (int r = 0; r < bundle_size_cr; r++) {
				if (emit_cell_faces(ctx, window, col + c, floor + f, row + r, nullptr, nullptr, nullptr) == 0) {
					continue;
				}
				int i = FacedCells::index_of(col + c, floor + f, row + r, bundle_size_cr, bundle_size_floor);
				r_faced.bits[i / 64] |= (uint64_t)1 << (i % 64);
				r_faced.cells++;
				const FloorThemeModel &model = data->get_floor(window(floor + f, col + c, row + r).floor_theme);
				IRef<Mesh> own = edit.edit_mode && !model.editor_model.is_null() ? model.editor_model : model.model;
				r_faced.surfaces += own.is_null() ? 0 : own->get_surface_count();
			}
		}
	}
	return true;
}

void Map::generate_bundle_at(int p_floor, int p_row, int p_col) {
	generate_bundle(get_bundle_idx(p_floor, p_row, p_col));
}

void Map::refresh_bundles() {
	int count = bundles.size();
	if (count == 0) {
		generate_bundles();
		return;
	}
	for (int i = 0; i < count; i++) {
		// Read each time: generating one bundle writes the array.
		if (bundles.get(i).needs_refresh) {
			generate_bundle(i);
		}
	}
}

Map::ShowCost Map::count_show_cost() const {
	ShowCost cost = {};
	const MapData *data = map_data ? map_data : MapData::get_singleton();
	if (floor_count <= 0 || !data) {
		return cost;
	}
	int themes = data->get_floor_count();
	// Each theme's surfaces as a cell's own model, the larger of its model
	// and its editor model.
	std::vector<int> theme_surfaces((size_t)(themes > 0 ? themes : 0), 0);
	for (int t = 0; t < themes; t++) {
		const FloorThemeModel &model = data->get_floor(t);
		int own = model.model.is_null() ? 0 : model.model->get_surface_count();
		int editor = model.editor_model.is_null() ? 0 : model.editor_model->get_surface_count();
		theme_surfaces[(size_t)t] = own > editor ? own : editor;
	}

	// The play-mode bundles that hold a cell: only those are counted, so
	// the grid's size costs nothing.
	const int width = BUNDLE_SIZE_CR_PLAY_MODE;
	const int height = BUNDLE_SIZE_FLOOR_PLAY_MODE;
	static_assert(BUNDLE_SIZE_CR_DESIGN_MODE == BUNDLE_SIZE_CR_PLAY_MODE && BUNDLE_SIZE_FLOOR_PLAY_MODE % BUNDLE_SIZE_FLOOR_DESIGN_MODE == 0,
			"an edit-mode bundle lies inside one play-mode bundle");
	int columns = get_column_count();
	int rows = get_row_count();
	int bundle_cols = columns / width + 1;
	int bundle_rows = rows / width + 1;
	int bundle_floors = floor_count / height + 1;
	std::vector<bool> held((size_t)bundle_cols * (size_t)bundle_rows * (size_t)bundle_floors, false);
	for_each_stored_cell([&](int p_floor, int p_row, const Cell &p_cell) {
		if (p_cell.floor_theme < themes) {
			cost.cell_surfaces += theme_surfaces[(size_t)p_cell.floor_theme];
		}
		held[((size_t)(p_floor / height) * (size_t)bundle_rows + (size_t)(p_row / width)) * (size_t)bundle_cols + (size_t)(p_cell.col / width)] = true;
	});

	// Each held bundle's cells are read once, with the ring around them, and
	// counted in both modes: as one play-mode bundle, and as the edit-mode
	// bundles of its floors.
	FaceContext play = { data, cell_size, floor_height, false, themes };
	FaceContext design = { data, cell_size, floor_height, true, themes };
	BundleCells window;
	for (int bf = 0; bf < bundle_floors; bf++) {
		for (int br = 0; br < bundle_rows; br++) {
			for (int bc = 0; bc < bundle_cols; bc++) {
				if (!held[((size_t)bf * (size_t)bundle_rows + (size_t)br) * (size_t)bundle_cols + (size_t)bc]) {
					continue;
				}
				int floor = bf * height, row = br * width, col = bc * width;
				window.read(*this, floor, col, row, width, height);
				int vertices = count_bundle_vertices(play, window, col, floor, row, width, height);
				if (vertices > 0) {
					cost.play_bundles++;
					cost.play_faces += vertices / 6;
				}
				for (int f = 0; f < height; f += BUNDLE_SIZE_FLOOR_DESIGN_MODE) {
					vertices = count_bundle_vertices(design, window, col, floor + f, row, width, BUNDLE_SIZE_FLOOR_DESIGN_MODE);
					if (vertices > 0) {
						cost.edit_bundles++;
						cost.edit_faces += vertices / 6;
					}
				}
			}
		}
	}
	return cost;
}

bool Map::show_cost_fits(const ShowCost &p_cost) {
	return cost_fits(shown_cost(p_cost));
}

#undef MAP_REPORT

} // namespace Quillmere
