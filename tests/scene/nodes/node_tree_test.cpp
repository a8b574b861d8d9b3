#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scene/main/scene_main_loop.h"
#include "scene/nodes/dummy_node.h"
#include "scene/nodes/scene_node.h"
#include "support/error_capture.h"
#include "support/scene_env.h"

using scene_env::text;

namespace {

// Records the events of the nodes it watches as "name:event".
struct EventLog : public SignalTarget {
	std::vector<std::string> entries;

	struct Watch : public SignalTarget {
		EventLog *log;
		Node *node;
		void on_event(Node::EventType p_event) { log->entries.push_back(text(node->get_name()) + ":" + std::to_string((int)p_event)); }
	};
	std::vector<std::unique_ptr<Watch> > watches;

	void watch(const IRef<Node> &p_node) {
		watches.emplace_back(new Watch);
		watches.back()->log = this;
		watches.back()->node = p_node.ptr();
		p_node->event_signal.connect(watches.back().get(), &Watch::on_event);
	}
	void on_enter(IRef<Node> p_node) { entries.push_back("enter " + text(p_node->get_name())); }
	void on_exit(IRef<Node> p_node) { entries.push_back("exit " + text(p_node->get_name())); }

	// Only the entries of one event kind.
	std::vector<std::string> of(int p_event) const {
		std::vector<std::string> out;
		std::string suffix = ":" + std::to_string(p_event);
		for (const std::string &e : entries) {
			if (e.size() > suffix.size() && e.compare(e.size() - suffix.size(), suffix.size(), suffix) == 0) {
				out.push_back(e.substr(0, e.size() - suffix.size()));
			}
		}
		return out;
	}
};

IRef<Node> named(const char *p_name) {
	IRef<Node> n(memnew(DummyNode));
	n->set_name(p_name);
	return n;
}

class NodeTreeTest : public SceneEnvTest {};

} // namespace

TEST_F(NodeTreeTest, UniqueNamesForChildren) {
	IRef<Node> root(memnew(Node));
	for (int i = 0; i < 3; i++) {
		EXPECT_FALSE(root->add_child(IRef<Node>(memnew(Node))));
	}
	EXPECT_EQ(text(root->get_child_by_index(0)->get_name()), "Node");
	EXPECT_EQ(text(root->get_child_by_index(1)->get_name()), "Node.0");
	EXPECT_EQ(text(root->get_child_by_index(2)->get_name()), "Node.1");
	EXPECT_TRUE(root->get_child_by_index(3).is_null());
	EXPECT_TRUE(root->get_child_by_index(-1).is_null());

	IRef<Node> walls(memnew(Node));
	walls->add_child(named("wall"));
	walls->add_child(named("wall.0"));
	IRef<Node> w = named("wall");
	walls->add_child(w);
	EXPECT_EQ(text(w->get_name()), "wall.1");
	IRef<Node> w0 = named("wall.0");
	walls->add_child(w0);
	EXPECT_EQ(text(w0->get_name()), "wall.0.0");
	EXPECT_EQ(walls->get_child_count(), 4);
}

TEST_F(NodeTreeTest, RefusedChildren) {
	ErrorCapture errors;
	IRef<Node> root = named("root");
	IRef<Node> a = named("a");
	IRef<Node> a1 = named("a1");
	root->add_child(a);
	a->add_child(a1);

	struct Case {
		IRef<Node> parent;
		IRef<Node> child;
		const char *message;
	} cases[] = {
		{ root, a, "Condition ' !p_child->get_parent().is_null() ' failed. returned: true" },
		{ named("x"), a, "Condition ' !p_child->get_parent().is_null() ' failed. returned: true" },
		{ root, root, "Condition ' p_child==this ' failed. returned: true" },
		{ a1, root, "Condition ' p_child->is_ancestor_of(this) ' failed. returned: true" },
		{ root, IRef<Node>(), "Condition ' !shared ' failed. returned: __null" },
	};
	for (Case &c : cases) {
		errors.clear();
		EXPECT_TRUE(c.parent->add_child(c.child));
		EXPECT_EQ(errors.last(), c.message);
	}
	EXPECT_EQ(root->get_child_count(), 1);
	EXPECT_EQ(a->get_child_count(), 1);
	EXPECT_TRUE(root->get_parent().is_null());

	// A name with a slash can only come from an override of get_name.
	struct Slashed : public Node {
		String get_name() const override { return "a/b"; }
	};
	errors.clear();
	EXPECT_TRUE(root->add_child(IRef<Node>(memnew(Slashed))));
	EXPECT_EQ(errors.last(), "Condition ' p_child->get_name().find(\"/\")>=0 ' failed. returned: true");
	EXPECT_EQ(errors.reports().back().file.rfind("scene/nodes/node", 0), 0u);
}

