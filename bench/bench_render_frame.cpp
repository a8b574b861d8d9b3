#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <irrlicht/irrlicht.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "drivers/libc/time_posix.h"
#include "drivers/opengl/renderer_gl14.h"
#include "drivers/sdl/main_sdl.h"
#include "drivers/sdl/mutex_sdl.h"
#include "physics/broad_phase_basic.h"
#include "render/spatial_indexer.h"
#include "scene/main/scene_main_loop.h"
#include "types/iapi/iapi_persist.h"

// Whole frames of the OpenGL driver against Irrlicht 1.8, on the display
// the run is given (Xvfb and llvmpipe in practice). The engine draws into
// the window of its platform object, Irrlicht into its own; each side makes
// its own context current before it is measured.
// - Frames of 1,000 and 10,000 lit textured meshes (the test cube's
//   geometry as separate meshes, the error texture, three directional
//   lights, 640x480), through the render list and the rasterizer, against
//   Irrlicht drawing the same meshes with the same texture, lights,
//   projection and view; each frame timed up to glFinish.
// - 1,000 instances of one mesh (the rasterizer's batches of 64).
// - One frame of an empty scene through the platform object's frame loop
//   (events, iteration, clear, swap), against Irrlicht's run, beginScene
//   and endScene of an empty scene.
// - A render pass of the spatial indexer over 10,000 objects, about a
//   tenth of them in view and 1,000 moving per frame, against a
//   box-versus-frustum scan of the same boxes.

// GLX without its header, whose X names clash with the engine's.
extern "C" {
struct __GLXcontextRec;
typedef struct __GLXcontextRec *GLXContext;
struct _XDisplay;
int glXMakeCurrent(struct _XDisplay *p_display, unsigned long p_drawable, GLXContext p_context);
GLXContext glXGetCurrentContext(void);
unsigned long glXGetCurrentDrawable(void);
struct _XDisplay *glXGetCurrentDisplay(void);
}

namespace {

struct GLXPlace {
	struct _XDisplay *display = nullptr;
	unsigned long drawable = 0;
	GLXContext context = nullptr;

	void make_current() const {
		if (!glXMakeCurrent(display, drawable, context)) {
			fprintf(stderr, "bench_render_frame: glXMakeCurrent failed\n");
			abort();
		}
	}
};

// Ends every pass of the frame loop after one frame.
class OneFrameLoop : public SceneMainLoop {
public:
	bool iteration_user(float) override { return true; }
};

struct Context {
	Main *main = nullptr;
	Renderer *renderer = nullptr;
	OneFrameLoop *loop = nullptr;
	GLXPlace engine;
	irr::IrrlichtDevice *device = nullptr;
	irr::video::IVideoDriver *driver = nullptr;
	irr::scene::ISceneManager *smgr = nullptr;
	GLXPlace irrlicht;

