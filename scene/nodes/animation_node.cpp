/*
 * Plays queued animations in passes: each pass scales its time step and walks the channels from 0
 * up, posing the front item, fading the second in over it and firing value keys. Poses blend into
 * track links shared by name, so a later channel works over what an earlier one left. Queue items
 * point into the animation links, which point into the track links, so that chain must hold while
 * items are queued. Setting a node can run handlers that change a queue; a counter on the channel
 * tells the pass to stop using its items.
 */
#include "scene/nodes/animation_node.h"

#include <cmath>

#include "os/memory.h"
#include "scene/nodes/skeleton_node.h"
#include "types/error_macros.h"

String AnimationNode::get_type() const {
	return "AnimationNode";
}

bool AnimationNode::is_type(String p_type) const {
	return p_type == "AnimationNode" || Node::is_type(p_type);
}

// Queued items hold their own animation and play on after the set changes. Links are cached by
// animation name, so a same-named animation in the new set uses the old link until it is rebuilt.
void AnimationNode::set_animation_set(IRef<AnimationSet> p_set) {
	animation_set = p_set;
}

IRef<AnimationSet> AnimationNode::get_animation_set() const {
	return animation_set;
}

// The queue must be empty by now. Weight returns to 0, so that channels 1 to 3 fade in from
// nothing at their next use.
void AnimationNode::_reset_channel(int p_channel) {
	Channel &c = channels[p_channel];
	c.enabled = false;
	c.weight = 0;
	c.pos = 0;
	c.fade = -1;
	if (p_channel == 0) {
		last_animation_name = String();
	}
}

// The erased item is gone, so a caller must not use a pointer to the old front afterwards.
void AnimationNode::_remove_front(Channel &r_channel) {
	r_channel.queue.erase(r_channel.queue.front());
	r_channel.generation++;
}

// Keeps the item now playing, drops those waiting and queues the new one without a wait, so that
// it cross-fades from the current one. On an empty channel the new item is the front and plays at
// once.
void AnimationNode::play(String p_name, int p_channel) {
	ERR_FAIL_INDEX(p_channel, MAX_CHANNELS, "p_channel", "MAX_CHANNELS");
	clear_queue(p_channel, true);
	queue(p_name, 0, p_channel);
	// Set after the clearing, which forgets the name when channel 0 was empty.
	if (p_channel == 0) {
		last_animation_name = p_name;
	}
}

// The wait matters only while the item is second in the queue; a front item plays whatever its
// in_time says. An unknown name returns before the channel is touched.
void AnimationNode::queue(String p_name, float p_in_time, int p_channel) {
	ERR_FAIL_INDEX(p_channel, MAX_CHANNELS, "p_channel", "MAX_CHANNELS");
	ERR_FAIL_COND(animation_set.is_null(), "animation_set.is_null()");
	IRef<Animation> anim = animation_set->get_animation(p_name);
	ERR_FAIL_COND(anim.is_null(), "anim.is_null()");
	Channel &c = channels[p_channel];

	String previous;
	const List<QueueItem>::Iterator *last = nullptr;
	for (const List<QueueItem>::Iterator *e = c.queue.begin(); e; e = e->next()) {
		last = e;
	}
	if (last) {
		previous = last->get().name;
	}

	QueueItem qi;
	qi.name = p_name;
	qi.animation = anim;
	qi.in_time = p_in_time;
	if (qi.in_time < 0) {
		if (!last) {
			c.fade = -1;
			c.pos = 0;
			qi.in_time = 0;
		} else if (c.queue.size() == 1) {
			// The time left of the only item: length 2 at position 0.5 gives a wait of 1.5.
			qi.in_time = last->get().animation->get_length() - c.pos;
		} else {
			// The whole length of the last item, since this countdown starts only when the new
			// item has become second.
			qi.in_time = last->get().animation->get_length();
		}
		// The position can lie past the end after set_current_animation_time. A negative wait must
		// not be stored, because it marks a fade that already runs.
		if (qi.in_time < 0) {
			qi.in_time = 0;
		}
	}
	qi.blend_time = previous == "" ? 0.0f : animation_set->get_blend_time(previous, p_name);
	qi.chanlink = link_up_animation(p_name, anim.ptr(), false);
	ERR_FAIL_COND(!qi.chanlink, "!qi.chanlink");
	c.queue.push_back(qi);
	c.generation++;
	c.enabled = true;
}

