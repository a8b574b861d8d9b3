// The helpers for node trees, pictures and the current level.

#include "game3/helpers_c.h"

#include <vector>

#include "game3/map.h"
#include "game3/map_render.h"
#include "gui/base/painter.h"
#include "render/renderer.h"
#include "scene/main/scene_main_loop.h"
#include "scene/nodes/scene_node.h"
#include "scene/nodes/visual_node.h"
#include "types/error_macros.h"

namespace {

// The one composition of the program, from mix_textures_begin to
// mix_textures_end.
struct Composition {
	// Empty until mix_textures_begin succeeds, which is how mix_textures_add knows that there is
	// nothing to paint on.
	Image image;
	Color color = Color(0, 0, 0, 255);
	int width = 0;
	int height = 0;
	// Layers merged so far; 0 makes the next one the tinted base.
	int count = 0;
};

Composition &composition() {
	static Composition c;
	return c;
}

// Rounds down, so only pure white gives 255: (255, 255, 254) gives 764 / 3 = 254. mix_bitmap_color
// relies on this to leave no other colour untinted.
int grey_of(int p_r, int p_g, int p_b) {
	return (p_r + p_g + p_b) / 3;
}

} // namespace

void HelpersC::mix_bitmap_color(GUI::Painter *p_painter, int p_bitmap, const GUI::Color &p_color) {
	const GUI::Point size = p_painter->get_bitmap_size(p_bitmap);
	if (size.x <= 0 || size.y <= 0) {
		return;
	}
	// Read and written as one block each: a painter over textures would
	// otherwise read the whole texture back for every pixel.
	const GUI::Rect all(GUI::Point(0, 0), size);
	std::vector<GUI::Color> pixels((size_t)size.x * (size_t)size.y);
	p_painter->get_bitmap_pixels(p_bitmap, all, pixels.data());
	for (GUI::Color &pixel : pixels) {
		const int grey = grey_of(pixel.r, pixel.g, pixel.b);
		if (grey != 255) {
			// A grey of 128 and a colour value of 200 give 25600 / 255 = 100. Both factors are at
			// most 255, so the result fits a byte.
			pixel.r = (Uint8)(p_color.r * grey / 255);
			pixel.g = (Uint8)(p_color.g * grey / 255);
			pixel.b = (Uint8)(p_color.b * grey / 255);
		}
		pixel.a = 255;
	}
	p_painter->set_bitmap_pixels(p_bitmap, all, pixels.data());
}

// The alpha is handed on but has no effect, since the other overload writes 255.
void HelpersC::mix_bitmap_color(GUI::Painter *p_painter, int p_bitmap, const Color &p_color) {
	mix_bitmap_color(p_painter, p_bitmap, GUI::Color(p_color.r, p_color.g, p_color.b, p_color.a));
}

// Unlike the bitmap version this tints white too, so a white pixel becomes the colour itself.
Image HelpersC::mix_image_color(const Image &p_image, const Color &p_color) {
	Image result = p_image;
	for (int y = 0; y < p_image.get_height(); y++) {
		for (int x = 0; x < p_image.get_width(); x++) {
			const Color source = p_image.get_pixel(x, y);
			const int grey = grey_of(source.r, source.g, source.b);
			result.put_pixel(x, y, Color((Uint8)(p_color.r * grey / 255), (Uint8)(p_color.g * grey / 255), (Uint8)(p_color.b * grey / 255), source.a));
		}
	}
	return result;
}

void HelpersC::mix_textures_begin(int p_width, int p_height, const Color &p_color) {
	// A size from a script is not trusted to fit in memory.
	ERR_FAIL_COND(p_width < 1 || p_width > Image::MAX_WIDTH || p_height < 1 || p_height > Image::MAX_HEIGHT,
			"p_width<1 || p_width>4096 || p_height<1 || p_height>4096");
	Composition &c = composition();
	c.width = p_width;
	c.height = p_height;
	c.image = Image(p_width, p_height, Image::FORMAT_RGBA);
	c.color = p_color;
	c.count = 0;
}