	Context() {
		Mutex_SDL::set_as_default();
		BroadPhaseBasic::set_as_default();
		new IAPI_Persist;
		memnew(TimePosix);
		Renderer_GL14::set_as_default();
		Main_SDL::set_as_default();
		main = Main::create(VideoMode(640, 480));
		renderer = Renderer::get_singleton();
		if (!renderer) {
			fprintf(stderr, "bench_render_frame: no window (is DISPLAY set?)\n");
			abort();
		}
		loop = new OneFrameLoop;
		main->set_main_loop(loop);
		engine.display = glXGetCurrentDisplay();
		engine.drawable = glXGetCurrentDrawable();
		engine.context = glXGetCurrentContext();

		device = irr::createDevice(irr::video::EDT_OPENGL, irr::core::dimension2d<irr::u32>(640, 480), 24, false, false, false, nullptr);
		if (!device) {
			fprintf(stderr, "bench_render_frame: no Irrlicht OpenGL device\n");
			abort();
		}
		driver = device->getVideoDriver();
		smgr = device->getSceneManager();
		const irr::video::SExposedVideoData &data = driver->getExposedVideoData();
		irrlicht.display = (struct _XDisplay *)data.OpenGLLinux.X11Display;
		irrlicht.drawable = data.OpenGLLinux.X11Window;
		irrlicht.context = (GLXContext)data.OpenGLLinux.X11Context;
	}
};

Context &context() {
	static Context c;
	return c;
}

const float SPACING = 3.0f;
const float FOV = 60.0f;
const float ASPECT = 640.0f / 480.0f;
const float NEAR = 1.0f;
const float FAR = 2000.0f;

// The cubes stand on a square grid in the XY plane, seen from +Z far enough
// away that every one is in view.
Vector3 grid_position(int p_index, int p_count) {
	int side = (int)std::ceil(std::sqrt((double)p_count));
	int x = p_index % side, y = p_index / side;
	float half = (side - 1) * SPACING * 0.5f;
	return Vector3(x * SPACING - half, y * SPACING - half, 0);
}

float eye_distance(int p_count) {
	int side = (int)std::ceil(std::sqrt((double)p_count));
	float half = side * SPACING * 0.5f + 2;
	return half / std::tan(FOV * 0.5f * 3.14159265f / 180.0f) + 2;
}

// The three lights: directional, from above, from the left and from the
// front; white diffuse, no ambient or specular part.
const Vector3 LIGHT_DIRECTIONS[3] = { Vector3(0, 1, 0.3f), Vector3(-1, 0, 0.3f), Vector3(0, 0, 1) };

Matrix4 light_matrix(const Vector3 &p_towards_light) {
	Vector3 y = p_towards_light.get_normalized();
	Vector3 x = std::fabs(y.x) < 0.9f ? Vector3(1, 0, 0) : Vector3(0, 0, 1);
	Vector3 z = Vector3::cross(x, y).get_normalized();
	x = Vector3::cross(y, z).get_normalized();
	Matrix4 m;
	m.elements[0] = x.x;
	m.elements[1] = x.y;
	m.elements[2] = x.z;
	m.elements[4] = y.x;
	m.elements[5] = y.y;
	m.elements[6] = y.z;
	m.elements[8] = z.x;
	m.elements[9] = z.y;
	m.elements[10] = z.z;
	return m;
}

// Pixels of the current context's back buffer that differ from the clear
// colour: both sides of a comparison should cover about the same.
double covered_pixels() {
	std::vector<unsigned char> px(640 * 480 * 3);
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glReadPixels(0, 0, 640, 480, GL_RGB, GL_UNSIGNED_BYTE, px.data());
	int covered = 0;
	for (size_t i = 0; i < px.size(); i += 3) {
		covered += !(px[i] == 80 && px[i + 1] == 80 && px[i + 2] == 100);
	}
	return covered;
}

// The engine's side: meshes of the test cube's arrays (one surface each,
// sharing the cube's material with the error texture), or the test cube
// itself for every instance.
struct EngineScene {
	std::vector<IRef<Mesh> > meshes;
	std::vector<Matrix4> worlds;
	IRef<Light> lights[3];
	Matrix4 projection;
	Matrix4 camera;

