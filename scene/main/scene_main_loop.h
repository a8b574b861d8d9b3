#ifndef SCENE_MAIN_SCENE_MAIN_LOOP_H
#define SCENE_MAIN_SCENE_MAIN_LOOP_H

#include "main/main_loop.h"
#include "types/iapi/iref.h"
#include "types/signals/signals.h"

class CameraNode;
class Node;
class Physics;
class SceneNode;

// The main loop of a game scene: queues input, emits the per-frame signals,
// steps the physics world and draws through the current camera.
class SceneMainLoop : public MainLoop, public SignalTarget {
public:
	enum {
		INPUT_QUEUE_MAX = 512
	};

private:
	static SceneMainLoop *singleton;

	InputEvent input_queue[INPUT_QUEUE_MAX];
	int32_t input_count;
	WeakRef<CameraNode> current_camera;
	IRef<SceneNode> scene_tree;
	unsigned int process_flags;
	// Null for a loop refused because another one exists.
	Physics *physics;

public:
	// A frame step above this many seconds is cut to it: the frame still
	// runs whole, its signals, physics and hooks given this step.
	static const double MAX_FRAME_STEP;

	Signal<Method1<float> > frame_process_signal;
	Signal<Method1<float> > physics_process_signal;
	Signal<Method1<float> > post_frame_process_signal;
	Signal<Method1<IRef<Node> > > node_enter_scene_signal;
	Signal<Method1<IRef<Node> > > node_exit_scene_signal;

	static SceneMainLoop *get_singleton() { return singleton; }
	// The current loop's frame_process_signal; null with no loop. Start-up
	// makes it the source of the signal that drives streaming audio.
	static Signal<Method1<float> > *current_frame_process_signal();

	void event(const InputEvent &p_event) override;
	void request_quit() override;
	void init() override;
	bool iteration(float p_time) override;
	void draw() override;
	void finish() override;

	virtual void event_user(const InputEvent &) {}
	virtual void init_user() {}
	virtual void request_quit_user() {}
	virtual bool iteration_user(float) { return false; }
	virtual void draw_current_camera();
	virtual void draw_user() {}
	virtual void finish_user() {}

	void set_current_camera(IRef<CameraNode> p_camera);
	IRef<CameraNode> get_current_camera() const;
	void set_scene_tree(IRef<SceneNode> p_tree);
	IRef<SceneNode> get_scene_tree() const;
	void set_process_flags(unsigned int p_flags) { process_flags = p_flags; }
	unsigned int get_process_flags() const { return process_flags; }
	Physics *get_physics() const { return physics; }

	SceneMainLoop();
	~SceneMainLoop() override;
	SceneMainLoop(const SceneMainLoop &) = delete;
	SceneMainLoop &operator=(const SceneMainLoop &) = delete;
};

#endif