TEST_F(NodeTreeTest, EnterAndExitOrder) {
	SceneMainLoop loop;
	EventLog log;
	loop.node_enter_scene_signal.connect(&log, &EventLog::on_enter);
	loop.node_exit_scene_signal.connect(&log, &EventLog::on_exit);

	IRef<SceneNode> r(memnew(SceneNode));
	r->set_name("R");
	IRef<Node> a = named("A"), a1 = named("A1"), b = named("B");
	r->add_child(a);
	a->add_child(a1);
	r->add_child(b);
	for (IRef<Node> n : { IRef<Node>(r), a, a1, b }) {
		log.watch(n);
	}

	loop.set_scene_tree(r);
	EXPECT_EQ(log.entries, (std::vector<std::string>{ "A1:4", "enter A1", "A:4", "enter A", "B:4", "enter B", "R:4", "enter R" }));
	EXPECT_TRUE(a1->is_inside_scene_tree());

	log.entries.clear();
	ErrorCapture errors;
	IRef<Node> taken = r->take_child(a);
	EXPECT_EQ(taken, a);
	EXPECT_EQ(log.of(5), (std::vector<std::string>{ "A1", "A" }));
	EXPECT_FALSE(a->is_inside_scene_tree());
	EXPECT_FALSE(a1->is_inside_scene_tree());
	EXPECT_TRUE(a->get_parent().is_null());
	EXPECT_EQ(a1->get_parent(), a);
	EXPECT_TRUE(r->take_child(a).is_null());
	EXPECT_TRUE(r->take_child(".").is_null());
	EXPECT_TRUE(a1->take_child("..").is_null());
	EXPECT_TRUE(r->take_child(IRef<Node>()).is_null());
	EXPECT_EQ(errors.count(), 0u) << errors.last();
	EXPECT_TRUE(r->take_child("nothing").is_null());
	EXPECT_EQ(errors.last(), "Condition ' !child ' failed. returned: IRef<Node>()");

	// Added back under the installed root, the subtree enters again.
	log.entries.clear();
	r->add_child(a);
	EXPECT_EQ(log.of(4), (std::vector<std::string>{ "A1", "A" }));

	log.entries.clear();
	r->event_call_tree(Node::EVENT_CONFIGURE);
	EXPECT_EQ(log.of(3), (std::vector<std::string>{ "R", "B", "A", "A1" }));

	// Setting the same tree again does nothing; another tree makes the old
	// one leave first.
	log.entries.clear();
	loop.set_scene_tree(r);
	EXPECT_TRUE(log.entries.empty());
	IRef<SceneNode> other(memnew(SceneNode));
	other->set_name("O");
	loop.set_scene_tree(other);
	EXPECT_EQ(log.entries, (std::vector<std::string>{ "B:5", "exit B", "A1:5", "exit A1", "A:5", "exit A", "R:5", "exit R", "enter O" }));
	EXPECT_FALSE(r->is_inside_scene_tree());
	loop.set_scene_tree(IRef<SceneNode>());
	EXPECT_EQ(log.entries.back(), "exit O");
	EXPECT_TRUE(loop.get_scene_tree().is_null());
}

