#ifndef TYPES_GLOBAL_VARS_H
#define TYPES_GLOBAL_VARS_H

#include "types/iapi/iapi.h"
#include "types/singleton_stack.h"
#include "types/string/ustring.h"
#include "types/table.h"
#include "types/variant.h"

// The settings store: setting paths ("audio/sw_gain", or a bare key) to
// values, filled with defaults, loaded from INI-style configuration files,
// and the translator of the virtual path prefixes "res://", "tex://",
// "script://" and "db://" that every file and directory open goes through.
//
// The newest live store is the current one. Destroying it makes the one
// made before it current again (or none), so get_singleton never returns a
// destroyed store; path translation without a store leaves paths unchanged.
class GlobalVars : public IAPI {
	SingletonStack<GlobalVars>::Entry singleton_entry;
	Table<String, Variant, TableHahserDefault, 3, 16> vars;

public:
	static GlobalVars *get_singleton();

	String get_type() const override;
	bool is_type(String p_type) const override;

	// Creates or replaces the entry; emits nothing.
	void set(String p_path, const Variant &p_value) override;
	// A copy of the value; NIL, silently, for an absent path.
	Variant get(String p_path) const override;
	// One record per entry in the table's order, each with USAGE_DEFAULT.
	void get_property_list(List<PropertyInfo> *p_list) const override;
	// Always the empty hint.
	PropertyHint get_property_hint(String p_path) const override;

	// Loads one configuration file (through the installed file driver),
	// storing each entry as it is read; what ConfigFile::load returns.
	Error load_from_file(String p_path);
	// Expands "tex://", "script://", "db://" and then "res://" anywhere in
	// the path, from the current "path/..." settings.
	String translate_path(String p_path);

	// Handler of ConfigFile's entry signal: types the value text (quoted:
	// string; with ".": real; with "true"/"yes": true; with "false"/"no":
	// false; else integer) and stores it under "section/key", or "key"
	// before any section, without going through set.
	void load_option(String p_section, String p_key, String p_value);

	GlobalVars();
	~GlobalVars() override;
};

#endif
