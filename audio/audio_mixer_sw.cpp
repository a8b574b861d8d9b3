/*
 * Resamples the playing voices and sums them into stereo int frames. A caller of mix() drains
 * chunk_buffer; when it is empty, mix_chunk() first fires tick_signal, so handlers can change
 * voices, and then runs mix_voice() on each active voice. mix_voice() turns volume, pan and speed
 * into gains and a step, cuts the chunk at loop points and sample ends, and passes each piece to
 * one of the mix_segment variants. Voice ids are resolved by get_voice(), which refuses an id
 * whose check no longer matches its slot.
 */
#include "audio/audio_mixer_sw.h"

#include <cstring>

#include "audio/audio_sample_manager_sw.h"
#include "types/error_macros.h"

namespace {

// Checks grow by one per allocation and start again at 1 before an id
// (index + check x 64) would leave the int range.
const int VOICE_CHECK_MAX = (0x7FFFFFFF - (AudioMixerSoftware::MAX_VOICES - 1)) / AudioMixerSoftware::MAX_VOICES;

// An increment of at most 512 frames per output frame keeps a whole chunk's
// counter within 32 bits.
const int64_t INCREMENT_MAX = (int64_t)1 << 22;

// The low 13 bits, 8191: what lies between two source frames.
const int FRAC_MASK = (1 << AudioMixerSoftware::FRACTION_BITS) - 1;

// Gains in 1/256 steps that carry on from one segment to the next within a chunk. Each frame adds
// the whole gain difference once, so after 256 frames acc has moved by 256 x the difference and
// stands at the new gain. From 0 to 32640, acc >> 8 is 16320 after 128 frames.
struct Ramp {
	int acc_left, acc_right;
	int d_left, d_right;
};

template <bool SIXTEEN>
inline int read_value(const void *p_data, int64_t p_index) {
	if (SIXTEEN) {
		return ((const int16_t *)p_data)[p_index];
	}
	// Widened to the 16-bit range so both formats share one gain path: -128 becomes -32768.
	return (int)((const int8_t *)p_data)[p_index] * 256;
}

// Adds p_frames frames read at p_base + (counter >> 13), the counter starting
// at p_counter and growing by p_increment, into p_out.
template <bool STEREO, bool SIXTEEN, bool RAMP>
void mix_segment(const void *p_data, int64_t p_base, int32_t p_counter, int32_t p_increment, int p_frames, int *p_out, int p_left,
		int p_right, Ramp &r_ramp) {
	const int channels = STEREO ? 2 : 1;
	int32_t counter = p_counter;
	for (int k = 0; k < p_frames; k++) {
		// The counter goes negative when playing backward. The shift rounds down and the mask
		// stays positive, so -1 gives one frame back with weight 8191, just short of the frame
		// after it.
		int64_t frame = p_base + (counter >> 13);
		int w = counter & FRAC_MASK;
		int64_t at = frame * channels;
		int a = read_value<SIXTEEN>(p_data, at);
		int b = read_value<SIXTEEN>(p_data, at + channels);
		// Linear blend towards the next frame: a = 100, b = 200 and w = 4096 give 150. The frame
		// after the last one is read too, which the sample store's trailing guard bytes cover.
		int sl = a + (((b - a) * w) >> 13);
		int sr = sl;
		if (STEREO) {
			a = read_value<SIXTEEN>(p_data, at + 1);
			b = read_value<SIXTEEN>(p_data, at + 3);
			sr = a + (((b - a) * w) >> 13);
		}
		if (RAMP) {
			p_out[0] += (sl * (r_ramp.acc_left >> 8)) >> 8;
			p_out[1] += (sr * (r_ramp.acc_right >> 8)) >> 8;
			r_ramp.acc_left += r_ramp.d_left;
			r_ramp.acc_right += r_ramp.d_right;
		} else {
			// Gains reach at most 255 x 255 = 65025, and 32768 x 65025 still fits in 32 bits.
			// After the shift a voice adds at most 8323200, so 64 voices cannot overflow the sum.
			p_out[0] += (sl * p_left) >> 8;
			p_out[1] += (sr * p_right) >> 8;
		}
		p_out += 2;
		counter += p_increment;
	}
}

// Choosing the variant once per voice keeps the format and ramp tests out of the frame loop.
typedef void (*SegmentFunc)(const void *, int64_t, int32_t, int32_t, int, int *, int, int, Ramp &);

// [stereo][sixteen][ramp]
const SegmentFunc segment_funcs[2][2][2] = {
	{ { mix_segment<false, false, false>, mix_segment<false, false, true> },
			{ mix_segment<false, true, false>, mix_segment<false, true, true> } },
	{ { mix_segment<true, false, false>, mix_segment<true, false, true> },
			{ mix_segment<true, true, false>, mix_segment<true, true, true> } },
};

} // namespace

