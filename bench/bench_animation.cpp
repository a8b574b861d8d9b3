// The animation player: one pass of 100 animation nodes, each driving N
// bones (20, 60, 200) of its own skeleton with two animations cross-fading
// (100 keys per channel), against a glm loop doing the same work in the same
// run (key search, glm::mix, glm::slerp, the blend, matrix composition).
// The counter "allocs/pass" counts the engine's static-pool allocations of
// a pass. Then sampling alone: Animation::get_track_state against the same
// glm sampling. The ratios of each pair are what is reported.

#include <benchmark/benchmark.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <vector>

#include "animation/animation.h"
#include "animation/animation_set.h"
#include "drivers/libc/memory_pool_static_malloc.h"
#include "drivers/libc/time_posix.h"
#include "drivers/sdl/mutex_sdl.h"
#include "scene/nodes/animation_node.h"
#include "scene/nodes/skeleton_node.h"
#include "types/iapi/iapi_persist.h"

namespace {

const int NODES = 100;
// Keys per channel. They span LENGTH from end to end, so there are 99 intervals between them.
const int KEYS = 100;
const float LENGTH = 10.0f;
const float STEP = 1.0f / 60.0f;

// The static pool with a count of its allocations.
class CountingPool : public MemoryPoolStaticMalloc {
public:
	// Grows for as long as the pool lives and is never reset. A measurement takes the difference
	// of two readings, as the pass benchmark does around its loop over the players.
	long long allocations = 0;
	void *alloc(size_t p_bytes, const char *p_description) override {
		allocations++;
		return MemoryPoolStaticMalloc::alloc(p_bytes, p_description);
	}
	// Counts as one allocation whatever the new size is, so a buffer that grows in place still
	// shows up in the counter.
	void *realloc(void *p_ptr, size_t p_bytes) override {
		allocations++;
		return MemoryPoolStaticMalloc::realloc(p_ptr, p_bytes);
	}
};

// The initializer of first_pool runs before the constructor body, so it takes the singleton as it
// stood before the counting pool is made. Moving that read into the body after the new would lose
// this order.
struct Engine {
	// The pool start-up made, kept for the program's lifetime.
	MemoryPoolStatic *first_pool = MemoryPoolStatic::get_singleton();
	CountingPool *pool;
	Engine() {
		// Both pools allocate with malloc, so blocks from the first one
		// are freed correctly through this one.
		pool = new CountingPool;
		Mutex_SDL::set_as_default();
		new IAPI_Persist;
		memnew(TimePosix);
	}
};

// The static is built on the first call and shared afterwards. Each benchmark that uses engine
// objects must call this before it makes any, since a filter may run one benchmark alone.
Engine &engine() {
	static Engine e;
	return e;
}

// Deterministic key values of bone b, animation a, key k.
glm::vec3 key_location(int a, int b, int k) { return glm::vec3(0.01f * k + a, 0.02f * b, 0.5f * (k % 3)); }
// The axis depends on the animation, (1, 2, 3) for 0 and (1, 3, 3) for 1, so the cross-fade blends
// between different axes and not just angles. Neighbouring keys are 0.05 radians apart.
glm::quat key_rotation(int a, int b, int k) { return glm::angleAxis(0.05f * k + 0.3f * a + 0.01f * b, glm::normalize(glm::vec3(1, 2 + a, 3))); }
glm::vec3 key_scale(int a, int b, int k) { return glm::vec3(1.0f + 0.001f * k, 1.0f + 0.002f * b, 1.0f + 0.1f * a); }
// The first key falls on 0 and the last on LENGTH: 10 * 99 / 99 = 10. Keys are about 0.101 s
// apart. LENGTH being a float keeps the division from truncating.
float key_time(int k) { return LENGTH * k / (KEYS - 1); }

// The keys are added with the bone number as the track index, so tracks have to be added in bone
// order, one per bone.
IRef<Animation> make_animation(int a, int p_bones) {
	IRef<Animation> anim(memnew(Animation));
	for (int b = 0; b < p_bones; b++) {
		anim->add_track(String(":bone") + String::num(b));
		for (int k = 0; k < KEYS; k++) {
			const glm::vec3 l = key_location(a, b, k);
			const glm::quat r = key_rotation(a, b, k);
			const glm::vec3 s = key_scale(a, b, k);
			anim->add_location_key(b, key_time(k), Vector3(l.x, l.y, l.z));
			// Quat is given w last here, while the glm::quat constructor used in GlmAccumulator
			// takes w first.
			anim->add_rotation_key(b, key_time(k), Quat(r.x, r.y, r.z, r.w));
			anim->add_scale_key(b, key_time(k), Vector3(s.x, s.y, s.z));
		}
	}
	anim->set_length(LENGTH);
	anim->set_loop(true);
	return anim;
}

struct Scene {
	std::vector<IRef<SkeletonNode> > skeletons;
	std::vector<IRef<AnimationNode> > players;
};

void build_scene(Scene &r_scene, int p_bones) {
	IRef<AnimationSet> set(memnew(AnimationSet));
	set->add_animation("walk", make_animation(0, p_bones));
	set->add_animation("run", make_animation(1, p_bones));
	// Long enough that every measured pass is inside the cross-fade.
	set->add_blend_time("walk", "run", 1e6f);
	// All nodes share the one animation set; each has its own skeleton and player.
	for (int n = 0; n < NODES; n++) {
		IRef<SkeletonNode> skeleton(memnew(SkeletonNode));
		skeleton->set_bone_count(p_bones);
		for (int b = 0; b < p_bones; b++) {
			// The bones form a single chain: bone 0 is the root with parent -1, and each other
			// bone hangs from the one before it.
			skeleton->add_bone(b, String("bone") + String::num(b), Matrix4(), b == 0 ? -1 : b - 1);
		}
		IRef<AnimationNode> player(memnew(AnimationNode));
		skeleton->add_child(player);
		player->set_animation_set(set);
		player->play("walk");
		// Staggers the nodes, from 0.5 s for node 0 to 1.49 s for node 99, so that they don't all
		// sample the same place in "walk".
		player->process(0.5f + 0.01f * n);
		// Switching while "walk" plays is what brings in the blend time set above. The step after
		// it is processed here, so that the first step of "run" stays out of the measured passes.
		player->play("run");
		player->process(STEP);
		r_scene.skeletons.push_back(skeleton);
		r_scene.players.push_back(player);
	}
}

void BM_AnimationPlayer_Pass(benchmark::State &state) {
	Engine &e = engine();
	const int bones = (int)state.range(0);
	Scene scene;
	build_scene(scene, bones);
	long long allocations = 0;
	long long passes = 0;
	for (auto _ : state) {
		// Read inside the loop, so allocations made while building the scene are not counted.
		const long long before = e.pool->allocations;
		for (IRef<AnimationNode> &p : scene.players) {
			p->process(STEP);
		}
		allocations += e.pool->allocations - before;
		passes++;
	}
	benchmark::DoNotOptimize(scene.skeletons[0]->get_bone_pose(0).elements[12]);
	state.counters["bones"] = bones;
	state.counters["allocs/pass"] = passes ? (double)allocations / passes : 0;
	state.counters["fading"] = scene.players[0]->get_animation_pos() < 1e6f ? 1 : 0;
}
BENCHMARK(BM_AnimationPlayer_Pass)->Arg(20)->Arg(60)->Arg(200)->Unit(benchmark::kMillisecond);

// The same data as plain arrays, sampled and blended with glm.
struct GlmTrack {
	// Parallel arrays: index k is the same key in all four. The times must be ascending, as
	// glm_sample searches them by halves.
	std::vector<float> times;
	std::vector<glm::vec3> locations;
	std::vector<glm::quat> rotations;
	std::vector<glm::vec3> scales;
};

// The starting values are never blended in: the "walk" call has weight 1 and overwrites all three
// before "run" is mixed over them.
struct GlmAccumulator {
	glm::vec3 location = glm::vec3(0);
	glm::quat rotation = glm::quat(1, 0, 0, 0);
	glm::vec3 scale = glm::vec3(0);
};

// Finds the first key later than p_time and interpolates from the key before it. At 0.5 s that is
// key 5 (0.505), so i = 4 and c = (0.5 - 0.404) / 0.101, about 0.95. The track needs at least one
// key, since front() is taken when the search ends at the beginning.
template <class T, class F>
T glm_sample(const GlmTrack &p_track, const std::vector<T> &p_values, float p_time, F p_interpolate) {
	const std::vector<float> &t = p_track.times;
	auto it = std::upper_bound(t.begin(), t.end(), p_time);
	if (it == t.begin()) {
		return p_values.front();
	}
	// At or past the last key there is no next one to interpolate to; going on would read t[i + 1]
	// beyond the array.
	if (it == t.end()) {
		return p_values.back();
	}
	const size_t i = (size_t)(it - t.begin()) - 1;
	// The divisor can't be zero: t[i] is at most p_time and t[i + 1] is strictly greater.
	const float c = (p_time - t[i]) / (t[i + 1] - t[i]);
	return p_interpolate(p_values[i], p_values[i + 1], c);
}

// Plain functions around glm's overloaded templates, so that glm_sample can deduce the type of its
// interpolator.
glm::vec3 mix3(const glm::vec3 &a, const glm::vec3 &b, float c) { return glm::mix(a, b, c); }
glm::quat slerp4(const glm::quat &a, const glm::quat &b, float c) { return glm::slerp(a, b, c); }

// Layers one animation on a bone's accumulator. Calls for a bone must start with weight 1, which
// replaces what the previous pass left; later calls mix over that by their weight.
void glm_apply(const GlmTrack &p_track, float p_time, float p_weight, GlmAccumulator &r_acc, glm::mat4 &r_out) {
	const glm::vec3 l = glm_sample(p_track, p_track.locations, p_time, mix3);
	const glm::quat r = glm_sample(p_track, p_track.rotations, p_time, slerp4);
	const glm::vec3 s = glm_sample(p_track, p_track.scales, p_time, mix3);
	if (p_weight >= 1.0f) {
		r_acc.location = l;
		r_acc.rotation = r;
		r_acc.scale = s;
	} else {
		r_acc.location = glm::mix(r_acc.location, l, p_weight);
		r_acc.rotation = glm::normalize(glm::slerp(r_acc.rotation, r, p_weight));
		r_acc.scale = glm::mix(r_acc.scale, s, p_weight);
	}
	// Scale acts first, then rotation, then translation. Each call writes the matrix, so the one
	// from "run" replaces the one from "walk".
	r_out = glm::translate(glm::mat4(1.0f), r_acc.location) * glm::mat4_cast(r_acc.rotation) * glm::scale(glm::mat4(1.0f), r_acc.scale);
}

// Uses the same key functions as make_animation, so both sides of each pair hold equal data. A
// change to the keys belongs in those functions.
GlmTrack glm_track(int a, int b) {
	GlmTrack t;
	for (int k = 0; k < KEYS; k++) {
		t.times.push_back(key_time(k));
		t.locations.push_back(key_location(a, b, k));
		t.rotations.push_back(key_rotation(a, b, k));
		t.scales.push_back(key_scale(a, b, k));
	}
	return t;
}

void BM_AnimationPlayer_Glm(benchmark::State &state) {
	const int bones = (int)state.range(0);
	std::vector<GlmTrack> walk, run;
	for (int b = 0; b < bones; b++) {
		walk.push_back(glm_track(0, b));
		run.push_back(glm_track(1, b));
	}
	// One entry per node and bone, at n * bones + b. The cast makes the product a size_t before it
	// is taken.
	std::vector<GlmAccumulator> acc((size_t)NODES * bones);
	std::vector<glm::mat4> poses((size_t)NODES * bones);
	std::vector<float> pos(NODES), fade_pos(NODES);
	for (int n = 0; n < NODES; n++) {
		pos[n] = 0.5f + 0.01f * n;
		fade_pos[n] = STEP;
	}
	for (auto _ : state) {
		for (int n = 0; n < NODES; n++) {
			// The same 1e6 s fade as in build_scene. The first weight is about 1.7e-8, yet
			// glm_apply has no shortcut for small weights, so the whole blend is computed.
			const float w = fade_pos[n] / 1e6f;
			for (int b = 0; b < bones; b++) {
				const size_t i = (size_t)n * bones + b;
				glm_apply(walk[b], pos[n], 1.0f, acc[i], poses[i]);
				glm_apply(run[b], fade_pos[n], w, acc[i], poses[i]);
			}
			// "walk" wraps as the looped animation does: 9.99 + 1/60 becomes about 0.007.
			pos[n] = std::fmod(pos[n] + STEP, LENGTH);
			fade_pos[n] += STEP;
		}
		benchmark::DoNotOptimize(poses.data());
	}
	state.counters["bones"] = bones;
}
BENCHMARK(BM_AnimationPlayer_Glm)->Arg(20)->Arg(60)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_TrackState_Engine(benchmark::State &state) {
	engine();
	IRef<Animation> anim = make_animation(0, 1);
	float t = 0;
	Animation::TrackState s;
	for (auto _ : state) {
		anim->get_track_state(0, t, s);
		benchmark::DoNotOptimize(s);
		// About seven samples fall in each key interval, at varying fractions, and a sweep takes
		// about 730 samples. BM_TrackState_Glm must use the same step and reset for the two to be
		// comparable.
		t += 0.0137f;
		if (t > LENGTH) {
			t = 0;
		}
	}
}
BENCHMARK(BM_TrackState_Engine);

void BM_TrackState_Glm(benchmark::State &state) {
	const GlmTrack track = glm_track(0, 0);
	float t = 0;
	for (auto _ : state) {
		glm::vec3 l = glm_sample(track, track.locations, t, mix3);
		glm::quat r = glm_sample(track, track.rotations, t, slerp4);
		glm::vec3 s = glm_sample(track, track.scales, t, mix3);
		// Each result is marked as used; otherwise the compiler could drop the sampling of a
		// channel nobody reads.
		benchmark::DoNotOptimize(l);
		benchmark::DoNotOptimize(r);
		benchmark::DoNotOptimize(s);
		t += 0.0137f;
		if (t > LENGTH) {
			t = 0;
		}
	}
}
BENCHMARK(BM_TrackState_Glm);

} // namespace
