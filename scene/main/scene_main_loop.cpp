#include "scene/main/scene_main_loop.h"

#include "physics/physics.h"
#include "os/override_watch.h"
#include "render/renderer.h"
#include "scene/nodes/camera_node.h"
#include "scene/nodes/scene_node.h"
#include "types/performance_metrics.h"

SceneMainLoop *SceneMainLoop::singleton = nullptr;
const double SceneMainLoop::MAX_FRAME_STEP = 0.2;

namespace {
const int PHYSICS_ITERATIONS = 10;
const Color CLEAR_COLOR(80, 80, 100, 255);
} // namespace

Signal<Method1<float> > *SceneMainLoop::current_frame_process_signal() {
	return singleton ? &singleton->frame_process_signal : nullptr;
}

SceneMainLoop::SceneMainLoop() :
		input_count(0),
		process_flags(0),
		physics(nullptr) {
	ERR_FAIL_COND(singleton && singleton != this, "singleton && singleton!=this");
	singleton = this;
	physics = memnew(Physics(PHYSICS_ITERATIONS));
}

SceneMainLoop::~SceneMainLoop() {
	// The tree goes first (without exit events), so that bodies its nodes
	// hold leave a world that still exists.
	scene_tree.clear();
	if (physics) {
		memdelete(physics);
		physics = nullptr;
	}
	if (singleton == this) {
		singleton = nullptr;
	}
}

void SceneMainLoop::event(const InputEvent &p_event) {
	if (input_count >= INPUT_QUEUE_MAX) {
		return;
	}
	input_queue[input_count++] = p_event;
}

void SceneMainLoop::request_quit() {
	request_quit_user();
}

void SceneMainLoop::init() {
	init_user();
}

void SceneMainLoop::finish() {
	finish_user();
}

bool SceneMainLoop::iteration(float p_time) {
	// A long frame (slow drawing, a stall) still delivers its input and runs
	// the game's logic, so that nothing slow can freeze the game; only the
	// step is cut, so that no physics step is longer than the world takes.
	if (!((double)p_time <= MAX_FRAME_STEP)) {
		p_time = (float)MAX_FRAME_STEP;
	}

	// Events queued by event_user itself are delivered in this pass too. A
	// handler a script implements that fails ends the pass there (the run
	// that called it ends with the error).
	OverrideWatch watch;
	for (int i = 0; i < input_count; i++) {
		event_user(input_queue[i]);
		if (watch.failed()) {
			input_count = 0;
			return false;
		}
	}
	input_count = 0;

	PerformanceMetrics::begin_section_frame(PerformanceMetrics::SECTION_PROCESS);

	PerformanceMetrics::begin_area(PerformanceMetrics::SECTION_PROCESS, "frame_process");
	frame_process_signal.call(p_time);
	PerformanceMetrics::end_area(PerformanceMetrics::SECTION_PROCESS, "frame_process");

	PerformanceMetrics::begin_section_frame(PerformanceMetrics::SECTION_PHYSICS);
	PerformanceMetrics::begin_area(PerformanceMetrics::SECTION_PHYSICS, "all_slices");
	// Read now: a frame handler may have changed the flags.
	if ((process_flags & Node::MODE_FLAG_GAME) && !(process_flags & Node::MODE_FLAG_PAUSE) && p_time != 0 && physics) {
		PerformanceMetrics::begin_area(PerformanceMetrics::SECTION_PHYSICS, "physics_process");
		physics_process_signal.call(p_time);
		PerformanceMetrics::end_area(PerformanceMetrics::SECTION_PHYSICS, "physics_process");

		PerformanceMetrics::begin_area(PerformanceMetrics::SECTION_PHYSICS, "physics");
		physics->process(p_time);
		PerformanceMetrics::end_area(PerformanceMetrics::SECTION_PHYSICS, "physics");
	}
	PerformanceMetrics::end_area(PerformanceMetrics::SECTION_PHYSICS, "all_slices");
	PerformanceMetrics::end_section_frame(PerformanceMetrics::SECTION_PHYSICS);

	PerformanceMetrics::begin_area(PerformanceMetrics::SECTION_PROCESS, "post_process");
	post_frame_process_signal.call(p_time);
	PerformanceMetrics::end_area(PerformanceMetrics::SECTION_PROCESS, "post_process");

	bool result = iteration_user(p_time);

	PerformanceMetrics::end_section_frame(PerformanceMetrics::SECTION_PROCESS);
	return result;
}

void SceneMainLoop::draw() {
	PerformanceMetrics::begin_area(PerformanceMetrics::SECTION_PROCESS, "render");
	draw_current_camera();
	draw_user();
	PerformanceMetrics::end_area(PerformanceMetrics::SECTION_PROCESS, "render");
}

void SceneMainLoop::draw_current_camera() {
	Renderer *r = Renderer::get_singleton();
	ERR_FAIL_COND(!r, "!r");
	r->frame_begin();
	r->render_clear(Renderer::CLEAR_COLOR | Renderer::CLEAR_DEPTH, CLEAR_COLOR, 1.0);
	IRef<CameraNode> camera = get_current_camera();
	if (!camera.is_null()) {
		camera->render();
	}
	r->frame_end();
}

void SceneMainLoop::set_current_camera(IRef<CameraNode> p_camera) {
	if (p_camera.is_null()) {
		current_camera.clear();
	} else {
		current_camera = p_camera;
	}
}

IRef<CameraNode> SceneMainLoop::get_current_camera() const {
	return IRef<CameraNode>(current_camera);
}

void SceneMainLoop::set_scene_tree(IRef<SceneNode> p_tree) {
	if (!scene_tree.is_null() && scene_tree == p_tree) {
		return;
	}
	if (!scene_tree.is_null()) {
		scene_tree->_set_inside_scene(false);
	}
	scene_tree = p_tree;
	if (!p_tree.is_null()) {
		p_tree->_set_inside_scene(true);
	}
}

IRef<SceneNode> SceneMainLoop::get_scene_tree() const {
	return scene_tree;
}
