#ifndef TESTS_PHYSICS_PHYSICS_TEST_UTIL_H
#define TESTS_PHYSICS_PHYSICS_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "collision/convex_polygon_volume.h"
#include "collision/plane_volume.h"
#include "collision/sphere_volume.h"
#include "physics/broad_phase_basic.h"
#include "physics/narrow_pair.h"
#include "physics/physics.h"
#include "physics/physics_body.h"
#include "support/error_capture.h"
#include "support/test_time.h"
#include "types/iapi/test_owner.h"
#include "types/performance_metrics.h"

// An owner of bodies that records the calls it receives.
class RecordingOwner : public IAPI {
public:
	struct Call {
		std::string method;
		// Object arguments are kept as the objects' addresses in `objects`
		// (their slot in `args` stays empty): holding references would tie
		// owners that name each other into a cycle.
		std::vector<Variant> args;
		std::vector<const IObj *> objects;
	};
	std::vector<Call> calls;
	// Runs inside every call, after it is recorded.
	std::function<void(const Call &)> on_call;

	void set(String, const Variant &) override {}
	Variant get(String) const override { return Variant(); }
	void get_property_list(List<PropertyInfo> *) const override {}
	Variant call(String p_method, const List<Variant> &p_args) override {
		Call c;
		c.method = p_method.utf8().get_data();
		for (const List<Variant>::Iterator *e = p_args.front(); e; e = e->next()) {
			if (e->get().get_type() == Variant::IOBJ) {
				IRef<IObj> o = e->get().get_IOBJ();
				c.objects.push_back(o.is_null() ? nullptr : o.ptr());
				c.args.push_back(Variant());
			} else {
				c.objects.push_back(nullptr);
				c.args.push_back(e->get());
			}
		}
		calls.push_back(c);
		if (on_call) {
			on_call(calls.back());
		}
		return Variant();
	}
	String get_type() const override { return "RecordingOwner"; }

	int count(const char *p_method) const {
		int n = 0;
		for (const Call &c : calls) {
			n += c.method == p_method;
		}
		return n;
	}
};

// A body whose every answer the test sets, recording what it is told.
class ProbeBody : public PhysicsBody {
public:
	float friction = 1;
	float inv_mass = 1;
	Matrix4 inv_inertia;
	Uint32 flags = FLAG_DYNAMIC;
	Matrix4 transform;
	IRef<Volume> volume;
	Vector3 linear_velocity;
	Vector3 angular_velocity;
	bool pure = false;
	bool avoid = false;
	bool freezes = true;
	WeakRef<IAPI> owner;
	// Contacts a pure-collision probe reports from collide_volume.
	std::vector<VolumeContact> pure_contacts;
	float pure_friction = 0.25f;

	struct Impulse {
		Vector3 pos, impulse;
	};
	std::vector<Impulse> impulses;
	struct Contact {
		PhysicsBody *other;
		Vector3 pos, normal;
	};
	std::vector<Contact> contacts;
	std::function<void()> on_contact;
	int changes = 0, forces = 0, velocities = 0;
	bool processable = true;

	float get_friction() const override { return friction; }
	float get_bounce() const override { return 0; }
	float get_mass() const override { return inv_mass ? 1 / inv_mass : 0; }
	float get_inv_mass() const override { return inv_mass; }
	Matrix4 get_inv_inertia_tensor() const override { return inv_inertia; }
	Uint32 get_flags() const override { return flags; }
	Matrix4 get_transform() const override { return transform; }
	void set_transform(const Matrix4 &p_transform) override { transform = p_transform; }
	IRef<Volume> get_volume() const override { return volume; }
	Rect3 get_aabb() const override { return volume.is_null() ? Rect3() : volume->compute_AABB(transform); }
	Vector3 get_linear_velocity() const override { return linear_velocity; }
	Vector3 get_angular_velocity() const override { return angular_velocity; }
	void set_linear_velocity(const Vector3 &p_v) override { linear_velocity = p_v; }
	void set_angular_velocity(const Vector3 &p_v) override { angular_velocity = p_v; }
	void apply_impulse(const Vector3 &p_pos, const Vector3 &p_impulse) override {
		impulses.push_back({ p_pos, p_impulse });
		linear_velocity = linear_velocity + p_impulse * inv_mass;
		Vector3 t = Vector3::cross(p_pos, p_impulse);
		inv_inertia.transform(t);
		angular_velocity = angular_velocity + t;
	}
	void notify_contact(PhysicsBody *p_other, const Vector3 &p_pos, const Vector3 &p_normal) override {
		PhysicsBody::notify_contact(p_other, p_pos, p_normal);
		contacts.push_back({ p_other, p_pos, p_normal });
		if (on_contact) {
			on_contact();
		}
	}
	bool can_process() const override { return processable; }
	bool is_pure_collision() const override { return pure; }
	void collide_volume(const Volume &, const Matrix4 &, VolumeContactHandler *p_handler, float &r_friction, float &r_bounce) override {
		EXPECT_EQ(0.0f, r_bounce);
		for (const VolumeContact &c : pure_contacts) {
			p_handler->add_contact(c, true);
		}
		r_friction = pure_friction;
	}
	IRef<IAPI> get_owner() const override { return IRef<IAPI>(owner); }
	bool must_avoid_penetration() const override { return avoid; }
	void integrate_changes(float) override { changes++; }
	void integrate_forces(float) override { forces++; }
	void integrate_velocities(float) override { velocities++; }
	bool can_freeze() const override { return freezes; }

