// init_sdl in a child process (it installs drivers, singletons and threads
// for the rest of the process): start-up logs its driver installs in order,
// and at each logged step the test looks at what is installed already.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gui/base/file_system.h"
#include "drivers/libc/file_access_posix.h"
#include "drivers/libc/print_error_libc.h"
#include "audio/audio_sample_manager_sw.h"
#include "drivers/sdl/audio_server_sdl.h"
#include "fileio/image_loader.h"
#include "fileio/png_mem_compress.h"
#include "main/setup_sdl.h"
#include "main/startup_log.h"
#include "os/dir_access.h"
#include "os/file_access.h"
#include "os/memory.h"
#include "os/mutex.h"
#include "os/resolver.h"
#include "os/semaphore.h"
#include "os/shell.h"
#include "os/tcp_client.h"
#include "os/thread.h"
#include "os/time.h"
#include "physics/broad_phase.h"
#include "startup_test_support.h"
#include "support/error_capture.h"
#include "types/global_vars.h"
#include "types/iapi/iapi_db.h"
#include "types/iapi/iapi_persist.h"

using namespace startup_test;

namespace {

// What is installed at a moment of start-up, as one letter per service.
std::string installed() {
	std::string s;
	s += BroadPhase::create_func ? "B" : "-";
	s += Thread::create_func ? "T" : "-";
	s += Mutex::create_func ? "M" : "-";
	s += Semaphore::create_func ? "S" : "-";
	s += FileAccess::create_func ? "F" : "-";
	s += DirAccess::instance_func ? "D" : "-";
	s += Time::get_singleton() ? "t" : "-";
	s += TCP_Client::create_func ? "c" : "-";
	s += Shell::get_singleton() ? "s" : "-";
	s += Resolver::get_singleton() ? "r" : "-";
	s += IAPI_Persist::get_singleton() ? "P" : "-";
	s += GlobalVars::get_singleton() ? "G" : "-";
	s += IAPI_DB::get_singleton() ? "d" : "-";
	s += GUI::FileSystem::instance_func ? "g" : "-";
	return s;
}

struct Observed {
	std::string call;
	std::string installed;
	std::string resources; // "path/resources" when the store exists
	std::string marker; // the configuration entry "marker"
	bool silent_sinks = false;
	int dynamic_pools = 0;
	bool png_readable = false;
};

std::string png_file;

bool png_readable() {
	// Through a file object of its own: the file driver may not be
	// installed yet.
	FileAccess *file = memnew(FileAccessPosix);
	Image image;
	bool read = ImageLoader::load_image(String::utf8(png_file.c_str()), &image, file) == OK && image.get_width() == 2;
	memdelete(file);
	return read;
}

std::vector<Observed> *observed = nullptr;
ErrorCapture *capture = nullptr;

void observe(const char *p_call) {
	Observed o;
	o.call = p_call;
	o.installed = installed();
	o.silent_sinks = print_error_func == print_error_libc;
	o.dynamic_pools = Memory::memory_pools_in_use;
	o.png_readable = png_readable();
	if (GlobalVars *settings = GlobalVars::get_singleton()) {
		CharString res = settings->get("path/resources").get_string().utf8();
		CharString marker = settings->get("marker").get_string().utf8();
		o.resources = res.get_data();
		o.marker = marker.get_data();
	}
	observed->push_back(o);
	if (!capture) {
		// Start-up has installed the silent platform sinks by now; reports
		// made from here on are kept.
		capture = new ErrorCapture;
	}
}

int failures = 0;

void check(bool p_ok, const std::string &p_what) {
	if (!p_ok) {
		fprintf(stderr, "FAILED: %s\n", p_what.c_str());
		failures++;
	}
}

void check_eq(const std::string &p_got, const std::string &p_expected, const std::string &p_what) {
	check(p_got == p_expected, p_what + ": got '" + p_got + "', expected '" + p_expected + "'");
}

// Runs in the child; its exit status is the verdict.
void run_init_sdl(const std::string &p_data) {
	observed = new std::vector<Observed>;
	StartupLog::clear();
	StartupLog::observer = observe;
	int pools_before = Memory::memory_pools_in_use;
	png_file = p_data + "/tiny.png";
	{
		DVector<Uint8> png = PNG_MemCompress::compress(Image(2, 2, Image::FORMAT_RGB));
		std::string bytes;
		for (int i = 0; i < png.size(); i++) {
			bytes += (char)png.get(i);
		}
		write_file(png_file, bytes);
	}
	check(!png_readable(), "no PNG loader before start-up");
	check_eq(installed(), "--------------", "nothing installed before start-up");

	std::string program = "quillmere";
	std::string data = p_data;
	char *argv[] = { program.data(), data.data(), nullptr };
	init_sdl(2, argv);

	std::vector<std::string> calls;
	for (int i = 0; i < StartupLog::count(); i++) {
		calls.push_back(StartupLog::get(i));
	}
	check(calls == std::vector<std::string>{ "Renderer_GL14::set_as_default", "Main_SDL::set_as_default",
						   "AudioServer_SDL::AudioServer_SDL" },
			"start-up steps in order");
	if (observed->size() == 3) {
		const Observed &renderer = (*observed)[0];
		const Observed &main_sdl = (*observed)[1];
		const Observed &audio = (*observed)[2];
		// Pools, sinks, then broad phase, threads, mutexes, semaphores.
		check(renderer.silent_sinks, "print sinks installed before the drivers");
		check(renderer.dynamic_pools == pools_before + 1, "dynamic pool added before the drivers");
		check(renderer.png_readable, "PNG loader added before the drivers");
		check_eq(renderer.installed, "BTMS----------", "installed at Renderer_GL14::set_as_default");
		check_eq(main_sdl.installed, "BTMS----------", "installed at Main_SDL::set_as_default");
		// The object database is open and the GUI file system installed
		// before the audio server.
		check_eq(audio.installed, "BTMSFDtcsrPGdg", "installed at AudioServer_SDL");
		// Both files loaded, the resource directory resolved before the
		// audio server.
		check_eq(audio.marker, "override", "configuration loaded before the audio server");
		check_eq(audio.resources, p_data + "/res", "resource directory absolute before the audio server");
	}
	AudioServer_SDL *audio = AudioServer_SDL::get_singleton();
	check(audio && audio->get_sample_manager()->get_free_mem() == 4194304, "audio server made with \"audio/sample_ram\"");
	check(GlobalVars::get_singleton()->get("path/resources").get_string() == String::utf8((p_data + "/res").c_str()), "resources kept absolute");

	// The database was opened below the resolved resource directory: a
	// query creates its file there.
	if (IAPI_DB::get_singleton()) {
		IAPI_DB::get_singleton()->get_ID("/nothing");
	}
	check(exists(p_data + "/res/objects.db"), "database file below the resolved resource directory");

	// The registry found the mutex driver installed.
	for (const std::string &m : capture ? capture->messages() : std::vector<std::string>{}) {
		check(m.find("THREAD_SAFE defined, but no default mutex type") == std::string::npos, "registry created without a mutex: " + m);
	}
	fflush(stderr);
	_exit(failures == 0 ? 0 : 1);
}

TEST(StartupOrder, InitSdlInstallsEverythingInOrder) {
	TempDir data;
	write_file(data / "game.cfg", "marker = \"game\"\niapi_db_type = \"sqlite\"\nsqlite_db_file = \"objects.db\"\n[path]\nresources = \"res\"\n[audio]\nsample_ram = 4194304\n");
	write_file(data / "game_override.cfg", "marker = \"override\"\n");
	std::filesystem::create_directories(data / "res");
	EXPECT_EXIT(run_init_sdl(data.str()), ::testing::ExitedWithCode(0), "");
}

} // namespace
