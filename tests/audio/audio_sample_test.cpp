/*
 * Drives sample objects through the software audio server, from loading a WAV file to counting the
 * voices that sound. The fixture gives each of its tests a new server and a half-second tone; a
 * play is queued and reaches the mixer when the test itself calls mix_locked, so a test must mix
 * before it looks at voices. The last test lets SDL's disk driver and its audio thread do the
 * mixing, then has sox measure the recorded output. Global hooks for file access and path
 * translation are saved first and put back afterwards.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "audio/audio_mixer_sw.h"
#include "audio/audio_sample.h"
#include "audio/audio_sample_manager_sw.h"
#include "audio_test_support.h"
#include "drivers/libc/file_access_posix.h"
#include "drivers/sdl/audio_server_sdl.h"
#include "fileio/audio_loader.h"
#include "fileio/audio_loader_wav.h"
#include "os/memory.h"
#include "os/path_translate.h"
#include "support/audio_test_server.h"
#include "support/error_capture.h"
#include "support/step_bound.h"
#include "support/temp_dir.h"
#include "types/iapi/iapi_persist.h"

using namespace audio_test;

namespace {

// The WAV loader, registered once for the whole program.
void register_wav_loader() {
	// Static, so later tests find the loader already registered and do not add it a second time.
	// It is not freed, as AudioLoader is still given it after the test that made it.
	static AudioFormatLoaderWAV *loader = nullptr;
	if (!loader) {
		loader = new AudioFormatLoaderWAV;
		AudioLoader::add_audio_format_loader(loader);
	}
}

struct PropertyWatcher : public SignalTarget {
	std::vector<std::string> changed;
	void on_changed(const String &p_name) { changed.push_back(p_name.utf8().get_data()); }
};

class AudioSampleTest : public ::testing::Test {
	// The process-wide hooks as they stood before the test, put back in TearDown so that other
	// tests in the program are not affected.
	FileAccess *(*saved_file)() = nullptr;
	PathTranslateFunc saved_translate = nullptr;

protected:
	TempDir dir;
	IAPI_Persist *persist = nullptr;
	AudioTestServer *server = nullptr;
	std::string tone;
	// Interleaved left and right values: room for 1024 frames, the most a test may ask of one mix.
	std::vector<int> buf = std::vector<int>(2 * 1024);

	void SetUp() override {
		saved_file = FileAccess::create_func;
		saved_translate = path_translate_func;
		path_translate_func = nullptr;
		FileAccessPosix::set_as_default();
		register_wav_loader();
		persist = memnew(IAPI_Persist);
		server = new AudioTestServer(1 << 22);
		tone = dir / "tone.wav";
		// Half a second at 22050 Hz is 11025 frames, the length the tests expect. A failed
		// assertion here keeps the test body from running.
		ASSERT_TRUE(sox_tone(tone, 22050, 1, 0.5, 1000));
	}
	void TearDown() override {
		// Takes down in the reverse order of SetUp. The references a test body holds are gone by
		// now, so its samples were released while the server still existed.
		delete server;
		memdelete(persist);
		FileAccess::create_func = saved_file;
		path_translate_func = saved_translate;
	}
	String path(const std::string &p_path) { return String::utf8(p_path.c_str()); }
	// Counts by trying ids, each being a slot plus 64 times a check: slots 0 to 63 with checks 1
	// to 199 cover ids 64 to 12799. A voice with a higher check would not be counted.
	int active_voices() {
		int n = 0;
		for (int v = 0; v < 64; v++) {
			// Any check: scan the ids the mixer handed out so far.
			for (int check = 1; check < 200; check++) {
				if (server->get_mixer()->is_voice_active(v + check * 64)) {
					n++;
				}
			}
		}
		return n;
	}
};

std::string text(const String &p_string) {
	return p_string.utf8().get_data();
}

TEST_F(AudioSampleTest, PropertiesAndMethods) {
	IRef<AudioSample> sample(memnew(AudioSample));
	List<IAPI::PropertyInfo> props;
	sample->get_property_list(&props);
	// One property fewer than the 8 listed once a file is loaded.
	EXPECT_EQ(props.size(), 7);

	ASSERT_EQ(sample->load(path(tone)), OK);
	props.clear();
	sample->get_property_list(&props);
	struct Expect {
		const char *name;
		Variant::Type type;
		uint32_t usage;
	};
	// In the order the sample lists them, since the loop below walks both lists in step.
	const Expect want[] = {
		{ "file", Variant::STRING, 32 }, { "length", Variant::INT, 7 }, { "rate (hz)", Variant::INT, 7 }, { "format", Variant::STRING, 7 },
		{ "stereo", Variant::BOOL, 7 }, { "loop_type", Variant::INT, 7 }, { "loop_begin", Variant::INT, 7 }, { "loop_end", Variant::INT, 7 },
	};
	// An assertion that ends the test, because a longer list would make the loop read past the end
	// of want.
	ASSERT_EQ(props.size(), 8);
	int i = 0;
	for (const auto *e = props.front(); e; e = e->next(), i++) {
		EXPECT_EQ(text(e->get().path), want[i].name);
		EXPECT_EQ(e->get().type, want[i].type) << want[i].name;
		EXPECT_EQ(e->get().usage_flags, want[i].usage) << want[i].name;
	}
	EXPECT_EQ(text(sample->get("file").get_string()), tone);
	EXPECT_EQ(sample->get("length").get_int(), 11025);
	EXPECT_EQ(sample->get("rate (hz)").get_int(), 22050);
	EXPECT_EQ(sample->get("format").get_type(), Variant::STRING);
	EXPECT_EQ(text(sample->get("format").get_string()), "PCM16");
	EXPECT_EQ(sample->get("stereo").get_bool(), false);
	EXPECT_EQ(sample->get("loop_type").get_int(), 0);
	// An unknown name reads as NIL, which tells it from a real property that holds 0 or false.
	EXPECT_EQ(sample->get("nothing").get_type(), Variant::NIL);

	List<IAPI::MethodInfo> methods;
	sample->get_method_list(&methods);
	std::vector<std::string> names;
	for (const auto *e = methods.front(); e; e = e->next()) {
		names.push_back(text(e->get().name));
	}
	EXPECT_EQ(names, (std::vector<std::string>{ "load", "play", "play_multi", "stop" }));
	const IAPI::MethodInfo &load = methods.front()->get();
	ASSERT_EQ(load.parameters.size(), 1);
	EXPECT_EQ(text(load.parameters.front()->get().name), "file");
	EXPECT_EQ(load.parameters.front()->get().hint.type, IAPI::PropertyHint::HINT_FILE);
	EXPECT_EQ(text(load.parameters.front()->get().hint.hint), ".wav;.ogg");

	EXPECT_EQ(text(sample->get_property_hint("loop_type").hint), "Disabled,Forward,Ping-Poing");
	EXPECT_EQ(text(sample->get_property_hint("rate (hz)").hint), "1,192000");
	EXPECT_EQ(text(sample->get_property_hint("loop_end").hint), "0,10000000");
	EXPECT_EQ(sample->get_property_hint("stereo").type, IAPI::PropertyHint::HINT_NONE);
	EXPECT_EQ(text(sample->get_type()), "AudioSample");
	EXPECT_TRUE(sample->is_type("IAPI"));
}

TEST_F(AudioSampleTest, PlayPlayMultiAndStop) {
	IRef<AudioSample> sample(memnew(AudioSample));
	ASSERT_EQ(sample->load(path(tone)), OK);
	sample->play();
	// Both plays wait for the same pass, yet one voice is left: play replaces the sample's earlier
	// effect, where play_multi below adds to it.
	sample->play();
	server->mix_locked(buf.data(), 256);
	EXPECT_EQ(active_voices(), 1);
	EXPECT_TRUE(sample->is_playing());

	sample->stop();
	// Already false before the next pass; the voice itself is seen to be gone only after that
	// pass.
	EXPECT_FALSE(sample->is_playing());
	server->mix_locked(buf.data(), 256);
	EXPECT_EQ(active_voices(), 0);

	sample->play_multi();
	server->mix_locked(buf.data(), 256);
	sample->play_multi();
	server->mix_locked(buf.data(), 256);
	EXPECT_EQ(active_voices(), 2);
	// Ends just one of the two voices; the other goes on and is still sounding when play is called
	// below.
	sample->call("stop", List<Variant>());
	server->mix_locked(buf.data(), 256);
	EXPECT_EQ(active_voices(), 1);

	// Ended by itself: the id is kept, but it no longer plays.
	sample->call("play", List<Variant>());
	// 60 passes of 1024 frames are 61440 output frames. The tone lasts 22050 of them at 44100 Hz,
	// so both the new voice and the one left over have ended.
	for (int i = 0; i < 60; i++) {
		server->mix_locked(buf.data(), 1024);
	}
	EXPECT_FALSE(sample->is_playing());
	EXPECT_EQ(active_voices(), 0);
}

TEST_F(AudioSampleTest, Refusals) {
	IRef<AudioSample> sample(memnew(AudioSample));
	ErrorCapture cap;
	sample->play();
	EXPECT_EQ(cap.last(), "Condition ' id==AUDIO_SAMPLE_INVALID_ID ' failed.");
	cap.clear();
	sample->call("play_multi", List<Variant>());
	EXPECT_EQ(cap.last(), "Condition ' id==AUDIO_SAMPLE_INVALID_ID ' failed.");
	AudioServer::FxParams p;
	// Nothing has been played yet, so it is the missing effect id that is reported.
	sample->change(&p);
	EXPECT_EQ(cap.last(), "Condition ' sfxid==AUDIO_FX_INVALID_ID ' failed.");
	EXPECT_EQ(sample->call("load", List<Variant>()).get_type(), Variant::NIL);
	EXPECT_EQ(cap.last(), "Condition ' p_params.size()!=1 ' failed. returned: Variant()");
	EXPECT_EQ(sample->get("file").get_type(), Variant::NIL);

	ASSERT_EQ(sample->load(path(tone)), OK);
	// With a real effect id the call gets as far as checking its parameters, so the null pointer
	// is what gets reported.
	sample->play();
	cap.clear();
	sample->change(nullptr);
	EXPECT_EQ(cap.last(), "Condition ' !p_params ' failed.");

	// A failed load leaves nothing loaded, the old sample released.
	int old = sample->get_sample_ID();
	std::string bad = dir / "bad.wav";
	TempDir::write(bad, { 'n', 'o', 't' });
	cap.clear();
	EXPECT_EQ(sample->load(path(bad)), ERR_FILE_CANT_OPEN);
	EXPECT_FALSE(sample->is_loaded());
	EXPECT_EQ(sample->get_sample_ID(), -1);
	EXPECT_FALSE(server->get_sample_manager()->check(old));
	EXPECT_EQ(sample->get("length").get_type(), Variant::NIL);
}

TEST_F(AudioSampleTest, LoadAnnouncesEveryProperty) {
	IRef<AudioSample> sample(memnew(AudioSample));
	PropertyWatcher watcher;
	sample->property_changed_signal.connect(&watcher, &PropertyWatcher::on_changed);
	List<Variant> args;
	args.push_back(Variant(path(tone)));
	sample->call("load", args);
	EXPECT_TRUE(sample->is_loaded());
	// One signal with an empty name stands for a change of all the properties.
	EXPECT_EQ(watcher.changed, std::vector<std::string>{ "" });
	// Loading again releases the first sample.
	int first = sample->get_sample_ID();
	ASSERT_EQ(sample->load(path(tone)), OK);
	// The same id comes back because the old sample is released before the new one is stored. Were
	// both held at once, the new one would need another id, such as first + 1, which is checked
	// next.
	EXPECT_EQ(sample->get_sample_ID(), first);
	EXPECT_FALSE(server->get_sample_manager()->check(first + 1));
}

TEST_F(AudioSampleTest, FactoryAndDestructor) {
	Table<String, Variant> none;
	IAPIRef plain = AudioSample::_iapi_default_instance_func("AudioSample", none);
	ASSERT_FALSE(plain.is_null());
	List<IAPI::PropertyInfo> props;
	plain->get_property_list(&props);
	EXPECT_EQ(props.size(), 7);

	Table<String, Variant> with_file;
	with_file.set("file", Variant(path(tone)));
	IAPIRef loaded = AudioSample::_iapi_default_instance_func("AudioSample", with_file);
	EXPECT_EQ(loaded->get("length").get_int(), 11025);
	// Drops the reference while the server is still alive, so the manager can be asked whether the
	// sample has gone.
	loaded.clear();
	// The destructor released the sample.
	EXPECT_FALSE(server->get_sample_manager()->check(0));
}

// The whole road on SDL's disk driver: a sox-made 1 kHz tone played at rate
// factor 2 comes out at 2 kHz, at the level the gains predict.
TEST(AudioSampleEndToEnd, DiskDriverPlaysTheToneAtTwiceTheRate) {
	TempDir dir;
	FileAccess *(*saved_file)() = FileAccess::create_func;
	PathTranslateFunc saved_translate = path_translate_func;
	path_translate_func = nullptr;
	FileAccessPosix::set_as_default();
	register_wav_loader();
	IAPI_Persist *persist = memnew(IAPI_Persist);
	std::string wav = dir / "tone.wav";
	// One second of tone: at rate factor 2 it sounds for 0.5 s, or 22050 output frames, the length
	// cut out further down.
	ASSERT_TRUE(sox_tone(wav, 44100, 1, 1.0, 1000, 0.5));
	std::string raw = dir / "out.raw";

	// SDL picks its driver when the audio subsystem starts, so it is shut down first and the
	// variables are set before the server opens the device.
	SDL_QuitSubSystem(SDL_INIT_AUDIO);
	setenv("SDL_AUDIODRIVER", "disk", 1);
	setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
	setenv("SDL_DISKAUDIODELAY", "1", 1);
	{
		AudioServer_SDL *server = memnew(AudioServer_SDL(1 << 22));
		ASSERT_TRUE(server->is_audio_open());
		// The device is already open, so the lock keeps the audio thread from mixing until the
		// sample is loaded and its play is queued.
		server->lock();
		IRef<AudioSample> sample(memnew(AudioSample));
		ASSERT_EQ(sample->load(String::utf8(wav.c_str())), OK);
		AudioServer::FxParams p;
		p.rate_shift = 2.0f;
		sample->play(&p);
		// Must come before the wait: while the lock is held the audio thread cannot mix, and the
		// tone would not end.
		server->unlock();
		// The audio thread plays it when a loaded machine lets it.
		EXPECT_TRUE(step_bound::wait_until([&]() { return !sample->is_playing(); }, step_bound::MS, 10));
		// Here the server goes before the sample, the opposite of the fixture's order, so the
		// sample's destructor runs with no server left.
		memdelete(server);
		sample.clear();
	}
	SDL_QuitSubSystem(SDL_INIT_AUDIO);
	// Later tests that open SDL audio then no longer write to this test's file.
	setenv("SDL_AUDIODRIVER", "dummy", 1);
	memdelete(persist);
	FileAccess::create_func = saved_file;
	path_translate_func = saved_translate;

	// Cut out the sounding part (0.5 s) and let sox measure its middle.
	std::vector<unsigned char> bytes = TempDir::read(raw);
	const int16_t *frames = (const int16_t *)bytes.data();
	// Four bytes a frame: two channels of 16 bits.
	size_t count = bytes.size() / 4;
	size_t first = 0;
	// Skips the silence recorded before the play was queued, up to the first frame with a sound on
	// either side.
	while (first < count && frames[2 * first] == 0 && frames[2 * first + 1] == 0) {
		first++;
	}
	ASSERT_GE(count - first, 22050u);
	std::vector<unsigned char> tone(bytes.begin() + (long)first * 4, bytes.begin() + (long)(first + 22050) * 4);
	std::string cut = dir / "cut.raw";
	TempDir::write(cut, tone);
	std::string report = dir / "stat.txt";
	// Trimming to 0.4 s from 0.05 s leaves out 50 ms at each end, where the tone starts and stops.
	// The remix keeps the left channel, and stat writes its figures to the error stream.
	ASSERT_TRUE(run("sox -t raw -r 44100 -e signed-integer -b 16 -c 2 '" + cut + "' -n trim 0.05 0.4 remix 1 stat 2> '" + report + "'"));
	std::ifstream in(report);
	std::string line;
	double frequency = 0, maximum = 0;
	while (std::getline(in, line)) {
		if (line.rfind("Rough   frequency:", 0) == 0) {
			// Both labels are 18 characters long, so the number follows from there. If a line is
			// missing, its value stays 0 and the check below fails.
			frequency = std::stod(line.substr(18));
		}
		if (line.rfind("Maximum amplitude:", 0) == 0) {
			maximum = std::stod(line.substr(18));
		}
	}
	std::printf("disk driver: %.1f Hz, peak %.5f (predicted %.5f)\n", frequency, maximum, 0.5 * 32767.0 * 32640.0 / 256.0 / 256.0 * 178.0 / 256.0 / 32768.0);
	EXPECT_NEAR(frequency, 2000.0, 20.0);
	// Left: sox's peak 0.5 x 32767, gain 32640 (pan 127), then x 178 / 256,
	// then the 24 to 16 bit shift.
	double predicted = 0.5 * 32767.0 * 32640.0 / 256.0 / 256.0 * 178.0 / 256.0 / 32768.0;
	// About 0.5 x 0.498 x 0.695 = 0.173 of full scale, allowed to be 2 percent off.
	EXPECT_NEAR(maximum, predicted, predicted * 0.02);
}

} // namespace