// Check -1 matches no id, since get_voice() turns negative ids away before it compares.
AudioMixerSoftware::Voice::Voice() :
		sample(-1), position(0), increment(1), vol_left(0), vol_right(0), prev_vol_left(0), prev_vol_right(0), volume(255), pan(128),
		depth(128), chorus(0), reverb(0), speed(1), check(-1), first_mix(false), active(false) {
}

AudioMixerSoftware::AudioMixerSoftware() :
		mix_rate(44100), mix_chunk_left(0), mixing(false), voice_check_counter(1) {
	memset(chunk_buffer, 0, sizeof(chunk_buffer));
}

AudioMixerSoftware::~AudioMixerSoftware() {
}

// Splits the id into slot and check: 70 is voice 6 with check 1. The acquire load of active pairs
// with the release store in voice_alloc(), so a thread that sees the voice active also sees its
// check. Null for a negative, stopped or outdated id.
const AudioMixerSoftware::Voice *AudioMixerSoftware::get_voice(int p_voice) const {
	if (p_voice < 0) {
		return nullptr;
	}
	const Voice &v = voices[p_voice % MAX_VOICES];
	if (!v.active.load(std::memory_order_acquire) || v.check.load(std::memory_order_relaxed) != p_voice / MAX_VOICES) {
		return nullptr;
	}
	return &v;
}

AudioMixerSoftware::Voice *AudioMixerSoftware::get_voice(int p_voice) {
	return const_cast<Voice *>(static_cast<const AudioMixerSoftware *>(this)->get_voice(p_voice));
}

// Takes the lowest free slot and resets all its settings. With all 64 in use it returns the
// invalid id without a report, while a dead sample or a missing store is reported.
int AudioMixerSoftware::voice_alloc(int p_sample, int p_offset) {
	AudioSampleManagerSoftware *asms = AudioSampleManagerSoftware::get_singleton();
	ERR_FAIL_COND_V(!asms, AUDIO_VOICE_INVALID_ID, "!asms", "AUDIO_VOICE_INVALID_ID");
	ERR_FAIL_COND_V(!asms->check(p_sample), AUDIO_VOICE_INVALID_ID, "!asms->check( p_sample )", "AUDIO_VOICE_INVALID_ID");

	int idx = -1;
	for (int i = 0; i < MAX_VOICES; i++) {
		if (!voices[i].active.load(std::memory_order_relaxed)) {
			idx = i;
			break;
		}
	}
	if (idx == -1) {
		return AUDIO_VOICE_INVALID_ID;
	}

	Voice &v = voices[idx];
	v.sample = p_sample;
	v.volume = 255;
	v.pan = 128;
	v.depth = 128;
	v.chorus = 0;
	v.reverb = 0;
	// At 44100 Hz this speed rounds to a step of 0, so the voice waits in silence until
	// voice_set_speed() is called.
	v.speed = 1;
	v.position = p_offset > 0 ? (int64_t)p_offset << FRACTION_BITS : 0;
	// Only the sign counts here, meaning forward; mix_voice() works out the size from speed.
	v.increment = 1;
	v.vol_left = v.vol_right = 0;
	v.prev_vol_left = v.prev_vol_right = 0;
	v.first_mix = true;
	int check = voice_check_counter;
	// The largest check is 33554431, and 63 + 33554431 x 64 is exactly the largest int.
	voice_check_counter = voice_check_counter >= VOICE_CHECK_MAX ? 1 : voice_check_counter + 1;
	// Must come before active is set, or an unlocked reader could match the new voice against the
	// old check.
	v.check.store(check, std::memory_order_relaxed);
	v.active.store(true, std::memory_order_release);
	return idx + check * MAX_VOICES;
}

