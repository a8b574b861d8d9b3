/*
 * Checks byte for byte how a reflective object writes its properties to a stream, reads them back,
 * and collects the IDs of stored objects it refers to. Expected streams are put together from
 * mstr, cat and raw value bytes: a type name, then path and value pairs, closed by an empty path.
 * Creation parameters use the same pairs without the type name. Reading goes through Thing::set,
 * whose log shows which pairs were applied and in what order. The fixture gives each test a fresh
 * registry and memory database, and ErrorCapture holds the reports a case is expected to raise.
 */
#include <gtest/gtest.h>

#include "fileio/deserializer_buffer.h"
#include "fileio/serializer_array.h"
#include "persist_test_support.h"
#include "support/error_capture.h"

using namespace persist_test;

namespace {

// Lists a property with an empty path between two good ones.
class Gappy : public Thing {
public:
	String get_type() const override { return "Gappy"; }
	void get_property_list(List<PropertyInfo> *p_list) const override {
		p_list->push_back(PropertyInfo(Variant::STRING, "name"));
		p_list->push_back(PropertyInfo(Variant::INT, ""));
		// Default usage here, unlike in Thing, so a USAGE_SERIALIZE stream must carry it. Its
		// presence proves that writing goes on past the empty path.
		p_list->push_back(PropertyInfo(Variant::INT, "secret", USAGE_DEFAULT));
	}
};

// Stored under a different type name than its class name.
class Renamed : public Thing {
public:
	String get_type() const override { return "Renamed"; }
	String persist_as() const override { return "Thing"; }
};

// The integer 3 as a stream value: the type tag 0x02, then four bytes with the lowest first.
const Bytes INT3 = { 0x02, 0x03, 0x00, 0x00, 0x00 };

// The expectation sits inside the callback, so every caller also checks that serialize returned
// OK.
Bytes stream_of(const IAPI &p_object, unsigned int p_mask) {
	return written([&](Serializer *s) { EXPECT_EQ(p_object.serialize(s, p_mask), OK); });
}

} // namespace

class PropertyStreamTest : public PersistTest {};

TEST_F(PropertyStreamTest, UsageMaskPicksTheProperties) {
	IRef<Thing> t = make_thing(3, "n");
	t->secret = 5;
	// Both Variants are unset, and a NIL value is the single tag byte 0x00. The properties are
	// still written, not skipped.
	const Bytes tail_nil = cat({ mstr("ref"), { 0x00 }, mstr("items"), { 0x00 } });
	const struct {
		unsigned int mask;
		Bytes bytes;
	} cases[] = {
		{ IAPI::USAGE_SERIALIZE, cat({ mstr("Thing"), mstr("size"), INT3, mstr("name"), { 0x04 }, mstr("n"), tail_nil, mstr("") }) },
		// The SQL store's mask: "size" is general and creation only.
		{ IAPI::USAGE_DATABASE, cat({ mstr("Thing"), mstr("name"), { 0x04 }, mstr("n"), tail_nil, mstr("") }) },
		{ IAPI::USAGE_PERSISTENT, cat({ mstr("Thing"), mstr("secret"), { 0x02, 0x05, 0x00, 0x00, 0x00 }, mstr("") }) },
		{ IAPI::USAGE_NETWORK, cat({ mstr("Thing"), mstr("") }) },
		{ 0, cat({ mstr("Thing"), mstr("") }) },
	};
	// A property is written when its usage shares a bit with the mask. With no match, as for
	// USAGE_NETWORK or 0, the type name and the closing empty path remain.
	for (const auto &c : cases) {
		EXPECT_EQ(stream_of(*t.ptr(), c.mask), c.bytes) << c.mask;
	}
}

TEST_F(PropertyStreamTest, TypeNameIsThePersistName) {
	IRef<Renamed> r(memnew(Renamed));
	// Mask 0 leaves out the properties, so the stream shows just the leading name, which comes
	// from persist_as and not from get_type.
	EXPECT_EQ(stream_of(*r.ptr(), 0), cat({ mstr("Thing"), mstr("") }));
}

