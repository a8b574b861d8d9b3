#include "collision/triangle_mesh_volume.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

typedef TriangleMeshVolume::Triangle Triangle;
typedef TriangleMeshVolume::Node Node;

// Builds a subtree: the new triangles and nodes are written in place into
// storage the volume has sized beforehand; the vertices, whose count is not
// known before, gather in a plain array that is stored once at the end.
class MeshBuilder {
	// One face while the tree is split: what the split reads of it, kept
	// together so that selecting and boxing walk memory in order.
	struct Item {
		Vector3 centroid;
		Vector3 lo;
		Vector3 hi;
		int32_t face;
		float key; // the centroid on the axis of the split in progress
	};

	std::vector<Vector3> vertices;

	// Vertex sharing by exact equality of the three coordinates: open
	// addressing from the coordinates' bits to the vertex's index + 1 (0 for
	// a free slot). Every key is filed once, with the first index that had
	// it, so a lookup gives what a search from index 0 upward would give,
	// without the search.
	std::vector<int32_t> slots;
	uint32_t used;

	const Face3 *faces;
	Triangle *triangles;
	int32_t triangle_count;
	Node *nodes;
	int32_t node_count;

	static uint32_t _float_bits(float p_f) {
		if (p_f == 0) {
			p_f = 0; // -0 equals +0
		}
		uint32_t u;
		memcpy(&u, &p_f, sizeof(u));
		return u;
	}

	static uint32_t _hash(const Vector3 &p_v) {
		uint32_t h = _float_bits(p_v.x) * 0x9E3779B1u;
		h ^= _float_bits(p_v.y) + 0x7F4A7C15u + (h << 6) + (h >> 2);
		h ^= _float_bits(p_v.z) + 0x85EBCA6Bu + (h << 6) + (h >> 2);
		h ^= h >> 16;
		h *= 0x85EBCA6Bu;
		h ^= h >> 13;
		h *= 0xC2B2AE35u;
		h ^= h >> 16;
		return h;
	}

	static bool _has_nan(const Vector3 &p_v) {
		return std::isnan(p_v.x) || std::isnan(p_v.y) || std::isnan(p_v.z);
	}

	void _rehash(size_t p_capacity) {
		slots.assign(p_capacity, 0);
		used = 0;
		for (size_t i = 0; i < vertices.size(); i++) {
			_file(vertices[i], (int32_t)i, false);
		}
	}

	// Files the vertex under its key unless the key is there already.
	void _file(const Vector3 &p_v, int32_t p_index, bool p_known_absent) {
		if (_has_nan(p_v)) {
			return; // equal to nothing, itself included
		}
		uint32_t mask = (uint32_t)slots.size() - 1;
		uint32_t i = _hash(p_v) & mask;
		while (slots[i]) {
			if (!p_known_absent && vertices[slots[i] - 1] == p_v) {
				return;
			}
			i = (i + 1) & mask;
		}
		slots[i] = p_index + 1;
		used++;
	}

	int32_t _vertex_index(const Vector3 &p_v) {
		if (!_has_nan(p_v)) {
			uint32_t mask = (uint32_t)slots.size() - 1;
			uint32_t i = _hash(p_v) & mask;
			while (slots[i]) {
				if (vertices[slots[i] - 1] == p_v) {
					return slots[i] - 1;
				}
				i = (i + 1) & mask;
			}
		}
		int32_t index = (int32_t)vertices.size();
		vertices.push_back(p_v);
		if ((size_t)(used + 1) * 2 > slots.size()) {
			_rehash(slots.size() * 2);
		} else {
			_file(p_v, index, true);
		}
		return index;
	}

	static float _axis_value(const Vector3 &p_v, int p_axis) {
		float f = p_axis == 0 ? p_v.x : (p_axis == 1 ? p_v.y : p_v.z);
		// A total order for the selection: a NaN goes after everything.
		return std::isnan(f) ? std::numeric_limits<float>::infinity() : f;
	}

