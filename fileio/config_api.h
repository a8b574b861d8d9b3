#ifndef FILEIO_CONFIG_API_H
#define FILEIO_CONFIG_API_H

#include "types/signals/signals.h"
#include "types/string/ustring.h"

// INI-style configuration files. A reader announces what it finds through
// the four reading signals; a writer emits write_entry_signal once, and its
// handlers write the content with set_section and add_entry on the same
// object.
class ConfigApi {
public:
	// Section (empty before the first header), key, value.
	Signal<Method3<String, String, String>> read_entry_signal;
	Signal<Method1<String>> read_section_begin_signal;
	Signal<Method1<String>> read_section_end_signal;
	Signal<Method> read_finished_signal;
	Signal<Method> write_entry_signal;

	virtual void set_section(String p_name) = 0;
	virtual void add_entry(String p_key, String p_value, String p_comment) = 0;
	virtual Error save() = 0;
	virtual Error load() = 0;

	virtual ~ConfigApi() {}
};

#endif
