/*
 * Checks the callables that tie an object to one of its member functions, for zero to six
 * arguments. A method wraps either a plain member function, a binder that stores the last argument
 * of a longer method, or a custom callable supplied by the caller. Recorder logs each call as
 * text, so a test compares the log with the expected calls and their arguments. Ownership is
 * checked by counting live objects: Tracked counts stored values and CountingCall counts
 * callables, and both must be back at zero once their owners are gone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/memory.h"
#include "support/error_capture.h"
#include "types/signals/method.h"

namespace {

// A value that counts its live copies, to see that binders and methods own
// and release what they store.
struct Tracked {
	static int live;
	int value;
	explicit Tracked(int p_value = 0) :
			value(p_value) { live++; }
	// As a copy constructor is declared, no move constructor is generated. Moves therefore count
	// as copies too, and each is balanced by a destructor call.
	Tracked(const Tracked &p_other) :
			value(p_other.value) { live++; }
	// Assignment replaces the value of an object that already exists, so the count stays as it is.
	Tracked &operator=(const Tracked &p_other) {
		value = p_other.value;
		return *this;
	}
	~Tracked() { live--; }
};
int Tracked::live = 0;

// The virtual destructor and the field give this base a real size, which pushes SignalTarget to a
// non-zero offset inside Recorder.
struct Other {
	virtual ~Other() {}
	int pad = 0;
};

// SignalTarget is not the first base, so its address differs from the
// object's.
struct Recorder : Other, SignalTarget {
	std::vector<std::string> calls;

	void m0() { calls.push_back("m0"); }
	void m1(int a) { calls.push_back("m1 " + std::to_string(a)); }
	void m2(int a, const std::string &b) { calls.push_back("m2 " + std::to_string(a) + " " + b); }
	// Digits are joined without separators, so a swapped, lost or repeated argument shows up in
	// the text: 1, 2, 3 gives "m3 123".
	void m3(int a, int b, int c) { calls.push_back("m3 " + std::to_string(a) + std::to_string(b) + std::to_string(c)); }
	void m4(int a, int b, int c, int d) {
		calls.push_back("m4 " + std::to_string(a) + std::to_string(b) + std::to_string(c) + std::to_string(d));
	}
	void m5(int a, int b, int c, int d, int e) {
		calls.push_back("m5 " + std::to_string(a) + std::to_string(b) + std::to_string(c) + std::to_string(d) +
				std::to_string(e));
	}
	void m6(int a, int b, int c, int d, int e, int f) {
		calls.push_back("m6 " + std::to_string(a) + std::to_string(b) + std::to_string(c) + std::to_string(d) +
				std::to_string(e) + std::to_string(f));
	}
	void by_ref(int &r) { r += 10; }
	void tracked(Tracked t) { calls.push_back("t " + std::to_string(t.value)); }
	void tracked2(int a, Tracked t) { calls.push_back("t2 " + std::to_string(a) + " " + std::to_string(t.value)); }
	// Changes the copy it was given; the binder's stored value must not see it.
	void bump(int a, Tracked &t) {
		t.value += 100;
		calls.push_back("bump " + std::to_string(a) + " " + std::to_string(t.value));
	}
	virtual void virt(int a) { calls.push_back("base " + std::to_string(a)); }
	virtual ~Recorder() {}
};

struct DerivedRecorder : Recorder {
	void virt(int a) override { calls.push_back("derived " + std::to_string(a)); }
};

} // namespace

TEST(Method, EveryArityCallsTheMemberFunction) {
	Recorder r;
	Method(&r, &Recorder::m0).call();
	Method1<int>(&r, &Recorder::m1).call(1);
	Method2<int, const std::string &>(&r, &Recorder::m2).call(2, "x");
	Method3<int, int, int>(&r, &Recorder::m3).call(1, 2, 3);
	Method4<int, int, int, int>(&r, &Recorder::m4).call(1, 2, 3, 4);
	Method5<int, int, int, int, int>(&r, &Recorder::m5).call(1, 2, 3, 4, 5);
	Method6<int, int, int, int, int, int>(&r, &Recorder::m6).call(1, 2, 3, 4, 5, 6);
	std::vector<std::string> want = { "m0", "m1 1", "m2 2 x", "m3 123", "m4 1234", "m5 12345", "m6 123456" };
	EXPECT_EQ(r.calls, want);
}

TEST(Method, ReferenceArgumentsAreShared) {
	Recorder r;
	int value = 1;
	// The reference in the template argument carries the caller's variable through to by_ref,
	// which adds 10 per call: 1, 11, 21. A copy anywhere on the way would leave it at 1.
	Method1<int &> m(&r, &Recorder::by_ref);
	m.call(value);
	m.call(value);
	EXPECT_EQ(value, 21);
}

TEST(Method, VirtualMembersDispatch) {
	DerivedRecorder d;
	Recorder *as_base = &d;
	// A pointer to a virtual member selects the override at call time, so naming the base function
	// still reaches the derived one.
	Method1<int>(as_base, &Recorder::virt).call(4);
	ASSERT_EQ(d.calls.size(), 1u);
	EXPECT_EQ(d.calls[0], "derived 4");
}

TEST(Method, InstanceIsTheSignalTargetPart) {
	Recorder r;
	Method1<int> m(&r, &Recorder::m1);
	EXPECT_EQ(m.get_instance(), static_cast<SignalTarget *>(&r));
	// Casting to void * compares raw addresses. Without the casts the compiler would convert &r to
	// its SignalTarget part and the two would be equal.
	EXPECT_NE((void *)m.get_instance(), (void *)&r);

	Method6<int, int, int, int, int, int> m6(&r, &Recorder::m6);
	EXPECT_EQ(m6.get_instance(), static_cast<SignalTarget *>(&r));
}

TEST(Method, EmptyAndNullInstanceMethodsCallNothing) {
	ErrorCapture cap;
	Method().call();
	Method2<int, const std::string &>().call(1, "a");
	Method6<int, int, int, int, int, int>().call(1, 2, 3, 4, 5, 6);
	Recorder *none = nullptr;
	// Converting a null Recorder pointer to its base yields null, not the base's offset, so the
	// method can recognise that there is no instance and skip the call.
	Method1<int> m(none, &Recorder::m1);
	EXPECT_EQ(m.get_instance(), nullptr);
	m.call(3);
	EXPECT_EQ(cap.count(), 0u);
}

TEST(Method, ClearLeavesAnEmptyMethod) {
	Recorder r;
	Method1<int> m(&r, &Recorder::m1);
	m.clear();
	m.call(1);
	EXPECT_TRUE(r.calls.empty());
	EXPECT_EQ(m.get_instance(), nullptr);
}

TEST(Method, BindersAppendTheBoundValueLast) {
	Recorder r;
	Method(Method1<int>(&r, &Recorder::m1), 7).call();
	Method1<int>(Method2<int, const std::string &>(&r, &Recorder::m2), std::string("bound")).call(1);
	// The stored 9 fills the last parameter behind the caller's 1 and 2, which logs "m3 129". Each
	// binder yields a method with one argument fewer than the one it wraps.
	Method2<int, int>(Method3<int, int, int>(&r, &Recorder::m3), 9).call(1, 2);
	Method3<int, int, int>(Method4<int, int, int, int>(&r, &Recorder::m4), 9).call(1, 2, 3);
	Method5<int, int, int, int, int>(Method6<int, int, int, int, int, int>(&r, &Recorder::m6), 9).call(1, 2, 3, 4, 5);
	std::vector<std::string> want = { "m1 7", "m2 1 bound", "m3 129", "m4 1239", "m6 123459" };
	EXPECT_EQ(r.calls, want);
}

TEST(Method, NestedBindersKeepArgumentOrder) {
	Recorder r;
	// (a, b) -> bind b -> bind a: calling with nothing gives (a, b).
	Method1<int> one(Method2<int, const std::string &>(&r, &Recorder::m2), std::string("b"));
	// Calling zero passes 5 to one, which adds "b" behind it, so m2 receives (5, "b"). The value
	// bound last ends up furthest to the left.
	Method zero(one, 5);
	zero.call();
	ASSERT_EQ(r.calls.size(), 1u);
	EXPECT_EQ(r.calls[0], "m2 5 b");
}

TEST(Method, BinderInstanceIsTheWrappedMethodsTarget) {
	Recorder r;
	// The target is looked up through the binder. A signal can thus find the receiver of a bound
	// method just as it does for a plain one.
	Method m(Method1<int>(&r, &Recorder::m1), 1);
	EXPECT_EQ(m.get_instance(), static_cast<SignalTarget *>(&r));
	Method5<int, int, int, int, int> m5(Method6<int, int, int, int, int, int>(&r, &Recorder::m6), 1);
	EXPECT_EQ(m5.get_instance(), static_cast<SignalTarget *>(&r));
}

TEST(Method, BinderPassesAFreshCopyEveryCall) {
	Recorder r;
	// bump adds 100 to the value it receives by reference. Both calls must log 101; if the stored
	// value itself were passed, the second would log 201.
	Method1<int> m(Method2<int, Tracked &>(&r, &Recorder::bump), Tracked(1));
	m.call(0);
	m.call(1);
	std::vector<std::string> want = { "bump 0 101", "bump 1 101" };
	EXPECT_EQ(r.calls, want);
}

TEST(Method, CopiesAreIndependentAndOwnTheirCallables) {
	Recorder r;
	ASSERT_EQ(Tracked::live, 0);
	{
		// Only the binder keeps a Tracked: the temporary argument is gone by the end of the
		// statement, so one is left alive. Method2 merely names the type and stores no value.
		Method1<int> *original = new Method1<int>(Method2<int, Tracked>(&r, &Recorder::tracked2), Tracked(3));
		EXPECT_EQ(Tracked::live, 1);
		// Copying duplicates the binder with its stored value. That is why the copies can still be
		// called after the original is deleted.
		Method1<int> copy(*original);
		EXPECT_EQ(Tracked::live, 2);
		Method1<int> assigned;
		assigned = *original;
		EXPECT_EQ(Tracked::live, 3);
		delete original;
		EXPECT_EQ(Tracked::live, 2);
		copy.call(1);
		assigned.call(2);
		// Replacing a callable releases the old one.
		assigned = Method1<int>(&r, &Recorder::m1);
		EXPECT_EQ(Tracked::live, 1);
		assigned.call(4);
		copy.clear();
		EXPECT_EQ(Tracked::live, 0);
		// A cleared method ignores the call, so no entry for 5 appears in the log below.
		copy.call(5);
	}
	std::vector<std::string> want = { "t2 1 3", "t2 2 3", "m1 4" };
	EXPECT_EQ(r.calls, want);
	EXPECT_EQ(Tracked::live, 0);
}

TEST(Method, SelfAssignmentKeepsTheCallable) {
	Recorder r;
	Method m(Method1<Tracked>(&r, &Recorder::tracked), Tracked(8));
	Method &alias = m;
	// Releasing the old callable before copying the new one would destroy the source here, as both
	// are the same object. The count of 1 below shows that the value was neither lost nor
	// duplicated.
	m = alias;
	m.call();
	EXPECT_EQ(Tracked::live, 1);
	Method1<int> plain(&r, &Recorder::m1);
	Method1<int> &plain_alias = plain;
	plain = plain_alias;
	plain.call(2);
	std::vector<std::string> want = { "t 8", "m1 2" };
	EXPECT_EQ(r.calls, want);
}

namespace {
// A hand-written custom callable: counts its copies and destructions.
struct CountingCall : Bind1to2_Base<int> {
	static int live;
	SignalTarget *who;
	int *sum;
	CountingCall(SignalTarget *p_who, int *p_sum) :
			who(p_who), sum(p_sum) { live++; }
	CountingCall(const CountingCall &p_o) :
			Bind1to2_Base<int>(), who(p_o.who), sum(p_o.sum) { live++; }
	~CountingCall() { live--; }
	// Supplies the target that the owning method reports as its own instance.
	SignalTarget *get_instance() const override { return who; }
	void call(int p) override { *sum += p; }
	// Must return a separate heap object made with memnew, because every method that holds a
	// callable owns its own and releases it.
	Bind1to2_Base<int> *copy() const override { return memnew(CountingCall(*this)); }
};
int CountingCall::live = 0;
} // namespace

TEST(Method, CustomCallableIsOwnedAndReplacesThePlainCall) {
	Recorder r;
	int sum = 0;
	{
		// The method takes ownership of the pointer, so the test never deletes it.
		Method1<int> m(memnew(CountingCall(&r, &sum)));
		EXPECT_EQ(m.get_instance(), static_cast<SignalTarget *>(&r));
		m.call(4);
		// Calls copy(), so two callables are alive. Both point to the same sum, which is why 4 and
		// 5 add up to 9.
		Method1<int> c = m;
		EXPECT_EQ(CountingCall::live, 2);
		c.call(5);
	}
	EXPECT_EQ(sum, 9);
	EXPECT_EQ(CountingCall::live, 0);
	// The receiver is only reported as the instance; none of its member functions is called.
	EXPECT_TRUE(r.calls.empty());
}
