#include "render/mesh.h"

String Mesh::get_type() const {
	return "Mesh";
}

bool Mesh::is_type(String p_type) const {
	return p_type == "Mesh" || IAPI::is_type(p_type);
}

Rect3 Mesh::get_AABB() const {
	Rect3 aabb;
	bool first = true;
	int count = get_surface_count();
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
	int count = get_surface_count();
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
		Face3 face;
		for (int k = 0; k < points; k++) {
			int v = indexed ? indices.array_get_int(k) : k;
			face.vertex[k % 3] = Vector3((float)vertices.array_get_real(v * 3), (float)vertices.array_get_real(v * 3 + 1), (float)vertices.array_get_real(v * 3 + 2));
			if (k % 3 == 2) {
				faces.push_back(face);
			}
		}
	}
	return faces;
}
