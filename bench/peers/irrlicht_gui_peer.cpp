// The peer of the composite-widget benchmark: Irrlicht 1.8's list box and
// multi-line edit box in a 640 x 480 OpenGL window, timed the way the
// engine's widgets are. It runs as a program of its own so that its GL
// context and event handling never meet the engine's.
//
//   irrlicht_gui_peer list <frames>  - a list box of 10,000 rows: one frame =
//                                      scroll one line, redraw, swap; prints
//                                      "top", "middle" and "end" in ns/frame
//   irrlicht_gui_peer edit <frames>  - an edit box with 16,384 lines of 64
//                                      characters: prints "set_text" (ns),
//                                      "type" (ns per typed character and
//                                      redraw) and "page_down" (ns/frame)
//   irrlicht_gui_peer tree <frames>  - a tree view of 100 expanded parents of
//                                      100 children each: one frame = scroll
//                                      one row, redraw, swap; prints "top",
//                                      "middle" and "end" in ns/frame

#include <irrlicht/irrlicht.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace irr;

namespace {

typedef std::chrono::steady_clock Clock;

double ns_since(Clock::time_point p_start) {
	return (double)std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - p_start).count();
}

void frame(IrrlichtDevice *p_device) {
	video::IVideoDriver *driver = p_device->getVideoDriver();
	driver->beginScene(true, false, video::SColor(255, 80, 80, 100));
	p_device->getGUIEnvironment()->drawAll();
	driver->endScene();
}

void key(IrrlichtDevice *p_device, EKEY_CODE p_code, wchar_t p_char) {
	SEvent e;
	memset(&e, 0, sizeof(e));
	e.EventType = EET_KEY_INPUT_EVENT;
	e.KeyInput.Key = p_code;
	e.KeyInput.Char = p_char;
	e.KeyInput.PressedDown = true;
	p_device->postEventFromUser(e);
	e.KeyInput.PressedDown = false;
	p_device->postEventFromUser(e);
}

int run_list(IrrlichtDevice *p_device, int p_frames) {
	gui::IGUIEnvironment *env = p_device->getGUIEnvironment();
	gui::IGUIListBox *list = env->addListBox(core::rect<s32>(0, 0, 640, 480), nullptr, -1, true);
	for (int i = 0; i < 10000; i++) {
		list->addItem(core::stringw((std::string("row ") + std::to_string(i)).c_str()).c_str());
	}
	gui::IGUIScrollBar *bar = nullptr;
	for (gui::IGUIElement *child : list->getChildren()) {
		if (child->getType() == gui::EGUIET_SCROLL_BAR) {
			bar = static_cast<gui::IGUIScrollBar *>(child);
		}
	}
	if (!bar) {
		return 1;
	}
	const int item_height = env->getSkin()->getFont()->getDimension(L"A").Height + 4;
	const int lines = bar->getMax() / item_height;
	const int starts[3] = { 0, lines / 2, lines - p_frames - 1 };
	const char *names[3] = { "top", "middle", "end" };
	for (int s = 0; s < 3; s++) {
		bar->setPos(starts[s] * item_height);
		frame(p_device);
		Clock::time_point t0 = Clock::now();
		for (int f = 1; f <= p_frames; f++) {
			bar->setPos((starts[s] + f) * item_height);
			frame(p_device);
		}
		printf("%s %.0f\n", names[s], ns_since(t0) / p_frames);
	}
	return 0;
}

gui::IGUIScrollBar *scroll_bar_of(gui::IGUIElement *p_element) {
	for (gui::IGUIElement *child : p_element->getChildren()) {
		if (child->getType() == gui::EGUIET_SCROLL_BAR && static_cast<gui::IGUIScrollBar *>(child)->getAbsolutePosition().getHeight() > child->getAbsolutePosition().getWidth()) {
			return static_cast<gui::IGUIScrollBar *>(child);
		}
	}
	return nullptr;
}

