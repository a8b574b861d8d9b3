/*
 * Checks the HelpersC functions that tint bitmaps and images, layer textures into one picture,
 * search a node tree and draw or process a subtree. The fixture opens a GL context before it makes
 * the renderer, because the texture tests create real textures through that renderer and read
 * their pixels back. The layer composition is state held inside HelpersC: a begin call sets size
 * and tint, add calls paint onto it, and an end call returns the picture without closing it, so
 * later adds carry on from there. Helper visuals and signal targets record what the tree functions
 * did.
 */
#include "game3_test_support.h"
#include "level_fixture.h"

#include <string>
#include <vector>

#include "game3/helpers_c.h"
#include "game3/map_render.h"
#include "scene/main/scene_main_loop.h"
#include "scene/nodes/scene_node.h"
#include "scene/nodes/visual_node.h"
#include "support/error_capture.h"
#include "support/failing_pools.h"
#include "support/frame_recorder.h"
#include "support/gl_context.h"
#include "support/test_painter.h"

using namespace game3_test;
using namespace level_fixture;

namespace {

// Counts its draws and keeps the pass data it was given.
class CountingVisual : public VisualNode {
public:
	int draws = 0;
	SpatialRenderData last;
	void draw(const SpatialRenderData &p_data) override {
		draws++;
		// Kept by value, so a test can look at the pass data after render_node has returned.
		last = p_data;
	}
};

// Several receivers can point at one log, which turns the order of their signals into the order of
// its entries. The time is written with six decimals, so 0.5 appears as 0.500000.
struct ProcessLog : public SignalTarget {
	std::vector<std::string> *log = nullptr;
	std::string name;
	void on_process(unsigned int p_flags, float p_time) { log->push_back(name + " " + std::to_string(p_flags) + " " + std::to_string(p_time)); }
};

// A texture that has a size but cannot be read back, as an inactive one.
class UnreadableTexture : public Texture {
public:
	void set(String, const Variant &) override {}
	// The size must be a real one: a layer without a size is dropped earlier, and the failing
	// read-back in copy_area would then never be reached.
	Variant get(String p_path) const override { return p_path == "width" || p_path == "height" ? Variant(8) : Variant(); }
	void get_property_list(List<PropertyInfo> *) const override {}
	Error load(String, unsigned int) override { return FAILED; }
	Error load(DVector<unsigned char>, unsigned int) override { return FAILED; }
	Error load(const Image &, unsigned int) override { return FAILED; }
	Error create(int, int, Image::Format, unsigned int) override { return FAILED; }
	Error paste_area(int, int, const Image &) override { return FAILED; }
	Error copy_area(int, int, int, int, Image &, bool) const override { return ERR_UNCONFIGURED; }
	String get_file() const override { return String(); }
	unsigned int get_flags() const override { return 0; }
	Image::Format get_format() const override { return Image::FORMAT_RGBA; }
	int get_width() const override { return 8; }
	int get_height() const override { return 8; }
	void set_storage_mode(StorageMode) override {}
	StorageMode get_storage_mode() const override { return STORAGE_FILE; }
	void set_storage_file(String) override {}
	bool has_alpha() const override { return true; }
};

Image filled(int p_width, int p_height, const Color &p_color) {
	Image image(p_width, p_height, Image::FORMAT_RGBA);
	for (int y = 0; y < p_height; y++) {
		for (int x = 0; x < p_width; x++) {
			image.put_pixel(x, y, p_color);
		}
	}
	return image;
}

// Compares without tolerance, so the expected values include the rounding down of the tint: 90 *
// 100 / 255 is 35.29 and 35 is expected.
void expect_color(const Color &p_got, int p_r, int p_g, int p_b, int p_a) {
	EXPECT_EQ(p_got.r, p_r);
	EXPECT_EQ(p_got.g, p_g);
	EXPECT_EQ(p_got.b, p_b);
	EXPECT_EQ(p_got.a, p_a);
}

class HelpersCNodesTest : public GLTest {
protected:
	FrameRecorder *renderer = nullptr;

