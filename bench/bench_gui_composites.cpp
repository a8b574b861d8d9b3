#include <benchmark/benchmark.h>
#include <GL/glew.h>
#include <SDL/SDL.h>

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "drivers/libc/dir_access_dirent.h"
#include "drivers/libc/time_posix.h"
#include "drivers/opengl/renderer_gl14.h"
#include "drivers/sdl/mutex_sdl.h"
#include "gui/base/range.h"
#include "gui/base/skin.h"
#include "gui/base/window.h"
#include "gui/containers/box_container.h"
#include "gui/containers/scroll_container.h"
#include "gui/widgets/file_dialog.h"
#include "gui/widgets/tree.h"
#include "gui/widgets/list.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/text_edit.h"
#include "gui_bindings/file_system_dir_access.h"
#include "gui_bindings/gui_timer.h"
#include "gui_bindings/painter_renderer.h"
#include "os/keyboard.h"
#include "os/memory.h"
#include "types/iapi/iapi_persist.h"

// The list box and the text editor in a real 640 x 480 OpenGL window (the
// display the run is given: Xvfb and llvmpipe in practice), each frame a
// full repaint and a buffer swap, against Irrlicht 1.8's IGUIListBox and
// multi-line IGUIEditBox doing the same in a child process on the same
// display (its figures come back as counters "irrlicht_ns" and "ratio" =
// engine / Irrlicht per frame):
// - a list of 10,000 rows: scroll one line, redraw, swap; at the top, in the
//   middle and at the end;
// - filling it: 10,000 add_string appends and 10,000 add_sorted_string
//   inserts (no peer);
// - a text of 16,384 lines of 64 characters (1 MB): set_text; one typed
//   character in the middle line (undo snapshot included) plus redraw (the
//   target is 16 ms); Page Down through the text.
// - a tree of 10,000 items (100 parents of 100 children, expanded) in a
//   scroll container: scroll one row, redraw, swap, at the top, middle and
//   end, against Irrlicht's IGUITreeView with the same hierarchy; the cost
//   of computing every row's height again (rows are not cached: each paint
//   computes the heights of every row it passes, the minimum size those of
//   all rows); Down pressed through the items (each press walks the tree);
// - the file dialog's update_file_list over a directory of 10,000 files,
//   against a plain readdir pass over the same directory (counters
//   "readdir_ns" and "ratio").

namespace {

using namespace GUI;

const int ROWS = 10000;
const int FRAMES = 64;
const int TEXT_LINES = 16384;

struct Context {
	Renderer_GL14 *renderer = nullptr;
	PainterRenderer *painter = nullptr;
	Skin *skin = nullptr;
	GUI_Timer *timer = nullptr;

