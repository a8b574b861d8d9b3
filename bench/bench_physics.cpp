#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "drivers/libc/time_posix.h"
#include "collision/convex_polygon_volume.h"
#include "collision/plane_volume.h"
#include "collision/sphere_volume.h"
#include "os/time.h"
#include "physics/broad_phase_basic.h"
#include "physics/narrow_pair.h"
#include "physics/physics.h"
#include "physics/rigid_body.h"
#include "physics/static_body.h"

// Whole physics steps against Bullet's discrete dynamics world (dynamic AABB
// tree broad phase, sequential impulses with 10 passes) on the same scenes:
// spheres falling into a box of static planes, and a resting pyramid of
// boxes. Every iteration is one step of 1/60 s; both engines run the same
// fixed number of steps, so they simulate the same stretch of time.

namespace {

const float STEP = 1.0f / 60.0f;
const int FALL_STEPS = 240; // 4 s: falling, landing and piling up
const int PYRAMID_STEPS = 300; // 5 s

// Reference records for the volumes, as the persistence registry hands them
// out in the engine.
class BenchOwner : public IObjOwner {
	enum {
		MAX_RECORDS = 32768
	};
	IObjShared records[MAX_RECORDS];
	int last = 0;

public:
	void _lock() override {}
	void _unlock() override {}
	IObjShared *allocate_ishared(IObj *p_obj) override {
		for (int i = 0; i < MAX_RECORDS; i++) {
			int idx = (last + i) % MAX_RECORDS;
			IObjShared &r = records[idx];
			if (r.obj) {
				continue;
			}
			r.check++;
			r.refcount = 0;
			r.thread_safe = false;
			r.obj = p_obj;
			last = idx;
			return &r;
		}
		return nullptr;
	}
	void deallocate_ishared(IObjShared *p_record) override {
		p_record->check++;
		p_record->obj = nullptr;
	}
	BenchOwner() {
		for (IObjShared &r : records) {
			r.obj = nullptr;
			r.refcount = 0;
			r.check = 0;
			r.thread_safe = false;
		}
	}
};

Time *clock_service = nullptr;

void ensure_environment() {
	static bool done = false;
	if (done) {
		return;
	}
	done = true;
	clock_service = new TimePosix;
	new BenchOwner;
	BroadPhaseBasic::set_as_default();
}

// Bodies placed one after another in one block, in creation order, so that
// neighbours in the scene are neighbours in memory, as an allocator that
// fills a fresh heap would place them. (A pair orders its two bodies by
// creation, not by address: where they lie changes the time, not the
// results.)
class BodyBlock {
	std::vector<unsigned char> bytes;
	size_t used = 0;
	std::vector<std::function<void()> > destroy;

public:
	explicit BodyBlock(size_t p_bytes) :
			bytes(p_bytes + 64) {}
	template <class T, class... Args>
	T *make(Args &&...p_args) {
		uintptr_t base = (uintptr_t)bytes.data();
		uintptr_t at = (base + used + alignof(T) - 1) & ~(uintptr_t)(alignof(T) - 1);
		used = at - base + sizeof(T);
		if (used > bytes.size()) {
			abort();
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

// Spheres of radius 0.5 on a grid of k by k columns, 1.2 apart, in layers,
// inside four walls and above a floor.
struct FallingScene {
	int columns;
	float half_width;

	explicit FallingScene(int p_count) {
		columns = p_count >= 5000 ? 20 : 10;
		half_width = columns * 1.2f * 0.5f + 0.6f;
	}
	Vector3 position(int p_index) const {
		int layer = p_index / (columns * columns);
		int in_layer = p_index % (columns * columns);
		float x = (in_layer % columns - (columns - 1) * 0.5f) * 1.2f;
		float z = (in_layer / columns - (columns - 1) * 0.5f) * 1.2f;
		// Odd layers shifted a little so the pile does not stand in columns.
		float shift = (layer & 1) ? 0.3f : 0.0f;
		return Vector3(x + shift, 1.0f + layer * 1.2f, z + shift);
	}
	// Normal and distance of the floor and the four walls, facing in.
	void planes(std::vector<std::pair<Vector3, float> > &r_planes) const {
		r_planes = { { Vector3(0, 1, 0), 0 }, { Vector3(1, 0, 0), -half_width }, { Vector3(-1, 0, 0), -half_width },
			{ Vector3(0, 0, 1), -half_width }, { Vector3(0, 0, -1), -half_width } };
	}
};

// --- Spheres falling into a box: this engine

void falling_spheres(benchmark::State &state, bool p_profiled) {
	ensure_environment();
	const int count = (int)state.range(0);
	FallingScene scene(count);
	Physics world(Physics::DEFAULT_MAX_ITERATIONS);

	std::vector<std::pair<Vector3, float> > planes;
	scene.planes(planes);
	BodyBlock block(planes.size() * (sizeof(StaticBody) + 16) + count * (sizeof(RigidBody) + 16));
	std::vector<StaticBody *> walls;
	for (const auto &p : planes) {
		IRef<Volume> v(memnew(PlaneVolume(Plane(p.first.x, p.first.y, p.first.z, p.second))));
		walls.push_back(block.make<StaticBody>(v));
		walls.back()->teleport(Matrix4());
		world.register_body(walls.back());
	}
	IRef<Volume> sphere(memnew(SphereVolume(0.5f)));
	std::vector<RigidBody *> balls;
	for (int i = 0; i < count; i++) {
		balls.push_back(block.make<RigidBody>(sphere, 1));
		Matrix4 t;
		t.set_translation(scene.position(i));
		balls.back()->set_transform(t);
		world.register_body(balls.back());
	}

	// Without the clock service the profiler books nothing: what its
	// timing areas cost shows as the difference.
	if (!p_profiled) {
		delete clock_service;
		clock_service = nullptr;
	}
	for (auto _ : state) {
		world.process(STEP);
	}
	if (!p_profiled) {
		clock_service = new TimePosix;
	}

	// How the pile stands after the steps, to compare with the run before a
	// change (the order of pairs and of floating-point operations may
	// change the pile, not its physics): bodies slower than 5 cm/s, the
	// mean and lowest height, the deepest contact.
	float lowest = 1e9f, highest = -1e9f;
	double sum_y = 0;
	int slow = 0;
	for (RigidBody *b : balls) {
		Vector3 p = b->get_transform().get_translation();
		lowest = std::min(lowest, p.y);
		highest = std::max(highest, p.y);
		sum_y += p.y;
		slow += b->get_linear_velocity().length() < 0.05f;
	}
	float deepest = 0;
	for (List<NarrowPair *>::Iterator *I = world.get_broad_phase()->get_narrow_pair_list()->begin(); I; I = I->next()) {
		for (int c = 0; c < I->get()->get_contact_count(); c++) {
			deepest = std::max(deepest, I->get()->get_contact(c)->depth);
		}
	}
	state.counters["lowest_y"] = lowest;
	state.counters["highest_y"] = highest;
	state.counters["mean_y"] = sum_y / count;
	state.counters["slow"] = slow;
	state.counters["deepest_mm"] = deepest * 1000;
	state.counters["pairs"] = world.get_broad_phase()->get_narrow_pair_list()->size();
}

void BM_FallingSpheres_Physics(benchmark::State &state) {
	falling_spheres(state, true);
}
BENCHMARK(BM_FallingSpheres_Physics)->Arg(100)->Arg(1000)->Arg(5000)->Iterations(FALL_STEPS)->Unit(benchmark::kMillisecond);

void BM_FallingSpheres_Physics_Unprofiled(benchmark::State &state) {
	falling_spheres(state, false);
}
BENCHMARK(BM_FallingSpheres_Physics_Unprofiled)->Arg(1000)->Iterations(FALL_STEPS)->Unit(benchmark::kMillisecond);

// --- The same with Bullet

struct BulletWorld {
	btDefaultCollisionConfiguration configuration;
	btCollisionDispatcher dispatcher{ &configuration };
	btDbvtBroadphase broadphase;
	btSequentialImpulseConstraintSolver solver;
	btDiscreteDynamicsWorld world{ &dispatcher, &broadphase, &solver, &configuration };
	std::vector<std::unique_ptr<btCollisionShape> > shapes;
	std::vector<std::unique_ptr<btMotionState> > states;
	std::vector<std::unique_ptr<btRigidBody> > bodies;

	BulletWorld() {
		world.setGravity(btVector3(0, -9.8f, 0));
		world.getSolverInfo().m_numIterations = 10;
	}
	~BulletWorld() {
		for (auto &b : bodies) {
			world.removeRigidBody(b.get());
		}
	}
	btRigidBody *add(btCollisionShape *p_shape, float p_mass, const btVector3 &p_origin) {
		btVector3 inertia(0, 0, 0);
		if (p_mass > 0) {
			p_shape->calculateLocalInertia(p_mass, inertia);
		}
		btTransform t;
		t.setIdentity();
		t.setOrigin(p_origin);
		states.emplace_back(new btDefaultMotionState(t));
		btRigidBody::btRigidBodyConstructionInfo info(p_mass, states.back().get(), p_shape, inertia);
		info.m_friction = 1.0f;
		info.m_restitution = 0.0f;
		info.m_linearDamping = 0.1f;
		info.m_angularDamping = 0.1f;
		bodies.emplace_back(new btRigidBody(info));
		world.addRigidBody(bodies.back().get());
		return bodies.back().get();
	}
};

void BM_FallingSpheres_Bullet(benchmark::State &state) {
	const int count = (int)state.range(0);
	FallingScene scene(count);
	BulletWorld bw;
	std::vector<std::pair<Vector3, float> > planes;
	scene.planes(planes);
	for (const auto &p : planes) {
		bw.shapes.emplace_back(new btStaticPlaneShape(btVector3(p.first.x, p.first.y, p.first.z), p.second));
		bw.add(bw.shapes.back().get(), 0, btVector3(0, 0, 0));
	}
	bw.shapes.emplace_back(new btSphereShape(0.5f));
	btCollisionShape *sphere = bw.shapes.back().get();
	for (int i = 0; i < count; i++) {
		Vector3 p = scene.position(i);
		bw.add(sphere, 1, btVector3(p.x, p.y, p.z));
	}

	for (auto _ : state) {
		bw.world.stepSimulation(STEP, 0);
	}

	float lowest = 1e9f, highest = -1e9f;
	for (size_t i = planes.size(); i < bw.bodies.size(); i++) {
		float y = bw.bodies[i]->getWorldTransform().getOrigin().y();
		lowest = std::min(lowest, y);
		highest = std::max(highest, y);
	}
	state.counters["lowest_y"] = lowest;
	state.counters["highest_y"] = highest;
	state.counters["pairs"] = bw.dispatcher.getNumManifolds();
}
BENCHMARK(BM_FallingSpheres_Bullet)->Arg(100)->Arg(1000)->Arg(5000)->Iterations(FALL_STEPS)->Unit(benchmark::kMillisecond);

// --- A pyramid of unit boxes, 10 at the base, 10 rows, on a plane

const int PYRAMID_ROWS = 10;

Vector3 pyramid_position(int p_row, int p_index) {
	float x = (p_index - (PYRAMID_ROWS - 1 - p_row) * 0.5f);
	return Vector3(x, 0.5f + p_row, 0);
}

void BM_BoxPyramid_Physics(benchmark::State &state) {
	ensure_environment();
	Physics world((int)state.range(0));
	StaticBody ground(IRef<Volume>(memnew(PlaneVolume(Plane(0, 1, 0, 0)))));
	ground.teleport(Matrix4());
	world.register_body(&ground);
	IRef<Volume> cube(memnew(ConvexPolygonVolume(Vector3(0.5f, 0.5f, 0.5f))));
	std::vector<std::unique_ptr<RigidBody> > boxes;
	std::vector<Vector3> start;
	for (int row = 0; row < PYRAMID_ROWS; row++) {
		for (int i = 0; i < PYRAMID_ROWS - row; i++) {
			boxes.emplace_back(new RigidBody(cube, 1));
			Matrix4 t;
			t.set_translation(pyramid_position(row, i));
			start.push_back(t.get_translation());
			boxes.back()->set_transform(t);
			world.register_body(boxes.back().get());
		}
	}

	for (auto _ : state) {
		world.process(STEP);
	}

	// Resting penetration: the deepest contact of the last step.
	float deepest = 0;
	for (List<NarrowPair *>::Iterator *I = world.get_broad_phase()->get_narrow_pair_list()->begin(); I; I = I->next()) {
		for (int c = 0; c < I->get()->get_contact_count(); c++) {
			deepest = std::max(deepest, I->get()->get_contact(c)->depth);
		}
	}
	float drift = 0;
	for (size_t i = 0; i < boxes.size(); i++) {
		drift = std::max(drift, boxes[i]->get_transform().get_translation().distance_to(start[i]));
	}
	state.counters["penetration_mm"] = deepest * 1000;
	state.counters["max_drift_mm"] = drift * 1000;
}
// With the world's default of 10 solver passes, and with 30.
BENCHMARK(BM_BoxPyramid_Physics)->Arg(Physics::DEFAULT_MAX_ITERATIONS)->Arg(30)->Iterations(PYRAMID_STEPS)->Unit(benchmark::kMicrosecond);

void BM_BoxPyramid_Bullet(benchmark::State &state) {
	BulletWorld bw;
	bw.shapes.emplace_back(new btStaticPlaneShape(btVector3(0, 1, 0), 0));
	bw.add(bw.shapes.back().get(), 0, btVector3(0, 0, 0));
	bw.shapes.emplace_back(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)));
	btCollisionShape *cube = bw.shapes.back().get();
	std::vector<Vector3> start;
	for (int row = 0; row < PYRAMID_ROWS; row++) {
		for (int i = 0; i < PYRAMID_ROWS - row; i++) {
			Vector3 p = pyramid_position(row, i);
			start.push_back(p);
			bw.add(cube, 1, btVector3(p.x, p.y, p.z));
		}
	}

	for (auto _ : state) {
		bw.world.stepSimulation(STEP, 0);
	}

	float deepest = 0;
	for (int m = 0; m < bw.dispatcher.getNumManifolds(); m++) {
		btPersistentManifold *manifold = bw.dispatcher.getManifoldByIndexInternal(m);
		for (int c = 0; c < manifold->getNumContacts(); c++) {
			deepest = std::max(deepest, -manifold->getContactPoint(c).getDistance());
		}
	}
	float drift = 0;
	for (size_t i = 0; i < start.size(); i++) {
		btVector3 o = bw.bodies[i + 1]->getWorldTransform().getOrigin();
		drift = std::max(drift, Vector3(o.x(), o.y(), o.z()).distance_to(start[i]));
	}
	state.counters["penetration_mm"] = deepest * 1000;
	state.counters["max_drift_mm"] = drift * 1000;
}
BENCHMARK(BM_BoxPyramid_Bullet)->Iterations(PYRAMID_STEPS)->Unit(benchmark::kMicrosecond);

} // namespace
