/*
 * Exercises the properties, typed setters, factories and serialization of Light_GL and
 * Skeleton_GL. Values written through a string path are read back through a typed getter, and the
 * other way round, so both routes have to reach the same state. ErrorCapture gathers the reports
 * made after it is created or cleared, and their exact text and number are part of what is
 * checked. The save tests register a factory on persist before they send an object through
 * round_trip.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/opengl/light_gl.h"
#include "drivers/opengl/skeleton_gl.h"
#include "fileio/deserializer_buffer.h"
#include "fileio/serializer_array.h"
#include "support/error_capture.h"
#include "support/gl_context.h"

namespace {

typedef std::vector<std::string> Messages;

// Two aliases of one fixture: TEST_F takes the suite name from the alias, so lights and skeletons
// are listed apart while sharing the same set-up.
typedef GLTest LightGLTest;
typedef GLTest SkeletonGLTest;

// Each channel has its own check, so one wrong channel does not hide the others. p_what tells the
// calls apart, because a failure is reported at the line in here and not at the caller's.
void expect_color(const Color &p_got, Color p_want, const char *p_what) {
	EXPECT_EQ(p_got.r, p_want.r) << p_what;
	EXPECT_EQ(p_got.g, p_want.g) << p_what;
	EXPECT_EQ(p_got.b, p_want.b) << p_what;
	EXPECT_EQ(p_got.a, p_want.a) << p_what;
}

Matrix4 translation(float p_x, float p_y, float p_z) {
	Matrix4 m;
	m.set_translation(Vector3(p_x, p_y, p_z));
	return m;
}

// An object written inline in a Variant stream (it has no ID) and read back:
// the reader re-creates it through the factory registered under the name
// its persist_as gives.
IObjRef round_trip(const IObjRef &p_object) {
	SerializerArray out;
	Variant(p_object).serialize(&out);
	DVector<Uint8> bytes = out.get_array();
	// The lock is held until deserialize has returned, because the deserializer is built on the
	// pointer that read() gives.
	bytes.read_lock();
	DeserializerBuffer in(bytes.read(), bytes.size());
	Variant back;
	Error err = back.deserialize(&in);
	bytes.read_unlock();
	EXPECT_EQ(err, OK);
	// A stream that gives no object ends as an empty reference, which callers have to test before
	// they use it.
	return back.get_type() == Variant::IOBJ ? back.get_IOBJ() : IObjRef();
}

TEST_F(LightGLTest, DefaultsAndNames) {
	IRef<Light_GL> light(memnew(Light_GL));
	EXPECT_EQ(light->get_type(), "Light_GL");
	// The saved name is that of the base class, so whichever factory is registered under "Light"
	// decides what class a loaded light gets.
	EXPECT_EQ(light->persist_as(), "Light");
	EXPECT_TRUE(light->is_type("Light"));
	EXPECT_TRUE(light->is_type("Light_GL"));
	EXPECT_TRUE(light->is_type("IAPI"));
	EXPECT_FALSE(light->is_type("Skeleton"));

	EXPECT_TRUE(light->get_matrix().is_identity());
	EXPECT_EQ(light->get_mode(), Light::MODE_DIRECTIONAL);
	expect_color(light->get_ambient(), Color(20, 20, 20, 255), "ambient");
	expect_color(light->get_diffuse(), Color(50, 50, 50, 255), "diffuse");
	expect_color(light->get_specular(), Color(0, 0, 0, 255), "specular");
	EXPECT_EQ(light->get_spot_angle(), 45.0f);
	EXPECT_EQ(light->get_range(), 1.0f);
	EXPECT_EQ(light->get_attenuation(), 0.5f);
	EXPECT_FALSE(light->get_cast_shadows());
	EXPECT_EQ(light->update_stamp, -1);
	EXPECT_FALSE(light->update_bound);
}

TEST_F(LightGLTest, PropertiesListHintsAndTypes) {
	IRef<Light_GL> light(memnew(Light_GL));
	List<IAPI::PropertyInfo> list;
	light->get_property_list(&list);
	const std::vector<std::pair<std::string, Variant::Type> > want = {
		{ "matrix", Variant::MATRIX4 }, { "mode", Variant::INT }, { "color/ambient", Variant::COLOR },
		{ "color/diffuse", Variant::COLOR }, { "color/specular", Variant::COLOR }, { "spot_angle", Variant::REAL },
		{ "range", Variant::REAL }, { "attenuation", Variant::REAL }, { "cast_shadows", Variant::BOOL }
	};
	std::vector<std::pair<std::string, Variant::Type> > got;
	for (const List<IAPI::PropertyInfo>::Iterator *e = list.begin(); e; e = e->next()) {
		std::string path = e->get().path.utf8().get_data();
		got.push_back({ path, e->get().type });
		EXPECT_EQ(e->get().usage_flags, 7u) << path;
		// A listed path must also be readable, and get has to return the very type the list
		// declares for it.
		EXPECT_EQ(light->get(e->get().path).get_type(), e->get().type) << path;
	}
	// Comparing whole vectors checks names, types, number and order at once.
	EXPECT_EQ(got, want);

	struct Case {
		const char *path;
		IAPI::PropertyHint::Type type;
		const char *hint;
	};
	const Case cases[] = {
		// The labels of values 1 and 2 are the other way round from the
		// enumeration's names, as stored files and editors know them.
		{ "mode", IAPI::PropertyHint::HINT_ENUM, "Directional,Point,Spot" },
		{ "spot_angle", IAPI::PropertyHint::HINT_RANGE, "0,90,0.01" },
		{ "attenuation", IAPI::PropertyHint::HINT_RANGE, "0,1,0.001" },
		{ "range", IAPI::PropertyHint::HINT_NONE, "" },
		{ "matrix", IAPI::PropertyHint::HINT_NONE, "" },
	};
	for (const Case &c : cases) {
		IAPI::PropertyHint h = light->get_property_hint(c.path);
		EXPECT_EQ(h.type, c.type) << c.path;
		EXPECT_EQ(h.hint, c.hint) << c.path;
		EXPECT_EQ(h.description, "") << c.path;
		EXPECT_TRUE(h.default_value.is_nil()) << c.path;
	}
}

TEST_F(LightGLTest, SetRulesAndUnknownPaths) {
	IRef<Light_GL> light(memnew(Light_GL));
	ErrorCapture errors;
	// The number counts and not the label: 2 is MODE_POINT, although the hint's label at position
	// 2, counted from 0, is Spot.
	light->set("mode", 2);
	EXPECT_EQ(light->get_mode(), Light::MODE_POINT);
	// set drops a mode outside the enumeration without a report, so both 3 and -1 leave MODE_POINT
	// in place.
	light->set("mode", 3);
	light->set("mode", -1);
	EXPECT_EQ(light->get_mode(), Light::MODE_POINT);
	// The typed setter has no such check: the 3 that set has just refused is stored and reads back
	// through get.
	light->set_mode((Light::Mode)3);
	EXPECT_EQ((int)light->get_mode(), 3);
	EXPECT_EQ(light->get("mode").get_int(), 3);

	// A nonzero real counts as true. Cut to an integer first, 0.25 would have become 0 and so
	// false.
	light->set("cast_shadows", 0.25);
	EXPECT_TRUE(light->get_cast_shadows());
	light->set("cast_shadows", false);
	EXPECT_FALSE(light->get_cast_shadows());

	// The ranges in the hints do not limit set: 120.5 is above the hinted 90 and 7 above the
	// hinted 1, yet both are stored unclamped, as is the negative range.
	light->set("spot_angle", 120.5);
	light->set("range", -3);
	light->set("attenuation", 7);
	EXPECT_EQ(light->get_spot_angle(), 120.5f);
	EXPECT_EQ(light->get_range(), -3.0f);
	EXPECT_EQ(light->get_attenuation(), 7.0f);
	light->set("matrix", translation(1, 2, 3));
	EXPECT_EQ(light->get_matrix().get_translation(), Vector3(1, 2, 3));
	light->set("color/specular", Color(9, 8, 7, 6));
	expect_color(light->get("color/specular").get_color(), Color(9, 8, 7, 6), "specular");

	// An unknown path is ignored silently by set but reported by get, so the error count has to be
	// checked before the get adds its message.
	light->set("unknown", 5);
	EXPECT_EQ(errors.count(), 0u);
	EXPECT_TRUE(light->get("unknown").is_nil());
	EXPECT_EQ(errors.messages(), Messages({ "Method/Function Failed, returning: Variant()" }));
	EXPECT_EQ(errors.reports()[0].file, "drivers/opengl/light_gl.cpp");
}

TEST_F(LightGLTest, SavedLightLoadsBackUnderItsRegisteredName) {
	persist->register_type("Light", Light_GL::_iapi_default_instance_func, false, IAPI::MethodInfo(), "");
	IRef<Light_GL> light(memnew(Light_GL));
	// The five values set here all differ from the defaults, so a property lost on the way shows
	// up as a mismatch.
	light->set_mode(Light::MODE_SPOT);
	light->set_diffuse(Color(1, 2, 3, 4));
	light->set_range(12.5f);
	light->set_cast_shadows(true);
	light->set_matrix(translation(4, 5, 6));

	ErrorCapture errors;
	IRef<Light_GL> back = round_trip(IObjRef(light));
	ASSERT_FALSE(back.is_null());
	// The result has to be a new object, or comparing its values would prove nothing about the
	// stream.
	EXPECT_NE(back, light);
	EXPECT_EQ(back->get_mode(), Light::MODE_SPOT);
	expect_color(back->get_diffuse(), Color(1, 2, 3, 4), "diffuse");
	EXPECT_EQ(back->get_range(), 12.5f);
	EXPECT_TRUE(back->get_cast_shadows());
	EXPECT_EQ(back->get_matrix().get_translation(), Vector3(4, 5, 6));
	EXPECT_EQ(errors.count(), 0u);
}

TEST_F(SkeletonGLTest, CreateSizesWithIdentities) {
	IRef<Skeleton_GL> skeleton(memnew(Skeleton_GL));
	EXPECT_EQ(skeleton->get_type(), "Skeleton_GL");
	EXPECT_EQ(skeleton->persist_as(), "Skeleton");
	EXPECT_TRUE(skeleton->is_type("Skeleton"));
	EXPECT_EQ(skeleton->get_bone_count(), 0);

	ErrorCapture errors;
	// Accepted counts run from 1 to 0xFFF, which is 4095. 0, 4096 and -5 fall outside, and each
	// gives the same report and leaves the skeleton without bones.
	skeleton->create(0);
	skeleton->create(4096);
	skeleton->create(-5);
	EXPECT_EQ(errors.messages(), Messages(3, "Condition ' p_bone_count<=0 || p_bone_count >0xFFF ' failed."));
	EXPECT_EQ(skeleton->get_bone_count(), 0);

	errors.clear();
	skeleton->create(4095);
	EXPECT_EQ(skeleton->get_bone_count(), 4095);
	EXPECT_TRUE(skeleton->get_bone_matrix(0).is_identity());
	EXPECT_TRUE(skeleton->get_bone_matrix(4094).is_identity());

	skeleton->create(3);
	// A matrix other than the identity marks bone 1, so that the next calls show whether it was
	// kept or reset.
	skeleton->set_bone_matrix(1, translation(1, 0, 0));
	// A refused count keeps the bones.
	skeleton->create(0);
	EXPECT_EQ(skeleton->get_bone_count(), 3);
	EXPECT_EQ(skeleton->get_bone_matrix(1).get_translation(), Vector3(1, 0, 0));
	// Another count starts every bone over.
	skeleton->create(2);
	EXPECT_EQ(skeleton->get_bone_count(), 2);
	// Bone 1 exists with 3 bones and with 2, so a create that merely shortened the array would
	// still show the translation (1, 0, 0) here.
	EXPECT_TRUE(skeleton->get_bone_matrix(1).is_identity());
	EXPECT_EQ(errors.count(), 1u);
}

TEST_F(SkeletonGLTest, BoneIndicesOutOfRangeAreReported) {
	IRef<Skeleton_GL> skeleton(memnew(Skeleton_GL));
	skeleton->create(3);
	ErrorCapture errors;
	// With 3 bones the valid indices are 0 to 2, so 3 is the first one past the end.
	skeleton->set_bone_matrix(3, translation(1, 1, 1));
	skeleton->set_bone_matrix(-1, translation(1, 1, 1));
	// The getter reports a bad index too and falls back to the identity, which makes three
	// messages together with the two refused writes.
	EXPECT_TRUE(skeleton->get_bone_matrix(3).is_identity());
	EXPECT_EQ(errors.messages(), Messages(3, "Index p_bone_idx out of size (bone_count)."));

	errors.clear();
	// Reading by path has its own range check, with another message and a nil result instead of an
	// identity matrix.
	EXPECT_TRUE(skeleton->get("bone[3]").is_nil());
	EXPECT_EQ(errors.messages(), Messages({ "Index idx out of size (bone_count)." }));
	EXPECT_EQ(errors.reports()[0].file, "drivers/opengl/skeleton_gl.cpp");

	errors.clear();
	EXPECT_TRUE(skeleton->get("other").is_nil());
	// The count can be read by path but not written: set leaves the 3 bones alone and reports
	// nothing. Only create changes the count.
	skeleton->set("bone_count", 10);
	skeleton->set("other", 1);
	EXPECT_EQ(skeleton->get_bone_count(), 3);
	EXPECT_EQ(errors.count(), 0u);
}

TEST_F(SkeletonGLTest, PropertiesNameEveryBone) {
	IRef<Skeleton_GL> skeleton(memnew(Skeleton_GL));
	skeleton->create(12);
	// A two-digit index shows that the whole number in the brackets is read; stopping at the first
	// digit would write bone 1.
	skeleton->set("bone[10]", translation(0, 2, 0));
	EXPECT_EQ(skeleton->get_bone_matrix(10).get_translation(), Vector3(0, 2, 0));
	EXPECT_EQ(skeleton->get("bone[10]").get_matrix4().get_translation(), Vector3(0, 2, 0));
	EXPECT_EQ(skeleton->get("bone_count").get_int(), 12);

	List<IAPI::PropertyInfo> list;
	skeleton->get_property_list(&list);
	// One entry for bone_count and one for each of the 12 bones.
	ASSERT_EQ(list.size(), 13);
	const List<IAPI::PropertyInfo>::Iterator *e = list.begin();
	EXPECT_EQ(e->get().path, "bone_count");
	EXPECT_EQ(e->get().type, Variant::INT);
	EXPECT_EQ(e->get().usage_flags, 32u);
	int i = 0;
	for (e = e->next(); e; e = e->next(), i++) {
		EXPECT_EQ(e->get().path, String("bone[") + String::num(i) + String("]"));
		EXPECT_EQ(e->get().type, Variant::MATRIX4);
		EXPECT_EQ(e->get().usage_flags, 7u);
	}
	EXPECT_EQ(skeleton->get_property_hint("bone[0]").type, IAPI::PropertyHint::HINT_NONE);
}

TEST_F(SkeletonGLTest, FactoryWantsAnIntegerBoneCount) {
	ErrorCapture errors;
	Table<String, Variant> params;
	EXPECT_TRUE(Skeleton_GL::_iapi_default_instance_func("Skeleton", params).is_null());
	EXPECT_EQ(errors.messages(), Messages({ "Condition ' !p_params.has(\"bone_count\") ' failed. returned: IRef<IAPI>()" }));

	errors.clear();
	// The type is checked and not just the value: 4.0 is a whole number but a real, so it is
	// refused.
	params.set("bone_count", 4.0);
	EXPECT_TRUE(Skeleton_GL::_iapi_default_instance_func("Skeleton", params).is_null());
	ASSERT_EQ(errors.count(), 1u);
	const std::string tail = " returned: IRef<IAPI>()";
	// Only the two ends of the message are compared, leaving the text of the condition open. The
	// opening "Condition ' " is 12 characters long, hence the 12 in substr.
	EXPECT_EQ(errors.last().substr(0, 12), "Condition ' ");
	EXPECT_EQ(errors.last().substr(errors.last().size() - tail.size()), tail);
	EXPECT_EQ(errors.reports()[0].file, "drivers/opengl/skeleton_gl.cpp");

	errors.clear();
	// Setting the same key again replaces the real with an integer, which the factory accepts.
	params.set("bone_count", 4);
	IRef<Skeleton_GL> skeleton = Skeleton_GL::_iapi_default_instance_func("Skeleton", params);
	ASSERT_FALSE(skeleton.is_null());
	EXPECT_EQ(skeleton->get_bone_count(), 4);
	EXPECT_EQ(errors.count(), 0u);
}

TEST_F(SkeletonGLTest, SavedSkeletonLoadsBackUnderItsRegisteredName) {
	// This factory refuses to build without an integer bone_count, so the saved stream has to
	// supply the count for the skeleton to be created at all.
	persist->register_type("Skeleton", Skeleton_GL::_iapi_default_instance_func, false, IAPI::MethodInfo(), "");
	IRef<Skeleton_GL> skeleton(memnew(Skeleton_GL));
	skeleton->create(3);
	skeleton->set_bone_matrix(2, translation(7, 8, 9));

	ErrorCapture errors;
	IRef<Skeleton_GL> back = round_trip(IObjRef(skeleton));
	ASSERT_FALSE(back.is_null());
	EXPECT_NE(back, skeleton);
	EXPECT_EQ(back->get_bone_count(), 3);
	EXPECT_EQ(back->get_bone_matrix(2).get_translation(), Vector3(7, 8, 9));
	EXPECT_TRUE(back->get_bone_matrix(0).is_identity());
	EXPECT_EQ(errors.count(), 0u);
}

} // namespace
