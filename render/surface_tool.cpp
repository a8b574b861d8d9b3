#include "render/surface_tool.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "render/renderer.h"

namespace {

const double SAME_VERTEX_DISTANCE = 0.00001;
const float SNAP_STEP = 0.0001f;

// index() looks for equal vertices only among those of nearby cells of a
// grid far coarser than the distance that makes two vertices equal.
const double INDEX_CELL = 0.001;
// A vertex this close to a cell's side may equal one in the next cell.
const double INDEX_MARGIN = 0.00002;
// Beyond this (or not finite) a coordinate has no cell: such tools are
// indexed by comparing every vertex with every unique one.
const double INDEX_LIMIT = 1e9;

struct CellKey {
	int64_t x, y, z;
	bool operator==(const CellKey &p_other) const { return x == p_other.x && y == p_other.y && z == p_other.z; }
};

struct CellKeyHash {
	size_t operator()(const CellKey &p_key) const {
		uint64_t h = (uint64_t)p_key.x * 0x9E3779B97F4A7C15ull;
		h ^= (uint64_t)p_key.y * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
		h ^= (uint64_t)p_key.z * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
		return (size_t)h;
	}
};

bool has_cell(const Vector3 &p_v) {
	const float c[3] = { p_v.x, p_v.y, p_v.z };
	for (float f : c) {
		if (!std::isfinite(f) || std::fabs(f) >= INDEX_LIMIT) {
			return false;
		}
	}
	return true;
}

// The cell of one coordinate and the range of cells that may hold a
// vertex equal to it.
void cell_range(float p_coord, int64_t &r_cell, int64_t &r_from, int64_t &r_to) {
	double c = std::floor(p_coord / INDEX_CELL);
	r_cell = (int64_t)c;
	r_from = (p_coord - c * INDEX_CELL < INDEX_MARGIN) ? r_cell - 1 : r_cell;
	r_to = ((c + 1) * INDEX_CELL - p_coord < INDEX_MARGIN) ? r_cell + 1 : r_cell;
}

// Grows a list to p_size elements; a list as long or longer (or p_size -1)
// stays.
template <class T>
Error grow_to(Vector<T> &r_list, int p_size) {
	return p_size > r_list.size() ? r_list.resize(p_size) : OK;
}

// Shrinks a list to p_size elements; a shorter list (or p_size -1) stays.
template <class T>
void shrink_to(Vector<T> &r_list, int p_size) {
	if (p_size >= 0 && p_size < r_list.size()) {
		// A shrink needs no memory: the count follows even when the
		// smaller block cannot be had.
		(void)r_list.resize(p_size);
	}
}

// Sizes r_array to p_count elements and hands them to p_fill. False (after
// a report, the array as it was) when they cannot be had.
template <class T, class F>
bool build_array(DVector<T> &r_array, int p_count, F p_fill) {
	ERR_FAIL_COND_V(r_array.resize(p_count) != OK, false, "r_array.resize(p_count) != OK", "false");
	DVectorWrite<T> out(r_array);
	ERR_FAIL_COND_V(out.size() != p_count, false, "out.size() != p_count", "false");
	p_fill(out.ptr());
	return true;
}

} // namespace

SurfaceTool::Vertex::Vertex() {
	memset(weights, 0, sizeof(weights));
}

bool SurfaceTool::Vertex::same_as(const Vertex &p_other) const {
	if (vertex.distance_to(p_other.vertex) > SAME_VERTEX_DISTANCE) {
		return false;
	}
	for (int i = 0; i < uvs.size(); i++) {
		if (i >= p_other.uvs.size() || uvs[i].distance_to(p_other.uvs[i]) > SAME_VERTEX_DISTANCE) {
			return false;
		}
	}
	for (int i = 0; i < normals.size(); i++) {
		if (i >= p_other.normals.size() || normals[i].distance_to(p_other.normals[i]) > SAME_VERTEX_DISTANCE) {
			return false;
		}
	}
	return true;
}

void SurfaceTool::_init() {
	primitive = Surface::PRIMITIVE_POINTS;
	format = 0;
	last_color = Color(0, 0, 0, 255);
	memset(last_weight, 0, sizeof(last_weight));
}

