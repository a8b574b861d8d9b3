#include "physics/rigid_body.h"

#include <cmath>

#include "physics/physics_world_settings.h"

namespace {

// The mass a volume is asked about: a mass of 0 stands for 1e-6.
float inertia_mass(float p_mass) {
	return p_mass == 0 ? 0.000001f : p_mass;
}

float inverse_component(float p_test, float p_inertia) {
	return p_test == 0 ? 0.0f : 1.0f / p_inertia;
}

} // namespace

void RigidBody::apply_mass_rule(float p_mass, float &r_mass, float &r_inv_mass) {
	if (p_mass < 0) {
		r_mass = 10000000.0f;
		r_inv_mass = 0;
	} else if (p_mass == 0) {
		r_mass = 0.000001f;
		r_inv_mass = 1000000.0f;
	} else {
		r_mass = p_mass;
		r_inv_mass = 1.0f / p_mass;
		// Beyond 1e7 the body is as immovable as a negative mass.
		if (r_inv_mass < 0.0000001f) {
			r_inv_mass = 0;
		}
	}
}

Vector3 RigidBody::_volume_inertia(float p_mass) const {
	if (volume.is_null()) {
		return Vector3();
	}
	return volume->get_local_inertia(p_mass);
}

void RigidBody::set_transform(const Matrix4 &p_transform) {
	transform = p_transform;
	// Queries and the next step's casts must find the body where it now is;
	// a frozen body takes no step that would refile it.
	transform_changed.call();
}

Rect3 RigidBody::get_aabb() const {
	if (volume.is_null()) {
		return Rect3();
	}
	return volume->compute_AABB(transform);
}

void RigidBody::integrate_forces(float p_time) {
	if (affected_by_gravity) {
		PhysicsWorldSettings *settings = get_world_settings();
		Vector3 g = settings ? settings->get_gravity() : Vector3();
		linear_velocity = linear_velocity + (g * mass) * (p_time * inv_mass);
	}
	float f = 1.0f - p_time * linear_damp;
	if (f < 0) {
		f = 0;
	}
	linear_velocity = linear_velocity * f;
	f = 1.0f - p_time * angular_damp;
	if (f < 0) {
		f = 0;
	}
	angular_velocity = angular_velocity * f;
}

void RigidBody::integrate_velocities(float p_time) {
	Vector3 origin = transform.get_translation();
	float w = angular_velocity.length();
	if (w > 0) {
		Matrix4 r;
		r.load_rotate(angular_velocity / w, w * p_time);
		transform.clear_translation();
		transform = r * transform;
	}
	transform.set_translation(origin + linear_velocity * p_time);
	recreate_inertia_tensor();
	transform_changed.call();
}

void RigidBody::recreate_inertia_tensor() {
	Matrix4 b = transform;
	b.clear_translation();
	Matrix4 w = b;
	w.scale(local_inv_inertia);
	Matrix4 bt = b;
	bt.transpose();
	// B·D·Bᵀ: the local inverse inertia turned into world axes.
	inv_inertia_tensor = w * bt;
}

void RigidBody::set_mass(float p_mass) {
	apply_mass_rule(p_mass, mass, inv_mass);
	float q = inertia_mass(p_mass);
	Vector3 inertia = _volume_inertia(q);
	local_inv_inertia = Vector3(inverse_component(inertia.x, inertia.x),
			inverse_component(inertia.y, inertia.y),
			inverse_component(inertia.z, inertia.z));
	recreate_inertia_tensor();
}

RigidBody::RigidBody(const IRef<Volume> &p_volume, float p_mass) :
		mass(0),
		inv_mass(0),
		linear_damp(0.1f),
		angular_damp(0.1f),
		friction(1.0f),
		bounce(0.5f),
		volume(p_volume),
		affected_by_gravity(true),
		solver_slot(-1) {
	if (p_volume.is_null()) {
		ERR_REPORT_COND("p_volume.is_null()");
	}
	apply_mass_rule(p_mass, mass, inv_mass);
	// The zero test uses the mass as given, the reciprocal the stored mass
	// (1e7 for a negative one).
	Vector3 test = _volume_inertia(inertia_mass(p_mass));
	Vector3 inertia = _volume_inertia(mass);
	local_inv_inertia = Vector3(inverse_component(test.x, inertia.x),
			inverse_component(test.y, inertia.y),
			inverse_component(test.z, inertia.z));
	recreate_inertia_tensor();
}

RigidBody::~RigidBody() {
	volume.clear();
	owner.clear();
}
