/*
 * Keeps settings in a table seeded with defaults and expands virtual path prefixes from them.
 * Loading a file connects load_option to the reader's entry signal, so each entry is typed from
 * its text and replaces any value under the same path. Constructing a store also installs a
 * translation hook, which looks up the current store on each call instead of holding on to one.
 */
#include "types/global_vars.h"

#include "fileio/config_file.h"
#include "os/file_access.h"
#include "os/memory.h"
#include "os/path_translate.h"

namespace {
String translate_through_store(const String &p_path) {
	// The destructor leaves the hook installed, so this can run with no store left.
	GlobalVars *store = GlobalVars::get_singleton();
	if (!store) {
		return p_path;
	}
	return store->translate_path(p_path);
}
} // namespace

GlobalVars *GlobalVars::get_singleton() {
	return SingletonStack<GlobalVars>::get();
}

GlobalVars::GlobalVars() :
		singleton_entry(this) {
	path_translate_func = translate_through_store;

	// The order fixes each entry's place in its bucket chain, and so the
	// order of the property list.
	vars.set("path/resources", ".");
	vars.set("path/textures", "textures");
	vars.set("path/db", "db_sqlite");
	vars.set("path/scripts", "./scripts");
	vars.set("iapi_db_type", "sqlite");
	vars.set("sqlite_db_file", "sqlite.db");
	vars.set("http_resource_host", "localhost");
	vars.set("http_resource_port", 80);
	vars.set("audio/sample_ram", 33554432);
	vars.set("audio/sw_mixing_rate", 44100);
	vars.set("audio/sw_bits", 16);
	vars.set("audio/sw_stereo", true);
	vars.set("audio/sw_buffer_size", 1024);
	vars.set("audio/sw_gain", 0.7);
	vars.set("render/render_list_size_kb", 6144);
	vars.set("render/render_list_elements", 32768);
}

// Members are destroyed in reverse order, vars before singleton_entry, so the entry has to leave
// here, while the table still exists.
GlobalVars::~GlobalVars() {
	// Out of reach before anything of it goes.
	singleton_entry.leave();
}

String GlobalVars::get_type() const {
	return "GlobalVars";
}

bool GlobalVars::is_type(String p_type) const {
	if (p_type == "GlobalVars") {
		return true;
	}
	return IAPI::is_type(p_type);
}

void GlobalVars::set(String p_path, const Variant &p_value) {
	vars.set(p_path, p_value);
}

Variant GlobalVars::get(String p_path) const {
	const Variant *v = vars.getptr(p_path);
	if (!v) {
		return Variant();
	}
	return *v;
}

void GlobalVars::get_property_list(List<PropertyInfo> *p_list) const {
	// Passing null starts the walk and a null key ends it, so an empty table appends nothing.
	for (const String *key = vars.next(nullptr); key; key = vars.next(key)) {
		p_list->push_back(PropertyInfo(vars.get(*key).get_type(), *key, USAGE_DEFAULT));
	}
}

IAPI::PropertyHint GlobalVars::get_property_hint(String p_path) const {
	(void)p_path;
	return PropertyHint();
}

Error GlobalVars::load_from_file(String p_path) {
	FileAccess *file = FileAccess::create();
	if (!file) {
		// FileAccess::create has reported the missing driver.
		return ERR_UNCONFIGURED;
	}
	Error err;
	{
		// The inner scope ends config, which was given the file, before the file is deleted.
		ConfigFile config(file);
		config.set_path(p_path);
		// Connected before load, because entries arrive during it; those stored before an error
		// stay.
		config.read_entry_signal.connect(this, &GlobalVars::load_option);
		err = config.load();
	}
	memdelete(file);
	return err;
}

void GlobalVars::load_option(String p_section, String p_key, String p_value) {
	// Section audio with key sw_bits gives audio/sw_bits, which replaces the default 16.
	String path = p_section.empty() ? p_key : p_section + "/" + p_key;

	Variant value;
	// Quotes are tested first, so a quoted 1.5 stays text while a bare 1.5 becomes a real.
	if (p_value.find("\"") != -1 || p_value.find("'") != -1) {
		// Escaped quotes survive the removal of the quotes as placeholders.
		String text = p_value;
		// For example, "say \"hi\"" loses its outer quotes and ends as say "hi".
		text.replace("\\\"", "\\042");
		text.replace("\\'", "\\039");
		text.replace("\"", "");
		text.replace("'", "");
		text = text.strip_edges();
		text.replace("\\042", "\"");
		text.replace("\\039", "'");
		value = text;
	} else if (p_value.find(".") != -1) {
		value = p_value.to_double();
	} else if (p_value.find("true") != -1 || p_value.find("yes") != -1) {
		value = true;
	} else if (p_value.find("false") != -1 || p_value.find("no") != -1) {
		value = false;
	} else {
		value = p_value.to_int();
	}
	vars.set(path, value);
}

String GlobalVars::translate_path(String p_path) {
	// Every file and directory open comes here; most paths are plain.
	if (p_path.find("://") == -1) {
		return p_path;
	}
	String res = get("path/resources").get_string();
	p_path.replace("tex://", res + "/" + get("path/textures").get_string() + "/");
	p_path.replace("script://", res + "/" + get("path/scripts").get_string() + "/");
	p_path.replace("db://", res + "/" + get("path/db").get_string() + "/");
	p_path.replace("res://", res + "/");
	return p_path;
}
