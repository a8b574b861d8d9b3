#include "game3/map_render.h"

#include <algorithm>
#include <cmath>

#include "game3/map_collision.h"
#include "game3/map_data.h"
#include "physics/physics.h"
#include "render/spatial_indexer.h"
#include "scene/main/scene_main_loop.h"
#include "types/error_macros.h"
#include "types/math/polygon_clipper.h"

namespace Quillmere {

namespace {

// Squared distances from a bundle's centre below which its cells are drawn
// as their own models.
const float NEAR_SQUARED_PLAY = 625.0f;
const float NEAR_SQUARED_EDIT = 2500.0f;

// What a pass leaves of the frame's render list to the rest of the frame:
// the character, the items (a level read places at most
// Map::READ_MEMORY_BUDGET / Map::ITEM_MEMORY of them, 6,553, and the sample
// crate is one surface) and the scene's own elements.
const int FRAME_RESERVE = 8192;
// The editor's overlays on the active floor: the grid, the cursor, the
// selection and the outline of the floor in view.
const int OVERLAY_DRAWS = 3 + PolygonClipper::MAX_POINTS;
// The own models a play-mode pass draws at most: a near bundle whose cells
// would pass it is drawn as its mesh instead, so that no view of a level
// costs a frame much more than the sample level's.
const int PLAY_OWN_MODEL_DRAWS = 4096;

// The edit grid's height over its floor's base, in floor heights.
const float GRID_LIFT = 0.01f;

Matrix4 cell_frame(float p_cs, float p_fh, int p_floor, int p_row, int p_col, int p_orientation) {
	Matrix4 m;
	m.load_translate(p_cs * ((float)p_col + 0.5f), p_fh * (float)p_floor, p_cs * ((float)p_row + 0.5f));
	if (p_orientation) {
		m.rotate_y((float)((double)p_orientation * 3.14159265358979323846 / 2.0));
	}
	return m;
}

bool finite(const Vector3 &p_v) {
	return std::isfinite(p_v.x) && std::isfinite(p_v.y) && std::isfinite(p_v.z);
}

// One side of the visible polygon, walked from its top point towards lower
// z, giving the x at which it meets each row's edges.
struct Chain {
	const Vector3 *points;
	int count;
	int step;
	int prev;
	int cur;