	int _split(Item *p_items, int p_count) {
		if (p_count == 1) {
			return add_triangle(faces[p_items[0].face]);
		}

		Vector3 lo = p_items[0].lo;
		Vector3 hi = p_items[0].hi;
		for (int i = 1; i < p_count; i++) {
			lo.min(p_items[i].lo);
			hi.max(p_items[i].hi);
		}
		Rect3 box(lo, hi - lo);
		int axis = box.get_longest_axis_index();

		// The left half gets the floor(n/2) faces whose centroids come first
		// along the axis; the order within each half does not matter, as
		// each is selected again.
		for (int i = 0; i < p_count; i++) {
			p_items[i].key = _axis_value(p_items[i].centroid, axis);
		}
		int half = p_count / 2;
		std::nth_element(p_items, p_items + half, p_items + p_count, [](const Item &a, const Item &b) {
			return a.key < b.key;
		});

		int left = _split(p_items, half);
		int right = _split(p_items + half, p_count - half);

		Node &node = nodes[node_count];
		node.left = left;
		node.right = right;
		node.triangle = -1;
		node.aabb = box;
		return node_count++;
	}

public:
	// Takes the volume's vertices, to share with, and room for this many
	// more faces' worth of vertices in the table.
	void begin(const DVector<Vector3> &p_vertices, int p_new_faces) {
		int count = p_vertices.size();
		{
			DVectorRead<Vector3> guard(p_vertices);
			const Vector3 *r = guard.ptr();
			if (count > 0 && r) {
				vertices.assign(r, r + count);
			}
		}
		size_t want = (vertices.size() + (size_t)p_new_faces) * 2;
		size_t cap = 16;
		while (cap < want) {
			cap <<= 1;
		}
		_rehash(cap);
	}

	// Where the new triangles and nodes go: at the given counts onwards.
	void set_output(Triangle *p_triangles, int p_triangle_count, Node *p_nodes, int p_node_count) {
		triangles = p_triangles;
		triangle_count = p_triangle_count;
		nodes = p_nodes;
		node_count = p_node_count;
	}

	int add_triangle(const Face3 &p_face) {
		Triangle &tr = triangles[triangle_count];
		for (int i = 0; i < 3; i++) {
			tr.indices[i] = _vertex_index(p_face.vertex[i]);
		}
		const Vector3 &v0 = p_face.vertex[0];
		tr.normal = Vector3::cross(v0 - p_face.vertex[2], v0 - p_face.vertex[1]).get_normalized();

		Vector3 lo = v0, hi = v0;
		for (int i = 1; i < 3; i++) {
			lo.min(p_face.vertex[i]);
			hi.max(p_face.vertex[i]);
		}
		Node &leaf = nodes[node_count];
		leaf.left = -1;
		leaf.right = -1;
		leaf.triangle = triangle_count++;
		leaf.aabb = Rect3(lo, hi - lo);
		return node_count++;
	}

	// The tree over p_count > 0 faces; its root's index.
	int build(const Face3 *p_faces, int p_count) {
		faces = p_faces;
		std::vector<Item> items;
		items.reserve((size_t)p_count);
		for (int i = 0; i < p_count; i++) {
			const Face3 &f = p_faces[i];
			Item it;
			it.centroid = f.get_median_point();
			it.lo = it.hi = f.vertex[0];
			for (int k = 1; k < 3; k++) {
				it.lo.min(f.vertex[k]);
				it.hi.max(f.vertex[k]);
			}
			it.face = i;
			it.key = 0;
			items.push_back(it);
		}
		// Shared meshes have about half as many vertices as faces.
		vertices.reserve(vertices.size() + (size_t)p_count);
		return _split(items.data(), p_count);
	}

