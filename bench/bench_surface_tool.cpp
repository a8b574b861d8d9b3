#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "render/surface_tool.h"

// SurfaceTool::index on the unindexed triangles of a grid (every inner
// corner given six times), against a std::unordered_map keyed on the exact
// positions building the same unique list and index list: the peer. The
// tool also compares normals; the grid's are all the same.

namespace {

struct Point {
	float x, y, z;
};

// p_count vertices: two triangles per grid cell, row by row, with a gentle
// height so that no two grid corners share a position.
std::vector<Point> grid_stream(int p_count) {
	std::vector<Point> out;
	int side = 1;
	while (side * side * 6 < p_count) {
		side++;
	}
	for (int j = 0; j < side && (int)out.size() < p_count; j++) {
		for (int i = 0; i < side && (int)out.size() < p_count; i++) {
			auto corner = [](int p_i, int p_j) {
				return Point{ p_i * 0.5f, (float)((p_i * 7 + p_j * 13) % 17) * 0.01f, p_j * 0.5f };
			};
			const Point quad[6] = { corner(i, j), corner(i + 1, j), corner(i, j + 1), corner(i, j + 1), corner(i + 1, j), corner(i + 1, j + 1) };
			for (int k = 0; k < 6 && (int)out.size() < p_count; k++) {
				out.push_back(quad[k]);
			}
		}
	}
	return out;
}

DVector<SurfaceTool::Vertex> tool_vertices(const std::vector<Point> &p_points) {
	SurfaceTool tool;
	tool.create(Surface::PRIMITIVE_TRIANGLES, Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL);
	tool.add_normal(Vector3(0, 1, 0));
	for (const Point &p : p_points) {
		tool.add_vertex(Vector3(p.x, p.y, p.z));
	}
	return tool.get_vertex_array();
}

void BM_SurfaceToolIndex(benchmark::State &state) {
	std::vector<Point> points = grid_stream((int)state.range(0));
	DVector<SurfaceTool::Vertex> vertices = tool_vertices(points);
	int unique = 0;
	for (auto _ : state) {
		state.PauseTiming();
		SurfaceTool tool(Surface::PRIMITIVE_TRIANGLES, Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL, nullptr, vertices);
		state.ResumeTiming();
		tool.index();
		unique = tool.get_vertex_array().size();
		benchmark::DoNotOptimize(unique);
	}
	state.counters["unique"] = unique;
	state.SetItemsProcessed((int64_t)state.iterations() * state.range(0));
}

struct PointKey {
	uint32_t x, y, z;
	bool operator==(const PointKey &p_other) const { return x == p_other.x && y == p_other.y && z == p_other.z; }
};

struct PointKeyHash {
	size_t operator()(const PointKey &p_key) const {
		uint64_t h = p_key.x * 0x9E3779B1u;
		h ^= p_key.y * 0x85EBCA77u + (h << 6) + (h >> 2);
		h ^= p_key.z * 0xC2B2AE3Du + (h << 6) + (h >> 2);
		return (size_t)h;
	}
};

void BM_UnorderedMapIndex(benchmark::State &state) {
	std::vector<Point> points = grid_stream((int)state.range(0));
	int unique = 0;
	for (auto _ : state) {
		std::unordered_map<PointKey, int, PointKeyHash> seen;
		std::vector<Point> kept;
		std::vector<int> indices;
		indices.reserve(points.size());
		for (const Point &p : points) {
			PointKey key;
			memcpy(&key.x, &p.x, 4);
			memcpy(&key.y, &p.y, 4);
			memcpy(&key.z, &p.z, 4);
			auto found = seen.emplace(key, (int)kept.size());
			if (found.second) {
				kept.push_back(p);
			}
			indices.push_back(found.first->second);
		}
		unique = (int)kept.size();
		benchmark::DoNotOptimize(indices.data());
	}
	state.counters["unique"] = unique;
	state.SetItemsProcessed((int64_t)state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_SurfaceToolIndex)->Arg(10000)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapIndex)->Arg(10000)->Arg(65536)->Unit(benchmark::kMillisecond);