	void SetUp() override {
		GLTest::SetUp();
		// A failed assertion returns from SetUp at once and leaves renderer null.
		ASSERT_TRUE(gl_context::open());
		renderer = memnew(FrameRecorder);
	}
	void TearDown() override {
		// SetUp stops before making the renderer when no GL context opens.
		if (renderer) {
			memdelete(renderer);
		}
		// The renderer is deleted before the base fixture tears down, the reverse of the order in
		// SetUp.
		GLTest::TearDown();
	}

	// Needs the renderer from SetUp. The storage is created at the image's size first, then the
	// pixels are pasted into it.
	IRef<Texture> texture_of(const Image &p_image) {
		IRef<Texture> t = renderer->create_texture();
		t->create(p_image.get_width(), p_image.get_height(), Image::FORMAT_RGBA, Texture::FLAGS_DEFAULT);
		t->paste_area(0, 0, p_image);
		return t;
	}
	static Image read_back(const IRef<Texture> &p_texture) {
		Image image;
		// A width and height of 0 fetch the whole texture; the composition test gets its full 32
		// pixels of width this way.
		p_texture->copy_area(0, 0, 0, 0, image, true);
		return image;
	}
};

} // namespace

TEST_F(HelpersCNodesTest, BitmapTintKeepsWhite) {
	TestPainter painter;
	int bitmap = painter.create_bitmap(GUI::Point(3, 1), GUI::MODE_PIXMAP, true);
	painter.set_bitmap_pixel(bitmap, GUI::Point(0, 0), GUI::Color(255, 255, 255, 10));
	painter.set_bitmap_pixel(bitmap, GUI::Point(1, 0), GUI::Color(128, 128, 128, 255));
	painter.set_bitmap_pixel(bitmap, GUI::Point(2, 0), GUI::Color(0, 30, 60, 255));
	// The tint's own alpha of 7 must not show up in the result. The white pixel goes in with alpha
	// 10 and is expected back opaque.
	HelpersC::mix_bitmap_color(&painter, bitmap, Color(255, 0, 0, 7));
	const GUI::Color white = painter.get_bitmap_pixel(bitmap, GUI::Point(0, 0));
	const GUI::Color grey = painter.get_bitmap_pixel(bitmap, GUI::Point(1, 0));
	const GUI::Color dark = painter.get_bitmap_pixel(bitmap, GUI::Point(2, 0));
	// A plain multiplication by red would give 255, 0, 0 here; pure white is exempt from the tint.
	EXPECT_EQ((std::vector<int>{ white.r, white.g, white.b, white.a }), (std::vector<int>{ 255, 255, 255, 255 }));
	EXPECT_EQ((std::vector<int>{ grey.r, grey.g, grey.b, grey.a }), (std::vector<int>{ 128, 0, 0, 255 }));
	// The tint works on one brightness per pixel, not channel by channel: 0, 30 and 60 have a mean
	// of 30, and 30 * 255 / 255 gives red 30 with no green or blue. Multiplying the channels
	// separately would have given red 0.
	EXPECT_EQ((std::vector<int>{ dark.r, dark.g, dark.b }), (std::vector<int>{ 30, 0, 0 }));
}

TEST_F(HelpersCNodesTest, ImageTintKeepsEachPixelsAlpha) {
	Image image = filled(2, 1, Color(255, 255, 255, 40));
	image.put_pixel(1, 0, Color(255, 255, 255, 200));
	// Unlike the bitmap version, white is tinted here: 255 * 10 / 255 gives 10, and likewise 20
	// and 30. The tint's alpha of 0 is ignored.
	Image tinted = HelpersC::mix_image_color(image, Color(10, 20, 30, 0));
	ASSERT_EQ(tinted.get_format(), Image::FORMAT_RGBA);
	expect_color(tinted.get_pixel(0, 0), 10, 20, 30, 40);
	expect_color(tinted.get_pixel(1, 0), 10, 20, 30, 200);
	// The source keeps its pixels; the tint goes into the returned image.
	expect_color(image.get_pixel(0, 0), 255, 255, 255, 40);
}