	ProbeBody() {
		inv_inertia.load_zero();
	}
	explicit ProbeBody(const IRef<Volume> &p_volume, const Vector3 &p_origin = Vector3()) :
			ProbeBody() {
		volume = p_volume;
		transform.set_translation(p_origin);
	}
};

// What every physics test needs: a record owner for the volumes' references,
// a clock for the timing areas, and the default broad phase installed as at
// start-up.
class PhysicsTest : public ::testing::Test {
protected:
	std::unique_ptr<TestOwner> record_owner{ new TestOwner };
	ScopedClock clock;

	PhysicsTest() { BroadPhaseBasic::set_as_default(); }

	static IRef<Volume> sphere(float p_radius) {
		return IRef<Volume>(memnew(SphereVolume(p_radius)));
	}
	// A box of the given half extents (x, y, z).
	static IRef<Volume> box(const Vector3 &p_half) {
		// The box constructor takes the X and Y half sizes swapped.
		return IRef<Volume>(memnew(ConvexPolygonVolume(Vector3(p_half.y, p_half.x, p_half.z))));
	}
	static IRef<Volume> plane(const Vector3 &p_normal, float p_d) {
		return IRef<Volume>(memnew(PlaneVolume(Plane(p_normal.x, p_normal.y, p_normal.z, p_d))));
	}
	static Matrix4 at(const Vector3 &p_origin) {
		Matrix4 m;
		m.set_translation(p_origin);
		return m;
	}
};

// Bodies placed one after another in one block, in creation order (the
// order a pair orders its bodies by), so that their addresses follow it
// whatever the heap looks like.
class BodyBlock {
	std::vector<unsigned char> bytes;
	size_t used = 0;
	std::vector<std::function<void()> > destroy;

public:
	explicit BodyBlock(size_t p_bytes) :
			bytes(p_bytes) {}
	template <class T, class... Args>
	T *make(Args &&...p_args) {
		uintptr_t base = (uintptr_t)bytes.data();
		uintptr_t at = (base + used + alignof(T) - 1) & ~(uintptr_t)(alignof(T) - 1);
		used = at - base + sizeof(T);
		if (used > bytes.size()) {
			ADD_FAILURE() << "body block too small";
			std::abort();
		}
		T *object = new ((void *)at) T(std::forward<Args>(p_args)...);
		destroy.push_back([object]() { object->~T(); });
		return object;
	}
	~BodyBlock() {
		for (size_t i = destroy.size(); i > 0; i--) {
			destroy[i - 1]();
		}
	}
};

// How many times a physics timing area has been closed so far.
inline int physics_area_closed(const char *p_name) {
	const PerformanceMetrics::Area *a = PerformanceMetrics::section_perf[PerformanceMetrics::SECTION_PHYSICS].getptr(p_name);
	return a ? a->count : 0;
}

inline ::testing::AssertionResult near3(const Vector3 &p_expected, const Vector3 &p_actual, float p_tolerance = 1e-5f) {
	if (std::fabs(p_expected.x - p_actual.x) <= p_tolerance && std::fabs(p_expected.y - p_actual.y) <= p_tolerance &&
			std::fabs(p_expected.z - p_actual.z) <= p_tolerance) {
		return ::testing::AssertionSuccess();
	}
	return ::testing::AssertionFailure() << "expected (" << p_expected.x << ", " << p_expected.y << ", " << p_expected.z
										 << ") got (" << p_actual.x << ", " << p_actual.y << ", " << p_actual.z << ")";
}

#endif