TEST_F(NodeTreeTest, HandlersMayEditTheListsTheyAreWalkedFrom) {
	SceneMainLoop loop;
	IRef<SceneNode> r(memnew(SceneNode));
	IRef<Node> a = named("A"), b = named("B");
	r->add_child(a);
	r->add_child(b);
	loop.set_scene_tree(r);

	// A's exit handler takes its sibling B out.
	struct Taker : public SignalTarget {
		IRef<Node> parent, sibling;
		void on_event(Node::EventType p_event) {
			if (p_event == Node::EVENT_EXIT_SCENE && !parent.is_null()) {
				IRef<Node> p = parent;
				parent.clear();
				p->remove_child(sibling);
				sibling.clear();
			}
		}
	} taker;
	taker.parent = r;
	taker.sibling = b;
	a->event_signal.connect(&taker, &Taker::on_event);
	WeakRef<Node> weak_b(b);
	b.clear();
	loop.set_scene_tree(IRef<SceneNode>());
	EXPECT_TRUE(weak_b.is_null());
	EXPECT_EQ(r->get_child_count(), 1);
	EXPECT_FALSE(r->is_inside_scene_tree());
}

TEST_F(NodeTreeTest, Paths) {
	IRef<Node> r = named("R");
	IRef<Node> a = named("A"), b = named("B"), c = named("c");
	r->add_child(a);
	a->add_child(b);
	r->add_child(c);
	IRef<SceneNode> owner(memnew(SceneNode));
	IRef<Node> x = named("x");
	owner->add_child(x);
	b->set_owner(IRef<Node>(owner));

	struct Case {
		IRef<Node> from;
		const char *path;
		IRef<Node> expected;
	} cases[] = {
		{ a, "", a },
		{ a, ".", a },
		{ r, "..", IRef<Node>() },
		{ a, "..", r },
		{ b, "/", r },
		{ b, "/A/B", b },
		{ r, "A/", a },
		{ r, "A/B", b },
		{ b, "../../c", c },
		{ b, "A//c", IRef<Node>() },
		{ a, "B//c", c },
		{ b, "~/x", x },
		{ a, "~/x", IRef<Node>() },
		{ r, "nothing/B", IRef<Node>() },
	};
	for (Case &cs : cases) {
		SCOPED_TRACE(cs.path);
		EXPECT_EQ(cs.from->get_node(cs.path), cs.expected);
	}

	EXPECT_EQ(text(Node::get_node_path(b, r)), "/A/B");
	EXPECT_EQ(text(Node::get_node_path(b, r, true)), "/R/A/B");
	EXPECT_EQ(text(Node::get_node_path(b)), "/R/A/B");
	EXPECT_EQ(text(Node::get_node_path(b, b)), "");
	EXPECT_EQ(text(Node::get_node_path(b, b, true)), "/B");
	EXPECT_EQ(text(Node::get_node_path(IRef<Node>(), r)), "");
	EXPECT_EQ(c->get_node(Node::get_node_path(b, r)), b);

	// A node that no strong reference ever held resolves from itself.
	DummyNode loose;
	loose.add_child(named("k"));
	EXPECT_EQ(text(loose.get_node("/k")->get_name()), "k");
	EXPECT_TRUE(loose.get_node("/").is_null());
}

TEST_F(NodeTreeTest, NamesAndOwners) {
	ErrorCapture errors;
	IRef<Node> p = named("p");
	IRef<Node> a = named("a"), b = named("b");
	p->add_child(a);
	p->add_child(b);
	a->set_name("b");
	EXPECT_EQ(text(a->get_name()), "a");
	EXPECT_EQ(errors.count(), 0u);
	a->set_name("x/y");
	EXPECT_EQ(errors.last(), "Condition ' p_name.find(\"/\")>=0 ' failed.");
	EXPECT_EQ(text(a->get_name()), "a");
	IRef<Node> loose(memnew(Node));
	loose->set_name("..");
	EXPECT_EQ(text(loose->get_name()), "..");
	loose->set_name("");
	EXPECT_EQ(text(loose->get_name()), "");

	// Owners must be scene nodes; a refusal emits nothing.
	EventLog log;
	log.watch(a);
	errors.clear();
	a->set_owner(p);
	EXPECT_EQ(errors.last(), "Condition ' !p_owner->is_type(\"SceneNode\") ' failed.");
	a->set_owner(IRef<Node>());
	EXPECT_EQ(errors.last(), "Condition ' !shared ' failed. returned: __null");
	EXPECT_TRUE(log.of(2).empty());
	EXPECT_TRUE(a->get_owner().is_null());

	// S(M(L)) with an outside scene node T.
	IRef<SceneNode> s(memnew(SceneNode)), t(memnew(SceneNode));
	IRef<Node> m = named("m"), l = named("l");
	s->add_child(m);
	m->add_child(l);
	l->set_owner(IRef<Node>(s));
	EXPECT_EQ(log.of(2).size(), 0u);
	EXPECT_TRUE(l->has_valid_owner());
	EXPECT_FALSE(l->inside_owner_scene());
	m->set_owner(IRef<Node>(s));
	EXPECT_TRUE(l->inside_owner_scene());
	m->set_owner(IRef<Node>(t));
	EXPECT_TRUE(l->has_valid_owner());
	EXPECT_FALSE(l->inside_owner_scene());
	l->set_owner(IRef<Node>(t));
	EXPECT_FALSE(l->has_valid_owner());
	EXPECT_FALSE(s->has_valid_owner());
	log.watch(l);
	l->set_owner(IRef<Node>(s));
	EXPECT_EQ(log.of(2), std::vector<std::string>{ "l" });

	// Taking a child clears its owner, not its descendants'.
	IRef<Node> taken = s->take_child(m);
	EXPECT_TRUE(m->get_owner().is_null());
	EXPECT_EQ(l->get_owner(), IRef<Node>(s));
}

