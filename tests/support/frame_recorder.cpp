/*
 * Turns the drawing calls of a frame into a list that tests can compare by content or by order.
 * World matrices, meshes, primitives and their state are appended as they arrive, and each mesh
 * also gets the matrix that applied to it. The camera matrix is held apart and can be read back.
 * Surfaces made here still do their GL work, but first log the array type they are given.
 */
#include "support/frame_recorder.h"

#include "drivers/opengl/surface_gl14.h"

namespace {

// A GL surface that notes the order in which its arrays are set.
class JournalSurface : public Surface_GL14 {
	// Not owned: it points into the recorder that made the surface, so that recorder must outlive
	// any set_array call.
	std::vector<int> *journal;

public:
	void set_array(ArrayType p_type, const Variant &p_array) override {
		// Logged before the base class runs, so the type is noted whatever the base does with the
		// array.
		journal->push_back(p_type);
		Surface_GL14::set_array(p_type, p_array);
	}
	explicit JournalSurface(std::vector<int> *p_journal) :
			journal(p_journal) {}
};

} // namespace

IRef<Surface> FrameRecorder::create_surface() {
	return IRef<Surface>(memnew(JournalSurface(&surface_arrays)));
}

void FrameRecorder::render_set_matrix(MatrixMode p_mode, const Matrix4 &p_matrix) {
	// The camera only updates its own field and adds no call; modes other than camera and world
	// leave no trace.
	if (p_mode == MATRIX_CAMERA) {
		camera = p_matrix;
		return;
	}
	if (p_mode != MATRIX_WORLD) {
		return;
	}
	Call c;
	c.kind = Call::SET_MATRIX;
	c.matrix = p_matrix;
	calls.push_back(c);
}

Matrix4 FrameRecorder::render_get_matrix(MatrixMode p_mode) {
	return p_mode == MATRIX_CAMERA ? camera : Matrix4();
}

void FrameRecorder::render_mesh(IRef<Mesh> p_mesh, IRef<Skeleton>, IRef<Material> p_material) {
	Call c;
	c.kind = Call::MESH;
	c.mesh = p_mesh;
	c.material = p_material;
	// The world matrix in effect: the last one set.
	for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
		// Searching backwards finds the nearest matrix: after matrix A, mesh, matrix B, the next
		// mesh gets B. With no matrix recorded yet, the call keeps its default one.
		if (it->kind == Call::SET_MATRIX) {
			c.matrix = it->matrix;
			break;
		}
	}
	calls.push_back(c);
}

void FrameRecorder::render_primitive_set_material(IRef<Material> p_material) {
	Call c;
	c.kind = Call::PRIMITIVE_MATERIAL;
	c.material = p_material;
	calls.push_back(c);
}

void FrameRecorder::render_primitive_change_texture(IRef<Texture> p_texture) {
	Call c;
	c.kind = Call::PRIMITIVE_TEXTURE;
	c.texture = p_texture;
	calls.push_back(c);
}

void FrameRecorder::render_primitive(int p_points, const Vector3 *p_vertices, const Vector3 *, const Vector3 *, const Color *p_colors, const float *p_uvs) {
	Call c;
	c.kind = Call::PRIMITIVE;
	c.points = p_points;
	// Only the first four points are copied, but points stays as given: a 6-point call holds 4
	// vertices and reads "primitive6" in words().
	for (int i = 0; i < p_points && i < 4; i++) {
		c.vertices[i] = p_vertices[i];
		if (p_colors) {
			c.colors[i] = p_colors[i];
		}
		if (p_uvs) {
			c.uvs[i * 2] = p_uvs[i * 2];
			c.uvs[i * 2 + 1] = p_uvs[i * 2 + 1];
		}
	}
	c.has_colors = p_colors != nullptr;
	c.has_uvs = p_uvs != nullptr;
	calls.push_back(c);
}

std::vector<FrameRecorder::Call> FrameRecorder::of(Call::Kind p_kind) const {
	std::vector<Call> out;
	for (const Call &c : calls) {
		if (c.kind == p_kind) {
			out.push_back(c);
		}
	}
	return out;
}

std::vector<std::string> FrameRecorder::words() const {
	std::vector<std::string> out;
	for (const Call &c : calls) {
		switch (c.kind) {
			case Call::SET_MATRIX:
				out.push_back("matrix");
				break;
			case Call::MESH:
				out.push_back("mesh");
				break;
			case Call::PRIMITIVE_MATERIAL:
				out.push_back("material");
				break;
			case Call::PRIMITIVE_TEXTURE:
				out.push_back("texture");
				break;
			case Call::PRIMITIVE:
				out.push_back("primitive" + std::to_string(c.points));
				break;
		}
	}
	return out;
}