int run_tree(IrrlichtDevice *p_device, int p_frames) {
	gui::IGUIEnvironment *env = p_device->getGUIEnvironment();
	gui::IGUITreeView *tree = env->addTreeView(core::rect<s32>(0, 0, 640, 480), nullptr, -1, true, true, false);
	gui::IGUITreeViewNode *root = tree->getRoot();
	for (int p = 0; p < 100; p++) {
		gui::IGUITreeViewNode *parent = root->addChildBack(core::stringw((std::string("row ") + std::to_string(p)).c_str()).c_str());
		for (int i = 0; i < 100; i++) {
			parent->addChildBack(core::stringw((std::string("row ") + std::to_string(i)).c_str()).c_str());
		}
		parent->setExpanded(true);
	}
	frame(p_device);
	gui::IGUIScrollBar *bar = scroll_bar_of(tree);
	if (!bar) {
		return 1;
	}
	// The tree view's rows are as high as the list box's.
	const int item_height = env->getSkin()->getFont()->getDimension(L"A").Height + 4;
	const int lines = bar->getMax() / item_height;
	const int starts[3] = { 0, lines / 2, lines - p_frames - 1 };
	const char *names[3] = { "top", "middle", "end" };
	for (int s = 0; s < 3; s++) {
		bar->setPos(starts[s] * item_height);
		frame(p_device);
		Clock::time_point t0 = Clock::now();
		for (int f = 1; f <= p_frames; f++) {
			bar->setPos((starts[s] + f) * item_height);
			frame(p_device);
		}
		printf("%s %.0f\n", names[s], ns_since(t0) / p_frames);
	}
	printf("rows %d\n", lines);
	return 0;
}

int run_edit(IrrlichtDevice *p_device, int p_frames) {
	gui::IGUIEnvironment *env = p_device->getGUIEnvironment();
	std::wstring text;
	const int lines = 16384;
	for (int i = 0; i < lines; i++) {
		std::wstring line = std::to_wstring(i) + L" ";
		while (line.size() < 64) {
			line += (wchar_t)('a' + (line.size() % 26));
		}
		text += line;
		if (i + 1 < lines) {
			text += L"\n";
		}
	}
	gui::IGUIEditBox *edit = env->addEditBox(L"", core::rect<s32>(0, 0, 640, 480), true);
	edit->setMultiLine(true);
	edit->setAutoScroll(true);
	edit->setTextAlignment(gui::EGUIA_UPPERLEFT, gui::EGUIA_UPPERLEFT);
	edit->setMax(0);
	env->setFocus(edit);
	Clock::time_point t0 = Clock::now();
	edit->setText(text.c_str());
	frame(p_device);
	printf("set_text %.0f\n", ns_since(t0));
	// The cursor to the middle line: Ctrl+Home, then Down.
	SEvent e;
	memset(&e, 0, sizeof(e));
	e.EventType = EET_KEY_INPUT_EVENT;
	e.KeyInput.Key = KEY_HOME;
	e.KeyInput.Control = true;
	e.KeyInput.PressedDown = true;
	p_device->postEventFromUser(e);
	for (int i = 0; i < lines / 2; i++) {
		key(p_device, KEY_DOWN, 0);
	}
	frame(p_device);
	t0 = Clock::now();
	for (int f = 0; f < p_frames; f++) {
		key(p_device, KEY_KEY_X, L'x');
		frame(p_device);
	}
	printf("type %.0f\n", ns_since(t0) / p_frames);
	t0 = Clock::now();
	for (int f = 0; f < p_frames; f++) {
		key(p_device, KEY_NEXT, 0);
		frame(p_device);
	}
	printf("page_down %.0f\n", ns_since(t0) / p_frames);
	return 0;
}

} // namespace

int main(int argc, char **argv) {
	if (argc < 3) {
		fprintf(stderr, "usage: irrlicht_gui_peer list|edit|tree <frames>\n");
		return 2;
	}
	const int frames = atoi(argv[2]);
	IrrlichtDevice *device = createDevice(video::EDT_OPENGL, core::dimension2d<u32>(640, 480), 24, false, false, false, nullptr);
	if (!device) {
		fprintf(stderr, "irrlicht_gui_peer: no OpenGL device (is DISPLAY set?)\n");
		return 1;
	}
	device->setWindowCaption(L"Irrlicht GUI peer");
	int status;
	if (strcmp(argv[1], "list") == 0) {
		status = run_list(device, frames);
	} else if (strcmp(argv[1], "tree") == 0) {
		status = run_tree(device, frames);
	} else {
		status = run_edit(device, frames);
	}
	fflush(stdout);
	device->drop();
	return status;
}
