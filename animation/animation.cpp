/*
 * Stores keyframe tracks, samples them at a point in time, and exposes the content as named
 * properties and callable methods. The key-adding calls go through insert_key, which keeps each
 * list sorted by offset; the sampling calls find their keys by binary search in the same lists, so
 * both sides depend on that order. Tracks are heap objects held by raw pointer in the tracks list,
 * which owns them until remove_track_by_index or clear frees them. The set and get methods
 * translate paths such as tracks/0/loc_keys to and from flat arrays, and a track must exist before
 * its paths can be written.
 */
#include "animation/animation.h"

#include <cmath>

#include "fileio/animation_loader.h"
#include "os/memory.h"
#include "types/error_macros.h"

namespace {

typedef Animation::Key<Vector3> VectorKey;
typedef Animation::Key<Quat> QuatKey;
typedef Animation::Key<Animation::Value> ValueKey;

// The index of the last key whose offset is not above p_time, -1 before the
// first key. The list holds at least one key.
template <class T>
int key_search(const Vector<Animation::Key<T> > &p_keys, float p_time) {
	int low = 0;
	int high = p_keys.size() - 1;
	int middle = 0;
	while (low <= high) {
		middle = (low + high) / 2;
		const float offset = p_keys[middle].offset;
		// When several keys share one offset, the one the halving meets first is returned, not
		// necessarily the last of them.
		if (p_time == offset) {
			return middle;
		}
		if (p_time < offset) {
			high = middle - 1;
		} else {
			low = middle + 1;
		}
	}
	// The loop ends on the last probed key, which is either the answer or the key just after it.
	// With offsets 0, 1, 2 and time 0.5 the probes are index 1, then 0, and 0 is returned. Time -1
	// also ends on index 0 and steps down to -1.
	if (p_time < p_keys[middle].offset) {
		middle--;
	}
	return middle;
}

// Inserts in offset order. At an occupied offset the key replaces the one
// there, or, without p_replace, moves just behind it (again and again until
// an offset is free). Returns the index the new key follows.
template <class T>
int insert_key(Vector<Animation::Key<T> > &r_keys, float p_offset, const T &p_value, bool p_replace) {
	Animation::Key<T> key;
	key.value = p_value;
	for (;;) {
		key.offset = p_offset;
		// key_search reads a key even when the list is empty, so the first key is handled apart.
		// The 0 returned here is the new key's own index, as is the result of a replacement below.
		if (r_keys.size() == 0) {
			r_keys.push_back(key);
			return 0;
		}
		const int found = key_search(r_keys, p_offset);
		if (found >= 0 && r_keys[found].offset == p_offset) {
			if (p_replace) {
				r_keys.set(found, key);
				return found;
			}
			// The sum is taken in double and then rounded to float. A key meant for an occupied
			// 1.0 tries about 1.00001 and, if that is taken as well, about 1.00002.
			float later = (float)((double)p_offset + 0.00001);
			if (later == p_offset) {
				// From 256 s on the step is below a float's resolution.
				later = std::nextafter(p_offset, INFINITY);
			}
			if (later != p_offset) {
				p_offset = later;
				continue;
			}
			// Only infinity has nothing above it: keep the key behind.
		}
		// found is the nearest key before p_offset, or -1, so found + 1 keeps the list sorted;
		// with -1 the key goes to the front.
		r_keys.insert(found + 1, key);
		return found;
	}
}

Vector3 interpolate(const Vector3 &p_a, const Vector3 &p_b, float p_c) {
	return p_a + (p_b - p_a) * p_c;
}

// Rotations are blended along the arc between the two quaternions; mixing the components linearly
// would not keep unit length.
Quat interpolate(const Quat &p_a, const Quat &p_b, float p_c) {
	Quat q;
	q.slerp(p_a, p_b, p_c);
	return q;
}

// Samples one channel into r_value. false when the neighbouring keys share
// their offset.
template <class T>
bool sample(const Vector<Animation::Key<T> > &p_keys, float p_time, T &r_value, bool &r_has) {
	const int n = p_keys.size();
	// An empty channel counts as success: r_value stays as the caller set it and only the flag
	// reports that there was nothing to sample.
	if (n == 0) {
		r_has = false;
		return true;
	}
	const int i = key_search(p_keys, p_time);
	// Outside the keyed range the nearest end key is held rather than extrapolated. The test for
	// the last key also keeps the i + 1 below within the list.
	if (i == -1) {
		r_value = p_keys[0].value;
	} else if (i == n - 1) {
		r_value = p_keys[n - 1].value;
	} else {
		const Animation::Key<T> &a = p_keys[i];
		const Animation::Key<T> &b = p_keys[i + 1];
		// Equal offsets would make the division below divide by zero. r_has is not written on this
		// path.
		if (a.offset == b.offset) {
			return false;
		}
		// The weight runs from 0 at key a towards 1 at key b. Keys at 1 and 3 sampled at 1.5 give
		// (1.5 - 1) / (3 - 1) = 0.25, a quarter of the way to b.
		const float c = (p_time - a.offset) / (b.offset - a.offset);
		r_value = interpolate(a.value, b.value, c);
	}
	r_has = true;
	return true;
}

// Index of the first value key at or after p_time (the count when none).
int first_at_or_after(const Vector<ValueKey> &p_keys, float p_time) {
	int low = 0;
	int high = p_keys.size();
	while (low < high) {
		const int middle = (low + high) / 2;
		// The strict comparison skips only keys before p_time, so the first of several equal
		// offsets is found. Offsets 0, 1, 1, 2 with time 1 give index 1.
		if (p_keys[middle].offset < p_time) {
			low = middle + 1;
		} else {
			high = middle;
		}
	}
	return low;
}

// One past the index of the last value key at or before p_time (0 when none).
int past_last_at_or_before(const Vector<ValueKey> &p_keys, float p_time) {
	int low = 0;
	int high = p_keys.size();
	while (low < high) {
		const int middle = (low + high) / 2;
		// Here an equal offset is passed as well, so the same offsets 0, 1, 1, 2 with time 1 give
		// 3. Used as an exclusive end, that takes in both keys at 1.
		if (p_keys[middle].offset <= p_time) {
			low = middle + 1;
		} else {
			high = middle;
		}
	}
	return low;
}

// Flattens each key to four reals: offset, x, y, z. Two keys become eight reals. set_vector_keys
// reads the same layout, so the two must change together. A channel without keys gives an empty
// Variant instead of an array of length zero.
Variant vector_keys_array(const Vector<VectorKey> &p_keys) {
	if (p_keys.size() == 0) {
		return Variant();
	}
	Variant array(Variant::REAL_ARRAY, p_keys.size() * 4);
	for (int k = 0; k < p_keys.size(); k++) {
		const VectorKey &key = p_keys[k];
		array.array_set_real(k * 4 + 0, key.offset);
		array.array_set_real(k * 4 + 1, key.value.x);
		array.array_set_real(k * 4 + 2, key.value.y);
		array.array_set_real(k * 4 + 3, key.value.z);
	}
	return array;
}

// Replaces the whole channel from the layout vector_keys_array writes. Keys are stored in the
// order given, without sorting, so the array must already ascend by offset for the binary searches
// to work.
void set_vector_keys(Vector<VectorKey> &r_keys, const Variant &p_value) {
	// Integer division drops an incomplete last group: ten reals give two keys and the last two
	// reals are ignored.
	const int count = p_value.size() / 4;
	if (r_keys.resize(count) != OK) {
		return;
	}
	for (int k = 0; k < count; k++) {
		VectorKey key;
		key.offset = (float)p_value.array_get_real(k * 4 + 0);
		key.value = Vector3((float)p_value.array_get_real(k * 4 + 1), (float)p_value.array_get_real(k * 4 + 2), (float)p_value.array_get_real(k * 4 + 3));
		r_keys.set(k, key);
	}
}

} // namespace