void AudioMixerSoftware::voice_stop(int p_voice) {
	Voice *v = get_voice(p_voice);
	if (!v) {
		return;
	}
	// Stopped while a chunk is being mixed (from a tick handler): fade out
	// over this chunk instead of cutting off.
	if (mixing && (v->vol_left != 0 || v->vol_right != 0) && !v->first_mix) {
		// With volume 0 the new gains are 0, so mix_voice() ramps down from the last gains over
		// the chunk.
		v->volume = 0;
		mix_voice(*v);
	}
	// Clearing active also keeps mix_chunk() from mixing the faded voice a second time in this
	// chunk.
	v->active.store(false, std::memory_order_release);
}

// Declares v for the rest of the setter, so it can stand only once in a function; a stale id is
// reported and the call does nothing.
#define VOICE_OR_REPORT(m_voice)                                               \
	Voice *v = get_voice(m_voice);                                             \
	if (!v) {                                                                  \
		ERR_PRINT("Index idx out of size (MAX_VOICES).");                      \
		return;                                                                \
	}

// The getters' form: a stale id is reported and reads as 0.
#define VOICE_OR_REPORT_V(m_voice)                                             \
	const Voice *v = get_voice(m_voice);                                       \
	if (!v) {                                                                  \
		ERR_PRINT("Index idx out of size (MAX_VOICES).");                      \
		return 0;                                                              \
	}

void AudioMixerSoftware::voice_set_volume(int p_voice, unsigned char p_volume) {
	VOICE_OR_REPORT(p_voice);
	v->volume = p_volume;
}

void AudioMixerSoftware::voice_set_pan(int p_voice, unsigned char p_pan, unsigned char p_depth) {
	VOICE_OR_REPORT(p_voice);
	v->pan = p_pan;
	v->depth = p_depth;
}

void AudioMixerSoftware::voice_set_speed(int p_voice, unsigned int p_hz) {
	VOICE_OR_REPORT(p_voice);
	v->speed = p_hz;
}

void AudioMixerSoftware::voice_set_pitch(int p_voice, unsigned int) {
	VOICE_OR_REPORT(p_voice);
}

void AudioMixerSoftware::voice_set_filter(int p_voice, AudioFilterType, unsigned int, unsigned char) {
	VOICE_OR_REPORT(p_voice);
}

void AudioMixerSoftware::voice_set_chorus(int p_voice, unsigned char p_chorus) {
	VOICE_OR_REPORT(p_voice);
	v->chorus = p_chorus;
}

void AudioMixerSoftware::voice_set_reverb(int p_voice, unsigned char p_reverb) {
	VOICE_OR_REPORT(p_voice);
	v->reverb = p_reverb;
}

unsigned char AudioMixerSoftware::voice_get_volume(int p_voice) const {
	VOICE_OR_REPORT_V(p_voice);
	return v->volume;
}

unsigned char AudioMixerSoftware::voice_get_pan(int p_voice) const {
	VOICE_OR_REPORT_V(p_voice);
	return v->pan;
}

unsigned char AudioMixerSoftware::voice_get_depth(int p_voice) const {
	VOICE_OR_REPORT_V(p_voice);
	return v->depth;
}

unsigned int AudioMixerSoftware::voice_get_speed(int p_voice) const {
	VOICE_OR_REPORT_V(p_voice);
	return v->speed;
}

unsigned char AudioMixerSoftware::voice_get_chorus(int p_voice) const {
	VOICE_OR_REPORT_V(p_voice);
	return v->chorus;
}

unsigned char AudioMixerSoftware::voice_get_reverb(int p_voice) const {
	VOICE_OR_REPORT_V(p_voice);
	return v->reverb;
}

// Unlike the getters, makes no report for an ended voice, so it suits polling.
bool AudioMixerSoftware::is_voice_active(int p_voice) const {
	return get_voice(p_voice) != nullptr;
}

// Applies from the next chunk mixed; frames already waiting in chunk_buffer keep the old rate.
void AudioMixerSoftware::set_mix_rate(unsigned int p_rate) {
	mix_rate = p_rate;
}

