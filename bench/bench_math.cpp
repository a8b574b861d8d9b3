// Vector math against glm on the same inputs: matrix product and inverse,
// quaternion slerp and product, vector normalization. Each case runs ten
// million operations over a ring of 1024 prepared inputs.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "types/math/matrix4.h"
#include "types/math/quat.h"
#include "types/math/vector3.h"

namespace {

// Must stay a power of two, because each loop wraps its index with a mask: at 1023, (1023 + 1) &
// 1023 gives 0. With 1000, the mask 999 would turn 8 into 0 and the loop would see just inputs 0
// to 7.
const int RING = 1024;
const int64_t OPS = 10000000;

// The engine's and glm's vectors are filled in step, so one index gives both libraries the same
// values.
struct Inputs {
	std::vector<Matrix4> ma, mb;
	std::vector<glm::mat4> ga, gb;
	std::vector<Quat> qa, qb;
	std::vector<glm::quat> gqa, gqb;
	std::vector<Vector3> v;
	std::vector<glm::vec3> gv;
	std::vector<float> t;

	Inputs() {
		std::mt19937 gen(1);
		auto u = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen); };
		for (int i = 0; i < RING; i++) {
			Matrix4 a, b;
			// The axis keeps z at 0.5 or more, so its length cannot be zero when it is normalized.
			a.load_rotate(Vector3(u(-1, 1), u(-1, 1), u(0.5f, 1)).get_normalized(), u(-3, 3));
			a.scale(u(0.5f, 2), u(0.5f, 2), u(0.5f, 2));
			a.set_translation(Vector3(u(-10, 10), u(-10, 10), u(-10, 10)));
			for (int k = 0; k < 16; k++) {
				// k % 5 == 0 picks elements 0, 5, 10 and 15, the diagonal. Adding 4 puts these
				// between 3 and 5 while the others stay within -1 to 1, which keeps the matrix
				// well away from singular for the inverse cases.
				b.elements[k] = u(-1, 1) + ((k % 5 == 0) ? 4.0f : 0.0f);
			}
			ma.push_back(a);
			mb.push_back(b);
			ga.push_back(glm::make_mat4(a.elements));
			gb.push_back(glm::make_mat4(b.elements));
			// The last component starts at 0.2, so the quaternion has a nonzero length to divide
			// by.
			Quat p = Quat(u(-1, 1), u(-1, 1), u(-1, 1), u(0.2f, 1)).normalize();
			Quat q = Quat(u(-1, 1), u(-1, 1), u(-1, 1), u(0.2f, 1)).normalize();
			qa.push_back(p);
			qb.push_back(q);
			// glm's constructor takes w first, so the components are passed by name rather than in
			// the order drawn above.
			gqa.push_back(glm::quat(p.w, p.x, p.y, p.z));
			gqb.push_back(glm::quat(q.w, q.x, q.y, q.z));
			Vector3 w(u(-10, 10), u(-10, 10), u(-10, 10));
			v.push_back(w);
			gv.push_back(glm::vec3(w.x, w.y, w.z));
			t.push_back(u(0, 1));
		}
	}
};

// The inputs are built on the first call and shared afterwards. Each case calls this before its
// loop, which keeps the building out of the measured time.
const Inputs &inputs() {
	static Inputs in;
	return in;
}

void BM_Matrix4_Multiply(benchmark::State &state) {
	const Inputs &in = inputs();
	int i = 0;
	Matrix4 r;
	for (auto _ : state) {
		r.mul(in.ma[i], in.mb[i]);
		benchmark::DoNotOptimize(r);
		i = (i + 1) & (RING - 1);
	}
}

void BM_Glm_Mat4_Multiply(benchmark::State &state) {
	const Inputs &in = inputs();
	int i = 0;
	for (auto _ : state) {
		glm::mat4 r = in.ga[i] * in.gb[i];
		benchmark::DoNotOptimize(r);
		i = (i + 1) & (RING - 1);
	}
}

