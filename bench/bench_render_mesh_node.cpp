// Mesh nodes: the CPU time of one frame's draw calls of 1,000 mesh nodes
// with four levels of detail at spread distances, 100 of them attached to
// bones of a skeleton node, into a renderer that only records, against
// Irrlicht 1.8's scene manager drawing 1,000 mesh scene nodes of the same
// mesh with its null video driver, in the same run. The ratio of the two is
// what is reported.

#include <benchmark/benchmark.h>

#include <irrlicht.h>

#include <vector>

#include "drivers/libc/time_posix.h"
#include "drivers/sdl/mutex_sdl.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/renderer.h"
#include "scene/nodes/mesh_node.h"
#include "scene/nodes/skeleton_node.h"
#include "types/iapi/iapi_persist.h"

namespace {

// Both benchmarks lay this many nodes on a grid 40 wide, so 1000 gives 25 full rows; x runs from 0
// to 117 and z from 0 to 96.
const int MESH_NODES = 1000;
const int ATTACHED = 100;

// A mesh that holds only its box; the recording renderer never reads more.
class BoxMesh : public Mesh {
public:
	void set(String, const Variant &) override {}
	Variant get(String) const override { return Variant(); }
	void get_property_list(List<PropertyInfo> *) const override {}
	void set_surface_count(int) override {}
	int get_surface_count() const override { return 0; }
	void add_surface(IRef<Surface>) override {}
	void set_surface(int, IRef<Surface>) override {}
	IRef<Surface> get_surface(int) const override { return IRef<Surface>(); }
	Rect3 get_AABB() const override { return Rect3(Vector3(-1, -1, -1), Vector3(2, 2, 2)); }
};

// Records what a frame hands it: the world matrices and the meshes.
class RecordingRenderer : public Renderer {
public:
	Matrix4 camera;
	std::vector<Matrix4> worlds;
	int meshes = 0;