	Error store_vertices(DVector<Vector3> &r_vertices) const {
		Error err = r_vertices.resize((int)vertices.size());
		if (err != OK || vertices.empty()) {
			return err;
		}
		DVectorWrite<Vector3> guard(r_vertices);
		Vector3 *w = guard.ptr();
		if (w) {
			memcpy((void *)w, (const void *)vertices.data(), vertices.size() * sizeof(Vector3));
		}
		return w ? OK : ERR_OUT_OF_MEMORY;
	}

	MeshBuilder() :
			used(0),
			faces(nullptr),
			triangles(nullptr),
			triangle_count(0),
			nodes(nullptr),
			node_count(0) {}
};

template <class T>
bool _in_use(const DVector<T> &p_array) {
	return !p_array.get_mid().is_null() && p_array.is_locked();
}

// Whether the segment meets the box, touching included. The box is taken
// a tolerance wider so that segments ending on a flat box (a leaf of a
// triangle lying in an axis plane) still reach the triangle test, which
// decides.
bool _segment_meets_box(const Vector3 &p_from, const Vector3 &p_to, const Rect3 &p_box) {
	const double eps = 0.00001;
	const float from[3] = { p_from.x, p_from.y, p_from.z };
	const float to[3] = { p_to.x, p_to.y, p_to.z };
	const float lo[3] = { p_box.pos.x, p_box.pos.y, p_box.pos.z };
	const float size[3] = { p_box.size.x, p_box.size.y, p_box.size.z };
	double t_in = 0, t_out = 1;
	for (int i = 0; i < 3; i++) {
		double a = (double)lo[i] - eps;
		double b = (double)lo[i] + (double)size[i] + eps;
		double f = from[i];
		double d = (double)to[i] - f;
		if (d == 0) {
			if (f < a || f > b) {
				return false;
			}
			continue;
		}
		double t1 = (a - f) / d;
		double t2 = (b - f) / d;
		if (t1 > t2) {
			std::swap(t1, t2);
		}
		if (t1 > t_in) {
			t_in = t1;
		}
		if (t2 < t_out) {
			t_out = t2;
		}
		if (!(t_in <= t_out)) {
			return false; // also a box with a NaN side
		}
	}
	return true;
}

} // namespace

String TriangleMeshVolume::get_type() const {
	return "TriangleMeshVolume";
}

bool TriangleMeshVolume::is_type(String p_type) const {
	return p_type == "TriangleMeshVolume" || Volume::is_type(p_type);
}

// --- Building ---

int TriangleMeshVolume::_build(const Face3 *p_faces, int p_count) {
	ERR_FAIL_COND_V(p_count == 0, -1, "p_faces.size()==0", "-1");

	int old_triangles = triangles.size();
	int old_nodes = aabb_tree.size();
	MeshBuilder builder;
	builder.begin(vertices, p_count);

	// n faces make n leaves and n - 1 inner nodes, written in place.
	// Going back to the old sizes needs no memory: those shrinks keep the
	// old elements whatever the pool answers.
	if (triangles.resize(old_triangles + p_count) != OK || aabb_tree.resize(old_nodes + 2 * p_count - 1) != OK) {
		(void)aabb_tree.resize(old_nodes);
		(void)triangles.resize(old_triangles);
		return -1; // the arrays said why
	}
	int root = -1;
	{
		DVectorWrite<Triangle> triangles_out(triangles);
		DVectorWrite<Node> nodes_out(aabb_tree);
		Triangle *tw = triangles_out.ptr();
		Node *nw = nodes_out.ptr();
		if (tw && nw) {
			builder.set_output(tw, old_triangles, nw, old_nodes);
			root = builder.build(p_faces, p_count);
		}
	}

	if (root == -1 || builder.store_vertices(vertices) != OK) {
		// Never keep triangles whose vertices did not make it.
		(void)aabb_tree.resize(old_nodes);
		(void)triangles.resize(old_triangles);
		ERR_FAIL_V(-1, "-1");
	}
	return root;
}