String Animation::get_type() const {
	return "Animation";
}

bool Animation::is_type(String p_type) const {
	return p_type == "Animation" || IAPI::is_type(p_type);
}

// Linear search in which the first match wins. The public methods that take a track name resolve
// it here; add_track makes its own pass to refuse a taken name.
int Animation::_track_by_name(const String &p_name) const {
	for (int i = 0; i < tracks.size(); i++) {
		if (tracks[i]->name == p_name) {
			return i;
		}
	}
	return -1;
}

void Animation::set_length(float p_length) {
	// Written as a negated comparison so that NaN is refused along with negative lengths; p_length
	// < 0 would let NaN through. Keys beyond the new length are kept.
	ERR_FAIL_COND(!(p_length >= 0), "p_length<0");
	length = p_length;
}

float Animation::get_length() const {
	return length;
}

// Only the flag is stored. The sampling methods do not read it, so wrapping the time is up to the
// caller.
void Animation::set_loop(bool p_loop) {
	loop = p_loop;
}

bool Animation::has_loop() const {
	return loop;
}

int Animation::add_track(String p_name) {
	ERR_FAIL_COND_V(p_name == "", -1, "p_name==\"\"", "-1");
	for (int i = 0; i < tracks.size(); i++) {
		ERR_FAIL_COND_V((tracks[i]->name == p_name), -1, "(tracks[i]->name==p_name)", "-1");
	}
	Track *track = memnew(Track);
	track->name = p_name;
	// push_back reports failure with a non-zero result. The list has not taken the track then, so
	// it must be freed here.
	if (tracks.push_back(track)) {
		memdelete(track);
		return -1;
	}
	return tracks.size() - 1;
}

