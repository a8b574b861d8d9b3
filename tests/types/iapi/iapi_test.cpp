/*
 * Checks the reflective base class through small subclasses: its default answers, type names
 * matched along the class chain, the value structs for properties, hints and methods, the change
 * signal and the collection of dependencies. Cases that wrap no object in a reference are plain
 * tests and need no registry. The others use the IAPIRefTest fixture, because the first reference
 * to an object must get its record from an owner. Expected errors are asserted by count and text
 * through ErrorCapture, opened just before the step under test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "os/memory.h"
#include "support/error_capture.h"
#include "types/iapi/iapi.h"
#include "types/iapi/iapi_persist.h"

namespace {

// The least a concrete reflective class provides; everything else is the
// base's.
class Bare : public IAPI {
public:
	void set(String, const Variant &) override {}
	Variant get(String) const override { return Variant(); }
	void get_property_list(List<PropertyInfo> *) const override {}
};

// One integer property "size" that announces its changes.
class Box : public IAPI {
public:
	int size = 0;
	int inits = 0;

	String get_type() const override { return "Box"; }
	// Compares its own name first and then asks the base, so a Box answers true to "Box", "IAPI"
	// and "IObj". Without the base call it would also fail the owner's test for "IAPI" and could
	// not be referenced.
	bool is_type(String p_type) const override { return p_type == "Box" || IAPI::is_type(p_type); }
	// Counts the calls, so that a test can tell a first reference, which runs init, from later
	// ones, which must not.
	void init() override { inits++; }

	void set(String p_path, const Variant &p_value) override {
		if (p_path == "size") {
			size = p_value.get_int();
			// The value is stored before the signal goes out, so a handler that reads the property
			// sees the new one. The call must also stay the last step: a handler may drop the last
			// reference and destroy this object, after which no member may be touched. Setting an
			// equal value announces it again, as nothing is compared.
			property_changed_signal.call(p_path);
		}
	}
	Variant get(String p_path) const override {
		if (p_path == "size") {
			return Variant(size);
		}
		// An unknown path gives a NIL value and no error.
		return Variant();
	}
	void get_property_list(List<PropertyInfo> *p_list) const override {
		p_list->push_back(PropertyInfo(Variant::INT, "size"));
	}
};

class Crate : public IAPI {
public:
	String get_type() const override { return "Crate"; }
	bool is_type(String p_type) const override { return p_type == "Crate" || IAPI::is_type(p_type); }
	void set(String, const Variant &) override {}
	Variant get(String) const override { return Variant(); }
	void get_property_list(List<PropertyInfo> *) const override {}
};

class SmallBox : public Box {
public:
	String get_type() const override { return "SmallBox"; }
	// Continues with Box rather than IAPI; skipping a level would make a SmallBox deny being a
	// Box.
	bool is_type(String p_type) const override { return p_type == "SmallBox" || Box::is_type(p_type); }
};

// Records the paths of property_changed_signal.
class Watcher : public SignalTarget {
public:
	std::string log;
	// The semicolon closes each entry, so one string shows both the number and the order of the
	// calls: two changes of "size" would read "size;size;".
	void changed(const String &p_path) { log += p_path.utf8().get_data() + std::string(";"); }
};

// Copies the bytes into a std::string within the same statement, so the result does not depend on
// how long the object returned by utf8() lives.
std::string text(const String &p_string) {
	return p_string.utf8().get_data();
}

} // namespace

TEST(IAPITest, FreshObjectHasNoIDAndTheBaseAnswers) {
	Bare b;
	EXPECT_EQ(b.get_ID(), -1);
	EXPECT_EQ(b.get_ID(), IAPI::OBJ_INVALID_ID);
	EXPECT_EQ(text(b.get_type()), "IAPI");
	// The name used for storing equals the type name as long as a class overrides neither.
	EXPECT_EQ(text(b.persist_as()), "IAPI");
	b.set_ID(42);
	EXPECT_EQ(b.get_ID(), 42);
}

TEST(IAPITest, IsTypeCoversTheClassAndItsBasesOnly) {
	Bare bare;
	Box box;
	SmallBox small;
	Crate crate;
	struct Case {
		const IAPI *object;
		const char *type;
		bool expected;
	};
	// The false rows cover an unrelated class, a subclass asked of its base, an empty name and a
	// name that differs in case alone.
	const Case cases[] = {
		{ &bare, "IAPI", true },
		{ &bare, "IObj", true },
		{ &bare, "Node", false },
		{ &bare, "", false },
		{ &box, "Box", true },
		{ &box, "IAPI", true },
		{ &box, "IObj", true },
		{ &box, "Crate", false },
		{ &box, "SmallBox", false },
		{ &small, "SmallBox", true },
		{ &small, "Box", true },
		{ &small, "IAPI", true },
		{ &small, "IObj", true },
		{ &small, "Crate", false },
		{ &crate, "Crate", true },
		{ &crate, "Box", false },
		{ &crate, "iapi", false },
	};
	for (const Case &c : cases) {
		// The streamed text names the object's class and the type asked for, since the line number
		// is the same for all rows.
		EXPECT_EQ(c.object->is_type(c.type), c.expected) << text(c.object->get_type()) << " is_type " << c.type;
	}
}

TEST(IAPITest, DefaultHintCallAndMethodList) {
	Bare b;
	// The base knows no properties, so an empty path, a plain name and a nested path must all get
	// the same empty hint.
	for (const char *path : { "", "size", "audio/sample_ram" }) {
		IAPI::PropertyHint h = b.get_property_hint(path);
		EXPECT_EQ(h.type, IAPI::PropertyHint::HINT_NONE);
		EXPECT_TRUE(h.hint.empty());
		EXPECT_TRUE(h.description.empty());
		EXPECT_EQ(h.default_value.get_type(), Variant::NIL);
	}
	List<Variant> args;
	args.push_back(Variant(3));
	// A method name the class does not know yields NIL, whatever the arguments.
	EXPECT_EQ(b.call("anything", args).get_type(), Variant::NIL);

	List<IAPI::MethodInfo> methods;
	// The entry put in beforehand tells "adds nothing" from "clears the list": both would leave an
	// empty list empty, but just the first keeps "kept".
	methods.push_back(IAPI::MethodInfo("kept"));
	b.get_method_list(&methods);
	ASSERT_EQ(methods.size(), 1);
	EXPECT_EQ(text(methods[0].name), "kept");
}

TEST(IAPITest, ConstantValues) {
	struct Case {
		int value;
		int expected;
	};
	// The single usage flags are separate bits. The combined ones are their sums: 7 is 1 + 2 + 4
	// (general, database, editing) and 11 is 1 + 2 + 8 (general, database, network).
	const Case cases[] = {
		{ IAPI::OBJ_INVALID_ID, -1 },
		{ IAPI::USAGE_GENERAL, 1 },
		{ IAPI::USAGE_DATABASE, 2 },
		{ IAPI::USAGE_EDITING, 4 },
		{ IAPI::USAGE_NETWORK, 8 },
		{ IAPI::USAGE_PERSISTENT, 16 },
		{ IAPI::USAGE_CREATION_PARAM, 32 },
		{ IAPI::USAGE_DEFAULT, 7 },
		{ IAPI::USAGE_SERIALIZE, 11 },
		{ IAPI::PropertyHint::HINT_NONE, 0 },
		{ IAPI::PropertyHint::HINT_RANGE, 1 },
		{ IAPI::PropertyHint::HINT_ENUM, 2 },
		{ IAPI::PropertyHint::HINT_FLAGS, 3 },
		{ IAPI::PropertyHint::HINT_FILE, 4 },
		{ IAPI::PropertyHint::HINT_IOBJ_TYPE, 5 },
		{ IAPI::PropertyHint::HINT_SCENE_PATH, 6 },
	};
	// The index in the message identifies the row, as the values alone may repeat: 1, 2 and 4
	// occur both as usage flags and as hint types.
	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		EXPECT_EQ(cases[i].value, cases[i].expected) << "case " << i;
	}
}

TEST(IAPITest, PropertyInfoDefaults) {
	IAPI::PropertyInfo empty;
	EXPECT_EQ(empty.type, Variant::NIL);
	EXPECT_TRUE(empty.path.empty());
	// Written as a number here and by name below, so the default is pinned both to the constant
	// and to its value.
	EXPECT_EQ(empty.usage_flags, 7u);

	IAPI::PropertyInfo typed(Variant::INT, "audio/sample_ram");
	EXPECT_EQ(typed.type, Variant::INT);
	EXPECT_EQ(text(typed.path), "audio/sample_ram");
	EXPECT_EQ(typed.usage_flags, (uint32_t)IAPI::USAGE_DEFAULT);

	// An explicit usage replaces the default and is not merged with it: the result is 32, not 32 +
	// 7 = 39.
	IAPI::PropertyInfo param(Variant::STRING, "name", IAPI::USAGE_CREATION_PARAM);
	EXPECT_EQ(param.usage_flags, 32u);
}

TEST(IAPITest, PropertyHintTakesTheDefaultBeforeTheDescription) {
	IAPI::PropertyHint h(IAPI::PropertyHint::HINT_RANGE, "0,16,1", Variant(4), "Number of slices.");
	EXPECT_EQ(h.type, IAPI::PropertyHint::HINT_RANGE);
	EXPECT_EQ(text(h.hint), "0,16,1");
	// The default value keeps the type it was given; the number is not turned into text like the
	// hint beside it.
	EXPECT_EQ(h.default_value.get_type(), Variant::INT);
	EXPECT_EQ(h.default_value.get_int(), 4);
	EXPECT_EQ(text(h.description), "Number of slices.");

	IAPI::PropertyHint copy(h);
	IAPI::PropertyHint assigned;
	assigned = h;
	// Copy construction and assignment are separate paths, so both results go through the same
	// field checks.
	for (const IAPI::PropertyHint *c : { &copy, &assigned }) {
		EXPECT_EQ(c->type, IAPI::PropertyHint::HINT_RANGE);
		EXPECT_EQ(text(c->hint), "0,16,1");
		EXPECT_EQ(c->default_value.get_int(), 4);
		EXPECT_EQ(text(c->description), "Number of slices.");
	}

	IAPI::PropertyHint none;
	EXPECT_EQ(none.type, IAPI::PropertyHint::HINT_NONE);
	EXPECT_TRUE(none.hint.empty());
	EXPECT_TRUE(none.description.empty());
	EXPECT_TRUE(none.default_value.is_nil());
}

TEST(IAPITest, ParamInfoConstructors) {
	IAPI::MethodInfo::ParamInfo plain;
	EXPECT_EQ(plain.type, Variant::NIL);
	EXPECT_TRUE(plain.name.empty());
	EXPECT_EQ(plain.hint.type, IAPI::PropertyHint::HINT_NONE);
	EXPECT_TRUE(plain.hint.default_value.is_nil());

	IAPI::PropertyHint h(IAPI::PropertyHint::HINT_FILE, ".wav;.ogg", Variant("a.wav"), "Sound to play.");
	// The hint is passed as a whole, and its four fields must arrive inside the parameter
	// unchanged.
	IAPI::MethodInfo::ParamInfo p(Variant::STRING, "file", h);
	EXPECT_EQ(p.type, Variant::STRING);
	EXPECT_EQ(text(p.name), "file");
	EXPECT_EQ(p.hint.type, IAPI::PropertyHint::HINT_FILE);
	EXPECT_EQ(text(p.hint.hint), ".wav;.ogg");
	EXPECT_EQ(text(p.hint.default_value.get_string()), "a.wav");
	EXPECT_EQ(text(p.hint.description), "Sound to play.");
}

TEST(IAPITest, MethodInfoAssignmentCopiesParametersDeeply) {
	IAPI::MethodInfo m("resize");
	EXPECT_EQ(m.return_type, Variant::NIL);
	EXPECT_EQ(m.parameters.size(), 0);

	IAPI::MethodInfo source("play");
	source.return_type = Variant::INT;
	source.parameters.push_back(IAPI::MethodInfo::ParamInfo(Variant::STRING, "file",
			IAPI::PropertyHint(IAPI::PropertyHint::HINT_FILE, ".wav", Variant("x.wav"), "File.")));
	source.parameters.push_back(IAPI::MethodInfo::ParamInfo(Variant::INT, "loops",
			IAPI::PropertyHint(IAPI::PropertyHint::HINT_RANGE, "0,16", Variant(2), "Loops.")));

	// The target starts with three parameters, one more than the source has. Assignment must
	// discard them: appending would give five, and overwriting in place would leave "c" behind as
	// a third.
	IAPI::MethodInfo target("old");
	for (const char *n : { "a", "b", "c" }) {
		target.parameters.push_back(IAPI::MethodInfo::ParamInfo(Variant::REAL, n, IAPI::PropertyHint()));
	}
	target = source;

	// The source changes afterwards; the copy keeps what it was given.
	source.name = "changed";
	// The edits reach each level: the method's name, a parameter's name, the default value nested
	// in a parameter's hint, and the length of the list. A copy that shared storage at one of
	// these levels would show the change.
	source.parameters[0].name = "changed";
	source.parameters[1].hint.default_value = Variant(99);
	source.parameters.push_back(IAPI::MethodInfo::ParamInfo());

	EXPECT_EQ(text(target.name), "play");
	EXPECT_EQ(target.return_type, Variant::INT);
	ASSERT_EQ(target.parameters.size(), 2);
	EXPECT_EQ(text(target.parameters[0].name), "file");
	EXPECT_EQ(target.parameters[0].type, Variant::STRING);
	EXPECT_EQ(text(target.parameters[0].hint.hint), ".wav");
	EXPECT_EQ(text(target.parameters[0].hint.default_value.get_string()), "x.wav");
	EXPECT_EQ(text(target.parameters[1].name), "loops");
	EXPECT_EQ(target.parameters[1].hint.type, IAPI::PropertyHint::HINT_RANGE);
	EXPECT_EQ(target.parameters[1].hint.default_value.get_int(), 2);
	EXPECT_EQ(text(target.parameters[1].hint.description), "Loops.");

	// Here the source is emptied after the copy, which would empty the copy too if both used one
	// list.
	IAPI::MethodInfo copied(target);
	target.parameters.clear();
	ASSERT_EQ(copied.parameters.size(), 2);
	EXPECT_EQ(copied.parameters[1].hint.default_value.get_int(), 2);

	// Self-assignment must keep both parameters. An operator that cleared its own list before
	// copying would end with none.
	copied = copied;
	EXPECT_EQ(copied.parameters.size(), 2);
}

TEST(IAPITest, PropertyChangedSignalReachesConnections) {
	Box box;
	Watcher w;
	// A negative result would mean that the connection was not made, and the log below would then
	// be empty for the wrong reason.
	ASSERT_GE(box.property_changed_signal.connect(&w, &Watcher::changed), 0);
	box.set("size", Variant(5));
	// Matches no property, so nothing is stored or announced and the log keeps a single entry.
	box.set("unknown", Variant(1));
	EXPECT_EQ(box.size, 5);
	EXPECT_EQ(box.get("size").get_int(), 5);
	EXPECT_EQ(w.log, "size;");
}

class IAPIRefTest : public ::testing::Test {
protected:
	// The persistence registry is the record owner.
	std::unique_ptr<IAPI_Persist> persist;
	void SetUp() override { persist.reset(new IAPI_Persist); }
	// Runs after the locals of the test body are gone, so references held there are released while
	// the registry that owns their records still exists.
	void TearDown() override { persist.reset(); }
};

TEST_F(IAPIRefTest, ReferencesConvertByClass) {
	ErrorCapture cap;
	Box *box = memnew(Box);
	// The first reference to a raw object registers it and runs init; from here on the object
	// belongs to its references and the test must not delete it.
	IAPIRef ref(box);
	ASSERT_FALSE(ref.is_null());
	EXPECT_EQ(box->inits, 1);
	EXPECT_EQ(text(ref->get_type()), "Box");

	IObjRef as_obj = ref;
	IRef<Box> back = as_obj;
	EXPECT_EQ(back.ptr(), box);
	// The widened and the narrowed reference share one record with the first: ref, as_obj and back
	// make three.
	EXPECT_EQ(ref.get_ishared()->refcount, 3);

	IRef<Crate> wrong = ref;
	EXPECT_TRUE(wrong.is_null());
	EXPECT_EQ(cap.last(), "Invalid Type Assignment (safe cast failed)");
	// Neither the conversions nor the failed one ran init a second time.
	EXPECT_EQ(box->inits, 1);
}

TEST_F(IAPIRefTest, ObjectDestroyedFromItsOwnChangeSignalIsReported) {
	// The last reference goes inside a handler of the object's own signal:
	// the signal template reports it, and nothing is touched afterwards.
	struct Dropper : public SignalTarget {
		IAPIRef held;
		void changed(const String &) { held.clear(); }
	};
	Dropper d;
	Box *box = memnew(Box);
	// The temporary reference is gone at the end of this statement, which leaves held as the
	// single owner. Clearing it in the handler therefore destroys the box.
	d.held = IAPIRef(box);
	box->property_changed_signal.connect(&d, &Dropper::changed);
	// Opened after the setup, so the count below covers the set() call alone.
	ErrorCapture cap;
	// The handler destroys the box while its signal is still in the call. From here box dangles,
	// so the checks read just d and cap.
	box->set("size", Variant(1));
	EXPECT_TRUE(d.held.is_null());
	// Asserted rather than expected, because the next lines index both messages.
	ASSERT_EQ(cap.count(), 2u);
	EXPECT_EQ(cap.messages()[0], " DO NOT DELETE A SIGNAL IN THE MIDDLE OF A CALL() ");
	EXPECT_EQ(cap.messages()[1], " DO NOT CLEAR A SIGNAL IN THE MIDDLE OF A CALL() ");
}

namespace {

// Holds two arbitrary values as properties "item" and "extra".
class Shelf : public IAPI {
public:
	Variant item;
	Variant extra;

	void set(String p_path, const Variant &p_value) override {
		if (p_path == "item") {
			item = p_value;
		} else if (p_path == "extra") {
			extra = p_value;
		}
	}
	Variant get(String p_path) const override {
		if (p_path == "item") {
			return item;
		}
		if (p_path == "extra") {
			return extra;
		}
		return Variant();
	}
	void get_property_list(List<PropertyInfo> *p_list) const override {
		// Both properties are declared as objects although the members can hold any value. The
		// collection has to look at the value itself, as the integer in extra below shows.
		p_list->push_back(PropertyInfo(Variant::IOBJ, "item"));
		// Dependencies are collected whatever the usage.
		p_list->push_back(PropertyInfo(Variant::IOBJ, "extra", 0));
	}
};

// Passes the owner's test by name without being a reflective object.
class Impostor : public IObj {
public:
	bool is_type(String p_type) const override { return p_type == "IAPI" || IObj::is_type(p_type); }
	Error serialize(Serializer *, unsigned int) const override { return OK; }
	Error deserialize(Deserializer *) override { return OK; }
	// A valid looking ID: if the object were taken as a dependency by mistake, 3 would turn up in
	// the list.
	int get_ID() const override { return 3; }
};

// Turns the list into a type that can be compared as a whole; the iterator becomes null past the
// last element, which ends the loop.
std::vector<int> to_vector(const List<int> &p_list) {
	std::vector<int> v;
	for (const List<int>::Iterator *e = p_list.begin(); e; e = e->next()) {
		v.push_back(e->get());
	}
	return v;
}

} // namespace

TEST_F(IAPIRefTest, DependenciesOfUnstoredObjectsBecomeTheHoldersOwn) {
	Box *stored = memnew(Box);
	stored->set_ID(7);
	Box *other = memnew(Box);
	other->set_ID(12);
	// Keeps no ID, so nothing could refer to it by one. Its dependencies count as those of whoever
	// holds it.
	Shelf *inner = memnew(Shelf);
	inner->item = Variant(IObjRef(IAPIRef(stored)));
	inner->extra = Variant(5);
	// Lives on the stack and is not referenced, so it needs no record. Its values release their
	// references at the end of the test, before the registry goes.
	Shelf outer;
	outer.item = Variant(IObjRef(IAPIRef(inner)));
	outer.extra = Variant(IObjRef(IAPIRef(other)));

	ErrorCapture cap;
	List<int> deps;
	deps.push_back(1);
	outer.get_dependency_list(&deps);
	// The 1 was there before. Property order gives the rest: item leads through inner to 7, then
	// extra adds 12. The 5 held by inner is no object and adds nothing.
	EXPECT_EQ(to_vector(deps), (std::vector<int>{ 1, 7, 12 }));
	// Called again, the list grows again: nothing is cleared or merged.
	outer.get_dependency_list(&deps);
	EXPECT_EQ(to_vector(deps), (std::vector<int>{ 1, 7, 12, 7, 12 }));
	EXPECT_EQ(cap.count(), 0u);
}

TEST_F(IAPIRefTest, DependencyThatIsNoReflectiveObjectIsReportedAndSkipped) {
	Shelf shelf;
	// The owner accepts this object because it answers to "IAPI", so a reference exists; the
	// conversion to a reflective reference is what fails.
	shelf.item = Variant(IObjRef(memnew(Impostor)));
	// A null reference is skipped silently, which is why one error is expected and not two.
	shelf.extra = Variant(IObjRef());
	ErrorCapture cap;
	List<int> deps;
	shelf.get_dependency_list(&deps);
	EXPECT_EQ(deps.size(), 0);
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.last(), "Invalid Type Assignment (safe cast failed)");
}
