#ifndef GAME3_MAP_RENDER_H
#define GAME3_MAP_RENDER_H

#include <cstdint>
#include <vector>

#include "game3/map.h"
#include "game3/map_floor_cover.h"
#include "render/renderer.h"
#include "scene/nodes/camera_node.h"
#include "scene/nodes/node.h"
#include "types/math/convex_group.h"

class SpatialObject;

namespace Quillmere {

class MapCollision;
class MapData;

// The scene node that shows a level: near cells as their theme's model, far
// ones through their bundle, and in edit mode the editor's overlays on the
// active floor. It owns the level's collision body and keeps it in the
// physics world while it is in the scene. Taken out of the scene it lets go
// of the level (its reference, its collision body and its per-pass caches)
// and draws nothing, so that a level replaced goes as soon as the script
// lets it go, not when this node is collected; put back while the level
// still lives elsewhere, it shows it again.
class MapRender : public Node {
	IRef<Map> map;
	// The level while the node is out of the scene: held weakly.
	WeakRef<Map> map_out_of_scene;
	MapData *map_data;
	SpatialObject *spatial_object;
	MapCollision *collision;
	Rect3 static_volume;
	IRef<CameraNode> force_camera;
	Vector3 camera_pos;
	int pass;

	// Whether the spatial object holds static_volume (not the empty box).
	bool visible;
	// The node's global matrix during a pass.
	Matrix4 global_matrix;
	// The catalogue during a pass (null while there is none).
	const MapData *pass_data;

	// One pass's share of the frame's render list, in mesh surfaces and
	// primitives: what the frame allows the level, what is spent of it and
	// what was refused for want of room, and the part of it its cells' own
	// models may still take (the bundles that can be drawn are kept room
	// first). The unbounded share allows anything.
	class DrawShare {
		int64_t allowed;
		int64_t spent;
		int64_t refused;
		int64_t own_left;

	public:
		static DrawShare unbounded(int64_t p_own) { return DrawShare(INT64_MAX, p_own); }
		DrawShare(int64_t p_allowed = 0, int64_t p_own = 0) :
				allowed(p_allowed < 0 ? 0 : p_allowed), spent(0), refused(0), own_left(p_own < 0 ? 0 : p_own) {}
		int64_t left() const { return allowed - spent; }
		int64_t get_spent() const { return spent; }
		int64_t get_refused() const { return refused; }
		// Spends the draws when they fit (own models: in their part too),
		// else counts them refused.
		bool take(int64_t p_draws, bool p_own) {
			if (p_draws > left() || (p_own && p_draws > own_left)) {
				refused += p_draws;
				return false;
			}
			spent += p_draws;
			if (p_own) {
				own_left -= p_draws;
			}
			return true;
		}
		// Keeps room in the own models' part for draws taken later as kept
		// (a near bundle's cells): false when it has not that much.
		bool keep_own(int64_t p_draws) {
			if (p_draws > own_left) {
				return false;
			}
			own_left -= p_draws;
			return true;
		}
		// Spends draws whose room was kept before: never refused.
		void spend(int64_t p_draws) { spent += p_draws; }
	};
	DrawShare share;

	// The bundles a play-mode pass leaves out because a floor nearer the
	// eye hides them.
	MapFloorCover cover;
	int pass_hidden;

	// The cells of each bundle a pass draws as their own models.
	struct NearBundle {
		int idx;
		Map::FacedCells faced;
	};
	std::vector<NearBundle> near_bundles;

	// The near bundle the last draw_bundle chose to draw as its cells' own
	// models (its place in near_bundles), or -1.
	int cell_near;

	void count_overlay(int p_primitives);
	void start_share(int p_capacity);
	void start_cover(const SpatialRenderData &p_data, const Matrix4 &p_inv_global);

	void _iapi_set(const String &p_name, const Variant &p_value);
	void _event(Node::EventType p_event);
	// Leaving the scene: lets go of the level and what is made for it.
	void let_go_of_level();
	// Entering it again: takes back the level let go, if it still lives.
	void take_back_level();

	Rect3 compute_static_volume() const;

public:
	String get_type() const override { return "MapRender"; }
	bool is_type(String p_type) const override;

	IRef<Map> get_map() const { return map; }
	virtual Rect3 get_static_volume() const { return static_volume; }
	void debug_set_force_camera(IRef<CameraNode> p_camera) { force_camera = p_camera; }
	void set_visible(bool p_visible);
	int get_pass() const { return pass; }
	// The mesh surfaces and primitives the last pass drew, and those it
	// left out to keep within its share of the render list.
	int get_pass_draws() const { return (int)share.get_spent(); }
	int get_pass_dropped() const { return (int)share.get_refused(); }
	// The bundles the last pass left out because nearer blocks hide them.
	int get_pass_hidden() const { return pass_hidden; }
	MapCollision *get_collision() const { return collision; }

	void initialize();
	void draw(const SpatialRenderData &p_data);
	void render_floor(int p_floor, ConvexGroup &p_group, bool p_overlays);
	bool is_floor_visible(int p_floor, ConvexGroup &p_group);
	void get_corners(int p_floor, Vector3 *r_corners);
	void draw_row(int p_floor, int p_row, int p_from_col, int p_to_col);
	void draw_cell(int p_floor, int p_row, int p_col, const Cell *p_cell);
	bool draw_bundle(int p_floor, int p_row, int p_col, IRef<Material> p_material);
	void draw_poly(int p_floor, Vector3 *p_points, int p_count);
	void draw_grid(int p_floor);
	void draw_cursor();

	MapRender(IRef<Map> p_map, MapData *p_map_data);
	~MapRender() override;
};

} // namespace Quillmere

#endif