void Animation::remove_track_by_index(int p_track) {
	ERR_FAIL_INDEX(p_track, tracks.size(), "p_track", "tracks.size()");
	// The track has to be freed while its pointer is still in the list. Removing the entry shifts
	// later tracks down, so indices held by callers change: after removing track 1, the former
	// track 2 is track 1.
	memdelete(tracks[p_track]);
	tracks.remove(p_track);
}

void Animation::remove_track(String p_name) {
	const int track = _track_by_name(p_name);
	ERR_FAIL_COND(track < 0, "p_track < 0");
	remove_track_by_index(track);
}

// Empties all four channels but keeps the track itself, with its name, index and on flag.
void Animation::clear_track_keys_by_index(int p_track) {
	ERR_FAIL_INDEX(p_track, tracks.size(), "p_track", "tracks.size()");
	Track *t = tracks[p_track];
	t->loc_keys.clear();
	t->rot_keys.clear();
	t->scale_keys.clear();
	t->value_keys.clear();
}

void Animation::clear_track_keys(String p_name) {
	const int track = _track_by_name(p_name);
	ERR_FAIL_COND(track < 0, "p_track < 0");
	clear_track_keys_by_index(track);
}

// Returns the object to its freshly constructed state, with length and loop reset as well as the
// tracks. It emits no change signal; import sends one after refilling, and the destructor needs
// none.
void Animation::clear() {
	for (int i = 0; i < tracks.size(); i++) {
		memdelete(tracks[i]);
	}
	tracks.clear();
	length = 0;
	loop = false;
}

int Animation::get_track_count() const {
	return tracks.size();
}

String Animation::get_track_name(int p_track) const {
	ERR_FAIL_INDEX_V(p_track, tracks.size(), String(), "p_track", "tracks.size()");
	return tracks[p_track]->name;
}

// An unknown name gives -1 without raising an error, unlike the methods that remove or clear by
// name.
int Animation::get_track_index(String p_name) const {
	return _track_by_name(p_name);
}

bool Animation::has_track(String p_name) const {
	return _track_by_name(p_name) >= 0;
}

// The flag is only stored with the track. get_track_state and get_value_track_state sample a
// switched-off track like any other, so callers have to check is_on.
void Animation::set_on(int p_track, bool p_on) {
	ERR_FAIL_INDEX(p_track, tracks.size(), "p_track", "tracks.size()");
	tracks[p_track]->on = p_on;
}

bool Animation::is_on(int p_track) const {
	ERR_FAIL_INDEX_V(p_track, tracks.size(), false, "p_track", "tracks.size()");
	return tracks[p_track]->on;
}

void Animation::add_location_key(int p_track, float p_offset, const Vector3 &p_location) {
	ERR_FAIL_COND(!(p_offset >= 0), "p_offset<0");
	ERR_FAIL_INDEX(p_track, tracks.size(), "p_track", "tracks.size()");
	// Replacing at an equal offset keeps two keys from sharing one, which sample could not
	// interpolate between. The offset is not checked against length, so a key may lie beyond the
	// end.
	insert_key(tracks[p_track]->loc_keys, p_offset, p_location, true);
}

void Animation::add_rotation_key(int p_track, float p_offset, const Quat &p_rotation) {
	ERR_FAIL_COND(!(p_offset >= 0), "p_offset<0");
	ERR_FAIL_INDEX(p_track, tracks.size(), "p_track", "tracks.size()");
	insert_key(tracks[p_track]->rot_keys, p_offset, p_rotation, true);
}

