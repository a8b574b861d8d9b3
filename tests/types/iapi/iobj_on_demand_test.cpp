/*
 * Checks the lazy reference, which holds an ID and turns to the database on the first get(), then
 * keeps the result until the ID changes. The counters of db show when storage is touched:
 * get_type_calls rises with an attempt, load_calls with a load.
 */
#include <gtest/gtest.h>

#include "persist_test_support.h"
#include "support/error_capture.h"

using namespace persist_test;

class IObjOnDemandTest : public PersistTest {};

TEST_F(IObjOnDemandTest, WithoutAnIDEveryCallReports) {
	IObjOnDemand od;
	EXPECT_FALSE(od.is_valid());
	ErrorCapture cap;
	EXPECT_TRUE(od.get().is_null());
	EXPECT_TRUE(od.get().is_null());
	// One report per call: a missing ID is not remembered as a failed attempt.
	EXPECT_EQ(cap.messages(), (std::vector<std::string>(2, "Condition ' objid==-1 ' failed. returned: IObjRef()")));
	EXPECT_EQ(cap.reports()[0].file, "types/iapi/iobj_on_demand.cpp");
	EXPECT_FALSE(od.is_loaded());
	EXPECT_EQ(db->get_type_calls, 0);
}

TEST_F(IObjOnDemandTest, FailedLoadIsNotRetried) {
	IObjOnDemand od(5);
	EXPECT_TRUE(od.is_valid());
	EXPECT_FALSE(od.is_loaded());
	EXPECT_EQ(db->get_type_calls, 0);
	ErrorCapture cap;
	EXPECT_TRUE(od.get().is_null());
	EXPECT_EQ(db->get_type_calls, 1);
	cap.clear();
	EXPECT_TRUE(od.get().is_null());
	// The count stays at one, as the failure itself is remembered.
	EXPECT_EQ(db->get_type_calls, 1);
	EXPECT_EQ(cap.count(), 0u);
}

TEST_F(IObjOnDemandTest, LoadsOnceAndKeepsTheObjectAlive) {
	db->put(9, make_thing(0, "nine"));
	db->put(10, make_thing(0, "ten"));
	// A baseline taken after the puts, so the checks below are relative to it.
	int alive = Thing::alive;
	IObjOnDemand od(9);
	IRef<Thing> t = od.get();
	ASSERT_FALSE(t.is_null());
	EXPECT_EQ(text(t->name), "nine");
	EXPECT_EQ(Thing::alive, alive + 1);
	t.clear();
	// Held by the lazy reference, and shared by its copies.
	EXPECT_EQ(Thing::alive, alive + 1);
	IObjOnDemand copy = od;
	EXPECT_EQ(copy.get().ptr(), od.get().ptr());
	EXPECT_EQ(db->load_calls, 1);

	// A new ID drops the object; the next call loads the new one.
	copy.set_ID(10);
	od.set_ID(10);
	EXPECT_FALSE(od.is_loaded());
	// Both holders had to change their ID before the object could go.
	EXPECT_EQ(Thing::alive, alive);
	IRef<Thing> ten = od.get();
	ASSERT_FALSE(ten.is_null());
	EXPECT_EQ(text(ten->name), "ten");
	EXPECT_EQ(db->load_calls, 2);
}

TEST_F(IObjOnDemandTest, SingletonIDGivesTheLiveObject) {
	db->put(4, IRef<Single>(memnew(Single)));
	IObjOnDemand a(4);
	// Built separately, not copied, so equal pointers come from the singleton.
	IObjOnDemand b(4);
	EXPECT_EQ(a.get().ptr(), b.get().ptr());
	EXPECT_EQ(db->load_calls, 1);
}

TEST_F(IObjOnDemandTest, VariantHoldsItNotLoaded) {
	db->put(9, make_thing(0, "nine"));
	Variant v{ IObjOnDemand(9) };
	EXPECT_EQ(db->get_type_calls, 0);
	IObjOnDemand od = v.get_IOBJ_OD();
	EXPECT_EQ(od.get_ID(), 9);
	EXPECT_FALSE(od.get().is_null());
}
