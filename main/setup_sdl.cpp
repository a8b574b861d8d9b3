#include "main/setup_sdl.h"

#include <SDL.h>

#include "audio/audio_stream_ogg_vorbis.h"
#include "drivers/libc/dir_access_dirent.h"
#include "drivers/libc/file_access_posix.h"
#include "drivers/libc/memory_pool_dynamic_malloc.h"
#include "drivers/libc/memory_pool_static_malloc.h"
#include "drivers/libc/print_error_libc.h"
#include "drivers/libc/shell_posix.h"
#include "drivers/libc/tcp_client_posix.h"
#include "drivers/libc/time_posix.h"
#include "drivers/opengl/renderer_gl14.h"
#include "drivers/sdl/audio_server_sdl.h"
#include "drivers/sdl/main_sdl.h"
#include "drivers/sdl/mutex_sdl.h"
#include "drivers/sdl/semaphore_sdl.h"
#include "drivers/sdl/thread_sdl.h"
#include "fileio/audio_loader.h"
#include "fileio/audio_loader_wav.h"
#include "fileio/image_loader.h"
#include "fileio/image_loader_png.h"
#include "gui_bindings/file_system_dir_access.h"
#include "main/startup_log.h"
#include "os/dir_access.h"
#include "os/memory.h"
#include "os/resolver.h"
#include "physics/broad_phase_basic.h"
#include "scene/main/scene_main_loop.h"
#include "types/global_vars.h"
#include "types/iapi/iapi_persist.h"
#include "types/string/lua_text.h"

namespace {

MemoryPoolStaticMalloc *pool_static = nullptr;
MemoryPoolDynamicMalloc *pool_dynamic = nullptr;
ImageLoader_PNG *image_loader_png = nullptr;
TimePosix *_time = nullptr;
ShellPosix *_shell = nullptr;
Resolver *_resolver = nullptr;
IAPI_Persist *iapi_persist = nullptr;
// Released by the exit handlers: the one piece of start-up state that is.
IRef<GlobalVars> global_variables;
AudioServer_SDL *audio_server = nullptr;
AudioFormatLoaderWAV *audio_format_loader_wav = nullptr;

const int DEFAULT_SAMPLE_RAM = 33554432;

} // namespace

void init_sdl(int argc, char **argv) {
	// Video and audio are started by their drivers.
	SDL_Init(0);

	// The tagged allocation needs a static pool, so the pools themselves come
	// from the system allocator.
	pool_static = new MemoryPoolStaticMalloc;
	pool_dynamic = new MemoryPoolDynamicMalloc;
	Memory::add_dynamic_pool(pool_dynamic);

	set_print_error_libc();

	image_loader_png = memnew(ImageLoader_PNG);
	ImageLoader::add_image_format_loader(image_loader_png);

	BroadPhaseBasic::set_as_default();
	Thread_SDL::set_as_default();
	Mutex_SDL::set_as_default();
	Semaphore_SDL::set_as_default();
	Renderer_GL14::set_as_default();
	StartupLog::record("Renderer_GL14::set_as_default");
	Main_SDL::set_as_default();
	StartupLog::record("Main_SDL::set_as_default");
	FileAccessPosix::set_as_default();
	DirAccessDirent::set_as_default();

	_time = memnew(TimePosix);
	TcpClientPosix::set_as_default();
	_shell = memnew(ShellPosix);
	// Its worker thread runs on the thread driver installed above.
	_resolver = memnew(Resolver);
	FileSystem_DirAccess::set_as_default();

	// Takes its lock from the mutex driver installed above.
	iapi_persist = memnew(IAPI_Persist);
	// The first reference takes its record from the registry.
	global_variables = IRef<GlobalVars>(memnew(GlobalVars));

	String data_dir = argc > 1 && argv[1] ? lua_text(argv[1]) : String(".");

	// Entries of the override file replace those of the first; a missing
	// file is skipped.
	global_variables->load_from_file(data_dir + "/game.cfg");
	global_variables->load_from_file(data_dir + "/game_override.cfg");

	// The resource directory becomes absolute without changing the process's
	// working directory; one that cannot be entered leaves the accessor (and
	// so the setting) at the working directory.
	DirAccess *dir = DirAccess::create();
	if (dir) {
		Variant resources = global_variables->get("path/resources");
		String relative = resources.get_type() == Variant::NIL ? String(".") : resources.get_string();
		dir->change_dir(data_dir + "/" + relative);
		global_variables->set("path/resources", dir->get_current_dir());
		memdelete(dir);
	}

	iapi_persist->load_db();

	Variant sample_ram = global_variables->get("audio/sample_ram");
	StartupLog::record("AudioServer_SDL::AudioServer_SDL");
	audio_server = memnew(AudioServer_SDL(sample_ram.get_type() == Variant::NIL ? DEFAULT_SAMPLE_RAM : sample_ram.get_int()));

	audio_format_loader_wav = memnew(AudioFormatLoaderWAV);
	AudioLoader::add_audio_format_loader(audio_format_loader_wav);

	// Streaming audio decodes once per processed frame, on the current scene
	// loop's frame signal; with no loop there is nothing to connect to.
	AudioStreamOGGVorbis::frame_signal_source = SceneMainLoop::current_frame_process_signal;
}

void finish_sdl() {
	global_variables.clear();
	// Cleared as they go, so that a second call finds nothing to destroy.
	if (iapi_persist) {
		memdelete(iapi_persist);
		iapi_persist = nullptr;
	}
	if (audio_format_loader_wav) {
		memdelete(audio_format_loader_wav);
		audio_format_loader_wav = nullptr;
	}
	if (audio_server) {
		memdelete(audio_server);
		audio_server = nullptr;
	}
	if (_shell) {
		memdelete(_shell);
		_shell = nullptr;
	}
	if (image_loader_png) {
		memdelete(image_loader_png);
		image_loader_png = nullptr;
	}
	if (_resolver) {
		memdelete(_resolver);
		_resolver = nullptr;
	}
	if (_time) {
		memdelete(_time);
		_time = nullptr;
	}
	if (pool_dynamic) {
		delete pool_dynamic;
		pool_dynamic = nullptr;
	}
	if (pool_static) {
		delete pool_static;
		pool_static = nullptr;
	}
}
