/*
 * Tests the registry IAPI_Persist by driving it through the fixture's persist and the in-memory
 * store db. They cover its shared records, the table of types, loading, saving and replacing, and
 * its construction and teardown. Results are read from the objects themselves, from counters such
 * as db->load_calls and Thing::alive, and from the reports that ErrorCapture collects. Those
 * reports hold the literal text of the failing conditions, so rewording a condition in the
 * registry breaks the test that expects it. References have to be released while the registry that
 * owns their records still lives.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <new>

#include "persist_test_support.h"
#include "support/error_capture.h"

using namespace persist_test;

namespace {

// The least reflective object.
class Light : public IAPI {
public:
	void set(String, const Variant &) override {}
	Variant get(String) const override { return Variant(); }
	void get_property_list(List<PropertyInfo> *) const override {}
};

// Neither an IAPI nor claiming to be one.
class Plain : public IObj {
public:
	Error serialize(Serializer *, unsigned int) const override { return OK; }
	Error deserialize(Deserializer *) override { return OK; }
	int get_ID() const override { return -1; }
};

// A reflective type that these tests leave unregistered. A stored one therefore has a type the
// registry cannot make, and a live one serves as an instance of the wrong type for a stored Thing.
class Other : public Light {
public:
	String get_type() const override { return "Other"; }
	// The answer for "IAPI" has to stay true, because the registry refuses a record to an object
	// that denies it.
	bool is_type(String p_type) const override { return p_type == "Other" || IAPI::is_type(p_type); }
};

// Ignores the name and the parameters it is given. Registered under a name such as "Thing", it
// gives away by its result which factory the registry called.
IAPIRef make_single(const String &, const Table<String, Variant> &) {
	return IAPIRef(memnew(Single));
}

// A factory that yields no object, for the case where the type is known but making it fails.
IAPIRef make_nothing(const String &, const Table<String, Variant> &) {
	return IAPIRef();
}

// Counts the locking of the registry's mutex.
class CountingMutex : public Mutex {
public:
	// The counters are static, so they add up over the instances that create_func makes. They are
	// plain integers and count correctly just for use from a single thread.
	static inline int locks = 0;
	static inline int unlocks = 0;
	static inline int depth = 0;
	static inline int max_depth = 0;

	// Call it while no lock is held: with depth set to 0 inside a lock, the matching unlock would
	// take it to -1.
	static void reset() { locks = unlocks = depth = max_depth = 0; }
	static Mutex *create_counting() { return memnew(CountingMutex); }

	// Nothing is really locked, so nested locking by one thread cannot block and merely shows as
	// depth. Two locks followed by two unlocks leave max_depth at 2 and depth at 0.
	void lock() override {
		locks++;
		depth++;
		max_depth = std::max(max_depth, depth);
	}
	void unlock() override {
		unlocks++;
		depth--;
	}
	// Goes through lock() so that a successful try is counted too and the comparison of locks with
	// unlocks stays valid.
	bool try_lock() override {
		lock();
		return true;
	}
};

} // namespace

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class IAPIPersistTest : public PersistTest {};

// --- Records ---

TEST_F(IAPIPersistTest, RecordsAreScannedFromTheOneHandedOutLast) {
	// Here a holds record 0 and b record 1. Clearing a frees 0, yet c gets 2, because the search
	// begins at the record handed out last and not at the lowest free one.
	IAPIRef a(memnew(Light));
	IAPIRef b(memnew(Light));
	IObjShared *first = a.get_ishared();
	EXPECT_EQ(b.get_ishared(), first + 1);
	a.clear();
	IAPIRef c(memnew(Light));
	// The scan starts at record 1, so record 2 comes before the wrap to 0.
	EXPECT_EQ(c.get_ishared(), first + 2);
}

TEST_F(IAPIPersistTest, CheckGoesUpOnEveryHandOutAndReturn) {
	IAPIRef a(memnew(Light));
	IObjShared *record = a.get_ishared();
	EXPECT_EQ(record->check, 1u);
	WeakRef<IAPI> weak(a);
	a.clear();
	EXPECT_EQ(record->check, 2u);
	EXPECT_EQ(record->obj, nullptr);
	// The record handed out last is free again, so the search finds it at once and d reuses it.
	IAPIRef d(memnew(Light));
	EXPECT_EQ(d.get_ishared(), record);
	EXPECT_EQ(record->check, 3u);
	// The weak reference was taken while check was 1. The record now holds a live object again,
	// but check is 3, so the old reference must not resolve to d's object.
	EXPECT_TRUE(weak.is_null());
}

TEST_F(IAPIPersistTest, AllRecordsTakenIsRefused) {
	std::vector<IAPIRef> refs(IAPI_Persist::MAX_IAPIREFS);
	for (int i = 0; i < IAPI_Persist::MAX_IAPIREFS; i++) {
		refs[i] = IAPIRef(memnew(Light));
		// One block from the first record to the last.
		ASSERT_EQ(refs[i].get_ishared(), refs[0].get_ishared() + i);
	}
	// Kept as a raw pointer because a refused reference does not take the object over: it outlives
	// the refusal and is handed to another reference below.
	Light *extra = memnew(Light);
	{
		ErrorCapture cap;
		IAPIRef refused(extra);
		EXPECT_TRUE(refused.is_null());
		EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "No more iapi slots left.", "Can't register object!" }));
		EXPECT_EQ(cap.reports()[0].file, "types/iapi/iapi_persist.cpp");
	}
	// Once one goes, its record is found again after the wrap.
	IObjShared *freed = refs[5].get_ishared();
	refs[5].clear();
	// The last record handed out was the final one, so the search wraps to 0 and passes records 0
	// to 4, still taken, before it reaches 5.
	IAPIRef again(extra);
	EXPECT_EQ(again.get_ishared(), freed);
}

TEST_F(IAPIPersistTest, ObjectThatIsNoReflectiveObjectGetsNoRecord) {
	Plain *p = memnew(Plain);
	ErrorCapture cap;
	IObjRef ref(p);
	EXPECT_TRUE(ref.is_null());
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Condition ' !p_iobj->is_type(\"IAPI\") ' failed. returned: __null", "Can't register object!" }));
	// The refused reference took no ownership, so the test has to free the object itself.
	memdelete(p);
}

TEST_F(IAPIPersistTest, ForeignOrCountedRecordsAreNotTakenBack) {
	// Zeroed, so its refcount of 0 would pass the second check; what refuses it is that its
	// address lies outside the registry's array.
	IObjShared foreign = {};
	IAPIRef a(memnew(Light));
	ErrorCapture cap;
	persist->deallocate_ishared(&foreign);
	persist->deallocate_ishared(a.get_ishared());
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{
									  "Condition ' p_iobj<&iapi_refs[0] || p_iobj>&iapi_refs[MAX_IAPIREFS-1] ' failed.",
									  "Condition ' p_iobj->refcount != 0 ' failed." }));
	EXPECT_EQ(a.get_ishared()->obj, a.ptr());
}

// --- Types ---

TEST_F(IAPIPersistTest, SecondRegistrationIsRefusedAndTheFirstStays) {
	ErrorCapture cap;
	// The factory differs from the one the fixture registered. Had the second registration won,
	// instance_type would give a Single below and not a Thing.
	persist->register_type("Thing", make_single, true, IAPI::MethodInfo(), "");
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Condition ' type_info_table.has(p_type) ' failed." }));
	IAPIRef t = persist->instance_type("Thing", Table<String, Variant>());
	ASSERT_FALSE(t.is_null());
	EXPECT_EQ(text(t->get_type()), "Thing");
}

TEST_F(IAPIPersistTest, InstanceTypeCallsTheFactoryWithTheParameters) {
	Table<String, Variant> params;
	params["size"] = Variant(6);
	IRef<Thing> t = persist->instance_type("Thing", params);
	ASSERT_FALSE(t.is_null());
	EXPECT_EQ(t->created_with_size, 6);
	// An object made by type alone has no place in the store, which the ID -1 expresses.
	EXPECT_EQ(t->get_ID(), -1);

	ErrorCapture cap;
	EXPECT_TRUE(persist->instance_type("Nope", params).is_null());
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Condition ' !type_info_table.has(p_type) ' failed. returned: IAPIRef()" }));
}

TEST_F(IAPIPersistTest, CreationParameterHintsAreCopies) {
	IAPI::MethodInfo mi("Box");
	mi.parameters.push_back(IAPI::MethodInfo::ParamInfo(Variant::INT, "size", IAPI::PropertyHint(IAPI::PropertyHint::HINT_RANGE, "0,16", Variant(4))));
	persist->register_type("Box", make_single, false, mi, "");
	// Empties the caller's copy after registration. The registry must still give back the one
	// parameter, with its hint and default value.
	mi.parameters.clear();
	IAPI::MethodInfo got = persist->get_creation_param_hints("Box");
	EXPECT_EQ(text(got.name), "Box");
	ASSERT_EQ(got.parameters.size(), 1);
	EXPECT_EQ(text(got.parameters[0].name), "size");
	EXPECT_EQ(got.parameters[0].hint.default_value.get_int(), 4);

	ErrorCapture cap;
	IAPI::MethodInfo none = persist->get_creation_param_hints("Nope");
	// An unknown type yields an empty description along with the report, so callers can tell it by
	// the blank name.
	EXPECT_EQ(text(none.name), "");
	EXPECT_EQ(none.parameters.size(), 0);
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Condition ' !type_info_table.has(p_type) ' failed. returned: IAPI::MethodInfo()" }));
}

TEST_F(IAPIPersistTest, RegisteredTypesSortedAndSuppliers) {
	// Here "pack" is both the supplier of "b" and "C" and the name of a type that "other"
	// supplies, which lets the supplier query below match in two ways.
	persist->register_type("b", make_single, false, IAPI::MethodInfo(), "pack");
	persist->register_type("a", make_single, false, IAPI::MethodInfo(), "");
	persist->register_type("pack", make_single, false, IAPI::MethodInfo(), "other");
	persist->register_type("C", make_single, false, IAPI::MethodInfo(), "pack");
	List<String> list;
	// A leftover entry: the call has to clear the list before filling it. The same list is passed
	// on to the supplier queries, which depend on that too.
	list.push_back("stale");
	persist->get_registered_types(&list);
	EXPECT_EQ(to_vector(list), (std::vector<std::string>{ "C", "Single", "Thing", "a", "b", "pack" }));

	persist->get_suppliers("", &list);
	std::vector<std::string> empty = to_vector(list);
	// Sorted here because the test relies on no order from get_suppliers, unlike
	// get_registered_types, whose own order is checked above. Capitals sort before small letters.
	std::sort(empty.begin(), empty.end());
	EXPECT_EQ(empty, (std::vector<std::string>{ "Single", "Thing", "a" }));

	// The supplier name selects its types and a type of that name.
	persist->get_suppliers("pack", &list);
	std::vector<std::string> pack = to_vector(list);
	std::sort(pack.begin(), pack.end());
	EXPECT_EQ(pack, (std::vector<std::string>{ "C", "b", "pack" }));
}

// --- Loading ---

TEST_F(IAPIPersistTest, SingletonTypeSharesTheLiveObjectAndReadsOnce) {
	db->put(7, IRef<Single>(memnew(Single)));
	IRef<Single> first = persist->load(7);
	ASSERT_FALSE(first.is_null());
	EXPECT_EQ(first->get_ID(), 7);
	// Answered from the live object: both counters below stay at 1, so the store is neither asked
	// for creation parameters nor read a second time.
	IRef<Single> second = persist->load(7);
	EXPECT_EQ(second.ptr(), first.ptr());
	EXPECT_EQ(db->creation_calls, 1);
	EXPECT_EQ(db->load_calls, 1);

	// After it died the next load makes and reads it again.
	first.clear();
	// Both references must go. The registry's own knowledge of the object does not keep it alive,
	// as the second read below shows.
	second.clear();
	IRef<Single> third = persist->load(7);
	ASSERT_FALSE(third.is_null());
	EXPECT_EQ(db->creation_calls, 2);
	EXPECT_EQ(db->load_calls, 2);
}

TEST_F(IAPIPersistTest, NonSingletonTypeGivesAnObjectPerLoad) {
	db->put(7, make_thing(2, "seven"));
	IRef<Thing> a = persist->load(7);
	IRef<Thing> b = persist->load(7);
	ASSERT_FALSE(a.is_null());
	ASSERT_FALSE(b.is_null());
	EXPECT_NE(a.ptr(), b.ptr());
	// The size stored with the record reaches the factory as a creation parameter, before the
	// remaining data is read into the object.
	EXPECT_EQ(a->created_with_size, 2);
	EXPECT_EQ(text(b->name), "seven");
	EXPECT_EQ(db->load_calls, 2);
}

TEST_F(IAPIPersistTest, LoadIntoAnInstance) {
	db->put(7, make_thing(2, "seven"));
	ErrorCapture cap;
	// Record 7 holds a Thing, so an instance that denies being one is refused.
	IAPIRef other(memnew(Other));
	EXPECT_TRUE(persist->load(7, other).is_null());
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Condition ' !p_instance->is_type(type) ' failed. returned: IAPIRef()" }));

	cap.clear();
	IRef<Thing> mine = make_thing();
	IRef<Thing> got = persist->load(7, mine);
	EXPECT_EQ(got.ptr(), mine.ptr());
	EXPECT_EQ(mine->get_ID(), 7);
	EXPECT_EQ(text(mine->name), "seven");
	// The instance's own creation parameters are not read again.
	EXPECT_EQ(db->creation_calls, 0);
	EXPECT_EQ(cap.count(), 0u);
}

TEST_F(IAPIPersistTest, InstanceOfASingletonIDDoesNotDisturbTheCache) {
	db->put(7, IRef<Single>(memnew(Single)));
	IRef<Single> cached = persist->load(7);
	IRef<Single> filled(memnew(Single));
	EXPECT_EQ(persist->load(7, filled).ptr(), filled.ptr());
	EXPECT_EQ(filled->get_ID(), 7);
	// The filled instance dies with the same type and ID as the cached one:
	// the cached object stays the one every load gives.
	filled.clear();
	// Taken after the instance was filled, which reads the store as well. The comparison then
	// covers just the final load, which must come from the cache.
	int reads = db->load_calls;
	EXPECT_EQ(persist->load(7).ptr(), cached.ptr());
	EXPECT_EQ(db->load_calls, reads);
}

TEST_F(IAPIPersistTest, LoadFailures) {
	db->put(1, IRef<Other>(memnew(Other)));
	db->put(2, make_thing());
	persist->register_type("Empty", make_nothing, false, IAPI::MethodInfo(), "");
	// Records 3 and 4 start as copies of a good record and differ in one field each, so each case
	// fails for a single reason.
	db->records[3] = db->records[2];
	db->records[3].type = "Empty";
	db->records[4] = db->records[2];
	// The data begins properly with the type and a property name and breaks off after one more
	// byte. The object exists by the time reading fails, so this case also checks that a half-read
	// object is dropped.
	db->records[4].data = cat({ mstr("Thing"), mstr("name"), { 0xFF } });

	// Taken once the stores are filled, so Things that the setup left alive do not count as leaks
	// of a load.
	int alive = Thing::alive;
	const struct {
		int id;
		const char *message;
	} cases[] = {
		{ 99, "Condition ' err!=OK ' failed. returned: res" },
		{ 1, "Condition ' !type_info_table.has(type) ' failed. returned: res" },
		{ 3, "Condition ' res.is_null() ' failed. returned: IAPIRef()" },
		{ 4, "Condition ' err!=OK ' failed. returned: IAPIRef()" },
	};
	for (const auto &c : cases) {
		ErrorCapture cap;
		EXPECT_TRUE(persist->load(c.id).is_null()) << c.id;
		ASSERT_GE(cap.count(), 1u) << c.id;
		// Just the last report is compared, since a failure further down may report before the
		// registry does.
		EXPECT_EQ(cap.last(), c.message) << c.id;
		// A failed load keeps nothing.
		EXPECT_EQ(Thing::alive, alive) << c.id;
	}
}

TEST_F(IAPIPersistTest, LoadByPath) {
	db->put(5, make_thing(1, "five"), "/levels/five");
	IRef<Thing> t = persist->load(String("/levels/five"));
	ASSERT_FALSE(t.is_null());
	EXPECT_EQ(t->get_ID(), 5);
	ErrorCapture cap;
	EXPECT_TRUE(persist->load(String("/nowhere")).is_null());
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Condition ' err!=OK ' failed. returned: res" }));
}

TEST_F(IAPIPersistTest, NestedLoadsTakeTheLockAgain) {
	// Must be set before the registry is built, because its constructor is what creates the mutex.
	Mutex::create_func = CountingMutex::create_counting;
	CountingMutex::reset();
	// The old registry has to be destroyed first. In a single reset(new ...) the new one would be
	// constructed while the old still lives, and a second registry is refused.
	persist.reset();
	persist.reset(new IAPI_Persist(db.get()));
	// The new registry starts without the fixture's types, so the type to be loaded is registered
	// again.
	persist->register_type("Thing", Thing::_iapi_default_instance_func, false, IAPI::MethodInfo(), "");

	IRef<Thing> inner = make_thing(0, "inner");
	db->put(2, inner);
	// Needed before outer is stored: the reference is then written as ID 2, and loading 1 has to
	// load 2 from within.
	inner->set_ID(2);
	IRef<Thing> outer = make_thing(0, "outer");
	outer->ref = Variant(inner);
	db->put(1, outer);
	inner.clear();
	outer.clear();

	// Drops the counts made by the setup above, so that what follows measures the load alone.
	CountingMutex::reset();
	IRef<Thing> loaded = persist->load(1);
	ASSERT_FALSE(loaded.is_null());
	IRef<Thing> loaded_inner = loaded->ref.get_IOBJ();
	ASSERT_FALSE(loaded_inner.is_null());
	EXPECT_EQ(text(loaded_inner->name), "inner");
	EXPECT_EQ(loaded_inner->get_ID(), 2);
	// One lock for the load of 1 and a second, inside it, for the load of 2.
	EXPECT_EQ(CountingMutex::max_depth, 2);
	EXPECT_EQ(CountingMutex::locks, CountingMutex::unlocks);

	// By path, the lock is held around the load by ID.
	db->records[1].path = "/one";
	CountingMutex::reset();
	persist->load(String("/one"));
	// Three levels: the load by path, the load of 1 within it and the load of 2 within that.
	EXPECT_EQ(CountingMutex::max_depth, 3);
	EXPECT_EQ(CountingMutex::locks, CountingMutex::unlocks);
}

TEST_F(IAPIPersistTest, AReferenceBackToAnObjectBeingLoadedIsCut) {
	// 1 refers to itself; 2 and 3 refer to each other. Both are written by
	// ID, as the stores write references to stored objects.
	IRef<Thing> self = make_thing(0, "self");
	self->set_ID(1);
	self->ref = Variant(self);
	db->put(1, self);
	IRef<Thing> a = make_thing(0, "a");
	IRef<Thing> b = make_thing(0, "b");
	a->set_ID(2);
	b->set_ID(3);
	a->ref = Variant(b);
	b->ref = Variant(a);
	db->put(2, a);
	db->put(3, b);
	// The in-memory cycles go before anything is loaded.
	self->ref = Variant();
	// One side is enough to break the cycle. b goes on holding a until b itself is cleared, and
	// then both go.
	a->ref = Variant();
	self.clear();
	a.clear();
	b.clear();

	const std::vector<std::string> cut = { "Cyclic reference between stored objects: loaded as a null reference." };
	{
		ErrorCapture cap;
		IRef<Thing> loaded = persist->load(1);
		ASSERT_FALSE(loaded.is_null());
		EXPECT_EQ(text(loaded->name), "self");
		EXPECT_EQ(loaded->get_ID(), 1);
		// The cut replaces the reference alone: the object is still delivered, with its name and
		// ID.
		EXPECT_TRUE(loaded->ref.get_IOBJ().is_null());
		EXPECT_EQ(cap.messages(), cut);
	}
	{
		ErrorCapture cap;
		// Loading 2 loads 3, and 3 refers to 2, which is still being loaded. That inner reference
		// becomes null, while the outer one from 2 to 3 survives.
		IRef<Thing> loaded = persist->load(2);
		ASSERT_FALSE(loaded.is_null());
		IRef<Thing> other = loaded->ref.get_IOBJ();
		ASSERT_FALSE(other.is_null());
		EXPECT_EQ(text(other->name), "b");
		EXPECT_EQ(other->get_ID(), 3);
		EXPECT_TRUE(other->ref.get_IOBJ().is_null());
		EXPECT_EQ(cap.messages(), cut);
	}
	// Every load starts afresh: from the other end the cut falls on the
	// other reference.
	ErrorCapture cap;
	IRef<Thing> loaded = persist->load(3);
	ASSERT_FALSE(loaded.is_null());
	IRef<Thing> other = loaded->ref.get_IOBJ();
	ASSERT_FALSE(other.is_null());
	EXPECT_EQ(text(other->name), "a");
	EXPECT_TRUE(other->ref.get_IOBJ().is_null());
	EXPECT_EQ(cap.messages(), cut);
}

namespace {

// p_count references to the stored object p_id, as the stores write a
// reference to a stored object: by its ID.
Variant references_to(int p_id, int p_count) {
	// Carries the ID and nothing else. It is not put in the store, so p_id may name an object that
	// is stored later or not at all.
	IRef<Thing> named = IRef<Thing>(memnew(Thing));
	named->set_ID(p_id);
	DVector<Variant> a;
	for (int i = 0; i < p_count; i++) {
		a.push_back(Variant(named));
	}
	Variant v;
	v.set_variant_array(a);
	return v;
}

// Stores under p_id a Thing named p_name holding p_items and, in "ref", a
// reference to p_ref (none for -1).
void store_thing(MemoryDB *p_db, int p_id, const char *p_name, const Variant &p_items, int p_ref = -1) {
	IRef<Thing> t = IRef<Thing>(memnew(Thing));
	t->name = p_name;
	t->items = p_items;
	if (p_ref != -1) {
		// Another mere carrier of an ID, which lets a test store 1 before the objects that 1
		// refers to.
		IRef<Thing> ref = IRef<Thing>(memnew(Thing));
		ref->set_ID(p_ref);
		t->ref = Variant(ref);
	}
	p_db->put(p_id, t);
}

} // namespace

TEST_F(IAPIPersistTest, ObjectsThatNameOneAnotherManyTimesAreLoadedOnceALoad) {
	// A chain 1 -> 2 -> 3 -> 4, each naming the next 1,000 times, and 1 and
	// 2 naming 4 once more in "ref": four objects, one load each.
	store_thing(db.get(), 1, "1", references_to(2, 1000), 4);
	store_thing(db.get(), 2, "2", references_to(3, 1000), 4);
	store_thing(db.get(), 3, "3", references_to(4, 1000));
	store_thing(db.get(), 4, "4", Variant());
	// Loading afresh for each reference would mean 1,000 loads of 2, 1,000,000 of 3 and
	// 1,000,000,000 of 4. The expected counts of 4 show that one load shares the objects it has
	// made, although this type gives a new object to each separate load.
	int alive = Thing::alive;
	{
		ErrorCapture cap;
		IRef<Thing> first = persist->load(1);
		ASSERT_FALSE(first.is_null());
		EXPECT_EQ(cap.count(), 0u);
		EXPECT_EQ(db->load_calls, 4);
		EXPECT_EQ(db->get_type_calls, 4);
		EXPECT_EQ(Thing::alive, alive + 4);
		IRef<Thing> fourth = first->ref.get_IOBJ();
		ASSERT_FALSE(fourth.is_null());
		IRef<Thing> row = first;
		for (const char *next : { "2", "3", "4" }) {
			// The first entry sets the standard for the other 999. The raw pointer stays valid
			// because row holds the array while the loop runs.
			IObj *shared = row->items.array_get(0).get_IOBJ().ptr();
			for (int i = 0; i < 1000; i++) {
				ASSERT_EQ(row->items.array_get(i).get_IOBJ().ptr(), shared) << next << " " << i;
			}
			row = IRef<Thing>(row->items.array_get(0).get_IOBJ());
			ASSERT_FALSE(row.is_null());
			EXPECT_EQ(text(row->name), next);
			// True in this walk just for "2": "3" and "4" were stored without a reference in
			// "ref", and that of "1" is fourth itself.
			if (row->ref.get_type() == Variant::IOBJ) {
				EXPECT_EQ(row->ref.get_IOBJ().ptr(), fourth.ptr()) << next;
			}
		}
		EXPECT_EQ(row.ptr(), fourth.ptr());
	}
	// Nothing is held past the load: the objects went with the first one,
	// and the next load reads them all again.
	EXPECT_EQ(Thing::alive, alive);
	IRef<Thing> again = persist->load(1);
	// Four reads for the first load and four more for this one.
	EXPECT_EQ(db->load_calls, 8);
}

TEST_F(IAPIPersistTest, ACycleNamedManyTimesIsCutWithOneReportALoad) {
	// 1 names itself 500 times and 2, which names 1.
	Variant items = references_to(1, 500);
	// The last entry now names 2, so entries 0 to 498 name 1.
	items.array_set(499, references_to(2, 1).array_get(0));
	store_thing(db.get(), 1, "1", items);
	store_thing(db.get(), 2, "2", Variant(), 1);
	ErrorCapture cap;
	IRef<Thing> loaded = persist->load(1);
	ASSERT_FALSE(loaded.is_null());
	for (int i = 0; i < 499; i++) {
		ASSERT_TRUE(loaded->items.array_get(i).get_IOBJ().is_null()) << i;
	}
	IRef<Thing> second = loaded->items.array_get(499).get_IOBJ();
	ASSERT_FALSE(second.is_null());
	EXPECT_TRUE(second->ref.get_IOBJ().is_null());
	// In all 500 references are cut, 499 in the array and one from 2, yet the load makes a single
	// report.
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Cyclic reference between stored objects: loaded as a null reference." }));
}

TEST_F(IAPIPersistTest, AnObjectNamingAMissingObjectIsTakenWithANullEntry) {
	// 1 -> 2 -> 99, which is not stored; 2 names 3 first, which loads, and
	// 99 twice.
	Variant items = references_to(99, 2);
	store_thing(db.get(), 1, "1", references_to(2, 3));
	store_thing(db.get(), 2, "2", items, 3);
	store_thing(db.get(), 3, "3", Variant());
	ErrorCapture cap;
	IRef<Thing> first = persist->load(1);
	ASSERT_FALSE(first.is_null());
	IRef<Thing> second = first->items.array_get(0).get_IOBJ();
	ASSERT_FALSE(second.is_null());
	EXPECT_EQ(text(second->name), "2");
	EXPECT_EQ(text(IRef<Thing>(second->ref.get_IOBJ())->name), "3");
	ASSERT_EQ(second->items.size(), 2);
	for (int i = 0; i < 2; i++) {
		// The entry keeps its object type and its place in the array, so the size and the
		// positions of its neighbours do not change.
		EXPECT_EQ(second->items.array_get(i).get_type(), Variant::IOBJ) << i;
		EXPECT_TRUE(second->items.array_get(i).get_IOBJ().is_null()) << i;
	}
	// The missing object is looked up once, with the registry's report.
	EXPECT_EQ(db->get_type_calls, 4);
	// Four types are asked for, those of 1, 2, 3 and 99, but 99 fails at that point, which leaves
	// three objects to read.
	EXPECT_EQ(db->load_calls, 3);
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Condition ' err!=OK ' failed. returned: res" }));
}

TEST_F(IAPIPersistTest, AChainOfStoredObjectsNestsAsDeepAsInlineObjects) {
	// Each object names the next in "ref": a chain of 30 loads, one of 100
	// is refused where it passes the nesting bound, and nothing of it
	// stays.
	for (int id = 1; id <= 130; id++) {
		// IDs 30 and 130 end their chains, which gives 1 to 30 with 30 objects and 31 to 130 with
		// 100.
		store_thing(db.get(), id, "link", Variant(), id == 30 || id == 130 ? -1 : id + 1);
	}
	int alive = Thing::alive;
	{
		ErrorCapture cap;
		IRef<Thing> head = persist->load(31);
		// A missing object leaves a null entry in its owner, but passing the nesting bound fails
		// the whole load, up to the head.
		EXPECT_TRUE(head.is_null());
		EXPECT_EQ(Thing::alive, alive);
		ASSERT_GE(cap.count(), 1u);
		// The first report comes from where the bound is hit; the levels around it may add their
		// own as they give up, so the total is not fixed.
		EXPECT_EQ(cap.messages()[0], "Condition ' read_nesting>=MAX_READ_NESTING ' failed. returned: ERR_INVALID_DATA");
	}
	ErrorCapture cap;
	IRef<Thing> head = persist->load(1);
	ASSERT_FALSE(head.is_null());
	EXPECT_EQ(cap.count(), 0u);
	// Starts at 1 for the head; the loop adds one for each of the 29 links.
	int length = 1;
	for (IRef<Thing> t = head; !IRef<Thing>(t->ref.get_IOBJ()).is_null(); t = IRef<Thing>(t->ref.get_IOBJ())) {
		length++;
	}
	EXPECT_EQ(length, 30);
}

// --- Saving and the database ---

TEST_F(IAPIPersistTest, SaveGoesToTheDatabase) {
	IRef<Thing> t = make_thing(1, "saved");
	EXPECT_EQ(persist->save(t, "/saved"), OK);
	// The store gives out IDs from 100 on, and saving writes the ID back into the object, which
	// had none before.
	EXPECT_EQ(t->get_ID(), 100);
	EXPECT_EQ(text(db->records[100].path), "/saved");
}

// Replacing the object at a path: the new object takes the stored one's ID
// and record, so a load by the path (or by that ID) finds it, and no second
// record appears beside the old one.
TEST_F(IAPIPersistTest, ReplaceTakesTheStoredObjectsRecord) {
	IRef<Thing> stored = make_thing(1, "old");
	ASSERT_EQ(persist->save(stored, "/level"), OK);
	ASSERT_EQ(stored->get_ID(), 100);

	IRef<Thing> fresh = make_thing(2, "new");
	ErrorCapture cap;
	EXPECT_EQ(persist->replace(fresh, "/level"), OK);
	EXPECT_EQ(fresh->get_ID(), 100);
	ASSERT_EQ(db->records.size(), 1u);
	EXPECT_EQ(text(db->records[100].path), "/level");
	IRef<Thing> loaded = persist->load(String("/level"));
	ASSERT_FALSE(loaded.is_null());
	EXPECT_EQ(text(loaded->name), "new");
	EXPECT_EQ(loaded->size, 2);

	// Again with the object that holds the path now, and with one stored
	// elsewhere: each rewrites the record at the path.
	fresh->name = "again";
	EXPECT_EQ(persist->replace(fresh, "/level"), OK);
	IRef<Thing> elsewhere = make_thing(3, "elsewhere");
	ASSERT_EQ(persist->save(elsewhere, "/elsewhere"), OK);
	ASSERT_EQ(elsewhere->get_ID(), 101);
	EXPECT_EQ(persist->replace(elsewhere, "/level"), OK);
	// The object moves from ID 101 to 100. Its former record is neither removed nor renamed, so
	// "/elsewhere" stays stored under 101.
	EXPECT_EQ(elsewhere->get_ID(), 100);
	EXPECT_EQ(text(persist->load(String("/level"))->get("name").get_string()), "elsewhere");
	EXPECT_EQ(text(db->records[101].path), "/elsewhere");

	// A path that no object holds is a plain save.
	IRef<Thing> other = make_thing(4, "other");
	EXPECT_EQ(persist->replace(other, "/free"), OK);
	EXPECT_EQ(other->get_ID(), 102);
	EXPECT_EQ(text(db->records[102].path), "/free");
	// The capture spans the calls since the first replace, so finding no object at "/free" must
	// pass without a report too.
	EXPECT_EQ(cap.count(), 0u);
}

// A replace that is refused, or whose save fails, leaves the stored record
// as it was and the object with the ID it had.
TEST_F(IAPIPersistTest, ARefusedReplaceChangesNothing) {
	ASSERT_EQ(persist->save(make_thing(1, "old"), "/level"), OK);
	IAPIRef single(memnew(Single));
	ASSERT_EQ(persist->save(single, "/single"), OK);
	IRef<Thing> elsewhere = make_thing(3, "elsewhere");
	ASSERT_EQ(persist->save(elsewhere, "/elsewhere"), OK);
	// A full copy, so paths and data can be compared after each refused call.
	const auto before = db->records;

	struct Case {
		const char *what;
		const char *path;
		Error save_error;
		Error result;
		std::vector<std::string> reports;
	};
	const Case cases[] = {
		{ "failed save", "/level", ERR_FILE_CANT_WRITE, ERR_FILE_CANT_WRITE, { "Condition ' err!=OK ' failed. returned: err" } },
		{ "failed save at a free path", "/free", ERR_FILE_CANT_WRITE, ERR_FILE_CANT_WRITE, {} },
		{ "another type", "/single", OK, ERR_ALREADY_EXISTS,
				{ "Condition ' stored_type!=p_object->persist_as() ' failed. returned: ERR_ALREADY_EXISTS" } },
		{ "empty path", "", OK, ERR_INVALID_PARAMETER, { "Condition ' p_path.empty() ' failed. returned: ERR_INVALID_PARAMETER" } },
	};
	for (const Case &c : cases) {
		// Each case runs with an object that has no ID yet and with one that is stored already.
		// For a failed save at "/level" the ID of the stored object must not stick to either.
		for (IRef<Thing> object : { make_thing(2, "new"), elsewhere }) {
			const int id = object->get_ID();
			// Makes the store's save fail on demand. It is set back to OK after the call, so that
			// the error cannot carry over into later steps.
			db->save_error = c.save_error;
			ErrorCapture cap;
			EXPECT_EQ(persist->replace(object, c.path), c.result) << c.what;
			EXPECT_EQ(cap.messages(), c.reports) << c.what;
			EXPECT_EQ(object->get_ID(), id) << c.what;
			db->save_error = OK;
			// Compared before the loop below, since looking up a missing key with [] would add a
			// record.
			ASSERT_EQ(db->records.size(), before.size()) << c.what;
			for (const auto &r : before) {
				EXPECT_EQ(text(db->records[r.first].path), text(r.second.path)) << c.what;
				EXPECT_EQ(db->records[r.first].data, r.second.data) << c.what;
			}
		}
	}

	ErrorCapture cap;
	EXPECT_EQ(persist->replace(IAPIRef(), "/level"), ERR_INVALID_PARAMETER);
	// The null object was refused while a store was still set, so the two reports come from
	// different checks.
	persist->set_db(nullptr);
	EXPECT_EQ(persist->replace(make_thing(), "/level"), ERR_UNCONFIGURED);
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{
									  "Condition ' p_object.is_null() ' failed. returned: ERR_INVALID_PARAMETER",
									  "Condition ' !db ' failed. returned: ERR_UNCONFIGURED" }));
}

TEST_F(IAPIPersistTest, WithoutADatabase) {
	// Having no store is a state the registry accepts: saving and loading then give an error or a
	// null reference, each with its report.
	persist->set_db(nullptr);
	EXPECT_EQ(persist->get_db(), nullptr);
	ErrorCapture cap;
	EXPECT_EQ(persist->save(make_thing(), "/x"), ERR_UNCONFIGURED);
	EXPECT_EQ((int)ERR_UNCONFIGURED, 3);
	EXPECT_TRUE(persist->load(1).is_null());
	EXPECT_TRUE(persist->load(String("/x")).is_null());
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{
									  "Condition ' !db ' failed. returned: ERR_UNCONFIGURED",
									  "Condition ' !db ' failed. returned: IAPIRef()",
									  "Condition ' !db ' failed. returned: IAPIRef()" }));
}

// Whoever made the store may destroy it while the registry has it: the
// registry is then without one, with its reports, and an older store that
// is still alive is not taken up in its place.
TEST_F(IAPIPersistTest, AStoreDestroyedLeavesTheRegistryWithout) {
	std::unique_ptr<MemoryDB> later(new MemoryDB);
	persist->set_db(later.get());
	ASSERT_EQ(persist->save(make_thing(), "/x"), OK);
	later.reset();
	EXPECT_EQ(persist->get_db(), nullptr);
	// The store singleton falls back to the older store, while the registry stays without one: it
	// does not follow the singleton.
	EXPECT_EQ(IAPI_DB::get_singleton(), db.get());
	ErrorCapture cap;
	EXPECT_EQ(persist->save(make_thing(), "/x"), ERR_UNCONFIGURED);
	EXPECT_TRUE(persist->load(String("/x")).is_null());
	EXPECT_EQ(cap.count(), 2u);

	// A store the registry no longer has goes without touching it.
	persist->set_db(db.get());
	{
		// While it lives, this store is the current singleton, but the registry was not given it.
		// Its end must leave the registry's own store in place.
		MemoryDB other;
	}
	EXPECT_EQ(persist->get_db(), db.get());
}

// --- Lifetime ---

TEST_F(IAPIPersistTest, SecondRegistryIsRefused) {
	ErrorCapture cap;
	{
		std::unique_ptr<IAPI_Persist> second(new IAPI_Persist);
		EXPECT_EQ(IAPI_Persist::get_singleton(), persist.get());
		EXPECT_EQ(IObjOwner::get_singleton(), persist.get());
	}
	// Two reports, because the registry is reachable through two singletons, that of IObjOwner and
	// its own, and both refuse a second holder.
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{
									  "Condition ' singleton && singleton!=this ' failed.",
									  "Condition ' IAPI_Persist::singleton && IAPI_Persist::singleton!=this ' failed." }));
	// Checked again after the second registry has been destroyed: its end must not clear
	// singletons that it did not hold.
	EXPECT_EQ(IAPI_Persist::get_singleton(), persist.get());
	IAPIRef still(memnew(Light));
	EXPECT_FALSE(still.is_null());
}

TEST_F(IAPIPersistTest, RegistryWithoutAMutexDriverLocksNothing) {
	// The current registry goes first, both because a second one would be refused and because the
	// mutex is asked for at construction.
	persist.reset();
	Mutex::create_func = nullptr;
	ErrorCapture cap;
	persist.reset(new IAPI_Persist(db.get()));
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{
									  "Condition ' !create_func ' failed. returned: 0",
									  "THREAD_SAFE defined, but no default mutex type" }));
	EXPECT_EQ(cap.reports()[1].file, "./os/thread_safe");
	persist->register_type("Thing", Thing::_iapi_default_instance_func, false, IAPI::MethodInfo(), "");
	db->put(3, make_thing(0, "three"));
	// Without a mutex the registry still registers and loads; what it lacks is the locking.
	EXPECT_FALSE(persist->load(3).is_null());
}

TEST_F(IAPIPersistTest, DestroyingTheRegistryReportsLiveObjects) {
	// A raw pointer, since the object has to outlive the registry: its type and ID appear in the
	// report as "Thing:12".
	Thing *t = memnew(Thing);
	t->set_ID(12);
	// A reference that must never be released: the registry that owns its
	// record is gone.
	alignas(IAPIRef) unsigned char storage[sizeof(IAPIRef)];
	::new ((void *)storage) IAPIRef(t);
	ErrorCapture cap;
	// The reference in storage still counts, so the registry finds one live record as it is
	// destroyed and names its object.
	persist.reset();
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{
									  "IAPIRef still alive: Thing:12\n",
									  "*CRITICAL* IAPI_Persist uninitialized before all IAPIRefs were destroyed! *CRITICAL*" }));
	EXPECT_EQ(IAPI_Persist::get_singleton(), nullptr);
	EXPECT_EQ(IObjOwner::get_singleton(), nullptr);
	// The reference in storage is not going to free the object, so the test does it here, after
	// the registry has read it.
	memdelete(t);
}

// --- Database singleton ---

TEST(IAPIDBTest, CurrentDatabaseNeverDangles) {
	// Uses no fixture, because the fixture's own store would already be the current one.
	EXPECT_EQ(IAPI_DB::get_singleton(), nullptr);
	MemoryDB *first = new MemoryDB;
	EXPECT_EQ(IAPI_DB::get_singleton(), first);
	MemoryDB *second = new MemoryDB;
	EXPECT_EQ(IAPI_DB::get_singleton(), second);
	// Deleting the current store makes the newest one still alive current again.
	delete second;
	EXPECT_EQ(IAPI_DB::get_singleton(), first);
	MemoryDB *third = new MemoryDB;
	// This one is not current, so third stays. It must still be forgotten, or deleting third would
	// bring back a pointer to a destroyed store.
	delete first;
	EXPECT_EQ(IAPI_DB::get_singleton(), third);
	delete third;
	EXPECT_EQ(IAPI_DB::get_singleton(), nullptr);
}

TEST_F(IAPIPersistTest, DatabaseGivesIDsOnlyToObjects) {
	IRef<Thing> t = make_thing();
	MemoryDB::iapi_set_objid(t, 8);
	EXPECT_EQ(t->get_ID(), 8);
	ErrorCapture cap;
	// The report comes from the reference type, as the file name below shows: the null reference
	// is caught when it is used, before any object is reached.
	MemoryDB::iapi_set_objid(IAPIRef(), 8);
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Condition ' !shared ' failed. returned: __null" }));
	EXPECT_EQ(cap.reports()[0].file, "types/iapi/iref.h");
}
