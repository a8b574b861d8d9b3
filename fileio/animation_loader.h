#ifndef FILEIO_ANIMATION_LOADER_H
#define FILEIO_ANIMATION_LOADER_H

#include "types/iapi/iref.h"
#include "types/string/ustring.h"

class Animation;
class FileAccess;

// One animation file format. The engine ships none.
class AnimationFormatLoader {
public:
	// The animation the file holds; null when this loader does not read it.
	virtual IRef<Animation> load_animation(String p_path, FileAccess *p_file) = 0;
	virtual ~AnimationFormatLoader() {}
};

// The registry animations are read through. Loaders stay registered for the
// life of the program and belong to whoever created them.
class AnimationLoader {
public:
	enum {
		MAX_LOADERS = 8
	};

private:
	static AnimationFormatLoader *loader[MAX_LOADERS];
	static int loader_count;

public:
	// Asks the loaders in registration order until one answers an animation;
	// null when none does. Without p_file a file object is made for the
	// call and destroyed before returning. A call of a loader or of the file
	// that a script implements that failed ends the search: null.
	static IRef<Animation> load_animation(String p_path, FileAccess *p_file = nullptr);
	static void add_animation_format_loader(AnimationFormatLoader *p_loader);
};

#endif
