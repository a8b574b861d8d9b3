#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <irrlicht/irrlicht.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "drivers/opengl/renderer_gl14.h"
#include "gui/base/skin.h"
#include "gui/base/window.h"
#include "gui/containers/box_container.h"
#include "gui/containers/grid_container.h"
#include "gui/widgets/button.h"
#include "gui/widgets/label.h"
#include "gui/widgets/line_edit.h"
#include "gui/widgets/progress_bar.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/slider.h"
#include "gui/widgets/text_view.h"
#include "gui_bindings/painter_renderer.h"
#include "os/memory.h"
#include "types/iapi/iapi_persist.h"
#include "types/math/matrix4.h"

// The GUI repainted whole every frame through the renderer's painter and
// the OpenGL 1.4 renderer, as the game's scripts drive it, against Irrlicht
// 1.8's GUI environment drawing a comparable set of elements over the same
// area, in one GL context (Irrlicht's, 800 x 600, on the display the run is
// given: Xvfb and llvmpipe in practice):
// - 200 labels, each in a box container with a flat style box, against 200
//   static texts with border and background;
// - 200 widgets (buttons, check buttons, line edits, sliders, scroll bars,
//   progress bars, labels, text views of 20 lines), against buttons, check
//   boxes, edit boxes, scroll bars, static texts and list boxes of the same
//   20 lines;
// - load_xpm of 48 x 48 and 256 x 256 images (targets: under 1 ms and
//   10 ms, the picture handed to GL in one upload).
// "Record" is the CPU time to record a frame; "Frame" the whole frame to
// glFinish. The counters give the primitives, texture changes and render
// list elements of one frame.

namespace {

const int W = 800;
const int H = 600;
const int COUNT = 200;

struct Context {
	irr::IrrlichtDevice *device = nullptr;
	irr::video::IVideoDriver *driver = nullptr;
	IAPI_Persist *persist = nullptr;
	Renderer_GL14 *renderer = nullptr;
	PainterRenderer *painter = nullptr;