	EngineScene(int p_count, bool p_instances) {
		Context &c = context();
		c.engine.make_current();
		Renderer *r = c.renderer;
		IRef<Mesh> cube = r->get_test_cube();
		IRef<Surface> source = cube->get_surface(0);
		for (int i = 0; i < p_count; i++) {
			if (p_instances) {
				meshes.push_back(cube);
			} else {
				IRef<Surface> s = r->create_surface();
				s->create(source->get_primitive_type(), source->get_format(), source->get_flags(), source->get_array_len(), source->get_index_array_len());
				s->set_array(Surface::ARRAY_VERTEX, source->get_array(Surface::ARRAY_VERTEX));
				s->set_array(Surface::ARRAY_NORMAL, source->get_array(Surface::ARRAY_NORMAL));
				s->set_array(Surface::ARRAY_TEX_UV_0, source->get_array(Surface::ARRAY_TEX_UV_0));
				s->set_array(Surface::ARRAY_INDEX, source->get_array(Surface::ARRAY_INDEX));
				s->set_material(source->get_material());
				IRef<Mesh> m = r->create_mesh();
				m->add_surface(s);
				meshes.push_back(m);
			}
			Matrix4 w;
			Vector3 p = grid_position(i, p_count);
			w.load_translate(p.x, p.y, p.z);
			worlds.push_back(w);
		}
		for (int i = 0; i < 3; i++) {
			lights[i] = r->create_light();
			lights[i]->set_mode(Light::MODE_DIRECTIONAL);
			lights[i]->set_ambient(Color(0, 0, 0));
			lights[i]->set_specular(Color(0, 0, 0));
			lights[i]->set_diffuse(Color(255, 255, 255));
			lights[i]->set_matrix(light_matrix(LIGHT_DIRECTIONS[i]));
		}
		projection.set_projection(FOV, ASPECT, NEAR, FAR);
		camera.set_lookat(Vector3(0, 0, eye_distance(p_count)), Vector3(0, 0, 0), Vector3(0, 1, 0));
	}

	// One frame as the spatial indexer records it: the lights and world
	// matrix of every mesh, then the mesh.
	void frame() {
		Renderer *r = context().renderer;
		r->frame_begin();
		r->render_clear(Renderer::CLEAR_COLOR | Renderer::CLEAR_DEPTH, Color(80, 80, 100, 255), 1.0f);
		r->render_set_matrix(Renderer::MATRIX_PROJECTION, projection);
		r->render_set_matrix(Renderer::MATRIX_CAMERA, camera);
		r->render_scene_begin();
		for (size_t i = 0; i < meshes.size(); i++) {
			r->render_set_lights(lights, 3);
			r->render_set_matrix(Renderer::MATRIX_WORLD, worlds[i]);
			r->render_mesh(meshes[i], IRef<Skeleton>(), IRef<Material>());
		}
		r->render_scene_end();
		r->frame_end();
		glFinish();
	}
};

// Irrlicht's side: a scene of mesh nodes with the same geometry (one mesh
// each, or one shared by all), the same texture and lights, the camera at
// the same place. Irrlicht's space is left-handed: z is mirrored.
struct IrrlichtScene {
	std::vector<irr::scene::SMesh *> meshes;

	// The test cube's arrays, read with the engine's context current (the
	// surface reads its buffers back).
	struct CubeArrays {
		std::vector<float> vertices, normals, uvs;
		std::vector<int> indices;
	};
	static const CubeArrays &cube_arrays() {
		static CubeArrays a;
		if (a.vertices.empty()) {
			Context &c = context();
			c.engine.make_current();
			IRef<Surface> source = c.renderer->get_test_cube()->get_surface(0);
			Variant v = source->get_array(Surface::ARRAY_VERTEX);
			Variant n = source->get_array(Surface::ARRAY_NORMAL);
			Variant uv = source->get_array(Surface::ARRAY_TEX_UV_0);
			Variant idx = source->get_array(Surface::ARRAY_INDEX);
			for (int i = 0; i < v.size(); i++) {
				a.vertices.push_back((float)v.array_get_real(i));
				a.normals.push_back((float)n.array_get_real(i));
			}
			for (int i = 0; i < uv.size(); i++) {
				a.uvs.push_back((float)uv.array_get_real(i));
			}
			for (int i = 0; i < idx.size(); i++) {
				a.indices.push_back(idx.array_get_int(i));
			}
			c.irrlicht.make_current();
		}
		return a;
	}

