/*
 * Measures copying, appending to and hashing a String against std::u32string at equal lengths. The
 * copy and hash runs build their text before the timed loop, from two helpers that produce the
 * same letters. The append runs build theirs inside it, so buffer growth is part of what they
 * measure.
 */
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "types/string/ustring.h"

namespace {

String make_string(int64_t p_len) {
	String s;
	for (int64_t i = 0; i < p_len; i++) {
		// Cycles through the alphabet: index 25 gives 'z' and 26 gives 'a' again.
		s += (wchar_t)('a' + i % 26);
	}
	return s;
}

std::u32string make_u32(int64_t p_len) {
	std::u32string s;
	for (int64_t i = 0; i < p_len; i++) {
		s.push_back((char32_t)('a' + i % 26));
	}
	return s;
}

// Copies share the buffer: the time must not depend on the length.
void BM_String_Copy(benchmark::State &state) {
	String src = make_string(state.range(0));
	for (auto _ : state) {
		String copy = src;
		benchmark::DoNotOptimize(copy);
	}
}
BENCHMARK(BM_String_Copy)->Arg(16)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);

void BM_U32String_Copy(benchmark::State &state) {
	std::u32string src = make_u32(state.range(0));
	for (auto _ : state) {
		// Each std::u32string owns its characters, so this copy's time grows with the length,
		// unlike the shared one.
		std::u32string copy = src;
		benchmark::DoNotOptimize(copy);
	}
}
BENCHMARK(BM_U32String_Copy)->Arg(16)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);

// Appending one character at a time: the time per character must stay flat
// as the text grows.
void BM_String_AppendChar(benchmark::State &state) {
	int64_t n = state.range(0);
	for (auto _ : state) {
		// Starts empty in every iteration, so each one pays for the whole growth to n characters.
		String s;
		for (int64_t i = 0; i < n; i++) {
			// The mask repeats 'a' to 'p' (index 17 gives 'b') and costs less than a remainder
			// inside the timed loop.
			s += (wchar_t)('a' + (i & 15));
		}
		benchmark::DoNotOptimize(s.c_str());
	}
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_String_AppendChar)->Arg(1 << 16)->Arg(1 << 18)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_U32String_AppendChar(benchmark::State &state) {
	int64_t n = state.range(0);
	for (auto _ : state) {
		std::u32string s;
		for (int64_t i = 0; i < n; i++) {
			s += (char32_t)('a' + (i & 15));
		}
		benchmark::DoNotOptimize(s.data());
	}
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_U32String_AppendChar)->Arg(1 << 16)->Arg(1 << 18)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_String_Hash(benchmark::State &state) {
	String s = make_string(state.range(0));
	for (auto _ : state) {
		benchmark::DoNotOptimize(s.hash());
	}
	// Counts four bytes a character, as for char32_t, so both hash rates compare: 256 characters
	// are 1,024 bytes.
	state.SetBytesProcessed(state.iterations() * state.range(0) * 4);
}
BENCHMARK(BM_String_Hash)->Arg(16)->Arg(256)->Arg(1 << 16);

void BM_U32String_Hash(benchmark::State &state) {
	std::u32string s = make_u32(state.range(0));
	std::hash<std::u32string> hasher;
	for (auto _ : state) {
		benchmark::DoNotOptimize(hasher(s));
	}
	state.SetBytesProcessed(state.iterations() * state.range(0) * 4);
}
BENCHMARK(BM_U32String_Hash)->Arg(16)->Arg(256)->Arg(1 << 16);

} // namespace
