/*
 * Declares a file dialog whose result depends on the mode passed to show. The caller connects the
 * signals, shows the dialog and gets a path, a directory or a bare notice, after which the
 * selection can be queried. The widgets are created in the constructor and joined into one frame
 * tree, while the file system and the filter chain are held separately and released by the
 * destructor.
 */
#ifndef GUI_WIDGETS_FILE_DIALOG_H
#define GUI_WIDGETS_FILE_DIALOG_H

#include "gui/base/window.h"

namespace GUI {

class WindowBox;
class VBoxContainer;
class ComboBox;
class LineEdit;
class List;
class MarginGroup;
class Button;
class FileSystem;

// A popup window to pick a file, several entries, a directory or a name to
// save under, browsing a GUI::FileSystem; it never writes anything itself.
class FileDialog : public Window {
public:
	enum FileMode {
		MODE_OPEN = 0,
		MODE_OPEN_MULTI = 1,
		MODE_OPEN_DIR = 2,
		MODE_SAVE = 3
	};

private:
	// A node of the singly linked filter chain, which the dialog owns and free_filters deletes.
	struct FilterNode {
		String name;
		String pattern;
		FilterNode *next;
	};

	WindowBox *window_box;
	VBoxContainer *extra_vb;
	ComboBox *drive_box;
	LineEdit *path_edit;
	List *file_list;
	MarginGroup *file_group;
	LineEdit *file_edit;
	Button *ok_button;
	MarginGroup *filter_group;
	ComboBox *filter_box;
	FileMode mode;
	FileSystem *filesystem;
	FilterNode *filters;
	// True while update_file_list refills drive_box, so that drive_changed does not take this for
	// a choice by the user.
	bool updating_drives;
	// Tells whether the dialog deletes filesystem when it is replaced or the dialog is destroyed.
	bool owns_filesystem;

	void free_filters();

public:
	Signal<Method1<String> > file_on_cursor_signal;
	// Carries the full path, in MODE_OPEN and MODE_SAVE.
	Signal<Method1<String> > file_activated_signal;
	// Carries the directory being browsed, not a selected row.
	Signal<Method1<String> > dir_selected_signal;
	Signal<Method> multi_file_activated_signal;

	// A subclass that returns true gets all files listed, whatever the filter box says.
	virtual bool ignore_filter();
	// Hook for subclasses, called with the bare name when a file, not a directory, is selected; it
	// does nothing here.
	virtual void file_selected(String p_file);

	void show(FileMode p_mode);
	FileMode get_mode() const { return mode; }
	void set_dir(const String &p_path);
	String get_dir();
	void add_filter(const String &p_name, const String &p_pattern);
	void clear_filter_list();
	void update_file_list();
	void set_incremental_search(bool p_enabled);
	// Null is ignored. With p_owned false the caller keeps the file system and must let it outlive
	// its use here.
	void set_custom_filesystem(FileSystem *p_filesystem, bool p_owned);
	FileSystem *get_filesystem() const { return filesystem; }
	int get_file_count();
	String get_file(int p_index);
	String get_path(int p_index);
	WindowBox *get_window_box() { return window_box; }
	VBoxContainer *get_extra_vb() { return extra_vb; }
	void ok_pressed();

	// The connected handlers.
	void path_lineedit_changed(String p_text);
	void drive_changed(int p_index);
	void filter_type_changed(int p_index);
	void file_selected_slot(int p_index);
	void open_slot(int p_index);
	void ok_pressed_s(String p_text);
	void update_filter_list();

	// Inspection for callers and tests.
	List *get_file_list() { return file_list; }
	LineEdit *get_path_edit() { return path_edit; }
	LineEdit *get_file_edit() { return file_edit; }
	ComboBox *get_filter_box() { return filter_box; }
	ComboBox *get_drive_box() { return drive_box; }
	MarginGroup *get_filter_group() { return filter_group; }
	MarginGroup *get_file_group() { return file_group; }
	Button *get_ok_button() { return ok_button; }

	explicit FileDialog(Window *p_parent);
	~FileDialog() override;
};

} // namespace GUI

#endif
