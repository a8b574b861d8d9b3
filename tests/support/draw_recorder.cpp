/*
 * Stands in for the renderer's spatial index and drawing interface so a test can read back what
 * drawable nodes submit. Nodes get their objects from the indexer, whose render() calls the draw
 * callbacks. Whatever those callbacks ask of the renderer is appended to one list of calls, so the
 * order across kinds is kept. The fixture builds the renderer, loop and root node around this for
 * each test.
 */
#include "support/draw_recorder.h"

#include <algorithm>

SpatialObject *RecordingSpatialIndexer::create_spatial_object() {
	if (refuse) {
		return nullptr;
	}
	RecordedSpatialObject *o = new RecordedSpatialObject;
	objects.push_back(o);
	created++;
	return o;
}

bool RecordingSpatialIndexer::remove_spatial_object(SpatialObject *p_object) {
	// Matches by address alone, so a null, foreign or already removed pointer gives false and
	// leaves the counter unchanged.
	auto it = std::find(objects.begin(), objects.end(), p_object);
	if (it == objects.end()) {
		return false;
	}
	delete *it;
	objects.erase(it);
	removed++;
	return true;
}

void RecordingSpatialIndexer::render() {
	SpatialRenderData data;
	// Iterating over a copy lets a draw callback create objects without invalidating the loop; one
	// created that way is first drawn by the next render().
	std::vector<RecordedSpatialObject *> pass = objects;
	for (RecordedSpatialObject *o : pass) {
		if (!o->aabb.is_empty_area()) {
			o->draw_callback.call(data);
		}
	}
	render_scene_signal.call();
}

RecordingSpatialIndexer::~RecordingSpatialIndexer() {
	for (RecordedSpatialObject *o : objects) {
		delete o;
	}
}

void DrawRecorder::render_set_matrix(MatrixMode p_mode, const Matrix4 &p_matrix) {
	DrawCall c;
	c.kind = DrawCall::SET_MATRIX;
	c.mode = p_mode;
	c.matrix = p_matrix;
	calls.push_back(c);
}

void DrawRecorder::render_primitive_set_material(IRef<Material> p_material) {
	DrawCall c;
	c.kind = DrawCall::SET_MATERIAL;
	c.resource = p_material;
	calls.push_back(c);
}

void DrawRecorder::render_primitive_change_texture(IRef<Texture> p_texture) {
	DrawCall c;
	c.kind = DrawCall::CHANGE_TEXTURE;
	c.resource = p_texture;
	calls.push_back(c);
}

void DrawRecorder::render_primitive(int p_points, const Vector3 *p_vertices, const Vector3 *p_normals, const Vector3 *p_binormals, const Color *p_colors, const float *p_uvs) {
	DrawCall c;
	c.kind = DrawCall::PRIMITIVE;
	c.points = p_points;
	// points keeps the number as passed, while the copies are clamped to the four slots: 6 points
	// store 4 vertices, -1 stores none.
	int n = std::max(0, std::min(p_points, 4));
	for (int i = 0; i < n; i++) {
		c.vertices[i] = p_vertices[i];
		if (p_normals) {
			c.normals[i] = p_normals[i];
		}
		if (p_colors) {
			c.colors[i] = p_colors[i];
		}
		if (p_uvs) {
			c.uvs[i * 2] = p_uvs[i * 2];
			c.uvs[i * 2 + 1] = p_uvs[i * 2 + 1];
		}
	}
	c.has_normals = p_normals != nullptr;
	c.has_binormals = p_binormals != nullptr;
	c.has_colors = p_colors != nullptr;
	c.has_uvs = p_uvs != nullptr;
	calls.push_back(c);
}

std::vector<DrawCall> DrawRecorder::of(DrawCall::Kind p_kind) const {
	std::vector<DrawCall> r;
	for (const DrawCall &c : calls) {
		if (c.kind == p_kind) {
			r.push_back(c);
		}
	}
	return r;
}

void RecordedSceneTest::SetUp() {
	SceneEnvTest::SetUp();
	renderer = memnew(DrawRecorder);
	loop = new SceneMainLoop;
	root = IRef<SceneNode>(memnew(SceneNode));
	loop->set_scene_tree(root);
}

void RecordedSceneTest::TearDown() {
	// The tree and the last reference to the root go first, while the loop and renderer that the
	// nodes worked with still exist.
	loop->set_scene_tree(IRef<SceneNode>());
	root = IRef<SceneNode>();
	delete loop;
	memdelete(renderer);
	SceneEnvTest::TearDown();
}

namespace draw_recorder {

Matrix4 translate(float p_x, float p_y, float p_z) {
	Matrix4 m;
	m.load_translate(p_x, p_y, p_z);
	return m;
}

std::vector<std::string> property_paths(IAPI *p_object) {
	List<IAPI::PropertyInfo> props;
	p_object->get_property_list(&props);
	std::vector<std::string> paths;
	for (const List<IAPI::PropertyInfo>::Iterator *e = props.begin(); e; e = e->next()) {
		paths.push_back(scene_env::text(e->get().path));
	}
	return paths;
}

} // namespace draw_recorder
