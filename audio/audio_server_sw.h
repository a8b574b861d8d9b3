#ifndef AUDIO_AUDIO_SERVER_SW_H
#define AUDIO_AUDIO_SERVER_SW_H

#include <atomic>

#include "audio/audio_server.h"

class AudioMixerSoftware;
class AudioSampleManagerSoftware;

// The audio server in software: it owns the mixer and the sample store,
// keeps 16 effect slots, and carries effect commands from the main thread to
// the audio thread through a lock-free ring of 64 entries. An output driver
// runs mix() from its device callback under the audio lock and supplies
// lock() and unlock().
class AudioServerSoftware : public AudioServer {
public:
	enum {
		FX_MAX = 16,
		RING_SIZE = 64,
	};

	enum Command {
		CMD_PLAY = 0,
		CMD_CHANGE = 1,
		CMD_STOP = 2,
	};

	enum Stage {
		STAGE_OFF = 0, // free: never used, or the play found no voice
		STAGE_QUEUED = 1, // claimed; its play command not yet taken
		STAGE_PLAYING = 2, // sounds while its voice is active
		STAGE_STOPPED = 3,
	};

	struct FxCommand {
		int command;
		int fx;
		int sample; // for a play; -1 otherwise
		FxParams params;
	};

	struct FxSlot {
		std::atomic<int> stage;
		std::atomic<int> voice;
		std::atomic<int> check;
		// The sample of the slot's play, so that a change keeps its rate.
		std::atomic<int> sample;
		// The parameters last given by play_fx or change_fx; main thread
		// only.
		FxParams params;

		FxSlot();
	};

private:
	AudioMixerSoftware *mixer;
	AudioSampleManagerSoftware *sample_manager;
	Signal<Method2<int *, int> > output_stream_signal;
	std::atomic<int> stream_mix_rate;
	FxCommand command_ring[RING_SIZE];
	std::atomic<int> ring_read; // written by the audio thread only
	std::atomic<int> ring_write; // written by the main thread only
	FxSlot fx[FX_MAX];
	unsigned char gain;

protected:
	// The check of the next effect played.
	int fx_check_counter;

private:

	bool ring_full() const;
	void push_command(int p_command, int p_fx, int p_sample, const FxParams &p_params);
	void apply_params(int p_voice, int p_sample, const FxParams &p_params);
	void drain_commands();

public:
	AudioMixer *get_mixer() override;
	void request_output_stream(const Method2<int *, int> &p_method) override;
	void cancel_output_stream(const Method2<int *, int> &p_method) override;
	int get_stream_mix_rate() const override;
	int play_fx(int p_sample, const FxParams *p_fx_params = nullptr) override;
	void change_fx(int p_fx, const FxParams *p_fx_params) override;
	Error get_fx_params(int p_fx, FxParams *r_fx_params) override;
	bool is_fx_active(int p_fx) const override;
	void stop_fx(int p_fx) override;

	// The mix pass, on the audio thread with the audio lock held: takes the
	// queued effect commands, mixes the voices and the output streams into
	// p_buffer (2 x p_frames ints, left and right) and leaves signed 24-bit
	// values there.
	void mix(int *p_buffer, int p_frames, int p_mix_rate);

	AudioMixerSoftware *get_mixer_software() { return mixer; }
	AudioSampleManagerSoftware *get_sample_manager() { return sample_manager; }
	// The output scale, 255 for unity.
	unsigned char get_gain() const { return gain; }
	// For checks of the slots.
	int get_fx_stage(int p_slot) const;
	int get_fx_voice(int p_slot) const;

	// p_sample_memory: bytes of the sample store.
	explicit AudioServerSoftware(int p_sample_memory);
	~AudioServerSoftware() override;
};

// A level 0..1 as a byte: truncated toward zero, then held within 0..255.
unsigned char audio_level_byte(float p_value);

#endif
