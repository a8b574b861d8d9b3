/*
 * Steps an animation player by hand and checks where it leaves a node, a bone or a property. The
 * fixture puts the player and a target named Body under one root, and add_move fills a shared
 * animation set with one-track animations whose x value reveals playback time and blend weight.
 * Tests queue by name, call process, which poses targets before advancing the clock, and read back
 * positions, names, matrices or captured errors. Track names are linked to targets once and the
 * links kept, so a changed scene or track list needs relinking. Step sizes and pass counts belong
 * together: changing one shifts the expected numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "animation/animation.h"
#include "animation/animation_set.h"
#include "scene/nodes/animation_node.h"
#include "scene/nodes/skeleton_node.h"
#include "support/error_capture.h"
#include "support/scene_env.h"

using scene_env::text;

namespace {

// A node that records the reflective writes it receives.
class PropertyNode : public Node {
	void _record(const String &p_path, const Variant &p_value) { writes.push_back(text(p_path) + "=" + text(p_value.get_string())); }

public:
	std::vector<std::string> writes;
	PropertyNode() { set_signal.connect(this, &PropertyNode::_record); }
};

struct AfterCounter : public SignalTarget {
	std::vector<float> steps;
	void on_after(float p_dt) { steps.push_back(p_dt); }
};

class AnimationNodeTest : public SceneEnvTest {
protected:
	IRef<Node> root;
	IRef<AnimationNode> player;
	IRef<Node> body;
	IRef<AnimationSet> set;

	void SetUp() override {
		SceneEnvTest::SetUp();
		root = memnew(Node);
		root->set_name("Root");
		player = memnew(AnimationNode);
		// Player and Body are siblings: the track name Body is looked up from the player's parent,
		// not from the player.
		root->add_child(player);
		body = memnew(Node);
		body->set_name("Body");
		root->add_child(body);
		set = memnew(AnimationSet);
		player->set_animation_set(set);
	}
	void TearDown() override {
		set.clear();
		body.clear();
		player.clear();
		root.clear();
		SceneEnvTest::TearDown();
	}

	// A track "Body" moving x from p_from at 0 to p_to at p_length.
	IRef<Animation> add_move(const char *p_name, float p_from, float p_to, float p_length, bool p_loop = false, const char *p_track = "Body") {
		// Equal p_from and p_to give a constant pose, so body_x then depends on blend weight
		// alone. The set gets the same object that is returned, so later changes to it reach the
		// player.
		IRef<Animation> anim = memnew(Animation);
		anim->add_track(p_track);
		anim->add_location_key(0, 0.0f, Vector3(p_from, 0, 0));
		anim->add_location_key(0, p_length, Vector3(p_to, 0, 0));
		anim->set_length(p_length);
		anim->set_loop(p_loop);
		set->add_animation(p_name, anim);
		return anim;
	}

	float body_x() { return body->get_global_matrix().get_translation().x; }
};

} // namespace

TEST_F(AnimationNodeTest, FlagsAndTheSignalAfterEveryPass) {
	EXPECT_EQ(player->get_process_flags(), 13u);
	EXPECT_EQ(player->get_time_scale(), 1.0f);
	AfterCounter after;
	player->after_process_signal.connect(&after, &AfterCounter::on_after);
	player->set_time_scale(2.0f);
	player->process(0.25f);
	player->process(0.0f);
	// Calling the signal directly runs a pass just as process does: 0.125 times the scale of 2
	// arrives as 0.25.
	player->process_signal.call(8u, 0.125f);
	EXPECT_EQ(after.steps, (std::vector<float>{ 0.5f, 0.0f, 0.25f }));
}

TEST_F(AnimationNodeTest, SingleItemPlaysOnceAndHoldsItsLastPose) {
	add_move("walk", 0, 10, 1.0f);
	player->play("walk");
	player->process(0.25f);
	// A pass applies the pose at the current time and only then advances, so the first one still
	// shows time 0 and the second shows 0.25, which is x = 2.5.
	EXPECT_EQ(body_x(), 0.0f);
	player->process(0.25f);
	EXPECT_NEAR(body_x(), glm::mix(0.0f, 10.0f, 0.25f), 1e-5);
	EXPECT_TRUE(player->is_active());
	// Six more passes bring the total to 2 s. The position is clamped to the length of 1 s, and
	// the item stays in the queue although it is no longer active.
	for (int i = 0; i < 6; i++) {
		player->process(0.25f);
	}
	EXPECT_FALSE(player->is_active());
	EXPECT_EQ(player->get_animation_pos(), 1.0f);
	EXPECT_EQ(text(player->get_animation_name()), "walk");
	EXPECT_EQ(text(player->get_last_animation_name()), "walk");
	// Resetting Body shows that a finished item is applied again on later passes; otherwise x
	// would stay 0.
	body->set_global_matrix(Matrix4());
	player->process(0.25f);
	EXPECT_EQ(body_x(), 10.0f);
}

TEST_F(AnimationNodeTest, LoopingFrontRestartsAtZero) {
	add_move("spin", 0, 10, 1.0f, true);
	player->play("spin");
	for (int i = 0; i < 3; i++) {
		player->process(0.4f);
	}
	// 1.2 s is past the end: the overshoot is dropped.
	EXPECT_EQ(player->get_animation_pos(), 0.0f);
	EXPECT_TRUE(player->is_active());
}

TEST_F(AnimationNodeTest, PlayCrossFadesOverTheBlendTime) {
	add_move("walk", 0, 0, 1.0f, true);
	add_move("run", 10, 10, 2.0f);
	set->add_blend_time("walk", "run", 0.5f);
	player->play("walk");
	player->process(0.125f);
	player->play("run");
	EXPECT_EQ(text(player->get_animation_name()), "run");
	// The fade starts at once: 0.125 of 0.5 s gives weight 0.25 and x = 2.5, and the advance after
	// posing moves run on to 0.25.
	player->process(0.125f);
	// The fade has 0.25 s left; run was applied at 0.125 with weight 0.25.
	EXPECT_EQ(player->get_animation_pos(), 0.25f);
	EXPECT_TRUE(player->is_active());
	EXPECT_NEAR(body_x(), glm::mix(0.0f, 10.0f, 0.25f), 1e-5);
	player->process(0.125f);
	player->process(0.125f);
	// The position has reached the blend time, but walk leaves the queue only in the next pass.
	EXPECT_EQ(player->get_animation_pos(), 0.5f);
	EXPECT_TRUE(player->is_queued("walk"));
	player->process(0.125f);
	// Complete: run continues from its blend time, no advance that pass.
	EXPECT_FALSE(player->is_queued("walk"));
	EXPECT_EQ(player->get_animation_pos(), 0.5f);
	EXPECT_EQ(body_x(), 10.0f);
	player->process(0.125f);
	EXPECT_EQ(player->get_animation_pos(), 0.625f);
}

TEST_F(AnimationNodeTest, QueueWaitsForTheEndOfTheQueue) {
	add_move("walk", 0, 1, 1.0f);
	add_move("run", 2, 3, 2.0f);
	add_move("jump", 4, 5, 1.0f);
	// The wildcard pair covers walk to run and run to jump, neither of which has an entry of its
	// own.
	set->add_blend_time("*", "*", 0.5f);
	player->queue("walk");
	EXPECT_EQ(player->get_animation_pos(), 0.0f);
	player->process(0.25f);
	// Behind one item: its length minus its position, 0.75 s.
	player->queue("run");
	// Seven passes use 0.7 of the 0.75 s wait. Until its fade begins, the waiting item reports
	// blend time plus 1, here 1.5.
	for (int i = 0; i < 7; i++) {
		player->process(0.1f);
		EXPECT_FLOAT_EQ(player->get_animation_pos(), 1.5f) << i;
	}
	// Walk is posed at 0.25 + 0.7 = 0.95 and run at its overshoot of 0.05, where x is 2 + 0.05 / 2
	// = 2.025. The weight is 0.05 / 0.5 = 0.1, and advancing run by 0.1 then gives 0.15.
	player->process(0.1f);
	// The wait overshot by 0.05: 0.45 s of fade left; walk holds its end.
	EXPECT_NEAR(player->get_animation_pos(), 0.15f, 1e-5);
	EXPECT_NEAR(body_x(), glm::mix(0.95f, 2.025f, 0.1f), 1e-5);
	// Behind two items: the full length of the last.
	player->queue("jump");
	for (int i = 0; i < 100 && player->is_queued("walk"); i++) {
		player->process(0.1f);
	}
	// jump waits behind run: blend time + 1.
	EXPECT_FLOAT_EQ(player->get_animation_pos(), 1.5f);
	// run ends after 1.5 s more, before jump's 2 s wait: jump starts at 0
	// without cross-fade.
	int passes = 0;
	// Run goes on from 0.5 once walk is gone, so 15 passes of 0.1 s reach its length of 2 s.
	while (player->is_queued("run") && passes < 100) {
		player->process(0.1f);
		passes++;
	}
	EXPECT_EQ(passes, 15);
	EXPECT_EQ(player->get_animation_pos(), 0.0f);
	EXPECT_EQ(text(player->get_animation_name()), "jump");

	// An explicit in_time longer than the front's rest: no cross-fade.
	player->clear_queue();
	player->queue("walk");
	player->queue("run", 5.0f);
	// Steps of 0.125 add up to 1 exactly in binary, so walk is still there after seven passes, at
	// 0.875 s, and gone after the eighth.
	for (int i = 0; i < 7; i++) {
		player->process(0.125f);
	}
	EXPECT_TRUE(player->is_queued("walk"));
	player->process(0.125f);
	EXPECT_FALSE(player->is_queued("walk"));
	EXPECT_EQ(player->get_animation_pos(), 0.0f);
}

TEST_F(AnimationNodeTest, ChannelWeightsRampAndFadeOut) {
	add_move("base", 0, 0, 1.0f, true);
	add_move("over", 10, 10, 1.0f, true);
	player->play("base");
	player->play("over", 1);
	EXPECT_TRUE(player->is_enabled(1));
	// The weight of channel 1 climbs from 0 to 1 over 0.1 s, so one pass of 0.05 mixes 0 and 10 to
	// 5 and a second reaches 10.
	player->process(0.05f);
	EXPECT_NEAR(body_x(), 5.0f, 1e-5);
	player->process(0.05f);
	EXPECT_NEAR(body_x(), 10.0f, 1e-5);
	// Disabling channel 1 fades it out at the same rate and empties its queue once the weight is
	// 0, so its name is still there after the first pass. Channel 0 stays enabled despite the
	// call.
	player->disable(1);
	player->disable(0);
	player->process(0.05f);
	EXPECT_TRUE(player->is_enabled(0));
	EXPECT_NEAR(body_x(), 5.0f, 1e-5);
	EXPECT_EQ(text(player->get_animation_name(1)), "over");
	player->process(0.05f);
	EXPECT_EQ(text(player->get_animation_name(1)), "");
	EXPECT_FALSE(player->is_enabled(1));
	EXPECT_EQ(player->get_animation_pos(1), -1.0f);
}

// Rotation and location of two channels at channel-1 weight 0.5, against
// the same blend done with glm.
TEST_F(AnimationNodeTest, HalfWeightLeavesTheTargetHalfway) {
	// Single keys at time 0 keep both poses constant, so only the weight matters. The expected
	// location is (3, 1, 1) and the expected scale (2, 1, 1.5).
	IRef<Animation> a = memnew(Animation);
	a->add_track("Body");
	a->add_location_key(0, 0, Vector3(1, 2, 3));
	a->add_rotation_key(0, 0, Quat(Vector3(0, 1, 0), 0.3f));
	a->add_scale_key(0, 0, Vector3(1, 1, 1));
	a->set_length(1);
	IRef<Animation> b = memnew(Animation);
	b->add_track("Body");
	b->add_location_key(0, 0, Vector3(5, 0, -1));
	b->add_rotation_key(0, 0, Quat(Vector3(1, 0, 0), 1.2f));
	b->add_scale_key(0, 0, Vector3(3, 1, 2));
	b->set_length(1);
	set->add_animation("a", a);
	set->add_animation("b", b);
	player->play("a");
	player->play("b", 1);
	player->process(0.05f);

	const Quat qa(Vector3(0, 1, 0), 0.3f), qb(Vector3(1, 0, 0), 1.2f);
	glm::quat ga(qa.w, qa.x, qa.y, qa.z), gb(qb.w, qb.x, qb.y, qb.z);
	glm::quat r = glm::normalize(glm::slerp(ga, gb, 0.5f));
	glm::vec3 loc = glm::mix(glm::vec3(1, 2, 3), glm::vec3(5, 0, -1), 0.5f);
	glm::vec3 scale = glm::mix(glm::vec3(1, 1, 1), glm::vec3(3, 1, 2), 0.5f);
	// Scale applies first, then rotation, then translation. The comparison is by element index, so
	// the storage order of Matrix4 has to match glm's column-major one.
	glm::mat4 expected = glm::translate(glm::mat4(1.0f), loc) * glm::mat4_cast(r) * glm::scale(glm::mat4(1.0f), scale);
	Matrix4 m = body->get_global_matrix();
	for (int i = 0; i < 16; i++) {
		EXPECT_NEAR(m.elements[i], glm::value_ptr(expected)[i], 1e-5) << i;
	}
}

TEST_F(AnimationNodeTest, LinksResolveNodesBonesAndProperties) {
	IRef<Node> arm = memnew(Node);
	arm->set_name("Arm");
	body->add_child(arm);
	IRef<SkeletonNode> rig = memnew(SkeletonNode);
	rig->set_name("Rig");
	root->add_child(rig);
	rig->set_bone_count(2);
	rig->add_bone(0, "root", Matrix4());
	rig->add_bone(1, "spine", Matrix4(), 0);
	IRef<PropertyNode> lamp = memnew(PropertyNode);
	lamp->set_name("Lamp");
	root->add_child(lamp);

	typedef AnimationNode::TrackLink TL;
	struct Case {
		const char *name;
		int type;
	};
	const Case cases[] = { { "Body", TL::TYPE_NODE }, { "Body/Arm", TL::TYPE_NODE }, { "Rig:spine", TL::TYPE_BONE },
		{ "Rig:tail", TL::TYPE_NONE }, { "Lamp:color", TL::TYPE_PROPERTY }, { "Missing", TL::TYPE_NONE } };
	// A name that resolves to nothing still yields a link, of TYPE_NONE, so the pointer is checked
	// apart from the type.
	for (const Case &c : cases) {
		TL *link = player->link_up_track_name(c.name, false);
		ASSERT_TRUE(link) << c.name;
		EXPECT_EQ(link->type, c.type) << c.name;
	}
	EXPECT_EQ(player->link_up_track_name("Rig:spine", false)->bone_index, 1);
	EXPECT_EQ(IRef<Node>(player->link_up_track_name("Body/Arm", false)->node), arm);

	// A bone of the parent itself when the parent is a skeleton.
	IRef<AnimationNode> inner = memnew(AnimationNode);
	rig->add_child(inner);
	EXPECT_EQ(inner->link_up_track_name(":spine", false)->type, TL::TYPE_BONE);

	// The third track names a node that is not in the scene yet; playing it reports no error, and
	// the other two tracks are still applied.
	IRef<Animation> anim = memnew(Animation);
	anim->add_track("Rig:spine");
	anim->add_track("Lamp:color");
	anim->add_track("Later");
	anim->add_location_key(0, 0, Vector3(0, 7, 0));
	anim->add_location_key(1, 0, Vector3(1, 0, 0));
	anim->add_location_key(2, 0, Vector3(0, 0, 4));
	anim->set_length(1);
	set->add_animation("pose", anim);
	ErrorCapture errors;
	player->play("pose");
	player->process(0.1f);
	EXPECT_EQ(errors.count(), 0u);
	EXPECT_EQ(rig->get_bone_pose(1).get_translation(), Vector3(0, 7, 0));
	ASSERT_EQ(lamp->writes.size(), 1u);
	EXPECT_EQ(lamp->writes[0].substr(0, 6), "color=");

	IRef<Node> later = memnew(Node);
	later->set_name("Later");
	root->add_child(later);
	// Adding the node is not enough: the kept link stays unresolved until redo_animation_link
	// looks the track names up again, after which z becomes 4.
	player->process(0.1f);
	EXPECT_EQ(later->get_global_matrix().get_translation(), Vector3());
	player->redo_animation_link("pose");
	player->process(0.1f);
	EXPECT_EQ(later->get_global_matrix().get_translation(), Vector3(0, 0, 4));
}

TEST_F(AnimationNodeTest, ValueKeysFireForTheirWindow) {
	IRef<PropertyNode> lamp = memnew(PropertyNode);
	lamp->set_name("Lamp");
	root->add_child(lamp);
	IRef<SkeletonNode> rig = memnew(SkeletonNode);
	rig->set_name("Rig");
	root->add_child(rig);
	rig->set_bone_count(1);
	rig->add_bone(0, "spine", Matrix4());
	IRef<Animation> anim = memnew(Animation);
	anim->add_track("Lamp");
	anim->add_track("Lamp:energy");
	anim->add_track("Rig:spine");
	anim->add_value_key(0, 0.25f, "color", Variant("red"));
	anim->add_value_key(1, 0.5f, "ignored", Variant(3));
	anim->add_value_key(2, 0.5f, "bone", Variant(1));
	// Switching track 0 off does not hold back its value key; color is still written below.
	anim->set_on(0, false);
	anim->set_length(1);
	set->add_animation("blink", anim);
	ErrorCapture errors;
	player->play("blink");
	// A pass fires keys from its start time up to, but not including, its end. The key at 0.25 is
	// left out of the first pass and fires in the second; those at 0.5 follow in the third.
	player->process(0.25f);
	EXPECT_TRUE(lamp->writes.empty());
	player->process(0.25f);
	EXPECT_EQ(lamp->writes, (std::vector<std::string>{ "color=red" }));
	EXPECT_EQ(errors.count(), 0u);
	// On a property track the write goes to the linked property energy, and the key's own name is
	// not used. A value key on a bone track is reported and skipped.
	player->process(0.25f);
	EXPECT_EQ(lamp->writes, (std::vector<std::string>{ "color=red", "energy=3" }));
	EXPECT_EQ(errors.last(), "Condition ' true ' failed. Continuing..:");
	EXPECT_EQ(errors.reports().back().file, "scene/nodes/animation_node.cpp");
}

TEST_F(AnimationNodeTest, QueriesAndReflection) {
	add_move("walk", 0, 1, 1.0f);
	ErrorCapture errors;
	// -2 marks a channel out of range, as opposed to -1 for an empty one.
	EXPECT_EQ(player->get_animation_pos(4), -2.0f);
	EXPECT_EQ(errors.last(), "Index p_channel out of size (MAX_CHANNELS).");
	EXPECT_EQ(text(player->get_animation_name(-1)), "");
	EXPECT_FALSE(player->is_active(4));
	EXPECT_FALSE(player->is_queued("walk", 4));
	EXPECT_FALSE(player->is_enabled(9));
	player->queue("nothing");
	EXPECT_EQ(errors.last(), "Condition ' anim.is_null() ' failed.");
	player->redo_animation_link("nothing");
	EXPECT_EQ(errors.last(), "Condition ' !anim ' failed.");

	List<Variant> two;
	two.push_back(Variant("walk"));
	two.push_back(Variant(0.5));
	// The call needs three parameters, with the channel as the third; given all three, walk lands
	// on channel 1 and channel 0 stays empty.
	player->call("play", two);
	EXPECT_EQ(errors.last(), "Condition ' p_params.size()<3 ' failed.");
	List<Variant> three = two;
	three.push_back(Variant(1));
	player->call("play", three);
	EXPECT_TRUE(player->is_queued("walk", 1));
	EXPECT_EQ(player->get_animation_pos(0), -1.0f);
	player->call("play:walk", List<Variant>());
	EXPECT_TRUE(player->is_queued("walk", 0));
	EXPECT_EQ(text(player->get_last_animation_name()), "walk");

	EXPECT_EQ(player->get("animation_set").get_type(), Variant::IOBJ);
	EXPECT_EQ(player->get_property_hint("animation_set").type, IAPI::PropertyHint::HINT_IOBJ_TYPE);
	EXPECT_EQ(text(player->get_property_hint("animation_set").hint), "AnimationSet");
	EXPECT_EQ(text(player->get_property_hint("time_scale").hint), "0.01,16,0.01");
	// An object of the wrong type is refused and the old set stays, while a nil Variant further
	// down does clear it.
	player->set("animation_set", Variant(IRef<Animation>(memnew(Animation))));
	EXPECT_EQ(errors.last(), "Invalid Type Assignment (safe cast failed)");
	EXPECT_EQ(player->get_animation_set(), set);
	player->set("time_scale", Variant(-2.0));
	EXPECT_EQ(player->get_time_scale(), -2.0f);
	List<IAPI::MethodInfo> methods;
	player->get_method_list(&methods);
	ASSERT_GE(methods.size(), 2);
	EXPECT_EQ(text(methods[methods.size() - 2].name), "clear_link_cache");
	EXPECT_EQ(text(methods[methods.size() - 1].name), "play");
	EXPECT_EQ(methods[methods.size() - 1].parameters.size(), 3);
	player->set("animation_set", Variant());
	EXPECT_TRUE(player->get_animation_set().is_null());
	player->queue("walk");
	EXPECT_EQ(errors.last(), "Condition ' animation_set.is_null() ' failed.");
	EXPECT_FALSE(player->is_queued("walk"));
	EXPECT_EQ(errors.last(), "Condition ' animation_set.is_null() ' failed. returned: false");
}

TEST_F(AnimationNodeTest, MismatchDeadTargetsAndTimeScale) {
	IRef<Animation> walk = add_move("walk", 0, 10, 1.0f);
	player->play("walk");
	ErrorCapture errors;
	// The links were made for one track. With two, the pose is skipped with an error, but time
	// still runs on to 0.5.
	walk->add_track("Extra");
	player->process(0.5f);
	EXPECT_EQ(errors.last(), "Condition ' a->get_track_count()!=qi->chanlink->tracks.size() ' failed.");
	EXPECT_EQ(player->get_animation_pos(), 0.5f);
	player->redo_animation_link("walk");
	errors.clear();
	root->remove_child(body);
	body.clear();
	player->process(0.1f);
	player->process(0.1f);
	EXPECT_EQ(errors.messages(), (std::vector<std::string>{ "Condition ' tl->node.is_null() ' failed. Continuing..:",
										 "Condition ' tl->node.is_null() ' failed. Continuing..:" }));

	// Time scale 0 advances nothing; 2 ends a 1 s animation in 0.5 s.
	body = memnew(Node);
	body->set_name("Body");
	root->add_child(body);
	player->redo_animation_link("walk");
	// Two passes of 0.1 after 0.5 leave the clock at 0.7, and a pass with scale 0 still poses Body
	// there, at x = 7.
	player->set_time_scale(0);
	const float pos = player->get_animation_pos();
	player->process(0.3f);
	EXPECT_EQ(player->get_animation_pos(), pos);
	EXPECT_NEAR(body_x(), 7.0f, 1e-5);
	player->set_time_scale(2);
	player->play("walk");
	// The queue is emptied so that the second play starts from 0 with nothing to fade from.
	player->clear_queue();
	player->play("walk");
	for (int i = 0; i < 5; i++) {
		player->process(0.1f);
	}
	EXPECT_FALSE(player->is_active());
}

TEST_F(AnimationNodeTest, ForceAnimationAppliesAtOnce) {
	add_move("walk", 3, 3, 1.0f);
	add_move("run", 8, 8, 1.0f);
	player->play("walk");
	AfterCounter after;
	player->after_process_signal.connect(&after, &AfterCounter::on_after);
	// The queue is replaced and a pass with step 0 runs inside the call, so Body moves without
	// process. Forcing does not change the last animation name, which stays walk.
	player->force_animation("run");
	EXPECT_EQ(body_x(), 8.0f);
	EXPECT_EQ(after.steps, (std::vector<float>{ 0.0f }));
	EXPECT_EQ(text(player->get_last_animation_name()), "walk");
	EXPECT_EQ(text(player->get_animation_name()), "run");
}

// Forcing on a higher channel enables it, so the item survives and its
// weight ramps in as with queue.
TEST_F(AnimationNodeTest, ForceAnimationOnAHigherChannelStays) {
	add_move("walk", 0, 0, 1.0f, true);
	add_move("run", 10, 10, 1.0f, true);
	player->play("walk");
	player->force_animation("run", 2);
	EXPECT_TRUE(player->is_queued("run", 2));
	EXPECT_TRUE(player->is_enabled(2));
	player->process(0.05f);
	EXPECT_NEAR(body_x(), 5.0f, 1e-5);
}

// Releasing the channel links while items are queued leaves them linked
// again from the kept track links; playback goes on.
TEST_F(AnimationNodeTest, ClearLinkCacheRelinksQueuedItems) {
	add_move("walk", 0, 10, 1.0f);
	add_move("run", 20, 20, 1.0f);
	player->play("walk");
	player->queue("run", 0.5f);
	player->process(0.25f);
	// Run is still waiting here, so a playing and a waiting item both need new links. Walk then
	// shows its pose at 0.25, which is 2.5.
	player->call("clear_link_cache", List<Variant>());
	ErrorCapture errors;
	player->process(0.25f);
	EXPECT_NEAR(body_x(), 2.5f, 1e-5);
	for (int i = 0; i < 4; i++) {
		player->process(0.25f);
	}
	EXPECT_EQ(errors.count(), 0u);
	EXPECT_EQ(body_x(), 20.0f);
}

namespace {
// Plays another animation from inside a value key's write.
class Replayer : public Node {
	// Runs inside the player's pass, while the item whose key fired is still being applied.
	// Clearing between the two plays lets the second one start on an empty queue.
	void _on_set(const String &p_path, const Variant &) {
		if (p_path == "restart" && !player.is_null()) {
			player->play("other");
			player->clear_queue(0, false);
			player->play("other");
			fired++;
		}
	}

public:
	IRef<AnimationNode> player;
	int fired = 0;
	Replayer() { set_signal.connect(this, &Replayer::_on_set); }
};
} // namespace

TEST_F(AnimationNodeTest, ValueKeyHandlerMayReplaceTheQueue) {
	IRef<Replayer> replayer = memnew(Replayer);
	replayer->set_name("Replayer");
	root->add_child(replayer);
	replayer->player = player;
	IRef<Animation> anim = memnew(Animation);
	anim->add_track("Replayer");
	// Two equal keys fall in the same pass. Only the first reaches the handler, since its item is
	// no longer queued afterwards, so fired ends at 1.
	anim->add_value_key(0, 0.1f, "restart", Variant(true));
	anim->add_value_key(0, 0.1f, "restart", Variant(true));
	anim->set_length(1);
	set->add_animation("main", anim);
	add_move("other", 1, 1, 1.0f);
	set->add_blend_time("main", "other", 0.5f);
	player->play("main");
	// A wait of 0.05 puts the pass of 0.2 inside the cross-fade from main to other, so the handler
	// clears the queue while two items are in use.
	player->queue("other", 0.05f);
	player->process(0.2f);
	EXPECT_EQ(replayer->fired, 1);
	EXPECT_EQ(text(player->get_animation_name()), "other");
	player->process(0.2f);
	replayer->player.clear();
}

TEST_F(AnimationNodeTest, OverdueQueueStartsAtOnceAndFailedPlayKeepsTheName) {
	add_move("walk", 0, 10, 1.0f);
	add_move("run", 20, 20, 1.0f);
	set->add_blend_time("walk", "run", 0.5f);
	player->play("walk");
	// Past the end: the wait would be negative and is 0.
	player->set_current_animation_time(5.0f);
	player->queue("run");
	player->process(0.125f);
	// The fade began this pass: 0.375 s of 0.5 left after it.
	EXPECT_FLOAT_EQ(player->get_animation_pos(), 0.25f);

	player->clear_queue();
	EXPECT_EQ(text(player->get_animation_name()), "");
	ErrorCapture errors;
	// A failed play still records its name: channel 0 reports it although nothing is queued, while
	// channel 1 reports an empty one.
	player->play("nothing");
	EXPECT_EQ(errors.last(), "Condition ' anim.is_null() ' failed.");
	EXPECT_EQ(text(player->get_animation_name()), "nothing");
	EXPECT_EQ(text(player->get_animation_name(1)), "");
}
