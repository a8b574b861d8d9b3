/*
 * Keeps animations under unique names together with the blend times between pairs of them, and
 * exposes both as properties and callable methods. The two tables are linked only by name: a blend
 * time is stored under a "from:to" key and add_blend_time checks both names against the animation
 * table. Animations therefore have to be added before the blend times that mention them, the order
 * get_property_list follows. Name checks on adding and renaming keep the separators of property
 * paths and blend keys out of the names.
 */
#include "animation/animation_set.h"

#include "os/memory.h"
#include "types/error_macros.h"

namespace {

// The text between the first and the second "/" of a path.
String second_field(const String &p_path) {
	return p_path.get_slice("/", 1);
}

// The slash would cut a path such as set/walk in the wrong place, and the colon would do the same
// to a blend key such as walk:run.
bool bad_name(const String &p_name) {
	return p_name.find(".") != -1 || p_name.find("/") != -1 || p_name.find(":") != -1;
}

} // namespace

String AnimationSet::get_type() const {
	return "AnimationSet";
}

bool AnimationSet::is_type(String p_type) const {
	return p_type == "AnimationSet" || IAPI::is_type(p_type);
}

void AnimationSet::add_animation(String p_name, IRef<Animation> p_animation) {
	ERR_FAIL_COND(p_name == "", "p_name==\"\"");
	ERR_FAIL_COND(bad_name(p_name), "p_name!=\"\" && p_name.find(\".\")!=-1 || p_name.find(\"/\")!=-1 || p_name.find(\":\")!=-1");
	ERR_FAIL_COND(p_animation.is_null(), "p_animation.is_null()");
	// An existing entry of the same name is replaced without an error.
	animation_set[p_name] = p_animation;
	property_changed_signal.call(String());
}

// An unknown name gives a null reference without raising an error, so callers can use this to test
// for a name.
IRef<Animation> AnimationSet::get_animation(String p_name) const {
	const IRef<Animation> *anim = animation_set.getptr(p_name);
	return anim ? *anim : IRef<Animation>();
}

// Unlike delete_animation, this sends no change signal. Blend times that mention the name are left
// in place by both.
void AnimationSet::remove_animation(String p_name) {
	ERR_FAIL_COND(!animation_set.has(p_name), "!animation_set.has(p_name)");
	animation_set.erase(p_name);
}

void AnimationSet::delete_animation(String p_anim_name) {
	ERR_FAIL_COND(!animation_set.has(p_anim_name), "!animation_set.has(p_anim_name)");
	animation_set.erase(p_anim_name);
	property_changed_signal.call(String());
}

void AnimationSet::rename_animation(String p_anim_old, String p_anim_new) {
	ERR_FAIL_COND(p_anim_old == "", "p_anim_old==\"\"");
	ERR_FAIL_COND(p_anim_new == "", "p_anim_new==\"\"");
	ERR_FAIL_COND(p_anim_old == p_anim_new, "p_anim_old==p_anim_new");
	ERR_FAIL_COND(bad_name(p_anim_new), "p_anim_new!=\"\" && p_anim_new.find(\".\")!=-1 || p_anim_new.find(\"/\")!=-1 || p_anim_new.find(\":\")!=-1");
	ERR_FAIL_COND(!animation_set.has(p_anim_old), "!animation_set.has(p_anim_old)");
	// Keep the animation alive while its entries change.
	IRef<Animation> anim = animation_set.get(p_anim_old);
	// If the new name is already in use, its animation is replaced by the renamed one.
	animation_set[p_anim_new] = anim;
	animation_set.erase(p_anim_old);
	property_changed_signal.call(String());
}

void AnimationSet::get_animation_list(List<String> *p_list) const {
	p_list->clear();
	for (const String *name = animation_set.next(nullptr); name; name = animation_set.next(name)) {
		p_list->push_back(*name);
	}
	// The table's own iteration order is not relied on; sorting gives listings a stable order.
	p_list->sort(List<String>::Comparer());
}

void AnimationSet::add_blend_time(String p_anim_from, String p_anim_to, float p_time) {
	// The negated comparison refuses NaN as well as negative times.
	ERR_FAIL_COND(!(p_time >= 0), "p_time<0");
	// Each side must be a stored animation or the wildcard, checked independently, so "*:*" is
	// accepted even while the set is empty.
	ERR_FAIL_COND((p_anim_from != "*" && !animation_set.has(p_anim_from)) || (p_anim_to != "*" && !animation_set.has(p_anim_to)),
			"(p_anim_from != \"*\" && !animation_set.has(p_anim_from)) || (p_anim_to != \"*\" && !animation_set.has(p_anim_to))");
	blend_time[p_anim_from + ":" + p_anim_to] = p_time;
}

// Removes exactly the given pair. Wildcards are not expanded here: "*" and "run" erase only the
// entry "*:run", not every time leading to run.
void AnimationSet::clear_blend_time(String p_anim_from, String p_anim_to) {
	const String key = p_anim_from + ":" + p_anim_to;
	ERR_FAIL_COND(!blend_time.has(key), "!blend_time.has(key)");
	blend_time.erase(key);
	property_changed_signal.call(String());
}

float AnimationSet::get_blend_time(String p_from, String p_to) const {
	const float *time = blend_time.getptr(p_from + ":" + p_to);
	if (!time) {
		time = blend_time.getptr(String("*:") + p_to);
	}
	if (!time) {
		time = blend_time.getptr(p_from + ":*");
	}
	if (!time) {
		time = blend_time.getptr("*:*");
	}
	return time ? *time : 0.0f;
}

