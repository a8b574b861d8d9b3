// A WAV file on disk, read by the WAV loader into the audio sample store.

#include "audio/audio_sample_manager_sw.h"
#include "fileio/audio_loader_wav.h"
#include "fuzz_support.h"
#include "os/file_access.h"
#include "os/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	// The store's budget: 64 MiB, well inside the fuzzer's allocation bound.
	static AudioSampleManagerSoftware *store = new AudioSampleManagerSoftware(64 << 20);
	fuzz_begin();
	std::string path = fuzz_scratch_dir() + "/sound.wav";
	if (!fuzz_write_file(path, p_data, p_size)) {
		return 0;
	}
	FileAccess *file = FileAccess::create();
	if (!file) {
		return 0;
	}
	AudioFormatLoaderWAV loader;
	int id = loader.load_sample(String::utf8(path.c_str()), file);
	if (file->is_open()) {
		file->close();
	}
	memdelete(file);
	if (id >= 0) {
		store->destroy(id);
	}
	fuzz_verdict(id >= 0);
	return 0;
}
