/*
 * Turns a body's transform and a goal, such as a point, an axis or a top speed, into a new
 * velocity written straight to the body, and answers sight, floor and overlap questions. Each call
 * looks up the physics world afresh; without one the gravity direction is a zero vector and no ray
 * or volume test is made. The neighbour table and flight parameters are shared by all callers: set
 * the collector position before collecting nodes, and call crow_set_vars before crow_advance_time,
 * which checks points of the flight path with the sight and volume queries.
 */
#include "game3/helpers_c.h"

#include <cmath>

#include "physics/broad_phase.h"
#include "physics/physics.h"
#include "scene/main/scene_main_loop.h"

namespace {

// The weak reference does not keep a freed node alive; a slot whose node is gone or out of the
// tree counts as free. The distance is squared and dates from the node's last collection.
struct NeighbourSlot {
	WeakRef<Node> node;
	float distance;
	NeighbourSlot() :
			distance(0) {}
};

NeighbourSlot neighbours[HelpersC::NEIGHBOUR_SLOTS];
int32_t neighbour_size = 12;
Vector3 neighbour_collector_position;

float crow_r_distance = 0;
float crow_r_speed = 0;
float crow_x_speed = 0;
float crow_x_distance = 0;
float crow_height = 0;
float crow_y_speed = 0;
float crow_y_distance = 0;
float crow_animation_pos = 0;
float crow_radius = 0;

const int MAX_SEPARATION_CONTACTS = 32;

// The main loop's physics world, null when there is none.
Physics *get_physics() {
	SceneMainLoop *loop = SceneMainLoop::get_singleton();
	return loop ? loop->get_physics() : nullptr;
}

// Exact, without a tolerance: an all-zero vector stands for an argument left out, which callers
// replace with gravity's opposite or the body's z axis.
bool is_zero(const Vector3 &p_v) {
	return p_v.x == 0 && p_v.y == 0 && p_v.z == 0;
}

// Whether a slot holds a node that still exists and is in the scene tree.
bool slot_is_live(const NeighbourSlot &p_slot) {
	Node *n = p_slot.node.ptr();
	return n && n->is_inside_scene_tree();
}

float squared_distance_to_collector(Node *p_node) {
	Vector3 p = p_node->get_global_matrix().get_translation();
	float dx = p.x - neighbour_collector_position.x;
	float dy = p.y - neighbour_collector_position.y;
	float dz = p.z - neighbour_collector_position.z;
	return dx * dx + dy * dy + dz * dz;
}

} // namespace

/* gravity and vectors */

Vector3 HelpersC::get_gravity_normal() {
	Physics *physics = get_physics();
	if (!physics) {
		return Vector3();
	}
	return physics->get_world_settings()->get_gravity().get_normalized();
}

// Positive against gravity: with gravity along (0, -1, 0), the vector (3, 4, 0) gives 4. Without a
// physics world the result is 0.
float HelpersC::vector_height(const Vector3 &p_v) {
	return -p_v.dot(get_gravity_normal());
}

Vector3 HelpersC::vector_horizontal(const Vector3 &p_v) {
	Vector3 g = get_gravity_normal();
	return p_v - g * p_v.dot(g);
}

/* steering */

void HelpersC::rigidbody_look_at(PhysicsBody &p_body, const Vector3 &p_target, float p_rate, float p_x_gain, float p_y_gain, float p_z_gain, float p_vertical_factor, const Vector3 &p_up) {
	Vector3 up = is_zero(p_up) ? -get_gravity_normal() : p_up;
	Matrix4 t = p_body.get_transform();
	Vector3 d = p_target - t.get_translation();
	// A factor of 1 keeps the full direction to the target; 0 flattens it into the plane across
	// up, so a higher or lower target causes no pitching. This needs up to be of unit length.
	Vector3 v = d - up * ((1.0f - p_vertical_factor) * d.dot(up));

	Vector3 wanted[3];
	wanted[2] = v.get_normalized();
	wanted[0] = Vector3::cross(up, wanted[2]).get_normalized();
	wanted[1] = Vector3::cross(wanted[2], wanted[0]).get_normalized();
	const Vector3 current[3] = { t.get_x(), t.get_y(), t.get_z() };
	const float gains[3] = { p_x_gain, p_y_gain, p_z_gain };

	Vector3 omega;
	for (int i = 0; i < 3; i++) {
		if (gains[i] == 0) {
			continue;
		}
		// The turn grows as the axes part: at 60 degrees c is 0.5, so a gain of 10 gives 5. Beyond
		// 90 degrees c is held at 0 and the turn stays at the full gain.
		float c = current[i].dot(wanted[i]);
		if (c < 0) {
			c = 0;
		}
		Vector3 axis = Vector3::cross(current[i], wanted[i]).get_normalized();
		Vector3 turn = axis * (gains[i] * (c > 0 ? 1.0f - c : 1.0f));
		omega = i == 0 ? turn : omega + turn;
	}
	float k = p_rate < 1 ? p_rate : 1;
	Vector3 cur = p_body.get_angular_velocity();
	p_body.set_angular_velocity(cur + (omega - cur) * k);
}

