/*
 * Tests of SkeletonNode, run in a scene whose renderer records what it is given. Most build the
 * fixture's three-bone chain, change poses, parents or properties, call process() and compare the
 * matrices that come out. Rest inverses are built down the parent chain, processing turns poses
 * into skeleton-space matrices, and the Skeleton resource receives each of those times the rest
 * inverse. Refusals are checked through ErrorCapture by their exact text, so rewording a condition
 * in the node or in the vector breaks these tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/spatial_indexer.h"
#include "scene/main/scene_main_loop.h"
#include "scene/nodes/dummy_node.h"
#include "scene/nodes/scene_node.h"
#include "scene/nodes/skeleton_node.h"
#include "support/draw_recorder.h"
#include "support/error_capture.h"
#include "support/failing_pools.h"
#include "support/scene_env.h"
#include "types/iapi/persist_test_support.h"

using draw_recorder::translate;
using scene_env::text;

namespace {

typedef std::vector<std::string> Messages;

Matrix4 rotate(Vector3 p_axis, float p_angle) {
	Matrix4 m;
	m.load_rotate(p_axis, p_angle);
	return m;
}

// Compares with a tolerance, because products and inverses of float matrices seldom agree to the
// last bit. p_what tells apart several comparisons in one test.
void expect_near(const Matrix4 &p_a, const Matrix4 &p_b, const char *p_what = "") {
	for (int i = 0; i < 16; i++) {
		EXPECT_NEAR(p_a.elements[i], p_b.elements[i], 1e-4) << p_what << " element " << i;
	}
}

// Writes a bone's pose from the normal frame callback, as an animation
// player does.
class PoseWriter : public DummyNode {
public:
	IRef<SkeletonNode> skeleton;
	Matrix4 pose;
	// Uses skeleton without a null test, so it has to be assigned before the first frame runs.
	void tick(unsigned int, float) { skeleton->set_bone_pose(0, pose); }
	PoseWriter() {
		process_signal.connect(this, &PoseWriter::tick);
		set_process_flags(13);
	}
};

class SkeletonNodeTest : public RecordedSceneTest {
protected:
	// Rest matrices of the chain's bones, each relative to its parent: R for "root", A for "arm",
	// H for "hand". R and A turn about different axes, so a product taken in the wrong order gives
	// another matrix and is noticed.
	Matrix4 R, A, H;

	void SetUp() override {
		RecordedSceneTest::SetUp();
		R = translate(0, 1, 0) * rotate(Vector3(0, 0, 1), 0.3f);
		A = translate(0, 2, 0) * rotate(Vector3(1, 0, 0), 0.5f);
		H = translate(1, 0, 0);
	}
	// The count is set first because add_bone fills an existing slot and does not grow the list.
	// Bones go in parent first, so the parent's rest is in place when the child's global inverse
	// is worked out.
	IRef<SkeletonNode> chain() {
		IRef<SkeletonNode> s(memnew(SkeletonNode));
		s->set_bone_count(3);
		EXPECT_EQ(s->add_bone(0, "root", R, -1), 0);
		EXPECT_EQ(s->add_bone(1, "arm", A, 0), 1);
		EXPECT_EQ(s->add_bone(2, "hand", H, 1), 2);
		return s;
	}
};

} // namespace

TEST_F(SkeletonNodeTest, AddBoneComputesRestGlobalInversesDownTheChain) {
	IRef<SkeletonNode> s = chain();
	expect_near(s->get_bone_rest_global_inverse(0), R.inverse(), "root");
	expect_near(s->get_bone_rest_global_inverse(1), (R * A).inverse(), "arm");
	// The inverse covers the whole chain from the root, so the hand's undoes H, then A, then R's
	// share, and not H alone.
	expect_near(s->get_bone_rest_global_inverse(2), (R * A * H).inverse(), "hand");
	EXPECT_EQ(s->get_bone_id("arm"), 1);
	EXPECT_EQ(s->get_bone_id("leg"), -1);
	EXPECT_EQ(s->get_skeleton()->get_bone_count(), 3);
}

TEST_F(SkeletonNodeTest, AddBoneRefusals) {
	ErrorCapture errors;
	IRef<SkeletonNode> empty(memnew(SkeletonNode));
	// With no bones yet, the first bone must be a root: parent 0 would name a bone that does not
	// exist.
	EXPECT_EQ(empty->add_bone(0, "a", Matrix4(), 0), -1);
	IRef<SkeletonNode> s = chain();
	// The duplicate check makes no exception for the slot being filled: bone 1 is already "arm"
	// and still cannot be added again under that name.
	EXPECT_EQ(s->add_bone(1, "arm", Matrix4(), 0), -1);
	EXPECT_EQ(s->add_bone(1, "other", Matrix4(), 5), -1);
	// Name and parent are both acceptable here, so index 7 passes the node's own checks and is
	// stopped by the vector's. That is why the last report names types/vector.h.
	EXPECT_EQ(s->add_bone(7, "other", Matrix4(), 0), -1);
	EXPECT_EQ(errors.messages(), (Messages{ "Condition ' bones.size() == 0 && p_parent != -1 ' failed. returned: -1",
										   "Condition ' get_bone_id(p_name) != -1 ' failed. returned: -1",
										   "Index p_parent out of size (bones.size()).",
										   "Condition ' p_index<0 || p_index>=element_count ' failed. returned: aux" }));
	EXPECT_EQ(errors.reports()[0].file, "scene/nodes/skeleton_node.cpp");
	EXPECT_EQ(errors.reports()[3].file, "types/vector.h");
	EXPECT_EQ(s->get_bone_count(), 3);
	EXPECT_EQ(text(s->get_bone_name(1)), "arm");
	// A duplicate name through set_bone_name is not checked.
	s->set_bone_name(2, "arm");
	EXPECT_EQ(text(s->get_bone_name(2)), "arm");
}

TEST_F(SkeletonNodeTest, BoneIndexChecks) {
	IRef<SkeletonNode> s = chain();
	ErrorCapture errors;
	// These five getters test the index in the node and report it, then fall back to a neutral
	// value: identity, -1, an empty name or false.
	expect_near(s->get_bone_pose(7), Matrix4());
	EXPECT_EQ(s->get_bone_parent(7), -1);
	EXPECT_EQ(text(s->get_bone_name(-1)), "");
	EXPECT_FALSE(s->is_bone_enabled(3));
	expect_near(s->get_bone_final(3), Matrix4());
	EXPECT_EQ(errors.count(), 5u);
	EXPECT_EQ(errors.last(), "Index p_bone out of size (bones.size()).");
	errors.clear();
	// These two leave the test to the vector, hence the other message, but identity still comes
	// back.
	expect_near(s->get_bone_rest(9), Matrix4());
	expect_near(s->get_bone_rest_global_inverse(9), Matrix4());
	EXPECT_EQ(errors.messages(), (Messages(2, "Condition ' p_index<0 || p_index>=element_count ' failed. returned: aux")));

	// No Skeleton resource exists until the bone count is set, and reading a bone matrix must give
	// identity all the same.
	IRef<SkeletonNode> fresh(memnew(SkeletonNode));
	expect_near(fresh->get_skeleton_bone_matrix(0), Matrix4());
}

TEST_F(SkeletonNodeTest, SetBoneParentRules) {
	IRef<SkeletonNode> s = chain();
	ErrorCapture errors;
	// A parent must have a lower index than its bone, which rules out cycles and means that a pass
	// in index order meets each parent before its children. Here 1 and 2 break that rule for bone
	// 1. Parent 9 breaks it too, but the range message shows that the range is tested first.
	s->set_bone_parent(1, 1);
	s->set_bone_parent(1, 2);
	s->set_bone_parent(1, 9);
	s->set_bone_parent(5, 0);
	EXPECT_EQ(errors.messages(), (Messages{ "Condition ' p_parent >= p_bone ' failed.", "Condition ' p_parent >= p_bone ' failed.",
										   "Index p_parent out of size (bones.size()).", "Index p_bone out of size (bones.size())." }));
	EXPECT_EQ(s->get_bone_parent(1), 0);

	// Becoming a root drops R from the product, so the inverse is that of A alone.
	s->set_bone_parent(1, -1);
	expect_near(s->get_bone_rest_global_inverse(1), A.inverse());
	// The rest alone leaves the inverse; setting the parent again updates it.
	s->set_bone_parent(1, 0);
	Matrix4 other = translate(0, 0, 4);
	s->set_bone_rest(1, other);
	expect_near(s->get_bone_rest_global_inverse(1), (R * A).inverse());
	s->set_bone_parent(1, 0);
	expect_near(s->get_bone_rest_global_inverse(1), (R * other).inverse());
}

TEST_F(SkeletonNodeTest, BoneCountReplacesTheResource) {
	IRef<SkeletonNode> s(memnew(SkeletonNode));
	EXPECT_TRUE(s->get_skeleton().is_null());
	s->set_bone_count(2);
	IRef<Skeleton> first = s->get_skeleton();
	ASSERT_FALSE(first.is_null());
	EXPECT_EQ(first->get_bone_count(), 2);
	// A count of 0 also makes a new resource, with no bones, and does not go back to a null one.
	s->set_bone_count(0);
	EXPECT_NE(s->get_skeleton(), first);
	EXPECT_EQ(s->get_skeleton()->get_bone_count(), 0);
	s->set_bone_count(2);
	IRef<Skeleton> second = s->get_skeleton();
	ErrorCapture errors;
	// The vector refuses the negative size and the two bones stay, yet a new resource is made for
	// them. A failed attempt to grow, by contrast, keeps the old resource, as the next test shows.
	s->set_bone_count((unsigned int)-3);
	EXPECT_EQ(errors.messages(), Messages{ "Condition ' p_size<0 ' failed. returned: ERR_INVALID_PARAMETER" });
	EXPECT_EQ(s->get_bone_count(), 2);
	EXPECT_NE(s->get_skeleton(), second);
	EXPECT_EQ(s->get_skeleton()->get_bone_count(), 2);
}

// More bones than there is memory for: the node keeps its bones and its
// skeleton resource.
TEST_F(SkeletonNodeTest, BoneCountWithoutMemoryKeepsTheNode) {
	IRef<SkeletonNode> s = chain();
	IRef<Skeleton> resource = s->get_skeleton();
	ErrorCapture errors;
	{
		// Lives only in this block, so that the second set_bone_count(40) below finds memory
		// again. The limit is the size of the three bones held now, which the array for 40
		// exceeds.
		FailingPools pools;
		pools.refuse_above = 3 * sizeof(SkeletonNode::Bone);
		s->set_bone_count(40);
		EXPECT_EQ(pools.refused(), 1);
	}
	EXPECT_EQ(errors.last(), "Condition ' err != OK && (int)p_count > bones.size() ' failed.");
	EXPECT_EQ(s->get_bone_count(), 3);
	EXPECT_EQ(s->get_skeleton(), resource);
	EXPECT_EQ(s->get_bone_name(2), "hand");
	s->set_bone_count(40);
	EXPECT_EQ(s->get_bone_count(), 40);
}

TEST_F(SkeletonNodeTest, BoneCountBeyondTheRendererBoundIsRefused) {
	IRef<SkeletonNode> s(memnew(SkeletonNode));
	s->set("bone_count", Variant(3));
	IRef<Skeleton> resource = s->get_skeleton();
	// The first count is 4096, one above the limit, and the last is the largest int. The bound has
	// to be tested before anything is resized: one message, the same three bones and the same
	// resource show that nothing was touched.
	for (int count : { SkeletonNode::MAX_BONES + 1, 4194304, 0x7FFFFFFF }) {
		ErrorCapture errors;
		s->set("bone_count", Variant(count));
		EXPECT_EQ(errors.messages(), Messages{ "Condition ' p_count>MAX_BONES ' failed." }) << count;
		EXPECT_EQ(s->get_bone_count(), 3) << count;
		EXPECT_EQ(s->get_skeleton(), resource) << count;
	}
	ErrorCapture errors;
	s->set("bone_count", Variant((int)SkeletonNode::MAX_BONES));
	EXPECT_EQ(errors.count(), 0u);
	EXPECT_EQ(s->get_bone_count(), 4095);
	EXPECT_EQ(s->get_skeleton()->get_bone_count(), 4095);
}

TEST_F(SkeletonNodeTest, PropertiesListPerBoneEntriesBeforeDisplay) {
	IRef<SkeletonNode> s(memnew(SkeletonNode));
	std::vector<std::string> p = draw_recorder::property_paths(s.ptr());
	// Compares the tail of the list only, since the node's other properties come before it.
	EXPECT_EQ(std::vector<std::string>(p.end() - 2, p.end()), (Messages{ "bone_count", "display" }));
	EXPECT_EQ(s->get("bone_count").get_int(), 0);
	s->set("bone_count", Variant(2));
	p = draw_recorder::property_paths(s.ptr());
	// Twelve entries: the count, five for each of the two bones, and the display flag. The count
	// stands first so that a loader makes the bones before it reaches their entries.
	EXPECT_EQ(std::vector<std::string>(p.end() - 12, p.end()),
			(Messages{ "bone_count", "bones[0]/name", "bones[0]/pose", "bones[0]/rest", "bones[0]/parent_idx", "bones[0]/on",
					"bones[1]/name", "bones[1]/pose", "bones[1]/rest", "bones[1]/parent_idx", "bones[1]/on", "display" }));
	IAPI::PropertyHint hint = s->get_property_hint("bones[1]/parent_idx");
	EXPECT_EQ(hint.type, IAPI::PropertyHint::HINT_RANGE);
	EXPECT_EQ(text(hint.hint), "-1,256");
	// The range hint is chosen by finding "parent_idx" anywhere in the path, so even this made-up
	// name gets it.
	EXPECT_EQ(s->get_property_hint("xparent_idxy").type, IAPI::PropertyHint::HINT_RANGE);
	EXPECT_EQ(s->get_property_hint("bones[1]/rest").type, IAPI::PropertyHint::HINT_NONE);

	// Set in list order, as loading does: the inverses come out as add_bone
	// gives them.
	s->set("bones[0]/name", Variant("root"));
	s->set("bones[0]/rest", Variant(R));
	s->set("bones[0]/parent_idx", Variant(-1));
	s->set("bones[1]/name", Variant("arm"));
	s->set("bones[1]/rest", Variant(A));
	// The parent has to follow the rest, because setting the parent is what recomputes the
	// inverse. In the other order the inverse would still be that of the old rest.
	s->set("bones[1]/parent_idx", Variant(0));
	s->set("bones[1]/on", Variant(false));
	expect_near(s->get_bone_rest_global_inverse(1), (R * A).inverse());
	EXPECT_EQ(text(s->get("bones[1]/name").get_string()), "arm");
	EXPECT_EQ(s->get("bones[1]/parent_idx").get_int(), 0);
	EXPECT_FALSE(s->get("bones[1]/on").get_bool());
	expect_near(s->get("bones[0]/rest").get_matrix4(), R);
	s->set("bones[0]/pose", Variant(H));
	expect_near(s->get_bone_pose(0), H);
}

// A stream sets the bone count with one number: it must give at least as
// many bone entries as it makes bones, as every stream the node writes
// does (five for each bone), or it is refused whole.
TEST_F(SkeletonNodeTest, StreamsPayForTheBonesTheyMake) {
	IRef<SkeletonNode> stored = chain();
	stored->set_bone_pose(1, H);
	stored->set_bone_enabled(2, false);
	persist_test::Bytes written = persist_test::written([&](Serializer *s) { stored->serialize(s); });
	{
		ErrorCapture errors;
		IRef<SkeletonNode> back(memnew(SkeletonNode));
		DeserializerBuffer in(written.data(), (int)written.size());
		EXPECT_EQ(back->deserialize(&in), OK);
		EXPECT_EQ(errors.count(), 0u);
		ASSERT_EQ(back->get_bone_count(), 3);
		EXPECT_EQ(text(back->get_bone_name(2)), "hand");
		EXPECT_EQ(back->get_bone_parent(2), 1);
		expect_near(back->get_bone_pose(1), H);
		EXPECT_FALSE(back->is_bone_enabled(2));
		// The inverse is not among the five entries stored for a bone, so it must be rebuilt while
		// the stream is read.
		expect_near(back->get_bone_rest_global_inverse(2), (R * A * H).inverse());
	}

	typedef std::vector<std::pair<const char *, Variant>> Entries;
	// The field taken says whether the stream is accepted; bones is compared only if it is.
	struct Case {
		const char *name;
		Entries entries;
		bool taken;
		int bones;
	} cases[] = {
		{ "nothing", {}, true, 0 },
		{ "count only", { { "bone_count", Variant((int)SkeletonNode::MAX_BONES) } }, false, 0 },
		{ "one entry short", { { "bone_count", Variant(3) }, { "bones[0]/name", Variant("a") }, { "bones[1]/on", Variant(true) } }, false, 0 },
		{ "as many entries as bones", { { "bone_count", Variant(2) }, { "bones[0]/name", Variant("a") }, { "bones[0]/on", Variant(true) } }, true, 2 },
		{ "entries outside the bones", { { "bone_count", Variant(2) }, { "bones[2]/name", Variant("a") }, { "bones[9]/name", Variant("b") } }, false, 0 },
		{ "unknown keys", { { "bone_count", Variant(2) }, { "bones[0]/label", Variant("a") }, { "bones[1]/x", Variant(1) } }, false, 0 },
		{ "a count set again", { { "bone_count", Variant(1) }, { "bones[0]/name", Variant("a") }, { "bone_count", Variant(40) } }, false, 0 },
		{ "the display alone", { { "bone_count", Variant(1) }, { "display", Variant(false) } }, false, 0 },
	};
	// Entries are counted, not matched to separate bones: two entries for bone 0 pay for two
	// bones, while two entries for three bones fall short. Paths outside the bones, unknown fields
	// and "display" pay for nothing. The count is judged at the end, so raising it from 1 to 40
	// after one entry leaves 40 against 1 and is refused.
	for (const Case &k : cases) {
		persist_test::Bytes bytes = persist_test::written([&](Serializer *s) {
			// Builds the layout by hand: the type name, then pairs of path and value, closed by an
			// empty String().
			s->add_string("SkeletonNode");
			for (const auto &e : k.entries) {
				s->add_string(e.first);
				s->add_variant(e.second);
			}
			s->add_string(String());
		});
		IRef<SkeletonNode> n(memnew(SkeletonNode));
		DeserializerBuffer in(bytes.data(), (int)bytes.size());
		ErrorCapture errors;
		Error err = n->deserialize(&in);
		Messages messages = errors.messages();
		if (k.taken) {
			EXPECT_EQ(err, OK) << k.name;
			EXPECT_EQ(n->get_bone_count(), k.bones) << k.name;
		} else {
			EXPECT_EQ(err, ERR_INVALID_DATA) << k.name;
			// Stops here if nothing was reported, because back() needs an element. Only the last
			// message is compared, as a case such as "bones[2]/name" with two bones first reports
			// its own bad index.
			ASSERT_FALSE(messages.empty()) << k.name;
			EXPECT_EQ(messages.back(), "Condition ' bones.size()>stream_entries ' failed. returned: ERR_INVALID_DATA") << k.name;
		}
	}
	// Outside a stream the count is set as before.
	ErrorCapture errors;
	IRef<SkeletonNode> n(memnew(SkeletonNode));
	n->set("bone_count", Variant(40));
	EXPECT_EQ(n->get_bone_count(), 40);
	EXPECT_EQ(errors.count(), 0u);
}

TEST_F(SkeletonNodeTest, MalformedBonePathsAreReported) {
	IRef<SkeletonNode> s(memnew(SkeletonNode));
	s->set_bone_count(1);
	ErrorCapture errors;
	struct Case {
		const char *path;
		const char *message;
	} cases[] = {
		{ "bones[0/name", "Condition ' closepos==-1 ' failed." },
		{ "bones[0]", "Condition ' sep==-1 ' failed." },
		{ "bones[0]/", "Condition ' var.empty() ' failed." },
		{ "bones[1]/pose", "Index bone out of size (get_bone_count())." },
	};
	// set and get take paths apart by the same rules, so both must give the same single message.
	// The cases fail one step later each time: the closing bracket, the slash, the field name
	// after it, and then the index, where 1 is just past the only bone.
	for (const Case &c : cases) {
		errors.clear();
		s->set(c.path, Variant(translate(1, 1, 1)));
		EXPECT_EQ(errors.messages(), Messages{ c.message }) << c.path;
		errors.clear();
		Variant v = s->get(c.path);
		EXPECT_EQ(errors.messages(), Messages{ c.message }) << c.path;
		EXPECT_EQ(v.get_type(), Variant::NIL);
	}
	errors.clear();
	// A well-formed path with an unknown field is no error: the write is ignored and the read
	// gives NIL.
	s->set("bones[0]/colour", Variant(1));
	EXPECT_EQ(s->get("bones[0]/colour").get_type(), Variant::NIL);
	EXPECT_EQ(errors.count(), 0u);
	expect_near(s->get_bone_pose(0), Matrix4());
}

TEST_F(SkeletonNodeTest, CallsAnswerOnlyResetPose) {
	IRef<SkeletonNode> s = chain();
	s->set_bone_pose(2, H);
	// Known and unknown methods both answer NIL, so the reset is proved by the pose returning to
	// identity, not by the result.
	EXPECT_EQ(s->call("reset_pose", List<Variant>()).get_type(), Variant::NIL);
	expect_near(s->get_bone_pose(2), Matrix4());
	EXPECT_EQ(s->call("set_as_current", List<Variant>()).get_type(), Variant::NIL);
	List<IAPI::MethodInfo> methods;
	s->get_method_list(&methods);
	ASSERT_EQ(methods.size(), 1);
	EXPECT_EQ(text(methods.begin()->get().name), "reset_pose");
}

TEST_F(SkeletonNodeTest, ProcessingFollowsTheFourRules) {
	IRef<SkeletonNode> s = chain();
	Matrix4 P = rotate(Vector3(0, 1, 0), 0.7f), Q = translate(0, 0, 2);
	s->set_bone_pose(0, P);
	s->set_bone_pose(1, Q);
	s->set_bone_pose(2, P);
	// Bone 2 holds the pose P but is disabled, so P must be missing from its matrix, which is its
	// parent's times H.
	s->set_bone_enabled(2, false);
	s->process();
	expect_near(s->get_bone_skel_global(0), R * P, "enabled root");
	expect_near(s->get_bone_skel_global(1), R * P * A * Q, "enabled child");
	expect_near(s->get_bone_skel_global(2), R * P * A * Q * H, "disabled child");
	// A bone matrix is the skeleton-space matrix times the rest global inverse. It is identity
	// when the bone and all its ancestors sit at rest: after the reset the arm gives R * A * (R *
	// A).inverse(). The last two checks rely on this.
	expect_near(s->get_skeleton_bone_matrix(0), R * P * R.inverse(), "skinning");
	expect_near(s->get_skeleton_bone_matrix(2), R * P * A * Q * H * (R * A * H).inverse(), "skinning");
	EXPECT_FALSE(s->is_dirty());

	s->set_bone_enabled(0, false);
	s->reset_pose();
	s->process();
	expect_near(s->get_bone_skel_global(0), R, "disabled root");
	expect_near(s->get_skeleton_bone_matrix(0), Matrix4(), "reset");
	expect_near(s->get_skeleton_bone_matrix(1), Matrix4(), "reset");
}

TEST_F(SkeletonNodeTest, CleanPassDoesNothingAndUpdateFalseOnlyResends) {
	IRef<SkeletonNode> s = chain();
	s->process();
	Matrix4 P = translate(3, 0, 0);
	// Not a change that marks the skeleton: nothing is sent.
	s->set_bone_skel_global(0, P);
	s->process();
	// Still the identity of the first pass: P was stored, but process() found the node clean and
	// sent nothing.
	expect_near(s->get_skeleton_bone_matrix(0), Matrix4());

	s->set_bone_pose(0, rotate(Vector3(0, 1, 0), 1));
	// The pose change marks the node dirty, but false skips the recomputation. The stored P
	// survives, P * R.inverse() is sent, and the flag is cleared. That is why process(true) below
	// also finds nothing to do and leaves P alone.
	s->process(false);
	expect_near(s->get_bone_skel_global(0), P);
	expect_near(s->get_skeleton_bone_matrix(0), P * R.inverse());
	EXPECT_FALSE(s->is_dirty());
	s->process(true);
	expect_near(s->get_bone_skel_global(0), P);
}

TEST_F(SkeletonNodeTest, PoseWrittenInAFrameReachesTheSkeletonInThatFrame) {
	IRef<SkeletonNode> s(memnew(SkeletonNode));
	EXPECT_EQ(s->get_process_flags(), 39u);
	s->set_bone_count(1);
	s->add_bone(0, "only", Matrix4());
	IRef<PoseWriter> writer(memnew(PoseWriter));
	writer->skeleton = s;
	writer->pose = translate(0, 5, 0);
	// The skeleton first, so that only the post-frame order matters.
	root->add_child(s);
	root->add_child(writer);
	loop->set_process_flags(Node::MODE_FLAG_GAME);
	// A single iteration, so the pose that tick() writes is found only if the skeleton processes
	// after it in the same frame. One frame late, the bone matrix would still be identity.
	loop->iteration(0.016f);
	expect_near(s->get_skeleton_bone_matrix(0), translate(0, 5, 0));
}

TEST_F(SkeletonNodeTest, BindingRulesAndBoundChildrenFollowTheirBones) {
	IRef<SkeletonNode> s = chain();
	root->add_child(s);
	s->set_local_matrix(translate(10, 0, 0));
	IRef<Node> child(memnew(DummyNode));
	child->set_name("follower");
	s->add_child(child);
	IRef<Node> stranger(memnew(DummyNode));
	stranger->set_name("stranger");

	ErrorCapture errors;
	// Five refusals for five reasons: a node that is no child, bone 3 of a skeleton with three, an
	// unknown child name, an unknown bone name, and a null reference. None may leave an entry
	// behind.
	s->bind_child_to_bone(stranger, 0);
	s->bind_child_to_bone(child, 3);
	s->bind_child_to_bone("nobody", "arm");
	s->bind_child_to_bone("follower", "leg");
	s->bind_child_to_bone(IRef<Node>(), 0);
	EXPECT_EQ(errors.messages(), (Messages{ "Condition ' !has_child(p_child->get_name()) ' failed.", "Index p_bone out of size (bones.size()).",
										   "Condition ' !node ' failed.", "Condition ' bone == -1 ' failed.", "Condition ' !shared ' failed. returned: __null" }));
	EXPECT_EQ(s->get_bound_child_count(), 0);

	s->bind_child_to_bone(child, 0);
	// A second binding adds an entry instead of replacing the first. Entries are applied in order,
	// so bone 2 overwrites what bone 0 wrote to the child.
	s->bind_child_to_bone("follower", "hand");
	s->set_bone_pose(1, rotate(Vector3(0, 0, 1), 0.4f));
	s->process();
	// The last binding wins; an identity local matrix puts the child at the
	// bone's final matrix.
	expect_near(child->get_global_matrix(), s->get_bone_final(2));
	expect_near(s->get_bone_final(2), translate(10, 0, 0) * s->get_bone_skel_global(2));
}

TEST_F(SkeletonNodeTest, DeadOrBadBoundEntriesDoNotStopTheOthers) {
	IRef<SkeletonNode> s = chain();
	IRef<Node> gone(memnew(DummyNode)), stays(memnew(DummyNode));
	gone->set_name("gone");
	stays->set_name("stays");
	s->add_child(gone);
	s->add_child(stays);
	// Makes three entries, in this order: one that will lose its child, one that will lose its
	// bone, and a good one that must be reached past both.
	s->bind_child_to_bone(gone, 0);
	s->bind_child_to_bone(stays, 2);
	s->bind_child_to_bone(stays, 1);
	s->process();
	// Both steps are needed: the parent and the local variable each hold a reference, and the
	// entry turns null only when the last one is gone.
	s->take_child(gone);
	gone = IRef<Node>();
	// Fewer bones: the entry bound to bone 2 points nowhere.
	s->set_bone_count(2);
	s->set_bone_pose(1, translate(0, 0, 3));

	ErrorCapture errors;
	s->process();
	EXPECT_EQ(errors.messages(), (Messages{ "Condition ' bound_childs[i].child.is_null() ' failed.", "Index bone out of size (bone_count)." }));
	EXPECT_FALSE(s->is_dirty());
	// The binding writes the child's pose matrix, in the skeleton's space, so the node's own
	// position plays no part in it.
	expect_near(stays->get_pose_matrix(), s->get_bone_skel_global(1));
	// Of the three entries only the dead one is dropped. The one for bone 2 stays and is reported
	// again on each working pass.
	EXPECT_EQ(s->get_bound_child_count(), 2);

	// The dead entry was dropped: a later pass reports only the bad bone.
	errors.clear();
	// Setting a pose marks the node dirty again; without it process() would return before looking
	// at the entries.
	s->set_bone_pose(1, Matrix4());
	s->process();
	EXPECT_EQ(errors.messages(), Messages{ "Index bone out of size (bone_count)." });
}

TEST_F(SkeletonNodeTest, DebugEntryFollowsTheDisplayFlagAndTheTree) {
	IRef<SkeletonNode> s = chain();
	s->set_local_matrix(translate(0, 0, 5));
	s->set("display", Variant(true));
	ASSERT_EQ(renderer->indexer.objects.size(), 1u);
	RecordedSpatialObject *o = renderer->indexer.last();
	// Outside the tree, handed at once.
	EXPECT_EQ(o->aabb.pos, Vector3(-1, -1, 4));
	EXPECT_EQ(o->aabb.size, Vector3(2, 2, 2));
	EXPECT_EQ(IRef<IAPI>(o->owner), s);
	// Setting the flag to the value it already has must not make a second entry.
	s->set("display", Variant(true));
	EXPECT_EQ(renderer->indexer.created, 1);

	root->add_child(s);
	EXPECT_EQ(o->aabb.pos, Vector3(-1, -1, 4));
	root->take_child(s);
	// Leaving the tree empties the box but keeps the entry. The next move fills it again, even
	// though the node is still outside: (0, 3, 0) gives (-1, 2, -1).
	EXPECT_EQ(o->aabb.size, Vector3());
	s->set_local_matrix(translate(0, 3, 0));
	EXPECT_EQ(o->aabb.pos, Vector3(-1, 2, -1));

	s->set("display", Variant(false));
	EXPECT_EQ(renderer->indexer.removed, 1);
	EXPECT_FALSE(s->get("display").get_bool());
	s->set("display", Variant(true));
	EXPECT_EQ(renderer->indexer.created, 2);
	// The node was taken from the root, so this drops its last reference, and destroying it must
	// remove the entry as well.
	s = IRef<SkeletonNode>();
	EXPECT_EQ(renderer->indexer.removed, 2);
}

TEST_F(SkeletonNodeTest, RefusedDebugEntryIsReportedAndRetried) {
	IRef<SkeletonNode> s = chain();
	renderer->indexer.refuse = true;
	ErrorCapture errors;
	s->set("display", Variant(true));
	EXPECT_EQ(errors.messages(), Messages{ "Condition ' !visual_debug ' failed." });
	renderer->indexer.refuse = false;
	// The flag is set to true a second time, and the entry must be tried again because none was
	// made, unlike a repeat with an entry in place.
	s->set("display", Variant(true));
	EXPECT_EQ(renderer->indexer.created, 1);
}

TEST_F(SkeletonNodeTest, DebugDrawIsFourMagentaLinesPerBone) {
	IRef<SkeletonNode> s = chain();
	root->add_child(s);
	s->set_local_matrix(translate(0, 0, -3));
	s->process();
	s->set("display", Variant(true));
	renderer->calls.clear();
	renderer->indexer.render();
	const std::vector<DrawCall> &calls = renderer->calls;
	// The matrix, the material, and then four lines for each of three bones: 14 calls.
	ASSERT_EQ(calls.size(), 2u + 4 * 3);
	EXPECT_EQ(calls[0].kind, DrawCall::SET_MATRIX);
	EXPECT_EQ(calls[0].matrix, translate(0, 0, -3));
	ASSERT_EQ(calls[1].kind, DrawCall::SET_MATERIAL);
	IRef<Material> m(calls[1].resource);
	ASSERT_FALSE(m.is_null());
	struct Setting {
		const char *path;
		Variant value;
	} settings[] = {
		{ "flags/visible", Variant(true) }, { "flags/double_sided", Variant(true) }, { "flags/invert_normals", Variant(false) },
		{ "flags/shaded", Variant(false) }, { "flags/draw_z", Variant(false) }, { "flags/wireframe", Variant(false) },
		{ "layer", Variant(1) }, { "vars/transparency", Variant(0.0) }, { "vars/shininess", Variant(0.0) },
		{ "vars/line_thickness", Variant(1.0) },
	};
	for (const Setting &st : settings) {
		// Reading both sides as reals lets one loop compare flags, integers and reals.
		EXPECT_EQ(m->get(st.path).get_real(), st.value.get_real()) << st.path;
	}
	EXPECT_EQ(m->get("flags/test_z").get_int(), 0);
	for (int b = 0; b < 3; b++) {
		Vector3 a = s->get_bone_skel_global(b).get_translation();
		// Each bone is joined to its parent, which in this chain is the bone before it. The root
		// has none, so its line runs from its own position to itself.
		Vector3 to = b == 0 ? a : s->get_bone_skel_global(b - 1).get_translation();
		// Skips the two set-up calls and the lines of earlier bones: bone 1 starts at call 6.
		const DrawCall *l = &calls[2 + b * 4];
		// One line to the parent and three short ones, 0.04 long, that cross at the bone along the
		// axes.
		Vector3 expected[4][2] = {
			{ a, to },
			{ a + Vector3(0.02f, 0, 0), a - Vector3(0.02f, 0, 0) },
			{ a + Vector3(0, 0.02f, 0), a - Vector3(0, 0.02f, 0) },
			{ a + Vector3(0, 0, 0.02f), a - Vector3(0, 0, 0.02f) },
		};
		for (int k = 0; k < 4; k++) {
			EXPECT_EQ(l[k].points, 2);
			EXPECT_EQ(l[k].vertices[0], expected[k][0]) << b << " " << k;
			EXPECT_EQ(l[k].vertices[1], expected[k][1]) << b << " " << k;
			ASSERT_TRUE(l[k].has_colors);
			EXPECT_EQ(std::vector<int>({ l[k].colors[0].r, l[k].colors[0].g, l[k].colors[0].b, l[k].colors[0].a }), std::vector<int>({ 255, 100, 255, 255 }));
			EXPECT_FALSE(l[k].has_normals || l[k].has_uvs);
		}
	}
	// The material is made once.
	renderer->calls.clear();
	renderer->indexer.render();
	EXPECT_EQ(renderer->calls[1].resource, m);

	// No bones: the matrix and the material only.
	s->set_bone_count(0);
	renderer->calls.clear();
	renderer->indexer.render();
	EXPECT_EQ(renderer->calls.size(), 2u);
}

TEST_F(SkeletonNodeTest, RegistryFactoryMakesADefaultNode) {
	// Calls the factory with the type name and an empty table, and reads the result only through
	// the base interface.
	IRef<IAPI> made = SkeletonNode::_iapi_default_instance_func("SkeletonNode", Table<String, Variant>());
	ASSERT_FALSE(made.is_null());
	EXPECT_EQ(text(made->get_type()), "SkeletonNode");
	EXPECT_EQ(made->get("bone_count").get_int(), 0);
}
