/*
 * Checks how a node's world matrix is built from parent, local and pose matrices, and which matrix
 * events, process ticks and property notices follow a change. The fixture builds named nodes and
 * wires their signals to recorders that append to one shared journal, so the order across nodes
 * can be compared as a list of strings. A typical test assembles a tree, clears the journal to
 * drop what the setup logged, performs one action and compares the entries. Process tests also
 * need a main loop with a scene tree installed, since nodes outside it get no ticks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/main/scene_main_loop.h"
#include "scene/nodes/dummy_node.h"
#include "scene/nodes/scene_node.h"
#include "support/error_capture.h"
#include "support/scene_env.h"
#include "types/performance_metrics.h"

using scene_env::text;

namespace {

Matrix4 translate(float p_x, float p_y, float p_z) {
	Matrix4 m;
	m.load_translate(p_x, p_y, p_z);
	return m;
}

Matrix4 rotate(float p_angle) {
	Matrix4 m;
	m.load_rotate(Vector3(0, 1, 0), p_angle);
	return m;
}

// Compares element by element with an absolute tolerance of 1e-4, because products and inverses of
// rotations carry rounding error. The checks are non-fatal, so one run reports all differing
// elements by index.
void expect_near(const Matrix4 &p_a, const Matrix4 &p_b) {
	for (int i = 0; i < 16; i++) {
		EXPECT_NEAR(p_a.elements[i], p_b.elements[i], 1e-4) << "element " << i;
	}
}

// Journal of a node's matrix events and its process ticks.
struct Recorder : public SignalTarget {
	// Borrowed from the fixture and shared by its recorders; one common list is what makes the
	// order between different nodes visible.
	std::vector<std::string> *journal;
	std::string name;
	void on_event(Node::EventType p_event) {
		if (p_event == Node::EVENT_MATRIX_CHANGED) {
			journal->push_back("matrix " + name);
		}
	}
	// Entries look like "nine 8 0.100000". std::to_string prints six decimals, so expected strings
	// are either built with the same call or spelled out in full, as in "0.000000".
	void on_process(unsigned int p_phase, float p_time) { journal->push_back(name + " " + std::to_string(p_phase) + " " + std::to_string(p_time)); }
	// The entry carries the path but not the node's name. The Properties test relies on the exact
	// "changed " prefix to pick these entries out.
	void on_changed(const String &p_path) { journal->push_back("changed " + text(p_path)); }
};

class NodeTransformTest : public SceneEnvTest {
protected:
	std::vector<std::string> journal;
	// The signals are connected to raw recorder addresses, so the recorders live on the heap,
	// where growth of the vector does not move them.
	std::vector<std::unique_ptr<Recorder> > recorders;

	// The recorder keeps its own copy of p_name, so journal entries go on using the creation name
	// even after the node is renamed.
	IRef<Node> node(const char *p_name) {
		IRef<Node> n(memnew(DummyNode));
		n->set_name(p_name);
		recorders.emplace_back(new Recorder);
		recorders.back()->journal = &journal;
		recorders.back()->name = p_name;
		n->event_signal.connect(recorders.back().get(), &Recorder::on_event);
		n->process_signal.connect(recorders.back().get(), &Recorder::on_process);
		n->property_changed_signal.connect(recorders.back().get(), &Recorder::on_changed);
		return n;
	}
};

} // namespace

TEST_F(NodeTransformTest, LocalAndGlobalModes) {
	IRef<Node> parent = node("p"), child = node("c");
	parent->add_child(child);
	parent->set_local_matrix(translate(1, 2, 3));
	child->set_local_matrix(translate(0, 0, 5));
	// Parent (1, 2, 3) times local (0, 0, 5) adds the offsets: z is 3 + 5 = 8.
	expect_near(child->get_global_matrix(), translate(1, 2, 8));

	// Global mode keeps the world matrix under a moving parent.
	child->set_matrix_mode(Node::MATRIX_MODE_GLOBAL);
	expect_near(child->get_global_matrix(), translate(1, 2, 8));
	parent->set_local_matrix(rotate(0.7f) * translate(4, 0, 0));
	expect_near(child->get_global_matrix(), translate(1, 2, 8));
	// In global mode the local matrix is derived: the inverse of the parent's world matrix times
	// the node's own world matrix.
	expect_near(child->get_local_matrix(), parent->get_global_matrix().inverse() * translate(1, 2, 8));

	// And back: the world matrix survives the round trip.
	child->set_matrix_mode(Node::MATRIX_MODE_LOCAL);
	expect_near(child->get_global_matrix(), translate(1, 2, 8));
	// Writing back the local matrix just read must change nothing, which shows that the switch to
	// local mode left a local matrix matching the moved parent.
	child->set_local_matrix(child->get_local_matrix());
	expect_near(child->get_global_matrix(), translate(1, 2, 8));

	child->set_global_matrix(translate(9, 9, 9));
	expect_near(child->get_global_matrix(), translate(9, 9, 9));

	// In global mode, set_local_matrix is relative to the parent world.
	child->set_matrix_mode(Node::MATRIX_MODE_GLOBAL);
	child->set_local_matrix(translate(0, 1, 0));
	expect_near(child->get_global_matrix(), parent->get_global_matrix() * translate(0, 1, 0));
}

TEST_F(NodeTransformTest, PoseAppliesOnTheRight) {
	IRef<Node> parent = node("p"), child = node("c"), global = node("g");
	parent->add_child(child);
	parent->add_child(global);
	global->set_matrix_mode(Node::MATRIX_MODE_GLOBAL);
	parent->set_local_matrix(translate(1, 0, 0));
	Matrix4 pose = rotate(0.5f);
	parent->set_pose_matrix(pose);
	EXPECT_TRUE(parent->has_pose_matrix());
	expect_near(parent->get_global_matrix(), translate(1, 0, 0) * pose);
	expect_near(parent->get_local_matrix(), translate(1, 0, 0));
	expect_near(child->get_global_matrix(), translate(1, 0, 0) * pose);
	// This node went global while its parent was still at identity, so neither the parent's later
	// move nor its pose reaches it.
	expect_near(global->get_global_matrix(), Matrix4());

	// Position set on a posed node: the posed matrix is stored with the new
	// translation, so the pose applies on top of it again.
	Matrix4 posed = parent->get_global_matrix();
	parent->set("matrix/position", Variant(Vector3(5, 6, 7)));
	posed.set_translation(Vector3(5, 6, 7));
	expect_near(parent->get_local_matrix(), posed);
	// The stored matrix already holds the 0.5 rotation and the pose adds another 0.5, so the node
	// ends up turned by 1.0 about y, still at (5, 6, 7).
	expect_near(parent->get_global_matrix(), posed * pose);

	parent->set_pose_matrix(Matrix4());
	// An identity pose counts as having no pose, so setting one is how a pose is removed.
	EXPECT_FALSE(parent->has_pose_matrix());
	expect_near(parent->get_global_matrix(), posed);
	expect_near(parent->get_pose_matrix(), Matrix4());
}

TEST_F(NodeTransformTest, MatrixEventsDeepestFirstOnEverySet) {
	IRef<Node> a = node("a"), b = node("b"), c = node("c"), d = node("d");
	a->add_child(b);
	b->add_child(c);
	a->add_child(d);
	journal.clear();
	a->set_local_matrix(translate(1, 1, 1));
	EXPECT_EQ(journal, (std::vector<std::string>{ "matrix c", "matrix b", "matrix d", "matrix a" }));
	journal.clear();
	// The same value again still yields four events: the setter does not skip a write that changes
	// nothing.
	a->set_local_matrix(translate(1, 1, 1));
	EXPECT_EQ(journal.size(), 4u);
}

// A matrix handler deep in the walk takes a later sibling subtree out of
// the tree and sets another node's matrix (a walk nested in the walk): the
// walk still reaches every node it started with, the taken subtree lives
// until the walk is over, and the nested walk sees its own children.
TEST_F(NodeTransformTest, HandlersMayEditTheTreeDuringAMatrixWalk) {
	IRef<Node> a = node("a"), b = node("b"), c = node("c"), d = node("d"), e = node("e");
	IRef<Node> x = node("x"), y = node("y");
	a->add_child(b);
	b->add_child(c);
	a->add_child(d);
	d->add_child(e);
	x->add_child(y);
	struct Editor : public SignalTarget {
		IRef<Node> parent, taken, other;
		WeakRef<Node> *watch = nullptr;
		bool alive_during_walk = false;
		void on_event(Node::EventType p_event) {
			// A null parent marks the edit as done. The handler therefore acts on the first matrix
			// event and ignores later or re-entrant ones.
			if (p_event != Node::EVENT_MATRIX_CHANGED || parent.is_null()) {
				return;
			}
			// The local copy keeps the parent usable while the member is cleared, which has to
			// happen before the calls below set off further events.
			IRef<Node> p = parent;
			parent.clear();
			p->take_child(taken);
			taken.clear();
			// By now the handler has dropped its reference too, so if the node is still alive, the
			// walk in progress is what holds it.
			alive_during_walk = !watch->is_null();
			other->set_local_matrix(translate(0, 2, 0));
		}
	} editor;
	editor.parent = a;
	editor.taken = d;
	editor.other = x;
	WeakRef<Node> weak_d(d), weak_e(e);
	editor.watch = &weak_d;
	c->event_signal.connect(&editor, &Editor::on_event);
	// The test gives up its own handles so that they cannot keep the subtree alive and hide
	// whether it is freed after the walk.
	d.clear();
	e.clear();
	journal.clear();
	a->set_local_matrix(translate(1, 0, 0));
	// Taking d out set its matrix too (it left its parent).
	EXPECT_EQ(journal, (std::vector<std::string>{ "matrix c", "matrix e", "matrix d", "matrix y", "matrix x", "matrix b", "matrix e", "matrix d", "matrix a" }));
	EXPECT_TRUE(editor.alive_during_walk);
	EXPECT_TRUE(weak_d.is_null());
	EXPECT_TRUE(weak_e.is_null());
	EXPECT_EQ(a->get_child_count(), 1);
	expect_near(y->get_global_matrix(), translate(0, 2, 0));
	expect_near(c->get_global_matrix(), translate(1, 0, 0));
}

TEST_F(NodeTransformTest, TakenNodeForgetsItsFormerParent) {
	IRef<Node> parent = node("p"), child = node("c");
	parent->add_child(child);
	parent->set_local_matrix(translate(3, 0, 0));
	child->set_local_matrix(translate(0, 1, 0));
	expect_near(child->get_global_matrix(), translate(3, 1, 0));

	// What the exit handlers see is the detached node.
	SceneMainLoop loop;
	IRef<SceneNode> root(memnew(SceneNode));
	loop.set_scene_tree(root);
	IRef<Node> taken = parent->take_child(child);
	// The local matrix (0, 1, 0) is kept and the parent's (3, 0, 0) drops out of the product at
	// once.
	expect_near(child->get_global_matrix(), translate(0, 1, 0));

	IRef<Node> g = node("g");
	parent->add_child(g);
	g->set_matrix_mode(Node::MATRIX_MODE_GLOBAL);
	g->set_global_matrix(translate(0, 0, 4));
	// World (0, 0, 4) seen from a parent at (3, 0, 0) gives x = 0 - 3. Once the node is taken
	// there is no parent to undo, so local equals world.
	expect_near(g->get_local_matrix(), translate(-3, 0, 4));
	parent->take_child(g);
	expect_near(g->get_local_matrix(), translate(0, 0, 4));
}

TEST_F(NodeTransformTest, ProcessFlagsAndPhases) {
	SceneMainLoop loop;
	loop.set_process_flags(Node::MODE_FLAG_GAME);
	IRef<SceneNode> root(memnew(SceneNode));
	loop.set_scene_tree(root);

	IRef<Node> eight = node("eight"), nine = node("nine"), post = node("post");
	// The flags combine mode bits with callback bits, in the order named by the process_flags
	// hint: 8 has no mode bit, 9 is 8 + 1 and 33 is 32 + 1. A tick needs a bit in common with the
	// loop's flags.
	eight->set_process_flags(8);
	nine->set_process_flags(9);
	post->set_process_flags(33);
	root->add_child(eight);
	root->add_child(nine);

	journal.clear();
	loop.iteration(0.1f);
	EXPECT_EQ(journal, (std::vector<std::string>{ "nine 8 " + std::to_string(0.1f) }));

	// Outside the tree nothing; under the root the post phase.
	root->add_child(post);
	journal.clear();
	loop.iteration(0.05f);
	EXPECT_EQ(journal, (std::vector<std::string>{ "nine 8 " + std::to_string(0.05f), "post 32 " + std::to_string(0.05f) }));

	// The loop's own flags holding 8 lets the mode-less node in.
	journal.clear();
	loop.set_process_flags(8);
	loop.iteration(0.05f);
	// The post node drops out here: 33 is 32 + 1 and shares no bit with 8.
	EXPECT_EQ(journal, (std::vector<std::string>{ "eight 8 " + std::to_string(0.05f), "nine 8 " + std::to_string(0.05f) }));

	EXPECT_EQ(nine->get_process_callback_mode(), 8u);
	IRef<Node> m = node("m");
	m->set_process_flags(3);
	m->set_process_callback_mode(255);
	// Only the callback bits of 255 are taken, 8 + 16 + 32 = 56, and the mode bits 3 stay, giving
	// 59.
	EXPECT_EQ(m->get_process_flags(), 59u);

	// Setting the flags again moves a node to the end of its phases.
	journal.clear();
	loop.set_process_flags(Node::MODE_FLAG_GAME);
	eight->set_process_flags(9);
	// This repeats the value the node already has, yet it still moves behind the other one. The
	// next call then moves that one last, hence nine before eight.
	nine->set_process_flags(9);
	eight->set_process_flags(9);
	loop.iteration(0.0f);
	EXPECT_EQ(journal, (std::vector<std::string>{ "nine 8 0.000000", "eight 8 0.000000", "post 32 0.000000" }));

	// Leaving the scene disconnects.
	root->remove_child(nine);
	journal.clear();
	loop.iteration(0.0f);
	EXPECT_EQ(journal, (std::vector<std::string>{ "eight 8 0.000000", "post 32 0.000000" }));
}

TEST_F(NodeTransformTest, SubtreeConnectsChildrenFirst) {
	SceneMainLoop loop;
	loop.set_process_flags(Node::MODE_FLAG_GAME);
	IRef<Node> p = node("p"), c = node("c");
	p->set_process_flags(9);
	c->set_process_flags(9);
	// The subtree is complete before it enters the scene. The tick order follows the order of
	// entering, children before parents, not the order in which the flags were set.
	p->add_child(c);
	IRef<SceneNode> root(memnew(SceneNode));
	root->add_child(p);
	loop.set_scene_tree(root);
	journal.clear();
	loop.iteration(0.0f);
	EXPECT_EQ(journal, (std::vector<std::string>{ "c 8 0.000000", "p 8 0.000000" }));
}

TEST_F(NodeTransformTest, FlagsBeforeAnyLoopAreStored) {
	// A loop left over from elsewhere would defeat the point of the test, so it stops here. The
	// stored flags must take effect later, when the node enters a scene.
	ASSERT_EQ(SceneMainLoop::get_singleton(), nullptr);
	IRef<Node> n = node("n");
	n->set_process_flags(9);
	EXPECT_EQ(n->get_process_flags(), 9u);
	SceneMainLoop loop;
	loop.set_process_flags(Node::MODE_FLAG_GAME);
	IRef<SceneNode> root(memnew(SceneNode));
	root->add_child(n);
	loop.set_scene_tree(root);
	journal.clear();
	loop.iteration(0.0f);
	EXPECT_EQ(journal, (std::vector<std::string>{ "n 8 0.000000" }));
}

TEST_F(NodeTransformTest, Properties) {
	IRef<Node> n = node("n");
	List<IAPI::PropertyInfo> list;
	n->get_property_list(&list);
	struct Expected {
		const char *path;
		Variant::Type type;
		uint32_t usage;
	} expected[] = {
		{ "name", Variant::STRING, 7 },
		{ "process_flags", Variant::INT, 7 },
		{ "matrix/global_mode", Variant::BOOL, 7 },
		{ "matrix/global", Variant::MATRIX4, 5 },
		{ "matrix/pose", Variant::MATRIX4, 5 },
		{ "matrix/position", Variant::VECTOR3, 5 },
		{ "matrix/local", Variant::MATRIX4, 7 },
	};
	// Fatal on purpose: the loop below advances the list iterator in step with the table and would
	// run off a shorter list.
	ASSERT_EQ(list.size(), 7);
	const List<IAPI::PropertyInfo>::Iterator *e = list.begin();
	for (const Expected &x : expected) {
		EXPECT_EQ(text(e->get().path), x.path);
		EXPECT_EQ(e->get().type, x.type);
		EXPECT_EQ(e->get().usage_flags, x.usage);
		e = e->next();
	}

	IAPI::PropertyHint hint = n->get_property_hint("process_flags");
	EXPECT_EQ(hint.type, IAPI::PropertyHint::HINT_FLAGS);
	EXPECT_EQ(text(hint.hint), "Enabled in Game,Enabled in Pause,Enabled in Editor,Normal Callback,Physics Callback,Post Callback");
	EXPECT_EQ(hint.default_value.get_type(), Variant::NIL);
	EXPECT_EQ(n->get_property_hint("name").type, IAPI::PropertyHint::HINT_NONE);

	// Which further paths each set announces, before the layer's own.
	struct Case {
		const char *path;
		Variant value;
		std::vector<std::string> changed;
	} cases[] = {
		{ "name", Variant("renamed"), {} },
		{ "process_flags", Variant(5), {} },
		{ "matrix/global_mode", Variant(true), {} },
		{ "matrix/global", Variant(translate(1, 0, 0)), { "matrix/local", "matrix/position" } },
		{ "matrix/pose", Variant(rotate(0.2f)), { "matrix/global", "matrix/position", "matrix/local" } },
		{ "matrix/position", Variant(Vector3(1, 2, 3)), { "matrix/global", "matrix/local" } },
		{ "matrix/local", Variant(translate(0, 2, 0)), { "matrix/global", "matrix/position" } },
	};
	// The cases run in order on one node and their effects add up; the reads after the loop depend
	// on what the last writes left behind.
	for (Case &c : cases) {
		SCOPED_TRACE(c.path);
		journal.clear();
		n->set(c.path, c.value);
		std::vector<std::string> changed;
		for (const std::string &j : journal) {
			if (j.rfind("changed ", 0) == 0) {
				// Skips the eight characters of "changed ". Matrix events land in the same journal
				// and are filtered out by the prefix test.
				changed.push_back(j.substr(8));
			}
		}
		c.changed.push_back(c.path);
		EXPECT_EQ(changed, c.changed);
	}
	EXPECT_EQ(text(n->get("name").get_string()), "renamed");
	EXPECT_EQ(n->get("process_flags").get_int(), 5);
	EXPECT_TRUE(n->get("matrix/global_mode").get_bool());
	expect_near(n->get("matrix/pose").get_matrix4(), rotate(0.2f));
	expect_near(n->get("matrix/local").get_matrix4(), translate(0, 2, 0));
	expect_near(n->get("matrix/global").get_matrix4(), translate(0, 2, 0) * rotate(0.2f));
	Vector3 pos = n->get("matrix/position").get_vector3();
	// The pose is a pure rotation applied on the right, so it leaves the translation (0, 2, 0) of
	// the local matrix as it is.
	EXPECT_FLOAT_EQ(pos.y, 2);
	// Other types are converted, not refused.
	n->set("process_flags", Variant(9.0f));
	EXPECT_EQ(n->get_process_flags(), 9u);
}