// Aims at a point straight ahead on the body's own z axis, so the facing is already met and only
// the y axis is pulled towards up, which rolls the body upright.
void HelpersC::rigidbody_look_up(PhysicsBody &p_body, float p_rate, float p_y_gain, const Vector3 &p_up) {
	Matrix4 t = p_body.get_transform();
	rigidbody_look_at(p_body, t.get_translation() + t.get_z(), p_rate, 0, p_y_gain, 0, 1, p_up);
}

void HelpersC::rigidbody_remove_linear_velocity(PhysicsBody &p_body, float p_amount) {
	float a = p_amount < 1 ? p_amount : 1;
	p_body.set_linear_velocity(p_body.get_linear_velocity() * (1.0f - a));
}

void HelpersC::rigidbody_remove_angular_velocity(PhysicsBody &p_body, const Vector3 &p_axis, float p_amount) {
	Vector3 a = is_zero(p_axis) ? p_body.get_transform().get_z() : p_axis;
	Vector3 w = p_body.get_angular_velocity();
	float h = w.dot(a);
	float l = h * p_amount < h ? h * p_amount : h;
	p_body.set_angular_velocity(w - a * l);
}

void HelpersC::rigidbody_remove_side_velocity(PhysicsBody &p_body, float p_amount, const Vector3 &p_axis, const Vector3 &p_reference_velocity) {
	Vector3 a = is_zero(p_axis) ? p_body.get_transform().get_z() : p_axis;
	Vector3 u = p_body.get_linear_velocity();
	Vector3 r = u - p_reference_velocity;
	// The part of the relative velocity across the unit axis. With axis z, no reference velocity
	// and (3, 0, 4), s is (3, 0, 0), and an amount of 0.5 leaves (1.5, 0, 4).
	Vector3 s = r - a * r.dot(a);
	float k = p_amount < 1 ? p_amount : 1;
	p_body.set_linear_velocity(u - s * k);
}

void HelpersC::rigidbody_accelerate_to(PhysicsBody &p_body, const Vector3 &p_target, float p_acceleration, float p_max_speed, bool p_horizontal) {
	Vector3 n = p_target - p_body.get_transform().get_translation();
	if (p_horizontal) {
		Vector3 g = get_gravity_normal();
		n = n - g * n.dot(g);
	}
	n.normalize();
	Vector3 u = p_body.get_linear_velocity();
	float w = p_acceleration;
	if (p_max_speed != 0) {
		// Speed still allowed along the direction to the target: at 8 of 10, an acceleration of 5
		// adds only 2. A body already faster gets negative room and keeps its velocity instead of
		// being braked.
		float room = p_max_speed - u.dot(n);
		w = p_acceleration < room ? p_acceleration : room;
	}
	p_body.set_linear_velocity(w > 0 ? u + n * w : u);
}

/* queries */

bool HelpersC::rigidbody_can_see_point(const PhysicsBody &p_body, const Vector3 &p_point, float p_max_distance, float p_min_facing, float p_max_vertical, float p_near_distance, int p_mask, IRef<IAPI> p_target) {
	Matrix4 t = p_body.get_transform();
	Vector3 p = t.get_translation();
	Vector3 to_point = p_point - p;
	float dist = to_point.length();
	if (p_max_distance != 0 && dist > p_max_distance) {
		return false;
	}
	// A point this near counts as seen at once, even behind the body or behind an obstacle.
	if (p_near_distance != 0 && dist < p_near_distance) {
		return true;
	}
	if (dist != 0 && (p_min_facing > -1 || p_max_vertical < 1)) {
		Vector3 n = to_point / dist;
		if (p_min_facing > -1 && n.dot(t.get_z()) < p_min_facing) {
			return false;
		}
		if (p_max_vertical < 1 && std::fabs(n.dot(t.get_y())) > p_max_vertical) {
			return false;
		}
	}
	if (p_mask == 0) {
		return true;
	}
	Physics *physics = get_physics();
	if (!physics) {
		return false;
	}
	Vector3 point, normal;
	// The body's owner is excluded so that a ray starting at the body's position does not stop on
	// the body itself. No hit means a clear view; a hit counts as seen only when it belongs to
	// p_target.
	PhysicsBody *hit = physics->intersect_segment(p, p_point, point, normal, (Uint32)p_mask, p_body.get_owner());
	if (!hit) {
		return true;
	}
	if (p_target.is_null()) {
		return false;
	}
	IRef<IAPI> owner = hit->get_owner();
	return !owner.is_null() && owner == p_target;
}