	Context() {
		setenv("SDL_VIDEODRIVER", "x11", 0);
		if (SDL_Init(SDL_INIT_VIDEO) != 0) {
			fprintf(stderr, "bench_gui_composites: SDL_Init: %s (is DISPLAY set?)\n", SDL_GetError());
			abort();
		}
		SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
		SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
		if (!SDL_SetVideoMode(640, 480, 0, SDL_OPENGL) || glewInit() != GLEW_OK) {
			fprintf(stderr, "bench_gui_composites: no OpenGL window\n");
			abort();
		}
		SDL_WM_SetCaption("Quillmere GUI benchmark", nullptr);
		Mutex_SDL::set_as_default();
		new IAPI_Persist;
		memnew(TimePosix);
		renderer = memnew(Renderer_GL14);
		renderer->set_viewport(0, 0, 640, 480);
		painter = memnew(PainterRenderer);
		painter->set_screen_size(Point(640, 480));
		skin = memnew(Skin);
		timer = memnew(GUI_Timer);
	}
};

Context &context() {
	static Context c;
	return c;
}

// One full repaint of the GUI as a 2D frame of the renderer, and the swap.
void repaint(Window *p_window) {
	Renderer *r = context().renderer;
	r->frame_begin();
	r->render_clear(Renderer::CLEAR_COLOR | Renderer::CLEAR_DEPTH, ::Color(0, 0, 0, 255), 1.0);
	Matrix4 ortho;
	ortho.set_orthogonal(0, 640, 480, 0, -1, 1);
	r->render_set_matrix(Renderer::MATRIX_PROJECTION, ortho);
	r->render_set_matrix(Renderer::MATRIX_CAMERA, Matrix4());
	r->render_set_matrix(Renderer::MATRIX_WORLD, Matrix4());
	p_window->check_for_updates();
	p_window->redraw_all();
	r->frame_end();
	SDL_GL_SwapBuffers();
}

Uint64 OS_ticks_usec() {
	return Time::get_singleton()->get_ticks_usec();
}

// The peer's figures for one mode, by name; run once per mode.
std::map<std::string, double> &peer(const std::string &p_mode) {
	static std::map<std::string, std::map<std::string, double> > results;
	std::map<std::string, double> &r = results[p_mode];
#ifdef IRRLICHT_GUI_PEER
	if (r.empty()) {
		// Irrlicht logs to the same output: only "<name> <number>" lines count.
		std::string command = "ASAN_OPTIONS=detect_leaks=0 " + std::string(IRRLICHT_GUI_PEER) + " " + p_mode + " " + std::to_string(FRAMES);
		FILE *f = popen(command.c_str(), "r");
		char line[512];
		while (f && fgets(line, sizeof(line), f)) {
			char name[64];
			double value;
			char rest;
			if (sscanf(line, "%63s %lf %c", name, &value, &rest) == 2) {
				r[name] = value;
			}
		}
		if (f) {
			pclose(f);
		}
	}
#endif
	return r;
}

void report_peer(benchmark::State &state, const std::string &p_mode, const std::string &p_name, double p_engine_ns) {
	std::map<std::string, double> &r = peer(p_mode);
	if (r.count(p_name) && r[p_name] > 0) {
		state.counters["irrlicht_ns"] = r[p_name];
		state.counters["ratio"] = p_engine_ns / r[p_name];
	}
}

String row_text(int p_i) {
	return String("row ") + String::num(p_i);
}

struct ListScene {
	Window *window;
	ListBox *box;

	ListScene() {
		Context &c = context();
		window = memnew(Window(c.painter, c.timer, c.skin));
		box = memnew(ListBox);
		window->set_root_frame(box);
		window->set_size(Point(640, 480));
		for (int i = 0; i < ROWS; i++) {
			box->get_list()->add_string(row_text(i), i);
		}
		window->check_for_updates();
	}
	~ListScene() { memdelete(window); }
};

// One iteration is FRAMES scrolled frames; the reported time is per frame.
void BM_ListScrollFrame(benchmark::State &state) {
	static const char *names[3] = { "top", "middle", "end" };
	ListScene scene;
	GUI::List *list = scene.box->get_list();
	const int page = list->get_visible_lines();
	const int starts[3] = { 0, ROWS / 2, ROWS - page - FRAMES - 1 };
	const int start = starts[state.range(0)];
	double total_ns = 0;
	for (auto _ : state) {
		list->set_offset(start);
		repaint(scene.window);
		Uint64 t0 = OS_ticks_usec();
		for (int f = 1; f <= FRAMES; f++) {
			list->set_offset(start + f);
			repaint(scene.window);
		}
		glFinish();
		double ns = (double)(OS_ticks_usec() - t0) * 1000.0 / FRAMES;
		total_ns += ns;
		state.SetIterationTime(ns * 1e-9);
	}
	state.SetLabel(names[state.range(0)]);
	report_peer(state, "list", names[state.range(0)], total_ns / state.iterations());
}

void BM_ListFillAppend(benchmark::State &state) {
	for (auto _ : state) {
		GUI::List list;
		for (int i = 0; i < ROWS; i++) {
			list.add_string(row_text(i));
		}
		// A line read back: the list is whole and in order.
		benchmark::DoNotOptimize(list.get_string(ROWS / 2).length());
	}
	state.SetItemsProcessed(state.iterations() * ROWS);
}

void BM_ListFillSorted(benchmark::State &state) {
	for (auto _ : state) {
		GUI::List list;
		unsigned x = 12345;
		for (int i = 0; i < ROWS; i++) {
			x = x * 1103515245u + 12345u;
			list.add_sorted_string(row_text((int)((x >> 8) % 100000)));
		}
		benchmark::DoNotOptimize(list.get_string(ROWS / 2).length());
	}
	state.SetItemsProcessed(state.iterations() * ROWS);
}

String big_text() {
	String text;
	for (int i = 0; i < TEXT_LINES; i++) {
		String line = String::num(i) + " ";
		while (line.length() < 64) {
			line += (String::CharType)('a' + (line.length() % 26));
		}
		text += line;
		if (i + 1 < TEXT_LINES) {
			text += "\n";
		}
	}
	return text;
}

struct EditScene {
	Window *window;
	TextEdit *edit;
	VBoxContainer *root;

