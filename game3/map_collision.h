#ifndef GAME3_MAP_COLLISION_H
#define GAME3_MAP_COLLISION_H

#include "game3/map.h"
#include "physics/physics_body.h"

namespace Quillmere {

class MapData;

// The level grid as one immovable body without a volume of its own: it
// collides other volumes against the theme volumes of the cells they
// reach, and answers segment queries by walking the grid.
class MapCollision : public PhysicsBody {
	IRef<Map> map;
	MapData *map_data;
	Matrix4 transform;
	// Placement of a theme volume inside a cell, per cell orientation.
	Matrix4 orientation_matrices[4];

	// The catalogue given, else the one made since (null while none).
	const MapData *get_map_data() const;
	// Entry p_orientation of orientation_matrices moved to the cell.
	Matrix4 get_cell_placement(int p_floor, int p_col, int p_row, int p_orientation) const;

public:
	float get_friction() const override { return 1.0f; }
	float get_bounce() const override { return 0.0f; }
	float get_mass() const override { return 0.0f; }
	float get_inv_mass() const override { return 0.0f; }
	Matrix4 get_inv_inertia_tensor() const override;
	Uint32 get_flags() const override { return FLAG_STATIC; }
	Matrix4 get_transform() const override { return transform; }
	void set_transform(const Matrix4 &p_transform) override { transform = p_transform; }
	IRef<Volume> get_volume() const override { return IRef<Volume>(); }
	Rect3 get_aabb() const override;
	Vector3 get_linear_velocity() const override { return Vector3(); }
	Vector3 get_angular_velocity() const override { return Vector3(); }
	void set_linear_velocity(const Vector3 &) override {}
	void set_angular_velocity(const Vector3 &) override {}
	void apply_impulse(const Vector3 &, const Vector3 &) override {}
	bool is_pure_collision() const override { return true; }
	void collide_volume(const Volume &p_volume, const Matrix4 &p_transform, VolumeContactHandler *p_handler, float &r_friction, float &r_bounce) override;
	bool intersect_segment(const Vector3 &p_from, const Vector3 &p_to, Vector3 &r_point, Vector3 &r_normal) const override;
	void integrate_forces(float) override {}
	void integrate_velocities(float) override {}
	bool can_freeze() const override { return false; }

	IRef<Map> get_map() const { return map; }

	MapCollision(IRef<Map> p_map, MapData *p_map_data);
	~MapCollision() override;
};

} // namespace Quillmere

#endif