	IRef<Texture> create_texture() override { return IRef<Texture>(); }
	IRef<Material> create_material() override { return IRef<Material>(); }
	IRef<Shader> create_shader() override { return IRef<Shader>(); }
	IRef<Light> create_light() override { return IRef<Light>(); }
	IRef<Skeleton> create_skeleton() override { return IRef<Skeleton>(); }
	IRef<Surface> create_surface() override { return IRef<Surface>(); }
	IRef<Mesh> create_mesh() override { return IRef<Mesh>(); }
	void render_set_fog(FogMode, float, float, float, float, Color, FogCoordSrc) override {}
	void render_clear(unsigned int, const Color &, float) override {}
	void render_scene_begin() override {}
	// Matrices for other modes are dropped, so worlds grows by one entry for each world matrix
	// handed over.
	void render_set_matrix(MatrixMode p_mode, const Matrix4 &p_matrix) override {
		if (p_mode == MATRIX_WORLD) {
			worlds.push_back(p_matrix);
		}
	}
	// The camera is whatever the benchmark stored in the field beforehand; any other mode gets a
	// default-constructed matrix, not the one last set.
	Matrix4 render_get_matrix(MatrixMode p_mode) override { return p_mode == MATRIX_CAMERA ? camera : Matrix4(); }
	void render_mesh(IRef<Mesh>, IRef<Skeleton>, IRef<Material>) override { meshes++; }
	void render_set_lights(IRef<Light> *, int) override {}
	void render_primitive_set_material(IRef<Material>) override {}
	void render_primitive_change_texture(IRef<Texture>) override {}
	void render_primitive(int, const Vector3 *, const Vector3 *, const Vector3 *, const Color *, const float *) override {}
	void render_scene_end() override {}
	void render_to_texture(IRef<Texture>) override {}
	// Has to run before each frame's draws, or the counts of successive frames would add up.
	// Clearing the vector keeps its capacity, so later frames of the same size record without
	// allocating.
	void frame_begin() override {
		worlds.clear();
		meshes = 0;
	}
	void frame_end() override {}
	bool can_render() override { return true; }
	bool is_idle() override { return false; }
	void render_lock() override {}
	void render_unlock() override {}
	void get_viewport(int &r_x, int &r_y, int &r_width, int &r_height) override {
		r_x = r_y = 0;
		r_width = 640;
		r_height = 480;
	}
	void set_viewport(int, int, int, int) override {}
	String get_name() override { return "Recording"; }
	SpatialIndexer *get_spatial_indexer() override { return nullptr; }
};

struct Engine {
	RecordingRenderer *renderer;
	Engine() {
		Mutex_SDL::set_as_default();
		new IAPI_Persist;
		memnew(TimePosix);
		renderer = memnew(RecordingRenderer);
	}
};

// Built on the first call and kept, because the library may run a benchmark function several times
// while it settles on an iteration count, and the set-up must happen once.
Engine &engine() {
	static Engine e;
	return e;
}

// Building the tree stays outside the timed loop. The loop calls draw on each node through a flat
// list, so no walk from the root is measured.
void BM_MeshNodes_Frame(benchmark::State &state) {
	Engine &e = engine();
	IRef<Mesh> lods[4];
	for (IRef<Mesh> &m : lods) {
		m = IRef<Mesh>(memnew(BoxMesh));
	}
	IRef<SkeletonNode> rig(memnew(SkeletonNode));
	rig->set_bone_count(10);
	// The bones form a chain: each passes the index of the one before it, and bone 0 passes -1.
	for (int b = 0; b < 10; b++) {
		Matrix4 rest;
		rest.load_translate(0, 1, 0);
		rig->add_bone(b, String("bone") + String::num(b), rest, b - 1);
	}
	IRef<Node> root(memnew(Node));
	std::vector<IRef<MeshNode> > nodes;
	for (int i = 0; i < MESH_NODES; i++) {
		IRef<MeshNode> node(memnew(MeshNode));
		for (int l = 0; l < 4; l++) {
			node->set_mesh(lods[l], l);
		}
		Matrix4 place;
		// The integer division must come before the cast to give whole rows. Node 85 is in column
		// 5 and row 2, so it lands at x 15, z 8.
		place.load_translate((float)(i % 40) * 3.0f, 0, (float)(i / 40) * 4.0f);
		node->set_local_matrix(place);
		// Nodes 0 to 99 hang under the skeleton node, ten to each bone name: nodes 3, 13 and 23
		// all name bone3.
		if (i < ATTACHED) {
			node->set_bone_name(String("bone") + String::num(i % 10));
			rig->add_child(node);
		} else {
			root->add_child(node);
		}
		nodes.push_back(node);
	}
	// Centred on the grid in x and in front of its first row, so distances vary: node 100 at (60,
	// 0, 8) is about 21 units away, node 980 at (60, 0, 96) about 106.
	e.renderer->camera.load_translate(60, 10, -10);
	const SpatialRenderData data;
	for (auto _ : state) {
		e.renderer->frame_begin();
		for (IRef<MeshNode> &n : nodes) {
			n->draw(data);
		}
		e.renderer->frame_end();
		benchmark::DoNotOptimize(e.renderer->meshes);
	}
	// Holds the last frame's count only, since frame_begin zeroes it.
	state.counters["meshes"] = e.renderer->meshes;
}
BENCHMARK(BM_MeshNodes_Frame)->Unit(benchmark::kMicrosecond);

void BM_MeshNodes_Irrlicht(benchmark::State &state) {
	irr::IrrlichtDevice *device = irr::createDevice(irr::video::EDT_NULL);
	irr::scene::ISceneManager *smgr = device->getSceneManager();
	irr::video::IVideoDriver *driver = device->getVideoDriver();
	irr::scene::IMesh *cube = smgr->getGeometryCreator()->createCubeMesh(irr::core::vector3df(2, 2, 2));
	for (int i = 0; i < MESH_NODES; i++) {
		smgr->addMeshSceneNode(cube, nullptr, -1, irr::core::vector3df((float)(i % 40) * 3.0f, 0, (float)(i / 40) * 4.0f));
	}
	irr::scene::ICameraSceneNode *camera = smgr->addCameraSceneNode(nullptr, irr::core::vector3df(60, 10, -10), irr::core::vector3df(60, 0, 50));
	// Far beyond the grid's extent, so the far plane cuts off none of the nodes.
	camera->setFarValue(10000);
	for (auto _ : state) {
		driver->beginScene(true, true, irr::video::SColor(255, 80, 80, 100));
		// Covers the scene manager's whole pass, including animation, culling and sorting, not
		// just the draw calls.
		smgr->drawAll();
		driver->endScene();
	}
	state.counters["primitives"] = driver->getPrimitiveCountDrawn();
	// The creator's own reference to the mesh is released here; the scene nodes hold theirs until
	// the device goes. The driver belongs to the device, so its count is read before this.
	cube->drop();
	device->drop();
}
BENCHMARK(BM_MeshNodes_Irrlicht)->Unit(benchmark::kMicrosecond);

} // namespace