bool HelpersC::rigidbody_intersect_volume(const PhysicsBody &p_body, float p_offset, const Vector3 &p_direction, int p_mask) {
	IRef<Volume> volume = p_body.get_volume();
	if (volume.is_null()) {
		return false;
	}
	Matrix4 t = p_body.get_transform();
	if (p_offset != 0) {
		if (is_zero(p_direction)) {
			t.translate(0, 0, p_offset);
		} else {
			t.set_translation(t.get_translation() + p_direction * p_offset);
		}
	}
	return !is_zero(intersect_volume_and_fetch_separation(volume, t, Vector3(), (unsigned int)p_mask));
}

bool HelpersC::rigidbody_finds_floor(const PhysicsBody &p_body, const Vector3 &p_direction, float p_down, float p_forward, int p_mask) {
	if (p_mask == 0) {
		return false;
	}
	Physics *physics = get_physics();
	if (!physics) {
		return false;
	}
	Matrix4 t = p_body.get_transform();
	Vector3 dir = is_zero(p_direction) ? t.get_z() : p_direction;
	Vector3 p = t.get_translation();
	// The ray slopes down and ahead, so a drop shows before the body reaches it. With gravity
	// along -y, facing z and the defaults, it ends at p + (0, -1.2, 1).
	Vector3 to = p + get_gravity_normal() * p_down + dir * p_forward;
	Vector3 point, normal;
	return physics->intersect_segment(p, to, point, normal, (Uint32)p_mask, p_body.get_owner()) != nullptr;
}

Vector3 HelpersC::intersect_volume_and_fetch_separation(IRef<Volume> p_volume, const Matrix4 &p_transform, const Vector3 &p_motion, unsigned int p_mask) {
	Physics *physics = get_physics();
	if (!physics || p_volume.is_null()) {
		return Vector3();
	}
	BroadPhase::ContactData contacts[MAX_SEPARATION_CONTACTS];
	int count = 0;
	physics->intersect_volume_and_fetch_contacts(p_volume, p_transform, p_motion, contacts, &count, MAX_SEPARATION_CONTACTS, p_mask);
	// Holds the count to the array's 32 places before the loop reads them.
	if (count > MAX_SEPARATION_CONTACTS) {
		count = MAX_SEPARATION_CONTACTS;
	}
	Vector3 sum;
	for (int i = 0; i < count; i++) {
		sum = sum + contacts[i].dir;
	}
	return sum;
}

PhysicsBody *HelpersC::intersect_segment(const Vector3 &p_from, const Vector3 &p_to, IRef<IAPI> p_exclude, int p_mask) {
	Physics *physics = get_physics();
	if (!physics) {
		return nullptr;
	}
	Vector3 point, normal;
	return physics->intersect_segment(p_from, p_to, point, normal, (Uint32)p_mask, p_exclude);
}

bool HelpersC::has_floor_on_location(const Vector3 &p_location) {
	Vector3 g = get_gravity_normal();
	return intersect_segment(p_location - g * 0.8f, p_location + g * 0.8f, IRef<IAPI>(), 5) != nullptr;
}

/* neighbour collector */

void HelpersC::set_neighbour_size(int p_size) {
	neighbour_size = p_size < 0 ? 0 : (p_size > NEIGHBOUR_SLOTS ? NEIGHBOUR_SLOTS : p_size);
}

int HelpersC::get_neighbour_size() {
	return neighbour_size;
}

void HelpersC::set_neighbour_collector_position(const Vector3 &p_position) {
	neighbour_collector_position = p_position;
}

