#include <gtest/gtest.h>

#include <GL/glew.h>
#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "drivers/libc/time_posix.h"
#include "drivers/opengl/renderer_gl14.h"
#include "drivers/sdl/main_sdl.h"
#include "drivers/sdl/mutex_sdl.h"
#include "os/keyboard.h"
#include "physics/broad_phase_basic.h"
#include "render/spatial_indexer.h"
#include "scene/main/scene_main_loop.h"
#include "scene/nodes/camera_node.h"
#include "scene/nodes/scene_node.h"
#include "support/error_capture.h"
#include "support/gl_context.h"
#include "support/own_x_server.h"
#include "support/sdl_video.h"
#include "support/sdl_window_id.h"
#include "support/step_bound.h"

// A whole game frame: the platform object's window with the OpenGL driver,
// a scene main loop whose tree holds a camera and a node that draws the
// test cube from its spatial object, and a real key press sent with
// xdotool. One platform object per process: the case runs in a forked
// child on an X server of its own (it sends X input), reporting through its
// exit status. gl_context.h is included for the registration in both GL
// passes; the window and context are the platform object's.

namespace {

// Draws the renderer's test cube at its world matrix whenever the indexer
// finds its box in view.
class CubeNode : public Node {
	SpatialObject *spatial = nullptr;

	void draw(const SpatialRenderData &) {
		Renderer *r = Renderer::get_singleton();
		r->render_set_matrix(Renderer::MATRIX_WORLD, get_global_matrix());
		r->render_mesh(r->get_test_cube(), IRef<Skeleton>(), IRef<Material>());
	}

public:
	CubeNode() {
		spatial = Renderer::get_singleton()->get_spatial_indexer()->create_spatial_object();
		spatial->set_draw_callback(Method1<const SpatialRenderData &>(this, &CubeNode::draw));
		spatial->set_AABB(Rect3(Vector3(-1, -1, -1), Vector3(2, 2, 2)));
	}
	~CubeNode() override { Renderer::get_singleton()->get_spatial_indexer()->remove_spatial_object(spatial); }
};

// Ends the frame loop at the first press of A; the last frame's pixels are
// read in draw_user, after the frame is drawn and before it is shown.
class KeyLoop : public SceneMainLoop {
public:
	std::string command;
	bool key_seen = false;
	int iterations = 0;
	int finishes = 0;
	step_bound::Clock clock; // the key press is the one step
	bool timed_out = false;
	std::vector<int> centre[4];
	std::vector<int> corner;