void SurfaceTool::create(Surface::PrimitiveType p_primitive, int p_format, const unsigned char *) {
	// From bit 0 upward: the highest bit of each group decides; a group the
	// format lacks keeps its list.
	int normals = -1, uvs = -1, customs = -1;
	for (int bit = 0; bit < 32; bit++) {
		if (!((unsigned int)p_format & (1u << bit))) {
			continue;
		}
		if (bit == Surface::ARRAY_NORMAL) {
			normals = 1;
		} else if (bit == Surface::ARRAY_BINORMAL) {
			normals = 2;
		} else if (bit == Surface::ARRAY_TANGENT) {
			normals = 3;
		} else if (bit >= Surface::ARRAY_TEX_UV_0 && bit <= Surface::ARRAY_TEX_UV_7) {
			uvs = bit - Surface::ARRAY_TEX_UV_0 + 1;
		} else if (bit >= Surface::ARRAY_CUSTOM_0 && bit <= Surface::ARRAY_CUSTOM_3) {
			customs = bit - Surface::ARRAY_CUSTOM_0 + 1;
		}
	}
	// Every list grows before any shrinks, so a growth that fails is undone
	// without losing a value: the tool keeps its primitive, format and lists.
	const int had_normals = last_normal.size();
	const int had_uvs = last_uv.size();
	const int had_customs = last_custom.size();
	Error err = grow_to(last_normal, normals);
	if (err == OK) {
		err = grow_to(last_uv, uvs);
	}
	if (err == OK) {
		err = grow_to(last_custom, customs);
	}
	if (err != OK) {
		shrink_to(last_normal, had_normals);
		shrink_to(last_uv, had_uvs);
		shrink_to(last_custom, had_customs);
		ERR_FAIL_COND(err != OK, "err != OK");
	}
	shrink_to(last_normal, normals);
	shrink_to(last_uv, uvs);
	shrink_to(last_custom, customs);
	primitive = p_primitive;
	format = p_format;
}

void SurfaceTool::add_color(Color p_color) {
	last_color = p_color;
}

void SurfaceTool::add_normal(const Vector3 &p_normal) {
	ERR_FAIL_COND(last_normal.size() < 1, "last_normal.size()<1");
	last_normal[0] = p_normal;
}

void SurfaceTool::add_binormal(const Vector3 &p_binormal) {
	ERR_FAIL_COND(last_normal.size() < 2, "last_normal.size()<2");
	last_normal[1] = p_binormal;
}

void SurfaceTool::add_tangent(const Vector3 &p_tangent) {
	ERR_FAIL_COND(last_normal.size() < 3, "last_normal.size()<3");
	last_normal[2] = p_tangent;
}

void SurfaceTool::add_uv(int p_layer, const Vector3 &p_uv) {
	ERR_FAIL_INDEX(p_layer, last_uv.size(), "p_layer", "last_uv.size()");
	last_uv[p_layer] = p_uv;
}

void SurfaceTool::add_weight(const unsigned char *p_weights) {
	memcpy(last_weight, p_weights, sizeof(last_weight));
}

void SurfaceTool::add_custom(int p_layer, const Variant &p_value) {
	ERR_FAIL_INDEX(p_layer, last_custom.size(), "p_layer", "last_custom.size()");
	last_custom[p_layer] = p_value;
}

void SurfaceTool::set_weigh_bone_index(int p_layer, int p_bone) {
	ERR_FAIL_INDEX(p_layer, weight_bone_idx_array.size(), "p_layer", "weight_bone_idx_array.size()");
	weight_bone_idx_array[p_layer] = p_bone;
}

void SurfaceTool::add_vertex(const Vector3 &p_vertex) {
	Vertex v;
	v.vertex = p_vertex;
	v.vertex.snap(SNAP_STEP);
	v.color = last_color;
	v.normals = last_normal;
	v.uvs = last_uv;
	v.customs = last_custom;
	memcpy(v.weights, last_weight, sizeof(v.weights));
	vertex_array.push_back(v);
}

