#include "fileio/audio_loader.h"

#include "os/file_access.h"
#include "os/memory.h"
#include "os/override_watch.h"
#include "types/error_macros.h"

AudioFormatLoader *AudioLoader::loader[AudioLoader::MAX_LOADERS] = {};
int AudioLoader::loader_count = 0;

int AudioLoader::load_sample(String p_path, FileAccess *p_file) {
	FileAccess *f = p_file;
	if (!f) {
		f = FileAccess::create();
		ERR_FAIL_COND_V(!f, -1, "!f", "-1");
	}
	// A loader or file a script implements that fails ends the search: the
	// next loader would read a file that has failed.
	OverrideWatch watch;
	int ret = -1;
	for (int i = 0; i < loader_count && !watch.failed(); i++) {
		ret = loader[i]->load_sample(p_path, f);
		if (ret != -1) {
			break;
		}
	}
	if (watch.failed()) {
		// A failed loader's default answer names no sample it made.
		ret = -1;
	}
	if (!p_file) {
		memdelete(f);
	}
	return ret;
}

void AudioLoader::add_audio_format_loader(AudioFormatLoader *p_loader) {
	ERR_FAIL_COND(loader_count == MAX_LOADERS, "loader_count==MAX_LOADERS");
	ERR_FAIL_COND(!p_loader, "!p_loader");
	loader[loader_count++] = p_loader;
}