void AnimationNode::clear_queue(int p_channel, bool p_keep_current) {
	ERR_FAIL_INDEX(p_channel, MAX_CHANNELS, "p_channel", "MAX_CHANNELS");
	Channel &c = channels[p_channel];
	c.generation++;
	if (c.queue.empty()) {
		_reset_channel(p_channel);
		return;
	}
	// The front keeps its position and weight, so it plays on without a jump.
	if (p_keep_current) {
		while (c.queue.size() > 1) {
			const List<QueueItem>::Iterator *last = c.queue.begin();
			while (last->next()) {
				last = last->next();
			}
			c.queue.erase(last);
		}
		c.fade = 0;
		return;
	}
	c.queue.clear();
	_reset_channel(p_channel);
}

// Replaces the whole channel without a cross-fade. The name is looked up before the clearing, so
// an unknown one leaves the channel as it was.
void AnimationNode::force_animation(String p_name, int p_channel) {
	ERR_FAIL_INDEX(p_channel, MAX_CHANNELS, "p_channel", "MAX_CHANNELS");
	ERR_FAIL_COND(animation_set.is_null(), "animation_set.is_null()");
	IRef<Animation> anim = animation_set->get_animation(p_name);
	ERR_FAIL_COND(anim.is_null(), "anim.is_null()");
	// Clearing channel 0 forgets the name; forcing keeps it.
	const String kept_name = last_animation_name;
	clear_queue(p_channel, false);
	last_animation_name = kept_name;
	QueueItem qi;
	qi.name = p_name;
	qi.animation = anim;
	qi.in_time = 0;
	qi.blend_time = 0;
	qi.chanlink = link_up_animation(p_name, anim.ptr(), false);
	ERR_FAIL_COND(!qi.chanlink, "!qi.chanlink");
	Channel &c = channels[p_channel];
	c.queue.push_back(qi);
	c.generation++;
	// Enabled as queueing does: a disabled channel at weight 0 would be
	// cleared again by the pass below.
	c.enabled = true;
	// A step of 0 applies the pose without moving time. Channel 0 shows it at once, as it runs at
	// weight 1; the others were reset to weight 0 and fade in over the next passes.
	process(0);
}

bool AnimationNode::is_queued(String p_name, int p_channel) const {
	ERR_FAIL_INDEX_V(p_channel, MAX_CHANNELS, false, "p_channel", "MAX_CHANNELS");
	ERR_FAIL_COND_V(animation_set.is_null(), false, "animation_set.is_null()", "false");
	for (const List<QueueItem>::Iterator *e = channels[p_channel].queue.begin(); e; e = e->next()) {
		if (e->get().name == p_name) {
			return true;
		}
	}
	return false;
}

// A finished item without a loop stays in the queue, held at its end, so a queue that is not empty
// does not prove activity.
bool AnimationNode::is_active(int p_channel) const {
	ERR_FAIL_INDEX_V(p_channel, MAX_CHANNELS, false, "p_channel", "MAX_CHANNELS");
	const Channel &c = channels[p_channel];
	if (c.queue.empty()) {
		return false;
	}
	if (c.queue.size() > 1) {
		return true;
	}
	const IRef<Animation> &anim = c.queue.begin()->get().animation;
	return anim->has_loop() || c.pos < anim->get_length();
}

// Only clears the flag; the next passes lower the weight and then empty the queue. Channel 0 is
// switched on again by process while it has items.
void AnimationNode::disable(int p_channel) {
	ERR_FAIL_INDEX(p_channel, MAX_CHANNELS, "p_channel", "MAX_CHANNELS");
	channels[p_channel].enabled = false;
}