	EditScene() {
		Context &c = context();
		window = memnew(Window(c.painter, c.timer, c.skin));
		root = memnew(VBoxContainer);
		window->set_root_frame(root);
		edit = memnew(TextEdit);
		root->add_frame(edit, 1);
		window->set_size(Point(640, 480));
		window->check_for_updates();
		edit->get_focus();
	}
	~EditScene() { memdelete(window); }
};

void BM_TextSetText(benchmark::State &state) {
	EditScene scene;
	String text = big_text();
	double total_ns = 0;
	for (auto _ : state) {
		Uint64 t0 = OS_ticks_usec();
		scene.edit->set_text(text);
		repaint(scene.window);
		glFinish();
		double ns = (double)(OS_ticks_usec() - t0) * 1000.0;
		total_ns += ns;
		state.SetIterationTime(ns * 1e-9);
	}
	report_peer(state, "edit", "set_text", total_ns / state.iterations());
}

void BM_TextTypeInTheMiddle(benchmark::State &state) {
	EditScene scene;
	scene.edit->set_text(big_text());
	scene.edit->set_row(TEXT_LINES / 2);
	double total_ns = 0;
	for (auto _ : state) {
		Uint64 t0 = OS_ticks_usec();
		scene.edit->key('x', KEY_x, true, false, 0);
		repaint(scene.window);
		glFinish();
		double ns = (double)(OS_ticks_usec() - t0) * 1000.0;
		total_ns += ns;
		state.SetIterationTime(ns * 1e-9);
	}
	report_peer(state, "edit", "type", total_ns / state.iterations());
}

void BM_TextPageDown(benchmark::State &state) {
	EditScene scene;
	scene.edit->set_text(big_text());
	double total_ns = 0;
	for (auto _ : state) {
		if (scene.edit->get_row() >= TEXT_LINES - 1) {
			scene.edit->set_row(0);
		}
		Uint64 t0 = OS_ticks_usec();
		scene.edit->key(0, KEY_PAGEDOWN, true, false, 0);
		repaint(scene.window);
		glFinish();
		double ns = (double)(OS_ticks_usec() - t0) * 1000.0;
		total_ns += ns;
		state.SetIterationTime(ns * 1e-9);
	}
	report_peer(state, "edit", "page_down", total_ns / state.iterations());
}

struct TreeScene {
	Window *window;
	ScrollContainer *scroll;
	Tree *tree;

