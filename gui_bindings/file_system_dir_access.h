#ifndef GUI_BINDINGS_FILE_SYSTEM_DIR_ACCESS_H
#define GUI_BINDINGS_FILE_SYSTEM_DIR_ACCESS_H

// The GUI toolkit's file system over the engine's directory access. For now
// only what start-up needs of it: it can be made the toolkit's file system.
class FileSystem_DirAccess {
public:
	static void set_as_default();
};

#endif