TEST_F(NodeTreeTest, TypesAndDestruction) {
	IRef<Node> n(memnew(Node));
	IRef<Node> d(memnew(DummyNode));
	EXPECT_EQ(text(n->get_type()), "Node");
	EXPECT_EQ(text(d->get_type()), "DummyNode");
	for (const char *t : { "Node", "IAPI_Layer", "IAPI" }) {
		EXPECT_TRUE(n->is_type(t));
		EXPECT_TRUE(d->is_type(t));
	}
	EXPECT_TRUE(d->is_type("DummyNode"));
	EXPECT_FALSE(n->is_type("DummyNode"));
	IRef<SceneNode> s(memnew(SceneNode(true)));
	EXPECT_TRUE(s->is_type("SceneNode"));
	EXPECT_EQ(s->get_ID(), -1);
	EXPECT_TRUE(s->is_scene_instance());

	// The last reference takes the subtree with it, without events.
	IRef<Node> c = named("c"), g = named("g");
	n->add_child(c);
	c->add_child(g);
	EventLog log;
	log.watch(g);
	WeakRef<Node> wc(c), wg(g);
	c.clear();
	g.clear();
	n->remove_child(n->get_child("c"));
	EXPECT_TRUE(wc.is_null());
	EXPECT_TRUE(wg.is_null());
	EXPECT_TRUE(log.of(5).empty());
}

// Children taken out in any order leave the others in theirs; a node that
// is not (or no longer) a child is not taken.
TEST_F(NodeTreeTest, TakingChildrenKeepsTheOthersInOrder) {
	IRef<Node> parent = named("p");
	IRef<Node> other = named("o");
	std::vector<IRef<Node> > kids;
	for (int i = 0; i < 20; i++) {
		kids.push_back(named(("k" + std::to_string(i)).c_str()));
		parent->add_child(kids.back());
	}
	EXPECT_TRUE(other->take_child(kids[3]).is_null());
	EXPECT_EQ(parent->take_child(kids[3]), kids[3]);
	EXPECT_TRUE(parent->take_child(kids[3]).is_null());
	EXPECT_EQ(parent->take_child(kids[19]), kids[19]);
	EXPECT_EQ(parent->take_child(kids[0]), kids[0]);
	// Taken and added elsewhere: the first parent no longer has it.
	other->add_child(kids[0]);
	EXPECT_TRUE(parent->take_child(kids[0]).is_null());
	EXPECT_EQ(other->get_child_count(), 1);
	std::vector<std::string> names;
	for (const List<IRef<Node> >::Iterator *e = parent->get_child_list().begin(); e; e = e->next()) {
		names.push_back(text(e->get()->get_name()));
	}
	std::vector<std::string> want;
	for (int i = 1; i < 19; i++) {
		if (i != 3) {
			want.push_back("k" + std::to_string(i));
		}
	}
	EXPECT_EQ(names, want);
	// A child that outlives its parent is nobody's child any more.
	parent = IRef<Node>();
	EXPECT_TRUE(kids[5]->get_parent().is_null());
	EXPECT_FALSE(other->add_child(kids[5]));
	EXPECT_EQ(other->take_child(kids[5]), kids[5]);
}

