/*
 * Tests the display list that stores drawing commands for later replay, without replaying any of
 * it. Commands go in through the recording calls, then the tests inspect the stored elements,
 * their order, the bytes used and the reported errors. Inside a scene the world matrix and
 * material are only remembered and attached to the primitives that follow, so positions in the
 * list depend on whether a scene is open. Closing a scene sorts its primitives by layer,
 * transparency and depth. Both limits, elements and bytes, are read from the settings when the
 * list is built.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drivers/opengl/rasterizer_gl14.h"
#include "support/error_capture.h"
#include "support/gl_context.h"
#include "types/global_vars.h"

namespace {

typedef RenderList_GL14 RList;

// Owns a settings object and a list built from it. The settings must exist before the list is
// constructed and outlive it, so set-up, rebuild and tear-down all release the list first.
class RenderListTest : public GLTest {
protected:
	// Declared ahead of the list, so that member destruction, which runs in reverse order, also
	// frees the list first.
	std::unique_ptr<GlobalVars> settings;
	std::unique_ptr<RList> list;

	// Replaces the list with one built under new limits. The value -1 means "leave this setting
	// alone", so the list's own default applies; other bad values such as 0 or -5 are passed on as
	// they are.
	void make_list(int p_elements = -1, int p_size_kb = -1) {
		list.reset();
		settings.reset(new GlobalVars);
		if (p_elements != -1) {
			settings->set("render/render_list_elements", Variant(p_elements));
		}
		if (p_size_kb != -1) {
			settings->set("render/render_list_size_kb", Variant(p_size_kb));
		}
		list.reset(new RList);
	}

	void SetUp() override {
		GLTest::SetUp();
		make_list();
	}
	void TearDown() override {
		list.reset();
		settings.reset();
		GLTest::TearDown();
	}

	static IRef<Material_GL> material() { return IRef<Material_GL>(memnew(Material_GL)); }

	void clear() { list->cmd_clear(Renderer::CLEAR_COLOR, Color(0, 0, 0), 1.0f); }

	// The cast is unchecked: the caller must know that a primitive sits at this index. A scene
	// begin, matrix or clear element there would be misread.
	RList::Visual *visual(int p_index) { return static_cast<RList::Visual *>(list->get_element(p_index)); }

	// A point primitive at p, of the given alpha and material layer.
	void point(const Vector3 &p_at, bool p_alpha, int p_layer) {
		IRef<Material_GL> m = material();
		m->layer = p_layer;
		list->cmd_set_material(m);
		// A single colour alpha below 255 is enough to make the primitive transparent, so 128 and
		// 255 select the two sorting groups.
		Color c(255, 255, 255, p_alpha ? 128 : 255);
		list->cmd_add_primitive(1, &p_at, nullptr, nullptr, &c, nullptr);
	}
};

TEST_F(RenderListTest, ElementLimitWithTheDefaults) {
	ErrorCapture errors;
	EXPECT_EQ(list->get_max_elements(), 32768);
	EXPECT_EQ(list->get_buffer_size(), 6144 * 1024);
	// The default buffer of 6144 * 1024 = 6291456 bytes leaves 192 bytes for each of the 32768
	// elements. Clears need less than that, so the element limit is reached before the bytes run
	// out.
	for (int i = 0; i < 32768; i++) {
		clear();
	}
	EXPECT_EQ(list->get_element_count(), 32768);
	EXPECT_EQ(errors.count(), 0u);
	// One clear too many gives two messages, first from the element allocation that returns null,
	// then from the recorder that receives the null. The count does not move.
	clear();
	EXPECT_EQ(list->get_element_count(), 32768);
	EXPECT_EQ(errors.messages(), std::vector<std::string>({ "Condition ' element_count>=MAX_ELEMENTS ' failed. returned: __null", "Condition ' !clear ' failed." }));
}

// Below GUARD_SIZE free bytes every recorder but fog refuses as full; fog
// refuses at the element allocation.
TEST_F(RenderListTest, FullListRefusesEveryRecorder) {
	// Two kilobytes with the default element limit, so the bytes run out long before the element
	// count does.
	make_list(-1, 2);
	ErrorCapture errors;
	// Clears until none fits, then matrices, whose copies may use the guard
	// even when their element is refused, until fewer than GUARD_SIZE
	// bytes are free.
	int last = -1;
	// Starting from -1 guarantees a first pass. The loop ends with the first clear that leaves the
	// count unchanged.
	while (list->get_element_count() != last) {
		last = list->get_element_count();
		clear();
	}
	while (list->get_buffer_size() - list->get_buffer_used() >= RList::GUARD_SIZE) {
		int used = list->get_buffer_used();
		list->cmd_set_matrix(Renderer::MATRIX_WORLD, Matrix4());
		// A refused matrix must still have used up bytes for its copy. Without that progress the
		// loop would never end, so the test stops here instead of hanging.
		ASSERT_NE(used, list->get_buffer_used());
	}
	int count = list->get_element_count();
	// The refusals caused while filling the list are expected and are dropped here. The count
	// taken just before is compared at the very end, after all the recorders have been tried.
	errors.clear();
	const std::string full = "Condition ' is_render_list_full() ' failed.";
	Vector3 v[1] = { Vector3() };
	IRef<Texture_GL> texture(memnew(Texture_GL));
	IRef<Light_GL> lights[1] = { IRef<Light_GL>(memnew(Light_GL)) };
	std::vector<std::pair<const char *, std::function<void()> > > recorders = {
		{ "clear", [&] { clear(); } },
		{ "matrix", [&] { list->cmd_set_matrix(Renderer::MATRIX_WORLD, Matrix4()); } },
		{ "lights", [&] { list->cmd_set_lights(lights, 1); } },
		{ "material", [&] { list->cmd_set_material(material()); } },
		{ "texture", [&] { list->cmd_set_texture(texture); } },
		{ "copy", [&] { list->cmd_copy_to_texture(texture); } },
		{ "scene begin", [&] { list->cmd_scene_begin(); } },
		{ "primitive", [&] { list->cmd_add_primitive(1, v, nullptr, nullptr, nullptr, nullptr); } },
	};
	// Exactly one message for each recorder shows that it returns at the fullness check, before it
	// tries to allocate an element and reports a second time.
	for (auto &r : recorders) {
		errors.clear();
		r.second();
		EXPECT_EQ(errors.messages(), std::vector<std::string>({ full })) << r.first;
	}
	errors.clear();
	list->cmd_set_fog(Renderer::FOG_LINEAR, 0, 0, 1, 0, Color(1, 2, 3), Renderer::SRC_FOG_COORD);
	EXPECT_EQ(errors.messages(), std::vector<std::string>({ "Condition ' sizeof(T)>(BUFFER_SIZE-buffer_pos-GUARD_SIZE) ' failed. returned: __null",
										 "Condition ' !csetfog ' failed." }));
	EXPECT_EQ(list->get_element_count(), count);
}

TEST_F(RenderListTest, BadSettingsFallBackToTheDefaults) {
	// Each pair holds one bad value beside a usable 10, and both settings fall back together, so
	// the good 10 is dropped as well. In the last pair 3000000 KB is 3072000000 bytes, more than a
	// 32-bit signed int can hold.
	const int cases[][2] = { { 0, 10 }, { -5, 10 }, { 10, 0 }, { 10, -7 }, { 10, 3000000 } };
	for (auto &c : cases) {
		// The capture has to exist before the list is built, because the constructor is what
		// reports the bad settings.
		ErrorCapture errors;
		make_list(c[0], c[1]);
		EXPECT_EQ(errors.messages(), std::vector<std::string>({ "Condition ' bad render list settings ' failed." })) << c[0] << " " << c[1];
		EXPECT_EQ(list->get_max_elements(), 32768);
		EXPECT_EQ(list->get_buffer_size(), 6144 * 1024);
	}
}

TEST_F(RenderListTest, SceneRules) {
	ErrorCapture errors;
	list->cmd_scene_begin();
	// The camera is fixed for the length of a scene; only the world matrix may change. The refused
	// matrix is not remembered either, so the current camera stays null.
	list->cmd_set_matrix(Renderer::MATRIX_CAMERA, Matrix4());
	EXPECT_EQ(errors.last(), "Condition ' inside_scene && p_matrix_mode!=Renderer::MATRIX_WORLD ' failed.");
	EXPECT_EQ(list->get_current_matrix(Renderer::MATRIX_CAMERA), nullptr);

	Matrix4 w;
	w.set_translation(Vector3(1, 2, 3));
	int before = list->get_element_count();
	// Inside a scene a world matrix takes no slot in the list. It becomes the current one, and the
	// next primitive, stored at index "before", points to it.
	list->cmd_set_matrix(Renderer::MATRIX_WORLD, w);
	EXPECT_EQ(list->get_element_count(), before);
	Vector3 v(0, 0, 0);
	list->cmd_add_primitive(1, &v, nullptr, nullptr, nullptr, nullptr);
	ASSERT_NE(visual(before)->world_matrix, nullptr);
	// Translation sits in elements 12 to 14, so index 13 is the y part of (1, 2, 3).
	EXPECT_EQ(visual(before)->world_matrix[13], 2.0f);

	errors.clear();
	// The refused second begin leaves the first scene open, so recording can go on.
	list->cmd_scene_begin();
	EXPECT_EQ(errors.last(), "Condition ' inside_scene ' failed.");
	EXPECT_TRUE(list->is_inside_scene());

	// A clear inside the scene makes it fail the check: recording order.
	list->cmd_add_primitive(1, &v, nullptr, nullptr, nullptr, nullptr);
	clear();
	errors.clear();
	// The check fails, yet the scene is closed all the same, so a new one can follow. The elements
	// stay as recorded: scene begin, two primitives, then the clear at index 3.
	list->cmd_scene_end();
	EXPECT_EQ(errors.messages(), std::vector<std::string>({ "Condition ' !render_list_valid ' failed." }));
	EXPECT_FALSE(list->is_inside_scene());
	EXPECT_EQ(list->get_element(3)->kind, RList::ELEMENT_CLEAR);

	errors.clear();
	list->cmd_scene_end();
	EXPECT_EQ(errors.last(), "Condition ' !inside_scene ' failed.");
}

TEST_F(RenderListTest, SceneSortTable) {
	Matrix4 camera;
	// The camera stands at z = 10 with no rotation, so a point's depth is 10 - z: 7 for z = 3 and
	// 15 for z = -5.
	camera.set_translation(Vector3(0, 0, 10));
	list->cmd_set_matrix(Renderer::MATRIX_CAMERA, camera);
	clear();
	list->cmd_scene_begin();
	int first = list->get_element_count();
	struct Case {
		float z;
		bool alpha;
		int layer;
	};
	// Recorded in this order; expected order by index below.
	const Case cases[] = {
		{ 0, false, 1 }, // 0: opaque, layer 1
		{ 5, true, 0 }, // 1: transparent near, layer 0
		{ -5, true, 0 }, // 2: transparent far, layer 0
		{ -3, false, 0 }, // 3: opaque far, layer 0
		{ 3, false, 0 }, // 4: opaque near, layer 0
		{ 0, false, -1 }, // 5: layer -1
	};
	// Layer decides first, so the opaque quad-free case 0 in layer 1 comes last, even after
	// transparent elements of layer 0. Within layer 0 the opaque ones go first, near to far
	// (depths 7, 13), then the transparent ones, far to near (depths 15, 5).
	const int expected[] = { 5, 4, 3, 2, 1, 0 };
	std::vector<RList::Element *> recorded;
	for (const Case &c : cases) {
		point(Vector3(0, 0, c.z), c.alpha, c.layer);
		// Inside a scene setting the material adds no element, so the last one is the point just
		// recorded. The sort rearranges the list's pointers, which is why these can be compared by
		// identity afterwards.
		recorded.push_back(list->get_element(list->get_element_count() - 1));
	}
	// depth = -(centre - camera translation) . camera Z
	EXPECT_FLOAT_EQ(static_cast<RList::Visual *>(recorded[4])->depth, 7.0f);
	EXPECT_FLOAT_EQ(static_cast<RList::Visual *>(recorded[2])->depth, 15.0f);
	list->cmd_scene_end();
	for (int i = 0; i < 6; i++) {
		EXPECT_EQ(list->get_element(first + i), recorded[expected[i]]) << i;
	}
	// Outside the scene's range nothing moved.
	EXPECT_EQ(list->get_element(0)->kind, RList::ELEMENT_SET_MATRIX);
	EXPECT_EQ(list->get_element(1)->kind, RList::ELEMENT_CLEAR);
	EXPECT_EQ(list->get_element(first - 1)->kind, RList::ELEMENT_SCENE_BEGIN);
	EXPECT_EQ(list->get_element(first + 6)->kind, RList::ELEMENT_SCENE_END);
}

TEST_F(RenderListTest, DepthUsesWorldMatrixAndIsZeroWithoutCamera) {
	list->cmd_scene_begin();
	Vector3 v(0, 0, -4);
	list->cmd_add_primitive(1, &v, nullptr, nullptr, nullptr, nullptr);
	// The point is four units away, but without a recorded camera there is nothing to measure
	// from, and the depth stays 0.
	EXPECT_EQ(visual(1)->depth, 0.0f);
	list->cmd_scene_end();

	list->reset();
	Matrix4 camera;
	list->cmd_set_matrix(Renderer::MATRIX_CAMERA, camera);
	list->cmd_scene_begin();
	Matrix4 w;
	w.set_translation(Vector3(0, 0, -2));
	list->cmd_set_matrix(Renderer::MATRIX_WORLD, w);
	list->cmd_add_primitive(1, &v, nullptr, nullptr, nullptr, nullptr);
	// The world matrix moves the point from z = -4 to -6. Seen from a camera at the origin that is
	// a depth of 6.
	EXPECT_FLOAT_EQ(visual(2)->depth, 6.0f);

	// A matrix of NaN gives depth 0, and the sort still ends in bounds.
	Matrix4 nan;
	for (int i = 0; i < 16; i++) {
		// Comparisons with NaN are all false, which breaks the ordering a sort relies on. Storing
		// 0 in place of a NaN depth keeps the order consistent.
		nan.elements[i] = NAN;
	}
	list->cmd_set_matrix(Renderer::MATRIX_WORLD, nan);
	for (int i = 0; i < 100; i++) {
		Vector3 p(0, 0, (float)i);
		list->cmd_add_primitive(1, &p, nullptr, nullptr, nullptr, nullptr);
		EXPECT_EQ(visual(list->get_element_count() - 1)->depth, 0.0f);
	}
	list->cmd_set_matrix(Renderer::MATRIX_WORLD, Matrix4());
	for (int i = 0; i < 100; i++) {
		Vector3 p(0, 0, (float)-i);
		list->cmd_add_primitive(1, &p, nullptr, nullptr, nullptr, nullptr);
	}
	list->cmd_scene_end();
	// Camera and scene begin make 2, the primitives 1 + 100 + 100 = 201, and the scene end 1. The
	// world matrices set in between add none.
	EXPECT_EQ(list->get_element_count(), 2 + 201 + 1);
}

TEST_F(RenderListTest, PrimitiveNormalsAndFormat) {
	// Normals are clamped to the range -1 to 1, scaled by 127 and cut toward zero: 0.999 * 127 =
	// 126.87 becomes 126, and 2.0 is clamped to 127.
	const struct {
		float in;
		int out;
	} cases[] = { { 1.0f, 127 }, { -1.0f, -127 }, { 0.999f, 126 }, { 2.0f, 127 }, { -2.0f, -127 }, { 0.0f, 0 } };
	for (auto &c : cases) {
		list->reset();
		Vector3 v(0, 0, 0);
		Vector3 n(c.in, 0, 0);
		list->cmd_add_primitive(1, &v, &n, nullptr, nullptr, nullptr);
		auto *p = static_cast<RList::PrimitiveElement *>(list->get_element(0));
		EXPECT_EQ(p->normals[0], c.out) << c.in;
	}

	// Three points: 9 bytes of normals padded to 12.
	Vector3 v[3] = { Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0) };
	Vector3 n[3] = { Vector3(0, 0, 1), Vector3(0, 0, 1), Vector3(0, 0, 1) };
	list->reset();
	list->cmd_add_primitive(3, v, nullptr, nullptr, nullptr, nullptr);
	// Two otherwise equal primitives are measured, each after a reset, so the difference is the
	// cost of the normals alone: 3 points of 3 bytes, rounded up to a multiple of 4.
	int without = list->get_buffer_used();
	list->reset();
	list->cmd_add_primitive(3, v, n, nullptr, nullptr, nullptr);
	EXPECT_EQ(list->get_buffer_used() - without, 12);

	Color colors[3] = { Color(1, 2, 3, 255), Color(1, 2, 3, 255), Color(1, 2, 3, 255) };
	float uvs[6] = { 0, 0, 1, 0, 0, 1 };
	list->reset();
	list->cmd_add_primitive(3, v, n, v, colors, uvs);
	auto *p = static_cast<RList::PrimitiveElement *>(list->get_element(0));
	// Each of the four optional arrays sets its own bit; the positions, which are always given,
	// add none.
	EXPECT_EQ(p->format, 2u | 4u | 16u | 32u);
	EXPECT_FALSE(p->has_alpha);
	// One corner at 254 is enough to make the whole primitive transparent.
	colors[1].a = 254;
	list->cmd_add_primitive(3, v, nullptr, nullptr, colors, nullptr);
	EXPECT_TRUE(static_cast<RList::PrimitiveElement *>(list->get_element(1))->has_alpha);

	ErrorCapture errors;
	// A primitive has one to four points. The count must be refused before the arrays are read, as
	// v holds three points while the second call claims five.
	list->cmd_add_primitive(0, v, nullptr, nullptr, nullptr, nullptr);
	list->cmd_add_primitive(5, v, nullptr, nullptr, nullptr, nullptr);
	EXPECT_EQ(errors.messages(), std::vector<std::string>(2, "Condition ' p_points<1 || p_points>4 ' failed."));
	EXPECT_EQ(list->get_element_count(), 2);
}

TEST_F(RenderListTest, PrimitiveTextureAndMaterialRules) {
	IRef<Texture_GL> texture(memnew(Texture_GL));
	// An alpha image makes the texture transparent.
	texture->create(2, 2, Image::FORMAT_RGBA);
	ASSERT_TRUE(texture->has_alpha());
	Vector3 v(0, 0, 0);
	float uv[2] = { 0, 0 };

	list->cmd_set_texture(texture);
	list->cmd_add_primitive(1, &v, nullptr, nullptr, nullptr, uv);
	// Outside a scene the texture takes slot 0, so the primitive is at index 1. It has no vertex
	// colours; its transparency comes from the texture alone.
	EXPECT_TRUE(visual(1)->has_alpha);

	IRef<Material_GL> scissor = material();
	scissor->scissor_alpha = true;
	list->cmd_set_material(scissor);
	list->cmd_add_primitive(1, &v, nullptr, nullptr, nullptr, uv);
	// The material takes slot 2 and the primitive slot 3. With scissor_alpha set the primitive
	// counts as opaque, although the texture still has alpha.
	EXPECT_FALSE(visual(3)->has_alpha);

	// Without uvs the texture goes.
	list->cmd_add_primitive(1, &v, nullptr, nullptr, nullptr, nullptr);
	EXPECT_EQ(list->get_current_texture(), nullptr);

	ErrorCapture errors;
	// An empty material is ignored without an error, and the previous one stays current.
	list->cmd_set_material(IRef<Material_GL>());
	EXPECT_EQ(errors.count(), 0u);
	EXPECT_EQ(list->get_current_material(), scissor.ptr());
}

TEST_F(RenderListTest, CachedResourceLivesUntilReset) {
	// A weak reference watches the material without keeping it alive. When the inner block ends,
	// the list is its only owner, so it must survive until the reset and no longer.
	WeakRef<Material_GL> watch;
	{
		IRef<Material_GL> m = material();
		watch = m;
		list->cmd_set_material(m);
	}
	EXPECT_FALSE(watch.is_null());
	list->reset();
	EXPECT_TRUE(watch.is_null());
}

TEST_F(RenderListTest, NegativeLightCountRecordsNothing) {
	ErrorCapture errors;
	IRef<Light_GL> lights[1];
	list->cmd_set_lights(lights, -1);
	EXPECT_EQ(errors.messages(), std::vector<std::string>({ "Condition ' p_count<0 ' failed." }));
	EXPECT_EQ(list->get_element_count(), 0);
	// The array's one reference is empty. It still takes its place in the recorded element as a
	// null pointer, with light_count 1, so code that walks the lights has to test each entry.
	list->cmd_set_lights(lights, 1);
	ASSERT_EQ(list->get_element_count(), 1);
	auto *e = static_cast<RList::SetLights *>(list->get_element(0));
	EXPECT_EQ(e->light_count, 1);
	EXPECT_EQ(e->lights[0], nullptr);
}

TEST_F(RenderListTest, GetElementOutOfRange) {
	ErrorCapture errors;
	// Valid indices run from 0 to the element count minus one, so on an empty list even 0 is
	// refused and null comes back.
	EXPECT_EQ(list->get_element(0), nullptr);
	EXPECT_EQ(errors.last(), "Index p_index out of size (element_count).");
}

} // namespace