bool AnimationNode::is_enabled(int p_channel) const {
	ERR_FAIL_INDEX_V(p_channel, MAX_CHANNELS, false, "p_channel", "MAX_CHANNELS");
	return channels[p_channel].enabled;
}

// Gives -2 for a bad channel and -1 for an empty one. During a cross-fade it is the incoming
// item's position: a blend of 0.3 with 0.25 left gives 0.05.
float AnimationNode::get_animation_pos(int p_channel) const {
	ERR_FAIL_INDEX_V(p_channel, MAX_CHANNELS, -2.0f, "p_channel", "MAX_CHANNELS");
	const Channel &c = channels[p_channel];
	if (c.queue.empty()) {
		return -1.0f;
	}
	if (c.queue.size() == 1) {
		return c.pos;
	}
	return c.queue.begin()->next()->get().blend_time - c.fade;
}

// Names the last item in the queue, which may still be waiting, not the one at the front.
String AnimationNode::get_animation_name(int p_channel) const {
	ERR_FAIL_INDEX_V(p_channel, MAX_CHANNELS, String(), "p_channel", "MAX_CHANNELS");
	const Channel &c = channels[p_channel];
	if (c.queue.empty()) {
		return p_channel == 0 ? last_animation_name : String();
	}
	const List<QueueItem>::Iterator *last = c.queue.begin();
	while (last->next()) {
		last = last->next();
	}
	return last->get().name;
}

// The name last given to play on channel 0. queue and force_animation do not change it, and
// resetting the channel forgets it.
String AnimationNode::get_last_animation_name() const {
	return last_animation_name;
}

void AnimationNode::set_time_scale(float p_scale) {
	time_scale = p_scale;
}

float AnimationNode::get_time_scale() const {
	return time_scale;
}

// Poses the front item at the weight the channel has now and fires no value keys; the next pass
// goes on from p_time.
void AnimationNode::set_current_animation_time(float p_time, int p_channel) {
	ERR_FAIL_INDEX(p_channel, MAX_CHANNELS, "p_channel", "MAX_CHANNELS");
	Channel &c = channels[p_channel];
	if (c.queue.empty()) {
		return;
	}
	process_animation(&c.queue.begin()->get(), p_time, c.weight);
	c.pos = p_time;
}

// Needed when the animation's tracks or the nodes they name have changed. The links are refilled
// in place, so queued items follow the new targets without being queued again.
void AnimationNode::redo_animation_link(String p_name) {
	ERR_FAIL_COND(animation_set.is_null(), "animation_set.is_null()");
	IRef<Animation> anim = animation_set->get_animation(p_name);
	ERR_FAIL_COND(!anim, "!anim");
	link_up_animation(p_name, anim.ptr(), true);
}

void AnimationNode::process_apply() {
	process(0);
}

void AnimationNode::process_callback(unsigned int, float p_delta) {
	process(p_delta);
}

void AnimationNode::process(float p_delta) {
	const float dt = (float)(p_delta * time_scale);
	for (int i = 0; i < MAX_CHANNELS; i++) {
		Channel &c = channels[i];
		if (c.queue.empty()) {
			continue;
		}
		// The base layer has no fade of its own: it is put back to full weight on each pass.
		if (i == 0) {
			c.enabled = true;
			c.weight = 1.0f;
		}
		if (c.enabled) {
			// Weight changes by 10 per scaled second, so a full fade takes 0.1 seconds: a step of
			// 0.02 lifts it from 0 to 0.2.
			c.weight = std::min(c.weight + 10.0f * dt, 1.0f);
		} else {
			c.weight = std::max(c.weight - 10.0f * dt, 0.0f);
			if (c.weight == 0.0f) {
				// The queue is dropped only once the weight is 0, so that a disabled channel fades
				// out instead of stopping short.
				clear_queue(i, false);
				continue;
			}
		}
		_process_channel(i, dt);
	}
	after_process_signal.call(dt);
}