	Context() {
		device = irr::createDevice(irr::video::EDT_OPENGL, irr::core::dimension2d<irr::u32>(W, H), 24, false, false, false, nullptr);
		if (!device) {
			fprintf(stderr, "bench_gui_render: no OpenGL device (is DISPLAY set?)\n");
			abort();
		}
		driver = device->getVideoDriver();
		if (glewInit() != GLEW_OK) {
			fprintf(stderr, "bench_gui_render: glewInit failed\n");
			abort();
		}
		persist = new IAPI_Persist;
		renderer = memnew(Renderer_GL14);
		painter = memnew(PainterRenderer);
		painter->set_screen_size(GUI::Point(W, H));
	}
};

Context &context() {
	static Context c;
	return c;
}

// Our state behind Irrlicht's back: each side sets what it needs.
void engine_gl_state() {
	glViewport(0, 0, W, H);
	glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

void record_frame(Renderer *p_renderer, GUI::Window &p_root) {
	p_renderer->frame_begin();
	p_renderer->render_clear(Renderer::CLEAR_COLOR | Renderer::CLEAR_DEPTH, Color(80, 80, 100, 255), 1.0f);
	Matrix4 projection;
	projection.set_orthogonal(0, (float)W, (float)H, 0, -1, 1);
	p_renderer->render_set_matrix(Renderer::MATRIX_PROJECTION, projection);
	p_renderer->render_set_matrix(Renderer::MATRIX_CAMERA, Matrix4());
	p_renderer->render_set_matrix(Renderer::MATRIX_WORLD, Matrix4());
	p_renderer->render_primitive_set_material(p_renderer->get_gui_material());
	p_root.check_for_updates();
	p_root.redraw_all();
}

void count_elements(benchmark::State &state, const Renderer_GL14 *p_renderer) {
	const RenderList_GL14 &list = p_renderer->get_render_list();
	int primitives = 0, textures = 0;
	for (int i = 0; i < list.get_element_count(); i++) {
		int kind = list.get_element(i)->kind;
		if (kind == RenderList_GL14::ELEMENT_PRIMITIVE) {
			primitives++;
		} else if (kind == RenderList_GL14::ELEMENT_SET_TEXTURE) {
			textures++;
		}
	}
	state.counters["primitives"] = primitives;
	state.counters["textures"] = textures;
	state.counters["elements"] = list.get_element_count();
	state.counters["max_elements"] = list.get_max_elements();
}

struct GuiScene {
	GUI::Skin skin;
	GUI::Window root;
	explicit GuiScene(GUI::Painter *p_painter) :
			root(p_painter, nullptr, &skin) {}
	void finish(GUI::Container *p_top) {
		root.set_root_frame(p_top);
		root.set_size(GUI::Point(W, H));
		root.set_no_local_updates(true);
	}
};

// 20 rows of 10 labels, each label in a box with a flat style box.
struct LabelScene : GuiScene {
	explicit LabelScene(GUI::Painter *p_painter) :
			GuiScene(p_painter) {
		skin.set_stylebox(GUI::SB_CONTAINER, GUI::StyleBox(1, GUI::Color(230, 230, 230), GUI::Color(60, 60, 60), GUI::Color(60, 60, 60), true));
		GUI::VBoxContainer *rows = memnew(GUI::VBoxContainer);
		rows->set_stylebox_override(GUI::StyleBox());
		for (int r = 0; r < COUNT / 10; r++) {
			GUI::HBoxContainer *row = memnew(GUI::HBoxContainer);
			row->set_stylebox_override(GUI::StyleBox());
			rows->add_frame(row, 1);
			for (int c = 0; c < 10; c++) {
				GUI::VBoxContainer *cell = memnew(GUI::VBoxContainer);
				row->add_frame(cell, 1);
				cell->add_frame(memnew(GUI::Label(String("Label ") + String::num(r * 10 + c))));
			}
		}
		finish(rows);
	}
};

String twenty_lines() {
	String text;
	for (int i = 0; i < 20; i++) {
		text += String("Line ") + String::num(i) + " of the view\n";
	}
	return text;
}

// 25 of each of eight widgets in a grid of 10 columns.
struct WidgetScene : GuiScene {
	explicit WidgetScene(GUI::Painter *p_painter) :
			GuiScene(p_painter) {
		GUI::GridContainer *grid = memnew(GUI::GridContainer(10));
		String lines = twenty_lines();
		for (int i = 0; i < COUNT; i++) {
			GUI::Frame *f = nullptr;
			switch (i % 8) {
				case 0: f = memnew(GUI::Button("Button")); break;
				case 1: f = memnew(GUI::CheckButton("Check")); break;
				case 2: f = memnew(GUI::LineEdit("Edit me")); break;
				case 3: {
					GUI::HSlider *s = memnew(GUI::HSlider);
					s->get_range()->set(30);
					f = s;
				} break;
				case 4: {
					GUI::HScrollBar *s = memnew(GUI::HScrollBar);
					s->get_range()->set_page(25);
					s->get_range()->set(40);
					f = s;
				} break;
				case 5: {
					GUI::ProgressBar *p = memnew(GUI::ProgressBar);
					p->get_range()->set(60);
					f = p;
				} break;
				case 6: f = memnew(GUI::Label("Label")); break;
				case 7: {
					// Scrolled like a list box: its minimum is not its text.
					GUI::TextView *t = memnew(GUI::TextView(lines));
					t->set_resizeable(false);
					f = t;
				} break;
			}
			grid->add_frame(f, true, true);
		}
		finish(grid);
	}
};

// One frame drawn before the timing: the first lays the tree out and
// uploads the textures.
void warm_up(Context &p_c, GUI::Window &p_root) {
	record_frame(p_c.renderer, p_root);
	p_c.renderer->frame_end();
	glFinish();
}

// p_full: to glFinish; otherwise the recording alone.
template <class S>
void engine_frames(benchmark::State &state, bool p_full) {
	Context &c = context();
	engine_gl_state();
	S scene(c.painter);
	warm_up(c, scene.root);
	for (auto _ : state) {
		record_frame(c.renderer, scene.root);
		if (p_full) {
			c.renderer->frame_end();
			glFinish();
		}
	}
	count_elements(state, c.renderer);
	c.renderer->frame_begin();
}

void irrlicht_frame(benchmark::State &state, irr::gui::IGUIEnvironment *p_env) {
	Context &c = context();
	c.driver->beginScene(true, true, irr::video::SColor(255, 80, 80, 100));
	p_env->drawAll();
	glFinish();
	for (auto _ : state) {
		c.driver->beginScene(true, true, irr::video::SColor(255, 80, 80, 100));
		p_env->drawAll();
		glFinish();
	}
	p_env->clear();
}

irr::core::rect<irr::s32> cell(int p_i) {
	int cw = W / 10, ch = H / (COUNT / 10);
	int x = (p_i % 10) * cw, y = (p_i / 10) * ch;
	return irr::core::rect<irr::s32>(x + 1, y + 1, x + cw - 1, y + ch - 1);
}

void BM_Gui200Labels_Record(benchmark::State &state) {
	engine_frames<LabelScene>(state, false);
}
void BM_Gui200Labels_Frame(benchmark::State &state) {
	engine_frames<LabelScene>(state, true);
}
void BM_Gui200Labels_Irrlicht(benchmark::State &state) {
	Context &c = context();
	irr::gui::IGUIEnvironment *env = c.device->getGUIEnvironment();
	for (int i = 0; i < COUNT; i++) {
		std::wstring text = L"Label " + std::to_wstring(i);
		env->addStaticText(text.c_str(), cell(i), true, false, nullptr, -1, true);
	}
	irrlicht_frame(state, env);
}

void BM_Gui200Widgets_Record(benchmark::State &state) {
	engine_frames<WidgetScene>(state, false);
}
void BM_Gui200Widgets_Frame(benchmark::State &state) {
	engine_frames<WidgetScene>(state, true);
}
void BM_Gui200Widgets_Irrlicht(benchmark::State &state) {
	Context &c = context();
	irr::gui::IGUIEnvironment *env = c.device->getGUIEnvironment();
	for (int i = 0; i < COUNT; i++) {
		irr::core::rect<irr::s32> r = cell(i);
		switch (i % 8) {
			case 0: env->addButton(r, nullptr, -1, L"Button"); break;
			case 1: env->addCheckBox(false, r, nullptr, -1, L"Check"); break;
			case 2: env->addEditBox(L"Edit me", r, true); break;
			case 3:
			case 4: {
				irr::gui::IGUIScrollBar *s = env->addScrollBar(true, r);
				s->setPos(40);
			} break;
			case 5: env->addStaticText(L"60%", r, true, false, nullptr, -1, true); break;
			case 6: env->addStaticText(L"Label", r, false, false); break;
			case 7: {
				irr::gui::IGUIListBox *l = env->addListBox(r, nullptr, -1, true);
				for (int k = 0; k < 20; k++) {
					std::wstring line = L"Line " + std::to_wstring(k) + L" of the view";
					l->addItem(line.c_str());
				}
			} break;
		}
	}
	irrlicht_frame(state, env);
}

BENCHMARK(BM_Gui200Labels_Record)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Gui200Labels_Frame)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Gui200Labels_Irrlicht)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Gui200Widgets_Record)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Gui200Widgets_Frame)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Gui200Widgets_Irrlicht)->Unit(benchmark::kMicrosecond)->UseRealTime();