int TriangleMeshVolume::add_triangle(const Face3 &p_face) {
	// A running query walks these arrays: they must not change under it.
	ERR_FAIL_COND_V(_in_use(vertices) || _in_use(triangles) || _in_use(aabb_tree), -1, "vertices.is_locked() || triangles.is_locked() || aabb_tree.is_locked()", "-1");
	return _build(&p_face, 1);
}

int TriangleMeshVolume::split_faces(const DVector<Face3> &p_faces) {
	int count = p_faces.size();
	ERR_FAIL_COND_V(count == 0, -1, "p_faces.size()==0", "-1");
	ERR_FAIL_COND_V(_in_use(vertices) || _in_use(triangles) || _in_use(aabb_tree), -1, "vertices.is_locked() || triangles.is_locked() || aabb_tree.is_locked()", "-1");
	DVectorRead<Face3> guard(p_faces);
	const Face3 *r = guard.ptr();
	return r ? _build(r, count) : -1;
}

// --- Query set-up ---

void TriangleMeshVolume::_lock_vertices() const {
	vertices_cache_size = vertices.size();
	vertices.read_lock();
	vertices_cache = vertices_cache_size > 0 ? vertices.read() : nullptr;
	if (!vertices_cache) {
		vertices_cache_size = 0;
	}
}

void TriangleMeshVolume::_unlock_vertices() const {
	vertices.read_unlock();
}

void TriangleMeshVolume::_lock_all() const {
	_lock_vertices();
	triangles_cache_size = triangles.size();
	triangles.read_lock();
	triangles_cache = triangles_cache_size > 0 ? triangles.read() : nullptr;
	if (!triangles_cache) {
		triangles_cache_size = 0;
	}
	aabb_tree_cache_size = aabb_tree.size();
	aabb_tree.read_lock();
	aabb_tree_cache = aabb_tree_cache_size > 0 ? aabb_tree.read() : nullptr;
	if (!aabb_tree_cache) {
		aabb_tree_cache_size = 0;
	}
}

void TriangleMeshVolume::_unlock_all() const {
	vertices.read_unlock();
	triangles.read_unlock();
	aabb_tree.read_unlock();
}

// --- Box query ---

void TriangleMeshVolume::intersect_AABB_with_faces(const Matrix4 &p_transform, const Rect3 &p_aabb, const Method2<const Face3 &, const Vector3 &> &p_callback) const {
	ERR_FAIL_COND(!configured, "!configured");
	ERR_FAIL_COND(root_idx == -1, "root_idx==-1");

	_lock_all();
	// The world box's eight corners in local space, boxed again.
	Rect3 local = p_aabb;
	p_transform.inverse_transform_aabb(local);
	intersect_AABB_with_faces_find(p_transform, local, p_callback, root_idx);
	_unlock_all();
}

void TriangleMeshVolume::intersect_AABB_with_faces_find(const Matrix4 &p_transform, const Rect3 &p_local_aabb, const Method2<const Face3 &, const Vector3 &> &p_callback, int p_node) const {
	ERR_FAIL_COND(!configured, "!configured");
	ERR_FAIL_INDEX(p_node, aabb_tree_cache_size, "p_node", "aabb_tree_cache_size");

	const Node &node = aabb_tree_cache[p_node];
	const Rect3 &q = p_local_aabb;
	const Rect3 &b = node.aabb;
	// Closed test: boxes that only touch overlap.
	if (!(q.pos.x + q.size.x >= b.pos.x && q.pos.x <= b.pos.x + b.size.x &&
				q.pos.y + q.size.y >= b.pos.y && q.pos.y <= b.pos.y + b.size.y &&
				q.pos.z + q.size.z >= b.pos.z && q.pos.z <= b.pos.z + b.size.z)) {
		return;
	}

	if (node.left != -1 || node.right != -1) {
		if (node.left != -1) {
			intersect_AABB_with_faces_find(p_transform, p_local_aabb, p_callback, node.left);
		}
		if (node.right != -1) {
			intersect_AABB_with_faces_find(p_transform, p_local_aabb, p_callback, node.right);
		}
		return;
	}

	ERR_FAIL_INDEX(node.triangle, triangles_cache_size, "node.triangle", "triangles_cache_size");
	const Triangle &tr = triangles_cache[node.triangle];
	ERR_FAIL_INDEX(tr.indices[0], vertices_cache_size, "tr.indices[0]", "vertices_cache_size");
	ERR_FAIL_INDEX(tr.indices[1], vertices_cache_size, "tr.indices[1]", "vertices_cache_size");
	ERR_FAIL_INDEX(tr.indices[2], vertices_cache_size, "tr.indices[2]", "vertices_cache_size");

	Face3 face;
	for (int i = 0; i < 3; i++) {
		p_transform.transform_copy(vertices_cache[tr.indices[i]], face.vertex[i]);
	}
	Vector3 normal = tr.normal;
	p_transform.transform_no_translation(normal);
	p_callback.call(face, normal);
}

