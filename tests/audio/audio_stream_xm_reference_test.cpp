// Checks the player against two independent players of the same modules:
// libxmp's tick-by-tick order and row, and libopenmpt's rendered loudness.
// Both are test-only references.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <cmath>
#include <memory>

#include "xm_test_support.h"

using namespace xm_test;

namespace {

// A 4-channel song of 10 orders (about 38 s): two sine instruments, notes on
// every channel, volume-column volumes, set volume, volume slides, speed and
// tempo changes, a position jump with a break into a later order. Each
// channel keeps to its own band of pitches, so that no two channels beat
// slowly against each other: the loudness of a 50 ms window then does not
// hang on the phase at which each player started a voice.
std::string sine_samples(int p_frames, int p_volume) {
	std::string data;
	for (int i = 0; i < p_frames; i++) {
		data += (i ? "," : "") + std::to_string((int)(20000 * std::sin(2 * M_PI * i / p_frames)));
	}
	return R"({"samples":[{"bits":16,"loop":1,"loop_start":0,"loop_length":)" + std::to_string(p_frames) + R"(,"volume":)" +
			std::to_string(p_volume) + R"(,"pan":128,"data":[)" + data + "]}]}";
}

std::string reference_song() {
	// Note 49 plays instrument 1 at 523 Hz, instrument 2 at 697 Hz.
	std::string ins = "[" + sine_samples(16, 48) + "," + sine_samples(12, 64) + "]";
	std::string p0, p1, p2;
	for (int r = 0; r < 32; r++) {
		std::string row = std::to_string(r);
		if (r % 4 == 0) {
			p0 += "[" + row + ",0," + std::to_string(45 + (r / 4) % 3) + ",1,0,0,0],";
		}
		if (r % 8 == 2) {
			p0 += "[" + row + ",1,49,2," + std::to_string(0x10 + 20 + r) + ",0,0],";
		}
		if (r % 8 == 4) {
			p1 += "[" + row + ",2," + std::to_string(56 + r % 3) + ",2,0,10,3],";
		}
		if (r % 16 == 6) {
			p1 += "[" + row + ",3,68,1,0,12,50],";
		}
		if (r % 6 == 0) {
			p2 += "[" + row + ",0,61,2,0,0,0],[" + row + ",3,40,1,0,10,32],";
		}
	}
	p1 += "[16,0,0,0,0,15,4],[24,1,0,0,0,15,140],";
	p2 += "[20,1,0,0,0,11,6],[20,2,0,0,0,13,8],";
	p0.pop_back();
	p1.pop_back();
	p2.pop_back();
	return R"({"channels":4,"orders":[0,1,0,2,1,0,1,2,0,1],"patterns":[{"rows":32,"cells":[)" + p0 + R"(]},{"rows":32,"cells":[)" + p1 +
			R"(]},{"rows":32,"cells":[)" + p2 + R"(]}],"instruments":)" + ins + "}";
}

// Effects that both players treat alike: vibrato, portamento up and down,
// tone portamento, arpeggio, volume slides, fine slides, set volume.
std::string effects_song() {
	std::string cells;
	for (int r = 0; r < 32; r++) {
		std::string row = std::to_string(r);
		if (r % 8 == 0) {
			cells += "[" + row + ",0," + std::to_string(49 + r / 8) + ",1,0,4,131],";
			cells += "[" + row + ",1,50,2,0,1,3],";
			cells += "[" + row + ",2," + std::to_string(40 + r / 2) + ",1,0,3,12],";
			cells += "[" + row + ",3,55,2,0,0,55],";
		} else {
			cells += "[" + row + ",0,0,0,0,4,0],";
			cells += "[" + row + ",1,0,0,0," + std::string(r % 8 < 4 ? "1,0" : "2,5") + "],";
			cells += "[" + row + ",2,0,0,0,5," + std::to_string(r % 2 ? 2 : 32) + "],";
			cells += "[" + row + ",3,0,0,0," + std::string(r % 8 == 4 ? "12,30" : (r % 8 == 5 ? "14,163" : "10,1")) + "],";
		}
	}
	cells.pop_back();
	std::string ins = "[" + sine_samples(16, 48) + "," + sine_samples(12, 64) + "]";
	return R"({"channels":4,"orders":[0],"patterns":[{"rows":32,"cells":[)" + cells + R"(]}],"instruments":)" + ins + "}";
}

class XMReferenceTest : public XMFixture {
protected:
	// Order and row of every tick for p_seconds, and each sounding channel's
	// frequency (within 0.5%) and volume (within 2), against libxmp.
	void compare_with_libxmp(const std::string &p_json, double p_seconds) {
		std::string file = write(p_json);
		std::vector<unsigned char> bytes = TempDir::read(file);
		xmp_context ctx = xmp_create_context();
		ASSERT_EQ(xmp_load_module_from_memory(ctx, bytes.data(), (long)bytes.size()), 0);
		ASSERT_EQ(xmp_start_player(ctx, 44100, 0), 0);
		ASSERT_EQ(stream->load_song(path(file)), OK);
		play();
		const int channels = (stream->get_song()->flags & AudioStreamXM::SONG_CHANNEL_MASK) + 1;
		int ticks = 0, compared = 0;
		int64_t usec = 0;
		while (usec < (int64_t)(p_seconds * 1e6)) {
			ASSERT_EQ(xmp_play_frame(ctx), 0);
			xmp_frame_info info;
			xmp_get_frame_info(ctx, &info);
			tick();
			ASSERT_EQ(player().played_order, info.pos) << "tick " << ticks;
			ASSERT_EQ(player().played_row, info.row) << "tick " << ticks;
			for (int ch = 0; ch < channels; ch++) {
				const AudioStreamXM::XM_Channel &c = channel(ch);
				const xmp_channel_info &x = info.channel_info[ch];
				if (!c.active || x.period == 0) {
					continue;
				}
				// libxmp gives periods of 1/4096 where 428 plays 8363 Hz.
				double theirs = 8363.0 * 428.0 * 4096.0 / x.period;
				double ours = stream->xm_player_get_linear_frequency(c.period + c.period_offset);
				ASSERT_NEAR(ours / theirs, 1.0, 0.005) << "tick " << ticks << " channel " << ch;
				ASSERT_NEAR(c.volume, x.volume, 2) << "tick " << ticks << " channel " << ch;
				compared++;
			}
			usec += 2500000 / player().bpm;
			ticks++;
		}
		EXPECT_GT(compared, ticks);
		xmp_end_player(ctx);
		xmp_release_module(ctx);
		xmp_free_context(ctx);
	}
};

TEST_F(XMReferenceTest, FollowsLibxmpTickByTick) {
	compare_with_libxmp(reference_song(), 30);
}

TEST_F(XMReferenceTest, EffectsFollowLibxmpTickByTick) {
	compare_with_libxmp(effects_song(), 8);
}

// The RMS of each 50 ms window of the mono sum L + R.
std::vector<double> envelope(const std::vector<double> &p_mono) {
	const size_t window = 44100 / 20;
	std::vector<double> out;
	for (size_t start = 0; start + window <= p_mono.size(); start += window) {
		double sum = 0;
		for (size_t i = start; i < start + window; i++) {
			sum += p_mono[i] * p_mono[i];
		}
		out.push_back(std::sqrt(sum / window));
	}
	return out;
}

TEST_F(XMReferenceTest, LoudnessFollowsLibopenmpt) {
	const int frames = 44100 * 30;
	std::string file = write(reference_song());
	std::vector<unsigned char> bytes = TempDir::read(file);

	std::vector<double> ref;
	{
		openmpt_module *mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr, nullptr, nullptr,
				nullptr, nullptr);
		ASSERT_NE(mod, nullptr);
		std::unique_ptr<openmpt_module, void (*)(openmpt_module *)> owner(mod, openmpt_module_destroy);
		// The song jumps back for ever, as ours does.
		openmpt_module_set_repeat_count(mod, -1);
		openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
		openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, 0);
		std::vector<int16_t> buf(2 * 1024);
		while ((int)ref.size() < frames) {
			size_t got = openmpt_module_read_interleaved_stereo(mod, 44100, 1024, buf.data());
			ASSERT_GT(got, 0u);
			for (size_t i = 0; i < got; i++) {
				ref.push_back((double)buf[2 * i] + buf[2 * i + 1]);
			}
		}
	}

	ASSERT_EQ(stream->load_song(path(file)), OK);
	play();
	std::vector<double> ours;
	std::vector<int> buf(2 * 1024);
	while ((int)ours.size() < frames) {
		server->mix_locked(buf.data(), 1024);
		for (int i = 0; i < 1024; i++) {
			ours.push_back((double)buf[2 * i] + buf[2 * i + 1]);
		}
	}
	// Our stream starts its first row three chunks in; the reference at once.
	ours.erase(ours.begin(), ours.begin() + 3 * 256);
	ref.resize(ours.size());
	ours.resize(ref.size());

	std::vector<double> a = envelope(ref), b = envelope(ours);
	double ra = 0, rb = 0;
	for (size_t i = 0; i < a.size(); i++) {
		ra += a[i] * a[i];
		rb += b[i] * b[i];
	}
	double scale = std::sqrt(ra / rb);
	double ma = 0, mb = 0;
	for (size_t i = 0; i < a.size(); i++) {
		b[i] *= scale;
		ma += a[i];
		mb += b[i];
	}
	ma /= a.size();
	mb /= b.size();
	double sab = 0, saa = 0, sbb = 0;
	for (size_t i = 0; i < a.size(); i++) {
		sab += (a[i] - ma) * (b[i] - mb);
		saa += (a[i] - ma) * (a[i] - ma);
		sbb += (b[i] - mb) * (b[i] - mb);
	}
	double r = sab / std::sqrt(saa * sbb);
	EXPECT_GE(r, 0.95);
	// Full scale of the reference's mono sum is 65536.
	const double floor = 65536.0 * std::pow(10.0, -40.0 / 20.0);
	int louder = 0, off = 0;
	for (size_t i = 0; i < a.size(); i++) {
		if (a[i] > floor) {
			louder++;
			double db = 20 * std::log10(b[i] / a[i]);
			if (std::fabs(db) > 3.0) {
				off++;
				ADD_FAILURE() << "window " << i << " off by " << db << " dB";
			}
		}
	}
	EXPECT_GT(louder, (int)a.size() / 2);
	EXPECT_EQ(off, 0);
	RecordProperty("correlation", std::to_string(r));
}

} // namespace