	TreeScene() {
		Context &c = context();
		window = memnew(Window(c.painter, c.timer, c.skin));
		scroll = memnew(ScrollContainer);
		window->set_root_frame(scroll);
		tree = memnew(Tree(1));
		scroll->set_frame(tree);
		tree->set_hide_root(true);
		TreeItem *root = tree->create_item();
		for (int p = 0; p < 100; p++) {
			TreeItem *parent = tree->create_item(root);
			parent->set_text(0, row_text(p));
			for (int i = 0; i < 100; i++) {
				tree->create_item(parent)->set_text(0, row_text(i));
			}
		}
		window->set_size(Point(640, 480));
		window->check_for_updates();
	}
	~TreeScene() { memdelete(window); }
};

void BM_TreeScrollFrame(benchmark::State &state) {
	static const char *names[3] = { "top", "middle", "end" };
	TreeScene scene;
	RangeBase *v = scene.scroll->get_v_range();
	const double row = scene.tree->compute_item_height(scene.tree->get_root_item()->get_childs()) + scene.tree->constant(C_TREE_VSPACING);
	const double max_start = v->get_max() - v->get_page() - (FRAMES + 1) * row;
	const double starts[3] = { 0, v->get_max() / 2, max_start };
	const double start = starts[state.range(0)];
	double total_ns = 0;
	for (auto _ : state) {
		v->set(start);
		repaint(scene.window);
		Uint64 t0 = OS_ticks_usec();
		for (int f = 1; f <= FRAMES; f++) {
			v->set(start + f * row);
			repaint(scene.window);
		}
		glFinish();
		double ns = (double)(OS_ticks_usec() - t0) * 1000.0 / FRAMES;
		total_ns += ns;
		state.SetIterationTime(ns * 1e-9);
	}
	state.SetLabel(names[state.range(0)]);
	report_peer(state, "tree", names[state.range(0)], total_ns / state.iterations());
}

// Every row's height computed again, as the minimum size does (a paint at
// the end of the tree passes as many rows): the time of one pass over the
// 10,100 rows, and per row.
void BM_TreeHeightRecompute(benchmark::State &state) {
	TreeScene scene;
	Tree *t = scene.tree;
	int total = 0;
	for (auto _ : state) {
		total = t->get_item_height(t->get_root_item());
		benchmark::DoNotOptimize(total);
	}
	const int rows = 100 + 100 * 100;
	state.counters["rows"] = rows;
	state.counters["ns_per_row"] = benchmark::Counter((double)rows * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The time of one Down key, averaged over the walk through every item.
void BM_TreeDownKey(benchmark::State &state) {
	TreeScene scene;
	Tree *t = scene.tree;
	for (auto _ : state) {
		t->select_single_item(t->get_root_item()->get_childs(), t->get_root_item(), 0);
		Uint64 t0 = OS_ticks_usec();
		int presses = 0;
		while (presses < ROWS + 100) {
			TreeItem *before = t->get_selected();
			t->key(0, KEY_DOWN, true, false, 0);
			presses++;
			if (t->get_selected() == before) {
				break;
			}
		}
		double ns = (double)(OS_ticks_usec() - t0) * 1000.0 / presses;
		state.SetIterationTime(ns * 1e-9);
	}
}

// A directory of 10,000 files, made once and removed at exit.
struct FileFarm {
	std::string path;

	FileFarm() {
		std::string tmpl = (std::filesystem::temp_directory_path() / "quillmere-bench-XXXXXX").string();
		std::vector<char> buf(tmpl.begin(), tmpl.end());
		buf.push_back(0);
		if (!mkdtemp(buf.data())) {
			fprintf(stderr, "bench_gui_composites: no temporary directory\n");
			abort();
		}
		path = buf.data();
		for (int i = 0; i < ROWS; i++) {
			std::ofstream(path + "/file" + std::to_string(i) + ".dat") << 'x';
		}
	}
	~FileFarm() {
		std::error_code ec;
		std::filesystem::remove_all(path, ec);
	}
};

FileFarm &file_farm() {
	static FileFarm f;
	return f;
}

// The floor: the names of the directory read with readdir into a vector.
double readdir_pass_ns(const std::string &p_path) {
	Uint64 t0 = OS_ticks_usec();
	std::vector<std::string> names;
	DIR *d = opendir(p_path.c_str());
	if (d) {
		while (dirent *e = readdir(d)) {
			names.emplace_back(e->d_name);
		}
		closedir(d);
	}
	benchmark::DoNotOptimize(names.data());
	return (double)(OS_ticks_usec() - t0) * 1000.0;
}

void BM_FileDialogUpdateList(benchmark::State &state) {
	Context &c = context();
	FileFarm &farm = file_farm();
	DirAccessDirent::set_as_default();
	FileSystem_DirAccess::set_as_default();
	Window *window = memnew(Window(c.painter, c.timer, c.skin));
	window->set_size(Point(640, 480));
	FileDialog *d = memnew(FileDialog(window));
	d->set_dir(String::utf8(farm.path.c_str()));
	double engine_ns = 0, floor_ns = 0;
	for (auto _ : state) {
		Uint64 t0 = OS_ticks_usec();
		d->update_file_list();
		double ns = (double)(OS_ticks_usec() - t0) * 1000.0;
		engine_ns += ns;
		floor_ns += readdir_pass_ns(farm.path);
		state.SetIterationTime(ns * 1e-9);
	}
	state.counters["entries"] = d->get_file_list()->get_size();
	state.counters["readdir_ns"] = floor_ns / state.iterations();
	state.counters["ratio"] = engine_ns / floor_ns;
	memdelete(d);
	memdelete(window);
}

} // namespace

BENCHMARK(BM_TreeScrollFrame)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeHeightRecompute)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TreeDownKey)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1);
BENCHMARK(BM_ListScrollFrame)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListFillAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListFillSorted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextSetText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TextTypeInTheMiddle)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextPageDown)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileDialogUpdateList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