// --- Segment query ---

bool TriangleMeshVolume::intersect_segment(const Matrix4 &p_transform, const Vector3 &p_from, const Vector3 &p_to, Vector3 &r_point, Vector3 &r_normal) const {
	ERR_FAIL_COND_V(!configured, false, "!configured", "false");
	ERR_FAIL_COND_V(root_idx == -1, false, "root_idx==-1", "false");

	_lock_all();
	Vector3 from = p_from;
	Vector3 to = p_to;
	p_transform.inverse_transform(from);
	p_transform.inverse_transform(to);

	// Every hit found is nearer than this; a hit is only reported once its
	// point and normal were written.
	float best = std::numeric_limits<float>::infinity();
	Vector3 point, normal;
	bool hit = intersect_segment_find(from, to, point, normal, best, root_idx);
	if (hit) {
		p_transform.transform(point);
		p_transform.transform_no_translation(normal);
		r_point = point;
		r_normal = normal;
	}
	_unlock_all();
	return hit;
}

bool TriangleMeshVolume::intersect_segment_find(const Vector3 &p_from, const Vector3 &p_to, Vector3 &r_point, Vector3 &r_normal, float &r_best_distance, int p_node) const {
	ERR_FAIL_COND_V(!configured, false, "!configured", "false");
	ERR_FAIL_INDEX_V(p_node, aabb_tree_cache_size, false, "p_node", "aabb_tree_cache_size");

	const Node &node = aabb_tree_cache[p_node];
	if (!_segment_meets_box(p_from, p_to, node.aabb)) {
		return false;
	}

	if (node.left != -1 || node.right != -1) {
		bool hit = false;
		if (node.left != -1) {
			hit = intersect_segment_find(p_from, p_to, r_point, r_normal, r_best_distance, node.left) || hit;
		}
		if (node.right != -1) {
			hit = intersect_segment_find(p_from, p_to, r_point, r_normal, r_best_distance, node.right) || hit;
		}
		return hit;
	}

	ERR_FAIL_INDEX_V(node.triangle, triangles_cache_size, false, "node.triangle", "triangles_cache_size");
	const Triangle &tr = triangles_cache[node.triangle];
	ERR_FAIL_INDEX_V(tr.indices[0], vertices_cache_size, false, "tr.indices[0]", "vertices_cache_size");
	ERR_FAIL_INDEX_V(tr.indices[1], vertices_cache_size, false, "tr.indices[1]", "vertices_cache_size");
	ERR_FAIL_INDEX_V(tr.indices[2], vertices_cache_size, false, "tr.indices[2]", "vertices_cache_size");

	const Vector3 &v0 = vertices_cache[tr.indices[0]];
	const Vector3 &v1 = vertices_cache[tr.indices[1]];
	const Vector3 &v2 = vertices_cache[tr.indices[2]];

	Vector3 d = p_to - p_from;
	Vector3 e1 = v1 - v0;
	Vector3 e2 = v2 - v0;
	Vector3 p = Vector3::cross(d, e2);
	float det = e1.dot(p);
	if (det > -0.00001 && det < 0.00001) {
		return false; // parallel to the triangle
	}
	Vector3 s = p_from - v0;
	float u = s.dot(p) / det;
	if (u < 0 || u > 1) {
		return false;
	}
	Vector3 q = Vector3::cross(s, e1);
	float v = d.dot(q) / det;
	if (v < 0 || u + v > 1) {
		return false;
	}
	float t = e2.dot(q) / det;
	if (!(t > 0.00001 && t <= 1)) {
		return false;
	}

	Vector3 hit = p_from + d * t;
	float dist = (hit - p_from).squared_length();
	if (!(dist < r_best_distance)) {
		return true; // a nearer hit is already stored
	}
	r_best_distance = dist;
	r_point = hit;
	r_normal = tr.normal;
	return true;
}

