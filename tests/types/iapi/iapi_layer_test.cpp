/*
 * Checks an object whose operations are signals: set, get, call and the others run each connected
 * handler in connection order, and handlers answer by writing to a shared out value. Base, Middle
 * and Top connect theirs in their constructors, so the base level runs first and a later level can
 * override or edit its answer. Handlers note their runs in the global journal, which the tests
 * compare as one string to check order and count together. The last tests cover lifetime: init and
 * predelete follow the references, and connections end with either side.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "os/memory.h"
#include "support/error_capture.h"
#include "test_owner.h"
#include "types/iapi/iapi_layer.h"

namespace {

std::string text(const String &p_string) {
	// The temporary from utf8 lives to the end of the full expression, long enough for the
	// std::string to be built from its pointer.
	return p_string.utf8().get_data();
}

// What every handler of every level did, in order.
std::string journal;

// Three levels, each connecting its own handlers in its constructor the way
// engine classes do. Each answers its own property and method; "shared" and
// "greet" are answered by two levels, so the later must win.
class Base : public IAPI_Layer {
public:
	int base_value = 1;

	// The journal entry comes before the path test, so it also shows the runs for paths this level
	// does not own.
	void _set(const String &p_path, const Variant &p_value) {
		journal += "base.set(" + text(p_path) + ");";
		if (p_path == "base_value") {
			base_value = p_value.get_int();
		}
	}
	// A path that is not known here leaves r_value alone. That rule lets the answers of several
	// levels share one value: writing NIL for unknown paths would erase what an earlier level had
	// answered.
	void _get(const String &p_path, Variant &r_value) {
		journal += "base.get;";
		if (p_path == "base_value") {
			r_value = Variant(base_value);
		} else if (p_path == "shared") {
			r_value = Variant("from base");
		}
	}
	void _get_property_list(List<IAPI::PropertyInfo> *p_list) {
		p_list->push_back(IAPI::PropertyInfo(Variant::INT, "base_value"));
		p_list->push_back(IAPI::PropertyInfo(Variant::STRING, "shared"));
	}
	void _get_property_hint(const String &p_path, IAPI::PropertyHint &r_hint) {
		if (p_path == "base_value") {
			r_hint = IAPI::PropertyHint(IAPI::PropertyHint::HINT_RANGE, "0,10", Variant(1), "Base value.");
		} else if (p_path == "shared") {
			r_hint = IAPI::PropertyHint(IAPI::PropertyHint::HINT_NONE, "", Variant("from base"), "Base text.");
		}
	}
	// Both methods overwrite r_result, and other names leave it untouched. The sum of an empty
	// argument list is 0, not NIL, so it differs from an unanswered call.
	void _call(const String &p_method, const List<Variant> &p_args, Variant &r_result) {
		if (p_method == "sum") {
			int s = 0;
			for (const List<Variant>::Iterator *e = p_args.begin(); e; e = e->next()) {
				s += e->get().get_int();
			}
			r_result = Variant(s);
		} else if (p_method == "greet") {
			r_result = Variant("hello from base");
		}
	}
	void _get_method_list(List<IAPI::MethodInfo> *p_list) {
		p_list->push_back(IAPI::MethodInfo("sum"));
		p_list->push_back(IAPI::MethodInfo("greet"));
	}
	void _iapi_init() { journal += "base.init;"; }
	void _iapi_predelete() { journal += "base.predelete;"; }

	String get_type() const override { return "Base"; }
	bool is_type(String p_type) const override { return p_type == "Base" || IAPI_Layer::is_type(p_type); }

	// Base constructors run before derived ones, which is what puts these handlers ahead of those
	// of Middle and Top. The handlers are not virtual: a derived class with its own _set or _get
	// hides the name, but &Base::_set still means this one, so both run.
	Base() {
		set_signal.connect(this, &Base::_set);
		get_signal.connect(this, &Base::_get);
		get_property_list_signal.connect(this, &Base::_get_property_list);
		get_property_hint_signal.connect(this, &Base::_get_property_hint);
		method_call_signal.connect(this, &Base::_call);
		get_method_list_signal.connect(this, &Base::_get_method_list);
		init_signal.connect(this, &Base::_iapi_init);
		predelete_signal.connect(this, &Base::_iapi_predelete);
	}
};

// Has no hint, call, method list or predelete handler, so for those operations the journals and
// lists go straight from Base to Top.
class Middle : public Base {
public:
	String middle_name = "m";

	void _set(const String &p_path, const Variant &p_value) {
		journal += "middle.set(" + text(p_path) + ");";
		if (p_path == "middle_name") {
			middle_name = p_value.get_string();
		}
	}
	void _get(const String &p_path, Variant &r_value) {
		journal += "middle.get;";
		if (p_path == "middle_name") {
			r_value = Variant(middle_name);
		}
	}
	void _get_property_list(List<IAPI::PropertyInfo> *p_list) {
		p_list->push_back(IAPI::PropertyInfo(Variant::STRING, "middle_name"));
	}
	void _iapi_init() { journal += "middle.init;"; }

	String get_type() const override { return "Middle"; }
	bool is_type(String p_type) const override { return p_type == "Middle" || Base::is_type(p_type); }

	Middle() {
		set_signal.connect(this, &Middle::_set);
		get_signal.connect(this, &Middle::_get);
		get_property_list_signal.connect(this, &Middle::_get_property_list);
		init_signal.connect(this, &Middle::_iapi_init);
	}
};

// Connects no set or init handler, so top entries are absent from the journals of those two
// operations even for a Top object.
class Top : public Middle {
public:
	void _get(const String &p_path, Variant &r_value) {
		journal += "top.get;";
		if (p_path == "shared") {
			r_value = Variant("from top");
		}
	}
	void _get_property_list(List<IAPI::PropertyInfo> *p_list) {
		p_list->push_back(IAPI::PropertyInfo(Variant::INT, "top_count", IAPI::USAGE_EDITING));
	}
	// Changes one field and keeps the rest, so for "shared" the default value filled in by Base
	// survives beside the new description.
	void _get_property_hint(const String &p_path, IAPI::PropertyHint &r_hint) {
		if (p_path == "shared") {
			r_hint.description = "Top text.";
		}
	}
	void _call(const String &p_method, const List<Variant> &, Variant &r_result) {
		if (p_method == "greet") {
			r_result = Variant("hello from top");
		}
	}
	void _get_method_list(List<IAPI::MethodInfo> *p_list) {
		p_list->push_back(IAPI::MethodInfo("wave"));
	}
	void _iapi_predelete() { journal += "top.predelete;"; }

	String get_type() const override { return "Top"; }
	bool is_type(String p_type) const override { return p_type == "Top" || Middle::is_type(p_type); }

	Top() {
		get_signal.connect(this, &Top::_get);
		get_property_list_signal.connect(this, &Top::_get_property_list);
		get_property_hint_signal.connect(this, &Top::_get_property_hint);
		method_call_signal.connect(this, &Top::_call);
		get_method_list_signal.connect(this, &Top::_get_method_list);
		predelete_signal.connect(this, &Top::_iapi_predelete);
	}
};

// Shares just IAPI_Layer with the Base family, so a type test that accepted any layer would show
// up here.
class Sibling : public IAPI_Layer {
public:
	String get_type() const override { return "Sibling"; }
	bool is_type(String p_type) const override { return p_type == "Sibling" || IAPI_Layer::is_type(p_type); }
};

// Stands for an outside object: it is not a layer, and its handlers can be connected to any
// layer's signals.
class Listener : public SignalTarget {
public:
	void changed(const String &p_path) { journal += "changed(" + text(p_path) + ");"; }
	void late_set(const String &p_path, const Variant &) { journal += "late.set(" + text(p_path) + ");"; }
};

class IAPILayerTest : public ::testing::Test {
protected:
	// The journal is global and also receives entries while objects are dying, so it is emptied
	// before each test.
	void SetUp() override { journal.clear(); }
};

} // namespace

TEST_F(IAPILayerTest, TypeNames) {
	IAPI_Layer plain;
	Top top;
	Sibling sibling;
	EXPECT_EQ(text(plain.get_type()), "IAPI_Layer");
	EXPECT_EQ(text(plain.persist_as()), "IAPI_Layer");
	EXPECT_EQ(plain.get_ID(), -1);
	struct Case {
		const IAPI *object;
		const char *type;
		bool expected;
	};
	// The objects are reached through const IAPI pointers, so the answers come from the virtual
	// overrides. Each class tests its own name and then asks its parent, which makes all the
	// ancestors of Top match.
	const Case cases[] = {
		{ &plain, "IAPI_Layer", true },
		{ &plain, "IAPI", true },
		{ &plain, "IObj", true },
		{ &plain, "Node", false },
		{ &top, "Top", true },
		{ &top, "Middle", true },
		{ &top, "Base", true },
		{ &top, "IAPI_Layer", true },
		{ &top, "IAPI", true },
		{ &top, "IObj", true },
		{ &top, "Sibling", false },
		{ &sibling, "Sibling", true },
		{ &sibling, "Base", false },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(c.object->is_type(c.type), c.expected) << text(c.object->get_type()) << " is_type " << c.type;
	}
}

TEST_F(IAPILayerTest, PlainLayerAnswersNothing) {
	IAPI_Layer plain;
	Listener l;
	plain.property_changed_signal.connect(&l, &Listener::changed);
	ErrorCapture cap;

	EXPECT_TRUE(plain.get("x").is_nil());
	EXPECT_TRUE(plain.call("x", List<Variant>()).is_nil());
	IAPI::PropertyHint h = plain.get_property_hint("x");
	EXPECT_EQ(h.type, IAPI::PropertyHint::HINT_NONE);
	EXPECT_TRUE(h.hint.empty());
	EXPECT_TRUE(h.description.empty());
	EXPECT_TRUE(h.default_value.is_nil());

	List<IAPI::PropertyInfo> props;
	props.push_back(IAPI::PropertyInfo(Variant::INT, "callers"));
	plain.get_property_list(&props);
	EXPECT_EQ(props.size(), 1);
	List<IAPI::MethodInfo> methods;
	plain.get_method_list(&methods);
	EXPECT_EQ(methods.size(), 0);

	plain.set("x", Variant(1));
	plain.init();
	plain.predelete();
	// With no handlers connected, get, call, init and predelete leave no trace. The set is still
	// announced, although nothing stored the value.
	EXPECT_EQ(journal, "changed(x);");
	EXPECT_EQ(cap.count(), 0u);
}

TEST_F(IAPILayerTest, GetRunsEveryHandlerBaseFirstAndTheLastWriteWins) {
	Top top;
	struct Case {
		const char *path;
		const char *expected_text;
	};
	const Case cases[] = {
		{ "base_value", "1" },
		{ "middle_name", "m" },
		{ "shared", "from top" },
		{ "nobody", "<nil>" },
	};
	for (const Case &c : cases) {
		journal.clear();
		Variant v = top.get(c.path);
		// For "shared" Base writes "from base" and Top then replaces it. For "nobody" no level
		// writes, so the value keeps its initial NIL, shown as <nil>.
		EXPECT_EQ(text(v.get_string()), c.expected_text) << c.path;
		// No short-circuit: all three levels were asked, in order.
		EXPECT_EQ(journal, "base.get;middle.get;top.get;") << c.path;
	}
	EXPECT_TRUE(top.get("nobody").is_nil());

	// Only the base answers on a middle object.
	Middle middle;
	EXPECT_EQ(text(middle.get("shared").get_string()), "from base");
}

TEST_F(IAPILayerTest, ListsHoldBaseEntriesFirst) {
	Top top;
	List<IAPI::PropertyInfo> props;
	props.push_back(IAPI::PropertyInfo(Variant::NIL, "callers own"));
	top.get_property_list(&props);
	const char *expected[] = { "callers own", "base_value", "shared", "middle_name", "top_count" };
	// The caller's entry, two from Base and one each from Middle and Top make 5.
	ASSERT_EQ(props.size(), 5);
	for (int i = 0; i < 5; i++) {
		EXPECT_EQ(text(props[i].path), expected[i]) << i;
	}
	EXPECT_EQ(props[4].usage_flags, (uint32_t)IAPI::USAGE_EDITING);
	EXPECT_EQ(props[1].usage_flags, (uint32_t)IAPI::USAGE_DEFAULT);

	List<IAPI::MethodInfo> methods;
	top.get_method_list(&methods);
	const char *expected_methods[] = { "sum", "greet", "wave" };
	ASSERT_EQ(methods.size(), 3);
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(text(methods[i].name), expected_methods[i]) << i;
	}
}

TEST_F(IAPILayerTest, HintsAndCallsGoThroughTheSameOutValue) {
	Top top;
	IAPI::PropertyHint h = top.get_property_hint("base_value");
	EXPECT_EQ(h.type, IAPI::PropertyHint::HINT_RANGE);
	EXPECT_EQ(text(h.hint), "0,10");
	EXPECT_EQ(h.default_value.get_int(), 1);
	EXPECT_EQ(text(h.description), "Base value.");

	// The top level edits what the base filled in.
	h = top.get_property_hint("shared");
	EXPECT_EQ(text(h.default_value.get_string()), "from base");
	EXPECT_EQ(text(h.description), "Top text.");

	EXPECT_TRUE(top.get_property_hint("nobody").default_value.is_nil());

	List<Variant> args;
	args.push_back(Variant(2));
	args.push_back(Variant(40));
	EXPECT_EQ(top.call("sum", args).get_int(), 42);
	// Both Base and Top answer "greet". The arguments are ignored by both, and the later answer
	// stands.
	EXPECT_EQ(text(top.call("greet", args).get_string()), "hello from top");
	EXPECT_TRUE(top.call("nobody", args).is_nil());
}

TEST_F(IAPILayerTest, SetEmitsPropertyChangedOnceAfterAllHandlers) {
	Middle middle;
	Listener l;
	middle.property_changed_signal.connect(&l, &Listener::changed);
	// A handler connected later, by another object, still runs before the
	// change is announced.
	middle.set_signal.connect(&l, &Listener::late_set);

	middle.set("middle_name", Variant("renamed"));
	// The change is announced by set itself once all handlers have run, so a listener reading the
	// property back already sees the new value.
	EXPECT_EQ(journal, "base.set(middle_name);middle.set(middle_name);late.set(middle_name);changed(middle_name);");
	EXPECT_EQ(text(middle.middle_name), "renamed");

	journal.clear();
	middle.set("no_such_path", Variant(3));
	// Handlers have no way to say that a path was unknown, so the change is announced here too.
	EXPECT_EQ(journal, "base.set(no_such_path);middle.set(no_such_path);late.set(no_such_path);changed(no_such_path);");
	EXPECT_EQ(middle.base_value, 1);

	middle.set("base_value", Variant(9));
	EXPECT_EQ(middle.get("base_value").get_int(), 9);
}

namespace {

// Connects another handler to get_signal from inside its own get handler.
class Grower : public IAPI_Layer {
public:
	int first_calls = 0;
	int late_calls = 0;

	void _first(const String &, Variant &r_value) {
		first_calls++;
		r_value = Variant(first_calls);
		// Runs on each get, but the same handler is not connected twice, so the second get does
		// not add another _late.
		get_signal.connect(this, &Grower::_late);
	}
	void _late(const String &, Variant &r_value) {
		late_calls++;
		r_value = Variant(100);
	}

	Grower() {
		get_signal.connect(this, &Grower::_first);
	}
};

} // namespace

TEST_F(IAPILayerTest, HandlerConnectedDuringGetRunsFromTheNextGet) {
	Grower g;
	// In the first get _first writes 1 and connects _late, which has to wait. In the second _first
	// writes 2 and _late, now in the list, overwrites it with 100.
	EXPECT_EQ(g.get("x").get_int(), 1);
	EXPECT_EQ(g.late_calls, 0);
	EXPECT_EQ(g.get("x").get_int(), 100);
	EXPECT_EQ(g.late_calls, 1);
	EXPECT_EQ(g.first_calls, 2);
}

TEST_F(IAPILayerTest, SameHandlerIsConnectedOnce) {
	Base base;
	// The constructor has already made this connection. The repeat returns -1 and must not make
	// the handler run twice per get.
	EXPECT_EQ(base.get_signal.connect(&base, &Base::_get), -1);
	journal.clear();
	base.get("base_value");
	EXPECT_EQ(journal, "base.get;");
}

class IAPILayerRefTest : public IAPILayerTest {
protected:
	// Made before the test body takes any reference and released in TearDown, after the references
	// local to the body are gone.
	std::unique_ptr<TestOwner> owner;
	void SetUp() override {
		IAPILayerTest::SetUp();
		owner.reset(new TestOwner);
	}
	void TearDown() override { owner.reset(); }
};

TEST_F(IAPILayerRefTest, InitAndPredeleteFollowTheReferences) {
	Top *top = memnew(Top);
	{
		IAPIRef a(top);
		// The second reference must not run init again: the journal below holds one round of it.
		IAPIRef b(top);
		EXPECT_EQ(journal, "base.init;middle.init;");
	}
	// Predelete runs when the last reference goes, base level first as for the other signals,
	// which is the reverse of the order of destructors.
	EXPECT_EQ(journal, "base.init;middle.init;base.predelete;top.predelete;");
}

namespace {

// Holds the only reference to a layer and lets go of it from a handler.
class Holder : public SignalTarget {
public:
	IAPIRef held;
	void drop_on_set(const String &, const Variant &) { held.clear(); }
	// Still writes its answer after letting go of the object, so both the out value and the
	// running emission have to outlast the last reference.
	void drop_on_get(const String &, Variant &r_value) {
		held.clear();
		r_value = Variant(7);
	}
	void drop_on_call(const String &, const List<Variant> &, Variant &r_value) {
		held.clear();
		r_value = Variant(8);
	}
};

} // namespace

TEST_F(IAPILayerRefTest, LastReferenceDroppedByAHandlerWaitsForTheOperation) {
	enum Op {
		SET,
		GET,
		CALL
	};
	for (Op op : { SET, GET, CALL }) {
		SCOPED_TRACE(op);
		journal.clear();
		Holder h;
		Listener l;
		Top *top = memnew(Top);
		// This is the sole reference, so each drop handler takes the count to zero in the middle
		// of an operation. The plain pointer top keeps nothing alive and may not be used after the
		// switch.
		h.held = IAPIRef(top);
		top->set_signal.connect(&h, &Holder::drop_on_set);
		top->get_signal.connect(&h, &Holder::drop_on_get);
		top->method_call_signal.connect(&h, &Holder::drop_on_call);
		top->property_changed_signal.connect(&l, &Listener::changed);
		// Taking the first reference ran init, so the journal is emptied again to hold just the
		// operation under test.
		journal.clear();
		ErrorCapture cap;
		switch (op) {
			case SET:
				top->set("base_value", Variant(3));
				// The change is still announced, then the object goes.
				EXPECT_EQ(journal, "base.set(base_value);middle.set(base_value);changed(base_value);base.predelete;top.predelete;");
				break;
			case GET:
				// Base answers 1 first. The Holder's handler was connected last, so its 7 is what
				// get returns, even though the object dies before get is done.
				EXPECT_EQ(top->get("base_value").get_int(), 7);
				EXPECT_EQ(journal, "base.get;middle.get;top.get;base.predelete;top.predelete;");
				break;
			case CALL:
				EXPECT_EQ(top->call("greet", List<Variant>()).get_int(), 8);
				// The call handlers write nothing to the journal, so just the two predelete
				// entries remain.
				EXPECT_EQ(journal, "base.predelete;top.predelete;");
				break;
		}
		EXPECT_TRUE(h.held.is_null());
		EXPECT_EQ(cap.count(), 0u);
	}
}

TEST_F(IAPILayerRefTest, DyingLayerLeavesNoConnectionBehind) {
	// A receiver outlives the layer it listened to, and a layer outlives a
	// receiver connected to it: neither side keeps a dangling connection.
	auto l = std::make_unique<Listener>();
	{
		IAPIRef ref(memnew(Middle));
		// The reference hands out an IAPI pointer, while the signals belong to IAPI_Layer. The
		// cast is valid because the object is a Middle.
		IAPI_Layer *layer = static_cast<IAPI_Layer *>(ref.ptr());
		layer->set_signal.connect(l.get(), &Listener::late_set);
	}
	// The layer died with the block above, so destroying the receiver now must not reach back into
	// it.
	l.reset();

	IAPIRef ref(memnew(Middle));
	IAPI_Layer *layer = static_cast<IAPI_Layer *>(ref.ptr());
	{
		Listener gone;
		layer->property_changed_signal.connect(&gone, &Listener::changed);
	}
	journal.clear();
	layer->set("middle_name", Variant("x"));
	// No changed entry follows: the receiver was destroyed at the end of its block, and its
	// connection went with it.
	EXPECT_EQ(journal, "base.set(middle_name);middle.set(middle_name);");
}