TEST_F(HelpersCNodesTest, CompositionOfLayers) {
	ErrorCapture errors;
	IRef<Texture> grey = texture_of(filled(64, 64, Color(90, 90, 90, 0)));
	IRef<Texture> empty = renderer->create_texture();
	HelpersC::mix_textures_begin(32, 32, Color(255, 100, 0, 255));
	// No size: not a layer, so the next one is still the first.
	HelpersC::mix_textures_add(empty);
	// Unreadable: skipped, uncounted, instead of painting an empty image.
	HelpersC::mix_textures_add(IRef<Texture>(memnew(UnreadableTexture)));
	HelpersC::mix_textures_add(grey);
	IRef<Texture> first = HelpersC::mix_textures_end();
	ASSERT_FALSE(first.is_null());
	EXPECT_EQ(first->get("width").get_int(), 32);
	EXPECT_EQ(first->get_flags(), 22u);
	Image picture = read_back(first);
	ASSERT_EQ(picture.get_width(), 32);
	// The first layer is scaled from 64 to 32 pixels and tinted: 90 * 255 / 255 = 90, 90 * 100 /
	// 255 = 35, and 0 for blue. Its alpha of 0 does not matter, since the first layer is the
	// opaque base.
	expect_color(picture.get_pixel(5, 7), 90, 35, 0, 255);

	// An opaque layer replaces, a transparent one leaves the picture.
	HelpersC::mix_textures_add(texture_of(filled(64, 64, Color(1, 2, 3, 0))));
	expect_color(read_back(HelpersC::mix_textures_end()).get_pixel(31, 31), 90, 35, 0, 255);
	HelpersC::mix_textures_add(texture_of(filled(64, 64, Color(7, 8, 9, 255))));
	// Later layers are not tinted: with the tint, green would be 3 and blue 0 instead of 8 and 9.
	expect_color(read_back(HelpersC::mix_textures_end()).get_pixel(0, 0), 7, 8, 9, 255);
	// Skipping the empty and the unreadable layer is silent, so neither may report an error.
	EXPECT_EQ(errors.count(), 0u);

	// Sizes a script cannot mean are refused; the composition stays.
	HelpersC::mix_textures_begin(0, 16);
	EXPECT_EQ(errors.last(), "Condition ' p_width<1 || p_width>4096 || p_height<1 || p_height>4096 ' failed.");
	HelpersC::mix_textures_begin(16, 100000);
	// Both refused calls leave the 32 by 32 picture in place, so its width shows that no new
	// composition was begun.
	EXPECT_EQ(read_back(HelpersC::mix_textures_end()).get_width(), 32);
}

// A layer whose scaled pixels cannot be had is left out, uncounted: the
// next layer is still the first.
TEST_F(HelpersCNodesTest, LayerThatCannotBeScaledIsLeftOut) {
	IRef<Texture> grey = texture_of(filled(64, 64, Color(90, 90, 90, 0)));
	HelpersC::mix_textures_begin(32, 32, Color(255, 100, 0, 255));
	// Starts after the composition has begun, so the count of 3 below covers the failed add alone.
	ErrorCapture errors;
	{
		// Lives in an inner scope so that allocations work again for the second layer.
		FailingPools pools;
		// The read-back first, then the scaled copy.
		pools.refuse_growth_nth = 2;
		HelpersC::mix_textures_add(grey);
		EXPECT_EQ(pools.refused(), 1);
	}
	EXPECT_EQ(errors.last(), "Condition ' err ' failed. returned: false");
	EXPECT_EQ(errors.reports().back().file, "types/image/image.cpp");
	EXPECT_EQ(errors.count(), 3u);
	HelpersC::mix_textures_add(texture_of(filled(64, 64, Color(7, 8, 9, 0))));
	// The mean of 7, 8 and 9 is 8, tinted to 8, 3, 0. Had the failed layer been counted, this one
	// would be a later layer with alpha 0 and would have changed nothing.
	expect_color(read_back(HelpersC::mix_textures_end()).get_pixel(5, 7), 8, 3, 0, 255);
}