TEST_F(PropertyStreamTest, EmptyPathIsReportedOncePerStreamAndLeftOut) {
	IRef<Gappy> g(memnew(Gappy));
	g->name = "g";
	g->secret = 3;
	ErrorCapture cap;
	Bytes b = stream_of(*g.ptr(), IAPI::USAGE_SERIALIZE);
	EXPECT_EQ(b, cat({ mstr("Gappy"), mstr("name"), { 0x04 }, mstr("g"), mstr("secret"), INT3, mstr("") }));
	ASSERT_EQ(cap.messages(), (std::vector<std::string>{ "Condition ' path==\"\" ' failed. Continuing..:" }));
	EXPECT_EQ(cap.reports()[0].file, "types/iapi/iapi.cpp");
	// Even a mask that would skip it reports it.
	cap.clear();
	stream_of(*g.ptr(), 0);
	EXPECT_EQ(cap.count(), 1u);
}

TEST_F(PropertyStreamTest, ReadingAppliesEveryPairInStreamOrderWhateverTheTypeName) {
	// The type name does not match Thing, and "unknown" is a path that Thing does not handle. The
	// pair is still passed to set, which logs a path before comparing it.
	Bytes b = cat({ mstr("SomethingElse"), mstr("name"), { 0x04 }, mstr("x"), mstr("unknown"), { 0x01, 0x01 }, mstr("size"), INT3, mstr("") });
	IRef<Thing> t = make_thing();
	DeserializerBuffer d(b.data(), (int)b.size());
	ErrorCapture cap;
	EXPECT_EQ(t->deserialize(&d), OK);
	EXPECT_EQ(t->set_log, (std::vector<std::string>{ "name", "unknown", "size" }));
	EXPECT_EQ(text(t->name), "x");
	EXPECT_EQ(t->size, 3);
	EXPECT_EQ(d.get_remaining_bytes(), 0);
	EXPECT_EQ(cap.count(), 0u);
}

TEST_F(PropertyStreamTest, StreamCutShortStopsAtTheEmptyPathOfTheShortRead) {
	// The closing empty path is missing. Reading the next path finds no length bytes, reports that
	// and yields an empty string, which ends the loop like a normal terminator, so the result is
	// OK.
	Bytes b = cat({ mstr("Thing"), mstr("name"), { 0x04 }, mstr("x") });
	IRef<Thing> t = make_thing();
	DeserializerBuffer d(b.data(), (int)b.size());
	ErrorCapture cap;
	EXPECT_EQ(t->deserialize(&d), OK);
	EXPECT_EQ(t->set_log, (std::vector<std::string>{ "name" }));
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Condition ' buffer_len<4 ' failed. returned: \"\"" }));
}

TEST_F(PropertyStreamTest, RefusedValueEndsTheReadWithItsError) {
	// 0xEE is not a known type tag. "name" was applied before it and stays applied, while "size"
	// and the later "items" never reach set.
	Bytes b = cat({ mstr("Thing"), mstr("name"), { 0x04 }, mstr("x"), mstr("size"), { 0xEE }, mstr("items"), { 0x00 }, mstr("") });
	IRef<Thing> t = make_thing();
	DeserializerBuffer d(b.data(), (int)b.size());
	ErrorCapture cap;
	EXPECT_EQ(t->deserialize(&d), ERR_INVALID_DATA);
	EXPECT_EQ(t->set_log, (std::vector<std::string>{ "name" }));
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Invalid Variant Type" }));
}

TEST_F(PropertyStreamTest, RoundTripThroughTheStream) {
	IRef<Thing> t = make_thing(3, "round");
	// The listed type of "items" is an array, yet a Vector3 survives the trip, because the stream
	// carries the type of the value itself.
	t->items = Variant(Vector3(1, 2, 3));
	Bytes b = stream_of(*t.ptr(), IAPI::USAGE_SERIALIZE);
	IRef<Thing> back = make_thing();
	DeserializerBuffer d(b.data(), (int)b.size());
	ASSERT_EQ(back->deserialize(&d), OK);
	EXPECT_EQ(back->size, 3);
	EXPECT_EQ(text(back->name), "round");
	EXPECT_EQ(text(back->items.get_string()), "1, 2, 3");
}

TEST_F(PropertyStreamTest, CreationParametersHaveNoTypeName) {
	IRef<Thing> t = make_thing(3, "n");
	// Of Thing's properties only "size" has the creation flag. Gappy lists none, so its output is
	// the terminator alone.
	EXPECT_EQ(written([&](Serializer *s) { EXPECT_EQ(t->serialize_creation_params(s), OK); }), cat({ mstr("size"), INT3, mstr("") }));
	IRef<Gappy> g(memnew(Gappy));
	EXPECT_EQ(written([&](Serializer *s) { g->serialize_creation_params(s); }), mstr(""));
}

