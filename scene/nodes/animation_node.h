#ifndef SCENE_NODES_ANIMATION_NODE_H
#define SCENE_NODES_ANIMATION_NODE_H

#include "animation/animation.h"
#include "animation/animation_set.h"
#include "scene/nodes/node.h"
#include "types/list.h"
#include "types/table.h"
#include "types/vector.h"

class SkeletonNode;

// Plays the animations of a set onto nodes, bones and properties below its
// parent, on four layered channels. Each channel is a queue: the front item
// plays, the second cross-fades in over the set's blend time, the rest wait.
// Track names are resolved to targets once and cached by name; the cache
// entry of a track also accumulates the blended pose of every animation that
// drives that name.
class AnimationNode : public Node {
public:
	enum {
		MAX_CHANNELS = 4
	};

	struct TrackLink {
		enum Type {
			TYPE_NONE = 0,
			TYPE_NODE = 1,
			TYPE_BONE = 2,
			TYPE_PROPERTY = 3
		};
		Vector3 location;
		Quat rotation;
		Vector3 scale;
		int type;
		WeakRef<Node> node;
		WeakRef<SkeletonNode> skeleton_node;
		String property;
		int bone_index;
		TrackLink() :
				type(TYPE_NONE), bone_index(-1) {}
	};

	// One entry per track of an animation, pointing into the track cache;
	// null for a track without a link.
	struct ChannelLink {
		Vector<TrackLink *> tracks;
	};

	struct QueueItem {
		ChannelLink *chanlink;
		String name;
		IRef<Animation> animation;
		// Seconds to wait while second in the queue; -1 once fading in.
		float in_time;
		float blend_time;
		QueueItem() :
				chanlink(nullptr), in_time(0), blend_time(0) {}
	};

	struct Channel {
		bool enabled;
		float weight;
		List<QueueItem> queue;
		float pos;
		// Cross-fade time left for the second item, -1 when none runs.
		float fade;
		// Counts changes of the queue, so that a pass notices when a handler
		// it called replaced the items it is working on.
		unsigned int generation;
		Channel() :
				enabled(false), weight(0), pos(0), fade(-1), generation(0) {}
	};

private:
	IRef<AnimationSet> animation_set;
	Table<String, TrackLink> track_links;
	Table<String, ChannelLink> channel_links;
	Channel channels[MAX_CHANNELS];
	float time_scale;
	String last_animation_name;

	// The generation the running apply or fire started under; a change ends
	// its loop.
	const unsigned int *watched_generation;
	unsigned int watched_value;

	bool _watch_broken() const { return watched_generation && *watched_generation != watched_value; }
	void _reset_channel(int p_channel);
	void _remove_front(Channel &r_channel);
	void _process_channel(int p_channel, float p_dt);
	// The item's animation while its tracks match its link; else reported
	// and null.
	Animation *_linked_animation(QueueItem *p_item);

	void _iapi_set(const String &p_path, const Variant &p_value);
	void _iapi_get(const String &p_path, Variant &r_value);
	void _iapi_get_property_list(List<IAPI::PropertyInfo> *p_list);
	void _iapi_get_property_hint(const String &p_path, IAPI::PropertyHint &r_hint);
	void _iapi_call(const String &p_method, const List<Variant> &p_params, Variant &r_ret);
	void _iapi_get_method_list(List<IAPI::MethodInfo> *p_list);

public:
	// Emitted at the end of every pass with the scaled time step.
	Signal<Method1<float> > after_process_signal;

	String get_type() const override;
	bool is_type(String p_type) const override;

	void set_animation_set(IRef<AnimationSet> p_set);
	IRef<AnimationSet> get_animation_set() const;

	void play(String p_name, int p_channel = 0);
	// A negative p_in_time starts the item when the queue's last item ends.
	void queue(String p_name, float p_in_time = -1, int p_channel = 0);
	void clear_queue(int p_channel = 0, bool p_keep_current = false);
	void force_animation(String p_name, int p_channel = 0);
	bool is_queued(String p_name, int p_channel = 0) const;
	bool is_active(int p_channel = 0) const;
	void disable(int p_channel);
	bool is_enabled(int p_channel = 0) const;
	float get_animation_pos(int p_channel = 0) const;
	String get_animation_name(int p_channel = 0) const;
	String get_last_animation_name() const;
	void set_time_scale(float p_scale);
	float get_time_scale() const;
	void set_current_animation_time(float p_time, int p_channel = 0);
	void redo_animation_link(String p_name);
	void process_apply();

	void process(float p_delta);
	void process_callback(unsigned int p_flags, float p_delta);
	void process_animation(QueueItem *p_item, float p_time, float p_weight);
	void process_events(QueueItem *p_item, float p_time, float p_delta);
	TrackLink *link_up_track_name(String p_name, bool p_force);
	ChannelLink *link_up_animation(String p_name, Animation *p_animation, bool p_force);

	// The factory for the type registry; the parameters are not used.
	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);

	AnimationNode();
	~AnimationNode() override;
};

#endif