	static irr::scene::SMesh *cube_mesh(irr::video::ITexture *p_texture) {
		const CubeArrays &a = cube_arrays();
		const std::vector<float> &v = a.vertices, &n = a.normals, &uv = a.uvs;
		irr::scene::SMeshBuffer *buffer = new irr::scene::SMeshBuffer;
		for (size_t i = 0; i < v.size() / 3; i++) {
			irr::video::S3DVertex vertex(v[i * 3], v[i * 3 + 1], -v[i * 3 + 2], n[i * 3], n[i * 3 + 1], -n[i * 3 + 2],
					irr::video::SColor(255, 255, 255, 255), uv[i * 2], uv[i * 2 + 1]);
			buffer->Vertices.push_back(vertex);
		}
		for (int i : a.indices) {
			buffer->Indices.push_back((irr::u16)i);
		}
		buffer->recalculateBoundingBox();
		buffer->Material.setTexture(0, p_texture);
		buffer->Material.Lighting = true;
		buffer->Material.AmbientColor = irr::video::SColor(255, 40, 40, 40);
		buffer->Material.DiffuseColor = irr::video::SColor(255, 180, 180, 180);
		buffer->Material.SpecularColor = irr::video::SColor(255, 0, 0, 0);
		buffer->setHardwareMappingHint(irr::scene::EHM_STATIC);
		irr::scene::SMesh *mesh = new irr::scene::SMesh;
		mesh->addMeshBuffer(buffer);
		buffer->drop();
		mesh->recalculateBoundingBox();
		mesh->setHardwareMappingHint(irr::scene::EHM_STATIC);
		return mesh;
	}

	// The error texture's pixels, read back from the engine's texture.
	static irr::video::ITexture *error_texture() {
		Context &c = context();
		c.engine.make_current();
		Image image;
		c.renderer->get_error_texture()->copy_area(0, 0, 256, 256, image, true);
		c.irrlicht.make_current();
		irr::video::IImage *irr_image = c.driver->createImage(irr::video::ECF_A8R8G8B8, irr::core::dimension2d<irr::u32>(256, 256));
		for (int y = 0; y < 256; y++) {
			for (int x = 0; x < 256; x++) {
				Color px = image.get_pixel(x, y);
				irr_image->setPixel(x, y, irr::video::SColor(255, px.r, px.g, px.b));
			}
		}
		irr::video::ITexture *t = c.driver->addTexture("error", irr_image);
		irr_image->drop();
		return t;
	}

	IrrlichtScene(int p_count, bool p_instances) {
		Context &c = context();
		cube_arrays();
		c.irrlicht.make_current();
		c.smgr->clear();
		static irr::video::ITexture *texture = nullptr;
		if (!texture) {
			texture = error_texture();
		}
		irr::scene::SMesh *shared = p_instances ? cube_mesh(texture) : nullptr;
		for (int i = 0; i < p_count; i++) {
			irr::scene::SMesh *mesh = shared ? shared : cube_mesh(texture);
			Vector3 p = grid_position(i, p_count);
			c.smgr->addMeshSceneNode(mesh, nullptr, -1, irr::core::vector3df(p.x, p.y, -p.z));
			if (!shared) {
				meshes.push_back(mesh);
			}
		}
		if (shared) {
			meshes.push_back(shared);
		}
		for (int i = 0; i < 3; i++) {
			const Vector3 &d = LIGHT_DIRECTIONS[i];
			irr::scene::ILightSceneNode *light = c.smgr->addLightSceneNode(nullptr, irr::core::vector3df(0, 0, 0), irr::video::SColorf(1, 1, 1, 1));
			irr::video::SLight data = light->getLightData();
			data.Type = irr::video::ELT_DIRECTIONAL;
			data.AmbientColor = irr::video::SColorf(0, 0, 0, 1);
			data.SpecularColor = irr::video::SColorf(0, 0, 0, 1);
			light->setLightData(data);
			// A directional light shines along its node's +Z.
			irr::core::vector3df shine(-d.x, -d.y, d.z);
			light->setRotation(shine.getHorizontalAngle());
		}
		c.smgr->setAmbientLight(irr::video::SColorf(0.2f, 0.2f, 0.2f, 1));
		irr::scene::ICameraSceneNode *camera = c.smgr->addCameraSceneNode(nullptr, irr::core::vector3df(0, 0, -eye_distance(p_count)), irr::core::vector3df(0, 0, 0));
		camera->setFOV(FOV * 3.14159265f / 180.0f);
		camera->setAspectRatio(ASPECT);
		camera->setNearValue(NEAR);
		camera->setFarValue(FAR);
	}
	~IrrlichtScene() {
		context().irrlicht.make_current();
		context().smgr->clear();
		for (irr::scene::SMesh *m : meshes) {
			m->drop();
		}
	}

