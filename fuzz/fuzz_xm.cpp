// Loads the input as an XM module, then plays 2 s of it through the mixer.
// Nothing may crash, read out of bounds or stay in the sample store after
// the song is released.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/audio_sample_manager_sw.h"
#include "audio/audio_server_sw.h"
#include "audio/audio_stream_xm.h"
#include "drivers/libc/file_access_posix.h"
#include "drivers/libc/memory_pool_dynamic_malloc.h"
#include "drivers/libc/memory_pool_static_malloc.h"
#include "os/memory.h"
#include "types/iapi/iapi_persist.h"

namespace {

// One thread: the lock has nothing to keep out.
class FuzzServer : public AudioServerSoftware {
public:
	void lock() override {}
	void unlock() override {}
	FuzzServer() :
			AudioServerSoftware(4 << 20) {}
};

struct World {
	FuzzServer *server;
	std::string path;

	World() {
		new MemoryPoolStaticMalloc;
		Memory::add_dynamic_pool(new MemoryPoolDynamicMalloc);
		FileAccessPosix::set_as_default();
		memnew(IAPI_Persist);
		server = new FuzzServer;
		path = "/tmp/fuzz_xm_" + std::to_string(getpid()) + ".xm";
	}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	static World *world = new World;
	FILE *f = fopen(world->path.c_str(), "wb");
	if (!f) {
		return 0;
	}
	fwrite(p_data, 1, p_size, f);
	fclose(f);

	AudioStreamXM *stream = memnew(AudioStreamXM);
	if (stream->load_song(String::utf8(world->path.c_str())) == OK) {
		stream->set_status(AudioStream::PLAY);
		static int buffer[2 * 1024];
		for (int i = 0; i < 44100 * 2 / 1024; i++) {
			world->server->mix(buffer, 1024, 44100);
		}
	}
	memdelete(stream);
	AudioSampleManagerSoftware *store = world->server->get_sample_manager();
	for (int i = 0; i < MAX_SAMPLES; i++) {
		if (store->check(i)) {
			fprintf(stderr, "sample %d left in the store\n", i);
			abort();
		}
	}
	return 0;
}
