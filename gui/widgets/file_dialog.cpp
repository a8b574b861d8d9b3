/*
 * Builds the dialog's widgets and drives them from a FileSystem, which holds the current
 * directory. Changes of path, drive, filter or directory end in update_file_list, which reads the
 * directory afresh and rebuilds the rows and the path field from it. A selected file name goes
 * into file_edit, and ok_pressed turns that field, the list's selection or the current directory
 * into the answer for the mode. show sets the mode first, since the filter box, the list and the
 * answer depend on it.
 */
#include "gui/widgets/file_dialog.h"

#include <algorithm>
#include <vector>

#include "gui/base/file_system.h"
#include "gui/containers/box_container.h"
#include "gui/containers/center_container.h"
#include "gui/widgets/button.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/line_edit.h"
#include "gui/widgets/list.h"
#include "gui/widgets/margin_group.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/window_box.h"
#include "os/memory.h"

namespace GUI {

// A directory entry is " name/"; a POSIX file name cannot hold "/", so only
// directory entries end with it, whatever else the name holds.
static bool is_dir_entry(const String &p_entry) {
	return p_entry.length() > 0 && p_entry[p_entry.length() - 1] == '/';
}

// Only the modes that take their answer from the list's selection report it
// through get_file_count, get_file and get_path.
static bool answers_from_list(FileDialog::FileMode p_mode) {
	return p_mode == FileDialog::MODE_OPEN_MULTI || p_mode == FileDialog::MODE_OPEN_DIR;
}

FileDialog::FileDialog(Window *p_parent) :
		Window(p_parent, MODE_POPUP, SIZE_TOPLEVEL_CENTER),
		mode(MODE_OPEN),
		filesystem(nullptr),
		filters(nullptr),
		updating_drives(false),
		owns_filesystem(true) {
	window_box = memnew(WindowBox("File Dialog", true));
	set_root_frame(window_box);

	MarginGroup *path_group = memnew(MarginGroup("Path"));
	window_box->add_frame(path_group, 0);
	HBoxContainer *path_hb = memnew(HBoxContainer);
	path_group->add_frame(path_hb, 0);
	path_edit = memnew(LineEdit(String(), false));
	path_hb->add_frame(path_edit, 7);
	drive_box = memnew(ComboBox(ComboBox::MODE_SELECT));
	path_hb->add_frame(drive_box, 1);

	MarginGroup *list_group = memnew(MarginGroup("Directories & Files"));
	window_box->add_frame(list_group, 1);
	HBoxContainer *list_hb = memnew(HBoxContainer);
	list_group->add_frame(list_hb, 1);
	file_list = memnew(List);
	list_hb->add_frame(file_list, 1);
	VScrollBar *bar = memnew(VScrollBar);
	list_hb->add_frame(bar, 0);
	// The scroll bar shares the list's range, so the two scroll together.
	bar->set_range(file_list->get_range(), false);
	bar->set_auto_hide(true);

	filter_group = memnew(MarginGroup("Filter"));
	window_box->add_frame(filter_group, 0);
	filter_box = memnew(ComboBox(ComboBox::MODE_SELECT));
	filter_group->add_frame(filter_box, 0);
	filter_group->hide();

	// Stays empty here; get_extra_vb hands it out so that callers can put frames of their own
	// between the filter and the file name.
	extra_vb = memnew(VBoxContainer);
	window_box->add_frame(extra_vb, 0);

	file_group = memnew(MarginGroup("Selected file"));
	window_box->add_frame(file_group, 0);
	file_edit = memnew(LineEdit(String(), false));
	file_group->add_frame(file_edit, 0);

	CenterContainer *cc = memnew(CenterContainer);
	window_box->add_frame(cc, 0);
	ok_button = memnew(Button("Open", -1));
	cc->set_frame(ok_button);

	path_edit->text_enter_signal.connect(this, &FileDialog::path_lineedit_changed);
	drive_box->selected_signal.connect(this, &FileDialog::drive_changed);
	filter_box->selected_signal.connect(this, &FileDialog::filter_type_changed);
	file_edit->text_enter_signal.connect(this, &FileDialog::ok_pressed_s);
	ok_button->pressed_signal.connect(this, &FileDialog::ok_pressed);
	file_list->selected_signal.connect(this, &FileDialog::file_selected_slot);
	file_list->activated_signal.connect(this, &FileDialog::open_slot);
	file_list->cursor_changed_signal.connect(this, &FileDialog::file_selected_slot);

	// A file system made by the factory belongs to the dialog, as owns_filesystem starts true; the
	// destructor frees it.
	if (FileSystem::instance_func) {
		filesystem = FileSystem::instance_func();
	} else {
		// Without a factory the dialog browses nothing until it is given a
		// file system.
		GUI_ERR_PRINT("No file system to browse");
	}
}

FileDialog::~FileDialog() {
	if (owns_filesystem && filesystem) {
		memdelete(filesystem);
	}
	filesystem = nullptr;
	free_filters();
}

bool FileDialog::ignore_filter() {
	return false;
}

void FileDialog::file_selected(String) {}

void FileDialog::free_filters() {
	while (filters) {
		FilterNode *n = filters->next;
		memdelete(filters);
		filters = n;
	}
}

// The order matters: update_filter_list and update_file_list read the mode, and the file list also
// reads the selection that the filter box has just been given.
void FileDialog::show(FileMode p_mode) {
	mode = p_mode;
	ok_button->set_text(mode == MODE_SAVE ? "Save" : "Load");
	file_list->set_multi_mode(mode == MODE_OPEN_MULTI);
	if (answers_from_list(mode)) {
		file_group->hide();
	} else {
		file_group->show();
	}
	file_edit->clear();
	file_list->get_focus();
	const char *title = mode == MODE_OPEN_DIR ? "File Dialog - Pick Directory" : (mode == MODE_SAVE ? "File Dialog - Save" : "File Dialog - Load");
	window_box->get_window_top()->set_text(title);
	update_filter_list();
	update_file_list();
	Window::show();
}

void FileDialog::set_dir(const String &p_path) {
	if (!filesystem) {
		return;
	}
	// A result of 0 counts as success; on failure the list keeps showing the directory it had.
	if (!filesystem->change_dir(p_path)) {
		update_file_list();
	}
}

String FileDialog::get_dir() {
	return filesystem ? filesystem->get_current_dir() : String();
}

void FileDialog::add_filter(const String &p_name, const String &p_pattern) {
	FilterNode *n = memnew(FilterNode);
	n->name = p_name;
	n->pattern = p_pattern;
	// The star is taken out because the pattern is looked for as plain text: "*.png" is kept as
	// ".png". Texts for the user put the star back.
	n->pattern.replace("*", "");
	// New filters go to the front, so the filter box shows the latest one first. update_file_list
	// walks the same chain, which keeps box rows and nodes in the same order.
	n->next = filters;
	filters = n;
	update_filter_list();
	update_file_list();
}

void FileDialog::clear_filter_list() {
	free_filters();
	update_filter_list();
}

// Row 0 stands for all filters together, then comes one row per filter, and the last row switches
// filtering off. update_file_list counts on this layout. Refilling the box selects row 0 again.
void FileDialog::update_filter_list() {
	if (!filters || mode == MODE_OPEN_DIR) {
		filter_group->hide();
		return;
	}
	String all = "All ( ";
	for (FilterNode *f = filters; f; f = f->next) {
		if (f != filters) {
			all += ",";
		}
		all += "*" + f->pattern;
	}
	all += " )";
	filter_box->clear();
	filter_box->add_string(all);
	for (FilterNode *f = filters; f; f = f->next) {
		filter_box->add_string(f->name + " ( *" + f->pattern + " )");
	}
	filter_group->show();
	filter_box->add_string("No Filter ( All Files )");
}

void FileDialog::update_file_list() {
	if (!filesystem) {
		file_list->clear();
		return;
	}
	const String cur = filesystem->get_current_dir();
	const int drives = filesystem->get_drive_count();
	if (drives > 0) {
		drive_box->clear();
		drive_box->show();
		// Filling the box and selecting a drive may signal a selection; the flag makes
		// drive_changed ignore it, which would otherwise change the directory and start this
		// method again.
		updating_drives = true;
		int found = -1;
		for (int i = 0; i < drives; i++) {
			String d = filesystem->get_drive(i);
			drive_box->add_string(d);
			// A drive matches if the current directory begins with it; if several do, the last one
			// is shown.
			if (cur.findn(d) == 0) {
				found = i;
			}
		}
		if (found >= 0) {
			drive_box->select(found);
		}
		updating_drives = false;
	} else {
		drive_box->hide();
	}

	file_list->clear();
	// Turns the selected row into a filter index. With two filters the box has 4 rows, so count is
	// 2: row 0 gives f = -1, which tries all filters, rows 1 and 2 give 0 and 1, and row 3 gives
	// 2, which is not below count and so lets all files through.
	const int f = filter_box->get_selected() - 1;
	const int count = filter_box->get_size() - 2;
	const bool filtering = filters && f < count && !ignore_filter();
	// The entries are sorted once, then appended: the same order as
	// inserting each in its sorted place (ties keep the order they came
	// in), without a walk of the list per entry.
	std::vector<String> entries;
	filesystem->list_dir_begin();
	while (true) {
		bool is_dir = false;
		String name = filesystem->get_next(&is_dir);
		// An empty name marks the end of the directory.
		if (name.empty()) {
			break;
		}
		// Names with a leading dot are hidden only on a file system without drives. ".." is kept,
		// as it is the row that leads up.
		if (name != ".." && name[0] == '.' && drives == 0) {
			continue;
		}
		if (is_dir) {
			// The leading space sorts directories ahead of names that begin with a letter or
			// digit, and the slash is what is_dir_entry looks for. open_slot takes both off again.
			entries.push_back(" " + name + "/");
			continue;
		}
		if (mode == MODE_OPEN_DIR) {
			continue;
		}
		if (filtering) {
			bool pass = false;
			int idx = 0;
			for (FilterNode *n = filters; n; n = n->next, idx++) {
				// The pattern may stand anywhere in the name, so ".png" also accepts "a.png.bak".
				if ((f == -1 || f == idx) && !n->pattern.empty() && name.findn(n->pattern) != -1) {
					pass = true;
					break;
				}
			}
			if (!pass) {
				continue;
			}
		}
		entries.push_back(name);
	}
	filesystem->list_dir_end();
	std::stable_sort(entries.begin(), entries.end(), [](const String &p_a, const String &p_b) { return p_a.nocasecmp_to(p_b) < 0; });
	for (const String &entry : entries) {
		file_list->add_string(entry);
	}
	path_edit->set_text(cur);
	file_list->set_cursor_pos(0);
}

void FileDialog::set_incremental_search(bool p_enabled) {
	file_list->set_incremental_search(p_enabled);
}

void FileDialog::set_custom_filesystem(FileSystem *p_filesystem, bool p_owned) {
	if (!p_filesystem) {
		return;
	}
	// Handing in the current file system again must not free it; that call only changes who owns
	// it.
	if (owns_filesystem && filesystem && filesystem != p_filesystem) {
		memdelete(filesystem);
	}
	filesystem = p_filesystem;
	owns_filesystem = p_owned;
	update_file_list();
}

int FileDialog::get_file_count() {
	if (!answers_from_list(mode)) {
		return 0;
	}
	return file_list->get_selection_size();
}

// p_index counts within the selection, below get_file_count(), and is not a row of the list.
String FileDialog::get_file(int p_index) {
	if (!answers_from_list(mode)) {
		return String();
	}
	return file_list->get_selected_string(p_index);
}

String FileDialog::get_path(int p_index) {
	if (!answers_from_list(mode)) {
		return String();
	}
	return get_dir() + "/" + file_list->get_selected_string(p_index);
}

// Each mode hides the dialog before it signals, so a listener can show it again without having it
// hidden afterwards. MODE_OPEN alone checks that the file exists, and otherwise stays open without
// a signal; MODE_SAVE passes the name on either way, as it may be a new file.
void FileDialog::ok_pressed() {
	if (!filesystem) {
		return;
	}
	const String path = filesystem->get_current_dir() + "/" + file_edit->get_text();
	switch (mode) {
		case MODE_OPEN:
			if (filesystem->file_exists(path)) {
				hide();
				file_activated_signal.call(path);
			}
			break;
		case MODE_OPEN_MULTI:
			hide();
			// The signal carries no names; the listener fetches them with get_file_count, get_file
			// and get_path.
			multi_file_activated_signal.call();
			break;
		case MODE_OPEN_DIR:
			hide();
			dir_selected_signal.call(filesystem->get_current_dir());
			break;
		case MODE_SAVE:
			hide();
			file_activated_signal.call(path);
			break;
	}
}

void FileDialog::ok_pressed_s(String) {
	ok_pressed();
}

void FileDialog::path_lineedit_changed(String p_text) {
	if (!filesystem) {
		return;
	}
	// The list is rebuilt even if the change fails, which puts the real directory back into the
	// path field in place of the typed one.
	filesystem->change_dir(p_text);
	update_file_list();
}

void FileDialog::drive_changed(int p_index) {
	if (updating_drives || !filesystem) {
		return;
	}
	filesystem->change_dir(filesystem->get_drive(p_index));
	update_file_list();
}

void FileDialog::filter_type_changed(int) {
	update_file_list();
}

void FileDialog::file_selected_slot(int p_index) {
	String text = file_list->get_string(p_index);
	// Directory rows leave file_edit alone, so a name typed for saving survives while the user
	// moves through directories.
	if (text.empty() || is_dir_entry(text)) {
		return;
	}
	file_edit->set_text(text);
	file_selected(text);
}

void FileDialog::open_slot(int p_index) {
	String text = file_list->get_string(p_index);
	if (is_dir_entry(text)) {
		if (filesystem) {
			// Drops the leading space and the slash: " src/" has length 5, so 3 characters from
			// position 1 give "src".
			String name = text.substr(1, text.length() - 2);
			filesystem->change_dir(name);
			update_file_list();
		}
		return;
	}
	// ok_pressed reads file_edit, not p_index, so the file's name has to be there already from
	// file_selected_slot.
	ok_pressed();
}

} // namespace GUI