TEST_F(PropertyStreamTest, CreationParametersAreReadIntoTheTableKeepingOtherEntries) {
	Bytes b = cat({ mstr("size"), INT3, mstr("name"), { 0x04 }, mstr("p"), mstr("") });
	Table<String, Variant> params;
	params["kept"] = Variant(1);
	// Starts as a string, to show that reading replaces the whole entry, type included, instead of
	// converting the new value to the old type.
	params["size"] = Variant("old");
	DeserializerBuffer d(b.data(), (int)b.size());
	EXPECT_EQ(IAPI::deserialize_creation_params(&d, params), OK);
	EXPECT_EQ(params.size(), 3);
	EXPECT_EQ(params["kept"].get_int(), 1);
	EXPECT_EQ(params["size"].get_type(), Variant::INT);
	EXPECT_EQ(params["size"].get_int(), 3);
	EXPECT_EQ(text(params["name"].get_string()), "p");

	// A NIL value makes a NIL entry, not the old value.
	Bytes nil = cat({ mstr("kept"), { 0x00 }, mstr("") });
	DeserializerBuffer dn(nil.data(), (int)nil.size());
	EXPECT_EQ(IAPI::deserialize_creation_params(&dn, params), OK);
	EXPECT_TRUE(params["kept"].is_nil());

	Bytes bad = cat({ mstr("size"), { 0x09 } });
	DeserializerBuffer db_(bad.data(), (int)bad.size());
	ErrorCapture cap;
	EXPECT_EQ(IAPI::deserialize_creation_params(&db_, params), ERR_INVALID_DATA);
}

// --- Dependencies ---

TEST_F(PropertyStreamTest, DependencyThroughAnUnstoredHolder) {
	// Giving the object an ID is enough to make it count as stored; no database record is needed.
	// The holder has no ID, so the search goes through it and finds 7.
	IRef<Thing> stored = make_thing();
	stored->set_ID(7);
	IRef<Thing> holder = make_thing();
	holder->ref = Variant(stored);
	IRef<Thing> t = make_thing();
	t->ref = Variant(holder);
	List<int> deps;
	t->get_dependency_list(&deps);
	EXPECT_EQ(to_vector(deps), (std::vector<int>{ 7 }));
}

// The list starts with 1, which must survive because IDs are appended. The plain integer 5 is no
// reference and adds nothing, and the object with ID 3 is added once for each time it occurs.
TEST_F(PropertyStreamTest, DependenciesFromAVariantArrayInOrderWithRepeats) {
	IRef<Thing> three = make_thing();
	three->set_ID(3);
	IRef<Thing> nine = make_thing(0, "nine");
	db->put(9, nine);
	IRef<Thing> t = make_thing();
	DVector<Variant> items;
	items.push_back(Variant(three));
	items.push_back(Variant(5));
	items.push_back(Variant(three));
	items.push_back(Variant(IObjOnDemand(9)));
	t->items.set_variant_array(items);
	ErrorCapture cap;
	List<int> deps;
	deps.push_back(1);
	t->get_dependency_list(&deps);
	EXPECT_EQ(to_vector(deps), (std::vector<int>{ 1, 3, 3, 9 }));
	// The lazy reference was loaded to learn its ID.
	EXPECT_EQ(db->load_calls, 1);
	EXPECT_EQ(cap.count(), 0u);
}

TEST_F(PropertyStreamTest, UnstoredObjectsReferringToEachOtherAddNoDependency) {
	IRef<Thing> stored = make_thing();
	stored->set_ID(4);
	IRef<Thing> a = make_thing();
	IRef<Thing> b = make_thing();
	a->ref = Variant(b);
	b->ref = Variant(a);
	// Hangs off the far side of the cycle, so finding 4 shows that the rest of b is still searched
	// after its reference back to a is cut off.
	b->items = varray({ Variant(stored) });
	ErrorCapture cap;
	List<int> deps;
	a->get_dependency_list(&deps);
	EXPECT_EQ(to_vector(deps), (std::vector<int>{ 4 }));
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Cyclic reference between unstored objects: no dependency added." }));
	// The two objects hold counted references to each other. Clearing one side lets both be
	// released.
	a->ref = Variant();
}