namespace {

std::vector<std::string> child_names(const IRef<Node> &p_parent) {
	std::vector<std::string> out;
	for (const List<IRef<Node> >::Iterator *e = p_parent->get_child_list().begin(); e; e = e->next()) {
		out.push_back(text(e->get()->get_name()));
	}
	return out;
}

// The children by index agree with the list, and out of range is null.
void expect_index_matches_list(const IRef<Node> &p_parent) {
	int i = 0;
	for (const List<IRef<Node> >::Iterator *e = p_parent->get_child_list().begin(); e; e = e->next(), i++) {
		EXPECT_EQ(p_parent->get_child_by_index(i), e->get()) << "index " << i;
	}
	EXPECT_EQ(i, p_parent->get_child_count());
	EXPECT_TRUE(p_parent->get_child_by_index(i).is_null());
}

// A node whose get_name answers something other than its stored name, as a
// script's override may: it says so when made.
class PrefixedNode : public DummyNode {
public:
	String prefix = "p_";
	String get_name() const override { return prefix + Node::get_name(); }
	PrefixedNode() { _script_overrides(); }
};

} // namespace

// Generated names are the first free "name.k", also after names were freed
// by removals and renames, and lookups follow renames.
TEST_F(NodeTreeTest, GeneratedNamesAndLookupsFollowRemovalsAndRenames) {
	IRef<Node> root = named("root");
	std::vector<IRef<Node> > a;
	for (int i = 0; i < 4; i++) {
		a.push_back(named("a"));
		root->add_child(a.back());
	}
	EXPECT_EQ(child_names(root), (std::vector<std::string>{ "a", "a.0", "a.1", "a.2" }));

	struct Step {
		const char *what;
		std::function<void()> act;
		const char *added_as; // the name a new child "a" gets next
	};
	IRef<Node> extra;
	std::vector<Step> steps = {
		{ "a.0 taken out", [&] { root->take_child(a[1]); }, "a.0" },
		{ "nothing freed", [] {}, "a.3" },
		{ "a.1 renamed away", [&] { a[2]->set_name("z"); }, "a.1" },
		{ "a renamed away", [&] { a[0]->set_name("y"); }, "a" },
		{ "again", [] {}, "a.4" },
	};
	for (const Step &s : steps) {
		s.act();
		extra = named("a");
		EXPECT_FALSE(root->add_child(extra)) << s.what;
		EXPECT_EQ(text(extra->get_name()), s.added_as) << s.what;
	}
	// Renames: to a taken name refused, to a free one followed by lookups.
	a[3]->set_name("z");
	EXPECT_EQ(text(a[3]->get_name()), "a.2");
	a[3]->set_name("w");
	EXPECT_FALSE(root->has_child("a.2"));
	EXPECT_TRUE(root->get_child("a.2").is_null());
	EXPECT_TRUE(root->has_child("w"));
	EXPECT_EQ(root->get_child("w"), a[3]);
	EXPECT_EQ(root->get_node("y"), a[0]);
	EXPECT_EQ(root->take_child(String("z")), a[2]);
	EXPECT_FALSE(root->has_child("z"));
	// Emptied, the names start over.
	while (root->get_child_count() > 0) {
		root->remove_child(root->get_child_by_index(root->get_child_count() - 1));
	}
	IRef<Node> fresh = named("a");
	root->add_child(fresh);
	EXPECT_EQ(text(fresh->get_name()), "a");
}

