#ifndef TESTS_SUPPORT_GUI_TEST_FRAMES_H
#define TESTS_SUPPORT_GUI_TEST_FRAMES_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/base/container.h"
#include "gui/base/painter.h"
#include "gui/base/skin.h"
#include "gui/base/window.h"
#include "test_painter.h"

// A widget with a settable content size that records what reaches it.
class ProbeWidget : public GUI::Widget {
public:
	struct Drawn {
		GUI::Point pos;
		GUI::Point size;
		GUI::Rect exposed;
	};

	std::string name;
	GUI::Point content;
	std::vector<std::string> *log = nullptr; // shared by several probes
	std::vector<Drawn> drawn;
	std::vector<GUI::Point> resized;
	int stylebox_id = -1; // drawn over the whole widget when 0 or more

	explicit ProbeWidget(const std::string &p_name = "", std::vector<std::string> *p_log = nullptr) :
			name(p_name), log(p_log) {}

	GUI::Point get_minimum_size_internal() override { return content; }
	void draw(const GUI::Point &p_pos, const GUI::Point &p_size, const GUI::Rect &p_exposed) override {
		drawn.push_back({ p_pos, p_size, p_exposed });
		if (log) {
			log->push_back("draw " + name);
		}
		if (stylebox_id >= 0 && get_painter()) {
			get_painter()->draw_stylebox(stylebox(stylebox_id), GUI::Point(0, 0), p_size, p_exposed);
		}
	}
	void resize(const GUI::Point &p_size) override { resized.push_back(p_size); }
	void focus_enter() override {
		if (log) {
			log->push_back("enter " + name);
		}
	}
	void focus_leave() override {
		if (log) {
			log->push_back("leave " + name);
		}
	}
};

// A container whose children keep the rects the test gives their elements.
class ManualContainer : public GUI::Container {
public:
	GUI::Point needed;
	int layouts = 0;

	GUI::Point get_minimum_size_internal() override { return needed; }
	void resize_internal(const GUI::Point &) override { layouts++; }
	GUI::Container::Element *add(GUI::Frame *p_frame, const GUI::Rect &p_rect) {
		GUI::Container::Element *e = add_frame_internal(p_frame, false);
		if (e) {
			e->rect = p_rect;
		}
		return e;
	}
};

// Paints the root window's frame tree over the area, as a repaint does.
inline void paint_window(GUI::Window &p_window, GUI::Painter &p_painter, const GUI::Rect &p_area) {
	p_painter.reset_clip_rect_stack();
	p_painter.reset_local_rect_stack();
	p_painter.push_local_rect(GUI::Rect(p_window.get_global_pos(), p_window.get_size()));
	p_painter.push_clip_rect(p_area);
	GUI::Rect exposed = p_area.clip(GUI::Rect(GUI::Point(), p_window.get_size()));
	p_window.get_root_frame()->draw_tree(p_window.get_global_pos(), p_window.get_size(), exposed);
	p_painter.pop_local_rect();
	p_painter.pop_clip_rect();
}

// A root window over a 300 x 300 test painter and a default skin.
struct GuiWindowTest : ::testing::Test {
	TestPainter painter{ GUI::Point(300, 300), GUI::Color(0) };
	GUI::Skin skin;
	GUI::Window window{ &painter, nullptr, &skin };
};

#endif