void AnimationNode::_process_channel(int p_channel, float p_dt) {
	Channel &c = channels[p_channel];
	const unsigned int generation = c.generation;
	// A handler can start a nested pass, for example through force_animation, and that pass sets
	// its own watch. The outer one is put back on every way out.
	const unsigned int *outer_watch = watched_generation;
	const unsigned int outer_value = watched_value;
	watched_generation = &c.generation;
	watched_value = generation;
	// Handlers reached from a write or a value key may replace this
	// channel's items; what was read before is then gone.
	struct Restore {
		AnimationNode *node;
		const unsigned int *watch;
		unsigned int value;
		~Restore() {
			node->watched_generation = watch;
			node->watched_value = value;
		}
	} restore = { this, outer_watch, outer_value };

	QueueItem *front = &c.queue.begin()->get();
	process_animation(front, c.pos, c.weight);
	if (c.generation != generation) {
		return;
	}
	process_events(front, c.pos, p_dt);
	if (c.generation != generation) {
		return;
	}

	bool fading = false;
	List<QueueItem>::Iterator *next_element = c.queue.begin()->next();
	if (next_element) {
		QueueItem *next = &next_element->get();
		bool fade_runs = true;
		// A wait of 0 or more still counts down. With blend 0.3, wait 0.05 and step 0.1 the wait
		// reaches -0.05, so the fade starts with 0.25 left.
		if (next->in_time >= 0) {
			next->in_time -= p_dt;
			if (next->in_time >= 0) {
				fade_runs = false;
			} else {
				// The part of the step beyond the wait is spent already.
				c.fade = next->blend_time - std::fabs(next->in_time);
				next->in_time = -1.0f;
			}
		}
		if (fade_runs) {
			const float b = next->blend_time;
			const float t = c.fade;
			// b - t is how far the incoming item has played and 1 - t / b its share: 0.3 and 0.25
			// pose it at 0.05 with about 0.17 of the channel's weight, over the front's pose. A
			// blend of 0 skips the division and switches at once.
			if (b > 0 && t >= 0 && 1 - t / b > 0) {
				process_animation(next, b - t, (1 - t / b) * c.weight);
				if (c.generation != generation) {
					return;
				}
				process_events(next, b - t, p_dt);
				if (c.generation != generation) {
					return;
				}
			}
			c.fade = t - p_dt;
			if (c.fade >= 0) {
				fading = true;
			} else {
				// The incoming item takes over where its fade left it.
				const float continue_at = next->blend_time;
				// From here front points at an erased item, so the method returns before the code
				// below can read it.
				_remove_front(c);
				c.fade = -1.0f;
				c.pos = continue_at;
				return;
			}
		}
	}

	c.pos += p_dt;
	const float length = front->animation->get_length();
	if (c.pos >= length) {
		if (front->animation->has_loop()) {
			c.pos = 0;
		} else if (c.queue.size() == 1 || fading) {
			// Holds the last pose, because nothing follows or the next item is still fading in
			// over it.
			c.pos = length;
		} else {
			// The front ended while the next item was still waiting. That item takes over at once
			// and the rest of its wait is dropped.
			_remove_front(c);
			c.pos = 0;
		}
	}
}

// Callers use one index for the animation's tracks and the link's, so with unequal counts they
// could read past the end of the link.
Animation *AnimationNode::_linked_animation(QueueItem *p_item) {
	Animation *a = p_item->animation.is_null() ? nullptr : p_item->animation.ptr();
	if (!a) {
		ERR_REPORT_COND("!a");
		return nullptr;
	}
	// Tracks added or removed since the item was linked.
	if (a->get_track_count() != p_item->chanlink->tracks.size()) {
		ERR_REPORT_COND("a->get_track_count()!=qi->chanlink->tracks.size()");
		return nullptr;
	}
	return a;
}

