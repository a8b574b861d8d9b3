#ifndef FILEIO_AUDIO_LOADER_H
#define FILEIO_AUDIO_LOADER_H

#include "types/string/ustring.h"

class FileAccess;

// One sound file format.
class AudioFormatLoader {
public:
	// Reads the file into the audio sample store; the sample ID, or -1 when
	// the file is not read (and then no sample is left behind).
	virtual int load_sample(String p_path, FileAccess *p_file) = 0;
	virtual ~AudioFormatLoader() {}
};

// The registry every sound file is read through. Loaders stay registered
// for the life of the program and belong to whoever created them.
class AudioLoader {
public:
	enum {
		MAX_LOADERS = 8
	};

private:
	static AudioFormatLoader *loader[MAX_LOADERS];
	static int loader_count;

public:
	// Asks the loaders in registration order until one answers other than
	// -1. Without p_file a file object is made for the call and destroyed
	// before returning. A call of a loader or of the file that a script
	// implements that failed ends the search: -1.
	static int load_sample(String p_path, FileAccess *p_file = nullptr);
	static void add_audio_format_loader(AudioFormatLoader *p_loader);
};

#endif
