#ifndef DRIVERS_LIBC_SHELL_POSIX_H
#define DRIVERS_LIBC_SHELL_POSIX_H

#include "os/shell.h"

// Opens documents through KDE's "kfmclient exec". Under GNOME, or outside
// KDE, it does nothing. The clipboard is not connected.
class ShellPosix : public Shell {
public:
	// Runs kfmclient with p_path as one argument of its own (no shell sees
	// it, so quotes, blanks and ";" reach kfmclient as they are) and waits
	// for it; its result is ignored.
	void execute(String p_path) override;
};

#endif