void Animation::add_scale_key(int p_track, float p_offset, const Vector3 &p_scale) {
	ERR_FAIL_COND(!(p_offset >= 0), "p_offset<0");
	ERR_FAIL_INDEX(p_track, tracks.size(), "p_track", "tracks.size()");
	insert_key(tracks[p_track]->scale_keys, p_offset, p_scale, true);
}

// By default a key at an occupied offset is kept beside the old one, so several properties can be
// set at practically the same moment. The stored offset may therefore be slightly later than
// p_offset.
int Animation::add_value_key(int p_track, float p_offset, String p_name, const Variant &p_value, bool p_replace) {
	ERR_FAIL_COND_V(!(p_offset >= 0), -1, "p_offset < 0", "-1");
	ERR_FAIL_INDEX_V(p_track, tracks.size(), -1, "p_track", "tracks.size()");
	Value value;
	value.name = p_name;
	value.value = p_value;
	return insert_key(tracks[p_track]->value_keys, p_offset, value, p_replace);
}

void Animation::remove_value_key(int p_track, int p_key) {
	ERR_FAIL_INDEX(p_track, tracks.size(), "p_track", "tracks.size()");
	Track &t = *tracks[p_track];
	ERR_FAIL_INDEX(p_key, t.value_keys.size(), "p_key", "t.value_keys.size()");
	// Later keys move down by one, so key indices taken before this call no longer match.
	t.value_keys.remove(p_key);
}

int Animation::get_value_frames_count(int p_track) const {
	ERR_FAIL_INDEX_V(p_track, tracks.size(), -1, "p_track", "tracks.size()");
	return tracks[p_track]->value_keys.size();
}

Animation::Value Animation::get_value_frame(int p_track, int p_frame) const {
	ERR_FAIL_INDEX_V(p_track, tracks.size(), Value(), "p_track", "tracks.size()");
	const Track &t = *tracks[p_track];
	ERR_FAIL_INDEX_V(p_frame, t.value_keys.size(), Value(), "p_frame", "t.value_keys.size()");
	return t.value_keys[p_frame].value;
}

// The failure result -1 lies outside the offsets add_value_key accepts, which start at 0.
float Animation::get_value_offset(int p_track, int p_key) const {
	ERR_FAIL_INDEX_V(p_track, tracks.size(), -1.0f, "p_track", "tracks.size()");
	const Track &t = *tracks[p_track];
	ERR_FAIL_INDEX_V(p_key, t.value_keys.size(), -1.0f, "p_key", "t.value_keys.size()");
	return t.value_keys[p_key].offset;
}

Error Animation::get_track_state(int p_track, float p_time, TrackState &r_state) const {
	ERR_FAIL_COND_V(!(p_time >= 0), ERR_INVALID_PARAMETER, "p_time<0", "ERR_INVALID_PARAMETER");
	ERR_FAIL_INDEX_V(p_track, tracks.size(), ERR_INVALID_PARAMETER, "p_track", "tracks.size()");
	const Track &t = *tracks[p_track];
	// The channels are sampled in turn and the chain stops at the first failure, so after ERR_BUG
	// r_state may be partly filled.
	const bool ok = sample(t.loc_keys, p_time, r_state.location, r_state.has_location) &&
			sample(t.rot_keys, p_time, r_state.rotation, r_state.has_rotation) &&
			sample(t.scale_keys, p_time, r_state.scale, r_state.has_scale);
	ERR_FAIL_COND_V(!ok, ERR_BUG, "a.offset==b.offset", "ERR_BUG");
	return OK;
}