void HelpersC::mix_textures_add(IRef<Texture> p_texture) {
	Texture *texture = p_texture.ptr();
	if (!texture) {
		return;
	}
	if (texture->get("width").get_int() == 0 || texture->get("height").get_int() == 0) {
		return;
	}
	Composition &c = composition();
	if (c.image.empty()) {
		return;
	}
	Image layer;
	// A layer that cannot be read back is left out, uncounted.
	if (texture->copy_area(0, 0, c.width, c.height, layer, true) != OK || layer.empty()) {
		return;
	}
	layer.resize(c.width, c.height, Image::INTERPOLATE_BILINEAR);
	// A layer whose scaled pixels cannot be had (reported) is left out too.
	if (layer.get_width() != c.width || layer.get_height() != c.height) {
		return;
	}
	for (int y = 0; y < c.height; y++) {
		for (int x = 0; x < c.width; x++) {
			const Color s = layer.get_pixel(x, y);
			if (c.count == 0) {
				// The base layer's alpha is ignored: even its transparent pixels are tinted and
				// written opaque.
				const int grey = grey_of(s.r, s.g, s.b);
				c.image.put_pixel(x, y, Color((Uint8)(c.color.r * grey / 255), (Uint8)(c.color.g * grey / 255), (Uint8)(c.color.b * grey / 255), 255));
			} else {
				const Color d = c.image.get_pixel(x, y);
				const int a = s.a;
				// Blends by the layer's alpha: 200 over 100 at alpha 51 gives (100 * 204 + 200 *
				// 51) / 255 = 120. Alpha 0 keeps what is there, 255 covers it.
				c.image.put_pixel(x, y, Color((Uint8)((d.r * (255 - a) + s.r * a) / 255), (Uint8)((d.g * (255 - a) + s.g * a) / 255), (Uint8)((d.b * (255 - a) + s.b * a) / 255), 255));
			}
		}
	}
	// Raised only once the whole layer is in, so a layer dropped earlier leaves the next one to be
	// the base.
	c.count++;
}

// Gives a null reference when there is no renderer or it makes no texture.
IRef<Texture> HelpersC::mix_textures_end() {
	Renderer *renderer = Renderer::get_singleton();
	ERR_FAIL_COND_V(!renderer, IRef<Texture>(), "!Renderer::get_singleton()", "IRef<Texture>()");
	Composition &c = composition();
	IRef<Texture> texture = renderer->create_texture();
	if (texture.is_null()) {
		return texture;
	}
	texture->create(c.width, c.height, Image::FORMAT_RGBA, Texture::FLAGS_DEFAULT);
	texture->paste_area(0, 0, c.image);
	return texture;
}

// A node is drawn before its children. One that is not visible skips only its own drawing; its
// children are still visited and asked themselves.
void HelpersC::render_node(IRef<Node> p_node) {
	if (p_node.is_null()) {
		return;
	}
	if (p_node->is_type("VisualNode")) {
		VisualNode *visual = dynamic_cast<VisualNode *>(p_node.ptr());
		if (visual && visual->is_visible()) {
			// No frustum planes and the identity as inverse camera.
			visual->draw(SpatialRenderData());
		}
	}
	for (int i = 0; i < p_node->get_child_count(); i++) {
		render_node(p_node->get_child_by_index(i));
	}
}

void HelpersC::process_node(IRef<Node> p_node, float p_time, unsigned int p_flags) {
	if (p_node.is_null()) {
		return;
	}
	// Handlers run before the children are counted, and the count is read again on each step, so
	// children they add or remove change the walk.
	p_node->process_signal.call(p_flags, p_time);
	for (int i = 0; i < p_node->get_child_count(); i++) {
		process_node(p_node->get_child_by_index(i), p_time, p_flags);
	}
}

IRef<Node> HelpersC::get_child_type(IRef<Node> p_node, String p_type, bool p_recursive) {
	if (p_node.is_null()) {
		return IRef<Node>();
	}
	const int count = p_node->get_child_count();
	for (int i = 0; i < count; i++) {
		IRef<Node> child = p_node->get_child_by_index(i);
		if (!child.is_null() && child->is_type(p_type)) {
			return child;
		}
	}
	if (!p_recursive) {
		return IRef<Node>();
	}
	// Reached only when no direct child fits: if A holds a match and its later sibling B is one, B
	// is returned.
	for (int i = 0; i < count; i++) {
		IRef<Node> found = get_child_type(p_node->get_child_by_index(i), p_type, true);
		if (!found.is_null()) {
			return found;
		}
	}
	return IRef<Node>();
}

IRef<Quillmere::Map> HelpersC::get_map() {
	SceneMainLoop *loop = SceneMainLoop::get_singleton();
	if (!loop) {
		return IRef<Quillmere::Map>();
	}
	IRef<Node> found = get_child_type(IRef<Node>(loop->get_scene_tree()), "MapRender", true);
	// is_type goes by a type name, so the cast still has to confirm the C++ type; a failed cast
	// ends as no map.
	Quillmere::MapRender *map_render = found.is_null() ? nullptr : dynamic_cast<Quillmere::MapRender *>(found.ptr());
	if (!map_render) {
		return IRef<Quillmere::Map>();
	}
	return map_render->get_map();
}

// Answers false whatever the build or settings.
bool HelpersC::is_debug() {
	return false;
}

void HelpersC::encrypt_db() {
}
