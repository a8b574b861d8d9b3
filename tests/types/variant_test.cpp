/*
 * Checks a value type that can hold one of many kinds, from nil and numbers to arrays, images and
 * object references. Most tests are tables of cases: a callable builds or touches a Variant while
 * an ErrorCapture is active, and the kind, the text form and the exact reports are then compared.
 * The later tests turn to ownership, where array blocks are shared until a write and objects are
 * counted by reference. Those use a small object class that counts its live instances, and a
 * fixture that sets up the record owner before each test and checks afterwards that no instance is
 * left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <climits>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "support/error_capture.h"
#include "types/iapi/iobj_on_demand.h"
#include "types/iapi/iref.h"
#include "types/iapi/test_owner.h"
#include "types/variant.h"

namespace {

// 64-bit integers and size_t pick one constructor, never an ambiguous set.
static_assert(std::is_convertible<long, Variant>::value, "long");
static_assert(std::is_convertible<unsigned long, Variant>::value, "unsigned long");
static_assert(std::is_convertible<size_t, Variant>::value, "size_t");
static_assert(std::is_convertible<int64_t, Variant>::value, "int64_t");
static_assert(std::is_convertible<uint64_t, Variant>::value, "uint64_t");
// is_convertible demands an implicit conversion with a single best match, so adding another
// conversion operator of equal rank makes these fail at compile time.
static_assert(std::is_convertible<Variant, int64_t>::value, "to int64_t");
static_assert(std::is_convertible<Variant, size_t>::value, "to size_t");

std::string text(const String &p_string) {
	// The characters are copied into the std::string before the statement ends, so no pointer into
	// the temporary UTF-8 result gets out.
	return p_string.utf8().get_data();
}

std::string text_of(const Variant &p_variant) {
	return text(p_variant.get_string());
}

typedef std::vector<std::string> Reports;

// Answers "IAPI" so that the record owner accepts it.
class Gizmo : public IObj {
public:
	// Raised by the constructor and lowered by the destructor, so a test can tell the moment an
	// object dies.
	static int alive;
	int id;
	// Lets one object hold the last reference to another, for the tests where releasing the old
	// value would take the new one with it.
	IObjRef child;
	// Lets an assignment read from a Variant that lives inside the object the target is about to
	// release.
	Variant value;

	String get_type() const override { return "Gizmo"; }
	bool is_type(String p_type) const override {
		return p_type == "Gizmo" || p_type == "IAPI" || IObj::is_type(p_type);
	}
	Error serialize(Serializer *, unsigned int) const override { return OK; }
	Error deserialize(Deserializer *) override { return OK; }
	int get_ID() const override { return id; }

	// An object made without an ID reports -1, which also shows in its text as "Gizmo:-1".
	explicit Gizmo(int p_id = -1) :
			id(p_id) { alive++; }
	~Gizmo() override { alive--; }
};
int Gizmo::alive = 0;

class VariantTest : public ::testing::Test {
protected:
	// Must exist before a test makes its first object reference, and must outlast the references
	// that the test body holds.
	std::unique_ptr<TestOwner> owner;

	void SetUp() override {
		owner.reset(new TestOwner);
		Gizmo::alive = 0;
	}
	void TearDown() override {
		// The locals of the test body are already destroyed here, so an instance still alive means
		// a reference was lost. The count is read before the owner goes.
		EXPECT_EQ(Gizmo::alive, 0);
		owner.reset();
	}
};

// --- Construction ---

struct MakeCase {
	const char *name;
	// A callable and not a ready value, so that construction happens while the reports are being
	// captured.
	std::function<Variant()> make;
	Variant::Type type;
	std::string text;
	// The exact messages expected, in order; an empty list means the construction must be silent.
	Reports reports;
};

TEST_F(VariantTest, ConstructionGivesKindTextAndReports) {
	Matrix4 counting;
	for (int i = 0; i < 16; i++) {
		// Storage runs column by column while the text runs row by row, so the first row printed
		// is elements 0, 4, 8 and 12.
		counting.elements[i] = (float)i;
	}
	const Reports none;
	const Reports too_large = { "Value too large!" };
	// Integers are kept in 32 bits. A 64-bit source that does not fit keeps its low 32 bits and is
	// reported: 0x100000000 becomes 0, and -2147483649 becomes 2147483647. An unsigned int wraps
	// silently, so 3000000000u gives 3000000000 - 4294967296 = -1294967296 with no report, while
	// the same number as a size_t gives the same result with one. A refused array length or an
	// unknown type code leaves the value nil.
	const std::vector<MakeCase> cases = {
		{ "nil", [] { return Variant(); }, Variant::NIL, "<nil>", none },
		{ "true", [] { return Variant(true); }, Variant::BOOL, "true", none },
		{ "false", [] { return Variant(false); }, Variant::BOOL, "false", none },
		{ "signed char", [] { return Variant((signed char)-5); }, Variant::INT, "-5", none },
		{ "unsigned char", [] { return Variant((unsigned char)200); }, Variant::INT, "200", none },
		{ "short", [] { return Variant((short)-300); }, Variant::INT, "-300", none },
		{ "unsigned short", [] { return Variant((unsigned short)65535); }, Variant::INT, "65535", none },
		{ "int", [] { return Variant(-7); }, Variant::INT, "-7", none },
		{ "unsigned int wraps", [] { return Variant(3000000000u); }, Variant::INT, "-1294967296", none },
		{ "long long small", [] { return Variant(-5LL); }, Variant::INT, "-5", none },
		{ "long long max", [] { return Variant(2147483647LL); }, Variant::INT, "2147483647", none },
		{ "long long min", [] { return Variant(-2147483648LL); }, Variant::INT, "-2147483648", none },
		{ "long long 2^32", [] { return Variant(0x100000000LL); }, Variant::INT, "0", too_large },
		{ "long long below", [] { return Variant(-2147483649LL); }, Variant::INT, "2147483647", too_large },
		{ "unsigned long long small", [] { return Variant(5ULL); }, Variant::INT, "5", none },
		{ "unsigned long long 2^31", [] { return Variant(2147483648ULL); }, Variant::INT, "-2147483648", too_large },
		{ "long 2^32", [] { return Variant(0x100000000L); }, Variant::INT, "0", too_large },
		{ "long small", [] { return Variant(-5L); }, Variant::INT, "-5", none },
		{ "int64_t", [] { return Variant((int64_t)-3000000000LL); }, Variant::INT, "1294967296", too_large },
		{ "size_t small", [] { return Variant((size_t)12); }, Variant::INT, "12", none },
		{ "size_t large", [] { return Variant((size_t)3000000000u); }, Variant::INT, "-1294967296", too_large },
		{ "unsigned long max", [] { return Variant(~0UL); }, Variant::INT, "-1", too_large },
		{ "float", [] { return Variant(1.5f); }, Variant::REAL, "1.5", none },
		{ "double", [] { return Variant(-2.25); }, Variant::REAL, "-2.25", none },
		{ "C string", [] { return Variant("abc"); }, Variant::STRING, "abc", none },
		{ "wide string", [] { return Variant(L"wide"); }, Variant::STRING, "wide", none },
		{ "String", [] { return Variant(String("s t")); }, Variant::STRING, "s t", none },
		{ "empty String", [] { return Variant(String()); }, Variant::STRING, "", none },
		{ "Vector3", [] { return Variant(Vector3(1, 2.5f, -3)); }, Variant::VECTOR3, "1, 2.5, -3", none },
		{ "Matrix4 row by row", [&] { return Variant(counting); }, Variant::MATRIX4,
				"0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15", none },
		{ "Plane", [] { return Variant(Plane(1, 2, 3, 4)); }, Variant::PLANE, "1, 2, 3, 4", none },
		{ "Rect3", [] { return Variant(Rect3(Vector3(1, 2, 3), Vector3(4, 5, 6))); }, Variant::RECT3, "1, 2, 3:4, 5, 6", none },
		{ "Quat", [] { return Variant(Quat(0.5f, 0, 0, 1)); }, Variant::QUAT, "0.5, 0, 0, 1", none },
		{ "Color", [] { return Variant(Color(1, 2, 3, 255)); }, Variant::COLOR, "1, 2, 3, 255", none },
		{ "Image", [] { return Variant(Image(2, 3, Image::FORMAT_RGB)); }, Variant::IMAGE, "Image: 2x3x2", none },
		{ "empty Image", [] { return Variant(Image()); }, Variant::IMAGE, "Image: 0x0x0", none },
		{ "null IObjRef", [] { return Variant(IObjRef()); }, Variant::IOBJ, "<null IObj>", none },
		{ "IObjOnDemand", [] { return Variant(IObjOnDemand(7)); }, Variant::IOBJ_OD, "IObjOD: 7", none },
		{ "IObjOnDemand none", [] { return Variant(IObjOnDemand()); }, Variant::IOBJ_OD, "IObjOD: -1", none },
		{ "INT_ARRAY of 3", [] { return Variant(Variant::INT_ARRAY, 3); }, Variant::INT_ARRAY, "(0, 0, 0)", none },
		{ "INT_ARRAY of 0", [] { return Variant(Variant::INT_ARRAY, 0); }, Variant::NIL, "<nil>",
				{ "Condition ' p_len <= 0 ' failed." } },
		{ "unknown code", [] { return Variant((Variant::Type)5); }, Variant::NIL, "<nil>", { "Forgot something?" } },
	};
	for (const MakeCase &c : cases) {
		SCOPED_TRACE(c.name);
		// The capture has to start before make() runs, since the reports come from the
		// constructor.
		ErrorCapture cap;
		Variant v = c.make();
		EXPECT_EQ(v.get_type(), c.type);
		EXPECT_EQ(text_of(v), c.text);
		EXPECT_EQ(cap.messages(), c.reports);
		for (const ErrorCapture::Report &r : cap.reports()) {
			// The reported file shows that the message was raised by the Variant code itself and
			// not by a type it calls.
			EXPECT_EQ(r.file, "types/variant.cpp");
		}
	}
}

struct CreateCase {
	Variant::Type type;
	// Matters for the array kinds only; the other kinds accept 0 without a report.
	int len;
	std::string text;
	// size() counts array elements and is 0 for everything that is not an array, strings and
	// images included.
	int size;
};

TEST_F(VariantTest, CreateGivesDefaultContent) {
	// Defaults are not all zeros: the matrix and the quaternion start as identity, a colour starts
	// opaque with alpha 255, and an on-demand reference starts with ID -1. Array elements start as
	// the default of their type, so two empty strings print as "{, }".
	const std::vector<CreateCase> cases = {
		{ Variant::NIL, 0, "<nil>", 0 },
		{ Variant::BOOL, 0, "false", 0 },
		{ Variant::INT, 0, "0", 0 },
		{ Variant::REAL, 0, "0", 0 },
		{ Variant::STRING, 0, "", 0 },
		{ Variant::INT_ARRAY, 1, "(0)", 1 },
		{ Variant::REAL_ARRAY, 2, "(0, 0)", 2 },
		{ Variant::STRING_ARRAY, 2, "{, }", 2 },
		{ Variant::BYTE_ARRAY, 3, "(0, 0, 0)", 3 },
		{ Variant::VARIANT_ARRAY, 2, "(<nil>, <nil>)", 2 },
		{ Variant::VECTOR3, 0, "0, 0, 0", 0 },
		{ Variant::MATRIX4, 0, "1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1", 0 },
		{ Variant::PLANE, 0, "0, 0, 0, 0", 0 },
		{ Variant::RECT3, 0, "0, 0, 0:0, 0, 0", 0 },
		{ Variant::QUAT, 0, "0, 0, 0, 1", 0 },
		{ Variant::COLOR, 0, "0, 0, 0, 255", 0 },
		{ Variant::IMAGE, 0, "Image: 0x0x0", 0 },
		{ Variant::IOBJ, 0, "<null IObj>", 0 },
		{ Variant::IOBJ_OD, 0, "IObjOD: -1", 0 },
	};
	for (const CreateCase &c : cases) {
		SCOPED_TRACE(text(Variant::get_type_string(c.type)));
		ErrorCapture cap;
		// Created over an old value, which goes first.
		Variant v(Vector3(9, 9, 9));
		// The vector must be released and replaced even when the new kind is NIL.
		v.create(c.type, c.len);
		EXPECT_EQ(v.get_type(), c.type);
		EXPECT_EQ(v.is_nil(), c.type == Variant::NIL);
		EXPECT_EQ(text_of(v), c.text);
		EXPECT_EQ(v.size(), c.size);
		EXPECT_EQ(cap.count(), 0u);
	}
}

TEST_F(VariantTest, CreateRefusesEmptyArraysAndUnknownCodes) {
	// Each array kind is tried, because a missing length check in one of them would not show in
	// the others.
	const Variant::Type arrays[] = { Variant::INT_ARRAY, Variant::REAL_ARRAY, Variant::STRING_ARRAY,
		Variant::BYTE_ARRAY, Variant::VARIANT_ARRAY };
	for (Variant::Type t : arrays) {
		// (length, report): below 1, and past the bound however large.
		const std::pair<int, const char *> refused[] = { { 0, "Condition ' p_len <= 0 ' failed." },
			{ -1, "Condition ' p_len <= 0 ' failed." },
			{ Variant::MAX_ARRAY_LEN + 1, "Condition ' p_len > MAX_ARRAY_LEN ' failed." },
			{ INT_MAX, "Condition ' p_len > MAX_ARRAY_LEN ' failed." } };
		for (const auto &c : refused) {
			SCOPED_TRACE(text(Variant::get_type_string(t)) + " " + std::to_string(c.first));
			ErrorCapture cap;
			// Starting from a filled array shows that a refused create still drops the old
			// content: the result is nil, not the former two elements.
			Variant v(Variant::INT_ARRAY, 2);
			v.create(t, c.first);
			EXPECT_TRUE(v.is_nil());
			// Exactly one report is expected, so a length that fails one check must not run on
			// into a second.
			EXPECT_EQ(cap.messages(), Reports{ c.second });
		}
	}
	// None of these numbers names a kind. The old integer is dropped here too, and the value ends
	// as nil.
	for (int code : { 5, 19, 45, 102, -1 }) {
		ErrorCapture cap;
		Variant v(3);
		v.create((Variant::Type)code);
		EXPECT_TRUE(v.is_nil());
		EXPECT_EQ(cap.messages(), Reports{ "Forgot something?" });
	}
}

TEST_F(VariantTest, TypeStrings) {
	// The codes are held as int so that numbers outside the enumeration can stand beside real
	// ones; those must give an empty string. AABB and RECT3 share one name.
	const std::vector<std::pair<int, std::string>> cases = {
		{ Variant::NIL, "void" }, { Variant::BOOL, "bool" }, { Variant::INT, "int" }, { Variant::REAL, "real_t" },
		{ Variant::STRING, "String" }, { Variant::INT_ARRAY, "int[]" }, { Variant::REAL_ARRAY, "real_t[]" },
		{ Variant::STRING_ARRAY, "String[]" }, { Variant::BYTE_ARRAY, "byte[]" }, { Variant::VARIANT_ARRAY, "Variant[]" },
		{ Variant::VECTOR3, "Vector3" }, { Variant::MATRIX4, "Matrix4" }, { Variant::PLANE, "Plane" },
		{ Variant::RECT3, "Rect3" }, { Variant::AABB, "Rect3" }, { Variant::QUAT, "Quat" }, { Variant::COLOR, "Color" },
		{ Variant::IMAGE, "Image" }, { Variant::IOBJ, "IObj" }, { Variant::IOBJ_OD, "IObjOnDemand" },
		{ 5, "" }, { 102, "" }, { -1, "" },
	};
	for (const auto &c : cases) {
		EXPECT_EQ(text(Variant::get_type_string((Variant::Type)c.first)), c.second) << c.first;
	}
}

// --- Scalar getters ---

struct ScalarCase {
	const char *name;
	std::function<Variant()> make;
	int as_int;
	// Set when get_int() must report "Incompatible Types"; the value in as_int is then the
	// fallback.
	bool int_reports;
	double as_real;
	bool real_reports;
	bool as_bool;
	bool bool_reports;
};

TEST_F(VariantTest, ScalarGettersConvertOrReport) {
	const double nan = std::numeric_limits<double>::quiet_NaN();
	// The three getters treat nil differently: get_int() gives 0 silently, while get_real() and
	// get_bool() report it. Reals are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. NaN
	// becomes 0 as an integer but counts as true, because it is not equal to zero. Strings are not
	// parsed as numbers.
	const std::vector<ScalarCase> cases = {
		{ "nil", [] { return Variant(); }, 0, false, 0.0, true, false, true },
		{ "true", [] { return Variant(true); }, 1, false, 1.0, false, true, false },
		{ "false", [] { return Variant(false); }, 0, false, 0.0, false, false, false },
		{ "int 0", [] { return Variant(0); }, 0, false, 0.0, false, false, false },
		{ "int -3", [] { return Variant(-3); }, -3, false, -3.0, false, true, false },
		{ "real 2.9", [] { return Variant(2.9); }, 2, false, 2.9, false, true, false },
		{ "real -2.9", [] { return Variant(-2.9); }, -2, false, -2.9, false, true, false },
		{ "real 0", [] { return Variant(0.0); }, 0, false, 0.0, false, false, false },
		// Out of the 32-bit range: the nearest end, never an undefined cast.
		{ "real 1e20", [] { return Variant(1e20); }, INT32_MAX, false, 1e20, false, true, false },
		{ "real -1e20", [] { return Variant(-1e20); }, INT32_MIN, false, -1e20, false, true, false },
		{ "real nan", [&] { return Variant(nan); }, 0, false, nan, false, true, false },
		{ "string", [] { return Variant("abc"); }, 0, true, 0.0, true, false, true },
		{ "vector", [] { return Variant(Vector3()); }, 0, true, 0.0, true, false, true },
		{ "int array", [] { return Variant(Variant::INT_ARRAY, 1); }, 0, true, 0.0, true, false, true },
		{ "iobj", [] { return Variant(IObjRef()); }, 0, true, 0.0, true, false, true },
	};
	const Reports incompatible = { "Incompatible Types" };
	for (const ScalarCase &c : cases) {
		SCOPED_TRACE(c.name);
		Variant v = c.make();
		{
			// Each getter has its own capture, so a report from one cannot be mistaken for a
			// report from the next.
			ErrorCapture cap;
			EXPECT_EQ(v.get_int(), c.as_int);
			EXPECT_EQ(cap.messages(), c.int_reports ? incompatible : Reports());
		}
		{
			ErrorCapture cap;
			double r = v.get_real();
			// NaN is unequal even to itself, so an equality check could not pass for that case.
			if (std::isnan(c.as_real)) {
				EXPECT_TRUE(std::isnan(r));
			} else {
				EXPECT_EQ(r, c.as_real);
			}
			EXPECT_EQ(cap.messages(), c.real_reports ? incompatible : Reports());
		}
		{
			ErrorCapture cap;
			EXPECT_EQ(v.get_bool(), c.as_bool);
			EXPECT_EQ(cap.messages(), c.bool_reports ? incompatible : Reports());
		}
	}
}

TEST_F(VariantTest, ConversionOperatorsFollowTheGetters) {
	Variant v(300);
	// 300 is 256 + 44, so both 8-bit conversions keep 44, while the 16-bit ones hold the whole
	// number.
	EXPECT_EQ((Uint8)v, 44);
	EXPECT_EQ((Sint8)v, 44);
	EXPECT_EQ((Sint16)v, 300);
	EXPECT_EQ((Uint16)v, 300);
	EXPECT_EQ((int64_t)v, 300);
	EXPECT_EQ((size_t)v, 300u);
	EXPECT_EQ((double)v, 300.0);
	EXPECT_EQ((float)v, 300.0f);
	EXPECT_TRUE((bool)v);
	// The sign must survive the widening: -1 stays -1 and does not turn into 4294967295.
	int64_t negative = Variant(-1);
	EXPECT_EQ(negative, -1);
	// The unsigned conversion keeps the bit pattern, so -1 reads as all ones.
	uint32_t wrapped = Variant(-1);
	EXPECT_EQ(wrapped, 0xFFFFFFFFu);
	String s = Variant(-2.5);
	EXPECT_EQ(text(s), "-2.5");
	Vector3 vec = Variant(Vector3(1, 2, 3));
	EXPECT_EQ(vec.y, 2.0f);
	Color c = Variant(Color(4, 5, 6, 7));
	EXPECT_EQ(c.a, 7);
	{
		ErrorCapture cap;
		// A failed conversion looks like a valid 0 to the caller; the report is the one sign that
		// something went wrong.
		int i = Variant("x");
		EXPECT_EQ(i, 0);
		EXPECT_EQ(cap.messages(), Reports{ "Incompatible Types" });
	}
}

// --- Typed getters of the payload kinds ---

struct WrongKindCase {
	const char *name;
	// Calls one getter on a value of the wrong kind and tells whether the result equals that
	// type's default.
	std::function<bool(const Variant &)> get_is_default;
	std::string report;
};

TEST_F(VariantTest, TypedGettersReportOtherKindsAndGiveDefaults) {
	// The expected texts quote the failed condition exactly as it is spelled in the code, down to
	// the lack of spaces around "!=", so reformatting that code changes them. The fallback of the
	// on-demand getter has ID 0, unlike a default IObjOnDemand, whose ID is -1.
	const std::vector<WrongKindCase> cases = {
		{ "int array", [](const Variant &v) { return v.get_int_array().size() == 0; },
				"Condition ' _type!=INT_ARRAY ' failed. returned: DVector<int>()" },
		{ "real array", [](const Variant &v) { return v.get_real_array().size() == 0; },
				"Condition ' _type!=REAL_ARRAY ' failed. returned: DVector<double>()" },
		{ "string array", [](const Variant &v) { return v.get_string_array().size() == 0; },
				"Condition ' _type!=STRING_ARRAY ' failed. returned: DVector<String>()" },
		{ "byte array", [](const Variant &v) { return v.get_byte_array().size() == 0; },
				"Condition ' _type!=BYTE_ARRAY ' failed. returned: DVector<Uint8>()" },
		{ "variant array", [](const Variant &v) { return v.get_variant_array().size() == 0; },
				"Condition ' _type!=VARIANT_ARRAY ' failed. returned: DVector<Variant>()" },
		{ "vector3", [](const Variant &v) { Vector3 r = v.get_vector3(); return r.x == 0 && r.y == 0 && r.z == 0; },
				"Condition ' _type!=VECTOR3 ' failed. returned: Vector3()" },
		{ "matrix4", [](const Variant &v) { return v.get_matrix4().cmp(Matrix4()); },
				"Condition ' _type!=MATRIX4 ' failed. returned: Matrix4()" },
		{ "plane", [](const Variant &v) { Plane p = v.get_plane(); return p.normal.x == 0 && p.normal.y == 0 && p.normal.z == 0 && p.d == 0; },
				"Condition ' _type!=PLANE ' failed. returned: Plane()" },
		{ "rect3", [](const Variant &v) { Rect3 r = v.get_rect3(); return r.pos.x == 0 && r.size.x == 0 && r.size.z == 0; },
				"Condition ' _type!=RECT3 ' failed. returned: Rect3()" },
		{ "quat", [](const Variant &v) { return v.get_quat().is_identity(); },
				"Condition ' _type!=QUAT ' failed. returned: Quat()" },
		{ "color", [](const Variant &v) { Color c = v.get_color(); return c.r == 0 && c.g == 0 && c.b == 0 && c.a == 255; },
				"Condition ' _type!=COLOR ' failed. returned: Color()" },
		{ "image", [](const Variant &v) { return v.get_image().empty(); },
				"Condition ' _type!=IMAGE ' failed. returned: Image()" },
		{ "iobj", [](const Variant &v) { return v.get_IOBJ().is_null(); },
				"Condition ' _type!=IOBJ ' failed. returned: IObjRef()" },
		{ "iobj on demand", [](const Variant &v) { IObjOnDemand od = v.get_IOBJ_OD(); return od.get_ID() == 0 && !od.is_loaded(); },
				"Condition ' _type!=IOBJ_OD ' failed. returned: ObjID()" },
	};
	// A string serves as the wrong kind for the whole list, since no getter in it reads strings.
	const Variant wrong_kind("text");
	for (const WrongKindCase &c : cases) {
		SCOPED_TRACE(c.name);
		ErrorCapture cap;
		EXPECT_TRUE(c.get_is_default(wrong_kind));
		EXPECT_EQ(cap.messages(), Reports{ c.report });
		// A refused read must leave the value's own kind alone.
		EXPECT_EQ(wrong_kind.get_type(), Variant::STRING);
	}
}

TEST_F(VariantTest, TypedGettersGiveTheValue) {
	ErrorCapture cap;
	EXPECT_EQ(Variant(Vector3(1, 2, 3)).get_vector3().z, 3.0f);
	Matrix4 m;
	// One element away from the identity, so a getter that gave back a default matrix would be
	// noticed.
	m.elements[12] = 5;
	EXPECT_TRUE(Variant(m).get_matrix4().cmp(m));
	EXPECT_EQ(Variant(Plane(0, 1, 0, 2)).get_plane().d, 2.0f);
	EXPECT_EQ(Variant(Rect3(Vector3(1, 2, 3), Vector3(4, 5, 6))).get_rect3().size.y, 5.0f);
	EXPECT_TRUE(Variant(Quat(1, 0, 0, 0)).get_quat().cmp(Quat(1, 0, 0, 0)));
	EXPECT_EQ(Variant(Color(1, 2, 3, 4)).get_color().b, 3);
	EXPECT_EQ(Variant(Image(4, 2, Image::FORMAT_RGBA)).get_image().get_width(), 4);
	EXPECT_EQ(Variant(IObjOnDemand(9)).get_IOBJ_OD().get_ID(), 9);
	EXPECT_EQ(Variant("x").get_string(), String("x"));
	// NIL gives the null reference without a report.
	EXPECT_TRUE(Variant().get_IOBJ().is_null());
	// A Variant that holds a null reference has kind IOBJ, unlike the nil one above, yet reads the
	// same.
	EXPECT_TRUE(Variant(IObjRef()).get_IOBJ().is_null());
	EXPECT_EQ(cap.count(), 0u);
}

// --- Arrays: setters, elements, sharing ---

TEST_F(VariantTest, ArraySettersShareTheGivenBlock) {
	ErrorCapture cap;
	DVector<int> ints;
	ints.push_back(1);
	ints.push_back(2);
	Variant v;
	v.set_int_array(ints);
	EXPECT_EQ(v.get_type(), Variant::INT_ARRAY);
	EXPECT_EQ(text_of(v), "(1, 2)");
	// get_mid() identifies the memory block, so equal results mean the array was shared and not
	// copied.
	EXPECT_TRUE(v.get_int_array().get_mid() == ints.get_mid());
	// Writing through the given array copies the block first.
	ints.set(0, 9);
	// The caller's array now has a block of its own holding 9 and 2, while the Variant keeps the
	// original 1 and 2.
	EXPECT_EQ(v.array_get_int(0), 1);

	DVector<double> reals;
	reals.push_back(0.5);
	v.set_real_array(reals);
	EXPECT_EQ(text_of(v), "(0.5)");
	DVector<String> strings;
	strings.push_back("a");
	strings.push_back("b");
	v.set_string_array(strings);
	EXPECT_EQ(text_of(v), "{a, b}");
	DVector<Uint8> bytes;
	bytes.push_back(255);
	v.set_byte_array(bytes);
	EXPECT_EQ(text_of(v), "(255)");
	DVector<Variant> variants;
	variants.push_back(Variant(1));
	variants.push_back(Variant("x"));
	v.set_variant_array(variants);
	EXPECT_EQ(text_of(v), "(1, x)");
	EXPECT_EQ(v.size(), 2);
	EXPECT_EQ(cap.count(), 0u);

	// An empty array is refused as create refuses length 0.
	v.set_int_array(DVector<int>());
	EXPECT_TRUE(v.is_nil());
	// Gives the value content again; otherwise it would already be nil and the next check would
	// prove nothing.
	v = Variant(5);
	v.set_variant_array(DVector<Variant>());
	EXPECT_TRUE(v.is_nil());
	// One report for each of the two empty arrays.
	EXPECT_EQ(cap.messages(), Reports(2, "Condition ' p_len <= 0 ' failed."));
}

TEST_F(VariantTest, ReturnedArraysNeverChangeTheVariant) {
	Variant v(Variant::INT_ARRAY, 2);
	DVector<int> a = v.get_int_array();
	// The getter hands out the shared block itself, so what keeps the two apart is the copy made
	// on the first write.
	EXPECT_TRUE(a.get_mid() == v.get_int_array().get_mid());
	a.set(0, 5);
	EXPECT_EQ(v.array_get_int(0), 0);
	// The write must still reach the caller's array, now in its own block.
	EXPECT_EQ(a.get(0), 5);
}

struct ArraySetCase {
	const char *name;
	Variant::Type kind;
	std::function<Variant()> value;
	// The text of element 1 after the write, as array_get() returns it.
	std::string element;
	Reports reports;
};

TEST_F(VariantTest, ArraySetConvertsToTheElementType) {
	const Reports none;
	const Reports incompatible = { "Incompatible Types" };
	// The value is converted to the element type by the same rules as the scalar getters, which is
	// why nil is silent for an int array but reported for a real one. Bytes keep the low 8 bits of
	// the integer: 300 becomes 44, -1 becomes 255, and 257.9 is first cut to 257 and then becomes
	// 1. A string array takes the text of whatever it is given, and a variant array stores the
	// value unchanged.
	const std::vector<ArraySetCase> cases = {
		{ "int from int", Variant::INT_ARRAY, [] { return Variant(-4); }, "-4", none },
		{ "int from real", Variant::INT_ARRAY, [] { return Variant(-2.9); }, "-2", none },
		{ "int from bool", Variant::INT_ARRAY, [] { return Variant(true); }, "1", none },
		{ "int from nil", Variant::INT_ARRAY, [] { return Variant(); }, "0", none },
		{ "int from string", Variant::INT_ARRAY, [] { return Variant("7"); }, "0", incompatible },
		{ "byte keeps low bits", Variant::BYTE_ARRAY, [] { return Variant(300); }, "44", none },
		{ "byte from -1", Variant::BYTE_ARRAY, [] { return Variant(-1); }, "255", none },
		{ "byte from real", Variant::BYTE_ARRAY, [] { return Variant(257.9); }, "1", none },
		{ "byte from vector", Variant::BYTE_ARRAY, [] { return Variant(Vector3()); }, "0", incompatible },
		{ "real from int", Variant::REAL_ARRAY, [] { return Variant(3); }, "3", none },
		{ "real from real", Variant::REAL_ARRAY, [] { return Variant(0.25); }, "0.25", none },
		{ "real from nil", Variant::REAL_ARRAY, [] { return Variant(); }, "0", incompatible },
		{ "string from int", Variant::STRING_ARRAY, [] { return Variant(5); }, "5", none },
		{ "string from vector", Variant::STRING_ARRAY, [] { return Variant(Vector3(1, 2, 3)); }, "1, 2, 3", none },
		{ "string from nil", Variant::STRING_ARRAY, [] { return Variant(); }, "<nil>", none },
		{ "variant keeps kind", Variant::VARIANT_ARRAY, [] { return Variant(Color(1, 2, 3, 4)); }, "1, 2, 3, 4", none },
	};
	for (const ArraySetCase &c : cases) {
		SCOPED_TRACE(c.name);
		Variant v(c.kind, 2);
		// Built before the capture starts, so that only reports raised by array_set() are
		// compared.
		Variant value = c.value();
		ErrorCapture cap;
		v.array_set(1, value);
		EXPECT_EQ(cap.messages(), c.reports);
		Variant element = v.array_get(1);
		EXPECT_EQ(text_of(element), c.element);
		// The neighbour at index 0 must still hold the default of its array kind.
		EXPECT_EQ(text_of(v.array_get(0)), c.kind == Variant::STRING_ARRAY ? "" : (c.kind == Variant::VARIANT_ARRAY ? "<nil>" : "0"));
		if (c.kind == Variant::VARIANT_ARRAY) {
			// The text alone would not show a conversion to string, so the kind is compared as
			// well.
			EXPECT_EQ(element.get_type(), value.get_type());
		}
	}
	// Kinds of what array_get gives.
	EXPECT_EQ(Variant(Variant::INT_ARRAY, 1).array_get(0).get_type(), Variant::INT);
	// Byte elements come back as INT, the same kind as elements of an int array.
	EXPECT_EQ(Variant(Variant::BYTE_ARRAY, 1).array_get(0).get_type(), Variant::INT);
	EXPECT_EQ(Variant(Variant::REAL_ARRAY, 1).array_get(0).get_type(), Variant::REAL);
	EXPECT_EQ(Variant(Variant::STRING_ARRAY, 1).array_get(0).get_type(), Variant::STRING);
	EXPECT_EQ(Variant(Variant::VARIANT_ARRAY, 1).array_get(0).get_type(), Variant::NIL);
}

TEST_F(VariantTest, TypedElementAccess) {
	ErrorCapture cap;
	Variant ints(Variant::INT_ARRAY, 2);
	ints.array_set_int(1, -8);
	EXPECT_EQ(ints.array_get_int(1), -8);
	Variant reals(Variant::REAL_ARRAY, 2);
	reals.array_set_real(0, 1.25);
	EXPECT_EQ(reals.array_get_real(0), 1.25);
	Variant strings(Variant::STRING_ARRAY, 1);
	strings.array_set_string(0, "q");
	EXPECT_EQ(text(strings.array_get_string(0)), "q");
	Variant bytes(Variant::BYTE_ARRAY, 1);
	bytes.array_set_byte(0, 200);
	EXPECT_EQ(bytes.array_get_byte(0), 200);
	EXPECT_EQ(bytes.array_get(0).get_int(), 200);
	EXPECT_EQ(cap.count(), 0u);

	// The index is the array's to check.
	EXPECT_EQ(ints.array_get_int(2), 0);
	// An index below zero must change nothing. Together with the read past the end above, it makes
	// the two reports counted below.
	ints.array_set_int(-1, 3);
	EXPECT_EQ(text_of(ints), "(0, -8)");
	ASSERT_EQ(cap.count(), 2u);
	EXPECT_EQ(cap.reports()[0].message, "Index p_index out of size (size()).");
	// The file proves that DVector raised the report, so Variant needs no range check of its own
	// here.
	EXPECT_EQ(cap.reports()[0].file, "types/dvector.h");
}

struct ElementKindCase {
	const char *name;
	// A variant of a kind the operation refuses, and its unchanged text.
	std::function<Variant()> target;
	std::string target_text;
	// Performs the refused operation, and for reads also checks the fallback it returns.
	std::function<void(Variant &)> op;
	std::string report;
};

TEST_F(VariantTest, ElementAccessOnOtherKindsReports) {
	// This text mirrors the condition in the Variant code, including the order of the kinds;
	// reordering them there breaks the comparison.
	const std::string any_array = "_type != VARIANT_ARRAY && _type != INT_ARRAY && _type != BYTE_ARRAY && _type != REAL_ARRAY && _type != STRING_ARRAY";
	// A variant array is the wrong kind for every typed operation, a vector
	// for every operation.
	auto variants = [] { return Variant(Variant::VARIANT_ARRAY, 1); };
	auto vector = [] { return Variant(Vector3(1, 2, 3)); };
	// Indexing a const Variant takes the read-only operator, which is expected to fail with the
	// same report as array_get().
	const std::vector<ElementKindCase> cases = {
		{ "get int", variants, "(<nil>)", [](Variant &v) { EXPECT_EQ(v.array_get_int(0), 0); },
				"Condition ' _type != INT_ARRAY ' failed. returned: 0" },
		{ "set int", variants, "(<nil>)", [](Variant &v) { v.array_set_int(0, 1); },
				"Condition ' _type != INT_ARRAY ' failed." },
		{ "get real", variants, "(<nil>)", [](Variant &v) { EXPECT_EQ(v.array_get_real(0), 0.0); },
				"Condition ' _type != REAL_ARRAY ' failed. returned: 0" },
		{ "set real", variants, "(<nil>)", [](Variant &v) { v.array_set_real(0, 1); },
				"Condition ' _type != REAL_ARRAY ' failed." },
		{ "get string", variants, "(<nil>)", [](Variant &v) { EXPECT_TRUE(v.array_get_string(0).empty()); },
				"Condition ' _type != STRING_ARRAY ' failed. returned: \"\"" },
		{ "set string", variants, "(<nil>)", [](Variant &v) { v.array_set_string(0, "a"); },
				"Condition ' _type != STRING_ARRAY ' failed." },
		{ "get byte", variants, "(<nil>)", [](Variant &v) { EXPECT_EQ(v.array_get_byte(0), 0); },
				"Condition ' _type != BYTE_ARRAY ' failed. returned: 0" },
		{ "set byte", variants, "(<nil>)", [](Variant &v) { v.array_set_byte(0, 1); },
				"Condition ' _type != BYTE_ARRAY ' failed." },
		{ "get any", vector, "1, 2, 3", [](Variant &v) { EXPECT_TRUE(v.array_get(0).is_nil()); },
				"Condition ' " + any_array + " ' failed. returned: Variant()" },
		{ "const index", vector, "1, 2, 3", [](Variant &v) { const Variant &c = v; EXPECT_TRUE(c[0].is_nil()); },
				"Condition ' " + any_array + " ' failed. returned: Variant()" },
		{ "set any", vector, "1, 2, 3", [](Variant &v) { v.array_set(0, Variant(1)); },
				"Condition ' " + any_array + " ' failed." },
	};
	for (const ElementKindCase &c : cases) {
		SCOPED_TRACE(c.name);
		Variant v = c.target();
		ErrorCapture cap;
		c.op(v);
		EXPECT_EQ(cap.messages(), Reports{ c.report });
		// A refused write must leave no trace, neither in the elements nor in the kind.
		EXPECT_EQ(text_of(v), c.target_text);
	}
}

TEST_F(VariantTest, CopiesShareArrayBlocksUntilAWrite) {
	const Variant::Type kinds[] = { Variant::INT_ARRAY, Variant::REAL_ARRAY, Variant::STRING_ARRAY,
		Variant::BYTE_ARRAY, Variant::VARIANT_ARRAY };
	for (Variant::Type kind : kinds) {
		SCOPED_TRACE(text(Variant::get_type_string(kind)));
		ErrorCapture cap;
		Variant a(kind, 2);
		// The integer 1 is converted to each element type and prints as "1" in all of them, so one
		// expected text serves every kind.
		a.array_set(0, Variant(1));
		Variant b = a;
		Variant c;
		// One copy is made by the constructor and one by assignment, as both paths have to share
		// the block correctly.
		c = a;
		EXPECT_EQ(text_of(b), text_of(a));
		// This write has to give b its own block first; otherwise a and c would read 7 as well.
		b.array_set(0, Variant(7));
		EXPECT_EQ(text_of(a.array_get(0)), "1");
		EXPECT_EQ(text_of(c.array_get(0)), "1");
		EXPECT_EQ(text_of(b.array_get(0)), "7");
		EXPECT_EQ(cap.count(), 0u);
	}
	// The sharing itself: one block until the write.
	Variant a(Variant::INT_ARRAY, 3);
	Variant b(a);
	EXPECT_TRUE(a.get_int_array().get_mid() == b.get_int_array().get_mid());
	b.array_set_int(0, 7);
	// After the write the two blocks differ, which shows that the copy is made then and not
	// earlier.
	EXPECT_FALSE(a.get_int_array().get_mid() == b.get_int_array().get_mid());
	EXPECT_EQ(a.array_get_int(0), 0);
}

TEST_F(VariantTest, CopiesOfOtherKinds) {
	ErrorCapture cap;
	// Images share the pixel array.
	Image img(2, 2, Image::FORMAT_GRAYSCALE);
	Variant a(img);
	Variant b = a;
	EXPECT_TRUE(a.get_image().get_data().get_mid() == img.get_data().get_mid());
	// The pixel data is still one block after passing from the image to a and on to b.
	EXPECT_TRUE(b.get_image().get_data().get_mid() == img.get_data().get_mid());
	// Math kinds are independent copies.
	Variant m(Matrix4(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1));
	Variant m2 = m;
	m2.set_matrix4(Matrix4());
	// m2 was reset to the identity, where this element is 0, so a shared matrix would show here.
	EXPECT_EQ(m.get_matrix4().elements[12], 1.0f);
	// The arguments fill the matrix column by column, so the 1, 2, 3 of the last column end the
	// first three printed rows.
	EXPECT_EQ(text_of(m), "2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3, 0, 0, 0, 1");
	// Strings, scalars and on-demand references.
	Variant s("txt");
	Variant s2 = s;
	s.set_int(1);
	// Turning s into an integer releases its string; the copy must not lose its text with it.
	EXPECT_EQ(text_of(s2), "txt");
	Variant od(IObjOnDemand(3));
	Variant od2 = od;
	EXPECT_EQ(od2.get_type(), Variant::IOBJ_OD);
	EXPECT_EQ(od2.get_IOBJ_OD().get_ID(), 3);
	EXPECT_EQ(cap.count(), 0u);
}

TEST_F(VariantTest, SelfAssignmentKeepsTheContent) {
	// The makers cover kinds with different storage: a plain number, a string, a matrix, an image,
	// an array and an on-demand reference.
	std::vector<std::function<Variant()>> makers = {
		[] { return Variant(5); },
		[] { return Variant("self"); },
		[] { return Variant(Matrix4()); },
		[] { return Variant(Image(1, 1, Image::FORMAT_RGB)); },
		[] { Variant v(Variant::STRING_ARRAY, 2); v.array_set(0, Variant("a")); return v; },
		[] { return Variant(IObjOnDemand(4)); },
	};
	for (auto &make : makers) {
		Variant v = make();
		std::string before = text_of(v);
		Variant::Type kind = v.get_type();
		Variant &same = v;
		// Source and target are one object, so an assignment that released the old content first
		// would then copy from nothing.
		v = same;
		EXPECT_EQ(v.get_type(), kind);
		EXPECT_EQ(text_of(v), before);
	}
	Variant g(IObjRef(memnew(Gizmo(8))));
	Variant &same = g;
	// g holds the last reference to this object. Dropping it before taking a new one would destroy
	// the object halfway through the assignment.
	g = same;
	EXPECT_EQ(text_of(g), "Gizmo:8");
}

TEST_F(VariantTest, SettersReplaceTheOldContent) {
	ErrorCapture cap;
	// Starts with content that has to be released, and each setter below then replaces a value of
	// another kind.
	Variant v(Variant::VARIANT_ARRAY, 2);
	v.set_string("s");
	EXPECT_EQ(v.get_type(), Variant::STRING);
	// Its own text given back to it.
	v.set_string(v.get_string());
	// The string passed in came from the Variant itself, so its text has to survive the release of
	// the old content.
	EXPECT_EQ(text_of(v), "s");
	v.set_bool(true);
	EXPECT_EQ(text_of(v), "true");
	v.set_int(-1);
	EXPECT_EQ(v.get_type(), Variant::INT);
	v.set_real(0.5);
	EXPECT_EQ(text_of(v), "0.5");
	v.set_vector3(Vector3(1, 1, 1));
	EXPECT_EQ(v.get_type(), Variant::VECTOR3);
	v.set_plane(Plane(0, 0, 1, 1));
	EXPECT_EQ(v.get_type(), Variant::PLANE);
	v.set_rect3(Rect3());
	EXPECT_EQ(v.get_type(), Variant::RECT3);
	v.set_quat(Quat());
	EXPECT_EQ(v.get_type(), Variant::QUAT);
	v.set_color(Color());
	EXPECT_EQ(v.get_type(), Variant::COLOR);
	v.set_image(Image());
	EXPECT_EQ(v.get_type(), Variant::IMAGE);
	v.set_IOBJ(IObjRef());
	EXPECT_EQ(v.get_type(), Variant::IOBJ);
	v.set_IOBJ_OD(IObjOnDemand(2));
	EXPECT_EQ(text_of(v), "IObjOD: 2");
	v.clear();
	EXPECT_TRUE(v.is_nil());
	EXPECT_EQ(v.size(), 0);
	// For nil, textualize() gives an empty string, whereas get_string() gives "<nil>".
	EXPECT_EQ(text(v.textualize()), "");
	EXPECT_EQ(cap.count(), 0u);
}

// --- The writable element operator ---

TEST_F(VariantTest, WritableIndexOnOtherKindsGivesTheFallback) {
	Variant ints(Variant::INT_ARRAY, 2);
	{
		ErrorCapture cap;
		Variant::Element e = ints[0];
		EXPECT_EQ(cap.messages(), Reports{ "Condition ' _type != VARIANT_ARRAY ' failed. returned: _static_variant" });
		EXPECT_TRUE(e.get().is_nil());
		// A value written there goes nowhere: the fallback stays NIL.
		e = Variant(5);
		// The integer array is unchanged as well, because the assignment went to the fallback.
		EXPECT_EQ(text_of(ints), "(0, 0)");
	}
	{
		ErrorCapture cap;
		Variant nil;
		// Even a plain read takes the writable operator when the Variant is not const, so this
		// reports although nothing is written.
		Variant read = nil[3];
		EXPECT_TRUE(read.is_nil());
		EXPECT_EQ(cap.messages(), Reports{ "Condition ' _type != VARIANT_ARRAY ' failed. returned: _static_variant" });
	}
	{
		ErrorCapture cap;
		Variant arr(Variant::VARIANT_ARRAY, 2);
		// Index 2 is one past the end of this array and -1 lies before its start. The write is
		// dropped, the read gives nil, and each raises one report.
		arr[2] = Variant(1);
		Variant read = arr[-1];
		EXPECT_TRUE(read.is_nil());
		EXPECT_EQ(cap.messages(), Reports(2, "Index p_idx out of size (size())."));
		EXPECT_EQ(text_of(arr), "(<nil>, <nil>)");
	}
}

TEST_F(VariantTest, WritableIndexReadsAndReplacesElements) {
	ErrorCapture cap;
	Variant a(Variant::VARIANT_ARRAY, 2);
	a[0] = Variant("x");
	// The plain integer is first turned into a Variant and then stored in the slot.
	a[1] = 3;
	EXPECT_EQ(text_of(a), "(x, 3)");
	EXPECT_EQ(a[1].get().get_int(), 3);
	// Building a Variant from an Element copies the value in the slot, not the link to it.
	Variant copy(a[0]);
	EXPECT_EQ(text_of(copy), "x");

	// Assignment through a shared array changes only this variant's copy.
	Variant b = a;
	b[0] = Variant(Vector3(1, 2, 3));
	EXPECT_EQ(text_of(a), "(x, 3)");
	// There are two elements here, not four: the vector prints as "1, 2, 3" and is followed by the
	// old 3.
	EXPECT_EQ(text_of(b), "(1, 2, 3, 3)");
	// Element to element.
	a[1] = b[0];
	// Assigning one Element to another has to copy the value across; just redirecting the slot
	// would leave a unchanged.
	EXPECT_EQ(text_of(a), "(x, 1, 2, 3)");
	EXPECT_EQ(cap.count(), 0u);
}

TEST_F(VariantTest, AnArrayStoredIntoItselfHoldsItsOldContent) {
	ErrorCapture cap;
	Variant a(Variant::VARIANT_ARRAY, 2);
	a[1] = "x";
	// The value stored shares the old block, so the write must first give a its own copy. Slot 0
	// then holds the old pair of nil and "x", and the outer array holds that pair and "x". Written
	// in place, the block would contain itself, and its reference count could never reach zero.
	a[0] = a;
	EXPECT_EQ(text_of(a), "((<nil>, x), x)");
	Variant b(Variant::VARIANT_ARRAY, 1);
	// The same rule is checked through array_set(), which takes a different path from the Element
	// assignment.
	b.array_set(0, b);
	EXPECT_EQ(text_of(b), "((<nil>))");
	EXPECT_EQ(cap.count(), 0u);
	// No block holds itself: everything is freed (the leak checker sees it).
}

// --- Object references ---

TEST_F(VariantTest, ObjectReferencesAreCounted) {
	ErrorCapture cap;
	Gizmo *g = memnew(Gizmo(42));
	IRef<Gizmo> ref(g);
	IObjShared *record = ref.get_ishared();
	ASSERT_NE(record, nullptr);
	{
		// From a subclass reference: held as IObj.
		Variant v(ref);
		EXPECT_EQ(v.get_type(), Variant::IOBJ);
		EXPECT_EQ(text_of(v), "Gizmo:42");
		// One reference is held by ref and one by v.
		EXPECT_EQ(record->refcount, 2);
		Variant w = v;
		EXPECT_EQ(record->refcount, 3);
		IObjRef back = w.get_IOBJ();
		EXPECT_EQ(back.ptr(), g);
		// The reference returned by get_IOBJ() counts as well: ref, v, w and back make four.
		EXPECT_EQ(record->refcount, 4);
	}
	// The three holders of the inner block are gone, which leaves ref alone.
	EXPECT_EQ(record->refcount, 1);
	// The variant may hold the last reference: clearing it destroys the
	// object.
	Variant last(ref);
	ref.clear();
	// With ref cleared, only the Variant keeps the object alive.
	EXPECT_EQ(Gizmo::alive, 1);
	// Changing to a kind that holds no object must still release the reference, and here that
	// destroys the object at once.
	last.set_int(0);
	EXPECT_EQ(Gizmo::alive, 0);
	// An object without an ID.
	Variant anon = Variant(IObjRef(memnew(Gizmo)));
	EXPECT_EQ(text_of(anon), "Gizmo:-1");
	anon.clear();
	EXPECT_EQ(cap.count(), 0u);
}

TEST_F(VariantTest, SetIOBJTakesAReferenceTheOldObjectHeld) {
	// The variant alone holds the parent, the parent alone the child: the
	// child must be counted before the parent goes with the old value.
	Gizmo *parent = memnew(Gizmo(1));
	// The braces are needed: with parentheses this line would declare a function named v that
	// takes a parameter named parent.
	Variant v{ IObjRef(parent) };
	parent->child = IObjRef(memnew(Gizmo(2)));
	// The argument refers to a member of the parent, and the parent dies during this very call.
	// The new reference must therefore be taken before the old one is released.
	v.set_IOBJ(parent->child);
	// The parent is gone and the child remains, now held by the Variant alone.
	EXPECT_EQ(Gizmo::alive, 1);
	EXPECT_EQ(text_of(v), "Gizmo:2");
	v.clear();
	EXPECT_EQ(Gizmo::alive, 0);
}

TEST_F(VariantTest, AssignmentFromAValueTheOldObjectHeld) {
	// The object is held once directly and once as the element of an array, because the two are
	// released along different paths.
	const std::vector<std::function<Variant(Gizmo *)>> holders = {
		[](Gizmo *g) { return Variant(IObjRef(g)); },
		[](Gizmo *g) { Variant arr(Variant::VARIANT_ARRAY, 1); arr[0] = Variant(IObjRef(g)); return arr; },
	};
	for (const auto &hold : holders) {
		Gizmo *g = memnew(Gizmo(3));
		g->value = Variant("kept");
		Variant v = hold(g);
		// The temporary references made while building v are gone, so v alone decides how long the
		// object lives.
		EXPECT_EQ(Gizmo::alive, 1);
		// v holds the object's last reference; the value lives inside it.
		v = g->value;
		// The assignment released the object, and with it the Variant that served as its source;
		// the text below must have been taken over first.
		EXPECT_EQ(Gizmo::alive, 0);
		EXPECT_EQ(text_of(v), "kept");
	}
}

TEST_F(VariantTest, ObjectsInArraysDieWithTheLastHolder) {
	Variant arr(Variant::VARIANT_ARRAY, 1);
	arr[0] = Variant(IObjRef(memnew(Gizmo(5))));
	// Copying the Variant shares the array block, so the object is reached through one block with
	// two holders.
	Variant copy = arr;
	EXPECT_EQ(text_of(copy), "(Gizmo:5)");
	arr.clear();
	// Clearing one holder leaves the block, and the object in it, to the other.
	EXPECT_EQ(Gizmo::alive, 1);
	copy.clear();
	EXPECT_EQ(Gizmo::alive, 0);
}

// Needs no fixture, because an ID is only stored here and no object is made or loaded.
TEST(IObjOnDemandTest, HoldsAnIDUntilLoaded) {
	IObjOnDemand none;
	// -1 stands for no ID, and is_valid() is false for it.
	EXPECT_EQ(none.get_ID(), -1);
	EXPECT_FALSE(none.is_valid());
	EXPECT_FALSE(none.is_loaded());
	IObjOnDemand od(7);
	EXPECT_EQ(od.get_ID(), 7);
	EXPECT_TRUE(od.is_valid());
	od.set_ID(-1);
	// Setting the ID back to -1 makes a valid reference invalid again.
	EXPECT_FALSE(od.is_valid());
}

} // namespace
