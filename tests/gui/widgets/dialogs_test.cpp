/*
 * These tests open message, input, question and file dialogs and a colour picker, operate their
 * inner widgets and check what they emit. Several send the inner button's or line edit's signal by
 * hand instead of clicking. DialogLog notes with each event whether the watched window was visible
 * at that moment, which tells dialogs that hide before emitting from the one that emits first. The
 * file dialog tests work on a real temporary directory: they replace the global factories for
 * directory access and file systems before creating the dialog and put the old ones back
 * afterwards.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "drivers/libc/dir_access_dirent.h"
#include "gui/base/range.h"
#include "gui/containers/box_container.h"
#include "gui/widgets/button.h"
#include "gui/widgets/color_picker.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/file_dialog.h"
#include "gui/widgets/input_dialogs.h"
#include "gui/widgets/label.h"
#include "gui/widgets/line_edit.h"
#include "gui/widgets/list.h"
#include "gui/widgets/margin_group.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/slider.h"
#include "gui/widgets/spin_box.h"
#include "gui/widgets/window_box.h"
#include "gui_bindings/file_system_dir_access.h"
#include "os/dir_access.h"
#include "os/keyboard.h"
#include "support/error_capture.h"
#include "support/gui_composite_test.h"
#include "support/gui_reports.h"
#include "support/temp_dir.h"

using namespace GUI;

namespace {

std::string str(const String &p_text) {
	return p_text.utf8().get_data();
}

struct DialogLog : SignalLog {
	// Must point to the dialog under test; with no window set, each event is logged as "hidden".
	Window *watched = nullptr;
	std::string vis() const { return watched && watched->is_visible() ? "shown" : "hidden"; }
	void text(String t) { add("text " + str(t) + " " + vis()); }
	// Logs ten times the value, cut to an integer, so half steps stay readable: 2.5 becomes 25 and
	// 10 becomes 100.
	void number(double d) { add("number " + std::to_string((int)(d * 10)) + " " + vis()); }
	void option(int i, String t) { add("option " + std::to_string(i) + " " + str(t) + " " + vis()); }
	void button(int i) { add("button " + std::to_string(i) + " " + vis()); }
	void plain() { add("plain " + vis()); }
};

// The first button with the text in a frame tree, depth first.
Button *find_button(Frame *p_frame, const String &p_text) {
	Button *b = dynamic_cast<Button *>(p_frame);
	if (b && b->get_text() == p_text) {
		return b;
	}
	Container *c = dynamic_cast<Container *>(p_frame);
	if (c) {
		for (ChildIterator it = c->first_child(); !it.end(); it = c->next_child(it)) {
			if (Button *found = find_button(it.frame, p_text)) {
				return found;
			}
		}
	}
	return nullptr;
}

using DialogTest = GuiCompositeTest;

TEST_F(DialogTest, MessageBox) {
	MessageBox *m = memnew(MessageBox(&window, Window::SIZE_CENTER));
	DialogLog log;
	log.watched = m;
	m->get_ok_button()->pressed_signal.connect(&log, &DialogLog::plain);
	EXPECT_EQ(m->get_window_box()->get_window_top()->get_text(), "!!");
	EXPECT_EQ(m->get_ok_button()->get_text(), "OK");
	m->show("first");
	m->show("second");
	EXPECT_TRUE(m->is_visible());
	EXPECT_EQ(m->get_message_label()->get_text(), "second");
	// The log sees the dialog hidden, so it has closed before a listener like this one is called.
	m->get_ok_button()->pressed_signal.call();
	EXPECT_EQ(log.joined(), "plain hidden");

	// The custom column takes the spare height.
	ProbeWidget *probe = memnew(ProbeWidget);
	m->get_custom_vb()->add_frame(probe, 1);
	probe->set_fill_vertical(true);
	m->show("x");
	m->set_size(Point(300, 300));
	pass();
	EXPECT_GT(probe->get_size_cache().y, 150);
	memdelete(m);
}

TEST_F(DialogTest, StringAndNumericDialogsHideThenEmit) {
	StringInputDialog *s = memnew(StringInputDialog(&window));
	DialogLog log;
	log.watched = s;
	s->entered_string_signal.connect(&log, &DialogLog::text);
	EXPECT_EQ(s->get_caption_group()->get_label()->get_text(), "Enter a Number:");
	s->show("Name?", "abc");
	EXPECT_EQ(s->get_caption_group()->get_label()->get_text(), "Name?");
	EXPECT_TRUE(s->get_line_edit()->is_selection_active());
	s->get_line_edit()->set_text("");
	// An empty answer is accepted; the two spaces in the expected entry surround the empty text.
	s->get_line_edit()->text_enter_signal.call("");
	EXPECT_EQ(log.joined(), "text  hidden");

	NumericInputDialog *n = memnew(NumericInputDialog(&window));
	log.watched = n;
	log.clear();
	n->entered_number_signal.connect(&log, &DialogLog::number);
	EXPECT_EQ(n->get_caption_group()->get_label()->get_text(), "Enter a Number:");
	n->show("How many?", 0, 10, 0.5, 3);
	EXPECT_EQ(n->get_spin_box()->get_range()->get(), 3);
	n->get_spin_box()->get_line_edit()->set_text("99");
	n->get_spin_box()->get_line_edit()->text_enter_signal.call("99");
	EXPECT_EQ(log.joined(), "number 100 hidden"); // committed and clamped first
	log.clear();
	n->show("How many?", 0, 10, 0.5, 3);
	n->get_spin_box()->get_line_edit()->set_text("2.3");
	n->get_spin_box()->get_line_edit()->text_enter_signal.call("2.3");
	EXPECT_EQ(log.joined(), "number 25 hidden"); // stepped to 2.5
	memdelete(s);
	memdelete(n);
}

TEST_F(DialogTest, OptionDialogEmitsThenHides) {
	OptionInputDialog *o = memnew(OptionInputDialog(&window));
	DialogLog log;
	log.watched = o;
	o->option_selected_signal.connect(&log, &DialogLog::option);
	EXPECT_EQ(o->get_caption_group()->get_label()->get_text(), "Choose:");
	o->show("Pick");
	Button *ok = find_button(o->get_root_frame(), "Ok");
	ASSERT_NE(ok, nullptr);
	ok->pressed_signal.call(); // nothing to choose: stays open, silent
	EXPECT_TRUE(o->is_visible());
	EXPECT_EQ(log.joined(), "");
	o->add_option("one");
	o->add_option("two");
	o->get_combo_box()->select(1);
	ok->pressed_signal.call();
	// The "shown" marks the difference from the string and numeric dialogs: listeners run while
	// this dialog is still open.
	EXPECT_EQ(log.joined(), "option 1 two shown");
	EXPECT_FALSE(o->is_visible());
	o->clear();
	EXPECT_EQ(o->get_combo_box()->get_size(), 0);
	memdelete(o);
}


TEST_F(DialogTest, QuestionDialog) {
	QuestionInputDialog *q = memnew(QuestionInputDialog(&window));
	DialogLog log;
	log.watched = q;
	q->button_pressed_signal.connect(&log, &DialogLog::button);
	EXPECT_EQ(q->get_question_label()->get_text(), "Question");
	Button *yes = q->add_button(7, "Yes");
	// Two buttons may share an id: the signal carries the id given here and not which button it
	// was.
	Button *no = q->add_button(7, "No");
	EXPECT_EQ(yes->get_text(), "Yes");
	q->show("Sure?");
	no->pressed_signal.call();
	EXPECT_EQ(log.joined(), "button 7 hidden");
	// After clear the new row sits at the end of the content column.
	Label *mine = memnew(Label("mine"));
	q->get_vb()->add_frame(mine, 0);
	// clear() removes the buttons added so far but leaves the label in the column, so the next
	// add_button makes a row below it.
	q->clear();
	Button *b = q->add_button(3, "Three");
	q->show("Again?");
	pass();
	EXPECT_GT(b->get_global_pos().y, mine->get_global_pos().y);
	log.clear();
	b->pressed_signal.call();
	EXPECT_EQ(log.joined(), "button 3 hidden");
	memdelete(q);
}

struct PickerLog : SignalLog {
	ColorPicker *picker = nullptr;
	// Reads the picker while the signal is being sent, so the log shows that colour, alpha and
	// swatch were already up to date. The picker field must be set before the first signal.
	void changed() {
		Color c = picker->get_color();
		add(std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a) + " a" +
				std::to_string(picker->get_alpha()) + " swatch" + std::to_string(picker->get_swatch()->get_color().r));
	}
};

TEST_F(DialogTest, ColorPicker) {
	ColorPicker *p = add(memnew(ColorPicker(false)), Rect(Point(10, 10), Point(300, 80)));
	PickerLog log;
	log.picker = p;
	p->color_changed_signal.connect(&log, &PickerLog::changed);
	EXPECT_EQ(p->get_slider(3), nullptr);
	EXPECT_EQ(p->get_slider(0)->get_range()->get_max(), 255);
	EXPECT_EQ(p->get_slider(0)->get_range()->get_step(), 1);
	EXPECT_GE(p->get_slider(0)->get_minimum_size().x, 100);
	EXPECT_GE(p->get_swatch()->get_minimum_size().x, 50);
	// The colour's own a and the separate alpha are two values: 40 goes into the colour and 9 into
	// get_alpha(). Setting them from code sends no signal.
	p->set_color(Color(1, 2, 3, 40), 9);
	EXPECT_EQ(log.joined(), "");
	EXPECT_EQ(p->get_alpha(), 9);
	EXPECT_EQ(p->get_slider(1)->get_range()->get(), 2);
	// Step 1 rounds 100.4 to 100. This picker has no alpha slider, so a slider change reports
	// alpha 255 in place of 9, while the colour keeps its a of 40.
	p->get_slider(0)->get_range()->set(100.4);
	EXPECT_EQ(log.joined(), "100,2,3,40 a255 swatch100");

	ColorPicker *pa = add(memnew(ColorPicker(true)), Rect(Point(10, 100), Point(300, 100)));
	PickerLog alog;
	alog.picker = pa;
	pa->color_changed_signal.connect(&alog, &PickerLog::changed);
	pa->get_slider(3)->get_range()->set(77);
	EXPECT_EQ(alog.joined(), "0,0,0,255 a77 swatch0");
	EXPECT_EQ(pa->get_swatch()->get_color().a, 255);

	// A translucent colour blends the swatch over what lies below.
	pass();
	Point spot = p->get_swatch()->get_global_pos() + Point(5, 5);
	p->set_color(Color(200, 0, 0, 0), 255);
	paint();
	// With a at 0 the swatch adds nothing, so this pixel is the background that the half
	// transparent case mixes with.
	Color below = painter.pixel(spot.x, spot.y);
	p->set_color(Color(200, 0, 0, 255), 255);
	paint();
	EXPECT_EQ(painter.pixel(spot.x, spot.y), Color(200, 0, 0, 255));
	p->set_color(Color(200, 0, 0, 128), 255);
	paint();
	Color half = painter.pixel(spot.x, spot.y);
	// With a at 128 the result is 128/255 of the swatch and 127/255 of the background: over a
	// background red of 0 that gives 25600 / 255 = 100. The 2 allows for rounding.
	EXPECT_NEAR(half.r, (below.r * 127 + 200 * 128) / 255, 2);
}

struct FileDialogTest : GuiCompositeTest {
	DirAccess *(*saved_dir)() = nullptr;
	FileSystem *(*saved_fs)() = nullptr;
	TempDir dir;
	std::string root;
	FileDialog *d = nullptr;
	DialogLog log;

	void SetUp() override {
		GuiCompositeTest::SetUp();
		saved_dir = DirAccess::instance_func;
		saved_fs = FileSystem::instance_func;
		// Both factories must be in place before the dialog is made, because its constructor asks
		// for the file system.
		DirAccessDirent::set_as_default();
		FileSystem_DirAccess::set_as_default();
		char buf[PATH_MAX];
		// Resolves symbolic links, since the dialog's paths are compared with this text; if that
		// fails the unresolved path is used.
		root = realpath(dir.str().c_str(), buf) ? buf : dir.str();
		d = memnew(FileDialog(&window));
		log.watched = d;
		d->file_activated_signal.connect(&log, &DialogLog::text);
		d->dir_selected_signal.connect(&log, &DialogLog::text);
	}
	void TearDown() override {
		memdelete(d);
		DirAccess::instance_func = saved_dir;
		FileSystem::instance_func = saved_fs;
	}
	void file(const std::string &p_name) { TempDir::write(dir / p_name, { 'x' }); }
	void subdir(const std::string &p_name) { ASSERT_EQ(mkdir((dir / p_name).c_str(), 0775), 0); }
	std::string listing() {
		std::string out;
		for (int i = 0; i < d->get_file_list()->get_size(); i++) {
			out += (i ? "|" : "") + str(d->get_file_list()->get_string(i));
		}
		return out;
	}
	int index_of(const std::string &p_entry) {
		for (int i = 0; i < d->get_file_list()->get_size(); i++) {
			if (str(d->get_file_list()->get_string(i)) == p_entry) {
				return i;
			}
		}
		return -1;
	}
	// Maps each name directly inside the root to its last write time, so an added, removed,
	// renamed or rewritten entry makes two snapshots differ.
	std::map<std::string, long long> snapshot() {
		std::map<std::string, long long> out;
		for (const auto &e : std::filesystem::directory_iterator(root)) {
			out[e.path().filename().string()] = (long long)e.last_write_time().time_since_epoch().count();
		}
		return out;
	}
};

TEST_F(FileDialogTest, TextsFiltersAndModes) {
	EXPECT_EQ(d->get_window_box()->get_window_top()->get_text(), "File Dialog");
	EXPECT_EQ(d->get_ok_button()->get_text(), "Open");
	EXPECT_EQ(d->get_file_list()->get_size(), 0); // nothing listed before use
	d->set_dir(String::utf8(root.c_str()));
	d->add_filter("Pictures", "*.png");
	d->add_filter("Photos", "*.jpg");
	ComboBox *fb = d->get_filter_box();
	// The two filters are sorted by name and framed by two fixed lines: one that combines their
	// patterns and one that turns filtering off.
	ASSERT_EQ(fb->get_size(), 4);
	EXPECT_EQ(fb->get_string(0), "All ( *.jpg,*.png )");
	EXPECT_EQ(fb->get_string(1), "Photos ( *.jpg )");
	EXPECT_EQ(fb->get_string(2), "Pictures ( *.png )");
	EXPECT_EQ(fb->get_string(3), "No Filter ( All Files )");
	struct Case {
		FileDialog::FileMode mode;
		const char *button, *title;
	} cases[] = {
		{ FileDialog::MODE_OPEN, "Load", "File Dialog - Load" },
		{ FileDialog::MODE_OPEN_MULTI, "Load", "File Dialog - Load" },
		{ FileDialog::MODE_OPEN_DIR, "Load", "File Dialog - Pick Directory" },
		{ FileDialog::MODE_SAVE, "Save", "File Dialog - Save" },
	};
	for (const Case &k : cases) {
		d->show(k.mode);
		EXPECT_EQ(d->get_ok_button()->get_text(), k.button);
		EXPECT_EQ(d->get_window_box()->get_window_top()->get_text(), k.title);
		EXPECT_EQ(d->get_mode(), k.mode);
	}
}

TEST_F(FileDialogTest, ListingAndFilters) {
	file("A.PNG");
	file("x.png.bak");
	file("b.txt");
	file(".hidden");
	file("9lives");
	subdir("sub");
	subdir("0dir");
	d->set_dir(String::utf8(root.c_str()));
	// Directories get a leading space and a trailing slash; the space sorts before letters and
	// digits and keeps them on top. The dot file is not listed.
	EXPECT_EQ(listing(), " ../| 0dir/| sub/|9lives|A.PNG|b.txt|x.png.bak");
	d->add_filter("Pictures", "*.png");
	// The pattern ignores case, which lets A.PNG through, and matches inside the name, which lets
	// x.png.bak through.
	EXPECT_EQ(listing(), " ../| 0dir/| sub/|A.PNG|x.png.bak");
	d->get_filter_box()->select(2); // No Filter
	EXPECT_EQ(listing(), " ../| 0dir/| sub/|9lives|A.PNG|b.txt|x.png.bak");
	d->clear_filter_list();
	// A bare * lets no file through, unlike No Filter; directories are shown regardless.
	d->add_filter("Stars", "*");
	EXPECT_EQ(listing(), " ../| 0dir/| sub/");

	d->show(FileDialog::MODE_OPEN_DIR);
	EXPECT_EQ(listing(), " ../| 0dir/| sub/");
	d->open_slot(index_of(" sub/"));
	EXPECT_EQ(str(d->get_dir()), root + "/sub");
	d->ok_pressed();
	EXPECT_EQ(log.joined(), "text " + root + "/sub hidden");

	// A path that cannot be entered leaves the directory and shows it again.
	d->get_path_edit()->set_text("/no/such/place");
	d->get_path_edit()->text_enter_signal.call("/no/such/place");
	EXPECT_EQ(str(d->get_dir()), root + "/sub");
	EXPECT_EQ(str(d->get_path_edit()->get_text()), root + "/sub");
}

TEST_F(FileDialogTest, AcceptingPerMode) {
	file("a.png");
	d->set_dir(String::utf8(root.c_str()));
	d->show(FileDialog::MODE_OPEN);
	d->get_file_edit()->set_text("missing");
	d->ok_pressed();
	EXPECT_TRUE(d->is_visible());
	EXPECT_EQ(log.joined(), "");
	EXPECT_EQ(d->get_file_count(), 0);
	EXPECT_EQ(d->get_file(0), "");
	EXPECT_EQ(d->get_path(0), "");

	d->show(FileDialog::MODE_SAVE);
	d->ok_pressed();
	// show() has emptied the name left from before, so the result is the directory, a slash and
	// nothing more.
	EXPECT_EQ(log.joined(), "text " + root + "/ hidden");
	log.clear();
	d->show(FileDialog::MODE_SAVE);
	d->get_file_edit()->set_text("new.txt");
	d->get_file_edit()->text_enter_signal.call("new.txt");
	EXPECT_EQ(log.joined(), "text " + root + "/new.txt hidden");
	EXPECT_FALSE(std::filesystem::exists(root + "/new.txt"));

	d->show(FileDialog::MODE_OPEN_MULTI);
	d->get_file_list()->select(index_of("a.png"));
	EXPECT_EQ(d->get_file_count(), 1);
	EXPECT_EQ(d->get_file(0), "a.png");
	EXPECT_EQ(str(d->get_path(0)), root + "/a.png");

	d->set_dir("/");
	d->show(FileDialog::MODE_SAVE);
	d->get_file_edit()->set_text("n");
	log.clear();
	d->ok_pressed();
	// Directory and name are joined with a slash without looking at how the directory ends, so "/"
	// and "n" give "//n".
	EXPECT_EQ(log.joined(), "text //n hidden");
}

TEST_F(FileDialogTest, HostileNames) {
	// Names that could be mistaken for something else: leading spaces as on directory entries,
	// pattern characters, a backslash, a line break, UTF-8 bytes and 255 characters, the usual
	// limit for a file name.
	const std::vector<std::string> names = {
		" lead", "trail ", "-dash", "*", "?", "back\\slash", " ..\\", "new\nline", "\xD0\x96ide", std::string(255, 'n'),
	};
	for (const std::string &n : names) {
		file(n);
	}
	subdir("a b");
	const auto before = snapshot();
	d->set_dir(String::utf8(root.c_str()));
	d->show(FileDialog::MODE_OPEN);
	EXPECT_GE(index_of(" a b/"), 0);
	for (const std::string &n : names) {
		SCOPED_TRACE(n);
		int i = index_of(n);
		ASSERT_GE(i, 0);
		d->get_file_list()->set_cursor_pos(i);
		EXPECT_EQ(str(d->get_file_edit()->get_text()), n);
		log.clear();
		d->show(FileDialog::MODE_OPEN);
		i = index_of(n);
		d->get_file_list()->set_cursor_pos(i);
		d->open_slot(i);
		EXPECT_EQ(log.joined(), "text " + root + "/" + n + " hidden");
		// Opening the entry must pick a file and not change the directory, even for the name that
		// resembles the parent entry.
		EXPECT_EQ(str(d->get_dir()), root);
	}
	// The whole round has only read: no entry was added, removed or written.
	EXPECT_EQ(snapshot(), before);
}

TEST_F(FileDialogTest, NoFactoryMeansNoFileSystem) {
	// Set after SetUp made its own dialog, so the missing factory affects the second one only;
	// TearDown restores it.
	FileSystem::instance_func = nullptr;
	ErrorCapture errors;
	FileDialog *bare = memnew(FileDialog(&window));
	EXPECT_EQ(errors.count(), 1u);
	EXPECT_EQ(gui_message(errors.last()), "No file system to browse");
	bare->show(FileDialog::MODE_SAVE);
	bare->ok_pressed();
	EXPECT_TRUE(bare->is_visible());
	EXPECT_EQ(bare->get_file_list()->get_size(), 0);
	memdelete(bare);
}

} // namespace