void SurfaceTool::index() {
	ERR_FAIL_COND(format & Surface::FORMAT_ARRAY_INDEX, "format & Surface::FORMAT_ARRAY_INDEX");
	// The index list and the unique vertices are made aside and taken over
	// only when both are complete: memory that cannot be had (reported)
	// leaves the tool as it was.
	int count = vertex_array.size();
	Vector<int> indices;
	ERR_FAIL_COND(indices.resize(count) != OK, "indices.resize(count) != OK");
	DVector<Vertex> unique;
	{
		DVectorRead<Vertex> vertices(vertex_array);
		const Vertex *src = vertices.ptr();
		ERR_FAIL_COND(vertices.size() != count, "vertices.size() != count");
		// The unique vertex each vertex is given is the first, in the order they
		// were found, that it is the same as: the first of each group is kept.
		Vector<const Vertex *> kept;
		bool cells_usable = true;
		for (int i = 0; i < count && cells_usable; i++) {
			cells_usable = has_cell(src[i].vertex);
		}
		if (cells_usable) {
			// Equal vertices lie within a hair of each other, so only the unique
			// vertices of the same or a neighbouring cell can match.
			std::unordered_map<CellKey, std::vector<int>, CellKeyHash> cells;
			cells.reserve((size_t)count);
			for (int i = 0; i < count; i++) {
				const Vector3 &p = src[i].vertex;
				int64_t own[3], from[3], to[3];
				cell_range(p.x, own[0], from[0], to[0]);
				cell_range(p.y, own[1], from[1], to[1]);
				cell_range(p.z, own[2], from[2], to[2]);
				int found = INT_MAX;
				for (int64_t x = from[0]; x <= to[0]; x++) {
					for (int64_t y = from[1]; y <= to[1]; y++) {
						for (int64_t z = from[2]; z <= to[2]; z++) {
							auto cell = cells.find(CellKey{ x, y, z });
							if (cell == cells.end()) {
								continue;
							}
							for (int u : cell->second) {
								if (u >= found) {
									break;
								}
								if (src[i].same_as(*kept[u])) {
									found = u;
									break;
								}
							}
						}
					}
				}
				if (found == INT_MAX) {
					found = kept.size();
					ERR_FAIL_COND(kept.push_back(&src[i]), "kept.push_back(&src[i])");
					cells[CellKey{ own[0], own[1], own[2] }].push_back(found);
				}
				indices[i] = found;
			}
		} else {
			for (int i = 0; i < count; i++) {
				int found = -1;
				for (int u = 0; u < kept.size(); u++) {
					if (src[i].same_as(*kept[u])) {
						found = u;
						break;
					}
				}
				if (found < 0) {
					found = kept.size();
					ERR_FAIL_COND(kept.push_back(&src[i]), "kept.push_back(&src[i])");
				}
				indices[i] = found;
			}
		}
		bool built = build_array(unique, kept.size(), [&kept](Vertex *p_dst) {
			for (int u = 0; u < kept.size(); u++) {
				p_dst[u] = *kept[u];
			}
		});
		ERR_FAIL_COND(!built, "!built");
	}
	ERR_FAIL_COND(index_array.copy_from(indices) != OK, "index_array.copy_from(indices) != OK");
	format |= Surface::FORMAT_ARRAY_INDEX;
	vertex_array = unique;
}

void SurfaceTool::deindex() {
}