TEST_F(HelpersCNodesTest, ChildByTypePrefersDirectChildren) {
	IRef<Node> root = memnew(Node);
	IRef<Node> branch = memnew(Node);
	root->add_child(branch);
	IRef<CountingVisual> deep = memnew(CountingVisual);
	branch->add_child(deep);
	// With the last argument false the search stops at direct children, and branch is a plain
	// Node.
	EXPECT_TRUE(HelpersC::get_child_type(root, "VisualNode", false).is_null());
	EXPECT_EQ(HelpersC::get_child_type(root, "VisualNode", true), deep);
	IRef<CountingVisual> direct = memnew(CountingVisual);
	root->add_child(direct);
	// The branch comes first among the children, yet the later direct child wins over the deeper
	// match: direct children are tested before the search descends.
	EXPECT_EQ(HelpersC::get_child_type(root, "VisualNode", true), direct);
	// The node itself is never tested.
	EXPECT_TRUE(HelpersC::get_child_type(deep, "VisualNode", true).is_null());
	EXPECT_TRUE(HelpersC::get_child_type(IRef<Node>(), "Node", true).is_null());
	EXPECT_FALSE(HelpersC::is_debug());
}

TEST_F(HelpersCNodesTest, RenderAndProcessBySubtree) {
	IRef<CountingVisual> hidden = memnew(CountingVisual);
	hidden->set_visible(false);
	IRef<CountingVisual> child = memnew(CountingVisual);
	hidden->add_child(child);
	HelpersC::render_node(hidden);
	// Being invisible suppresses the node's own draw but does not cut off its children.
	EXPECT_EQ(hidden->draws, 0);
	ASSERT_EQ(child->draws, 1);
	// Rendering outside a scene camera passes an identity inverse camera matrix and no frustum
	// planes.
	EXPECT_TRUE(child->last.inv_camera_matrix.is_identity());
	EXPECT_EQ(child->last.frustum_planes.size(), 0);

	std::vector<std::string> log;
	ProcessLog a, b;
	a.log = b.log = &log;
	a.name = "hidden";
	b.name = "child";
	hidden->process_signal.connect(&a, &ProcessLog::on_process);
	child->process_signal.connect(&b, &ProcessLog::on_process);
	// The helper takes time before flags, while the signal delivers flags before time, hence "9
	// 0.500000" in the log. The parent is processed before its child.
	HelpersC::process_node(hidden, 0.5f, 9);
	EXPECT_EQ(log, (std::vector<std::string>{ "hidden 9 0.500000", "child 9 0.500000" }));
}

TEST_F(HelpersCNodesTest, MapOfTheCurrentScene) {
	// No main loop exists yet, and that must give a null map, not a crash.
	EXPECT_TRUE(HelpersC::get_map().is_null());
	SceneMainLoop loop;
	IRef<SceneNode> root = memnew(SceneNode);
	loop.set_scene_tree(root);
	EXPECT_TRUE(HelpersC::get_map().is_null());
	Catalogue catalogue(true);
	IRef<Quillmere::Map> map(memnew(Quillmere::Map(1, 2, 2, 10, 10)));
	IRef<Node> holder = memnew(Node);
	root->add_child(holder);
	// The map's node sits below another node, so the lookup has to search deeper than the root's
	// children.
	holder->add_child(IRef<Node>(memnew(Quillmere::MapRender(map, catalogue.data.get()))));
	EXPECT_EQ(HelpersC::get_map(), map);
	// The loop lets go of the scene while the map, the catalogue and the nodes still exist.
	loop.set_scene_tree(IRef<SceneNode>());
}