// Hands out what is left of the current chunk before mixing another. Asking for 300 frames with
// none left mixes two chunks, copies 256 + 44 frames and leaves 212 for the next call.
int AudioMixerSoftware::mix(int *p_buffer, int p_frames) {
	int remaining = p_frames;
	while (remaining > 0) {
		if (mix_chunk_left == 0) {
			mix_chunk();
			if (mix_chunk_left == 0) {
				// No store to mix from: silence.
				memset(p_buffer, 0, sizeof(int) * 2 * (size_t)remaining);
				break;
			}
		}
		int n = remaining < mix_chunk_left ? remaining : mix_chunk_left;
		// The unread frames lie at the end of the buffer: with 212 left, copying starts at frame
		// 44.
		memcpy(p_buffer, chunk_buffer + 2 * (CHUNK_SIZE - mix_chunk_left), sizeof(int) * 2 * (size_t)n);
		p_buffer += 2 * n;
		remaining -= n;
		mix_chunk_left -= n;
	}
	return p_frames;
}

void AudioMixerSoftware::mix_chunk() {
	// Mixing now would overwrite frames not yet handed out.
	ERR_FAIL_COND(mix_chunk_left, "mix_chunk_left");
	ERR_FAIL_COND(!AudioSampleManagerSoftware::get_singleton(), "!asms");

	mixing = true;
	memset(chunk_buffer, 0, sizeof(chunk_buffer));
	// 256 frames in microseconds, rounded down: 5804 at 44100 Hz. It runs before the voices are
	// mixed so that whatever a handler starts or changes is heard in this very chunk.
	tick_signal.call(mix_rate ? (unsigned int)(256000000ull / mix_rate) : 0);
	for (int i = 0; i < MAX_VOICES; i++) {
		if (voices[i].active.load(std::memory_order_relaxed)) {
			mix_voice(voices[i]);
		}
	}
	mix_chunk_left = CHUNK_SIZE;
	mixing = false;
}

