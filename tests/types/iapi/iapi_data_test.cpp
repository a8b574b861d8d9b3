/*
 * Exercises an object whose properties are whatever entries have been set on it, first by itself
 * and then through the serializer and the persistence layer. The fixture registers the type with
 * its factory, which instance_type and load need in order to make one by name. Saving gives the
 * object an ID, and loading by that ID builds new objects from the stored record.
 */
#include <gtest/gtest.h>

#include "fileio/iapi_data.h"
#include "persist_test_support.h"
#include "support/error_capture.h"

using namespace persist_test;

class IAPIDataTest : public PersistTest {
protected:
	void SetUp() override {
		PersistTest::SetUp();
		persist->register_type("IAPIData", IAPIData::_iapi_default_instance_func, false, IAPI::MethodInfo("IAPIData"), "");
	}

	static IRef<IAPIData> make_data() { return IRef<IAPIData>(memnew(IAPIData)); }
};

TEST_F(IAPIDataTest, TypeNames) {
	IRef<IAPIData> d = make_data();
	EXPECT_EQ(text(d->get_type()), "IAPIData");
	EXPECT_EQ(text(d->persist_as()), "IAPIData");
	EXPECT_TRUE(d->is_type("IAPIData"));
	EXPECT_TRUE(d->is_type("IAPI"));
	EXPECT_TRUE(d->is_type("IObj"));
	EXPECT_FALSE(d->is_type("Thing"));
	// -1 stands for an object that has not been saved; save assigns the real ID.
	EXPECT_EQ(d->get_ID(), -1);
}

TEST_F(IAPIDataTest, UnsetPathIsReported) {
	IRef<IAPIData> d = make_data();
	ErrorCapture cap;
	EXPECT_TRUE(d->get("a").is_nil());
	ASSERT_EQ(cap.messages(), (std::vector<std::string>{ "Condition ' !data.has(p_path) ' failed. returned: Variant()" }));
	EXPECT_EQ(cap.reports()[0].file, "fileio/iapi_data.cpp");

	cap.clear();
	// An entry holding NIL still counts as set, so reading it gives NIL without the report that an
	// unset path causes.
	d->set("a", Variant());
	EXPECT_TRUE(d->get("a").is_nil());
	d->set("a", Variant(4));
	EXPECT_EQ(d->get("a").get_int(), 4);
	EXPECT_EQ(cap.count(), 0u);
}

TEST_F(IAPIDataTest, EveryEntryIsAPropertyOfDefaultUsage) {
	IRef<IAPIData> d = make_data();
	d->set("a", Variant(1));
	d->set("b", Variant("two"));
	d->set("a", Variant(Vector3()));
	List<IAPI::PropertyInfo> list;
	// Entries already in the caller's list must stay in front. Setting "a" twice leaves one entry
	// with the later type, so the size is 1 + 2 = 3.
	list.push_back(IAPI::PropertyInfo(Variant::BOOL, "kept"));
	d->get_property_list(&list);
	ASSERT_EQ(list.size(), 3);
	EXPECT_EQ(text(list[0].path), "kept");
	// Collected in a map because the order of the two entries is not part of what is tested.
	std::map<std::string, Variant::Type> types;
	for (int i = 1; i < 3; i++) {
		types[text(list[i].path)] = list[i].type;
		EXPECT_EQ(list[i].usage_flags, 7u);
	}
	EXPECT_EQ(types, (std::map<std::string, Variant::Type>{ { "a", Variant::VECTOR3 }, { "b", Variant::STRING } }));
}

TEST_F(IAPIDataTest, EntriesTravelInTheStreamsOfBothStores) {
	IRef<IAPIData> d = make_data();
	d->set("a", Variant(1));
	d->set("b", Variant("two"));
	for (unsigned int mask : { (unsigned int)IAPI::USAGE_DATABASE, (unsigned int)IAPI::USAGE_SERIALIZE }) {
		Bytes b = written([&](Serializer *s) { d->serialize(s, mask); });
		IRef<IAPIData> back = make_data();
		DeserializerBuffer r(b.data(), (int)b.size());
		ASSERT_EQ(back->deserialize(&r), OK);
		EXPECT_EQ(back->get("a").get_int(), 1) << mask;
		EXPECT_EQ(text(back->get("b").get_string()), "two") << mask;
	}
	// None of them is a creation parameter.
	EXPECT_EQ(written([&](Serializer *s) { d->serialize_creation_params(s); }), mstr(""));
}

TEST_F(IAPIDataTest, SavedAndLoadedByIDAsANonSingletonType) {
	IRef<Thing> stored = make_thing();
	stored->set_ID(3);
	IRef<IAPIData> d = make_data();
	d->set("a", Variant(1));
	d->set("b", Variant("two"));
	d->set("link", Variant(stored));
	ASSERT_EQ(persist->save(d, "/data"), OK);
	int id = d->get_ID();
	// The object under "link" has ID 3, so the record names it as a dependency; the plain values
	// add none.
	EXPECT_EQ(db->records[id].dependencies, (std::vector<int>{ 3 }));

	IRef<IAPIData> first = persist->load(id);
	IRef<IAPIData> second = persist->load(id);
	ASSERT_FALSE(first.is_null());
	ASSERT_FALSE(second.is_null());
	// Each load makes its own object, neither shared with the other load nor with the object that
	// was saved.
	EXPECT_NE(first.ptr(), second.ptr());
	EXPECT_NE(first.ptr(), d.ptr());
	EXPECT_EQ(first->get("a").get_int(), 1);
	EXPECT_EQ(text(second->get("b").get_string()), "two");
	// 3 was never stored: the entry that names it is the null reference.
	EXPECT_EQ(first->get("link").get_type(), Variant::IOBJ);
	EXPECT_TRUE(first->get("link").get_IOBJ().is_null());
}

TEST_F(IAPIDataTest, FactoryIgnoresTheCreationParameters) {
	Table<String, Variant> params;
	params["a"] = Variant(1);
	IRef<IAPIData> d = persist->instance_type("IAPIData", params);
	ASSERT_FALSE(d.is_null());
	List<IAPI::PropertyInfo> list;
	d->get_property_list(&list);
	// The parameter "a" must not turn up as an entry.
	EXPECT_EQ(list.size(), 0);
}
