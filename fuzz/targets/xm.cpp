// An XM module on disk, loaded by the XM stream and played for 2 s through
// the mixer. Nothing may crash, read out of bounds or stay in the sample
// store after the song is released.

#include <cstdio>
#include <cstdlib>

#include "audio/audio_sample_manager_sw.h"
#include "audio/audio_server_sw.h"
#include "audio/audio_stream_xm.h"
#include "fuzz_support.h"
#include "os/memory.h"
#include "types/iapi/iapi_persist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	AudioServerSoftware *server = fuzz_audio_server();
	fuzz_begin();
	std::string path = fuzz_scratch_dir() + "/module.xm";
	if (!fuzz_write_file(path, p_data, p_size)) {
		return 0;
	}
	AudioStreamXM *stream = memnew(AudioStreamXM);
	bool loaded = stream->load_song(String::utf8(path.c_str())) == OK;
	if (loaded) {
		stream->set_status(AudioStream::PLAY);
		static int buffer[2 * 1024];
		for (int i = 0; i < 44100 * 2 / 1024; i++) {
			server->mix(buffer, 1024, 44100);
		}
	}
	memdelete(stream);
	AudioSampleManagerSoftware *store = server->get_sample_manager();
	for (int i = 0; i < MAX_SAMPLES; i++) {
		if (store->check(i)) {
			fprintf(stderr, "sample %d left in the store\n", i);
			abort();
		}
	}
	fuzz_verdict(loaded);
	return 0;
}
