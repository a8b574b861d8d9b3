// Copying an object through its stored form: what it gives must be what
// writing the object with its unstored objects inline and reading it back
// gives.

#include <gtest/gtest.h>

#include <string>

#include "fileio/deserializer_buffer.h"
#include "persist_test_support.h"
#include "support/error_capture.h"
#include "support/failing_pools.h"
#include "types/iapi/iapi_copy.h"

using namespace persist_test;

namespace {

std::string describe(const Variant &p_value, int p_depth = 0);

// Everything a Thing holds, objects it holds described in place.
std::string describe_thing(const Thing *p_thing, int p_depth) {
	std::string out = "{" + text(p_thing->name) + " size " + std::to_string(p_thing->size) + " made " +
			std::to_string(p_thing->created_with_size) + " secret " + std::to_string(p_thing->secret) + " set";
	for (const std::string &path : p_thing->set_log) {
		out += " " + path;
	}
	return out + " ref " + describe(p_thing->ref, p_depth + 1) + " items " + describe(p_thing->items, p_depth + 1) + "}";
}

std::string describe(const Variant &p_value, int p_depth) {
	if (p_depth > 8) {
		return "...";
	}
	if (p_value.get_type() == Variant::VARIANT_ARRAY) {
		std::string out = "[";
		for (int i = 0; i < p_value.size(); i++) {
			out += (i ? ", " : "") + describe(p_value.array_get(i), p_depth);
		}
		return out + "]";
	}
	if (p_value.get_type() == Variant::IOBJ) {
		IRef<Thing> thing = p_value.get_IOBJ();
		return thing.is_null() ? "null" : describe_thing(thing.ptr(), p_depth);
	}
	return text(p_value.get_string());
}

} // namespace

class IAPICopyTest : public PersistTest {
protected:
	// A new Thing given p_source's stored form of p_usage by reading it back.
	IRef<Thing> read_back(const IRef<Thing> &p_source, unsigned int p_usage) {
		Bytes b = written([&](Serializer *s) { p_source->serialize(s, p_usage); });
		IRef<Thing> back = make_thing();
		DeserializerBuffer d(b.data(), (int)b.size());
		EXPECT_EQ(back->deserialize(&d), OK);
		return back;
	}

	static IRef<Thing> copied(const IRef<Thing> &p_source, unsigned int p_usage) {
		IRef<Thing> copy = make_thing();
		copy_stored_form(IAPIRef(p_source), IAPIRef(copy), p_usage);
		return copy;
	}
};

TEST_F(IAPICopyTest, UnstoredObjectsAreMadeAfreshAsReadingThemBackMakesThem) {
	IRef<Thing> inner = make_thing(3, "inner");
	inner->secret = 9;
	IRef<Thing> second = make_thing(2, "second");
	second->items = varray({ Variant(7), Variant(inner) });
	IRef<Thing> outer = make_thing(1, "outer");
	outer->secret = 4;
	outer->ref = Variant(inner);
	outer->items = varray({ Variant(5), Variant(second), Variant() });

	for (unsigned int usage : { (unsigned int)IAPI::USAGE_DATABASE, (unsigned int)IAPI::USAGE_SERIALIZE, (unsigned int)IAPI::USAGE_PERSISTENT }) {
		ErrorCapture cap;
		IRef<Thing> copy = copied(outer, usage);
		IRef<Thing> back = read_back(outer, usage);
		EXPECT_EQ(describe_thing(copy.ptr(), 0), describe_thing(back.ptr(), 0)) << usage;
		EXPECT_EQ(cap.count(), 0u) << cap.last();
		// New objects, never the source's own.
		IRef<Thing> copied_inner = copy->ref.get_IOBJ();
		if (usage & IAPI::USAGE_DATABASE) {
			ASSERT_FALSE(copied_inner.is_null());
			EXPECT_FALSE(copied_inner == inner);
			EXPECT_EQ(copied_inner->created_with_size, 3);
			EXPECT_EQ(copied_inner->get_ID(), IAPI::OBJ_INVALID_ID);
		}
	}
	// The source is as it was.
	EXPECT_EQ(describe_thing(outer.ptr(), 0).find("outer size 1 made -1 secret 4"), 1u);
}

