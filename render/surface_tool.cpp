#include "render/surface_tool.h"

#include <cstring>

#include "render/renderer.h"

namespace {

const double SAME_VERTEX_DISTANCE = 0.00001;
const float SNAP_STEP = 0.0001f;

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
	primitive = p_primitive;
	format = p_format;
	// From bit 0 upward: the highest bit of each group decides.
	for (int bit = 0; bit < 32; bit++) {
		if (!((unsigned int)p_format & (1u << bit))) {
			continue;
		}
		if (bit == Surface::ARRAY_NORMAL) {
			last_normal.resize(1);
		} else if (bit == Surface::ARRAY_BINORMAL) {
			last_normal.resize(2);
		} else if (bit == Surface::ARRAY_TANGENT) {
			last_normal.resize(3);
		} else if (bit >= Surface::ARRAY_TEX_UV_0 && bit <= Surface::ARRAY_TEX_UV_7) {
			last_uv.resize(bit - Surface::ARRAY_TEX_UV_0 + 1);
		} else if (bit >= Surface::ARRAY_CUSTOM_0 && bit <= Surface::ARRAY_CUSTOM_3) {
			last_custom.resize(bit - Surface::ARRAY_CUSTOM_0 + 1);
		}
	}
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
	index_array.resize(0);
	DVector<Vertex> unique;
	int count = vertex_array.size();
	index_array.resize(count);
	vertex_array.read_lock();
	const Vertex *src = vertex_array.read();
	// Every vertex is compared with the unique ones found before it, in
	// order, so the first of each group is the one kept.
	Vector<const Vertex *> kept;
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
			kept.push_back(&src[i]);
		}
		index_array[i] = found;
	}
	unique.resize(kept.size());
	unique.write_lock();
	Vertex *dst = unique.write();
	for (int u = 0; u < kept.size(); u++) {
		dst[u] = *kept[u];
	}
	unique.write_unlock();
	vertex_array.read_unlock();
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
	surface->create(primitive, format, 0, len, index_array.size(), nullptr);

	vertex_array.read_lock();
	const Vertex *v = vertex_array.read();
	for (int bit = 0; bit < 32; bit++) {
		if (!((unsigned int)format & (1u << bit))) {
			continue;
		}
		Variant array;
		if (bit == Surface::ARRAY_VERTEX || bit == Surface::ARRAY_NORMAL || bit == Surface::ARRAY_BINORMAL || bit == Surface::ARRAY_TANGENT) {
			int entry = bit == Surface::ARRAY_VERTEX ? -1 : bit - Surface::ARRAY_NORMAL;
			DVector<double> reals;
			reals.resize(len * 3);
			reals.write_lock();
			double *w = reals.write();
			for (int i = 0; i < len; i++) {
				const Vector3 &p = entry < 0 ? v[i].vertex : v[i].normals[entry];
				w[i * 3 + 0] = p.x;
				w[i * 3 + 1] = p.y;
				w[i * 3 + 2] = p.z;
			}
			reals.write_unlock();
			array.set_real_array(reals);
		} else if (bit == Surface::ARRAY_COLOR) {
			DVector<int> ints;
			ints.resize(len);
			ints.write_lock();
			int *w = ints.write();
			for (int i = 0; i < len; i++) {
				w[i] = (int)v[i].color.to_32();
			}
			ints.write_unlock();
			array.set_int_array(ints);
		} else if (bit >= Surface::ARRAY_TEX_UV_0 && bit <= Surface::ARRAY_TEX_UV_7) {
			int layer = bit - Surface::ARRAY_TEX_UV_0;
			DVector<double> reals;
			reals.resize(len * 2);
			reals.write_lock();
			double *w = reals.write();
			for (int i = 0; i < len; i++) {
				w[i * 2 + 0] = v[i].uvs[layer].x;
				w[i * 2 + 1] = v[i].uvs[layer].y;
			}
			reals.write_unlock();
			array.set_real_array(reals);
		} else if (bit == Surface::ARRAY_WEIGHTS) {
			DVector<unsigned char> bytes;
			bytes.resize(len * Surface::MAX_WEIGHT_BYTES);
			bytes.write_lock();
			unsigned char *w = bytes.write();
			for (int i = 0; i < len; i++) {
				memcpy(w + i * Surface::MAX_WEIGHT_BYTES, v[i].weights, Surface::MAX_WEIGHT_BYTES);
			}
			bytes.write_unlock();
			array.set_byte_array(bytes);
		} else if (bit == Surface::ARRAY_INDEX) {
			if (index_array.size() == 0) {
				vertex_array.read_unlock();
				ERR_FAIL_COND_V(index_array.size() == 0, IRef<Surface>(), "index_array.size()==0", "IRef<Surface>()");
			}
			DVector<int> ints;
			ints.resize(index_array.size());
			ints.write_lock();
			int *w = ints.write();
			for (int i = 0; i < index_array.size(); i++) {
				w[i] = index_array[i];
			}
			ints.write_unlock();
			array.set_int_array(ints);
		} else {
			// Custom arrays and the bits that name no array.
			continue;
		}
		surface->set_array((Surface::ArrayType)bit, array);
	}
	vertex_array.read_unlock();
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
