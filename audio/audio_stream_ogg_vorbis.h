#ifndef AUDIO_AUDIO_STREAM_OGG_VORBIS_H
#define AUDIO_AUDIO_STREAM_OGG_VORBIS_H

#include <tremor/ivorbisfile.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/audio_stream.h"
#include "audio/ogg_page_look.h"

class FileAccess;

// Plays an Ogg Vorbis file. The main thread decodes in batches into a ring of
// stereo 16-bit frames, driven by the frame signal of the main loop; the
// audio thread takes frames out of the ring, resamples them to the mix rate
// and adds them into the mix through the server's output-stream callback.
// The ring has one writer per index and takes no lock; everything else the
// audio thread reads changes under the audio lock.
class AudioStreamOGGVorbis : public AudioStream {
public:
	enum {
		RB_LEN = 16384, // ring frames; one is always left empty
		DECODE_SAMPLES = 16384, // samples one decoder call may write
		MIN_FREE_TO_DECODE = 2048,
		// Silent frames after the end: more than one step at any rate ratio.
		DRAIN_TAIL = 64,
		// Links one poll may start: a pass costs its decoder's restart and a
		// set-up at every further link, whatever it yields, so a stream of a
		// few frames would otherwise restart thousands of times to fill the
		// ring. Each pass counts the links it will cross. Loops of one link
		// down to RB_LEN / 32 frames still fill the ring in one poll.
		MAX_RESTARTS_PER_POLL = 32,
		// Bytes one poll's decoding may read: more than a poll of any song
		// reads, so that only links of large headers meet it. A pass reads
		// every link's headers again (the decoder passes over them without
		// parsing them); a poll stops once it has read this much and the
		// next poll goes on.
		MAX_READ_PER_POLL = 4 << 20,
		// Links of a chained file that a stream plays. The decoder keeps the
		// headers of every link from the open (about 100 KB a link) and sets
		// itself up again at each link it crosses: a song has one link, or a
		// few. Of a file of more, the first MAX_LINKS are played and the rest
		// is neither read nor kept.
		MAX_LINKS = 16,
		// Runs of true pages the decoder is shown, one after another (12
		// bytes each): whatever stands between true pages is not shown. Of
		// a file broken in more places, the runs before the gap past the
		// last one are played.
		MAX_PAGE_RUNS = 16384,
	};
	// The bytes of a link's headers (its first three packets) a stream
	// lets its decoder read: the decoder takes them whole at the open and
	// its memory and time grow with them, near three times their size in
	// memory. A link whose headers pass it is not played, nor what follows.
	static constexpr uint32_t MAX_HEADER_BYTES = 20u << 20;
	// The bytes of one packet past a link's headers (an audio packet) a
	// stream lets its decoder read. The decoder takes a packet whole inside
	// one read call, so one poll reads, and holds, a whole packet whatever
	// the poll's own bound; this one keeps that step small beside the poll's
	// bound (a poll reads at most MAX_READ_PER_POLL, then one packet more).
	// A Vorbis audio packet holds one block of at most 4096 values a
	// channel, and an encoder writes them at a few KB, a few tens of KB at
	// the most: 1 MiB is far above any a real file holds. A link holding a
	// longer packet is not played, nor what follows.
	static constexpr uint32_t MAX_PACKET_BYTES = 1u << 20;
	// The bytes of the headers of all the links a stream shows its decoder,
	// together: the decoder reads and keeps the headers of every link at the
	// open, so that its time and memory grow with their sum, whatever each
	// link's. The link whose headers take the sum past it is not played,
	// nor what follows.
	static constexpr uint32_t MAX_ALL_HEADER_BYTES = 24u << 20;
	static_assert(MAX_HEADER_BYTES <= MAX_ALL_HEADER_BYTES, "a link at its own bound is played alone");
	// The bytes of other streams' pages (one begun beside the played one,
	// one no link began, one of an earlier link) that a link may hold
	// between two pages of its played stream on which a packet ends: the
	// decoder reads past them inside the one read that takes the next
	// packet, whatever the poll's bound. A link holding more is not played,
	// nor what follows; so a poll reads at most MAX_READ_PER_POLL, then one
	// read more of at most MAX_OTHER_BYTES and a packet.
	static constexpr uint32_t MAX_OTHER_BYTES = (uint32_t)MAX_READ_PER_POLL;
	static_assert(MAX_PACKET_BYTES <= (uint32_t)MAX_READ_PER_POLL / 4, "the packet a poll ends in adds at most a quarter to the poll's reading");

	typedef OggPageRun PageRun;

	// The signal that drives decoding, once per processed frame, with the
	// frame time: the current scene main loop's frame_process_signal.
	// Start-up installs the source; while it is null or answers null (no
	// main loop) nothing is connected and a test may call poll() itself.
	typedef Signal<Method1<float> > FrameSignal;
	static FrameSignal *(*frame_signal_source)();

private:
	FileAccess *file_access;
	ov_callbacks vorbis_callbacks;
	int16_t decode_buffer[DECODE_SAMPLES];
	int16_t ring[RB_LEN * 2];
	std::atomic<int> rb_read_pos; // the audio thread's (and a load's)
	std::atomic<int> rb_write_pos; // the main thread's
	uint32_t mix_pos; // frames x 8192 in the ring, 27 bits
	String file;
	bool stream_loaded;
	std::atomic<int> status;
	OggVorbis_File vorbis_file;
	int channels;
	int rate;
	int current_section;
	int repeats;
	std::atomic<int> volume_byte;
	// The end of the file was decoded without a restart: the ring plays out,
	// then the stream stops.
	bool draining;
	int drain_start; // ring index of the first silent frame after the end
	int drain_written;
	// Frames decoded since the pass began: a pass that decodes nothing
	// ends the stream instead of restarting for ever.
	int64_t frames_since_start;
	// What the decoder is shown of the file: the true pages of its first
	// MAX_LINKS links one after another, their bytes, the decoder's place in
	// them and the run that holds it; and how many links they may begin.
	std::vector<PageRun> shown;
	uint32_t shown_bytes;
	uint32_t shown_pos;
	size_t shown_run;
	uint64_t bytes_read; // by the decoder, since the stream was made
	int playable_links;
	// The file begins more links than a stream plays; it has more runs of
	// true pages than a stream shows its decoder; a link's headers pass the
	// bound; a link holds a packet past the bound; a link's headers take
	// those of all links past the bound; a link holds other streams' pages
	// past the bound between its own.
	bool links_left_out;
	bool runs_left_out;
	bool headers_left_out;
	bool packets_left_out;
	bool all_headers_left_out;
	bool others_left_out;

