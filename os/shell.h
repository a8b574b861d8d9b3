#ifndef OS_SHELL_H
#define OS_SHELL_H

#include "types/string/ustring.h"

// Opens documents and addresses with the desktop, and holds the clipboard.
// One driver object exists; its base constructor makes it the singleton that
// every user reaches through get_singleton().
class Shell {
	static Shell *singleton;
	// The shell this one replaced as the singleton; given back when this one
	// goes first (a script may make a shell and let it be collected).
	Shell *previous = nullptr;

public:
	static Shell *get_singleton();

	// Opens p_path (a file or an address) with the desktop's file manager.
	virtual void execute(String p_path) = 0;
	// The clipboard; without one, what is put is lost and clipget gives "".
	virtual void clipput(String p_text);
	virtual String clipget();

	Shell();
	virtual ~Shell();
};

#endif
