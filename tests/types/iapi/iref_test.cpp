/*
 * Checks the counted references: sharing of one record per object, init on the first reference,
 * predelete and destruction on the last, weak references, checked conversions and refusal by the
 * owner. Objects report their life events to the global tally, and the fixture's TestOwner
 * supplies the records, each with an object pointer, a reference count and a check value. SetUp
 * zeroes the tally and creates the owner before a test takes its first reference.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "os/memory.h"
#include "support/error_capture.h"
#include "test_owner.h"
#include "types/iapi/iref.h"
#include "types/signals/signals.h"
#include "types/string/ustring.h"

namespace {

struct Tally {
	int inits = 0;
	int predeletes = 0;
	int destroyed = 0;
};
// Lives outside the objects, so destruction can still be counted and read once an object is gone.
Tally tally;

// Answers "IAPI" so that the owner accepts it.
class Thing : public IObj {
public:
	// Runs between the release of the last reference and the destruction, where a test can take a
	// new reference. Empty unless a test sets it.
	std::function<void(Thing *)> on_predelete;
	// Released together with this object, which lets a test build a reference whose storage
	// disappears with its owner.
	IRef<Thing> child;
	int hits = 0;

	String get_type() const override { return "Thing"; }
	bool is_type(String p_type) const override {
		return p_type == "Thing" || p_type == "IAPI" || IObj::is_type(p_type);
	}
	Error serialize(Serializer *, unsigned int) const override { return OK; }
	Error deserialize(Deserializer *) override { return OK; }
	int get_ID() const override { return -1; }
	void init() override { tally.inits++; }
	void predelete() override {
		tally.predeletes++;
		if (on_predelete) {
			on_predelete(this);
		}
	}
	void hit() { hits++; }
	~Thing() { tally.destroyed++; }
};

class Gadget : public Thing {
public:
	String get_type() const override { return "Gadget"; }
	bool is_type(String p_type) const override { return p_type == "Gadget" || Thing::is_type(p_type); }
};

class Widget : public Thing {
public:
	String get_type() const override { return "Widget"; }
	bool is_type(String p_type) const override { return p_type == "Widget" || Thing::is_type(p_type); }
};

// Not an IAPI: the owner refuses it.
class Plain : public IObj {
public:
	Error serialize(Serializer *, unsigned int) const override { return OK; }
	Error deserialize(Deserializer *) override { return OK; }
	int get_ID() const override { return -1; }
	void init() override { tally.inits++; }
};

// Global, so a reference taken inside predelete outlives the callback.
IRef<Thing> kept;

class IRefTest : public ::testing::Test {
protected:
	std::unique_ptr<TestOwner> owner;

	void SetUp() override {
		tally = Tally();
		owner.reset(new TestOwner);
	}
	void TearDown() override {
		// Must come before the owner is destroyed, since the reference points to a record inside
		// it.
		kept.clear();
		owner.reset();
	}
};

} // namespace

TEST_F(IRefTest, FirstReferenceInitsAndLastDestroys) {
	Thing *t = memnew(Thing);
	{
		IRef<Thing> a(t);
		ASSERT_FALSE(a.is_null());
		IObjShared *rec = a.get_ishared();
		EXPECT_EQ(rec->obj, t);
		EXPECT_EQ(rec->refcount, 1);
		EXPECT_EQ(rec->check, 1u);
		// A second reference from the raw pointer shares the record.
		IRef<Thing> b(t);
		EXPECT_EQ(b.get_ishared(), rec);
		EXPECT_EQ(rec->refcount, 2);
		IRef<Thing> c(b);
		EXPECT_EQ(rec->refcount, 3);
		EXPECT_EQ(tally.inits, 1);
		b.clear();
		EXPECT_TRUE(b.is_null());
		EXPECT_EQ(rec->refcount, 2);
		EXPECT_EQ(tally.predeletes, 0);
	}
	EXPECT_EQ(tally.predeletes, 1);
	EXPECT_EQ(tally.destroyed, 1);
	// The record belongs to the owner and outlives the object, so it can still be read. Its check
	// value went from 1 to 2 on release.
	EXPECT_EQ(owner->iapi_refs[0].obj, nullptr);
	EXPECT_EQ(owner->iapi_refs[0].check, 2u);
}

TEST_F(IRefTest, PredeleteMayKeepTheObject) {
	Thing *t = memnew(Thing);
	t->on_predelete = [](Thing *p_self) {
		// Keeps the object on the first call only; without the condition the later clear() would
		// revive it again.
		if (tally.predeletes == 1) {
			kept = IRef<Thing>(p_self);
		}
	};
	IRef<Thing> a(t);
	IObjShared *rec = a.get_ishared();
	uint32_t check = rec->check;
	a.clear();
	EXPECT_EQ(tally.predeletes, 1);
	EXPECT_EQ(tally.destroyed, 0);
	EXPECT_EQ(kept.get_ishared(), rec);
	// The object did not die, so the check value stays and weak references to it would remain
	// valid.
	EXPECT_EQ(rec->check, check);
	EXPECT_EQ(rec->refcount, 1);
	EXPECT_EQ(rec->obj, t);
	kept.clear();
	EXPECT_EQ(tally.predeletes, 2);
	EXPECT_EQ(tally.destroyed, 1);
	EXPECT_EQ(tally.inits, 1);
}

TEST_F(IRefTest, PredeleteTakingATemporaryReferenceDestroysOnce) {
	Thing *t = memnew(Thing);
	t->on_predelete = [](Thing *p_self) {
		// Raises the count from zero and drops it back when the callback ends. That inner release
		// must not start a second predelete or destruction.
		IRef<Thing> temporary(p_self);
		temporary->hit();
	};
	{
		IRef<Thing> a(t);
	}
	EXPECT_EQ(tally.predeletes, 1);
	EXPECT_EQ(tally.destroyed, 1);
}

TEST_F(IRefTest, AssigningFromAReferenceTheOldObjectHolds) {
	Thing *parent = memnew(Thing);
	Thing *child = memnew(Thing);
	IRef<Thing> r(parent);
	parent->child = IRef<Thing>(child);
	// Releasing the parent drops its child reference, which is the source.
	r = r->child;
	// Just the parent is gone. An assignment that released the old object before securing the new
	// one would read a destroyed source and could lose the child as well.
	EXPECT_EQ(tally.destroyed, 1);
	ASSERT_FALSE(r.is_null());
	EXPECT_EQ(r.ptr(), child);
	EXPECT_EQ(r.get_ishared()->refcount, 1);
}

TEST_F(IRefTest, WeakReferenceYieldsNullAfterDeath) {
	Thing *t = memnew(Thing);
	IRef<Thing> strong(t);
	WeakRef<Thing> from_ptr(t);
	WeakRef<Thing> from_ref;
	from_ref = strong;
	EXPECT_EQ(from_ptr.ptr(), t);
	{
		IRef<Thing> again(from_ref);
		EXPECT_EQ(again.ptr(), t);
		// The two strong references count; the weak ones do not.
		EXPECT_EQ(strong.get_ishared()->refcount, 2);
	}
	IObjShared *rec = strong.get_ishared();
	strong.clear();
	EXPECT_EQ(from_ptr.get_ishared(), nullptr);
	EXPECT_EQ(from_ref.ptr(), nullptr);
	EXPECT_TRUE(from_ref.is_null());
	EXPECT_TRUE(IRef<Thing>(from_ref).is_null());

	// The record goes to the next object; the weak reference still sees the
	// old check value and stays null.
	owner->last_allocated = owner->index_of(rec);
	IRef<Thing> other(memnew(Thing));
	ASSERT_EQ(other.get_ishared(), rec);
	// The weak reference remembers check value 1, while the record now stands at 3: one step for
	// the death and one for the new object.
	EXPECT_EQ(from_ptr.ptr(), nullptr);
	EXPECT_TRUE(from_ref.is_null());
	EXPECT_FALSE((bool)from_ptr);
}

TEST_F(IRefTest, WeakReferenceWithoutRecordIsNull) {
	Thing *t = memnew(Thing);
	WeakRef<Thing> w(t);
	EXPECT_TRUE(w.is_null());
	IRef<Thing> strong(t);
	// The record is looked up when the weak reference is set, not when it is read, so it must be
	// assigned again after the object gets its first strong reference.
	EXPECT_TRUE(w.is_null());
	w = t;
	EXPECT_FALSE(w.is_null());
	w = IRef<Thing>();
	EXPECT_TRUE(w.is_null());
}

TEST_F(IRefTest, CheckedConversions) {
	// The static type is the plain base, so the conversions below have to judge by the object
	// itself.
	IRef<IObj> holds_gadget = IRef<Gadget>(memnew(Gadget));
	IRef<Widget> holds_widget(memnew(Widget));
	ErrorCapture cap;

	// Upcast and a matching downcast share the object.
	IRef<Thing> as_thing(holds_gadget);
	IRef<Gadget> as_gadget(holds_gadget);
	EXPECT_FALSE(as_gadget.is_null());
	EXPECT_TRUE(as_gadget == holds_gadget);
	// One for holds_gadget and one each for the two converted references.
	EXPECT_EQ(holds_gadget.get_ishared()->refcount, 3);
	EXPECT_EQ(cap.count(), 0u);

	// A wrong class: construction gives null, assignment keeps the old one.
	IRef<Widget> wrong(holds_gadget);
	EXPECT_TRUE(wrong.is_null());
	IRef<Widget> keeps(holds_widget);
	keeps = holds_gadget;
	EXPECT_TRUE(keeps == holds_widget);
	std::vector<std::string> want = { "Invalid Type Assignment (safe cast failed)",
		"Invalid Type Assignment (safe cast failed)" };
	EXPECT_EQ(cap.messages(), want);
	EXPECT_EQ(cap.reports()[0].file, "types/iapi/iref.h");

	// A null source converts silently, and assigning it empties.
	cap.clear();
	IRef<IObj> none;
	IRef<Gadget> from_none(none);
	EXPECT_TRUE(from_none.is_null());
	keeps = none;
	EXPECT_TRUE(keeps.is_null());
	// Emptying keeps released its share and left holds_widget as the only reference.
	EXPECT_EQ(holds_widget.get_ishared()->refcount, 1);
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_TRUE(none == from_none);
}

TEST_F(IRefTest, NullDereferenceReports) {
	IRef<Thing> none;
	ErrorCapture cap;
	EXPECT_EQ(none.operator->(), nullptr);
	EXPECT_EQ(none.ptr(), nullptr);
	ASSERT_EQ(cap.count(), 2u);
	// GCC and Clang expand NULL to __null, and the condition is reported after that expansion.
	EXPECT_EQ(cap.last(), "Condition ' !shared ' failed. returned: __null");
	EXPECT_EQ(cap.reports()[0].file, "types/iapi/iref.h");
	EXPECT_FALSE((bool)none);
	IRef<Thing> some(memnew(Thing));
	EXPECT_TRUE((bool)some);
}

TEST_F(IRefTest, RefusedObjectStaysTheCallers) {
	Plain *p = memnew(Plain);
	ErrorCapture cap;
	IRef<Plain> r(p);
	EXPECT_TRUE(r.is_null());
	std::vector<std::string> want = { "Condition ' !p_iobj->is_type(\"IAPI\") ' failed. returned: __null",
		"Can't register object!" };
	// Two reports in order: the owner gives its reason, then the reference states that it stays
	// null.
	EXPECT_EQ(cap.messages(), want);
	EXPECT_EQ(cap.reports()[1].file, "types/iapi/iref.cpp");
	EXPECT_EQ(tally.inits, 0);
	EXPECT_EQ(WeakRef<Plain>(p).ptr(), nullptr);
	// A refused object has no record, so no reference will free it.
	memdelete(p);
}

TEST_F(IRefTest, NoOwnerNoReference) {
	owner.reset();
	Thing *t = memnew(Thing);
	ErrorCapture cap;
	IRef<Thing> r(t);
	EXPECT_TRUE(r.is_null());
	std::vector<std::string> want = { "Condition ' IObjOwner::get_singleton()==__null ' failed. returned: __null",
		"Can't register object!" };
	EXPECT_EQ(cap.messages(), want);
	EXPECT_EQ(tally.inits, 0);
	memdelete(t);
}

TEST_F(IRefTest, RecordExhaustion) {
	std::vector<IRef<Thing>> all;
	all.reserve(TestOwner::MAX_IAPIREFS);
	for (int i = 0; i < TestOwner::MAX_IAPIREFS; i++) {
		all.push_back(IRef<Thing>(memnew(Thing)));
	}
	EXPECT_EQ(all[0].get_ishared(), &owner->iapi_refs[0]);
	EXPECT_EQ(all[1].get_ishared(), &owner->iapi_refs[1]);
	Thing *extra = memnew(Thing);
	{
		ErrorCapture cap;
		IRef<Thing> refused(extra);
		EXPECT_TRUE(refused.is_null());
		std::vector<std::string> want = { "No more iapi slots left.", "Can't register object!" };
		EXPECT_EQ(cap.messages(), want);
	}
	// The refused object did not run init.
	EXPECT_EQ(tally.inits, TestOwner::MAX_IAPIREFS);
	// A record that comes back serves the refused object.
	all[5].clear();
	IRef<Thing> accepted(extra);
	EXPECT_EQ(accepted.get_ishared(), &owner->iapi_refs[5]);
	// The third step of this record: 1 for its first object, 2 for the release, 3 for this one.
	EXPECT_EQ(accepted.get_ishared()->check, 3u);
	all.clear();
	accepted.clear();
	// The extra object is the one above the maximum.
	EXPECT_EQ(tally.destroyed, TestOwner::MAX_IAPIREFS + 1);
}

TEST_F(IRefTest, ThreadSafeRecordsCountUnderTheOwnersLock) {
	IRef<Thing> a(memnew(Thing));
	a.get_ishared()->thread_safe = true;
	{
		IRef<Thing> b(a);
	}
	// Copying takes the lock once and releasing takes it once more.
	EXPECT_EQ(owner->locks, 2);
	EXPECT_EQ(owner->unlocks, 2);
	a.get_ishared()->thread_safe = false;
}

TEST_F(IRefTest, DestroyedObjectLeavesItsSignals) {
	Signal<> s;
	Thing *t = memnew(Thing);
	IRef<Thing> r(t);
	s.connect(t, &Thing::hit);
	s.call();
	EXPECT_EQ(t->hits, 1);
	r.clear();
	EXPECT_EQ(tally.destroyed, 1);
	// Passes by not reaching the destroyed target; its connection must have gone with it.
	s.call();
}

TEST_F(IRefTest, BaseObjectAnswers) {
	Plain p;
	EXPECT_TRUE(p.get_type() == "IObj");
	EXPECT_TRUE(p.persist_as() == "IObj");
	EXPECT_TRUE(p.is_type("IObj"));
	EXPECT_FALSE(p.is_type("IAPI"));
	Gadget g;
	// Gadget does not override persist_as, so the base answer follows the overridden type name.
	EXPECT_TRUE(g.persist_as() == "Gadget");
	EXPECT_TRUE(g.is_type("Thing"));
	EXPECT_TRUE(g.is_type("IObj"));
	EXPECT_FALSE(g.is_type("Widget"));
}

// Outside the fixture, whose own owner would already be in place and make even the first one here
// refused.
TEST(IObjOwnerTest, SecondOwnerIsRefused) {
	std::unique_ptr<TestOwner> first(new TestOwner);
	EXPECT_EQ(IObjOwner::get_singleton(), first.get());
	{
		ErrorCapture cap;
		std::unique_ptr<TestOwner> second(new TestOwner);
		EXPECT_EQ(cap.last(), "Condition ' singleton && singleton!=this ' failed.");
		EXPECT_EQ(cap.reports()[0].file, "types/iapi/iobj.cpp");
		EXPECT_EQ(IObjOwner::get_singleton(), first.get());
	}
	// The refused one going away leaves the real owner in place.
	EXPECT_EQ(IObjOwner::get_singleton(), first.get());
	first.reset();
	EXPECT_EQ(IObjOwner::get_singleton(), nullptr);
	// Without an owner, lock and unlock do nothing.
	IObjOwner::lock();
	IObjOwner::unlock();
}
