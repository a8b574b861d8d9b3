// An animation or an animation set in the object stream, written inline as
// a variant (creation parameters, then the properties): the key arrays come
// as stored, unsorted and of any length. A value that loads is sampled at
// the times a player would use and written again.

#include <climits>

#include "animation/animation.h"
#include "animation/animation_set.h"
#include "fileio/deserializer_buffer.h"
#include "fileio/serializer_array.h"
#include "fuzz_support.h"
#include "types/iapi/iapi_persist.h"

namespace {

void exercise(Animation *p_anim) {
	const float length = p_anim->get_length();
	const float times[] = { 0.0f, 0.5f, length * 0.5f, length, length + 1.0f, 300.0f };
	for (int t = 0; t < p_anim->get_track_count(); t++) {
		for (float time : times) {
			Animation::TrackState state;
			p_anim->get_track_state(t, time, state);
			Animation::ValueTrackState values;
			p_anim->get_value_track_state(t, time, 0.25f, values);
			if (values.has_frames) {
				const int count = p_anim->get_value_frames_count(t);
				for (int j = values.start_frame; j < values.end_frame; j++) {
					p_anim->get_value_frame(t, j >= 0 ? j : count + j);
				}
			}
		}
		p_anim->add_value_key(t, 1.0f, "fuzz", Variant(1));
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	IAPI_Persist *persist = fuzz_setup_memory_persist();
	static bool registered = false;
	if (!registered) {
		persist->register_type("Animation", Animation::_iapi_default_instance_func, true, IAPI::MethodInfo(""), "");
		persist->register_type("AnimationSet", AnimationSet::_iapi_default_instance_func, true, IAPI::MethodInfo(""), "");
		registered = true;
	}
	fuzz_begin();
	if (p_size > (size_t)INT_MAX) {
		return 0;
	}
	DeserializerBuffer reader(p_data, (int)p_size);
	Variant value;
	Error err = reader.get_variant(value);
	bool loaded = false;
	if (err == OK) {
		IObjRef object = value.get_IOBJ();
		IRef<Animation> anim;
		IRef<AnimationSet> set;
		if (!object.is_null() && object->is_type("Animation")) {
			anim = object;
		} else if (!object.is_null() && object->is_type("AnimationSet")) {
			set = object;
		}
		if (!anim.is_null()) {
			exercise(anim.ptr());
			loaded = true;
		} else if (!set.is_null()) {
			List<String> names;
			set->get_animation_list(&names);
			for (const List<String>::Iterator *e = names.begin(); e; e = e->next()) {
				IRef<Animation> member = set->get_animation(e->get());
				if (!member.is_null()) {
					exercise(member.ptr());
				}
				set->get_blend_time(e->get(), "*");
			}
			loaded = true;
		}
		SerializerArray writer;
		writer.add_variant(value);
	}
	fuzz_verdict(err == OK && loaded);
	return 0;
}