void AnimationNode::process_animation(QueueItem *p_item, float p_time, float p_weight) {
	Animation *a = _linked_animation(p_item);
	if (!a) {
		return;
	}
	const int count = a->get_track_count();
	for (int i = 0; i < count; i++) {
		// Tested before p_item is read again, since the previous track's write may have led to its
		// removal.
		if (_watch_broken()) {
			return;
		}
		TrackLink *tl = p_item->chanlink->tracks[i];
		if (!tl || tl->type == TrackLink::TYPE_NONE || !a->is_on(i)) {
			continue;
		}
		Animation::TrackState state;
		const Error err = a->get_track_state(i, p_time, state);
		ERR_CONTINUE(err != OK, "err");
		if (!state.has_location && !state.has_rotation && !state.has_scale) {
			continue;
		}
		// Below full weight the stored pose moves part of the way: location x 2 towards 6 at
		// weight 0.25 gives 3. The result stays in the track link as the start of the next blend.
		if (p_weight >= 1.0f) {
			if (state.has_location) {
				tl->location = state.location;
			}
			if (state.has_rotation) {
				tl->rotation = state.rotation;
			}
			if (state.has_scale) {
				tl->scale = state.scale;
			}
		} else {
			if (state.has_location) {
				tl->location = tl->location + (state.location - tl->location) * p_weight;
			}
			if (state.has_rotation) {
				tl->rotation.slerp(tl->rotation, state.rotation, p_weight);
				// The result feeds later blends, so rounding errors in its length would add up.
				tl->rotation.normalize();
			}
			if (state.has_scale) {
				tl->scale = tl->scale + (state.scale - tl->scale) * p_weight;
			}
		}
		Matrix4 matrix;
		if (state.has_location) {
			matrix.set_translation(tl->location);
		}
		if (state.has_rotation) {
			matrix.rotate(tl->rotation);
		}
		if (state.has_scale) {
			matrix.scale(tl->scale);
		}
		switch (tl->type) {
			case TrackLink::TYPE_NODE: {
				// The link holds its target weakly, so a node freed since linking is reported and
				// skipped.
				IRef<Node> node = tl->node;
				ERR_CONTINUE(node.is_null(), "tl->node.is_null()");
				node->set_global_matrix(matrix);
			} break;
			case TrackLink::TYPE_BONE: {
				IRef<SkeletonNode> skeleton = tl->skeleton_node;
				ERR_CONTINUE(skeleton.is_null(), "tl->skeleton_node.is_null()");
				skeleton->set_bone_pose(tl->bone_index, matrix);
			} break;
			case TrackLink::TYPE_PROPERTY: {
				IRef<Node> node = tl->node;
				ERR_CONTINUE(node.is_null(), "tl->node.is_null()");
				node->set(tl->property, Variant(matrix));
			} break;
			default:
				break;
		}
	}
}

// Keys are set whole whatever the weight, so an item that is still fading in fires them too. The
// window is the coming step: position 0.5 and step 0.1 ask for the state at 0.6 over 0.1.
void AnimationNode::process_events(QueueItem *p_item, float p_time, float p_delta) {
	Animation *a = _linked_animation(p_item);
	if (!a) {
		return;
	}
	const int count = a->get_track_count();
	for (int i = 0; i < count; i++) {
		if (_watch_broken()) {
			return;
		}
		TrackLink *tl = p_item->chanlink->tracks[i];
		if (!tl || tl->type == TrackLink::TYPE_NONE) {
			continue;
		}
		Animation::ValueTrackState state;
		const Error err = a->get_value_track_state(i, p_time + p_delta, p_delta, state);
		ERR_CONTINUE(err != OK, "err");
		if (!state.has_frames) {
			continue;
		}
		const int n = a->get_value_frames_count(i);
		for (int j = state.start_frame; j < state.end_frame; j++) {
			if (_watch_broken()) {
				return;
			}
			// Negative indices count from the end: with 5 keys, a start of -1 and an end of 1 fire
			// key 4 and then key 0.
			const Animation::Value key = a->get_value_frame(i, j >= 0 ? j : n + j);
			switch (tl->type) {
				case TrackLink::TYPE_NODE: {
					IRef<Node> node = tl->node;
					ERR_CONTINUE(node.is_null(), "tl->node.is_null()");
					node->set(key.name, key.value);
				} break;
				case TrackLink::TYPE_PROPERTY: {
					IRef<Node> node = tl->node;
					ERR_CONTINUE(node.is_null(), "tl->node.is_null()");
					node->set(tl->property, key.value);
				} break;
				case TrackLink::TYPE_BONE:
					// Value keys are not applied to bones; each one is reported and dropped.
					ERR_CONTINUE(true, "true");
				default:
					break;
			}
		}
	}
}

