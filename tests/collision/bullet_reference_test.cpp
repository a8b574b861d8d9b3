// Overlap depths, normals and segment hits of the closed-form shapes checked
// against Bullet on random poses. Bullet is linked into this test program
// only.
#include <gtest/gtest.h>

#include <btBulletCollisionCommon.h>

#include "collision/capsule_collision.h"
#include "collision/pill_volume.h"
#include "collision/sphere_volume.h"
#include "collision_test_util.h"

namespace {

btTransform to_bullet(const Matrix4 &p_m) {
	const float *e = p_m.elements;
	btMatrix3x3 basis(e[0], e[4], e[8], e[1], e[5], e[9], e[2], e[6], e[10]);
	return btTransform(basis, btVector3(e[12], e[13], e[14]));
}

Vector3 from_bullet(const btVector3 &p_v) {
	return Vector3(p_v.x(), p_v.y(), p_v.z());
}

// Bullet's answer for two shapes: whether they overlap and, if so, the
// deepest contact's depth and its normal pointing from B towards A.
struct BulletOverlap {
	bool overlap = false;
	float depth = 0;
	Vector3 normal;
};

class BulletPair {
	btDefaultCollisionConfiguration config;
	btCollisionDispatcher dispatcher{ &config };
	btDbvtBroadphase broadphase;
	btCollisionWorld world{ &dispatcher, &broadphase, &config };

	struct Deepest : btCollisionWorld::ContactResultCallback {
		const btCollisionObject *A;
		BulletOverlap result;
		btScalar addSingleResult(btManifoldPoint &p_point, const btCollisionObjectWrapper *p_w0, int, int, const btCollisionObjectWrapper *, int, int) override {
			float distance = p_point.getDistance();
			if (distance >= 0 || (result.overlap && -distance <= result.depth)) {
				return 0;
			}
			result.overlap = true;
			result.depth = -distance;
			// The normal is on the second object of the callback, pointing
			// towards the first.
			Vector3 n = from_bullet(p_point.m_normalWorldOnB);
			result.normal = p_w0->getCollisionObject() == A ? n : -n;
			return 0;
		}
	};

public:
	BulletOverlap test(btCollisionShape *p_A, const Matrix4 &p_A_transform, btCollisionShape *p_B, const Matrix4 &p_B_transform) {
		btCollisionObject a, b;
		a.setCollisionShape(p_A);
		a.setWorldTransform(to_bullet(p_A_transform));
		b.setCollisionShape(p_B);
		b.setWorldTransform(to_bullet(p_B_transform));
		Deepest callback;
		callback.A = &a;
		world.contactPairTest(&a, &b, callback);
		return callback.result;
	}