// Finds the value keys passed during the last step, as an index range and without copying them.
// When no key was passed, only has_frames is written and the two indices keep their old contents.
Error Animation::get_value_track_state(int p_track, float p_time, float p_delta, ValueTrackState &r_state) const {
	ERR_FAIL_COND_V(!(p_time >= 0), ERR_INVALID_PARAMETER, "p_time<0", "ERR_INVALID_PARAMETER");
	ERR_FAIL_INDEX_V(p_track, tracks.size(), ERR_INVALID_PARAMETER, "p_track", "tracks.size()");
	r_state.has_frames = false;
	const Vector<ValueKey> &keys = tracks[p_track]->value_keys;
	const int count = keys.size();
	if (count == 0) {
		return OK;
	}
	const float prev = (float)(p_time - p_delta);
	// Moving the end slightly back makes it exclusive: a key exactly at p_time is left for the
	// next window, whose inclusive start picks it up.
	float now = (float)((double)p_time - 0.000001);
	if (now == p_time) {
		// Above 32 s the shift is lost to rounding; without it a key on the
		// window's end would fire here and again in the next window.
		now = std::nextafter(p_time, -INFINITY);
	}
	int start;
	if (prev >= 0) {
		// The start is inclusive. With keys at 0, 0.5 and 1, time 0.6 and delta 0.2, the window
		// starts near 0.4, so start is 1 and end is 2: just the key at 0.5.
		start = first_at_or_after(keys, prev);
	} else {
		// The window began before 0: it also covers the track's tail.
		const int tail = first_at_or_after(keys, length + prev);
		// Tail keys get negative indices so that one ascending range can run across the wrap. With
		// length 2, keys at 0, 0.5, 1 and 1.98, time 0.05 and delta 0.1, tail is 3 and start is 3
		// - 4 = -1, while end is 1. The range -1, 0 then means the key at 1.98 followed by the key
		// at 0.
		start = tail < count ? tail - count : 0;
	}
	const int end = past_last_at_or_before(keys, now);
	if (start < end) {
		r_state.has_frames = true;
		r_state.start_frame = start;
		r_state.end_frame = end;
	}
	return OK;
}

void Animation::import(String p_path) {
	IRef<Animation> anim = AnimationLoader::load_animation(p_path);
	// Checked before clear, so a failed load leaves the present content untouched.
	ERR_FAIL_COND(anim.is_null(), "anim.is_null()");
	// If the loader hands back this very object, clear would destroy the source before it is
	// copied. The content is already in place, so only the signal is sent.
	if (anim.ptr() == this) {
		property_changed_signal.call(String());
		return;
	}
	clear();
	loop = anim->loop;
	length = anim->length;
	for (int i = 0; i < anim->tracks.size(); i++) {
		const Track &from = *anim->tracks[i];
		// Each track is built anew because both animations free their own tracks; sharing the
		// pointers would free them twice.
		Track *track = memnew(Track);
		track->name = from.name;
		track->loc_keys.copy_from(from.loc_keys);
		track->rot_keys.copy_from(from.rot_keys);
		track->scale_keys.copy_from(from.scale_keys);
		track->value_keys.copy_from(from.value_keys);
		track->on = from.on;
		if (tracks.push_back(track)) {
			memdelete(track);
		}
	}
	property_changed_signal.call(String());
}

// Track names are a creation parameter because the tracks/ paths accepted by set address tracks by
// index and never create one.
IRef<IAPI> Animation::_iapi_default_instance_func(const String &, const Table<String, Variant> &p_params) {
	if (!p_params.has("track_names")) {
		return IRef<IAPI>(memnew(Animation));
	}
	const Variant &v = p_params.get("track_names");
	ERR_FAIL_COND_V(v.get_type() != Variant::STRING_ARRAY, IRef<IAPI>(), "v.get_type()!=Variant::STRING_ARRAY", "IRef<IAPI>()");
	Animation *anim = memnew(Animation);
	for (int i = 0; i < v.size(); i++) {
		const int err = anim->add_track(v.array_get_string(i));
		if (err < 0) {
			// No reference holds the object yet, so it must be deleted by hand before returning.
			// The check that follows only reports the error and returns null.
			memdelete(anim);
			ERR_FAIL_COND_V(err < 0, IRef<IAPI>(), "err", "IRef<IAPI>()");
		}
	}
	return IRef<IAPI>(anim);
}

