/*
 * Checks Animation from its key lists up to loading and importing. Tracks hold location, rotation
 * and scale keys, which are sampled at a time, and value keys, which are collected over a time
 * window. The first tests fix how keys are inserted, the next ones how they are sampled and how
 * windows pick them, and the last ones cover property paths, reflective calls, the factory,
 * streams and format loaders. Error texts are compared literally, so the order of the checks
 * inside a method is part of what is tested. Times are often binary fractions such as 0.125, which
 * lets results be compared exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "animation/animation.h"
#include "animation/animation_set.h"
#include "animation_test_support.h"
#include "fileio/animation_loader.h"
#include "support/error_capture.h"

using namespace animation_test;

namespace {

class AnimationTest : public AnimationEnvTest {};

// Reads the offsets through the property array, where a location key takes four reals: offset, x,
// y, z. The offsets come back in stored order, so this also shows whether a track is sorted.
std::vector<float> loc_offsets(const IRef<Animation> &p_anim, int p_track) {
	std::vector<float> offsets;
	Variant keys = p_anim->get(String("tracks/") + String::num(p_track) + "/loc_keys");
	for (int i = 0; i < keys.size(); i += 4) {
		offsets.push_back((float)keys.array_get_real(i));
	}
	return offsets;
}

// When r_usages is given it is filled in step with the names, so the same index describes the same
// property.
std::vector<std::string> property_names(const IAPI &p_object, std::vector<unsigned> *r_usages = nullptr) {
	List<IAPI::PropertyInfo> list;
	p_object.get_property_list(&list);
	std::vector<std::string> names;
	for (const List<IAPI::PropertyInfo>::Iterator *e = list.begin(); e; e = e->next()) {
		names.push_back(text(e->get().path));
		if (r_usages) {
			r_usages->push_back(e->get().usage_flags);
		}
	}
	return names;
}

} // namespace

TEST_F(AnimationTest, KeysSortThemselvesAndEqualOffsetsReplace) {
	IRef<Animation> anim = memnew(Animation);
	ASSERT_EQ(anim->add_track("a"), 0);
	anim->add_location_key(0, 2.0f, Vector3(2, 0, 0));
	anim->add_location_key(0, 1.0f, Vector3(1, 0, 0));
	anim->add_location_key(0, 3.0f, Vector3(3, 0, 0));
	EXPECT_EQ(loc_offsets(anim, 0), (std::vector<float>{ 1.0f, 2.0f, 3.0f }));
	// Offset 2 is taken, so this overwrites the key instead of adding a fourth; sampling at 2.0
	// below must give 7.
	anim->add_location_key(0, 2.0f, Vector3(7, 0, 0));
	anim->add_rotation_key(0, 0.5f, Quat(1, 0, 0, 0));
	anim->add_rotation_key(0, 0.5f, Quat(0, 1, 0, 0));
	anim->add_scale_key(0, 0.5f, Vector3(1, 1, 1));
	anim->add_scale_key(0, 0.5f, Vector3(2, 2, 2));
	EXPECT_EQ(loc_offsets(anim, 0).size(), 3u);
	Animation::TrackState state;
	ASSERT_EQ(anim->get_track_state(0, 2.0f, state), OK);
	EXPECT_EQ(state.location.x, 7.0f);
	// Five reals are one rotation key, its offset and four components, so the second key at 0.5
	// replaced the first.
	EXPECT_EQ(anim->get("tracks/0/rot_keys").size(), 5);
	EXPECT_EQ(state.rotation.y, 1.0f);
	EXPECT_EQ(anim->get("tracks/0/scale_keys").size(), 4);
	EXPECT_EQ(state.scale.x, 2.0f);
}

// The result of add_value_key is not the new key's index. When a key is inserted it is the index
// of the key before it: "c" lands at 2 and gives 1, while "e" at 0.5 goes in front of the others
// and gives -1. The first key of an empty track gives 0.
TEST_F(AnimationTest, ValueKeyResultsAndOccupiedOffsets) {
	IRef<Animation> anim = memnew(Animation);
	anim->add_track("v");
	EXPECT_EQ(anim->add_value_key(0, 1.0f, "a", 1), 0);
	EXPECT_EQ(anim->add_value_key(0, 2.0f, "b", 2), 0);
	EXPECT_EQ(anim->add_value_key(0, 3.0f, "c", 3), 1);
	EXPECT_EQ(anim->add_value_key(0, 4.0f, "d", 4), 2);
	EXPECT_EQ(anim->add_value_key(0, 0.5f, "e", 5), -1);
	EXPECT_EQ(anim->get_value_frames_count(0), 5);

	IRef<Animation> twice = memnew(Animation);
	twice->add_track("v");
	twice->add_value_key(0, 1.0f, "first", 1);
	// Unlike the other channels, a value key on a taken offset is kept beside the first one, moved
	// 0.00001 later.
	twice->add_value_key(0, 1.0f, "second", 2);
	ASSERT_EQ(twice->get_value_frames_count(0), 2);
	EXPECT_EQ(twice->get_value_offset(0, 0), 1.0f);
	// The sum is formed in double and then narrowed to float; adding in float could round
	// differently from the expected offset.
	EXPECT_EQ(twice->get_value_offset(0, 1), (float)(1.0f + 0.00001));
	EXPECT_EQ(text(twice->get_value_frame(0, 1).name), "second");
	// The last argument asks for replacement: the key at 1.0 changes, the count stays 2, and the
	// result is the index of the replaced key.
	EXPECT_EQ(twice->add_value_key(0, 1.0f, "third", 3, true), 0);
	EXPECT_EQ(twice->get_value_frames_count(0), 2);
	EXPECT_EQ(text(twice->get_value_frame(0, 0).name), "third");
	EXPECT_EQ(twice->get_value_frame(0, 0).value.get_int(), 3);
}

// From 256 s on adding 0.00001 no longer changes a float: the key must
// still find a free offset, the next float above.
TEST_F(AnimationTest, ValueKeyAtALargeOccupiedOffsetEnds) {
	IRef<Animation> anim = memnew(Animation);
	anim->add_track("v");
	anim->add_value_key(0, 300.0f, "a", 1);
	anim->add_value_key(0, 300.0f, "b", 2);
	anim->add_value_key(0, 300.0f, "c", 3);
	ASSERT_EQ(anim->get_value_frames_count(0), 3);
	EXPECT_EQ(anim->get_value_offset(0, 1), std::nextafter(300.0f, INFINITY));
	// The third key finds both 300 and the next float taken, so it has to step twice.
	EXPECT_EQ(anim->get_value_offset(0, 2), std::nextafter(std::nextafter(300.0f, INFINITY), INFINITY));
	EXPECT_EQ(text(anim->get_value_frame(0, 2).name), "c");
}

// Compares sampling with glm at times before, on and after the last key. Neither the loop flag nor
// the length alters the result: with loop on and length 0.5, time 0.6 still blends at 0.6 and time
// 7 holds the key at 1.0.
TEST_F(AnimationTest, SamplingAgainstGlm) {
	IRef<Animation> anim = memnew(Animation);
	anim->add_track("t");
	anim->add_location_key(0, 0.0f, Vector3(0, 0, 0));
	anim->add_location_key(0, 1.0f, Vector3(10, 4, -2));
	const Quat qa(0, 0, 0, 1);
	// A turn of 2 radians about Y, since a quaternion stores half the angle. That is far enough
	// from qa for a spherical blend to differ clearly from a linear one.
	const Quat qb(0, std::sin(1.0f), 0, std::cos(1.0f));
	anim->add_rotation_key(0, 0.0f, qa);
	anim->add_rotation_key(0, 1.0f, qb);
	for (bool loop : { false, true }) {
		anim->set_loop(loop);
		anim->set_length(loop ? 0.5f : 3.0f);
		for (float t : { 0.0f, 0.25f, 0.6f, 1.0f, 7.0f }) {
			Animation::TrackState state;
			ASSERT_EQ(anim->get_track_state(0, t, state), OK);
			const float c = std::min(t, 1.0f);
			glm::vec3 loc = glm::mix(glm::vec3(0, 0, 0), glm::vec3(10, 4, -2), c);
			EXPECT_NEAR(state.location.x, loc.x, 1e-5) << t;
			EXPECT_NEAR(state.location.y, loc.y, 1e-5) << t;
			EXPECT_NEAR(state.location.z, loc.z, 1e-5) << t;
			// The glm constructor takes w first, whereas Quat takes it last.
			glm::quat q = glm::slerp(glm::quat(1, 0, 0, 0), glm::quat(std::cos(1.0f), 0, std::sin(1.0f), 0), c);
			EXPECT_NEAR(state.rotation.y, q.y, 1e-5) << t;
			EXPECT_NEAR(state.rotation.w, q.w, 1e-5) << t;
			EXPECT_TRUE(state.has_location && state.has_rotation);
			EXPECT_FALSE(state.has_scale);
		}
	}
	Animation::TrackState state;
	anim->get_track_state(0, 0.25f, state);
	// Loop is on and the length is 0.5 from the last round; a quarter of the way to 10 is exactly
	// 2.5.
	EXPECT_EQ(state.location.x, 2.5f);
}

// A single key applies before, on and after its offset. A channel without keys leaves its flag
// false and the caller's value untouched, so a caller can fill in defaults before sampling.
TEST_F(AnimationTest, OneKeyEverywhereAbsentChannelsKeepTheCallersValues) {
	IRef<Animation> anim = memnew(Animation);
	anim->add_track("t");
	anim->add_location_key(0, 0.5f, Vector3(1, 2, 3));
	for (float t : { 0.0f, 0.5f, 9.0f }) {
		Animation::TrackState state;
		state.scale = Vector3(4, 5, 6);
		state.rotation = Quat(0, 1, 0, 0);
		ASSERT_EQ(anim->get_track_state(0, t, state), OK);
		EXPECT_EQ(state.location, Vector3(1, 2, 3));
		EXPECT_FALSE(state.has_rotation || state.has_scale);
		EXPECT_EQ(state.scale, Vector3(4, 5, 6));
		EXPECT_EQ(state.rotation, Quat(0, 1, 0, 0));
	}
}

TEST_F(AnimationTest, RotationTakesTheShorterArcAndIsNotRenormalised) {
	IRef<Animation> anim = memnew(Animation);
	anim->add_track("t");
	// The same rotation with opposite signs: the shorter arc stays put.
	anim->add_rotation_key(0, 0.0f, Quat(0, 0, 0, 1));
	// A quaternion and its negative describe the same rotation. One end has to be negated before
	// blending: halfway, 0.5 * 1 + 0.5 * 1 gives 1, while the plain sum would give 0.
	anim->add_rotation_key(0, 1.0f, Quat(0, 0, 0, -1));
	Animation::TrackState state;
	anim->get_track_state(0, 0.5f, state);
	EXPECT_FLOAT_EQ(state.rotation.w, 1.0f);
	// Nearly equal rotations blend linearly: the length drops below 1.
	IRef<Animation> close = memnew(Animation);
	close->add_track("t");
	close->add_rotation_key(0, 0.0f, Quat(0, 0, 0, 1));
	// Halfway, each component is the plain mean: x is 0.0009 / 2 = 0.00045 and w is (1 +
	// 0.9999996) / 2.
	close->add_rotation_key(0, 1.0f, Quat(0.0009f, 0, 0, 0.9999996f));
	close->get_track_state(0, 0.5f, state);
	EXPECT_FLOAT_EQ(state.rotation.x, 0.00045f);
	EXPECT_FLOAT_EQ(state.rotation.w, 0.5f * (1.0f + 0.9999996f));
}

TEST_F(AnimationTest, SamplingErrors) {
	ErrorCapture errors;
	IRef<Animation> anim = memnew(Animation);
	Animation::TrackState state;
	state.location = Vector3(9, 9, 9);
	// The time is tested before the track.
	EXPECT_EQ(anim->get_track_state(5, -1.0f, state), ERR_INVALID_PARAMETER);
	EXPECT_EQ(errors.last(), "Condition ' p_time<0 ' failed. returned: ERR_INVALID_PARAMETER");
	EXPECT_EQ(anim->get_track_state(5, 1.0f, state), ERR_INVALID_PARAMETER);
	EXPECT_EQ(errors.last(), "Index p_track out of size (tracks.size()).");
	Animation::ValueTrackState values;
	// NaN < 0 is false, yet NaN must be refused with the same report as a negative time. Reducing
	// the check to the comparison its message shows would let NaN through.
	EXPECT_EQ(anim->get_value_track_state(0, NAN, 0.1f, values), ERR_INVALID_PARAMETER);
	EXPECT_EQ(errors.last(), "Condition ' p_time<0 ' failed. returned: ERR_INVALID_PARAMETER");
	EXPECT_EQ(state.location, Vector3(9, 9, 9));

	anim->add_track("t");
	Variant keys(Variant::REAL_ARRAY, 8);
	// Two keys at 0.5, which add_location_key would merge into one. Writing the array through the
	// property keeps both, the only way used here to reach the equal-offset check.
	const double equal[] = { 0.5, 0, 0, 0, 0.5, 1, 1, 1 };
	for (int i = 0; i < 8; i++) {
		keys.array_set_real(i, equal[i]);
	}
	anim->set("tracks/0/loc_keys", keys);
	anim->set("tracks/0/scale_keys", keys);
	errors.clear();
	EXPECT_EQ(anim->get_track_state(0, 0.5f, state), ERR_BUG);
	EXPECT_EQ(errors.last(), "Condition ' a.offset==b.offset ' failed. returned: ERR_BUG");
	// The failed call must not write a partial result; the location set at the top is still there.
	EXPECT_EQ(state.location, Vector3(9, 9, 9));
}

TEST_F(AnimationTest, ValueWindows) {
	IRef<Animation> anim = memnew(Animation);
	anim->add_track("v");
	anim->add_value_key(0, 0.0f, "a", 0);
	anim->add_value_key(0, 0.5f, "b", 1);
	anim->add_value_key(0, 1.0f, "c", 2);
	struct Case {
		float time, delta;
		bool has;
		int start, end;
	};
	const Case cases[] = {
		{ 0.125f, 0.125f, true, 0, 1 },
		{ 0.75f, 0.25f, true, 1, 2 },
		{ 1.25f, 1.0f, true, 1, 3 },
		{ 0.5f, 0.25f, false, 0, 0 },
	};
	for (const Case &c : cases) {
		Animation::ValueTrackState state;
		ASSERT_EQ(anim->get_value_track_state(0, c.time, c.delta, state), OK);
		EXPECT_EQ(state.has_frames, c.has) << c.time;
		if (c.has) {
			EXPECT_EQ(state.start_frame, c.start) << c.time;
			EXPECT_EQ(state.end_frame, c.end) << c.time;
		}
	}
	anim->set_length(1.5f);
	Animation::ValueTrackState state;
	// This window begins at -0.25, before the start. With length 1.5 it wraps to 1.25, but no key
	// lies there yet, so only the key at 0 is taken.
	anim->get_value_track_state(0, 0.25f, 0.5f, state);
	EXPECT_TRUE(state.has_frames);
	EXPECT_EQ(state.start_frame, 0);
	EXPECT_EQ(state.end_frame, 1);
	anim->add_value_key(0, 1.375f, "d", 3);
	anim->get_value_track_state(0, 0.25f, 0.5f, state);
	// The key at 1.375 now falls in the wrapped part. A negative start counts back from the first
	// key, so -1 to 1 means the last key and then the first.
	EXPECT_EQ(state.start_frame, -1);
	EXPECT_EQ(state.end_frame, 1);
}

// Above 32 s subtracting 0.000001 from the window's end changes nothing: a
// key on the end must still belong to the next window only.
TEST_F(AnimationTest, KeyOnALateWindowEndFiresOnce) {
	IRef<Animation> anim = memnew(Animation);
	anim->add_track("v");
	anim->add_value_key(0, 40.0f, "a", 0);
	Animation::ValueTrackState first, second;
	// The window from 39.5 to 40 excludes its end, and the next one, from 40 to 40.5, includes its
	// start, so the key fires in exactly one of them.
	anim->get_value_track_state(0, 40.0f, 0.5f, first);
	anim->get_value_track_state(0, 40.5f, 0.5f, second);
	EXPECT_FALSE(first.has_frames);
	ASSERT_TRUE(second.has_frames);
	EXPECT_EQ(second.start_frame, 0);
	EXPECT_EQ(second.end_frame, 1);
}

// Only channels that hold keys are listed, and track_names appears once there is a track. It comes
// first, ahead of the paths that address tracks by index.
TEST_F(AnimationTest, PropertyListAndArrays) {
	IRef<Animation> anim = memnew(Animation);
	EXPECT_EQ(property_names(*anim.ptr()), (std::vector<std::string>{ "length", "loops" }));
	anim->add_track("a");
	anim->add_track("b");
	anim->add_location_key(0, 0.0f, Vector3());
	anim->add_rotation_key(0, 0.0f, Quat());
	anim->add_scale_key(1, 0.0f, Vector3());
	anim->add_value_key(1, 0.0f, "x", 1);
	std::vector<unsigned> usages;
	EXPECT_EQ(property_names(*anim.ptr(), &usages),
			(std::vector<std::string>{ "track_names", "length", "loops", "tracks/0/name", "tracks/0/loc_keys", "tracks/0/rot_keys",
					"tracks/0/on", "tracks/1/name", "tracks/1/scale_keys", "tracks/1/value_keys", "tracks/1/on" }));
	EXPECT_EQ(usages[0], 32u);
	EXPECT_EQ(usages[1], 7u);
	EXPECT_EQ(anim->get("tracks/0/rot_keys").size(), 5);
	EXPECT_EQ(anim->get("tracks/1/value_keys").size(), 3);
	EXPECT_EQ(anim->get("tracks/1/value_keys").array_get(1).get_string(), String("x"));

	// Two whole keys of four reals and one left over: the remainder is ignored. The offsets stay 1
	// and 0 as given, because writing the array does not sort it.
	Variant nine(Variant::REAL_ARRAY, 9);
	const double values[] = { 1, 0, 0, 0, 0, 0, 0, 0, 5 };
	for (int i = 0; i < 9; i++) {
		nine.array_set_real(i, values[i]);
	}
	anim->set("tracks/0/loc_keys", nine);
	EXPECT_EQ(loc_offsets(anim, 0), (std::vector<float>{ 1.0f, 0.0f }));

	ErrorCapture errors;
	anim->set("tracks/0/loc_keys", Variant(3));
	EXPECT_EQ(errors.last(), "Condition ' p_value.get_type()!=Variant::REAL_ARRAY ' failed.");
	anim->set("tracks/1/value_keys", Variant(3));
	EXPECT_EQ(errors.last(), "Condition ' p_value.get_type()!=Variant::VARIANT_ARRAY ' failed.");
	// A missing track is reported, whereas an unknown property name, tested at the end, yields nil
	// in silence.
	EXPECT_TRUE(anim->get("tracks/7/name").is_nil());
	EXPECT_EQ(errors.last(), "Index idx out of size (tracks.size()).");
	anim->set("length", -1.0);
	EXPECT_EQ(errors.last(), "Condition ' p_length<0 ' failed.");
	// The refused length leaves the initial 0 in place.
	EXPECT_EQ(anim->get_length(), 0.0f);
	errors.clear();
	EXPECT_TRUE(anim->get("tracks/0/other").is_nil());
	EXPECT_TRUE(anim->get("whatever").is_nil());
	EXPECT_EQ(errors.count(), 0u);
}

TEST_F(AnimationTest, HintsMethodsAndCalls) {
	IRef<Animation> anim = memnew(Animation);
	IAPI::PropertyHint hint = anim->get_property_hint("length");
	EXPECT_EQ(hint.type, IAPI::PropertyHint::HINT_RANGE);
	EXPECT_EQ(text(hint.hint), "0,36000,0.001");
	EXPECT_EQ(anim->get_property_hint("loops").type, IAPI::PropertyHint::HINT_NONE);
	List<IAPI::MethodInfo> methods;
	anim->get_method_list(&methods);
	ASSERT_EQ(methods.size(), 3);
	EXPECT_EQ(text(methods[0].name), "add_track");
	EXPECT_EQ(text(methods[1].name), "import");
	EXPECT_EQ(methods[1].parameters[0].hint.type, IAPI::PropertyHint::HINT_FILE);
	EXPECT_EQ(text(methods[1].parameters[0].hint.hint), "*.dae");
	EXPECT_EQ(text(methods[2].name), "clear");

	SignalCounter changes;
	anim->property_changed_signal.connect(&changes, &SignalCounter::on_changed);
	List<Variant> args;
	args.push_back(Variant("walk"));
	ErrorCapture errors;
	anim->call("add_track", args);
	// The second call is refused as a duplicate but is still announced, so the count reaches 2
	// with one track.
	anim->call("add_track", args);
	EXPECT_EQ(changes.count, 2);
	EXPECT_EQ(anim->get_track_count(), 1);
	EXPECT_EQ(errors.last(), "Condition ' (tracks[i]->name==p_name) ' failed. returned: -1");
	EXPECT_TRUE(anim->call("add_track", List<Variant>()).is_nil());
	EXPECT_EQ(errors.last(), "Condition ' p_params.size()<1 ' failed. returned: Variant()");

	anim->set_length(2.0f);
	args.clear();
	args.push_back(Variant("res://missing.dae"));
	anim->call("import", args);
	EXPECT_EQ(errors.last(), "Condition ' anim.is_null() ' failed.");
	// A failed import changes nothing: the track and the length survive, and no further signal is
	// sent.
	EXPECT_EQ(anim->get_track_count(), 1);
	EXPECT_EQ(anim->get_length(), 2.0f);
	EXPECT_EQ(changes.count, 2);
	anim->call("clear", List<Variant>());
	EXPECT_EQ(anim->get_track_count(), 0);
}

// Where several arguments are bad, the first check decides the report: a negative offset on the
// missing track 3 is reported as an offset error, and only a valid offset gets as far as the track
// index.
TEST_F(AnimationTest, TrackErrors) {
	ErrorCapture errors;
	IRef<Animation> anim = memnew(Animation);
	EXPECT_EQ(anim->add_track(""), -1);
	EXPECT_EQ(errors.last(), "Condition ' p_name==\"\" ' failed. returned: -1");
	// The name is looked up first; a name not found becomes a negative index, which is what the
	// report shows.
	anim->remove_track("none");
	EXPECT_EQ(errors.last(), "Condition ' p_track < 0 ' failed.");
	anim->add_location_key(3, -1.0f, Vector3());
	EXPECT_EQ(errors.last(), "Condition ' p_offset<0 ' failed.");
	EXPECT_EQ(anim->add_value_key(3, -1.0f, "x", 0), -1);
	EXPECT_EQ(errors.last(), "Condition ' p_offset < 0 ' failed. returned: -1");
	EXPECT_EQ(anim->add_value_key(3, 1.0f, "x", 0), -1);
	EXPECT_EQ(errors.last(), "Index p_track out of size (tracks.size()).");
	EXPECT_FALSE(anim->is_on(0));
	anim->add_track("a");
	anim->add_track("b");
	anim->remove_value_key(0, 0);
	EXPECT_EQ(errors.last(), "Index p_key out of size (t.value_keys.size()).");
	EXPECT_TRUE(anim->get_value_frame(0, 2).value.is_nil());
	EXPECT_EQ(errors.last(), "Index p_frame out of size (t.value_keys.size()).");
	anim->remove_track_by_index(0);
	// Removal closes the gap, so "b" moves from index 1 to 0. Indices held from before a removal
	// must be looked up again.
	EXPECT_EQ(text(anim->get_track_name(0)), "b");
	EXPECT_EQ(anim->get_track_index("b"), 0);
}

// The factory creates the tracks from the "track_names" parameter and gives null unless all of
// them can be added.
TEST_F(AnimationTest, FactoryRefusesBadTrackNames) {
	ErrorCapture errors;
	Table<String, Variant> params;
	params.set("track_names", Variant("walk"));
	EXPECT_TRUE(Animation::_iapi_default_instance_func("Animation", params).is_null());
	EXPECT_EQ(errors.last(), "Condition ' v.get_type()!=Variant::STRING_ARRAY ' failed. returned: IRef<IAPI>()");
	Variant names(Variant::STRING_ARRAY, 2);
	names.array_set_string(0, "a");
	names.array_set_string(1, "a");
	params.set("track_names", names);
	EXPECT_TRUE(Animation::_iapi_default_instance_func("Animation", params).is_null());
	// Two reports: add_track refuses the duplicate, then the factory gives up because of it.
	EXPECT_EQ(errors.messages()[errors.count() - 2], "Condition ' (tracks[i]->name==p_name) ' failed. returned: -1");
	EXPECT_EQ(errors.last(), "Condition ' err ' failed. returned: IRef<IAPI>()");
	names.array_set_string(1, "b");
	params.set("track_names", names);
	IRef<Animation> anim = IRef<Animation>(Animation::_iapi_default_instance_func("Animation", params));
	ASSERT_FALSE(anim.is_null());
	EXPECT_EQ(anim->get_track_count(), 2);
}

TEST_F(AnimationTest, StreamRoundTrip) {
	register_animation_types();
	IRef<Animation> anim = memnew(Animation);
	anim->add_track("Body");
	// A track name may hold a ":", unlike the name of an animation in an AnimationSet.
	anim->add_track("Lamp:color");
	anim->set_length(2.5f);
	anim->set_loop(true);
	anim->add_location_key(0, 0.25f, Vector3(1, 2, 3));
	anim->add_rotation_key(0, 0.5f, Quat(0, 1, 0, 0));
	anim->add_scale_key(0, 1.0f, Vector3(2, 2, 2));
	anim->add_value_key(1, 0.75f, "color", Variant("red"));
	// Tracks start switched on, so only a track switched off shows that the flag is really stored.
	anim->set_on(1, false);

	IRef<Animation> back = IRef<Animation>(round_trip(Variant(anim)).get_IOBJ());
	ASSERT_FALSE(back.is_null());
	EXPECT_NE(back.ptr(), anim.ptr());
	EXPECT_EQ(back->get_length(), 2.5f);
	EXPECT_TRUE(back->has_loop());
	ASSERT_EQ(back->get_track_count(), 2);
	EXPECT_EQ(text(back->get_track_name(1)), "Lamp:color");
	EXPECT_TRUE(back->is_on(0));
	EXPECT_FALSE(back->is_on(1));
	List<IAPI::PropertyInfo> list;
	anim->get_property_list(&list);
	// Walks the source's own property list, so a property added later is compared without changing
	// the test.
	for (const List<IAPI::PropertyInfo>::Iterator *e = list.begin(); e; e = e->next()) {
		EXPECT_EQ(text(back->get(e->get().path).get_string()), text(anim->get(e->get().path).get_string())) << text(e->get().path);
	}
	EXPECT_EQ(text(back->get_value_frame(1, 0).value.get_string()), "red");
	Animation::TrackState state;
	back->get_track_state(0, 0.5f, state);
	// Each of these channels has one key, so 0.5 yields it although the keys sit at 0.25 and 1.0.
	EXPECT_EQ(state.location, Vector3(1, 2, 3));
	EXPECT_EQ(state.scale, Vector3(2, 2, 2));
}

// A format loader hands over an animation: the content is copied in and the
// change is announced.
TEST_F(AnimationTest, ImportCopiesWhatALoaderReads) {
	class OneLoader : public AnimationFormatLoader {
	public:
		// Ignores the path and the file, so the name passed to import below does not matter.
		IRef<Animation> load_animation(String, FileAccess *) override {
			IRef<Animation> anim = memnew(Animation);
			anim->add_track("x");
			anim->add_location_key(0, 1.0f, Vector3(1, 0, 0));
			anim->set_length(4.0f);
			return anim;
		}
	};
	// Static because its address is registered and not withdrawn here; a local object would leave
	// a dangling pointer after the test.
	static OneLoader loader;
	AnimationLoader::add_animation_format_loader(&loader);
	IRef<Animation> anim = memnew(Animation);
	anim->add_track("old");
	anim->add_track("older");
	SignalCounter changes;
	anim->property_changed_signal.connect(&changes, &SignalCounter::on_changed);
	anim->import("any");
	EXPECT_EQ(changes.count, 1);
	// The two earlier tracks are replaced by the loaded one, not merged with it.
	ASSERT_EQ(anim->get_track_count(), 1);
	EXPECT_EQ(text(anim->get_track_name(0)), "x");
	EXPECT_EQ(anim->get_length(), 4.0f);
}
