#ifndef AUDIO_AUDIO_STREAM_XM_H
#define AUDIO_AUDIO_STREAM_XM_H

#include <atomic>
#include <cstdint>

#include "audio/audio_stream.h"

class AudioServer;
class FileAccess;

// Plays an XM module on the mixer's voices, one voice per song channel. It
// has no output stream of its own: its clock is the mixer's tick_signal,
// emitted on the audio thread before each 256-frame chunk. Patterns are kept
// in a compact command form of this system's own (see xm_recompress_pattern)
// and decoded cell by cell while the song plays.
//
// Loading and releasing run on the main thread; everything the audio thread
// reads changes under the audio lock, or while the stream is not playing.
class AudioStreamXM : public AudioStream {
public:
	enum {
		MAX_CHANNELS = 32,
		MAX_ORDERS = 256,
		ENVELOPE_POINTS = 24,
		FILE_ENVELOPE_POINTS = 12,
		MAX_SAMPLES_PER_INSTRUMENT = 16,
		DEFAULT_ROWS = 64,
	};

	// Flags of an envelope.
	enum {
		ENV_POINT_COUNT_MASK = 0x1F,
		ENV_SUSTAIN = 0x20,
		ENV_LOOP = 0x40,
		ENV_ON = 0x80,
	};

	// Song flags: channel count - 1 in bits 0-4, bit 7 the linear frequency
	// mode (clear: the period mode).
	enum {
		SONG_CHANNEL_MASK = 0x1F,
		SONG_LINEAR = 0x80,
	};

	// Each point: x (ticks) in the low 9 bits, y (0-127) in the high 7.
	struct XM_Envelope {
		uint16_t points[ENVELOPE_POINTS];
		uint8_t flags;
		uint8_t sustain_point;
		uint8_t loop_begin_point;
		uint8_t loop_end_point;
	};

	struct XM_Sample {
		int32_t sample_id; // in the sample store; -1: no data
		int8_t relative_note;
		int8_t finetune;
		uint8_t volume; // 0-64
		uint8_t pan; // 0-255
	};

	struct XM_Instrument {
		XM_Envelope volume_envelope;
		XM_Envelope pan_envelope;
		uint32_t vibrato_type;
		uint8_t vibrato_sweep;
		uint8_t vibrato_depth;
		uint8_t vibrato_rate;
		uint16_t fadeout;
		// Sample number for note i + 1: entry i in byte i / 2, even entries
		// in the low nibble.
		uint8_t sample_map[48];
		XM_Sample *samples;
		uint8_t sample_count;
	};

	// The counts are 16-bit: a song may hold 256 orders and 256 or more
	// patterns.
	struct XM_Song {
		char name[21];
		uint8_t restart_pos;
		uint16_t song_length;
		uint8_t flags;
		uint16_t pattern_count;
		uint16_t instrument_count;
		uint8_t bpm;
		uint8_t speed;
		uint8_t **patterns; // compact form, null for an empty pattern
		uint32_t *pattern_sizes; // bytes of each compact pattern
		XM_Instrument **instruments; // null for an instrument without samples
		uint8_t order_list[MAX_ORDERS];
	};

	struct XM_EnvelopeProcess {
		int16_t tick;
		uint8_t point;
		uint8_t value;
		bool finished;
	};

	struct XM_Note {
		uint8_t note;
		uint8_t instrument;
		uint8_t volume;
		uint8_t effect;
		uint8_t parameter;
	};

