/*
 * Drives a scene main loop by hand, one iteration or draw at a time, and checks what it does and
 * in what order. The recording loop writes its hooks and signals into the fixture's journal and
 * the renderer keeps a journal of its own, so a frame can be compared as a list of strings. An
 * iteration is expected to emit the frame signal, the physics signal, step the world, emit the
 * post signal and then call the user hook. Other cases cover the input queue, the singleton, the
 * current camera and the order of destruction.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/audio_stream_ogg_vorbis.h"
#include "collision/sphere_volume.h"
#include "physics/physics.h"
#include "physics/rigid_body.h"
#include "scene/main/scene_main_loop.h"
#include "scene/nodes/camera_node.h"
#include "scene/nodes/scene_node.h"
#include "support/error_capture.h"
#include "support/recording_renderer.h"
#include "support/scene_env.h"
#include "types/performance_metrics.h"

using scene_env::text;

namespace {

// A loop whose hooks record what they get; event_user can queue more.
class RecordingLoop : public SceneMainLoop {
public:
	// A reference to the fixture's vector, so the entries outlive the loop and a test can clear
	// them between frames.
	std::vector<std::string> &journal;
	std::vector<int> seen;
	int requeue = 0;
	bool quit = false;
	// All bits set means that on_frame leaves the process flags alone.
	unsigned int set_flags_in_frame = 0xFFFFFFFF;

	// The counter drops before the new event is numbered, so with requeue at 2 the first delivery
	// queues 1001, the next queues 1000, and the third queues nothing.
	void event_user(const InputEvent &p_event) override {
		seen.push_back(p_event.device_index);
		if (requeue > 0) {
			requeue--;
			InputEvent e;
			e.device_index = 1000 + requeue;
			event(e);
		}
	}
	void init_user() override { journal.push_back("init_user"); }
	void request_quit_user() override { journal.push_back("request_quit_user"); }
	bool iteration_user(float p_time) override {
		journal.push_back("iteration_user " + std::to_string(p_time));
		return quit;
	}
	void draw_user() override { journal.push_back("draw_user"); }
	void finish_user() override { journal.push_back("finish_user"); }

	// Can change the process flags while the frame signal is still being emitted, to test that the
	// loop reads them for physics only afterwards.
	void on_frame(float p_time) {
		journal.push_back("frame " + std::to_string(p_time));
		if (set_flags_in_frame != 0xFFFFFFFF) {
			set_process_flags(set_flags_in_frame);
		}
	}
	void on_physics(float p_time) { journal.push_back("physics_signal " + std::to_string(p_time)); }
	void on_post(float p_time) { journal.push_back("post " + std::to_string(p_time)); }

	explicit RecordingLoop(std::vector<std::string> &p_journal) :
			journal(p_journal) {
		frame_process_signal.connect(this, &RecordingLoop::on_frame);
		physics_process_signal.connect(this, &RecordingLoop::on_physics);
		post_frame_process_signal.connect(this, &RecordingLoop::on_post);
	}
};

class SceneMainLoopTest : public SceneEnvTest {
protected:
	std::vector<std::string> journal;
	RecordingRenderer *renderer = nullptr;

	void SetUp() override {
		SceneEnvTest::SetUp();
		renderer = memnew(RecordingRenderer);
	}
	void TearDown() override {
		memdelete(renderer);
		SceneEnvTest::TearDown();
	}

	// The device index serves as a serial number, which lets event_user record which event arrived
	// and in what order.
	static InputEvent numbered(int p_n) {
		InputEvent e;
		e.type = InputEvent::KEY;
		e.device_index = p_n;
		return e;
	}
};

// Walks the section's list until the iterator is null, so an empty list gives false.
bool has_area(PerformanceMetrics::Section p_section, const char *p_name) {
	List<String> areas;
	PerformanceMetrics::get_area_list(p_section, areas);
	for (const List<String>::Iterator *e = areas.begin(); e; e = e->next()) {
		if (e->get() == String(p_name)) {
			return true;
		}
	}
	return false;
}

} // namespace

// Of 600 events queued before a frame, numbers 0 to 511 are delivered and the last 88 are dropped:
// a full queue refuses new events and does not overwrite old ones.
TEST_F(SceneMainLoopTest, QueueKeepsTheFirst512InOrder) {
	RecordingLoop loop(journal);
	for (int i = 0; i < 600; i++) {
		loop.event(numbered(i));
	}
	loop.iteration(0.01f);
	ASSERT_EQ(loop.seen.size(), 512u);
	for (int i = 0; i < 512; i++) {
		EXPECT_EQ(loop.seen[i], i);
	}
	// The second frame gets nothing, so the dropped events are lost for good and the delivered
	// ones are not repeated.
	loop.seen.clear();
	loop.iteration(0.01f);
	EXPECT_TRUE(loop.seen.empty());

	// Events queued from event_user come in the same pass.
	loop.requeue = 2;
	loop.event(numbered(7));
	loop.iteration(0.01f);
	EXPECT_EQ(loop.seen, (std::vector<int>{ 7, 1001, 1000 }));
}

TEST_F(SceneMainLoopTest, LongStepsRunWholeWithTheStepCut) {
	RecordingLoop loop(journal);
	loop.set_process_flags(1);
	// Every step past 0.2 s (however far, or not a number) is cut to it;
	// the frame still delivers its input and runs every signal and hook, so
	// that frames that keep drawing slowly never freeze the game.
	const float cut = (float)SceneMainLoop::MAX_FRAME_STEP;
	const std::string at = std::to_string(cut);
	const std::vector<std::string> whole = { "frame " + at, "physics_signal " + at, "post " + at, "iteration_user " + at };
	// The first value sits exactly on the limit. NaN needs its own case because every ordered
	// comparison with it is false, so a plain "greater than the limit" check would let it through.
	for (float step : { 0.2f, 0.25f, 3.0f, 1e30f, std::nanf("") }) {
		SCOPED_TRACE(step);
		journal.clear();
		loop.seen.clear();
		for (int i = 0; i < 3; i++) {
			loop.event(numbered(i));
		}
		EXPECT_FALSE(loop.iteration(step));
		EXPECT_EQ(journal, whole);
		EXPECT_EQ(loop.seen, (std::vector<int>{ 0, 1, 2 }));
	}
	// The world is stepped by the cut step: a body falls as far as in one
	// frame of 0.2 s.
	RigidBody *body = memnew(RigidBody(IRef<Volume>(memnew(SphereVolume(1))), 1));
	loop.get_physics()->register_body(body);
	loop.iteration(5.0f);
	float after_long = body->get_transform().get_translation().y;
	memdelete(body);
	// A new body is needed because the first has already moved and picked up speed; both falls
	// must start from the same state.
	body = memnew(RigidBody(IRef<Volume>(memnew(SphereVolume(1))), 1));
	loop.get_physics()->register_body(body);
	loop.iteration(cut);
	// Exact equality is intended: 5 s cut to the limit and the limit itself must feed the same
	// float to the physics step.
	EXPECT_EQ(body->get_transform().get_translation().y, after_long);
	EXPECT_LT(after_long, 0);
	memdelete(body);

	// A long frame's answer is the game's: a quit asked for in it ends the loop.
	loop.quit = true;
	EXPECT_TRUE(loop.iteration(0.25f));
	EXPECT_TRUE(loop.iteration(0.19f));
}

TEST_F(SceneMainLoopTest, FrameOrderAndPhysicsFlags) {
	RecordingLoop loop(journal);
	ASSERT_NE(loop.get_physics(), nullptr);
	EXPECT_EQ(Physics::get_singleton(), loop.get_physics());
	// The loop's world stepped: a body falls only with the game flag.
	struct Case {
		unsigned int flags;
		bool physics;
	} cases[] = { { 0, false }, { 1, true }, { 3, false }, { 5, true }, { 2, false } };
	for (const Case &c : cases) {
		SCOPED_TRACE(c.flags);
		journal.clear();
		loop.set_process_flags(c.flags);
		loop.iteration(0.125f);
		std::vector<std::string> expected = { "frame 0.125000" };
		if (c.physics) {
			expected.push_back("physics_signal 0.125000");
		}
		expected.push_back("post 0.125000");
		expected.push_back("iteration_user 0.125000");
		EXPECT_EQ(journal, expected);
	}

	// A step of 0 emits no physics signal.
	journal.clear();
	loop.set_process_flags(1);
	loop.iteration(0);
	EXPECT_EQ(journal, (std::vector<std::string>{ "frame 0.000000", "post 0.000000", "iteration_user 0.000000" }));

	// Flags changed by a frame handler apply in the same frame.
	journal.clear();
	loop.set_process_flags(0);
	// The flags are 0 when the iteration starts and become 1 inside the frame signal, so the
	// physics signal appears only if the loop tests them after that signal.
	loop.set_flags_in_frame = 1;
	loop.iteration(0.125f);
	EXPECT_EQ(journal, (std::vector<std::string>{ "frame 0.125000", "physics_signal 0.125000", "post 0.125000", "iteration_user 0.125000" }));

	for (const char *area : { "frame_process", "post_process" }) {
		EXPECT_TRUE(has_area(PerformanceMetrics::SECTION_PROCESS, area)) << area;
	}
	for (const char *area : { "all_slices", "physics_process", "physics" }) {
		EXPECT_TRUE(has_area(PerformanceMetrics::SECTION_PHYSICS, area)) << area;
	}
}

TEST_F(SceneMainLoopTest, PhysicsStepComesBetweenTheSignals) {
	RecordingLoop loop(journal);
	RigidBody *body = memnew(RigidBody(IRef<Volume>(memnew(SphereVolume(1))), 1));
	loop.get_physics()->register_body(body);
	// Where the body stands as each signal runs.
	struct Watch : public SignalTarget {
		RigidBody *body;
		// Both start at 1, a height that neither check below accepts, so a handler that was never
		// called fails the test.
		float at_physics_signal = 1, at_post = 1;
		void on_physics(float) { at_physics_signal = body->get_transform().get_translation().y; }
		void on_post(float) { at_post = body->get_transform().get_translation().y; }
	} watch;
	watch.body = body;
	loop.physics_process_signal.connect(&watch, &Watch::on_physics);
	loop.post_frame_process_signal.connect(&watch, &Watch::on_post);
	loop.set_process_flags(1);
	loop.iteration(0.1f);
	// The body is still at its starting height when the physics signal runs and has fallen by the
	// post signal, which places the world's step between the two.
	EXPECT_EQ(watch.at_physics_signal, 0);
	EXPECT_LT(watch.at_post, 0);
	// The test still owns the registered body and deletes it while the loop, and with it the
	// world, is alive.
	memdelete(body);
}

TEST_F(SceneMainLoopTest, DrawClearsAndDrawsThroughTheCurrentCamera) {
	RecordingLoop loop(journal);
	loop.draw();
	// With no camera the frame is still begun, cleared and ended, and draw_user still runs, but no
	// matrix is set and the indexer is not asked to render.
	EXPECT_EQ(renderer->journal, (std::vector<std::string>{ "frame_begin", "clear 3 80,80,100,255 1.000000", "frame_end" }));
	EXPECT_EQ(journal, (std::vector<std::string>{ "draw_user" }));
	EXPECT_TRUE(has_area(PerformanceMetrics::SECTION_PROCESS, "render"));

	IRef<CameraNode> first(memnew(CameraNode)), second(memnew(CameraNode));
	first->set_as_current();
	List<Variant> no_args;
	// Goes through the reflected method instead of a direct call, and also shows that the latest
	// camera made current replaces the earlier one.
	second->call("set_as_current", no_args);
	EXPECT_EQ(loop.get_current_camera(), second);
	Matrix4 place;
	place.load_translate(1, 2, 3);
	second->set_global_matrix(place);

	renderer->journal.clear();
	loop.draw();
	EXPECT_EQ(renderer->journal, (std::vector<std::string>{ "frame_begin", "clear 3 80,80,100,255 1.000000", "set_matrix 0", "set_matrix 1", "indexer.render", "frame_end" }));
	EXPECT_TRUE(renderer->camera == place);
	EXPECT_TRUE(renderer->projection == second->get_projection_matrix());

	// Destroying the current camera leaves none; the first is not restored.
	second.clear();
	EXPECT_TRUE(loop.get_current_camera().is_null());
	renderer->journal.clear();
	loop.draw();
	EXPECT_EQ(renderer->journal, (std::vector<std::string>{ "frame_begin", "clear 3 80,80,100,255 1.000000", "frame_end" }));
	loop.set_current_camera(first);
	// A null reference is valid here and unsets the current camera.
	loop.set_current_camera(IRef<CameraNode>());
	EXPECT_TRUE(loop.get_current_camera().is_null());
}

TEST_F(SceneMainLoopTest, HooksAndSingleton) {
	ErrorCapture errors;
	{
		RecordingLoop loop(journal);
		EXPECT_EQ(SceneMainLoop::get_singleton(), &loop);
		loop.init();
		loop.request_quit();
		loop.finish();
		EXPECT_EQ(journal, (std::vector<std::string>{ "init_user", "request_quit_user", "finish_user" }));

		// A second loop is refused and has no world to step or delete.
		SceneMainLoop second;
		EXPECT_EQ(errors.last(), "Condition ' singleton && singleton!=this ' failed.");
		// Searching backwards from position 0 can match only at the start, so this tests the
		// path's prefix and ignores the rest of the file name.
		EXPECT_EQ(errors.reports().back().file.rfind("scene/main/scene_main_loop", 0), 0u);
		EXPECT_EQ(second.get_physics(), nullptr);
		EXPECT_EQ(SceneMainLoop::get_singleton(), &loop);
		// Flag 1 asks for physics, so this iteration would reach for the world that the refused
		// loop does not have; it must still return false normally.
		second.set_process_flags(1);
		EXPECT_FALSE(second.iteration(0.1f));
	}
	// The refused loop is destroyed first and the real one after it; once both are gone, neither
	// the loop nor its world may remain registered.
	EXPECT_EQ(SceneMainLoop::get_singleton(), nullptr);
	EXPECT_EQ(Physics::get_singleton(), nullptr);
}

TEST_F(SceneMainLoopTest, StreamsDecodeOnTheCurrentLoopsFrameSignal) {
	// Wired as start-up wires it.
	AudioStreamOGGVorbis::frame_signal_source = SceneMainLoop::current_frame_process_signal;
	{
		SceneMainLoop loop;
		ASSERT_NE(AudioStreamOGGVorbis::frame_signal_source, nullptr);
		// The source is a function, not a stored signal, so each call looks up the loop that
		// exists at that moment.
		EXPECT_EQ(AudioStreamOGGVorbis::frame_signal_source(), &loop.frame_process_signal);
	}
	// Without a loop, streams are polled by whoever plays them.
	ASSERT_NE(AudioStreamOGGVorbis::frame_signal_source, nullptr);
	// The function pointer stays set after the loop is gone, and it is the call that gives null.
	EXPECT_EQ(AudioStreamOGGVorbis::frame_signal_source(), nullptr);
}

TEST_F(SceneMainLoopTest, DestructionReleasesTheTreeBeforeTheWorld) {
	// A node whose destructor still needs the world, as body nodes do.
	struct WorldUser : public Node {
		bool *world_alive;
		// Writes through a pointer to the test's variable, because the node itself no longer
		// exists when the result is checked.
		~WorldUser() override { *world_alive = Physics::get_singleton() != nullptr; }
	};
	// Starts false, so the test also fails if the node's destructor never runs.
	bool world_alive = false;
	std::vector<std::string> exits;
	{
		SceneMainLoop loop;
		// Declared after the loop and so released before it, which leaves the loop holding the
		// last reference to the tree and makes the loop's destructor the one that frees it.
		IRef<SceneNode> root(memnew(SceneNode));
		WorldUser *user = memnew(WorldUser);
		user->world_alive = &world_alive;
		root->add_child(IRef<Node>(user));
		loop.set_scene_tree(root);
		struct ExitWatch : public SignalTarget {
			std::vector<std::string> *out;
			void on_exit(IRef<Node> p_node) { out->push_back(text(p_node->get_name())); }
		} watch;
		watch.out = &exits;
		loop.node_exit_scene_signal.connect(&watch, &ExitWatch::on_exit);
	}
	EXPECT_TRUE(world_alive);
	EXPECT_TRUE(exits.empty());
}

TEST_F(SceneMainLoopTest, CameraDefaultsAndReflection) {
	IRef<CameraNode> camera(memnew(CameraNode));
	Matrix4 expected;
	expected.set_projection(60, 4.0f / 3.0f, 0.1f, 100);
	Matrix4 got = camera->get_projection_matrix();
	// Compares bytes, so the default must come from the same inputs: 60 degrees, 4:3, near 0.1 and
	// far 100.
	EXPECT_EQ(memcmp(got.elements, expected.elements, sizeof(expected.elements)), 0);
	EXPECT_EQ(text(camera->get_type()), "CameraNode");
	EXPECT_TRUE(camera->is_type("Node"));
	EXPECT_TRUE(camera->is_type("CameraNode"));

	Matrix4 m;
	// Sixteen different values, 0.5 to 15.5, each exact in a float, so a swapped, transposed or
	// rounded element shows up in the round trip.
	for (int i = 0; i < 16; i++) {
		m.elements[i] = 0.5f + i;
	}
	camera->set("projection_matrix", Variant(m));
	Matrix4 back = camera->get("projection_matrix").get_matrix4();
	EXPECT_EQ(memcmp(back.elements, m.elements, sizeof(m.elements)), 0);

	List<IAPI::PropertyInfo> props;
	camera->get_property_list(&props);
	ASSERT_EQ(props.size(), 8);
	// Walks to the last entry, which is the camera's own property after the seven others. The size
	// check above guarantees that begin() is not null.
	const List<IAPI::PropertyInfo>::Iterator *last = props.begin();
	while (last->next()) {
		last = last->next();
	}
	EXPECT_EQ(text(last->get().path), "projection_matrix");
	EXPECT_EQ(last->get().usage_flags, 7u);
	EXPECT_EQ(last->get().type, Variant::MATRIX4);
	List<IAPI::MethodInfo> methods;
	camera->get_method_list(&methods);
	ASSERT_EQ(methods.size(), 1);
	EXPECT_EQ(text(methods.begin()->get().name), "set_as_current");

	// With no loop, making it current does nothing.
	ASSERT_EQ(SceneMainLoop::get_singleton(), nullptr);
	camera->set_as_current();
}
