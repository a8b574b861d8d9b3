#include "render/mesh.h"

#include <climits>
#include <cstdint>

String Mesh::get_type() const {
	return "Mesh";
}

bool Mesh::is_type(String p_type) const {
	return p_type == "Mesh" || IAPI::is_type(p_type);
}

int Mesh::get_walked_surface_count() const {
	int count = get_surface_count();
	return count < 0 ? 0 : count > MAX_SURFACES ? (int)MAX_SURFACES : count;
}

Rect3 Mesh::get_AABB() const {
	Rect3 aabb;
	bool first = true;
	int count = get_walked_surface_count();
	for (int i = 0; i < count; i++) {
		IRef<Surface> s = get_surface(i);
		// An empty slot has no box; the reference reports it.
		if (!s.ptr()) {
			continue;
		}
		if (first) {
			// The starting box is not merged, so a mesh away from the
			// origin does not stretch back to it.
			aabb = s->get_AABB();
			first = false;
		} else {
			aabb.merge_with(s->get_AABB());
		}
	}
	return aabb;
}

DVector<Face3> Mesh::get_faces() const {
	DVector<Face3> faces;
	int count = get_walked_surface_count();
	for (int i = 0; i < count; i++) {
		IRef<Surface> s = get_surface(i);
		if (!s.ptr()) {
			continue;
		}
		if (s->get_primitive_type() != Surface::PRIMITIVE_TRIANGLES) {
			continue;
		}
		bool indexed = (s->get_format() & Surface::FORMAT_ARRAY_INDEX) != 0;
		int points = indexed ? s->get_index_array_len() : s->get_array_len();
		Variant vertices = s->get_array(Surface::ARRAY_VERTEX);
		Variant indices;
		if (indexed) {
			indices = s->get_array(Surface::ARRAY_INDEX);
		}
		// The length a surface states (a script's states what it likes) is
		// taken within what its array holds, and an index is scaled wide: no
		// loop runs past the arrays and no product wraps. An index outside
		// the vertices reads as one, reported by the array.
		const int held = indexed ? indices.size() : vertices.size() / 3;
		if (points > held) {
			points = held;
		}
		Face3 face;
		for (int k = 0; k < points; k++) {
			int64_t v = indexed ? indices.array_get_int(k) : k;
			int at = Surface::component_at(v, 3);
			face.vertex[k % 3] = Vector3((float)vertices.array_get_real(at), (float)vertices.array_get_real(at + 1), (float)vertices.array_get_real(at + 2));
			if (k % 3 == 2) {
				faces.push_back(face);
			}
		}
	}
	return faces;
}