	struct XM_Channel {
		int32_t voice;
		XM_EnvelopeProcess volume_envelope;
		XM_EnvelopeProcess pan_envelope;
		XM_Instrument *instrument;
		XM_Sample *sample;
		int32_t period;
		int32_t old_period;
		int32_t period_offset;
		int32_t tone_porta_target;
		uint8_t note;
		uint8_t instrument_index;
		uint8_t effect;
		uint8_t parameter;
		bool active;
		bool key_off;
		uint8_t volume;
		uint8_t pan;
		uint8_t sample_index;
		bool note_triggered;
		bool restart_voice;
		int32_t sample_offset;
		int16_t volume_offset;
		uint16_t fadeout_volume;
		int16_t real_note;
		int8_t finetune;
		uint8_t volume_command;
		uint8_t note_delay;
		// Effect memories.
		uint8_t porta_up;
		uint8_t porta_down;
		uint8_t tone_porta_speed;
		int8_t vibrato_pos;
		uint8_t vibrato_speed;
		uint8_t vibrato_depth;
		uint8_t vibrato_wave;
		int8_t tremolo_pos;
		uint8_t tremolo_speed;
		uint8_t tremolo_depth;
		uint8_t tremolo_wave;
		uint8_t volume_slide;
		uint8_t fine_porta_up;
		uint8_t fine_porta_down;
		uint8_t fine_volume_up;
		uint8_t fine_volume_down;
		uint8_t global_volume_slide;
		uint8_t pan_slide;
	};

	struct XM_Decoder {
		uint8_t cache[MAX_CHANNELS][5];
		const uint8_t *pattern; // being decoded; null: none
		uint32_t size;
		uint32_t pos;
		int current_row;
		int current_channel;
		int last_row;
		int last_channel;
	};

	struct XM_PlayerData {
		XM_Channel channels[MAX_CHANNELS];
		XM_Song *song;
		uint16_t tick; // since the row started; wide enough for speed 255 played 16 times
		uint8_t speed;
		uint8_t bpm;
		uint8_t global_volume;
		uint16_t order;
		uint16_t row;
		uint16_t pattern;
		uint8_t pattern_delay; // times the current row is played again, without its notes
		bool jump_pending;
		uint16_t jump_order; // may be the song length, when the next order does not exist
		uint16_t break_row;
		bool active;
		XM_Decoder decoder;
		// The order and row whose notes the last row start applied.
		uint16_t played_order;
		uint16_t played_row;
	};

	static const XM_Note xm_empty_note;
	static const uint16_t xm_amiga_period_table[97];
	static const uint8_t xm_fx_4_and_7_table[32];
	// 768 entries: floor(535232 x 2^(-i/768)).
	static const uint32_t *xm_linear_frequency_table();

private:
	XM_Song *song;
	XM_PlayerData *player;
	std::atomic<int32_t> repeats;
	int32_t last_order;
	uint32_t time_to_next_tick;
	FileAccess *file_access;
	AudioServer *tick_server; // whose mixer clocks the stream
	std::atomic<int> status;
	uint8_t volume_byte;
	String file;

	// Loader.
	Error xm_loader_read(XM_Song *p_song, bool p_music, bool p_instruments);
	Error xm_loader_read_patterns(XM_Song *p_song, uint32_t p_len);
	Error xm_loader_read_instruments(XM_Song *p_song, uint32_t p_len);

	// Player.
	void xm_player_process_tick();
	void xm_process_notes();
	void xm_player_update_mixer();
	void xm_player_process_envelope(XM_Channel &p_channel, XM_EnvelopeProcess &p_process, const XM_Envelope &p_envelope);
	static void xm_player_envelope_reset(XM_EnvelopeProcess &p_process);
	int32_t xm_player_get_period(int16_t p_note, int8_t p_finetune) const;
	uint32_t xm_player_get_frequency(int32_t p_period) const;

	// Effects.
	void xm_player_process_effects_and_envelopes();
	void xm_player_do_vibrato(XM_Channel &p_channel);
	void xm_player_do_tremolo(XM_Channel &p_channel);
	void xm_player_do_tone_porta(XM_Channel &p_channel);
	void xm_player_do_volume_slide(XM_Channel &p_channel);
	static void xm_player_do_volume_slide_up(XM_Channel &p_channel, uint8_t p_amount);
	static void xm_player_do_volume_slide_down(XM_Channel &p_channel, uint8_t p_amount);