// An XPM of one colour per pixel from a small palette, as scripts build
// them.
std::vector<std::string> xpm_lines(int p_side) {
	std::vector<std::string> lines;
	lines.push_back(std::to_string(p_side) + " " + std::to_string(p_side) + " 4 1");
	lines.push_back(". c #FF8000");
	lines.push_back("# c #2040C0");
	lines.push_back("o c #FFFFFF");
	lines.push_back("x c #FF00FF");
	const char keys[4] = { '.', '#', 'o', 'x' };
	for (int y = 0; y < p_side; y++) {
		std::string row;
		for (int x = 0; x < p_side; x++) {
			row += keys[(x * 7 + y * 3) % 4];
		}
		lines.push_back(row);
	}
	return lines;
}

void load_xpm(benchmark::State &state, int p_side) {
	Context &c = context();
	std::vector<std::string> lines = xpm_lines(p_side);
	std::vector<const char *> ptrs;
	for (const std::string &l : lines) {
		ptrs.push_back(l.c_str());
	}
	for (auto _ : state) {
		int bitmap = c.painter->load_xpm(ptrs.data(), (int)ptrs.size());
		if (bitmap < 0) {
			state.SkipWithError("load_xpm failed");
			break;
		}
		c.painter->remove_bitmap(bitmap);
	}
	glFinish();
	state.SetItemsProcessed(state.iterations() * p_side * p_side);
}
void BM_LoadXpm48(benchmark::State &state) {
	load_xpm(state, 48);
}
void BM_LoadXpm256(benchmark::State &state) {
	load_xpm(state, 256);
}
BENCHMARK(BM_LoadXpm48)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadXpm256)->Unit(benchmark::kMillisecond);

} // namespace