// Paths that match nothing are ignored, track_names among them, since it is taken only at
// creation. No change signal is sent from here.
void Animation::set(String p_path, const Variant &p_value) {
	if (p_path == "length") {
		set_length((float)p_value.get_real());
		return;
	}
	if (p_path == "loops") {
		loop = p_value.get_bool();
		return;
	}
	if (p_path.find("tracks/") != 0) {
		return;
	}
	const int idx = p_path.get_slice("/", 1).to_int();
	ERR_FAIL_INDEX(idx, tracks.size(), "idx", "tracks.size()");
	// Splits off everything after the second slash. In tracks/2/loc_keys the slashes are at 6 and
	// 8, so the field starts at 9. Without a second slash the field is empty and matches no
	// branch.
	const int second = p_path.find("/", p_path.find("/") + 1);
	const String field = second < 0 ? String() : p_path.substr(second + 1, p_path.length());
	Track &t = *tracks[idx];
	if (field == "name") {
		t.name = p_value.get_string();
	} else if (field == "loc_keys") {
		ERR_FAIL_COND(p_value.get_type() != Variant::REAL_ARRAY, "p_value.get_type()!=Variant::REAL_ARRAY");
		set_vector_keys(t.loc_keys, p_value);
	} else if (field == "scale_keys") {
		ERR_FAIL_COND(p_value.get_type() != Variant::REAL_ARRAY, "p_value.get_type()!=Variant::REAL_ARRAY");
		set_vector_keys(t.scale_keys, p_value);
	} else if (field == "rot_keys") {
		ERR_FAIL_COND(p_value.get_type() != Variant::REAL_ARRAY, "p_value.get_type()!=Variant::REAL_ARRAY");
		// A rotation key takes five reals: offset, x, y, z, w, the order get writes. As with the
		// vector channels, an incomplete last group is dropped.
		const int count = p_value.size() / 5;
		if (t.rot_keys.resize(count) != OK) {
			return;
		}
		for (int k = 0; k < count; k++) {
			QuatKey key;
			key.offset = (float)p_value.array_get_real(k * 5 + 0);
			key.value = Quat((float)p_value.array_get_real(k * 5 + 1), (float)p_value.array_get_real(k * 5 + 2),
					(float)p_value.array_get_real(k * 5 + 3), (float)p_value.array_get_real(k * 5 + 4));
			t.rot_keys.set(k, key);
		}
	} else if (field == "value_keys") {
		ERR_FAIL_COND(p_value.get_type() != Variant::VARIANT_ARRAY, "p_value.get_type()!=Variant::VARIANT_ARRAY");
		// A value key takes three entries: offset, property name, value. They need a Variant array
		// because the value can be of any type.
		const int count = p_value.size() / 3;
		if (t.value_keys.resize(count) != OK) {
			return;
		}
		for (int k = 0; k < count; k++) {
			ValueKey key;
			key.offset = (float)p_value.array_get(k * 3 + 0).get_real();
			key.value.name = p_value.array_get(k * 3 + 1).get_string();
			key.value.value = p_value.array_get(k * 3 + 2);
			t.value_keys.set(k, key);
		}
	} else if (field == "on") {
		t.on = p_value.get_bool();
	}
}

// Counterpart of set, using the same paths and array layouts. Unknown paths and channels without
// keys both give an empty Variant.
Variant Animation::get(String p_path) const {
	if (p_path == "track_names") {
		if (tracks.size() == 0) {
			return Variant();
		}
		Variant names(Variant::STRING_ARRAY, tracks.size());
		for (int i = 0; i < tracks.size(); i++) {
			names.array_set_string(i, tracks[i]->name);
		}
		return names;
	}
	if (p_path == "length") {
		return Variant((double)length);
	}
	if (p_path == "loops") {
		return Variant(loop);
	}
	if (p_path.find("tracks/") != 0) {
		return Variant();
	}
	const int idx = p_path.get_slice("/", 1).to_int();
	ERR_FAIL_INDEX_V(idx, tracks.size(), Variant(), "idx", "tracks.size()");
	const int second = p_path.find("/", p_path.find("/") + 1);
	const String field = second < 0 ? String() : p_path.substr(second + 1, p_path.length());
	const Track &t = *tracks[idx];
	if (field == "name") {
		return Variant(t.name);
	}
	if (field == "loc_keys") {
		return vector_keys_array(t.loc_keys);
	}
	if (field == "scale_keys") {
		return vector_keys_array(t.scale_keys);
	}
	if (field == "rot_keys") {
		if (t.rot_keys.size() == 0) {
			return Variant();
		}
		Variant array(Variant::REAL_ARRAY, t.rot_keys.size() * 5);
		for (int k = 0; k < t.rot_keys.size(); k++) {
			const QuatKey &key = t.rot_keys[k];
			array.array_set_real(k * 5 + 0, key.offset);
			array.array_set_real(k * 5 + 1, key.value.x);
			array.array_set_real(k * 5 + 2, key.value.y);
			array.array_set_real(k * 5 + 3, key.value.z);
			array.array_set_real(k * 5 + 4, key.value.w);
		}
		return array;
	}
	if (field == "value_keys") {
		if (t.value_keys.size() == 0) {
			return Variant();
		}
		Variant array(Variant::VARIANT_ARRAY, t.value_keys.size() * 3);
		for (int k = 0; k < t.value_keys.size(); k++) {
			const ValueKey &key = t.value_keys[k];
			array.array_set(k * 3 + 0, Variant((double)key.offset));
			array.array_set(k * 3 + 1, Variant(key.value.name));
			array.array_set(k * 3 + 2, key.value.value);
		}
		return array;
	}
	if (field == "on") {
		return Variant(t.on);
	}
	return Variant();
}