// The part before the colon is a node path from this node's parent; the part after it names a bone
// on a skeleton, or a property on another node.
AnimationNode::TrackLink *AnimationNode::link_up_track_name(String p_name, bool p_force) {
	ERR_FAIL_COND_V(p_name == "", nullptr, "p_name==\"\"", "__null");
	if (!p_force) {
		TrackLink *cached = track_links.getptr(p_name);
		if (cached) {
			return cached;
		}
	}
	TrackLink link;
	const String path = p_name.get_slice(":", 0);
	const String sub = p_name.find(":") == -1 ? String() : p_name.get_slice(":", 1);
	IRef<Node> parent = get_parent();
	IRef<Node> target = parent.is_null() ? IRef<Node>() : parent->get_node(path);
	if (target.is_null()) {
		// The miss is cached as well, so a node added later under this path is found only by a
		// forced link.
		link.type = TrackLink::TYPE_NONE;
	} else if (target->is_type("SkeletonNode") && sub != "") {
		IRef<SkeletonNode> skeleton = target;
		// If no bone matches, the type stays TYPE_NONE; the name is not tried as a property.
		const int count = skeleton.is_null() ? 0 : skeleton->get_bone_count();
		for (int i = 0; i < count; i++) {
			if (skeleton->get_bone_name(i) == sub) {
				link.type = TrackLink::TYPE_BONE;
				link.skeleton_node = skeleton;
				link.bone_index = i;
				break;
			}
		}
	} else if (sub != "") {
		link.type = TrackLink::TYPE_PROPERTY;
		link.node = target;
		link.property = sub;
	} else {
		link.type = TrackLink::TYPE_NODE;
		link.node = target;
	}
	// Overwritten in place: channel links keep pointing at the entry.
	track_links[p_name] = link;
	// Channel links keep this pointer while more names are added, so the table must not move its
	// entries.
	TrackLink *tlret = track_links.getptr(p_name);
	ERR_FAIL_COND_V(!tlret, nullptr, "!tlret", "__null");
	return tlret;
}

AnimationNode::ChannelLink *AnimationNode::link_up_animation(String p_name, Animation *p_animation, bool p_force) {
	if (!p_force) {
		ChannelLink *cached = channel_links.getptr(p_name);
		if (cached) {
			return cached;
		}
	}
	// Finds or makes the entry and empties it in place, so that queued items keep a valid pointer
	// to it.
	channel_links[p_name].tracks.clear();
	ChannelLink *link = channel_links.getptr(p_name);
	if (!link) {
		return nullptr;
	}
	const int count = p_animation->get_track_count();
	for (int i = 0; i < count; i++) {
		// A null is stored too, so that index i still means track i of the animation.
		link->tracks.push_back(link_up_track_name(p_animation->get_track_name(i), p_force));
	}
	return link;
}

void AnimationNode::_iapi_set(const String &p_path, const Variant &p_value) {
	if (p_path == "animation_set") {
		IObjRef object = p_value.get_IOBJ();
		if (object.is_null()) {
			animation_set.clear();
		} else {
			// A failed conversion reports and keeps the set.
			animation_set = object;
		}
	} else if (p_path == "time_scale") {
		time_scale = (float)p_value.get_real();
	}
}

void AnimationNode::_iapi_get(const String &p_path, Variant &r_value) {
	if (p_path == "animation_set") {
		r_value = Variant(animation_set);
	} else if (p_path == "time_scale") {
		r_value = Variant((double)time_scale);
	}
}

void AnimationNode::_iapi_get_property_list(List<IAPI::PropertyInfo> *p_list) {
	p_list->push_back(IAPI::PropertyInfo(Variant::IOBJ, "animation_set", IAPI::USAGE_DEFAULT));
	p_list->push_back(IAPI::PropertyInfo(Variant::REAL, "time_scale", IAPI::USAGE_DEFAULT));
}