	static size_t read_func(void *p_dst, size_t p_size, size_t p_count, void *p_user);
	static int seek_func(void *p_user, ogg_int64_t p_offset, int p_whence);
	static int close_func(void *p_user);
	static long tell_func(void *p_user);

	// Opens the file and finds the part of it the decoder is shown.
	Error open_file(const String &p_path);
	// The offset in the file of p_shown in what the decoder is shown; past
	// the end, as far past the end of the last run.
	uint32_t file_offset(uint32_t p_shown);
	void close_file();
	int ring_free() const;
	void write_drain_tail(int p_free);
	void push_frame(int16_t p_left, int16_t p_right);
	// Sets the decoder where every pass starts; false when it cannot.
	bool start_pass();
	bool restart_for_loop();
	void finish_playing();
	void connect_poll();
	void disconnect_poll();
	Method2<int *, int> mix_method();

public:
	// What an open result of the decoder means; every negative result is a
	// failure and is reported.
	static Error open_result_error(int p_result);
	// What one look through the first p_size bytes of an Ogg file finds.
	struct Extent {
		// The offset of the true page that would begin one link more than
		// p_max_links (p_size when none does), and the links below it: the
		// true pages with the begin-of-stream flag. A capture of the flag
		// anywhere else is never shown to a decoder and begins no link.
		uint32_t links_end;
		int links;
		// The part a decoder is shown: the pages that check out (whole, of
		// version 0, their checksum right) below links_end, in at most
		// p_max_runs runs, and the end of the last of them (0 when there is
		// none). The links are the ones these pages begin. Bytes before,
		// between and after true pages hold nothing to decode, and a decoder
		// shown them searches them for pages on every pass.
		std::vector<PageRun> runs;
		uint32_t end;
		// The offset of the true page that would begin one run more than
		// p_max_runs (p_size when none does).
		uint32_t runs_end;
		// The offset of the true page that begins the link of the first
		// logical stream whose first three packets (a Vorbis stream's
		// headers) pass p_max_header_bytes, counted from the pages' segment
		// tables (p_size when none does): a link is cut off at its first
		// page, whichever of the streams it begins passes a bound. Nothing
		// from it on is shown, nor counts as a link.
		uint32_t headers_end;
		// The offset of the true page that begins the link of the first
		// logical stream holding a packet past its first three (an audio packet)
		// longer than p_max_packet_bytes, counted from the pages' segment
		// tables: a packet goes on while a segment is 255 bytes long,
		// whatever stands between its pages, up to the end of the file
		// when it never ends (p_size when none does). Nothing from it on is
		// shown, nor counts as a link.
		uint32_t packets_end;
		// The offset of the true page that begins the link whose headers
		// take those of all links so far past p_max_all_header_bytes
		// (p_size when none does). Nothing from it on is shown, nor counts
		// as a link.
		uint32_t all_headers_end;
		// The offset of the true page that begins the first link holding
		// more than p_max_other_bytes of other streams' pages between two
		// pages of the stream the decoder plays on which a packet ends (or
		// after the last of them, up to the next link), counted in whole
		// pages (p_size when none does). Nothing from it on is shown, nor
		// counts as a link.
		uint32_t others_end;
	};
	static Extent playable_extent(FileAccess *p_file, uint32_t p_size, int p_max_links, int p_max_runs = MAX_PAGE_RUNS,
			uint32_t p_max_header_bytes = MAX_HEADER_BYTES, uint32_t p_max_packet_bytes = MAX_PACKET_BYTES,
			uint32_t p_max_all_header_bytes = MAX_ALL_HEADER_BYTES, uint32_t p_max_other_bytes = MAX_OTHER_BYTES);
	// The checksum a page of p_size bytes must hold: CRC-32 of polynomial
	// 0x04C11DB7, most significant bit first, from 0, over the page with
	// its checksum field (bytes 22 to 25) taken as zero.
	static uint32_t page_checksum(const uint8_t *p_page, uint32_t p_size);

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

	// Opens the file and the decoder; the stream is stopped afterwards.
	Error load_stream(const String &p_path);
	// Stops and unloads.
	void clear_stream();
	// Main thread, once per frame: refills the ring.
	void poll(float p_time);
	// Audio thread: adds up to p_frames stereo frames into p_buffer.
	void mix_callback(int *p_buffer, int p_frames);

	// Frames decoded and not yet mixed, the held-back one included.
	int get_ring_frames() const;
	// The audio thread's read position (frames x 8192); read it under the
	// audio lock.
	uint32_t get_mix_pos() const { return mix_pos; }

	// Registered as "AudioStreamOGGVorbis": a default stream; the creation
	// parameters are ignored.
	static IAPIRef _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_creation_params);

	AudioStreamOGGVorbis();
	~AudioStreamOGGVorbis() override;
};

#endif