	void connect_tick();
	void disconnect_tick();

public:
	// Pattern store. Encodes p_rows rows of p_channels cells of XM packed
	// data read from p_src (p_src_size bytes; cells past its end are empty)
	// into the compact command stream, end command included, and returns its
	// size; a null p_dst only counts.
	static uint32_t xm_recompress_pattern(uint16_t p_rows, uint8_t p_channels, const uint8_t *p_src, uint32_t p_src_size, uint8_t *p_dst);
	// Whether a compact pattern (row byte included) stays within its bytes.
	static bool xm_check_compact_pattern(const uint8_t *p_pattern, uint32_t p_size);
	// Decodes the cell at (row, channel) of a compact pattern through
	// p_decoder, restarting it when the pattern changes or an earlier cell
	// is asked for. A null pattern gives the empty cell.
	static XM_Note xm_decode_note(XM_Decoder &p_decoder, const uint8_t *p_pattern, uint32_t p_size, int p_row, int p_channel);
	static void xm_decoder_reset(XM_Decoder &p_decoder);

	// Song records.
	static void xm_song_init(XM_Song *p_song);
	// Releases instruments (p_instruments >= 0) and patterns (p_patterns >=
	// 0), under the audio lock when there is a server.
	static void xm_clear_song(XM_Song *p_song, int p_patterns, int p_instruments);
	static void xm_loader_free_song(XM_Song *p_song);
	static void xm_loader_free_music(XM_Song *p_song);
	static void xm_loader_free_instruments(XM_Song *p_song);
	static int xm_linear_c5_frequency(int p_relative_note, int p_finetune);

	Error xm_loader_open_song_custom(const String &p_path, XM_Song *p_song, bool p_music, bool p_instruments);
	Error xm_loader_open_song(const String &p_path, XM_Song *p_song);
	Error xm_loader_open_song_music(const String &p_path, XM_Song *p_song);
	Error xm_loader_open_instruments(const String &p_path, XM_Song *p_song);

	Error load_song(const String &p_path);
	Error load_song_music(const String &p_path);
	Error load_song_instruments(const String &p_path);
	void clear_song();

	// Player.
	void xm_player_reset();
	void xm_player_play();
	void xm_player_stop();
	XM_Note xm_player_decompress_note(int p_row, int p_channel);
	void xm_player_reset_decompressor();
	int xm_player_get_pattern_length(int p_pattern) const;
	static int32_t xm_player_get_linear_period(int16_t p_note, int8_t p_finetune);
	static uint32_t xm_player_get_linear_frequency(int32_t p_period);
	static int32_t xm_player_get_amiga_period(int16_t p_note, int8_t p_finetune);
	static uint32_t xm_player_get_amiga_frequency(int32_t p_period);

	// The clock: the elapsed microseconds of a mixer chunk; audio thread.
	void mixer_tick_callback(unsigned int p_usec);
	// Stops the voice of every active channel, under the audio lock.
	void clear_all_voices();

	// Read access for checks and tools; read under the audio lock while
	// playing.
	const XM_Song *get_song() const { return song; }
	const XM_PlayerData *get_player() const { return player; }
	uint32_t get_time_to_next_tick() const { return time_to_next_tick; }
	uint8_t get_volume_byte() const { return volume_byte; }

	String get_type() const override;
	bool is_type(String p_type) const override;
	void set(String p_path, const Variant &p_value) override;
	Variant get(String p_path) const override;
	void get_property_list(List<PropertyInfo> *p_list) const override;
	PropertyHint get_property_hint(String p_path) const override;

	Status get_status() const override;
	void set_status(Status p_status) override;
	String get_name() const override;
	void set_volume(float p_volume) override;
	float get_volume() const override;
	int32_t get_length() const override;
	int32_t get_pos() const override;
	uint32_t seek(uint32_t p_position) override;
	int32_t get_repeats() const override;
	int32_t get_BPM() const override;
	uint64_t get_BPM_sync() const override;

	// For the type registry ("AudioStreamXM"): a default stream; the
	// creation parameters are ignored.
	static IAPIRef _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_creation_params);

	AudioStreamXM();
	~AudioStreamXM() override;
};

#endif