	static std::vector<int> pixel(int p_x, int p_y) {
		unsigned char px[3] = { 0, 0, 0 };
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		glReadPixels(p_x, p_y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
		return { px[0], px[1], px[2] };
	}

	void event_user(const InputEvent &p_event) override {
		if (p_event.type == InputEvent::KEY && p_event.key.pressed && p_event.key.scancode == KEY_a) {
			key_seen = true;
		}
	}
	// Milliseconds each frame's drawing takes (a view too slow to draw),
	// and the longest step a frame was given.
	int slow_draw_ms = 0;
	float longest_step = 0;

	void init_user() override { clock.restart(); }
	bool iteration_user(float p_step) override {
		iterations++;
		longest_step = p_step > longest_step ? p_step : longest_step;
		if (!command.empty()) {
			std::string c = command + " &";
			command.clear();
			EXPECT_EQ(system(c.c_str()), 0);
		}
		timed_out = !key_seen && clock.expired();
		return key_seen || timed_out;
	}
	void draw_user() override {
		if (slow_draw_ms > 0) {
			SDL_Delay((Uint32)slow_draw_ms);
		}
		if (!key_seen) {
			return;
		}
		int k = 0;
		for (int x = 319; x <= 320; x++) {
			for (int y = 239; y <= 240; y++) {
				centre[k++] = pixel(x, y);
			}
		}
		corner = pixel(0, 0);
	}
	void finish_user() override { finishes++; }
};

// A directional light whose local +Y (the direction toward the light)
// points along p_towards_light, with only a white diffuse part.
IRef<Light> directional(Renderer *p_renderer, const Vector3 &p_towards_light) {
	IRef<Light> l = p_renderer->create_light();
	l->set_mode(Light::MODE_DIRECTIONAL);
	l->set_ambient(Color(0, 0, 0));
	l->set_specular(Color(0, 0, 0));
	l->set_diffuse(Color(255, 255, 255));
	Vector3 y = p_towards_light.get_normalized();
	Vector3 z = Vector3::cross(Vector3(1, 0, 0), y).get_normalized();
	Vector3 x = Vector3::cross(y, z).get_normalized();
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
	l->set_matrix(m);
	return l;
}

// The lit, modulated colour of the test cube's face centre seen straight
// on under a white light along the view: the default material (ambient 40
// under GL's scene ambient 0.2, diffuse 180 with the light along the
// normal) times the error texture at (0.5, 0.5). The face covers about 450
// pixels of a 30 degree view at distance 4, so its 256 texels are magnified
// and the texture's middle is the mean of texels (127..128, 127..128); the
// four pixels around the screen centre average to it.
void expected_centre(float r_rgb[3]) {
	float texel[3] = { 0, 0, 0 };
	for (int x = 127; x <= 128; x++) {
		for (int y = 127; y <= 128; y++) {
			int s = 255 - (x + y) / 2;
			bool cell = x % 32 >= 2 && y % 32 >= 2;
			int c[3] = { cell ? s : y, cell ? x : s, cell ? y : x };
			for (int k = 0; k < 3; k++) {
				texel[k] += c[k] / 4.0f;
			}
		}
	}
	float lit = (0.2f * 40 + 180) / 255.0f;
	for (int k = 0; k < 3; k++) {
		r_rgb[k] = texel[k] * lit;
	}
}

void whole_frame() {
	Mutex_SDL::set_as_default();
	BroadPhaseBasic::set_as_default();
	IAPI_Persist *persist = new IAPI_Persist;
	memnew(TimePosix);
	(void)persist;

	Renderer_GL14::set_as_default();
	Main_SDL::set_as_default();
	// The platform object finds the video subsystem started.
	ASSERT_EQ(sdl_video::start_with_retries(), 0) << SDL_GetError();
	Main *main = nullptr;
	{
		ErrorCapture errors;
		main = Main::create(VideoMode(640, 480));
		ASSERT_NE(main, nullptr);
		std::string reports;
		for (const std::string &m : errors.messages()) {
			reports += m + "\n";
		}
		ASSERT_NE(Renderer::get_singleton(), nullptr) << "no window: " << reports << SDL_GetError();
	}
	Renderer *renderer = Renderer::get_singleton();
	ASSERT_NE(dynamic_cast<Renderer_GL14 *>(renderer), nullptr);
	ASSERT_NE(dynamic_cast<DefaultIndexer *>(renderer->get_spatial_indexer()), nullptr);

	KeyLoop *loop = new KeyLoop;
	main->set_main_loop(loop);

	IRef<SceneNode> root(memnew(SceneNode));
	IRef<CameraNode> camera(memnew(CameraNode));
	Matrix4 projection;
	projection.set_projection(30, 640.0f / 480.0f, 0.5f, 100.0f);
	camera->set_projection_matrix(projection);
	Matrix4 place;
	place.load_translate(0, 0, 5);
	camera->set_local_matrix(place);
	IRef<Node> cube(memnew(CubeNode));
	root->add_child(camera);
	root->add_child(cube);
	loop->set_scene_tree(root);
	camera->set_as_current();
	IRef<Light> light = directional(renderer, Vector3(0, 0, 1));
	renderer->get_spatial_indexer()->add_global_light(light);

	unsigned long window = sdl_window_id();
	ASSERT_NE(window, 0ul);
	std::string move = "xdotool mousemove --sync --window " + std::to_string(window) + " 100 100";
	ASSERT_EQ(system(move.c_str()), 0);
	loop->command = "xdotool key a";
	main->run();

	EXPECT_FALSE(loop->timed_out) << "the key press never reached the loop";
	EXPECT_TRUE(loop->key_seen);
	EXPECT_EQ(loop->finishes, 1);
	EXPECT_GE(loop->iterations, 2);
	float want[3];
	expected_centre(want);
	float mean[3] = { 0, 0, 0 };
	for (const std::vector<int> &px : loop->centre) {
		ASSERT_EQ(px.size(), 3u);
		for (int k = 0; k < 3; k++) {
			mean[k] += px[k] / 4.0f;
		}
	}
	for (int k = 0; k < 3; k++) {
		EXPECT_NEAR(mean[k], want[k], 3) << "centre channel " << k;
	}
	EXPECT_EQ(loop->corner, std::vector<int>({ 80, 80, 100 }));

	// Without a camera the frame is the clear colour alone.
	root->take_child(camera);
	WeakRef<CameraNode> weak_camera(camera);
	camera.clear();
	EXPECT_TRUE(weak_camera.is_null());
	EXPECT_TRUE(loop->get_current_camera().is_null());
	main->run();
	EXPECT_EQ(loop->finishes, 2);
	for (const std::vector<int> &px : loop->centre) {
		EXPECT_EQ(px, std::vector<int>({ 80, 80, 100 }));
	}
	EXPECT_EQ(loop->corner, std::vector<int>({ 80, 80, 100 }));

	// Every frame drawing for longer than the longest step: the key still
	// reaches the game and ends the loop, each frame given the cut step.
	loop->key_seen = false;
	loop->iterations = 0;
	loop->slow_draw_ms = 300;
	loop->command = "xdotool key a";
	main->run();
	EXPECT_FALSE(loop->timed_out) << "a slow frame kept the key press from the loop";
	EXPECT_TRUE(loop->key_seen);
	EXPECT_EQ(loop->finishes, 3);
	EXPECT_FLOAT_EQ(loop->longest_step, (float)SceneMainLoop::MAX_FRAME_STEP);

	// Off the server before it goes, or Xlib ends the process.
	SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace

TEST(SceneWindowTest, KeyPressEndsALitFrameThroughTheOpenGLDriver) {
	// The server belongs to this process, so that it goes whatever becomes
	// of the child; the child inherits the display.
	const char *display = getenv("DISPLAY");
	std::string saved = display ? display : "";
	ASSERT_TRUE(own_x_server::start());
	fflush(stdout);
	pid_t pid = fork();
	if (pid == 0) {
		whole_frame();
		fflush(stdout);
		_exit(::testing::Test::HasFailure() ? 1 : 0);
	}
	int status = 0;
	bool waited = pid > 0 && waitpid(pid, &status, 0) == pid;
	own_x_server::stop();
	if (display) {
		setenv("DISPLAY", saved.c_str(), 1);
	} else {
		unsetenv("DISPLAY");
	}
	ASSERT_TRUE(waited);
	ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
	EXPECT_EQ(WEXITSTATUS(status), 0);
}
