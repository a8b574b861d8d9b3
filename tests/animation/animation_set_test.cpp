/*
 * Checks AnimationSet as a named collection of animations with blend times between pairs of names.
 * Most tests provoke a refusal and compare the exact text of the reported condition through
 * ErrorCapture, so rewording a condition in the set breaks them. Others follow ownership with weak
 * references, count change signals, and reach the same operations by property path, by reflective
 * call and through a stream. Each test gets a fresh set from the fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/animation_set.h"
#include "animation_test_support.h"
#include "support/error_capture.h"

using namespace animation_test;

namespace {

class AnimationSetTest : public AnimationEnvTest {
protected:
	IRef<AnimationSet> set;
	void SetUp() override {
		AnimationEnvTest::SetUp();
		set = memnew(AnimationSet);
	}
	void TearDown() override {
		// Released before the base fixture shuts down, so the set and the animations it owns go
		// while the environment is still up.
		set.clear();
		AnimationEnvTest::TearDown();
	}
	// Returns the new animation even when the set refused it. A caller that drops the result
	// leaves the set as the only possible owner.
	IRef<Animation> add(const char *p_name) {
		IRef<Animation> anim = memnew(Animation);
		set->add_animation(p_name, anim);
		return anim;
	}
};

std::vector<std::string> names_of(const List<String> &p_list) {
	std::vector<std::string> names;
	for (const List<String>::Iterator *e = p_list.begin(); e; e = e->next()) {
		names.push_back(text(e->get()));
	}
	return names;
}

} // namespace

// Property paths such as "set/a" and "blend/a:b" use "/" and ":" as separators, so a name holding
// one could not be told apart from the path around it. The wildcard "*" is accepted as a plain
// name.
TEST_F(AnimationSetTest, NameRule) {
	ErrorCapture errors;
	const char *refused[] = { "a.b", "a/b", "a:b" };
	for (const char *name : refused) {
		add(name);
		EXPECT_EQ(errors.last(), "Condition ' p_name!=\"\" && p_name.find(\".\")!=-1 || p_name.find(\"/\")!=-1 || p_name.find(\":\")!=-1 ' failed.") << name;
		EXPECT_TRUE(set->get_animation(name).is_null());
	}
	add("");
	EXPECT_EQ(errors.last(), "Condition ' p_name==\"\" ' failed.");
	// The name is valid here, so the report can only come from the null animation.
	set->add_animation("x", IRef<Animation>());
	EXPECT_EQ(errors.last(), "Condition ' p_animation.is_null() ' failed.");
	errors.clear();
	add("*");
	EXPECT_FALSE(set->get_animation("*").is_null());
	EXPECT_EQ(errors.count(), 0u);
}

TEST_F(AnimationSetTest, ReplacingAndRenaming) {
	// Only a weak reference is kept, which makes the set the sole owner: it turns null once the
	// second "walk" replaces the first.
	WeakRef<Animation> first = add("walk");
	IRef<Animation> second = add("walk");
	EXPECT_TRUE(IRef<Animation>(first).is_null());
	EXPECT_EQ(set->get_animation("walk"), second);

	IRef<Animation> run = add("run");
	WeakRef<Animation> old_run = run;
	// Drops the test's own strong reference; otherwise the renamed animation could not be seen to
	// free the one it displaces.
	run.clear();
	set->add_blend_time("walk", "run", 0.3f);
	set->rename_animation("walk", "run");
	EXPECT_TRUE(IRef<Animation>(old_run).is_null());
	EXPECT_EQ(set->get_animation("run"), second);
	EXPECT_TRUE(set->get_animation("walk").is_null());
	// The blend key stays under the old name.
	EXPECT_FLOAT_EQ(set->get("blend/walk:run").get_real(), 0.3);

	ErrorCapture errors;
	set->rename_animation("", "a");
	EXPECT_EQ(errors.last(), "Condition ' p_anim_old==\"\" ' failed.");
	set->rename_animation("run", "");
	EXPECT_EQ(errors.last(), "Condition ' p_anim_new==\"\" ' failed.");
	set->rename_animation("run", "run");
	EXPECT_EQ(errors.last(), "Condition ' p_anim_old==p_anim_new ' failed.");
	set->rename_animation("run", "a:b");
	EXPECT_EQ(errors.last(), "Condition ' p_anim_new!=\"\" && p_anim_new.find(\".\")!=-1 || p_anim_new.find(\"/\")!=-1 || p_anim_new.find(\":\")!=-1 ' failed.");
	set->rename_animation("gone", "b");
	EXPECT_EQ(errors.last(), "Condition ' !animation_set.has(p_anim_old) ' failed.");
}

// An exact pair wins over the wildcards: walk to run gives 0.3 with all four keys present. Jump to
// run falls to "*:run" (0.2), walk to jump to "walk:*" (0.1), and jump to fall to "*:*" (0.05).
// Lookups accept names the set does not hold; adding a time does not.
TEST_F(AnimationSetTest, BlendTimesWithWildcards) {
	EXPECT_EQ(set->get_blend_time("walk", "run"), 0.0f);
	ErrorCapture errors;
	set->add_blend_time("walk", "run", 0.3f);
	EXPECT_EQ(errors.last(),
			"Condition ' (p_anim_from != \"*\" && !animation_set.has(p_anim_from)) || (p_anim_to != \"*\" && !animation_set.has(p_anim_to)) ' failed.");
	add("walk");
	// Still refused, since "run" is missing: both ends must exist or be "*".
	set->add_blend_time("walk", "run", 0.3f);
	EXPECT_EQ(set->get_blend_time("walk", "run"), 0.0f);
	add("run");
	set->add_blend_time("walk", "run", 0.3f);
	set->add_blend_time("*", "run", 0.2f);
	set->add_blend_time("walk", "*", 0.1f);
	set->add_blend_time("*", "*", 0.05f);
	// The refused negative time leaves the stored 0.3 in place, as the lookup below shows.
	set->add_blend_time("walk", "run", -0.1f);
	EXPECT_EQ(errors.last(), "Condition ' p_time<0 ' failed.");
	EXPECT_EQ(set->get_blend_time("walk", "run"), 0.3f);
	EXPECT_EQ(set->get_blend_time("jump", "run"), 0.2f);
	EXPECT_EQ(set->get_blend_time("walk", "jump"), 0.1f);
	EXPECT_EQ(set->get_blend_time("jump", "fall"), 0.05f);
	// Clearing needs the exact key. The pair reads 0.05 through "*:*", yet has no entry of its own
	// to clear.
	set->clear_blend_time("jump", "fall");
	EXPECT_EQ(errors.last(), "Condition ' !blend_time.has(key) ' failed.");
	SignalCounter changes;
	set->property_changed_signal.connect(&changes, &SignalCounter::on_changed);
	set->clear_blend_time("*", "*");
	EXPECT_EQ(changes.count, 1);
	EXPECT_EQ(set->get_blend_time("jump", "fall"), 0.0f);
}

TEST_F(AnimationSetTest, ListsPropertiesAndSignals) {
	add("walk");
	add("Idle");
	add("run");
	List<String> list;
	// Must be gone afterwards: the list is replaced, not appended to.
	list.push_back("stale");
	set->get_animation_list(&list);
	// The order is by character code, so the capital "I" comes before the lower-case names,
	// whatever the order of adding.
	EXPECT_EQ(names_of(list), (std::vector<std::string>{ "Idle", "run", "walk" }));

	IRef<AnimationSet> small = memnew(AnimationSet);
	small->add_animation("b", IRef<Animation>(memnew(Animation)));
	small->add_animation("a", IRef<Animation>(memnew(Animation)));
	small->add_blend_time("a", "b", 0.5f);
	List<IAPI::PropertyInfo> props;
	small->get_property_list(&props);
	ASSERT_EQ(props.size(), 3);
	EXPECT_EQ(text(props[0].path), "set/a");
	EXPECT_EQ(props[0].type, Variant::IOBJ);
	EXPECT_EQ(text(props[1].path), "set/b");
	EXPECT_EQ(text(props[2].path), "blend/a:b");
	EXPECT_EQ(props[2].type, Variant::REAL);
	EXPECT_EQ(small->get_property_hint("set/a").type, IAPI::PropertyHint::HINT_IOBJ_TYPE);
	EXPECT_EQ(text(small->get_property_hint("set/a").hint), "Animation");
	EXPECT_EQ(small->get_property_hint("blend/a:b").type, IAPI::PropertyHint::HINT_NONE);

	SignalCounter changes;
	set->property_changed_signal.connect(&changes, &SignalCounter::on_changed);
	set->remove_animation("walk");
	// remove_animation is silent, while delete_animation announces the change with an empty path.
	EXPECT_EQ(changes.count, 0);
	set->delete_animation("run");
	EXPECT_EQ(changes.count, 1);
	EXPECT_EQ(changes.last, "");
	ErrorCapture errors;
	set->remove_animation("walk");
	EXPECT_EQ(errors.last(), "Condition ' !animation_set.has(p_name) ' failed.");
	set->delete_animation("walk");
	EXPECT_EQ(errors.last(), "Condition ' !animation_set.has(p_anim_name) ' failed.");
	EXPECT_TRUE(set->get("set/walk").is_nil());
	EXPECT_EQ(errors.last(), "Condition ' !animation_set.has(anim) ' failed. returned: Variant()");
	EXPECT_TRUE(set->get("blend/x:y").is_nil());
	EXPECT_EQ(errors.last(), "Condition ' !blend_time.has(str) ' failed. returned: Variant()");
	set->set("blend/Idle:Idle", Variant("slow"));
	EXPECT_EQ(errors.last(), "Condition ' p_value.get_type()!=Variant::REAL && p_value.get_type()!=Variant::INT ' failed.");
	// An integer is converted, so 2 reads back as 2.0. "Idle" is the one animation left in the
	// set, hence the pair with itself.
	set->set("blend/Idle:Idle", Variant(2));
	EXPECT_EQ(set->get_blend_time("Idle", "Idle"), 2.0f);
	set->set("set/other", Variant(IRef<AnimationSet>(memnew(AnimationSet))));
	// Two reports in a row: the failed cast yields a null reference, which is then refused as a
	// null animation.
	EXPECT_EQ(errors.messages()[errors.count() - 2], "Invalid Type Assignment (safe cast failed)");
	EXPECT_EQ(errors.last(), "Condition ' p_animation.is_null() ' failed.");
}

TEST_F(AnimationSetTest, ReflectiveCalls) {
	List<IAPI::MethodInfo> methods;
	set->get_method_list(&methods);
	ASSERT_EQ(methods.size(), 4);
	EXPECT_EQ(text(methods[0].name), "add_animation");
	EXPECT_EQ(text(methods[1].name), "add_blend_time");
	EXPECT_EQ(text(methods[1].parameters[2].hint.hint), "0,16,0.01");
	EXPECT_EQ(text(methods[2].name), "rename_animation");
	EXPECT_EQ(text(methods[3].name), "delete_animation");

	List<Variant> args;
	args.push_back(Variant("fresh"));
	// A nil animation argument makes the call create an empty one, unlike the direct method, which
	// refuses null.
	args.push_back(Variant());
	set->call("add_animation", args);
	ASSERT_FALSE(set->get_animation("fresh").is_null());
	EXPECT_EQ(set->get_animation("fresh")->get_track_count(), 0);
	List<Variant> blend;
	blend.push_back(Variant("fresh"));
	blend.push_back(Variant("*"));
	blend.push_back(Variant(0.25));
	set->call("add_blend_time", blend);
	EXPECT_EQ(set->get_blend_time("fresh", "any"), 0.25f);

	ErrorCapture errors;
	List<Variant> one;
	one.push_back(Variant("fresh"));
	// Too few arguments give nil without a report; add_blend_time below gets two of its three.
	EXPECT_TRUE(set->call("rename_animation", one).is_nil());
	EXPECT_TRUE(set->call("add_blend_time", args).is_nil());
	EXPECT_EQ(errors.count(), 0u);
	List<Variant> rename;
	rename.push_back(Variant("fresh"));
	rename.push_back(Variant("stale"));
	set->call("rename_animation", rename);
	EXPECT_FALSE(set->get_animation("stale").is_null());
	List<Variant> del;
	del.push_back(Variant("stale"));
	set->call("delete_animation", del);
	EXPECT_TRUE(set->get_animation("stale").is_null());
}

// Loading restores the animations first, so the blend times that name them
// are accepted.
TEST_F(AnimationSetTest, StreamRoundTrip) {
	register_animation_types();
	IRef<Animation> walk = add("walk");
	walk->add_track("Body");
	walk->add_location_key(0, 1.0f, Vector3(1, 0, 0));
	add("run");
	set->add_blend_time("walk", "run", 0.3f);
	set->add_blend_time("*", "run", 0.2f);
	// Created after the set is filled, so a count of 0 speaks for the round trip alone.
	ErrorCapture errors;
	IRef<AnimationSet> back = IRef<AnimationSet>(round_trip(Variant(set)).get_IOBJ());
	ASSERT_FALSE(back.is_null());
	EXPECT_EQ(errors.count(), 0u);
	EXPECT_EQ(back->get_blend_time("walk", "run"), 0.3f);
	EXPECT_EQ(back->get_blend_time("jump", "run"), 0.2f);
	ASSERT_FALSE(back->get_animation("walk").is_null());
	// The loaded set owns a new animation, not a reference to the source's.
	EXPECT_NE(back->get_animation("walk"), walk);
	EXPECT_EQ(text(back->get_animation("walk")->get_track_name(0)), "Body");
}