// Adds one chunk of the voice to chunk_buffer and moves its position on. Sample settings are read
// afresh each time, so loop changes take effect at the next chunk.
void AudioMixerSoftware::mix_voice(Voice &p_voice) {
	AudioSampleManagerSoftware *asms = AudioSampleManagerSoftware::get_singleton();
	ERR_FAIL_COND(!asms, "!asms");
	Voice &v = p_voice;
	if (!asms->check(v.sample)) {
		// The sample was destroyed under the voice.
		v.active.store(false, std::memory_order_release);
		return;
	}

	const int64_t size = asms->get_size(v.sample);
	int64_t begin = asms->get_loop_begin(v.sample);
	int64_t end = asms->get_loop_end(v.sample);
	AudioSampleLoopType loop_type = asms->get_loop_type(v.sample);
	const bool stereo = asms->is_stereo(v.sample);
	const bool sixteen = asms->get_format(v.sample) == AUDIO_SAMPLE_FORMAT_PCM16;
	const void *data = asms->get_data_ptr(v.sample);

	// A loop end kept from an earlier sample in the slot may lie past this
	// one's end; such a loop, or an empty one, plays as no loop.
	begin = begin < 0 ? 0 : (begin > size ? size : begin);
	end = end < 0 ? 0 : (end > size ? size : end);
	const bool loops = (loop_type == AUDIO_SAMPLE_LOOP_FORWARD || loop_type == AUDIO_SAMPLE_LOOP_PING_PONG) && begin < end;
	const bool ping_pong = loops && loop_type == AUDIO_SAMPLE_LOOP_PING_PONG;
	const int64_t begin_f = begin << FRACTION_BITS;
	const int64_t end_f = end << FRACTION_BITS;
	const int64_t size_f = size << FRACTION_BITS;
	const int64_t loop_len = end_f - begin_f;

	v.prev_vol_left = v.vol_left;
	v.prev_vol_right = v.vol_right;
	// Volume 255 at pan 128 gives 127 x 255 = 32385 left and 128 x 255 = 32640 right.
	v.vol_left = (255 - v.pan) * v.volume;
	v.vol_right = v.pan * v.volume;
	// A new voice starts at its full gain; ramping up from 0 would soften its attack.
	if (v.first_mix) {
		v.prev_vol_left = v.vol_left;
		v.prev_vol_right = v.vol_right;
		v.first_mix = false;
	}

	// Source frames per output frame, x 8192: 22050 Hz mixed at 44100 gives 4096, half a frame.
	int64_t magnitude = mix_rate ? ((int64_t)v.speed << FRACTION_BITS) / mix_rate : 0;
	if (magnitude > INCREMENT_MAX) {
		magnitude = INCREMENT_MAX;
	}
	// The sign is kept from the last chunk, as it holds the direction of a ping-pong loop.
	v.increment = v.increment >= 0 ? (int32_t)magnitude : -(int32_t)magnitude;
	if (magnitude == 0 || !data) {
		// Too slow to move: silent, holding its place.
		return;
	}

	Ramp ramp;
	ramp.d_left = v.vol_left - v.prev_vol_left;
	ramp.d_right = v.vol_right - v.prev_vol_right;
	ramp.acc_left = v.prev_vol_left * 256;
	ramp.acc_right = v.prev_vol_right * 256;
	const bool ramping = ramp.d_left != 0 || ramp.d_right != 0;
	const SegmentFunc segment = segment_funcs[stereo][sixteen][ramping];

	int done = 0;
	// Each pass first brings the position back inside the limits, then mixes as many frames as fit
	// before the next limit or the chunk's end.
	while (done < CHUNK_SIZE) {
		int64_t pos = v.position;
		int64_t inc = v.increment;
		if (inc >= 0) {
			if (loops && pos >= end_f) {
				if (ping_pong) {
					// Mirrors the overshoot: 100 units past the end becomes 100 units before it.
					pos = 2 * end_f - pos;
					// Turning exactly at the end would read the frame after
					// the loop: turn one step earlier.
					if (pos >= end_f) {
						pos = end_f - inc;
					}
					// A step longer than the loop could mirror to a point before its begin.
					if (pos < begin_f) {
						pos = begin_f;
					}
					inc = -inc;
				} else {
					// The remainder handles an overshoot of several loop lengths, as with a start
					// offset far past the loop.
					pos = begin_f + (pos - begin_f) % loop_len;
				}
			} else if (!loops && pos >= size_f) {
				v.active.store(false, std::memory_order_release);
				break;
			}
		} else {
			if (loops && pos < begin_f) {
				if (ping_pong) {
					pos = 2 * begin_f - pos;
					if (pos >= end_f) {
						pos = end_f - 1;
					}
					inc = -inc;
				} else {
					// Reached when the loop type changed while the voice ran backward. A remainder
					// of 0 lands on the end itself, which the next test moves to the begin.
					pos = end_f - (begin_f - pos) % loop_len;
					if (pos >= end_f) {
						pos -= loop_len;
					}
				}
			} else if (!loops && pos < 0) {
				v.active.store(false, std::memory_order_release);
				break;
			}
		}
		v.position = pos;
		v.increment = (int32_t)inc;

		// Frames before the next limit: forward, every read strictly below
		// the upper limit; backward, down to the lower limit itself.
		int64_t n;
		// With 10 units to go and a step of 4, both directions give 3 frames: forward at 0, 4 and
		// 8, backward at 10, 6 and 2 above the limit.
		if (inc > 0) {
			int64_t limit = loops ? end_f : size_f;
			n = limit > pos ? (limit - pos + inc - 1) / inc : 0;
		} else {
			int64_t limit = loops ? begin_f : 0;
			n = pos >= limit ? (pos - limit) / -inc + 1 : 0;
		}
		if (n <= 0) {
			v.active.store(false, std::memory_order_release);
			break;
		}
		int frames = n < CHUNK_SIZE - done ? (int)n : CHUNK_SIZE - done;
		// Whole frames go in as a 64-bit base and only the fraction starts the 32-bit counter, so
		// long samples do not overflow it.
		segment(data, pos >> FRACTION_BITS, (int32_t)(pos & FRAC_MASK), (int32_t)inc, frames, chunk_buffer + 2 * done, v.vol_left,
				v.vol_right, ramp);
		// May now lie past the limit; the next pass, or the next chunk, wraps it or ends the
		// voice.
		v.position = pos + (int64_t)frames * inc;
		done += frames;
	}
}
