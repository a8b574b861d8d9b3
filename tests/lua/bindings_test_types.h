#ifndef TESTS_LUA_BINDINGS_TEST_TYPES_H
#define TESTS_LUA_BINDINGS_TEST_TYPES_H

#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "types/iapi/iapi_layer.h"
#include "types/math/vector3.h"
#include "types/variant.h"

// Classes declared to the script API for the tests alone: a node-like engine
// object, a plain class with virtual operations (one of them pure), and the
// value types of the signal rows that other modules install.

// What happened to test objects, in order.
inline std::vector<std::string> &test_events() {
	static std::vector<std::string> events;
	return events;
}

class TestNode : public IAPI_Layer {
	IRef<TestNode> child;
	String name;

public:
	enum EventType {
		EVENT_A,
		EVENT_B
	};

	Signal<Method1<IRef<TestNode> > > child_signal;
	Signal<Method1<EventType> > event_signal;
	int counter = 0;
	Vector3 position;

	String get_type() const override { return "TestNode"; }
	bool is_type(String p_type) const override { return p_type == "TestNode" || IAPI_Layer::is_type(p_type); }
	void predelete() override { test_events().push_back("predelete " + std::string(name.utf8().get_data())); }

	void add_child(const IRef<TestNode> &p_child) { child = p_child; }
	IRef<TestNode> get_child(const String &p_name) const {
		return (!child.is_null() && child->name == p_name) ? child : IRef<TestNode>();
	}
	void set_name(const String &p_name) { name = p_name; }
	String get_name() const { return name; }
	bool has_node(const IRef<TestNode> &p_node) const { return !p_node.is_null(); }
	bool has_object(const IObjRef &p_obj) const { return !p_obj.is_null(); }
	int echo_int(int p_value) const { return p_value; }
	unsigned int echo_uint(unsigned int p_value) const { return p_value; }
	String echo_string(const String &p_text) const { return p_text; }
	int cstr_len(const char *p_text) const { return p_text ? (int)strlen(p_text) : -1; }
	Variant echo_variant(const Variant &p_value) const { return p_value; }
	int variant_type(const Variant &p_value) const { return p_value.get_type(); }
	int count_up(int &r_value) const {
		r_value++;
		return r_value * 10;
	}
	void touch(Vector3 &r_vector) const { r_vector.x += 1; }

	// Overridable.
	virtual int process(float p_time) {
		counter++;
		return (int)(p_time * 2);
	}
	virtual String describe(const Vector3 &p_where, const Variant &p_what) const {
		return "native " + String::num(p_where.x) + " " + p_what.get_string();
	}

	TestNode() {}
	explicit TestNode(const String &p_name) :
			name(p_name) {}
	~TestNode() override {
		// A free run while a Lua error unwinds says so: none should be.
		test_events().push_back(std::string(std::uncaught_exceptions() ? "destroyed while unwinding " : "destroyed ") +
				name.utf8().get_data());
	}
};

// Not an engine object: owned by whoever holds it.
class TestLoop {
public:
	int base_calls = 0;

	virtual bool iteration(float p_time) = 0;
	virtual bool iteration_user(float p_time) {
		(void)p_time;
		base_calls++;
		return false;
	}
	// Implemented here, treated as pure by the bindings.
	virtual int draw(int p_pass) { return p_pass; }
	virtual Vector3 where() const { return Vector3(1, 2, 3); }

	TestLoop() {}
	virtual ~TestLoop() { test_events().push_back("loop destroyed"); }
};

#endif