void Animation::get_property_list(List<PropertyInfo> *p_list) const {
	if (tracks.size() > 0) {
		// Left out when there are no tracks, because get then returns an empty Variant, which the
		// creation function would reject as not being a string array.
		p_list->push_back(PropertyInfo(Variant::STRING_ARRAY, "track_names", USAGE_CREATION_PARAM));
	}
	p_list->push_back(PropertyInfo(Variant::REAL, "length", USAGE_DEFAULT));
	p_list->push_back(PropertyInfo(Variant::BOOL, "loops", USAGE_DEFAULT));
	for (int i = 0; i < tracks.size(); i++) {
		const Track &t = *tracks[i];
		const String prefix = String("tracks/") + String::num(i) + "/";
		p_list->push_back(PropertyInfo(Variant::STRING, prefix + "name", USAGE_DEFAULT));
		// Empty channels are not listed: get has no array for them, and set insists on one.
		if (t.loc_keys.size()) {
			p_list->push_back(PropertyInfo(Variant::REAL_ARRAY, prefix + "loc_keys", USAGE_DEFAULT));
		}
		if (t.rot_keys.size()) {
			p_list->push_back(PropertyInfo(Variant::REAL_ARRAY, prefix + "rot_keys", USAGE_DEFAULT));
		}
		if (t.scale_keys.size()) {
			p_list->push_back(PropertyInfo(Variant::REAL_ARRAY, prefix + "scale_keys", USAGE_DEFAULT));
		}
		if (t.value_keys.size()) {
			p_list->push_back(PropertyInfo(Variant::VARIANT_ARRAY, prefix + "value_keys", USAGE_DEFAULT));
		}
		p_list->push_back(PropertyInfo(Variant::BOOL, prefix + "on", USAGE_DEFAULT));
	}
}

IAPI::PropertyHint Animation::get_property_hint(String p_path) const {
	if (p_path == "length") {
		// The range is only a hint; set_length itself enforces the lower bound but no upper one.
		return PropertyHint(PropertyHint::HINT_RANGE, "0,36000,0.001", Variant(), "Total time of animtion");
	}
	return PropertyHint();
}

// The names and parameter order listed here must match what call handles.
void Animation::get_method_list(List<MethodInfo> *p_list) const {
	MethodInfo add_track_method("add_track");
	add_track_method.parameters.push_back(MethodInfo::ParamInfo(Variant::STRING, "name", PropertyHint()));
	p_list->push_back(add_track_method);
	MethodInfo import_method("import");
	import_method.parameters.push_back(MethodInfo::ParamInfo(Variant::STRING, "path", PropertyHint(PropertyHint::HINT_FILE, "*.dae")));
	p_list->push_back(import_method);
	p_list->push_back(MethodInfo("clear"));
}

Variant Animation::call(String p_method, const List<Variant> &p_params) {
	if (p_method == "clear") {
		clear();
	} else if (p_method == "add_track") {
		ERR_FAIL_COND_V(p_params.size() < 1, Variant(), "p_params.size()<1", "Variant()");
		add_track(p_params[0].get_string());
		// add_track sends no signal of its own, so it is sent here; import already sends one
		// itself.
		property_changed_signal.call(String());
	} else if (p_method == "import") {
		ERR_FAIL_COND_V(p_params.size() < 1, Variant(), "p_params.size()<1", "Variant()");
		import(p_params[0].get_string());
	}
	return Variant();
}

Animation::Animation() :
		loop(false), length(0) {
}

// The list holds plain pointers and would not free the tracks by itself.
Animation::~Animation() {
	clear();
}