void AnimationNode::_iapi_get_property_hint(const String &p_path, IAPI::PropertyHint &r_hint) {
	if (p_path == "animation_set") {
		r_hint = IAPI::PropertyHint(IAPI::PropertyHint::HINT_IOBJ_TYPE, "AnimationSet");
	} else if (p_path == "time_scale") {
		// The range is only a hint; the setters store the value they get without clamping it.
		r_hint = IAPI::PropertyHint(IAPI::PropertyHint::HINT_RANGE, "0.01,16,0.01");
	}
}

void AnimationNode::_iapi_call(const String &p_method, const List<Variant> &p_params, Variant &) {
	if (p_method == "play") {
		ERR_FAIL_COND(p_params.size() < 3, "p_params.size()<3");
		// Under this name the call adds to the queue and leaves waiting items alone, unlike the
		// play method.
		queue(p_params[0].get_string(), (float)p_params[1].get_real(), p_params[2].get_int());
	} else if (p_method.find("play:") == 0) {
		play(p_method.right(p_method.find(":")), 0);
	} else if (p_method == "clear_link_cache") {
		channel_links.clear();
		// Queued items pointed into the released links: link them again from
		// the track links, which stay.
		for (int i = 0; i < MAX_CHANNELS; i++) {
			Channel &c = channels[i];
			for (List<QueueItem>::Iterator *e = c.queue.begin(); e; e = e->next()) {
				QueueItem &qi = e->get();
				qi.chanlink = link_up_animation(qi.name, qi.animation.ptr(), false);
			}
			if (!c.queue.empty()) {
				// Ends a pass in progress, which may still hold an old link.
				c.generation++;
			}
		}
	}
}

void AnimationNode::_iapi_get_method_list(List<IAPI::MethodInfo> *p_list) {
	p_list->push_back(IAPI::MethodInfo("clear_link_cache"));
	// The parameter order must match the indices _iapi_call reads: name, wait, channel.
	IAPI::MethodInfo play_method("play");
	play_method.parameters.push_back(IAPI::MethodInfo::ParamInfo(Variant::STRING, "name", IAPI::PropertyHint()));
	play_method.parameters.push_back(IAPI::MethodInfo::ParamInfo(Variant::REAL, "in_time", IAPI::PropertyHint()));
	play_method.parameters.push_back(IAPI::MethodInfo::ParamInfo(Variant::INT, "channel", IAPI::PropertyHint()));
	p_list->push_back(play_method);
}

IRef<IAPI> AnimationNode::_iapi_default_instance_func(const String &, const Table<String, Variant> &) {
	return IRef<IAPI>(memnew(AnimationNode));
}

AnimationNode::AnimationNode() :
		time_scale(1.0f), watched_generation(nullptr), watched_value(0) {
	// Properties, method calls and time steps reach this node through these signals, so a handler
	// left unconnected is not run.
	set_signal.connect(this, &AnimationNode::_iapi_set);
	get_signal.connect(this, &AnimationNode::_iapi_get);
	get_property_list_signal.connect(this, &AnimationNode::_iapi_get_property_list);
	get_property_hint_signal.connect(this, &AnimationNode::_iapi_get_property_hint);
	method_call_signal.connect(this, &AnimationNode::_iapi_call);
	get_method_list_signal.connect(this, &AnimationNode::_iapi_get_method_list);
	process_signal.connect(this, &AnimationNode::process_callback);
	set_process_flags(MODE_FLAG_GAME | MODE_FLAG_EDITOR | CALLBACK_FLAG_NORMAL);
	time_scale = 1.0f;
}

AnimationNode::~AnimationNode() {
	// Users go before what they point to: items first, then the animation links, then the track
	// links.
	for (int i = 0; i < MAX_CHANNELS; i++) {
		channels[i].queue.clear();
	}
	channel_links.clear();
	track_links.clear();
	animation_set.clear();
}
