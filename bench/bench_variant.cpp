/*
 * Measures copy construction and same-kind assignment of an int, a vector and a matrix, once with
 * Variant and once with std::variant. The benchmark argument is a Kind, which make_variant or
 * make_std turns into a source value before the timed loop and kind_name turns into the label. The
 * two make functions must return equal values for a kind, or the pairs stop being comparable.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <variant>

#include "types/variant.h"

// Copying a Variant (construction from another, then release) against a
// std::variant over the same kinds. Variant keeps the math kinds on the
// static pool, std::variant inline.
namespace {

// The std::string alternative makes copying non-trivial, so a copy depends on the active
// alternative instead of being one block copy of the storage.
typedef std::variant<std::monostate, bool, int, double, std::string, Vector3, Matrix4, Plane, Rect3, Quat, Color> StdVariant;

// The switches below treat any value they don't list as the matrix, so a new kind needs a case in
// all three or it is measured and labelled as MATRIX4.
enum Kind {
	KIND_INT,
	KIND_VECTOR3,
	KIND_MATRIX4,
};

Matrix4 sample_matrix() {
	Matrix4 m;
	for (int i = 0; i < 16; i++) {
		m.elements[i] = (float)i;
	}
	return m;
}

Variant make_variant(Kind p_kind) {
	switch (p_kind) {
		case KIND_INT:
			return Variant(42);
		case KIND_VECTOR3:
			return Variant(Vector3(1, 2, 3));
		default:
			return Variant(sample_matrix());
	}
}

StdVariant make_std(Kind p_kind) {
	switch (p_kind) {
		case KIND_INT:
			return StdVariant(42);
		case KIND_VECTOR3:
			return StdVariant(Vector3(1, 2, 3));
		default:
			return StdVariant(sample_matrix());
	}
}

const char *kind_name(Kind p_kind) {
	switch (p_kind) {
		case KIND_INT:
			return "INT";
		case KIND_VECTOR3:
			return "VECTOR3";
		default:
			return "MATRIX4";
	}
}

void BM_VariantCopy(benchmark::State &state) {
	Kind kind = (Kind)state.range(0);
	Variant source = make_variant(kind);
	state.SetLabel(kind_name(kind));
	for (auto _ : state) {
		Variant copy(source);
		// Letting the address escape and then clobbering memory forces the copy to be really
		// written; otherwise the compiler could drop it.
		benchmark::DoNotOptimize(&copy);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VariantCopy)->Arg(KIND_INT)->Arg(KIND_VECTOR3)->Arg(KIND_MATRIX4);

void BM_StdVariantCopy(benchmark::State &state) {
	Kind kind = (Kind)state.range(0);
	StdVariant source = make_std(kind);
	state.SetLabel(kind_name(kind));
	for (auto _ : state) {
		StdVariant copy(source);
		benchmark::DoNotOptimize(&copy);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdVariantCopy)->Arg(KIND_INT)->Arg(KIND_VECTOR3)->Arg(KIND_MATRIX4);

// Assignment over a value of the same kind: releases the old payload and
// makes the new one.
void BM_VariantAssign(benchmark::State &state) {
	Kind kind = (Kind)state.range(0);
	Variant source = make_variant(kind);
	Variant target = make_variant(kind);
	state.SetLabel(kind_name(kind));
	for (auto _ : state) {
		target = source;
		benchmark::DoNotOptimize(&target);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VariantAssign)->Arg(KIND_INT)->Arg(KIND_VECTOR3)->Arg(KIND_MATRIX4);

void BM_StdVariantAssign(benchmark::State &state) {
	Kind kind = (Kind)state.range(0);
	StdVariant source = make_std(kind);
	StdVariant target = make_std(kind);
	state.SetLabel(kind_name(kind));
	for (auto _ : state) {
		// With equal kinds, std::variant assigns to the value it already holds and does not
		// destroy it first.
		target = source;
		benchmark::DoNotOptimize(&target);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdVariantAssign)->Arg(KIND_INT)->Arg(KIND_VECTOR3)->Arg(KIND_MATRIX4);

} // namespace