	void frame() {
		Context &c = context();
		c.driver->beginScene(true, true, irr::video::SColor(255, 80, 80, 100));
		c.smgr->drawAll();
		glFinish();
	}
};

void BM_Frame_Engine(benchmark::State &state) {
	EngineScene scene((int)state.range(0), false);
	for (auto _ : state) {
		scene.frame();
	}
	state.counters["meshes"] = (double)state.range(0);
	state.counters["covered_pixels"] = covered_pixels();
}

void BM_Frame_Irrlicht(benchmark::State &state) {
	IrrlichtScene scene((int)state.range(0), false);
	for (auto _ : state) {
		scene.frame();
	}
	state.counters["meshes"] = (double)state.range(0);
	state.counters["covered_pixels"] = covered_pixels();
}

void BM_FrameInstances_Engine(benchmark::State &state) {
	EngineScene scene((int)state.range(0), true);
	for (auto _ : state) {
		scene.frame();
	}
	state.counters["meshes"] = (double)state.range(0);
	state.counters["covered_pixels"] = covered_pixels();
}

void BM_FrameInstances_Irrlicht(benchmark::State &state) {
	IrrlichtScene scene((int)state.range(0), true);
	for (auto _ : state) {
		scene.frame();
	}
	state.counters["meshes"] = (double)state.range(0);
	state.counters["covered_pixels"] = covered_pixels();
}

BENCHMARK(BM_Frame_Engine)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame_Irrlicht)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameInstances_Engine)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameInstances_Irrlicht)->Arg(1000)->Unit(benchmark::kMillisecond);

// ---- Empty frame ----

void BM_EmptyFrame_Engine(benchmark::State &state) {
	Context &c = context();
	c.engine.make_current();
	for (auto _ : state) {
		c.main->run();
	}
}

void BM_EmptyFrame_Irrlicht(benchmark::State &state) {
	Context &c = context();
	c.irrlicht.make_current();
	c.smgr->clear();
	for (auto _ : state) {
		c.device->run();
		c.driver->beginScene(true, true, irr::video::SColor(255, 80, 80, 100));
		c.smgr->drawAll();
		c.driver->endScene();
	}
}

BENCHMARK(BM_EmptyFrame_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmptyFrame_Irrlicht)->Unit(benchmark::kMicrosecond);

// ---- Spatial indexer ----

const int INDEXED = 10000;
const int MOVING = 1000;
const float WORLD = 200; // boxes live in [-100, 100] on every axis

// 10,000 boxes of 0.5 to 3 units, 1,000 of them moving; the view looks along -Z from the world's
// edge with a field of view chosen so that about a tenth of them is in it.
struct IndexedWorld : public SignalTarget {
	std::vector<Rect3> boxes;
	std::vector<SpatialObject *> objects;
	std::mt19937 rng{ 99 };
	int drawn = 0;
	Matrix4 projection;
	Matrix4 camera;

	Rect3 random_box() {
		std::uniform_real_distribution<float> pos(-WORLD / 2, WORLD / 2 - 3);
		std::uniform_real_distribution<float> size(0.5f, 3.0f);
		return Rect3(Vector3(pos(rng), pos(rng), pos(rng)), Vector3(size(rng), size(rng), size(rng)));
	}

	void on_draw(const SpatialRenderData &) { drawn++; }

