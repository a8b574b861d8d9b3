#ifndef GAME3_HELPERS_C_H
#define GAME3_HELPERS_C_H

#include "collision/volume.h"
#include "gui/base/gui_types.h"
#include "render/texture.h"
#include "types/image/color.h"
#include "types/image/image.h"
#include "physics/physics_body.h"
#include "scene/nodes/node.h"
#include "types/iapi/iref.h"
#include "types/math/matrix4.h"
#include "types/math/vector3.h"

namespace GUI {
class Painter;
}

namespace Quillmere {
class Map;
}

// Static helpers for the game's scripts: steering and probing physics
// bodies through the main loop's physics world, a table of the nodes
// nearest to a point, and the circling flight. Never instantiated; its
// state is module-level.
class HelpersC {
public:
	enum {
		NEIGHBOUR_SLOTS = 64
	};

	/* gravity and vectors */

	static Vector3 get_gravity_normal();
	static float vector_height(const Vector3 &p_v);
	static Vector3 vector_horizontal(const Vector3 &p_v);

	/* steering */

	static void rigidbody_look_at(PhysicsBody &p_body, const Vector3 &p_target, float p_rate = 1, float p_x_gain = 10, float p_y_gain = 10, float p_z_gain = 10, float p_vertical_factor = 1, const Vector3 &p_up = Vector3());
	static void rigidbody_look_up(PhysicsBody &p_body, float p_rate = 1, float p_y_gain = 10, const Vector3 &p_up = Vector3());
	static void rigidbody_remove_linear_velocity(PhysicsBody &p_body, float p_amount = 1);
	static void rigidbody_remove_angular_velocity(PhysicsBody &p_body, const Vector3 &p_axis, float p_amount = 1);
	static void rigidbody_remove_side_velocity(PhysicsBody &p_body, float p_amount = 1, const Vector3 &p_axis = Vector3(), const Vector3 &p_reference_velocity = Vector3());
	static void rigidbody_accelerate_to(PhysicsBody &p_body, const Vector3 &p_target, float p_acceleration, float p_max_speed = 0, bool p_horizontal = false);

	/* queries */

	static bool rigidbody_can_see_point(const PhysicsBody &p_body, const Vector3 &p_point, float p_max_distance = 0, float p_min_facing = -1, float p_max_vertical = 1, float p_near_distance = 0, int p_mask = 5, IRef<IAPI> p_target = IRef<IAPI>());
	static bool rigidbody_intersect_volume(const PhysicsBody &p_body, float p_offset = 0, const Vector3 &p_direction = Vector3(), int p_mask = 5);
	static bool rigidbody_finds_floor(const PhysicsBody &p_body, const Vector3 &p_direction = Vector3(), float p_down = 1.2f, float p_forward = 1, int p_mask = 1);
	static Vector3 intersect_volume_and_fetch_separation(IRef<Volume> p_volume, const Matrix4 &p_transform, const Vector3 &p_motion = Vector3(), unsigned int p_mask = 5);
	static PhysicsBody *intersect_segment(const Vector3 &p_from, const Vector3 &p_to, IRef<IAPI> p_exclude = IRef<IAPI>(), int p_mask = 5);
	static bool has_floor_on_location(const Vector3 &p_location);

	/* neighbour collector */

	// Kept within 0 to NEIGHBOUR_SLOTS.
	static void set_neighbour_size(int p_size);
	static int get_neighbour_size();
	static void set_neighbour_collector_position(const Vector3 &p_position);
	static bool collect_neighbour(IRef<Node> p_node);
	static void reset_neighbours();
	static bool is_neighbour(IRef<Node> p_node);
	static float get_neighbour_squared_distance(IRef<Node> p_node);

	/* circling flight */

	static void crow_set_vars(float p_r_distance, float p_r_speed, float p_x_speed, float p_x_distance, float p_height, float p_y_speed, float p_y_distance, float p_animation_pos, float p_radius);
	static Vector3 crow_circular_movement(float p_time);
	static float crow_advance_time(float p_time, const Vector3 &p_center, const PhysicsBody &p_body, Vector3 &r_position, Vector3 &r_direction);

	/* pictures */

	// Tints a painter's bitmap in place: every pixel that is not white
	// becomes its grey value times the colour, opaque.
	static void mix_bitmap_color(GUI::Painter *p_painter, int p_bitmap, const GUI::Color &p_color);
	static void mix_bitmap_color(GUI::Painter *p_painter, int p_bitmap, const Color &p_color);
	// A copy of the image, every pixel its grey value times the colour,
	// keeping its alpha.
	static Image mix_image_color(const Image &p_image, const Color &p_color);
	// One composition at a time: the first layer added is tinted by the
	// colour, later ones are painted over by their alpha.
	static void mix_textures_begin(int p_width, int p_height, const Color &p_color = Color(0, 0, 0, 255));
	static void mix_textures_add(IRef<Texture> p_texture);
	static IRef<Texture> mix_textures_end();

	/* node trees */

	// Draws the visible visual nodes of the subtree now, inside a frame.
	static void render_node(IRef<Node> p_node);
	// Emits every process signal of the subtree now.
	static void process_node(IRef<Node> p_node, float p_time, unsigned int p_flags);
	// The direct children first, then branch by branch; never p_node.
	static IRef<Node> get_child_type(IRef<Node> p_node, String p_type, bool p_recursive);
	// The level the current scene draws, null when none does.
	static IRef<Quillmere::Map> get_map();
	static bool is_debug();
	static void encrypt_db();

	HelpersC() = delete;
};

#endif
