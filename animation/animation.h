#ifndef ANIMATION_ANIMATION_H
#define ANIMATION_ANIMATION_H

#include "types/iapi/iapi.h"
#include "types/math/quat.h"
#include "types/math/vector3.h"
#include "types/string/ustring.h"
#include "types/variant.h"
#include "types/vector.h"

// The keyframe animation resource: a length, a loop flag and named tracks of
// time-sorted location, rotation, scale and value keys. It never plays by
// itself: players sample it per track and decide what length and looping
// mean for their own position.
class Animation : public IAPI {
public:
	// The payload of a value key: players set the property `name` to `value`.
	struct Value {
		String name;
		Variant value;
	};

	template <class T>
	struct Key {
		float offset;
		T value;
		Key() :
				offset(0), value() {}
	};

	struct Track {
		String name;
		Vector<Key<Vector3> > loc_keys;
		Vector<Key<Quat> > rot_keys;
		Vector<Key<Vector3> > scale_keys;
		Vector<Key<Value> > value_keys;
		bool on;
		Track() :
				on(true) {}
	};

	// One sample of a track; channels without keys keep what the caller put
	// in and leave their flag false.
	struct TrackState {
		Vector3 location;
		Quat rotation;
		Vector3 scale;
		bool has_location;
		bool has_rotation;
		bool has_scale;
		TrackState() :
				has_location(false), has_rotation(false), has_scale(false) {}
	};

	// The value keys a time step passed: indices start_frame up to, not
	// including, end_frame; a negative index j stands for key j + count.
	struct ValueTrackState {
		bool has_frames;
		int start_frame;
		int end_frame;
		ValueTrackState() :
				has_frames(false), start_frame(0), end_frame(0) {}
	};

private:
	bool loop;
	float length;
	Vector<Track *> tracks;

	int _track_by_name(const String &p_name) const;

public:
	String get_type() const override;
	bool is_type(String p_type) const override;

	void set(String p_path, const Variant &p_value) override;
	Variant get(String p_path) const override;
	void get_property_list(List<PropertyInfo> *p_list) const override;
	PropertyHint get_property_hint(String p_path) const override;
	Variant call(String p_method, const List<Variant> &p_params) override;
	void get_method_list(List<MethodInfo> *p_list) const override;

	void set_length(float p_length);
	float get_length() const;
	void set_loop(bool p_loop);
	bool has_loop() const;

	// The new track's index, or -1 for an empty or taken name.
	int add_track(String p_name);
	void remove_track_by_index(int p_track);
	void remove_track(String p_name);
	void clear_track_keys_by_index(int p_track);
	void clear_track_keys(String p_name);
	void clear();
	int get_track_count() const;
	String get_track_name(int p_track) const;
	int get_track_index(String p_name) const;
	bool has_track(String p_name) const;
	void set_on(int p_track, bool p_on);
	bool is_on(int p_track) const;

	// An equal offset replaces the key.
	void add_location_key(int p_track, float p_offset, const Vector3 &p_location);
	void add_rotation_key(int p_track, float p_offset, const Quat &p_rotation);
	void add_scale_key(int p_track, float p_offset, const Vector3 &p_scale);
	// Without p_replace a key at an occupied offset moves just behind it.
	// The result is the index the new key follows (-1 at the front), or -1
	// when refused.
	int add_value_key(int p_track, float p_offset, String p_name, const Variant &p_value, bool p_replace = false);
	void remove_value_key(int p_track, int p_key);
	int get_value_frames_count(int p_track) const;
	Value get_value_frame(int p_track, int p_frame) const;
	float get_value_offset(int p_track, int p_key) const;

	// Location, rotation and scale at p_time; before the first key a channel
	// holds it, after the last key too, whatever length and loop say.
	Error get_track_state(int p_track, float p_time, TrackState &r_state) const;
	// The value keys with p_time - p_delta <= offset < p_time.
	Error get_value_track_state(int p_track, float p_time, float p_delta, ValueTrackState &r_state) const;

	// Replaces the content with what the animation loaders read from p_path.
	void import(String p_path);

	// Creates the tracks named by the creation parameter "track_names".
	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);

	Animation();
	~Animation() override;
};

#endif
