// Particle and skeleton nodes against plain loops doing the same arithmetic
// (the skeleton's against glm), measured in the same run; each engine case
// reports the peer's time per iteration and the ratio engine / peer:
// - update of 10,000 live particles with gravity, radial and tangential
//   acceleration (static volume included), against the same arithmetic on
//   a plain array;
// - draw of those particles into the OpenGL driver's render list (needs a
//   display: an SDL window is opened), with the number of list elements;
// - 100 bones as a chain and as a tree: set_bone_pose on each, then
//   process(true), against the same products with glm; and an idle process.
#include <benchmark/benchmark.h>

#include <SDL/SDL.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "drivers/libc/time_posix.h"
#include "drivers/opengl/renderer_gl14.h"
#include "drivers/sdl/mutex_sdl.h"
#include "physics/broad_phase_basic.h"
#include "scene/main/scene_main_loop.h"
#include "scene/nodes/camera_node.h"
#include "scene/nodes/particle_system_node.h"
#include "scene/nodes/scene_node.h"
#include "scene/nodes/skeleton_node.h"
#include "types/iapi/iapi_persist.h"

namespace {

const int PARTICLES = 10000;
const int BONES = 100;

// Process-wide setup, run once through the static in registry(). The default mutex is set before
// IAPI_Persist is constructed, and the object stays for the rest of the run.
struct Registry {
	IAPI_Persist *persist = nullptr;
	Registry() {
		Mutex_SDL::set_as_default();
		persist = new IAPI_Persist;
	}
};

Registry &registry() {
	static Registry r;
	return r;
}

// Runs the peer as often as the engine ran and returns the mean time in nanoseconds. p_iterations
// must be above zero, since it is the divisor.
template <class F>
double peer_ns_per_iteration(int64_t p_iterations, F p_body) {
	auto start = std::chrono::steady_clock::now();
	for (int64_t i = 0; i < p_iterations; i++) {
		p_body();
	}
	auto end = std::chrono::steady_clock::now();
	return std::chrono::duration<double, std::nano>(end - start).count() / (double)p_iterations;
}

// An engine time of 300 ns against a peer time of 100 ns gives a ratio of 3, so lower is better
// for the engine. A peer time of zero reports 0 instead of dividing by it.
void report(benchmark::State &state, double p_engine_ns, double p_peer_ns) {
	state.counters["peer_ns"] = p_peer_ns;
	state.counters["ratio"] = p_peer_ns > 0 ? p_engine_ns / p_peer_ns : 0;
}

// A node holding PARTICLES live particles that never die.
IRef<ParticleSystemNode> full_particle_node() {
	registry();
	IRef<ParticleSystemNode> n(memnew(ParticleSystemNode));
	n->set("max_particles", Variant(PARTICLES));
	n->set("systems/0/energy_min", Variant(1e9));
	n->set("systems/0/energy_max", Variant(1e9));
	n->set("systems/0/spread", Variant(0.8));
	n->set("systems/0/gravity_min", Variant(0.5));
	n->set("systems/0/gravity_max", Variant(1.0));
	n->set("systems/0/radial_acc_min", Variant(-1.0));
	n->set("systems/0/radial_acc_max", Variant(-0.5));
	n->set("systems/0/tang_acc_min", Variant(0.5));
	n->set("systems/0/tang_acc_max", Variant(1.0));
	// A rate of 100000 times the 0.1 step below makes 10000, exactly PARTICLES, so one update is
	// meant to fill the node. The rate then goes to zero, so that later updates have nothing to
	// emit.
	n->set("systems/0/emission_rate", Variant((double)PARTICLES * 10));
	n->update(0.1f);
	n->set("systems/0/emission_rate", Variant(0.0));
	return n;
}

// The update benchmark fills this by position, so the field order must match its initializer list.
struct PlainParticle {
	float px, py, pz, vx, vy, vz;
	float energy, age, gravity, radial, tangential, size, size_rate;
};

// Moves each particle one step and writes to r_extents the largest absolute x, y and z, the half
// sizes of an origin-centred box. Velocity is advanced first, and the new velocity then moves the
// position.
void plain_update(std::vector<PlainParticle> &p_particles, float p_dt, float *r_extents) {
	float ex = 0, ey = 0, ez = 0;
	for (PlainParticle &p : p_particles) {
		p.energy -= p_dt;
		p.age += p_dt;
		float rx = p.px, ry = p.py, rz = p.pz;
		float rl = std::sqrt(rx * rx + ry * ry + rz * rz);
		// A particle at the origin has no radial direction; skipping the division leaves a zero
		// vector instead of NaN.
		if (rl > 0) {
			rx /= rl;
			ry /= rl;
			rz /= rl;
		}
		// velocity x (0, -9.8, 0)
		float tx = p.vz * 9.8f, ty = 0, tz = -p.vx * 9.8f;
		// The cross product with a vertical vector has no y part, so x and z give the full length.
		// A velocity of (3, 0, 4) gives (39.2, 0, -29.4), length 49, and so the direction (0.8, 0,
		// -0.6). Purely vertical motion gives length 0 and no tangential push.
		float tl = std::sqrt(tx * tx + tz * tz);
		if (tl > 0) {
			tx /= tl;
			tz /= tl;
		}
		float ax = rx * p.radial + tx * p.tangential;
		float ay = ry * p.radial + ty * p.tangential - 9.8f * p.gravity;
		float az = rz * p.radial + tz * p.tangential;
		p.vx += ax * p_dt;
		p.vy += ay * p_dt;
		p.vz += az * p_dt;
		p.px += p.vx * p_dt;
		p.py += p.vy * p_dt;
		p.pz += p.vz * p_dt;
		p.size += p_dt * p.size_rate;
	}
	for (const PlainParticle &p : p_particles) {
		// The box is symmetric, so the farther side decides: x values from -3 to 2 give 3.
		ex = std::max(ex, std::fabs(p.px));
		ey = std::max(ey, std::fabs(p.py));
		ez = std::max(ez, std::fabs(p.pz));
	}
	r_extents[0] = ex;
	r_extents[1] = ey;
	r_extents[2] = ez;
}

void BM_ParticleSystemNode_Update(benchmark::State &state) {
	IRef<ParticleSystemNode> n = full_particle_node();
	// A node that is not full would do less work than the plain array, so the case is skipped
	// rather than reported.
	if (n->get_live_count() != PARTICLES) {
		state.SkipWithError("the node did not fill up");
		return;
	}
	std::vector<PlainParticle> plain(PARTICLES);
	for (int i = 0; i < PARTICLES; i++) {
		const Particle &p = n->get_particle(i);
		// Copied before the timed loop, so that both sides start from the same particles.
		plain[i] = { p.position.x, p.position.y, p.position.z, p.velocity.x, p.velocity.y, p.velocity.z, p.energy, p.age, p.gravity,
			p.radial_acceleration, p.tangential_acceleration, p.size, p.size_rate };
	}
	// Timed by hand as well, because the ratio needs the engine's mean time inside this function.
	// The iteration count is reused for the peer.
	auto start = std::chrono::steady_clock::now();
	int64_t iterations = 0;
	for (auto _ : state) {
		n->update(1e-4f);
		iterations++;
	}
	double engine = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / (double)iterations;
	float extents[3];
	double peer = peer_ns_per_iteration(iterations, [&]() {
		plain_update(plain, 1e-4f, extents);
		benchmark::DoNotOptimize(extents);
		benchmark::ClobberMemory();
	});
	report(state, engine, peer);
	state.counters["live"] = n->get_live_count();
}

struct Window {
	bool ok = false;
	Window() {
		// A failed SDL_Init short-circuits the mode call, and ok stays false in either case. The
		// depth of 0 asks for the display's current one.
		if (SDL_Init(SDL_INIT_VIDEO) != 0 || !SDL_SetVideoMode(64, 64, 0, SDL_OPENGL)) {
			fprintf(stderr, "bench_visual_nodes: no OpenGL window (is DISPLAY set?)\n");
			return;
		}
		ok = true;
	}
};

void BM_ParticleSystemNode_Draw(benchmark::State &state) {
	static Window window;
	if (!window.ok) {
		state.SkipWithError("no OpenGL window");
		return;
	}
	registry();
	BroadPhaseBasic::set_as_default();
	// The library may call this function several times while it settles the iteration count. The
	// static makes the clock at most once, and only if none is registered yet.
	static TimePosix *time = Time::get_singleton() ? nullptr : memnew(TimePosix);
	(void)time;
	// Created after the window, whose OpenGL context the driver needs.
	Renderer_GL14 *r = memnew(Renderer_GL14);
	{
		// This block ends before memdelete, so the loop, the nodes and the render data are
		// destroyed while the renderer still exists.
		SceneMainLoop loop;
		IRef<SceneNode> root(memnew(SceneNode));
		loop.set_scene_tree(root);
		IRef<CameraNode> camera(memnew(CameraNode));
		root->add_child(camera);
		camera->set_as_current();
		IRef<ParticleSystemNode> n = full_particle_node();
		SpatialRenderData data;
		int elements = 0;
		for (auto _ : state) {
			r->frame_begin();
			n->draw(data);
			elements = r->get_render_list().get_element_count();
		}
		state.counters["list_elements"] = elements;
		// One more frame is begun and the scene tree is emptied while the nodes and the renderer
		// are still alive; keep both steps inside the block.
		r->frame_begin();
		loop.set_scene_tree(IRef<SceneNode>());
	}
	memdelete(r);
}

struct BoneSet {
	std::vector<int> parents;
	std::vector<Matrix4> rests, poses;
};

BoneSet bones(bool p_tree) {
	BoneSet b;
	for (int i = 0; i < BONES; i++) {
		// Bone 0 is the root. In the tree, bones 1 to 3 hang from bone 0 and bones 4 to 6 from
		// bone 1; in the chain, each hangs from the one before. A parent's index is lower than its
		// child's in both shapes, which the glm loop relies on.
		b.parents.push_back(i == 0 ? -1 : (p_tree ? (i - 1) / 3 : i - 1));
		Matrix4 rest;
		rest.load_rotate(Vector3(0, 0, 1), 0.01f * i);
		rest.set_translation(Vector3(0, 1, 0));
		b.rests.push_back(rest);
		Matrix4 pose;
		pose.load_rotate(Vector3(1, 0, 0), 0.02f * i);
		b.poses.push_back(pose);
	}
	return b;
}

void skeleton_case(benchmark::State &state, bool p_tree) {
	registry();
	BoneSet set = bones(p_tree);
	IRef<SkeletonNode> s(memnew(SkeletonNode));
	s->set_bone_count(BONES);
	for (int i = 0; i < BONES; i++) {
		s->add_bone(i, String("b") + String::num(i), set.rests[i], set.parents[i]);
	}
	auto start = std::chrono::steady_clock::now();
	int64_t iterations = 0;
	for (auto _ : state) {
		for (int i = 0; i < BONES; i++) {
			// All poses are written again in each iteration, matched by the peer's loop that
			// reloads all its pose matrices.
			s->set_bone_pose(i, set.poses[i]);
		}
		s->process(true);
		iterations++;
	}
	double engine = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / (double)iterations;

	std::vector<glm::mat4> rest(BONES), pose(BONES), inverse(BONES), global(BONES), skin(BONES);
	for (int i = 0; i < BONES; i++) {
		rest[i] = glm::make_mat4(set.rests[i].elements);
		// The inverses come from the node, outside both timed parts, so the peer measures only the
		// per-frame products.
		inverse[i] = glm::make_mat4(s->get_bone_rest_global_inverse(i).elements);
	}
	double peer = peer_ns_per_iteration(iterations, [&]() {
		for (int i = 0; i < BONES; i++) {
			pose[i] = glm::make_mat4(set.poses[i].elements);
		}
		for (int i = 0; i < BONES; i++) {
			glm::mat4 local = rest[i] * pose[i];
			int p = set.parents[i];
			// global[p] is already up to date here because parents come earlier in the array.
			global[i] = p < 0 ? local : global[p] * local;
			skin[i] = global[i] * inverse[i];
		}
		benchmark::DoNotOptimize(skin.data());
		benchmark::ClobberMemory();
	});
	report(state, engine, peer);
}

void BM_SkeletonNode_Chain(benchmark::State &state) {
	skeleton_case(state, false);
}

// Has the same number of bones as the chain but is far shallower: bone 99 reaches the root in 4
// steps (32, 10, 3, 0) instead of 99.
void BM_SkeletonNode_Tree(benchmark::State &state) {
	skeleton_case(state, true);
}

void BM_SkeletonNode_IdleProcess(benchmark::State &state) {
	registry();
	IRef<SkeletonNode> s(memnew(SkeletonNode));
	s->set_bone_count(BONES);
	for (int i = 0; i < BONES; i++) {
		// i - 1 makes a chain and also gives the root its parent of -1.
		s->add_bone(i, String("b") + String::num(i), Matrix4(), i - 1);
	}
	// Run once before timing, so the work left over from adding the bones is not counted as idle
	// time.
	s->process(true);
	for (auto _ : state) {
		s->process(true);
	}
}

} // namespace

BENCHMARK(BM_ParticleSystemNode_Update)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParticleSystemNode_Draw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkeletonNode_Chain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkeletonNode_Tree)->Unit(benchmark::kMicrosecond);
// Without a unit the time is shown in nanoseconds, the library's default, unlike the cases above.
BENCHMARK(BM_SkeletonNode_IdleProcess);