bool HelpersC::collect_neighbour(IRef<Node> p_node) {
	if (p_node.is_null() || !p_node->is_inside_scene_tree()) {
		return false;
	}
	Node *node = p_node.ptr();
	float d = squared_distance_to_collector(node);
	int candidate = 0;
	for (int i = 0; i < neighbour_size; i++) {
		NeighbourSlot &slot = neighbours[i];
		if (slot.node.ptr() == node) {
			slot.distance = d;
			return true;
		}
		// The scan goes on past a free slot because the node may sit in a later one and must not
		// be stored twice. A free candidate is not given up for a live slot; with none free, the
		// farthest wins.
		if (!slot_is_live(slot)) {
			candidate = i;
		} else if (slot_is_live(neighbours[candidate]) && slot.distance > neighbours[candidate].distance) {
			candidate = i;
		}
	}
	NeighbourSlot &slot = neighbours[candidate];
	// With squared distances 4, 25 and 9 the candidate is 25: a node at 16 replaces it, one at 25
	// or 30 is refused.
	if (slot_is_live(slot) && !(d < slot.distance)) {
		return false;
	}
	slot.node = node;
	slot.distance = d;
	return true;
}

void HelpersC::reset_neighbours() {
	// Goes over the whole array, not just the slots in use, so raising the size later brings no
	// old node back.
	for (int i = 0; i < NEIGHBOUR_SLOTS; i++) {
		neighbours[i].node.clear();
	}
}

bool HelpersC::is_neighbour(IRef<Node> p_node) {
	if (p_node.is_null()) {
		return false;
	}
	for (int i = 0; i < neighbour_size; i++) {
		if (neighbours[i].node.ptr() == p_node.ptr()) {
			return true;
		}
	}
	return false;
}

float HelpersC::get_neighbour_squared_distance(IRef<Node> p_node) {
	if (p_node.is_null()) {
		return 9999999.0f;
	}
	// Measured now from the current collector position, not read from the table, so the node need
	// not have been collected.
	return squared_distance_to_collector(p_node.ptr());
}

/* circling flight */

void HelpersC::crow_set_vars(float p_r_distance, float p_r_speed, float p_x_speed, float p_x_distance, float p_height, float p_y_speed, float p_y_distance, float p_animation_pos, float p_radius) {
	crow_r_distance = p_r_distance;
	crow_r_speed = p_r_speed;
	crow_x_speed = p_x_speed;
	crow_x_distance = p_x_distance;
	crow_height = p_height;
	crow_y_speed = p_y_speed;
	crow_y_distance = p_y_distance;
	crow_animation_pos = p_animation_pos;
	crow_radius = p_radius;
}

Vector3 HelpersC::crow_circular_movement(float p_time) {
	Vector3 v((float)(crow_r_distance + crow_x_distance * std::sin((double)p_time * crow_x_speed)), 0, 0);
	v.rotate(-get_gravity_normal(), p_time);
	// Assigned after the rotation, so it replaces the rotated y. At time 0 with an animation
	// position of 0.25 it is crow_height + 0.1.
	v.y = (float)(crow_height + crow_y_distance * std::sin((double)p_time * crow_y_speed) + 0.1 * std::sin(2.0 * M_PI * crow_animation_pos));
	return v;
}

float HelpersC::crow_advance_time(float p_time, const Vector3 &p_center, const PhysicsBody &p_body, Vector3 &r_position, Vector3 &r_direction) {
	Vector3 p = p_body.get_transform().get_translation();
	float time = p_time;
	r_position = p_center + crow_circular_movement(time);
	// Tries up to 20 points 0.06 apart, so one call moves time by at most 1.2. If none passes, the
	// next point is returned untested.
	for (int i = 0; i < 20; i++) {
		r_direction = r_position - p;
		float m = r_direction.length();
		// A body exactly on the point has no direction to it.
		r_direction = m > 0 ? r_direction / m : Vector3();
		// A point within 1 counts as reached and is passed over. Any other needs a clear ray and
		// room for the body's volume moved crow_radius towards it; the remaining sight limits are
		// switched off here.
		if (m > 1 && rigidbody_can_see_point(p_body, r_position, 0, -1, 1, 0, 5, IRef<IAPI>()) && !rigidbody_intersect_volume(p_body, crow_radius, r_direction, 5)) {
			return time;
		}
		time += crow_r_speed < 0 ? -0.06f : 0.06f;
		r_position = p_center + crow_circular_movement(time);
	}
	return time;
}