IRef<Surface> SurfaceTool::commit() {
	IRef<Surface> surface;
	if (Renderer::get_singleton()) {
		surface = Renderer::get_singleton()->create_surface();
	}
	ERR_FAIL_COND_V(surface.is_null(), surface, "surface.is_null()", "surface");

	int len = vertex_array.size();
	DVectorRead<Vertex> vertices(vertex_array);
	const Vertex *v = vertices.ptr();
	ERR_FAIL_COND_V(vertices.size() != len, IRef<Surface>(), "vertices.size() != len", "IRef<Surface>()");
	if ((format & Surface::FORMAT_ARRAY_INDEX) && index_array.size() == 0) {
		ERR_FAIL_COND_V(index_array.size() == 0, IRef<Surface>(), "index_array.size()==0", "IRef<Surface>()");
	}

	// An array that cannot be had (reported) ends the commit: the surface
	// made so far is dropped, and the tool stays as it is either way.
	surface->create(primitive, format, 0, len, index_array.size(), nullptr);
	// A surface that could not be laid out (reported) is no surface.
	ERR_FAIL_COND_V(surface->get_format() != format || surface->get_array_len() != len, IRef<Surface>(),
			"surface->get_format() != format || surface->get_array_len() != len", "IRef<Surface>()");
	for (int bit = 0; bit < 32; bit++) {
		if (!((unsigned int)format & (1u << bit))) {
			continue;
		}
		Variant array;
		bool built = false;
		if (bit == Surface::ARRAY_VERTEX || bit == Surface::ARRAY_NORMAL || bit == Surface::ARRAY_BINORMAL || bit == Surface::ARRAY_TANGENT) {
			int entry = bit == Surface::ARRAY_VERTEX ? -1 : bit - Surface::ARRAY_NORMAL;
			DVector<double> reals;
			built = build_array(reals, len * 3, [&](double *w) {
				for (int i = 0; i < len; i++) {
					const Vector3 &p = entry < 0 ? v[i].vertex : v[i].normals[entry];
					w[i * 3 + 0] = p.x;
					w[i * 3 + 1] = p.y;
					w[i * 3 + 2] = p.z;
				}
			});
			array.set_real_array(reals);
		} else if (bit == Surface::ARRAY_COLOR) {
			DVector<int> ints;
			built = build_array(ints, len, [&](int *w) {
				for (int i = 0; i < len; i++) {
					// Surfaces keep red in the low byte (the bytes r, g, b, a
					// in memory on any host).
					const Color &c = v[i].color;
					w[i] = (int)(((Uint32)c.a << 24) | ((Uint32)c.b << 16) | ((Uint32)c.g << 8) | (Uint32)c.r);
				}
			});
			array.set_int_array(ints);
		} else if (bit >= Surface::ARRAY_TEX_UV_0 && bit <= Surface::ARRAY_TEX_UV_7) {
			int layer = bit - Surface::ARRAY_TEX_UV_0;
			DVector<double> reals;
			built = build_array(reals, len * 2, [&](double *w) {
				for (int i = 0; i < len; i++) {
					w[i * 2 + 0] = v[i].uvs[layer].x;
					w[i * 2 + 1] = v[i].uvs[layer].y;
				}
			});
			array.set_real_array(reals);
		} else if (bit == Surface::ARRAY_WEIGHTS) {
			DVector<unsigned char> bytes;
			built = build_array(bytes, len * Surface::MAX_WEIGHT_BYTES, [&](unsigned char *w) {
				for (int i = 0; i < len; i++) {
					memcpy(w + i * Surface::MAX_WEIGHT_BYTES, v[i].weights, Surface::MAX_WEIGHT_BYTES);
				}
			});
			array.set_byte_array(bytes);
		} else if (bit == Surface::ARRAY_INDEX) {
			DVector<int> ints;
			built = build_array(ints, index_array.size(), [&](int *w) {
				for (int i = 0; i < index_array.size(); i++) {
					w[i] = index_array[i];
				}
			});
			array.set_int_array(ints);
		} else {
			// Custom arrays and the bits that name no array.
			continue;
		}
		// An array without elements is nil (reported); one with elements
		// that is nil had no memory for its value.
		ERR_FAIL_COND_V(!built || (len > 0 && array.get_type() == Variant::NIL), IRef<Surface>(),
				"!built || (len>0 && array.get_type()==Variant::NIL)", "IRef<Surface>()");
		surface->set_array((Surface::ArrayType)bit, array);
	}
	return surface;
}

SurfaceTool::SurfaceTool(IRef<Surface>) {
	_init();
}

SurfaceTool::SurfaceTool(Surface::PrimitiveType p_primitive, int p_format, const unsigned char *p_custom_format, const DVector<Vertex> &p_vertices) {
	_init();
	create(p_primitive, p_format, p_custom_format);
	vertex_array = p_vertices;
}