// Children by index stay right through appends and removals at the front,
// the back and the middle, interleaved with reads.
TEST_F(NodeTreeTest, ChildrenByIndexFollowEveryChange) {
	IRef<Node> root = named("root");
	std::vector<IRef<Node> > kids;
	for (int i = 0; i < 12; i++) {
		kids.push_back(named(("k" + std::to_string(i)).c_str()));
		root->add_child(kids.back());
	}
	expect_index_matches_list(root);
	const std::vector<std::pair<const char *, std::function<void()> > > changes = {
		{ "first", [&] { root->remove_child(root->get_child_by_index(0)); } },
		{ "last", [&] { root->remove_child(root->get_child_by_index(root->get_child_count() - 1)); } },
		{ "middle", [&] { root->remove_child(root->get_child_by_index(4)); } },
		{ "append", [&] { root->add_child(named("n")); } },
		{ "last again", [&] { root->remove_child(root->get_child_by_index(root->get_child_count() - 1)); } },
		{ "first again", [&] { root->remove_child(kids[1]); } },
	};
	for (const auto &c : changes) {
		c.second();
		SCOPED_TRACE(c.first);
		expect_index_matches_list(root);
	}
	EXPECT_EQ(child_names(root), (std::vector<std::string>{ "k2", "k3", "k4", "k6", "k7", "k8", "k9", "k10" }));
	// A clear from the last child to the first, as a level clears its items.
	for (int i = root->get_child_count() - 1; i >= 0; i--) {
		IRef<Node> c = root->get_child_by_index(i);
		ASSERT_FALSE(c.is_null());
		root->remove_child(c);
	}
	EXPECT_EQ(root->get_child_count(), 0);
	EXPECT_TRUE(root->get_child_by_index(0).is_null());
}

// A child whose name is answered by an override is asked each time, as
// before: lookups, uniqueness and generated names see its answer.
TEST_F(NodeTreeTest, OverriddenNamesAreAskedEachTime) {
	IRef<Node> root = named("root");
	IRef<PrefixedNode> p(memnew(PrefixedNode));
	p->set_name("x");
	root->add_child(named("a"));
	root->add_child(p);
	EXPECT_TRUE(root->has_child("p_x"));
	EXPECT_FALSE(root->has_child("x"));
	EXPECT_EQ(root->get_child("p_x"), IRef<Node>(p));
	IRef<Node> same = named("p_x");
	root->add_child(same);
	EXPECT_EQ(text(same->get_name()), "p_x.0");
	// The answer changes without a rename: lookups follow it.
	p->prefix = "q_";
	EXPECT_TRUE(root->has_child("q_x"));
	EXPECT_FALSE(root->has_child("p_x.1"));
	IRef<Node> again = named("p_x");
	root->add_child(again);
	EXPECT_EQ(text(again->get_name()), "p_x");
	// Gone again, the plain children are found as before.
	root->remove_child(p);
	EXPECT_FALSE(root->has_child("q_x"));
	EXPECT_EQ(root->get_child("a"), root->get_child_by_index(0));
	EXPECT_TRUE(root->has_child("p_x.0"));
}

// A parent without a reference record gives its children no parent link,
// so one child can be listed twice: lookups stay right all the same.
TEST_F(NodeTreeTest, ChildListedTwiceUnderAParentWithoutRecord) {
	Node *raw = memnew(DummyNode);
	{
		IRef<Node> c = named("x");
		IRef<Node> d = named("d");
		EXPECT_FALSE(raw->add_child(c));
		EXPECT_FALSE(raw->add_child(d));
		EXPECT_TRUE(c->get_parent().is_null());
		EXPECT_FALSE(raw->add_child(c));
		EXPECT_EQ(raw->get_child_count(), 3);
		EXPECT_EQ(text(c->get_name()), "x.0");
		EXPECT_FALSE(raw->has_child("x"));
		c->set_name("y");
		EXPECT_TRUE(raw->has_child("y"));
		EXPECT_FALSE(raw->has_child("x.0"));
		EXPECT_EQ(raw->get_child("y"), c);
		EXPECT_EQ(raw->take_child(c), c);
		EXPECT_TRUE(raw->has_child("y"));
		EXPECT_EQ(raw->take_child(c), c);
		EXPECT_FALSE(raw->has_child("y"));
		EXPECT_EQ(raw->get_child("d"), d);
		EXPECT_EQ(raw->take_child(d), d);
		// Empty again: names and lookups as for any node.
		IRef<Node> e = named("d");
		IRef<Node> f = named("d");
		raw->add_child(e);
		raw->add_child(f);
		EXPECT_EQ(text(f->get_name()), "d.0");
		EXPECT_EQ(raw->get_child("d"), e);
	}
	memdelete(raw);
}
