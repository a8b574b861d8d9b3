// An Ogg Vorbis file on disk, opened by the Ogg stream and played: decoded
// into its ring by poll and mixed, a few hundred milliseconds' worth.

#include <cstring>

#include "audio/audio_stream_ogg_vorbis.h"
#include "fuzz_support.h"
#include "os/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	fuzz_audio_server();
	fuzz_begin();
	std::string path = fuzz_scratch_dir() + "/stream.ogg";
	if (!fuzz_write_file(path, p_data, p_size)) {
		return 0;
	}
	AudioStreamOGGVorbis *stream = memnew(AudioStreamOGGVorbis);
	bool loaded = stream->load_stream(String::utf8(path.c_str())) == OK;
	if (loaded) {
		stream->set_status(AudioStream::PLAY);
		// The stream adds into the buffer: cleared before every mix, as the
		// mixer does, so that nothing adds up from one input to the next.
		static int buffer[2 * 1024];
		for (int i = 0; i < 8; i++) {
			stream->poll(0.016f);
			memset(buffer, 0, sizeof(buffer));
			stream->mix_callback(buffer, 1024);
		}
	}
	memdelete(stream);
	fuzz_verdict(loaded);
	return 0;
}