void AnimationSet::clear() {
	animation_set.clear();
	blend_time.clear();
}

IRef<IAPI> AnimationSet::_iapi_default_instance_func(const String &, const Table<String, Variant> &) {
	return IRef<IAPI>(memnew(AnimationSet));
}

// Takes paths such as set/walk with an animation and blend/walk:run with a number. Only the start
// of the path selects the branch, and other paths are ignored. Both branches go through the adding
// methods, so their checks apply here too.
void AnimationSet::set(String p_path, const Variant &p_value) {
	if (p_path.find("set") == 0) {
		IRef<Animation> anim = IRef<Animation>(p_value.get_IOBJ());
		add_animation(second_field(p_path), anim);
	}
	if (p_path.find("blend") == 0) {
		const String key = second_field(p_path);
		const String from = key.get_slice(":", 0);
		const String to = key.get_slice(":", 1);
		// Whole numbers are accepted beside reals, so a blend time of 1 need not be given as 1.0.
		ERR_FAIL_COND(p_value.get_type() != Variant::REAL && p_value.get_type() != Variant::INT,
				"p_value.get_type()!=Variant::REAL && p_value.get_type()!=Variant::INT");
		add_blend_time(from, to, (float)p_value.get_real());
	}
}

// Reads exact entries only: a blend path must name a stored key, with none of the wildcard
// fallback of get_blend_time.
Variant AnimationSet::get(String p_path) const {
	if (p_path.find("set") == 0) {
		const String anim = second_field(p_path);
		ERR_FAIL_COND_V(!animation_set.has(anim), Variant(), "!animation_set.has(anim)", "Variant()");
		return Variant(animation_set.get(anim));
	}
	if (p_path.find("blend") == 0) {
		const String str = second_field(p_path);
		ERR_FAIL_COND_V(!blend_time.has(str), Variant(), "!blend_time.has(str)", "Variant()");
		return Variant((double)blend_time.get(str));
	}
	return Variant();
}

void AnimationSet::get_property_list(List<PropertyInfo> *p_list) const {
	List<String> names;
	get_animation_list(&names);
	// Animations are listed before blend times, because restoring the properties in this order
	// lets add_blend_time find the names it checks.
	for (const List<String>::Iterator *e = names.begin(); e; e = e->next()) {
		p_list->push_back(PropertyInfo(Variant::IOBJ, String("set/") + e->get(), USAGE_DEFAULT));
	}
	for (const String *key = blend_time.next(nullptr); key; key = blend_time.next(key)) {
		p_list->push_back(PropertyInfo(Variant::REAL, String("blend/") + *key, USAGE_DEFAULT));
	}
}

IAPI::PropertyHint AnimationSet::get_property_hint(String p_path) const {
	if (p_path.find("set/") == 0) {
		return PropertyHint(PropertyHint::HINT_IOBJ_TYPE, "Animation");
	}
	return PropertyHint();
}

void AnimationSet::get_method_list(List<MethodInfo> *p_list) const {
	MethodInfo add("add_animation");
	add.parameters.push_back(MethodInfo::ParamInfo(Variant::STRING, "name", PropertyHint()));
	add.parameters.push_back(MethodInfo::ParamInfo(Variant::IOBJ, "object", PropertyHint(PropertyHint::HINT_IOBJ_TYPE, "Animation")));
	p_list->push_back(add);
	MethodInfo blend("add_blend_time");
	blend.parameters.push_back(MethodInfo::ParamInfo(Variant::STRING, "anim_from", PropertyHint()));
	blend.parameters.push_back(MethodInfo::ParamInfo(Variant::STRING, "anim_to", PropertyHint()));
	// The range is a hint for the caller's side; add_blend_time enforces only the lower bound.
	blend.parameters.push_back(MethodInfo::ParamInfo(Variant::REAL, "blend_time", PropertyHint(PropertyHint::HINT_RANGE, "0,16,0.01")));
	p_list->push_back(blend);
	MethodInfo rename("rename_animation");
	rename.parameters.push_back(MethodInfo::ParamInfo(Variant::STRING, "anim_old", PropertyHint()));
	rename.parameters.push_back(MethodInfo::ParamInfo(Variant::STRING, "anim_new", PropertyHint()));
	p_list->push_back(rename);
	MethodInfo del("delete_animation");
	del.parameters.push_back(MethodInfo::ParamInfo(Variant::STRING, "anim_name", PropertyHint()));
	p_list->push_back(del);
}

// A call with an unknown name or too few parameters does nothing and raises no error. The result
// is an empty Variant in every case.
Variant AnimationSet::call(String p_method, const List<Variant> &p_params) {
	if (p_method == "add_animation" && p_params.size() >= 2) {
		IRef<Animation> anim = IRef<Animation>(p_params[1].get_IOBJ());
		// A missing object means a new, empty animation is created under the name. The property
		// path in set differs: there add_animation refuses a null reference.
		if (anim.is_null()) {
			anim = IRef<Animation>(memnew(Animation));
		}
		add_animation(p_params[0].get_string(), anim);
	} else if (p_method == "add_blend_time" && p_params.size() >= 3) {
		add_blend_time(p_params[0].get_string(), p_params[1].get_string(), (float)p_params[2].get_real());
	} else if (p_method == "rename_animation" && p_params.size() >= 2) {
		rename_animation(p_params[0].get_string(), p_params[1].get_string());
	} else if (p_method == "delete_animation" && p_params.size() >= 1) {
		delete_animation(p_params[0].get_string());
	}
	return Variant();
}

AnimationSet::~AnimationSet() {
	clear();
}