void BM_Matrix4_Inverse(benchmark::State &state) {
	const Inputs &in = inputs();
	int i = 0;
	for (auto _ : state) {
		// The inverse is taken in place and the inputs are const, so each pass works on a fresh
		// copy, whose cost is part of the time.
		Matrix4 r = in.mb[i];
		bool ok = r.set_as_inverse();
		benchmark::DoNotOptimize(ok);
		benchmark::DoNotOptimize(r);
		i = (i + 1) & (RING - 1);
	}
}

void BM_Glm_Mat4_Inverse(benchmark::State &state) {
	const Inputs &in = inputs();
	int i = 0;
	for (auto _ : state) {
		glm::mat4 r = glm::inverse(in.gb[i]);
		benchmark::DoNotOptimize(r);
		i = (i + 1) & (RING - 1);
	}
}

void BM_Quat_Slerp(benchmark::State &state) {
	const Inputs &in = inputs();
	int i = 0;
	Quat r;
	for (auto _ : state) {
		r.slerp(in.qa[i], in.qb[i], in.t[i]);
		benchmark::DoNotOptimize(r);
		i = (i + 1) & (RING - 1);
	}
}

void BM_Glm_Quat_Slerp(benchmark::State &state) {
	const Inputs &in = inputs();
	int i = 0;
	for (auto _ : state) {
		glm::quat r = glm::slerp(in.gqa[i], in.gqb[i], in.t[i]);
		benchmark::DoNotOptimize(r);
		i = (i + 1) & (RING - 1);
	}
}

void BM_Quat_Product(benchmark::State &state) {
	const Inputs &in = inputs();
	int i = 0;
	for (auto _ : state) {
		Quat r = in.qa[i] * in.qb[i];
		benchmark::DoNotOptimize(r);
		i = (i + 1) & (RING - 1);
	}
}

void BM_Glm_Quat_Product(benchmark::State &state) {
	const Inputs &in = inputs();
	int i = 0;
	for (auto _ : state) {
		glm::quat r = in.gqa[i] * in.gqb[i];
		benchmark::DoNotOptimize(r);
		i = (i + 1) & (RING - 1);
	}
}

void BM_Vector3_Normalize(benchmark::State &state) {
	const Inputs &in = inputs();
	int i = 0;
	for (auto _ : state) {
		// Normalizing changes the vector itself; without this copy the shared input could not stay
		// as drawn.
		Vector3 r = in.v[i];
		r.normalize();
		benchmark::DoNotOptimize(r);
		i = (i + 1) & (RING - 1);
	}
}

void BM_Glm_Vec3_Normalize(benchmark::State &state) {
	const Inputs &in = inputs();
	int i = 0;
	for (auto _ : state) {
		glm::vec3 r = glm::normalize(in.gv[i]);
		benchmark::DoNotOptimize(r);
		i = (i + 1) & (RING - 1);
	}
}

} // namespace

// A fixed count replaces the library's own choice, so both sides of a pair do equal work: 9765
// full rounds of the ring and 640 inputs more.
BENCHMARK(BM_Matrix4_Multiply)->Iterations(OPS);
BENCHMARK(BM_Glm_Mat4_Multiply)->Iterations(OPS);
BENCHMARK(BM_Matrix4_Inverse)->Iterations(OPS);
BENCHMARK(BM_Glm_Mat4_Inverse)->Iterations(OPS);
BENCHMARK(BM_Quat_Slerp)->Iterations(OPS);
BENCHMARK(BM_Glm_Quat_Slerp)->Iterations(OPS);
BENCHMARK(BM_Quat_Product)->Iterations(OPS);
BENCHMARK(BM_Glm_Quat_Product)->Iterations(OPS);
BENCHMARK(BM_Vector3_Normalize)->Iterations(OPS);
BENCHMARK(BM_Glm_Vec3_Normalize)->Iterations(OPS);