// --- Support, projection, box, inertia ---

void TriangleMeshVolume::get_support(const Vector3 &p_direction, const Matrix4 &p_transform, Vector3 *p_points, int &r_count, int p_max) const {
	ERR_FAIL_COND(!configured, "!configured");
	ERR_FAIL_COND(root_idx == -1, "root_idx==-1");
	ERR_FAIL_COND(p_max < 1, "p_max<1");

	_lock_vertices();
	if (vertices_cache_size > 0) {
		Vector3 best;
		float best_dot = 0;
		for (int i = 0; i < vertices_cache_size; i++) {
			Vector3 v;
			p_transform.transform_copy(vertices_cache[i], v);
			float d = v.dot(p_direction);
			if (i == 0 || d > best_dot) {
				best_dot = d;
				best = v;
			}
		}
		p_points[0] = best;
		r_count = 1;
	}
	_unlock_vertices();
}

void TriangleMeshVolume::project_range(const Vector3 &p_axis, const Matrix4 &p_transform, float &r_min, float &r_max) const {
	ERR_FAIL_COND(root_idx == -1, "root_idx==-1");
	ERR_FAIL_COND(!configured, "!configured");

	_lock_vertices();
	for (int i = 0; i < vertices_cache_size; i++) {
		Vector3 v;
		p_transform.transform_copy(vertices_cache[i], v);
		float d = p_axis.dot(v);
		if (i == 0 || d < r_min) {
			r_min = d;
		}
		if (i == 0 || d > r_max) {
			r_max = d;
		}
	}
	_unlock_vertices();
}

Rect3 TriangleMeshVolume::compute_AABB(const Matrix4 &p_transform) const {
	ERR_FAIL_COND_V(!configured, Rect3(), "!configured", "AABB()");
	int count = aabb_tree.size();
	ERR_FAIL_COND_V(count == 0, Rect3(), "aabb_tree.size()==0", "AABB()");
	ERR_FAIL_INDEX_V(root_idx, count, Rect3(), "root_idx", "aabb_tree.size()");

	DVectorRead<Node> guard(aabb_tree);
	const Node *nodes = guard.ptr();
	Rect3 box = nodes ? nodes[root_idx].aabb : Rect3();
	p_transform.transform_aabb(box);
	return box;
}

Vector3 TriangleMeshVolume::get_local_inertia(float p_mass) const {
	ERR_FAIL_COND_V(!configured, Vector3(), "!configured", "Vector3()");
	Vector3 s = compute_AABB(Matrix4()).size;
	const float k = 0.0833333f;
	return Vector3(p_mass * k * (s.y * s.y + s.z * s.z),
			p_mass * k * (s.x * s.x + s.z * s.z),
			p_mass * k * (s.x * s.x + s.y * s.y));
}

Vector3 TriangleMeshVolume::get_center(const Matrix4 &p_transform) const {
	return p_transform.get_translation();
}

// --- The "triangles" property ---

