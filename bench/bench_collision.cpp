/*
 * Times one collision query per iteration, with each engine benchmark paired with a Bullet one.
 * Both sides of a pair call make_poses with the same seed and spread, which gives them the same
 * placements as Matrix4 and as btTransform, and then walk that list cyclically. Contacts go into a
 * small handler or collector whose total becomes the contacts/pair counter, so a pair can be
 * compared in results as well as in time. The box-box engine run also checks its contacts over the
 * whole pose list before timing starts. The engine runs call ensure_clock first.
 */
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionDispatch/btBoxBoxDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "drivers/libc/time_posix.h"
#include "collision/convex_polygon_volume.h"
#include "collision/convex_separator.h"
#include "collision/ellipsoid_volume.h"
#include "collision/gjk_separator.h"
#include "collision/sphere_convex_separator.h"
#include "collision/sphere_volume.h"
#include "os/time.h"

// Separation of one pair of volumes per iteration, against Bullet on the
// same random poses (about half of them overlapping): box-box by the convex
// separator against Bullet's box-box detector, sphere-box and
// ellipsoid-ellipsoid (portal separator) against Bullet's GJK with the EPA
// penetration solver.

namespace {

// Makes a clock only when none is registered, so the engine benchmarks can each call it, in
// whatever order or selection they run.
void ensure_clock() {
	if (!Time::get_singleton()) {
		new TimePosix;
	}
}

// Counts each reported contact and ignores the valid flag, unlike RecordingHandler, which keeps
// only the valid ones.
class CountingHandler : public VolumeContactHandler {
public:
	int contacts = 0;
	void add_contact(const VolumeContact &, bool) override { contacts++; }
};

// FNV-1a over the bit patterns of every contact's points (and its valid
// flag): equal checksums mean the same contacts, bit for bit.
class ChecksumHandler : public VolumeContactHandler {
	// Hashes the bit pattern, not the value, so 0.0 and -0.0 give different sums. The shifts feed
	// the low byte first whatever the machine's byte order. The hash depends on order: the same
	// contacts reported in another sequence change it.
	void add(float p_v) {
		uint32_t bits;
		memcpy(&bits, &p_v, sizeof(bits));
		for (int i = 0; i < 4; i++) {
			h = (h ^ ((bits >> (8 * i)) & 0xffu)) * 16777619u;
		}
	}

public:
	uint32_t h = 2166136261u;
	void add_contact(const VolumeContact &p_contact, bool p_valid) override {
		add(p_valid ? 1.0f : 0.0f);
		add(p_contact.point_A.x);
		add(p_contact.point_A.y);
		add(p_contact.point_A.z);
		add(p_contact.point_B.x);
		add(p_contact.point_B.y);
		add(p_contact.point_B.z);
	}
};

// Every valid contact, to compare two runs within a tolerance.
class RecordingHandler : public VolumeContactHandler {
public:
	std::vector<VolumeContact> contacts;
	void add_contact(const VolumeContact &p_contact, bool p_valid) override {
		if (p_valid) {
			contacts.push_back(p_contact);
		}
	}
	// Pairs contacts by index, so both runs must report them in the same order. A distance exactly
	// equal to the tolerance still matches, and two empty runs match.
	bool matches(const RecordingHandler &p_other, float p_tolerance) const {
		if (contacts.size() != p_other.contacts.size()) {
			return false;
		}
		for (size_t i = 0; i < contacts.size(); i++) {
			const VolumeContact &a = contacts[i];
			const VolumeContact &b = p_other.contacts[i];
			if ((a.point_A - b.point_A).length() > p_tolerance || (a.point_B - b.point_B).length() > p_tolerance) {
				return false;
			}
		}
		return true;
	}
};

// Bullet passes a negative depth for penetration, so points that are merely close, or touch at
// exactly 0, are left out of the count.
class BulletCounter : public btDiscreteCollisionDetectorInterface::Result {
public:
	int contacts = 0;
	void setShapeIdentifiersA(int, int) override {}
	void setShapeIdentifiersB(int, int) override {}
	void addContactPoint(const btVector3 &, const btVector3 &, btScalar p_depth) override {
		if (p_depth < 0) {
			contacts++;
		}
	}
};

// Must stay a power of two: the loops wrap their index with & (POSES - 1), so 255 is followed by
// 256 & 255 = 0.
const int POSES = 256;

// One placement of two bodies in both libraries' forms; bt_a and bt_b are derived from a and b and
// must be refreshed if those change.
struct Pose {
	Matrix4 a, b;
	btTransform bt_a, bt_b;
};

// The elements are stored by column while btMatrix3x3 takes rows, so the first row is e[0], e[4],
// e[8]. The translation sits in e[12] to e[14].
btTransform to_bt(const Matrix4 &p_m) {
	const float *e = p_m.elements;
	return btTransform(btMatrix3x3(e[0], e[4], e[8], e[1], e[5], e[9], e[2], e[6], e[10]), btVector3(e[12], e[13], e[14]));
}

// Random rigid poses, B about p_spread away from A.
std::vector<Pose> make_poses(unsigned p_seed, float p_spread) {
	// A fixed seed makes the list repeatable, which the comparison between libraries and the
	// recorded checksum both rely on.
	std::mt19937 rng(p_seed);
	std::uniform_real_distribution<float> u(-1, 1);
	std::vector<Pose> poses(POSES);
	for (Pose &p : poses) {
		Matrix4 *m[2] = { &p.a, &p.b };
		for (int k = 0; k < 2; k++) {
			// C++ leaves the order of these three draws to the compiler, so the same seed may give
			// other poses elsewhere.
			Vector3 axis(u(rng), u(rng), u(rng));
			axis.normalize();
			// A zero axis has no direction to rotate about, so the Y axis takes its place.
			if (axis.is_zero()) {
				axis = Vector3(0, 1, 0);
			}
			m[k]->load_rotate(axis, u(rng) * 3.14159f);
			// The offsets are per axis: A stays within 0.2 of the origin on each, B within
			// p_spread.
			float s = k == 0 ? 0.2f : p_spread;
			m[k]->set_translation(Vector3(u(rng) * s, u(rng) * s, u(rng) * s));
		}
		p.bt_a = to_bt(p.a);
		p.bt_b = to_bt(p.b);
	}
	return poses;
}

// --- Box against box

void BM_BoxBox_ConvexSeparator(benchmark::State &state) {
	ensure_clock();
	ConvexPolygonVolume box(Vector3(0.5f, 0.5f, 0.5f));
	ConvexSeparator sep;
	std::vector<Pose> poses = make_poses(1, 1.1f);
	// The contacts of every pose by the corners' projections, bit for bit
	// (points, hence depth and normal): equal before and after a change
	// that must keep them; and those of the separator's own box path (from
	// the rotations, these poses being rigid) within 1e-5 of them, as many.
	ConvexSeparator corners(false);
	// One checksum runs on across all poses, while the recorders in the loop are new for each
	// pose, so a mismatch is caught at the pose where it arises. All of this happens before the
	// timed loop and costs no measured time.
	ChecksumHandler checksum;
	for (const Pose &p : poses) {
		corners.separate(box, p.a, box, p.b, &checksum);
		RecordingHandler by_corners, by_box;
		corners.separate(box, p.a, box, p.b, &by_corners);
		sep.separate(box, p.a, box, p.b, &by_box);
		if (!by_box.matches(by_corners, 1e-5f)) {
			state.SkipWithError("box-box contacts differ from those of the corners");
			return;
		}
	}
	CountingHandler handler;
	size_t i = 0;
	for (auto _ : state) {
		// The index keeps growing and the mask wraps it, so iteration 256 uses pose 0 again.
		const Pose &p = poses[i++ & (POSES - 1)];
		sep.separate(box, p.a, box, p.b, &handler);
	}
	benchmark::DoNotOptimize(handler.contacts);
	// The cast avoids an integer division: 384 contacts in 256 iterations give 1.5, not 1.
	state.counters["contacts/pair"] = (double)handler.contacts / state.iterations();
	// The checksum also depends on the seed, spread, box size and POSES, so changing one of these
	// calls for a new recorded value even when the separator is untouched.
	state.counters["contacts_fnv"] = checksum.h;
	// Recorded before the separator was made faster (this compiler, x86-64).
	if (checksum.h != 32241946u) {
		state.SkipWithError("box-box contacts differ from the recorded run");
	}
}
BENCHMARK(BM_BoxBox_ConvexSeparator);

void BM_BoxBox_BulletBoxBoxDetector(benchmark::State &state) {
	btBoxShape box(btVector3(0.5f, 0.5f, 0.5f));
	std::vector<Pose> poses = make_poses(1, 1.1f);
	// Both sides use the same box shape; the detector keeps pointers to it, so the box must
	// outlive the detector.
	btBoxBoxDetector detector(&box, &box);
	BulletCounter result;
	size_t i = 0;
	for (auto _ : state) {
		const Pose &p = poses[i++ & (POSES - 1)];
		btDiscreteCollisionDetectorInterface::ClosestPointInput input;
		input.m_transformA = p.bt_a;
		input.m_transformB = p.bt_b;
		detector.getClosestPoints(input, result, nullptr);
	}
	benchmark::DoNotOptimize(result.contacts);
	state.counters["contacts/pair"] = (double)result.contacts / state.iterations();
}
BENCHMARK(BM_BoxBox_BulletBoxBoxDetector);

// --- Sphere against box

void BM_SphereBox_SphereConvexSeparator(benchmark::State &state) {
	ensure_clock();
	ConvexPolygonVolume box(Vector3(0.5f, 0.5f, 0.5f));
	SphereVolume sphere(0.5f);
	SphereConvexSeparator sep;
	std::vector<Pose> poses = make_poses(2, 1.0f);
	CountingHandler handler;
	size_t i = 0;
	for (auto _ : state) {
		const Pose &p = poses[i++ & (POSES - 1)];
		// The sphere takes pose b, the widely spread one, and the box pose a. The Bullet run swaps
		// its transforms in the same way, and the two must stay in step.
		sep.separate(sphere, p.b, box, p.a, &handler);
	}
	benchmark::DoNotOptimize(handler.contacts);
	state.counters["contacts/pair"] = (double)handler.contacts / state.iterations();
}
BENCHMARK(BM_SphereBox_SphereConvexSeparator);

void BM_SphereBox_BulletGjkEpa(benchmark::State &state) {
	btBoxShape box(btVector3(0.5f, 0.5f, 0.5f));
	btSphereShape sphere(0.5f);
	btVoronoiSimplexSolver simplex;
	btGjkEpaPenetrationDepthSolver epa;
	std::vector<Pose> poses = make_poses(2, 1.0f);
	int contacts = 0;
	size_t i = 0;
	for (auto _ : state) {
		const Pose &p = poses[i++ & (POSES - 1)];
		// A new detector for each pose, so that no separating axis is carried over from the
		// previous pair. The simplex and penetration solvers are shared by all iterations.
		btGjkPairDetector gjk(&sphere, &box, &simplex, &epa);
		btDiscreteCollisionDetectorInterface::ClosestPointInput input;
		input.m_transformA = p.bt_b;
		input.m_transformB = p.bt_a;
		btPointCollector out;
		gjk.getClosestPoints(input, out, nullptr);
		// Adds 0 or 1, so this side counts at most one contact per pair. A positive distance means
		// the shapes are apart.
		contacts += out.m_hasResult && out.m_distance < 0;
	}
	benchmark::DoNotOptimize(contacts);
	state.counters["contacts/pair"] = (double)contacts / state.iterations();
}
BENCHMARK(BM_SphereBox_BulletGjkEpa);

// --- Ellipsoid against ellipsoid

void BM_EllipsoidEllipsoid_PortalSeparator(benchmark::State &state) {
	ensure_clock();
	// The same six numbers are Bullet's scaling factors in the peer below; change them together.
	EllipsoidVolume a(Vector3(0.8f, 0.5f, 0.4f)), b(Vector3(0.6f, 0.3f, 0.7f));
	GJK_Separator sep;
	std::vector<Pose> poses = make_poses(3, 1.1f);
	CountingHandler handler;
	size_t i = 0;
	for (auto _ : state) {
		const Pose &p = poses[i++ & (POSES - 1)];
		sep.separate(a, p.a, b, p.b, &handler);
	}
	benchmark::DoNotOptimize(handler.contacts);
	state.counters["contacts/pair"] = (double)handler.contacts / state.iterations();
}
BENCHMARK(BM_EllipsoidEllipsoid_PortalSeparator);

void BM_EllipsoidEllipsoid_BulletGjkEpa(benchmark::State &state) {
	// A unit sphere scaled per axis is Bullet's ellipsoid.
	btVector3 center(0, 0, 0);
	btScalar radius = 1;
	btMultiSphereShape a(&center, &radius, 1), b(&center, &radius, 1);
	// The sphere's radius of 1 makes each scaling factor the length of a half axis.
	a.setLocalScaling(btVector3(0.8f, 0.5f, 0.4f));
	b.setLocalScaling(btVector3(0.6f, 0.3f, 0.7f));
	btVoronoiSimplexSolver simplex;
	btGjkEpaPenetrationDepthSolver epa;
	std::vector<Pose> poses = make_poses(3, 1.1f);
	int contacts = 0;
	size_t i = 0;
	for (auto _ : state) {
		const Pose &p = poses[i++ & (POSES - 1)];
		btGjkPairDetector gjk(&a, &b, &simplex, &epa);
		btDiscreteCollisionDetectorInterface::ClosestPointInput input;
		input.m_transformA = p.bt_a;
		input.m_transformB = p.bt_b;
		btPointCollector out;
		gjk.getClosestPoints(input, out, nullptr);
		contacts += out.m_hasResult && out.m_distance < 0;
	}
	benchmark::DoNotOptimize(contacts);
	state.counters["contacts/pair"] = (double)contacts / state.iterations();
}
BENCHMARK(BM_EllipsoidEllipsoid_BulletGjkEpa);

} // namespace