TEST_F(IAPICopyTest, StoredObjectsAreSharedAndBackReferencesCut) {
	IRef<Thing> stored = make_thing(0, "stored");
	stored->set_ID(7);
	IRef<Thing> outer = make_thing(0, "outer");
	IRef<Thing> inner = make_thing(0, "inner");
	outer->ref = Variant(inner);
	outer->items = varray({ Variant(stored), Variant(outer) });
	// Back to the object holding it, and to itself.
	inner->ref = Variant(outer);
	inner->items = varray({ Variant(inner), Variant(stored) });

	IRef<Thing> copy = copied(outer, IAPI::USAGE_DATABASE);
	EXPECT_TRUE(copy->items.array_get(0).get_IOBJ() == IObjRef(stored));
	EXPECT_TRUE(copy->items.array_get(1).get_IOBJ().is_null());
	IRef<Thing> copied_inner = copy->ref.get_IOBJ();
	ASSERT_FALSE(copied_inner.is_null());
	EXPECT_TRUE(copied_inner->ref.get_IOBJ().is_null());
	EXPECT_TRUE(copied_inner->items.array_get(0).get_IOBJ().is_null());
	EXPECT_TRUE(copied_inner->items.array_get(1).get_IOBJ() == IObjRef(stored));

	// Writing cuts the same references (and reports them).
	ErrorCapture cap;
	IRef<Thing> back = read_back(outer, IAPI::USAGE_DATABASE);
	EXPECT_GT(cap.count(), 0u);
	IRef<Thing> back_inner = back->ref.get_IOBJ();
	ASSERT_FALSE(back_inner.is_null());
	EXPECT_TRUE(back_inner->ref.get_IOBJ().is_null());
	EXPECT_TRUE(back_inner->items.array_get(0).get_IOBJ().is_null());
	EXPECT_TRUE(back->items.array_get(1).get_IOBJ().is_null());
	// 7 was never stored: reading its ID back gives the null reference.
	EXPECT_EQ(back->items.array_get(0).get_type(), Variant::IOBJ);
	EXPECT_TRUE(back->items.array_get(0).get_IOBJ().is_null());

	// The cycles of the source go with it.
	inner->ref = Variant();
	inner->items = Variant();
	outer->items = Variant();
}

TEST_F(IAPICopyTest, ObjectsAreCopiedOnlyAsDeepAsTheReaderReadsInlineRecords) {
	const int CHAIN = 70;
	IRef<Thing> outer = make_thing(0, "outer");
	IRef<Thing> last = outer;
	for (int i = 0; i < CHAIN; i++) {
		IRef<Thing> next = make_thing(0, "link");
		last->ref = Variant(next);
		last = next;
	}
	IRef<Thing> copy = copied(outer, IAPI::USAGE_DATABASE);
	int depth = 0;
	for (IRef<Thing> t = copy->ref.get_IOBJ(); !t.is_null(); t = t->ref.get_IOBJ()) {
		depth++;
	}
	EXPECT_EQ(depth, 64);
	// The reader refuses the record past that depth.
	Bytes b = written([&](Serializer *s) { outer->serialize(s, IAPI::USAGE_DATABASE); });
	IRef<Thing> back = make_thing();
	DeserializerBuffer d(b.data(), (int)b.size());
	ErrorCapture cap;
	EXPECT_EQ(back->deserialize(&d), ERR_INVALID_DATA);
}

TEST_F(IAPICopyTest, ACopyWithoutASideOrThatRunsMemoryOutSaysSo) {
	IRef<Thing> outer = make_thing(1, "outer");
	outer->ref = Variant(make_thing(3, "inner"));
	outer->items = varray({ Variant(5), Variant(make_thing(2, "second")) });
	{
		ErrorCapture cap;
		EXPECT_EQ(copy_stored_form(IAPIRef(outer), IAPIRef(), IAPI::USAGE_DATABASE), ERR_INVALID_PARAMETER);
		EXPECT_EQ(copy_stored_form(IAPIRef(), IAPIRef(make_thing()), IAPI::USAGE_DATABASE), ERR_INVALID_PARAMETER);
		EXPECT_EQ(cap.count(), 2u);
	}
	// Memory refused at each request of the copy in turn: the copy stops
	// and says so; once the copy asks for fewer, it is whole.
	int failures = 0;
	for (int nth = 1; nth < 10000; nth++) {
		IRef<Thing> copy = make_thing();
		Error err;
		int refused;
		ErrorCapture cap;
		{
			FailingPools pools;
			pools.refuse_growth_nth = nth;
			err = copy_stored_form(IAPIRef(outer), IAPIRef(copy), IAPI::USAGE_DATABASE);
			refused = pools.refused();
		}
		if (refused == 0) {
			EXPECT_EQ(err, OK);
			EXPECT_EQ(describe_thing(copy.ptr(), 0), describe_thing(copied(outer, IAPI::USAGE_DATABASE).ptr(), 0));
			break;
		}
		failures++;
		EXPECT_EQ(err, ERR_OUT_OF_MEMORY) << nth;
		EXPECT_GT(cap.count(), 0u) << nth;
	}
	EXPECT_GT(failures, 0);
}