	int next_of(int p_i) const { return ((p_i + step) % count + count) % count; }
	void advance() {
		prev = cur;
		cur = next_of(cur);
	}
	float x_at(float p_z) const {
		const Vector3 &a = points[prev];
		const Vector3 &b = points[cur];
		if (b.z == a.z) {
			return a.x;
		}
		return a.x + (b.x - a.x) * (p_z - a.z) / (b.z - a.z);
	}
	// The x values at the upper and lower edge of a strip of rows.
	void span(float p_upper, float p_lower, float &r_upper_x, float &r_lower_x) {
		// Each walk goes round the polygon at most once.
		for (int i = 0; i < count && points[cur].z >= p_upper; i++) {
			advance();
		}
		r_upper_x = x_at(p_upper);
		for (int i = 0; i < count && points[cur].z >= p_lower && points[next_of(cur)].z <= points[cur].z; i++) {
			advance();
		}
		if (points[cur].z > p_lower) {
			r_lower_x = points[cur].x;
		} else {
			r_lower_x = x_at(p_lower);
		}
	}
};

// A column from an x, truncated toward zero in floating point first so that
// nothing out of int range is converted.
int column_of(float p_x, float p_cs, int p_columns) {
	float c = p_x / p_cs;
	if (!(c > -1.0f)) {
		return -1;
	}
	if (c > (float)p_columns) {
		return p_columns;
	}
	return (int)c;
}

} // namespace

MapRender::MapRender(IRef<Map> p_map, MapData *p_map_data) :
		map(p_map),
		map_data(p_map_data),
		spatial_object(nullptr),
		collision(nullptr),
		pass(0),
		visible(true),
		pass_data(nullptr),
		cover(),
		pass_hidden(0),
		cell_near(-1) {
	static_volume = compute_static_volume();
	collision = memnew(MapCollision(map, map_data));
	event_signal.connect(this, &MapRender::_event);

	Renderer *renderer = Renderer::get_singleton();
	SpatialIndexer *indexer = renderer ? renderer->get_spatial_indexer() : nullptr;
	SpatialObject *so = indexer ? indexer->create_spatial_object() : nullptr;
	ERR_FAIL_COND(!so, "!so");
	spatial_object = so;
	spatial_object->set_draw_callback(Method1<const SpatialRenderData &>(this, &MapRender::draw));
	spatial_object->set_AABB(static_volume);
	set_signal.connect(this, &MapRender::_iapi_set);
	pass = 0;
}

MapRender::~MapRender() {
	if (spatial_object) {
		Renderer *renderer = Renderer::get_singleton();
		SpatialIndexer *indexer = renderer ? renderer->get_spatial_indexer() : nullptr;
		if (indexer) {
			indexer->remove_spatial_object(spatial_object);
		}
		spatial_object = nullptr;
	}
	if (collision) {
		memdelete(collision);
		collision = nullptr;
	}
	force_camera = IRef<CameraNode>();
	map = IRef<Map>();
}

bool MapRender::is_type(String p_type) const {
	return p_type == "MapRender" || Node::is_type(p_type);
}

Rect3 MapRender::compute_static_volume() const {
	Rect3 box;
	if (map.is_null() || map->get_floor_count() <= 0) {
		return box;
	}
	float cs = map->get_cell_size();
	box.size = Vector3((float)map->get_column_count() * cs, (float)map->get_floor_count() * map->get_floor_height(), (float)map->get_row_count() * cs);
	return box;
}

void MapRender::set_visible(bool p_visible) {
	if (!spatial_object) {
		return;
	}
	visible = p_visible;
	spatial_object->set_AABB(p_visible ? static_volume : Rect3());
}

void MapRender::_iapi_set(const String &p_name, const Variant &p_value) {
	if (p_name == "visible") {
		set_visible(p_value.get_bool());
	}
}

void MapRender::_event(Node::EventType p_event) {
	SceneMainLoop *loop = SceneMainLoop::get_singleton();
	Physics *physics = loop ? loop->get_physics() : nullptr;
	if (p_event == EVENT_ENTER_SCENE) {
		take_back_level();
		initialize();
		if (physics && collision) {
			physics->register_body(collision);
		}
	} else if (p_event == EVENT_EXIT_SCENE) {
		if (physics && collision && collision->get_world() == physics) {
			physics->remove_body(collision);
		}
		let_go_of_level();
	}
}

void MapRender::let_go_of_level() {
	if (!map.is_null()) {
		map_out_of_scene = WeakRef<Map>(map);
	}
	// A body still in some other world stays, with its level, until the
	// node goes.
	if (collision && !collision->get_world()) {
		memdelete(collision);
		collision = nullptr;
	}
	if (!collision) {
		map = IRef<Map>();
	}
	std::vector<NearBundle>().swap(near_bundles);
	cell_near = -1;
	cover.release();
	if (spatial_object) {
		spatial_object->set_AABB(Rect3());
	}
}

void MapRender::take_back_level() {
	if (map.is_null()) {
		map = IRef<Map>(map_out_of_scene);
	}
	map_out_of_scene = WeakRef<Map>();
	if (map.is_null()) {
		return;
	}
	if (!collision) {
		collision = memnew(MapCollision(map, map_data));
	}
	static_volume = compute_static_volume();
	if (spatial_object) {
		spatial_object->set_AABB(visible ? static_volume : Rect3());
	}
}

void MapRender::initialize() {
	Renderer *renderer = Renderer::get_singleton();
	if (!renderer || map.is_null()) {
		return;
	}
	IRef<Material> m = renderer->create_material();
	if (m.is_null()) {
		return;
	}
	m->set("flags/visible", true);
	m->set("flags/double_sided", true);
	m->set("flags/shaded", false);
	m->set("flags/test_z", (int)Renderer::DEPTH_TEST_ALWAYS);
	m->set("vars/transparency", 0.9f);
	m->set("vars/shininess", 0.0f);
	m->set("vars/line_thickness", 1.0f);
	m->set("layer", 100);
	map->edit_set_cursor_material(m);
}

void MapRender::get_corners(int p_floor, Vector3 *r_corners) {
	float h = (float)p_floor * map->get_floor_height();
	float w = (float)map->get_column_count() * map->get_cell_size();
	float d = (float)map->get_row_count() * map->get_cell_size();
	r_corners[0] = Vector3(0, h, 0);
	r_corners[1] = Vector3(w, h, 0);
	r_corners[2] = Vector3(w, h, d);
	r_corners[3] = Vector3(0, h, d);
}

bool MapRender::is_floor_visible(int p_floor, ConvexGroup &p_group) {
	if (p_floor < 0 || p_floor >= map->get_floor_count()) {
		return false;
	}
	Vector3 corners[4];
	get_corners(p_floor, corners);
	return p_group.intersects(corners, 4);
}

void MapRender::draw(const SpatialRenderData &p_data) {
	if (map.is_null()) {
		return;
	}
	map->refresh_bundles();
	Renderer *renderer = Renderer::get_singleton();
	if (!renderer) {
		return;
	}

	// The level may have been resized since the box was taken.
	Rect3 volume = compute_static_volume();
	if (!(volume.pos == static_volume.pos) || !(volume.size == static_volume.size)) {
		static_volume = volume;
		if (visible && spatial_object) {
			spatial_object->set_AABB(static_volume);
		}
	}

	global_matrix = get_global_matrix();
	Matrix4 inv_global = global_matrix.inverse();
	const Map::Edit *edit = map->get_edit_data();
	SceneMainLoop *loop = SceneMainLoop::get_singleton();
	IRef<CameraNode> camera = loop ? loop->get_current_camera() : IRef<CameraNode>();
	if (!camera.is_null()) {
		camera_pos = camera->get_global_matrix().get_translation();
	} else {
		// Drawn by a camera the main loop does not know: its placement is
		// the inverse of the view transform the pass carries.
		Matrix4 placement = p_data.inv_camera_matrix;
		if (!placement.set_as_inverse()) {
			return;
		}
		camera_pos = placement.get_translation();
	}
	pass++;
	pass_data = map_data ? map_data : MapData::get_singleton();

	start_share(renderer->get_frame_draw_capacity());
	pass_hidden = 0;
	start_cover(p_data, inv_global);

	ConvexGroup group;
	if (edit->edit_mode && !force_camera.is_null()) {
		group.create_from_projection(force_camera->get_projection_matrix() * force_camera->get_global_matrix().inverse());
	} else {
		group = p_data.frustum_planes;
	}
	float widen = map->get_cell_size() * 2.0f;
	int plane_count = group.size();
	if (plane_count > 0) {
		DVectorWrite<Plane> guard(group);
		Plane *planes = guard.ptr();
		for (int i = 0; i < plane_count; i++) {
			inv_global.transform(planes[i]);
			planes[i].d += widen;
		}
	}

	int floors = map->get_floor_count();
	if (edit->edit_mode) {
		// Only floors of the level can show anything: the walks are cut to
		// them in 64 bits, whatever the counts ask.
		int64_t active = edit->active_level;
		int64_t below_from = active - 1 < floors - 1 ? active - 1 : floors - 1;
		int64_t below_to = active - (int64_t)edit->floors_below_count;
		if (below_to < 0) {
			below_to = 0;
		}
		for (int64_t f = below_from; f >= below_to; f--) {
			render_floor((int)f, group, false);
		}
		if (active >= 0 && active < floors) {
			render_floor((int)active, group, edit->grid_visible);
		}
		int64_t above_from = active + 1 > 0 ? active + 1 : 0;
		int64_t above_to = active + (int64_t)edit->floors_above_count;
		if (above_to > floors - 1) {
			above_to = floors - 1;
		}
		for (int64_t f = above_from; f <= above_to; f++) {
			render_floor((int)f, group, false);
		}
	} else {
		float fh = map->get_floor_height();
		float level = camera_pos.y / fh;
		int start;
		if (!(level < (float)floors)) {
			start = floors - 1;
		} else if (!(level > 0.0f)) {
			start = 0;
		} else {
			start = (int)level;
		}
		if (start >= floors) {
			start = floors - 1;
		}
		for (int f = start; f >= 0 && is_floor_visible(f, group); f--) {
			render_floor(f, group, false);
		}
		for (int f = start + 1; f < floors && is_floor_visible(f, group); f++) {
			render_floor(f, group, false);
		}
	}
}

void MapRender::render_floor(int p_floor, ConvexGroup &p_group, bool p_overlays) {
	if (!is_floor_visible(p_floor, p_group)) {
		return;
	}
	float cs = map->get_cell_size();
	int columns = map->get_column_count();

	Vector3 corners[4];
	get_corners(p_floor, corners);
	PolygonClipper clipper;
	for (int i = 0; i < 4; i++) {
		clipper.add_point(corners[i]);
	}
	int plane_count = p_group.size();
	if (plane_count > 0) {
		DVectorRead<Plane> guard(p_group);
		const Plane *planes = guard.ptr();
		for (int i = 0; i < plane_count; i++) {
			clipper.clip(planes[i]);
		}
	}
	int count = clipper.get_point_count();
	if (count <= 0) {
		return;
	}
	Vector3 points[PolygonClipper::MAX_POINTS];
	for (int i = 0; i < count; i++) {
		points[i] = clipper.get_point(i);
		if (!finite(points[i])) {
			return;
		}
	}
	if (count >= 2 && points[count - 1].x == points[0].x && points[count - 1].y == points[0].y && points[count - 1].z == points[0].z) {
		count--;
	}

	int top_point = 0;
	float min_z = points[0].z;
	for (int i = 1; i < count; i++) {
		if (points[i].z > points[top_point].z) {
			top_point = i;
		}
		if (points[i].z < min_z) {
			min_z = points[i].z;
		}
	}
	int top = (int)(points[top_point].z / cs);
	int bottom = (int)(min_z / cs);

	Chain left = { points, count, 1, top_point, (top_point + 1) % count };
	Chain right = { points, count, -1, top_point, (top_point - 1 + count) % count };
	for (int r = top - 1; r >= bottom; r--) {
		float upper = (float)(r + 1) * cs;
		float lower = (float)r * cs;
		float lu, ll, ru, rl;
		left.span(upper, lower, lu, ll);
		right.span(upper, lower, ru, rl);
		int lc0 = column_of(lu, cs, columns);
		int lc1 = column_of(ll, cs, columns);
		int rc0 = column_of(ru, cs, columns);
		int rc1 = column_of(rl, cs, columns);
		int from_col = lc0 < lc1 ? lc0 : lc1;
		int to_col = rc0 > rc1 ? rc0 : rc1;
		if (from_col < 0) {
			from_col = 0;
		}
		if (to_col >= columns) {
			to_col = columns - 1;
		}
		draw_row(p_floor, r, from_col, to_col);
	}

	if (p_overlays) {
		draw_grid(p_floor);
		draw_poly(p_floor, points, count);
	}
}

void MapRender::draw_row(int p_floor, int p_row, int p_from_col, int p_to_col) {
	Floor *floor = map->get_floor(p_floor);
	if (!floor) {
		return;
	}
	Row *row = floor->get_row(p_row);
	if (!row) {
		return;
	}
	int count = row->size();
	if (count == 0) {
		return;
	}
	int index = row->find(p_from_col);
	DVectorRead<Cell> guard(*row);
	const Cell *cells = guard.ptr();
	for (int col = p_from_col; col <= p_to_col && index < count; col++) {
		if (cells[index].col == col) {
			draw_cell(p_floor, p_row, col, &cells[index]);
			index++;
		}
	}
}

void MapRender::start_share(int p_capacity) {
	// The pass's share of the render list: the bundles with a mesh first
	// (each is drawn at most once), then the editor's overlays; the cells'
	// own models take what is left, and in play mode no more than their own
	// bound. What does not fit is left out, never the rest of the frame.
	near_bundles.clear();
	cell_near = -1;
	int64_t own_bound = map->get_edit_data()->edit_mode ? INT64_MAX : PLAY_OWN_MODEL_DRAWS;
	if (p_capacity <= 0) {
		share = DrawShare::unbounded(own_bound);
		return;
	}
	int64_t allowed = p_capacity > 2 * FRAME_RESERVE ? p_capacity - FRAME_RESERVE : p_capacity / 2;
	int64_t meshed = 0;
	DVectorRead<Map::BundleBlock> guard(*map->get_bundles());
	const Map::BundleBlock *blocks = guard.ptr();
	for (int i = 0; i < guard.size(); i++) {
		if (!blocks[i].mesh.is_null()) {
			meshed++;
		}
	}
	share = DrawShare(allowed, std::min(allowed - meshed - OVERLAY_DRAWS, own_bound));
}

void MapRender::count_overlay(int p_primitives) {
	// Kept room for before any cell: never left out.
	share.spend(p_primitives);
}

void MapRender::start_cover(const SpatialRenderData &p_data, const Matrix4 &p_inv_global) {
	// The view's placement in the level's space: without one nothing is
	// hidden.
	Matrix4 placement = p_data.inv_camera_matrix;
	if (!placement.set_as_inverse()) {
		cover.stop();
		return;
	}
	Renderer *renderer = Renderer::get_singleton();
	cover.start(map.ptr(), pass_data, renderer->render_get_matrix(Renderer::MATRIX_PROJECTION), p_inv_global * placement);
}

void MapRender::draw_cell(int p_floor, int p_row, int p_col, const Cell *p_cell) {
	if (!p_cell || p_cell->is_empty() || !pass_data) {
		return;
	}
	const Map::Edit *edit = map->get_edit_data();
	float cs = map->get_cell_size();

	IRef<Material> material;
	if (edit->edit_mode && p_floor == edit->current_floor) {
		if (p_row == edit->current_row && p_col == edit->current_col && !edit->current_cell_material.is_null()) {
			material = edit->current_cell_material;
		} else {
			material = edit->current_floor_material;
		}
	}

	const FloorThemeModel &model = pass_data->get_floor(p_cell->floor_theme);
	bool far = false;
	// Whether the cell's model was given room with its near bundle.
	bool kept = false;
	if (model.floor_type != TYPE_FLOOR_NONE) {
		far = draw_bundle(p_floor, p_row, p_col, material);
		if (!far && cell_near >= 0) {
			// A cell the builder gives no face is hidden by its neighbours:
			// its own model is not drawn either.
			int cell = Map::FacedCells::index_of(p_col, p_floor, p_row, map->get_bundle_size_cr(), map->get_bundle_size_floor());
			if (!near_bundles[(size_t)cell_near].faced.has(cell)) {
				return;
			}
			kept = true;
		}
	}
	if (far && !edit->edit_mode) {
		return;
	}

	IRef<Mesh> mesh;
	if (edit->edit_mode && !model.editor_model.is_null()) {
		if (edit->path_visible) {
			mesh = model.editor_model;
		}
	} else if (!far) {
		mesh = model.model;
	}
	if (mesh.is_null()) {
		return;
	}
	if (!share.take(mesh->get_surface_count(), !kept)) {
		return;
	}
	Renderer *renderer = Renderer::get_singleton();
	renderer->render_set_matrix(Renderer::MATRIX_WORLD, global_matrix * cell_frame(cs, map->get_floor_height(), p_floor, p_row, p_col, p_cell->floor_orientation));
	renderer->render_mesh(mesh, IRef<Skeleton>(), material);
}

bool MapRender::draw_bundle(int p_floor, int p_row, int p_col, IRef<Material> p_material) {
	cell_near = -1;
	DVector<Map::BundleBlock> *bundles = map->get_bundles();
	if (bundles->size() == 0) {
		return false;
	}
	int idx = map->get_bundle_idx(p_floor, p_row, p_col);
	if (idx < 0 || idx >= bundles->size()) {
		return false;
	}
	Map::BundleBlock block = bundles->get(idx);
	if (block.last_pass == pass) {
		return true;
	}
	if (block.near_pass == pass) {
		for (size_t i = 0; i < near_bundles.size(); i++) {
			if (near_bundles[i].idx == idx) {
				cell_near = (int)i;
				break;
			}
		}
		return false;
	}
	if (cover.hides(idx, block)) {
		block.last_pass = pass;
		bundles->set(idx, block);
		pass_hidden++;
		return true;
	}
	int w = map->get_bundle_size_cr();
	int h = map->get_bundle_size_floor();
	float cs = map->get_cell_size();
	float fh = map->get_floor_height();
	Vector3 centre((float)((p_col - p_col % w) + w / 2) * cs, (float)((p_floor - p_floor % h) + h / 2) * fh, (float)((p_row - p_row % w) + w / 2) * cs);
	float limit = map->get_edit_data()->edit_mode ? NEAR_SQUARED_EDIT : NEAR_SQUARED_PLAY;
	bool near = (camera_pos - centre).squared_length() < limit;
	if (!block.built) {
		// Not built (no renderer, or no memory for it): its cells draw
		// themselves, as they must near.
		if (near || block.mesh.is_null()) {
			return false;
		}
	} else if (near) {
		NearBundle nb;
		nb.idx = idx;
		if (map->get_bundle_faced_cells(idx, nb.faced) && share.keep_own(nb.faced.surfaces)) {
			near_bundles.push_back(nb);
			cell_near = (int)near_bundles.size() - 1;
			block.near_pass = pass;
			bundles->set(idx, block);
			return false;
		}
		// More own models than the pass has room for: the bundle stands
		// for its cells.
	}
	block.last_pass = pass;
	bundles->set(idx, block);
	if (block.mesh.is_null()) {
		// Built without a face: every face of its cells is hidden.
		return true;
	}
	if (!share.take(block.mesh->get_surface_count(), false)) {
		return true;
	}
	Renderer *renderer = Renderer::get_singleton();
	renderer->render_set_matrix(Renderer::MATRIX_WORLD, global_matrix);
	renderer->render_mesh(block.mesh, IRef<Skeleton>(), p_material);
	return true;
}

void MapRender::draw_grid(int p_floor) {
	Renderer *renderer = Renderer::get_singleton();
	const Map::Edit *edit = map->get_edit_data();
	float cs = map->get_cell_size();
	int columns = map->get_column_count();
	int rows = map->get_row_count();
	float w = (float)columns * cs;
	float d = (float)rows * cs;

	// The grid lies on the floor's base, where the tops of the blocks of the
	// floor below lie too: drawn in that plane it would tie with them in
	// depth, and the rounding of each triangle would hide it on part of the
	// floor. Lifted by a hundredth of the floor's height it stays in front
	// of them at any distance the editor's view gives, and still under
	// every block standing on the floor.
	float fh = map->get_floor_height();
	Matrix4 lift;
	lift.load_translate(0, (float)p_floor * fh + fh * GRID_LIFT, 0);
	renderer->render_set_matrix(Renderer::MATRIX_WORLD, global_matrix * lift);
	renderer->render_primitive_set_material(edit->grid_material);
	renderer->render_primitive_change_texture(edit->grid_texture);
	Vector3 quad[4] = { Vector3(0, 0, 0), Vector3(w, 0, 0), Vector3(w, 0, d), Vector3(0, 0, d) };
	float uvs[8] = { 0, 0, (float)columns, 0, (float)columns, (float)rows, 0, (float)rows };
	Color colors[4] = { edit->grid_color, edit->grid_color, edit->grid_color, edit->grid_color };
	count_overlay(1);
	renderer->render_primitive(4, quad, nullptr, nullptr, colors, uvs);

	draw_cursor();

	if (p_floor == edit->selection_floor && edit->selection_start_col != -1 && edit->selection_end_col != -1) {
		float x0 = (float)edit->selection_start_col * cs;
		float x1 = (float)(edit->selection_end_col + 1) * cs;
		float z0 = (float)edit->selection_start_row * cs;
		float z1 = (float)(edit->selection_end_row + 1) * cs;
		Vector3 sel[4] = { Vector3(x0, 0, z0), Vector3(x1, 0, z0), Vector3(x1, 0, z1), Vector3(x0, 0, z1) };
		Color sc[4] = { edit->selection_color, edit->selection_color, edit->selection_color, edit->selection_color };
		count_overlay(1);
		renderer->render_primitive(4, sel, nullptr, nullptr, sc, nullptr);
	}
}

void MapRender::draw_cursor() {
	Renderer *renderer = Renderer::get_singleton();
	const Map::Edit *edit = map->get_edit_data();
	float cs = map->get_cell_size();
	renderer->render_primitive_set_material(edit->cursor_material);
	float x0 = (float)(edit->current_col - edit->cursor_width / 2) * cs;
	float z0 = (float)(edit->current_row - edit->cursor_height / 2) * cs;
	float x1 = x0 + (float)edit->cursor_width * cs;
	float z1 = z0 + (float)edit->cursor_height * cs;
	Vector3 quad[4] = { Vector3(x0, 0, z0), Vector3(x1, 0, z0), Vector3(x1, 0, z1), Vector3(x0, 0, z1) };
	Color colors[4] = { edit->cursor_color, edit->cursor_color, edit->cursor_color, edit->cursor_color };
	count_overlay(1);
	renderer->render_primitive(4, quad, nullptr, nullptr, colors, nullptr);
}

void MapRender::draw_poly(int, Vector3 *p_points, int p_count) {
	Renderer *renderer = Renderer::get_singleton();
	renderer->render_set_matrix(Renderer::MATRIX_WORLD, global_matrix);
	renderer->render_primitive_set_material(renderer->get_indicator_material());
	Color red[2] = { Color(255, 0, 0, 255), Color(255, 0, 0, 255) };
	count_overlay(p_count);
	for (int i = 0; i < p_count; i++) {
		Vector3 line[2] = { p_points[i == 0 ? p_count - 1 : i - 1], p_points[i] };
		renderer->render_primitive(2, line, nullptr, nullptr, red, nullptr);
	}
}

} // namespace Quillmere