void TriangleMeshVolume::set(String p_path, const Variant &p_value) {
	if (!(p_path == "triangles")) {
		return;
	}
	// Rebuilding under a running query would pull the arrays from under it.
	ERR_FAIL_COND(_in_use(vertices) || _in_use(triangles) || _in_use(aabb_tree), "vertices.is_locked() || triangles.is_locked() || aabb_tree.is_locked()");

	aabb_tree.clear();
	triangles.clear();
	vertices.clear();
	root_idx = -1;

	int face_count = p_value.size() / 9;
	std::vector<Face3> faces((size_t)face_count);
	if (face_count > 0 && p_value.get_type() == Variant::REAL_ARRAY) {
		DVector<double> reals = p_value.get_real_array();
		DVectorRead<double> guard(reals);
		const double *r = guard.ptr();
		if (r) {
			for (int k = 0; k < face_count; k++) {
				const double *f = r + k * 9;
				for (int i = 0; i < 3; i++) {
					faces[k].vertex[i] = Vector3((float)f[i * 3], (float)f[i * 3 + 1], (float)f[i * 3 + 2]);
				}
			}
		}
	} else {
		// Any other array kind is read element by element, which the value
		// type refuses (and reports) for what is not a real.
		for (int k = 0; k < face_count; k++) {
			for (int i = 0; i < 3; i++) {
				int base = k * 9 + i * 3;
				faces[k].vertex[i] = Vector3((float)p_value.array_get_real(base), (float)p_value.array_get_real(base + 1), (float)p_value.array_get_real(base + 2));
			}
		}
	}

	root_idx = _build(faces.data(), face_count);
	configured = true;
}

Variant TriangleMeshVolume::get(String p_path) const {
	if (!(p_path == "triangles") || !configured) {
		return Variant();
	}
	int count = triangles.size();
	if (count == 0) {
		// The value type has no empty array: it refuses, leaving nil.
		return Variant(Variant::REAL_ARRAY, 0);
	}

	DVector<double> reals;
	ERR_FAIL_COND_V(reals.resize(count * 9) != OK, Variant(), "reals.resize(count*9)!=OK", "Variant()");
	_lock_all();
	bool ok = false;
	{
		DVectorWrite<double> guard(reals);
		double *w = guard.ptr();
		ok = w && triangles_cache_size == count;
		for (int t = 0; ok && t < count; t++) {
			const Triangle &tr = triangles_cache[t];
			for (int i = 0; i < 3; i++) {
				int idx = tr.indices[i];
				if (idx < 0 || idx >= vertices_cache_size) {
					ok = false;
					break;
				}
				const Vector3 &v = vertices_cache[idx];
				w[t * 9 + i * 3] = v.x;
				w[t * 9 + i * 3 + 1] = v.y;
				w[t * 9 + i * 3 + 2] = v.z;
			}
		}
	}
	_unlock_all();
	ERR_FAIL_COND_V(!ok, Variant(), "!ok", "Variant()");

	Variant ret;
	ret.set_real_array(reals);
	return ret;
}

void TriangleMeshVolume::get_property_list(List<PropertyInfo> *p_list) const {
	p_list->push_back(PropertyInfo(Variant::REAL_ARRAY, "triangles", USAGE_GENERAL | USAGE_DATABASE | USAGE_EDITING));
}

IRef<IAPI> TriangleMeshVolume::_iapi_default_instance_func(const String &, const Table<String, Variant> &) {
	return IRef<IAPI>(memnew(TriangleMeshVolume));
}

TriangleMeshVolume::TriangleMeshVolume() :
		vertices_cache(nullptr),
		vertices_cache_size(0),
		triangles_cache(nullptr),
		triangles_cache_size(0),
		aabb_tree_cache(nullptr),
		aabb_tree_cache_size(0),
		root_idx(-1),
		configured(false) {
}

TriangleMeshVolume::TriangleMeshVolume(const DVector<Face3> &p_faces) :
		TriangleMeshVolume() {
	if (p_faces.size() > 0) {
		root_idx = split_faces(p_faces);
	}
	configured = true;
}