	IndexedWorld() {
		Context &c = context();
		c.engine.make_current();
		SpatialIndexer *indexer = c.renderer->get_spatial_indexer();
		for (int i = 0; i < INDEXED; i++) {
			boxes.push_back(random_box());
			SpatialObject *o = indexer->create_spatial_object();
			o->set_draw_callback(Method1<const SpatialRenderData &>(this, &IndexedWorld::on_draw));
			o->set_AABB(boxes.back());
			objects.push_back(o);
		}
		projection.set_projection(20, 1.0f, 1.0f, 400.0f);
		camera.set_lookat(Vector3(0, 0, WORLD / 2 + 60), Vector3(0, 0, 0), Vector3(0, 1, 0));
	}
	~IndexedWorld() {
		SpatialIndexer *indexer = context().renderer->get_spatial_indexer();
		for (SpatialObject *o : objects) {
			indexer->remove_spatial_object(o);
		}
	}

	// The first 1,000 objects move every frame, each by its own step of up
	// to half a unit per axis, turning back at the world's edge.
	std::vector<Vector3> steps;

	void move_some(bool p_indexed) {
		if (steps.empty()) {
			std::uniform_real_distribution<float> step(-0.5f, 0.5f);
			for (int i = 0; i < MOVING; i++) {
				steps.push_back(Vector3(step(rng), step(rng), step(rng)));
			}
		}
		for (int i = 0; i < MOVING; i++) {
			Rect3 &b = boxes[i];
			Vector3 &v = steps[i];
			Vector3 p = b.pos + v;
			for (int a = 0; a < 3; a++) {
				float c = a == 0 ? p.x : (a == 1 ? p.y : p.z);
				if (c < -WORLD / 2 || c > WORLD / 2 - 3) {
					v.set(a, -(a == 0 ? v.x : (a == 1 ? v.y : v.z)));
				}
			}
			b.pos = b.pos + v;
			if (p_indexed) {
				objects[i]->set_AABB(b);
			}
		}
	}
};

void BM_IndexerPass(benchmark::State &state) {
	IndexedWorld world;
	Renderer *r = context().renderer;
	int visible = 0;
	bool moving = state.range(0) != 0;
	for (auto _ : state) {
		if (moving) {
			world.move_some(true);
		}
		r->frame_begin();
		r->render_set_matrix(Renderer::MATRIX_PROJECTION, world.projection);
		r->render_set_matrix(Renderer::MATRIX_CAMERA, world.camera);
		world.drawn = 0;
		r->get_spatial_indexer()->render();
		visible = world.drawn;
	}
	state.counters["in_view"] = visible;
}

// The same pass with the octree's cull replaced by a scan of every box
// against the view volume: the same matrices, scene, light sets and draw
// calls for what is in view.
void BM_IndexerBruteForce(benchmark::State &state) {
	IndexedWorld world;
	Renderer *r = context().renderer;
	IRef<Light> no_lights[1];
	int visible = 0;
	bool moving = state.range(0) != 0;
	for (auto _ : state) {
		if (moving) {
			world.move_some(false);
		}
		r->frame_begin();
		r->render_set_matrix(Renderer::MATRIX_PROJECTION, world.projection);
		r->render_set_matrix(Renderer::MATRIX_CAMERA, world.camera);
		world.drawn = 0;
		SpatialRenderData data;
		data.inv_camera_matrix = r->render_get_matrix(Renderer::MATRIX_CAMERA).inverse();
		data.frustum_planes.create_from_projection(r->render_get_matrix(Renderer::MATRIX_PROJECTION) * data.inv_camera_matrix);
		int plane_count = data.frustum_planes.size();
		data.frustum_planes.read_lock();
		const Plane *planes = data.frustum_planes.read();
		r->render_scene_begin();
		for (const Rect3 &b : world.boxes) {
			if (b.intersects_convex_poly(planes, plane_count)) {
				r->render_set_lights(no_lights, 0);
				world.on_draw(data);
			}
		}
		r->render_scene_end();
		data.frustum_planes.read_unlock();
		visible = world.drawn;
	}
	state.counters["in_view"] = visible;
}

// Argument 1: 1,000 objects move every frame; 0: nothing moves.
BENCHMARK(BM_IndexerPass)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndexerBruteForce)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