	// Bullet's closest hit of the segment on a shape; false for none.
	static bool ray(btCollisionShape *p_shape, const Matrix4 &p_transform, const Vector3 &p_from, const Vector3 &p_to, Vector3 &r_point, Vector3 &r_normal) {
		btCollisionObject object;
		object.setCollisionShape(p_shape);
		object.setWorldTransform(to_bullet(p_transform));
		btVector3 from(p_from.x, p_from.y, p_from.z), to(p_to.x, p_to.y, p_to.z);
		btCollisionWorld::ClosestRayResultCallback callback(from, to);
		btTransform from_t, to_t;
		from_t.setIdentity();
		from_t.setOrigin(from);
		to_t.setIdentity();
		to_t.setOrigin(to);
		btCollisionWorld::rayTestSingle(from_t, to_t, &object, p_shape, object.getWorldTransform(), callback);
		if (!callback.hasHit()) {
			return false;
		}
		r_point = from_bullet(callback.m_hitPointWorld);
		r_normal = from_bullet(callback.m_hitNormalWorld).get_normalized();
		return true;
	}
};

// Our capsule routine on two capsules given by pose, radius and height (a
// height of 0 is a sphere).
bool collide(const Matrix4 &p_A, float p_A_radius, float p_A_height, const Matrix4 &p_B, float p_B_radius, float p_B_height, CapsuleContact &r_contact) {
	PosRot pa, pb;
	convert_pos_rot(&p_A, &pa);
	convert_pos_rot(&p_B, &pb);
	CapsuleShape a = { &pa, p_A_radius, p_A_height };
	CapsuleShape b = { &pb, p_B_radius, p_B_height };
	return collide_capsule_capsule(&a, &b, 0, &r_contact, 0) == 1;
}

struct ShapePair {
	const char *what;
	float A_radius, A_height, B_radius, B_height;
};

TEST(BulletReference, SphereAndCapsuleOverlapDepthAndNormal) {
	const ShapePair pairs[] = {
		{ "sphere-sphere", 0.7f, 0, 1.1f, 0 },
		{ "capsule-capsule", 0.5f, 2, 0.3f, 1.5f },
		{ "sphere-capsule", 0.8f, 0, 0.4f, 2.5f },
		{ "capsule-sphere", 0.4f, 1, 0.6f, 0 },
	};
	BulletPair bullet;
	for (const ShapePair &pair : pairs) {
		SCOPED_TRACE(pair.what);
		btSphereShape sphere_A(pair.A_radius), sphere_B(pair.B_radius);
		btCapsuleShape capsule_A(pair.A_radius, pair.A_height), capsule_B(pair.B_radius, pair.B_height);
		btCollisionShape *A = pair.A_height > 0 ? (btCollisionShape *)&capsule_A : &sphere_A;
		btCollisionShape *B = pair.B_height > 0 ? (btCollisionShape *)&capsule_B : &sphere_B;

		RandomPoses random(2024);
		int overlaps = 0, separations = 0;
		for (int i = 0; i < 400; i++) {
			Matrix4 ta = random.pose(1.5f);
			Matrix4 tb = random.pose(1.5f);
			CapsuleContact contact;
			bool ours = collide(ta, pair.A_radius, pair.A_height, tb, pair.B_radius, pair.B_height, contact);
			BulletOverlap theirs = bullet.test(A, ta, B, tb);
			if (ours && contact.depth < 1e-3f) {
				continue; // grazing: either answer is right
			}
			ASSERT_EQ(theirs.overlap, ours) << "pose " << i;
			if (!ours) {
				separations++;
				continue;
			}
			overlaps++;
			EXPECT_NEAR(theirs.depth, contact.depth, 2e-4f * (1 + contact.depth)) << "pose " << i;
			Vector3 normal(contact.normal[0], contact.normal[1], contact.normal[2]);
			EXPECT_TRUE(vec_near(theirs.normal, normal, 2e-3)) << "pose " << i;
		}
		// Both outcomes were exercised.
		EXPECT_GT(overlaps, 50);
		EXPECT_GT(separations, 50);
	}
}

TEST(BulletReference, PillSupportMatchesTheCapsuleSupport) {
	PillVolume pill(1.6f, 0.45f);
	btCapsuleShape capsule(0.45f, 1.6f);
	RandomPoses random(5);
	for (int i = 0; i < 300; i++) {
		Matrix4 m = random.pose(3);
		Vector3 dir = random.unit();
		Vector3 ours;
		int count = 0;
		pill.get_support(dir, m, &ours, count, 1);
		ASSERT_EQ(1, count);
		Vector3 local = dir;
		m.inverse_transform_no_translation(local);
		Vector3 theirs = from_bullet(capsule.localGetSupportingVertex(btVector3(local.x, local.y, local.z)));
		m.transform(theirs);
		EXPECT_TRUE(vec_near(theirs, ours, 1e-4)) << i;

		float lo, hi;
		pill.project_range(dir, m, lo, hi);
		btVector3 bmin, bmax;
		btScalar smin, smax;
		capsule.project(to_bullet(m), btVector3(dir.x, dir.y, dir.z), smin, smax, bmin, bmax);
		EXPECT_NEAR(smin, lo, 1e-4) << i;
		EXPECT_NEAR(smax, hi, 1e-4) << i;
	}
}

// Distance from a world point to the core (centre point or axis segment) of
// a sphere or pill, and the core point nearest to it.
float core_distance(const Matrix4 &p_transform, float p_half_height, const Vector3 &p_point, Vector3 &r_core_point) {
	Vector3 local = p_point;
	p_transform.inverse_transform(local);
	float y = local.y < -p_half_height ? -p_half_height : (local.y > p_half_height ? p_half_height : local.y);
	r_core_point = Vector3(0, y, 0);
	p_transform.transform(r_core_point);
	return p_point.distance_to(r_core_point);
}

TEST(BulletReference, SegmentHitsOnSpheresAndPills) {
	SphereVolume sphere(0.9f);
	btSphereShape bt_sphere(0.9f);
	PillVolume pill(1.8f, 0.6f);
	btCapsuleShape bt_capsule(0.6f, 1.8f);
	struct Row {
		const char *what;
		const Volume *ours;
		btCollisionShape *theirs;
		float radius, half_height;
	} rows[] = { { "sphere", &sphere, &bt_sphere, 0.9f, 0 }, { "pill", &pill, &bt_capsule, 0.6f, 0.9f } };
	for (const Row &row : rows) {
		SCOPED_TRACE(row.what);
		float extent = row.radius + row.half_height;
		RandomPoses random(99);
		int hits = 0, misses = 0;
		for (int i = 0; i < 400; i++) {
			Matrix4 m = random.pose(2);
			// Segments that start outside, aimed near the volume.
			Vector3 from = m.get_translation() + random.unit() * (extent + 2.5f);
			Vector3 target = m.get_translation() + random.vector(extent * 1.2f);
			Vector3 to = from + (target - from) * random.uniform(0.5f, 2);
			Vector3 point, normal, b_point, b_normal;
			bool ours = row.ours->intersect_segment(m, from, to, point, normal);
			bool theirs = BulletPair::ray(row.theirs, m, from, to, b_point, b_normal);
			Vector3 dir = (to - from).get_normalized();
			if (ours != theirs) {
				// Only a graze may differ: Bullet's cast works within a
				// tolerance of a few thousandths.
				Vector3 c0(0, -row.half_height, 0), c1(0, row.half_height, 0);
				m.transform(c0);
				m.transform(c1);
				float on_segment[3], on_core[3];
				closest_segment_points(&from.x, &to.x, &c0.x, &c1.x, on_segment, on_core);
				float gap = Vector3(on_segment[0], on_segment[1], on_segment[2]).distance_to(Vector3(on_core[0], on_core[1], on_core[2]));
				EXPECT_NEAR(row.radius, gap, 0.01f) << "pose " << i;
				continue;
			}
			if (!ours) {
				misses++;
				continue;
			}
			hits++;
			// Bullet's convex cast stops within its own tolerance, a few
			// hundredths off, so it only confirms the place and facing.
			EXPECT_TRUE(vec_near(b_point, point, 0.02)) << "pose " << i;
			EXPECT_TRUE(vec_near(b_normal, normal, 0.1)) << "pose " << i;
			// The exact checks: on the surface, on the segment, the outward
			// surface normal there, and the first crossing.
			Vector3 core;
			EXPECT_NEAR(row.radius, core_distance(m, row.half_height, point, core), 1e-4) << "pose " << i;
			EXPECT_TRUE(vec_near((point - core) / row.radius, normal, 1e-4)) << "pose " << i;
			EXPECT_NEAR(0, Vector3::cross(point - from, dir).length(), 1e-4) << "pose " << i;
			EXPECT_LT(normal.dot(dir), 0) << "pose " << i;
			Vector3 before = point - dir * 1e-3f;
			EXPECT_GT(core_distance(m, row.half_height, before, core), row.radius) << "pose " << i;
		}
		EXPECT_GT(hits, 50);
		EXPECT_GT(misses, 50);
	}
}

} // namespace
