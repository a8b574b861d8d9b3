// Capsule contacts and segment casts of the engine against Bullet on the
// same random poses: capsule-capsule through Bullet's GJK with its EPA
// penetration solver, segments through Bullet's single-object ray test.
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include <random>
#include <vector>

#include "collision/capsule_collision.h"
#include "collision/pill_volume.h"

namespace {

// A power of two, so (i + 1) & (POSES - 1) goes from 1023 back to 0 without a division.
const int POSES = 1024;
// Bullet takes the height between the centres of the caps, so its capsule A is 2 + 2 * 0.5 = 3
// long in all.
const float RADIUS_A = 0.5f, HEIGHT_A = 2, RADIUS_B = 0.3f, HEIGHT_B = 1.5f;

btTransform to_bullet(const Matrix4 &p_m) {
	const float *e = p_m.elements;
	return btTransform(btMatrix3x3(e[0], e[4], e[8], e[1], e[5], e[9], e[2], e[6], e[10]), btVector3(e[12], e[13], e[14]));
}

// Parallel arrays: index i is the same placement in each form, and from[i] to to[i] is the segment
// cast at capsule a[i].
struct Poses {
	std::vector<Matrix4> a, b;
	std::vector<PosRot> a_posr, b_posr;
	std::vector<btTransform> a_bt, b_bt;
	std::vector<Vector3> from, to;

	Poses() {
		std::mt19937 rng(77);
		std::uniform_real_distribution<float> u(-1, 1);
		auto pose = [&](float p_extent) {
			Vector3 axis(u(rng), u(rng), u(rng));
			// A very short axis is replaced before it is normalized, since its direction would be
			// poorly defined.
			if (axis.length() < 0.1f) {
				axis = Vector3(0, 1, 0);
			}
			Matrix4 m;
			m.load_rotate(axis.get_normalized(), u(rng) * 3.14159f);
			m.set_translation(Vector3(u(rng), u(rng), u(rng)) * p_extent);
			return m;
		};
		for (int i = 0; i < POSES; i++) {
			a.push_back(pose(0.8f));
			b.push_back(pose(0.8f));
			PosRot pa, pb;
			convert_pos_rot(&a.back(), &pa);
			convert_pos_rot(&b.back(), &pb);
			a_posr.push_back(pa);
			b_posr.push_back(pb);
			a_bt.push_back(to_bullet(a.back()));
			b_bt.push_back(to_bullet(b.back()));
			Vector3 f(u(rng), u(rng), u(rng));
			// The segment's midpoint is A's centre plus half the random shift, at most 0.25 per
			// axis or about 0.43 in all. That is below RADIUS_A, so the segments cross the capsule
			// while rarely passing through its exact centre. Both ends lie more than 3 from the
			// centre, outside the capsule.
			from.push_back(a.back().get_translation() + f.get_normalized() * 4);
			to.push_back(a.back().get_translation() - f.get_normalized() * 4 + Vector3(u(rng), u(rng), u(rng)) * 0.5f);
		}
	}
};

const Poses &poses() {
	// Built on the first call and shared by the benchmarks, which call this before their timed
	// loops.
	static Poses p;
	return p;
}

void BM_CapsuleCapsule_Engine(benchmark::State &state) {
	const Poses &p = poses();
	// The shapes built in the loop point into these vectors, so they must not be resized while it
	// runs.
	std::vector<PosRot> a = p.a_posr, b = p.b_posr;
	int i = 0;
	for (auto _ : state) {
		CapsuleShape ca = { &a[i], RADIUS_A, HEIGHT_A };
		CapsuleShape cb = { &b[i], RADIUS_B, HEIGHT_B };
		CapsuleContact contact;
		benchmark::DoNotOptimize(collide_capsule_capsule(&ca, &cb, 0, &contact, 0));
		benchmark::DoNotOptimize(contact);
		i = (i + 1) & (POSES - 1);
	}
}
BENCHMARK(BM_CapsuleCapsule_Engine);

void BM_CapsuleCapsule_BulletGjkEpa(benchmark::State &state) {
	const Poses &p = poses();
	btCapsuleShape a(RADIUS_A, HEIGHT_A), b(RADIUS_B, HEIGHT_B);
	btVoronoiSimplexSolver simplex;
	btGjkEpaPenetrationDepthSolver epa;
	int i = 0;
	for (auto _ : state) {
		// Built anew for each pair, so the search does not start from the previous pair's axis;
		// the solvers are reused.
		btGjkPairDetector detector(&a, &b, &simplex, &epa);
		btGjkPairDetector::ClosestPointInput input;
		input.m_transformA = p.a_bt[i];
		input.m_transformB = p.b_bt[i];
		btPointCollector output;
		detector.getClosestPoints(input, output, nullptr);
		benchmark::DoNotOptimize(output.m_distance);
		benchmark::DoNotOptimize(output.m_normalOnBInWorld);
		i = (i + 1) & (POSES - 1);
	}
}
BENCHMARK(BM_CapsuleCapsule_BulletGjkEpa);

void BM_SegmentPill_Engine(benchmark::State &state) {
	const Poses &p = poses();
	// PillVolume is given height then radius, while btCapsuleShape below takes radius then height.
	PillVolume pill(HEIGHT_A, RADIUS_A);
	int i = 0;
	for (auto _ : state) {
		Vector3 point, normal;
		benchmark::DoNotOptimize(pill.intersect_segment(p.a[i], p.from[i], p.to[i], point, normal));
		benchmark::DoNotOptimize(point);
		i = (i + 1) & (POSES - 1);
	}
}
BENCHMARK(BM_SegmentPill_Engine);

void BM_SegmentPill_BulletRayTest(benchmark::State &state) {
	const Poses &p = poses();
	btCapsuleShape capsule(RADIUS_A, HEIGHT_A);
	btCollisionObject object;
	object.setCollisionShape(&capsule);
	int i = 0;
	for (auto _ : state) {
		btVector3 from(p.from[i].x, p.from[i].y, p.from[i].z), to(p.to[i].x, p.to[i].y, p.to[i].z);
		// A ray has no orientation, so both transforms carry an identity rotation and only the end
		// points differ.
		btTransform from_t(btMatrix3x3::getIdentity(), from), to_t(btMatrix3x3::getIdentity(), to);
		btCollisionWorld::ClosestRayResultCallback callback(from, to);
		// The capsule's pose is passed directly, so the object's own transform need not be updated
		// for each cast.
		btCollisionWorld::rayTestSingle(from_t, to_t, &object, &capsule, p.a_bt[i], callback);
		benchmark::DoNotOptimize(callback.m_hitPointWorld);
		i = (i + 1) & (POSES - 1);
	}
}
BENCHMARK(BM_SegmentPill_BulletRayTest);

} // namespace
