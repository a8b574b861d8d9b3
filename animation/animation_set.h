#ifndef ANIMATION_ANIMATION_SET_H
#define ANIMATION_ANIMATION_SET_H

#include "animation/animation.h"
#include "types/iapi/iapi.h"
#include "types/list.h"
#include "types/table.h"

// Animations under names, and the cross-fade times between them keyed
// "from:to", where either name may be the wildcard "*".
class AnimationSet : public IAPI {
	Table<String, IRef<Animation> > animation_set;
	Table<String, float> blend_time;

public:
	String get_type() const override;
	bool is_type(String p_type) const override;

	void set(String p_path, const Variant &p_value) override;
	Variant get(String p_path) const override;
	void get_property_list(List<PropertyInfo> *p_list) const override;
	PropertyHint get_property_hint(String p_path) const override;
	Variant call(String p_method, const List<Variant> &p_params) override;
	void get_method_list(List<MethodInfo> *p_list) const override;

	// Names are never empty and hold no ".", "/" or ":".
	void add_animation(String p_name, IRef<Animation> p_animation);
	IRef<Animation> get_animation(String p_name) const;
	void remove_animation(String p_name);
	void delete_animation(String p_anim_name);
	// Blend times keyed with the old name stay under it.
	void rename_animation(String p_anim_old, String p_anim_new);
	// Empties the list, then fills it with every name in ascending order.
	void get_animation_list(List<String> *p_list) const;

	void add_blend_time(String p_anim_from, String p_anim_to, float p_time);
	void clear_blend_time(String p_anim_from, String p_anim_to);
	// from:to, then *:to, from:*, *:*; 0 when none is stored.
	float get_blend_time(String p_from, String p_to) const;
	void clear();

	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);

	AnimationSet() {}
	~AnimationSet() override;
};

#endif
