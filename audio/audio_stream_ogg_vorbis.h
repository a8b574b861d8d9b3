#ifndef AUDIO_AUDIO_STREAM_OGG_VORBIS_H
#define AUDIO_AUDIO_STREAM_OGG_VORBIS_H

#include <tremor/ivorbisfile.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/audio_stream.h"
#include "audio/ogg_page_look.h"
#include "audio/ogg_page_reader.h"
#include "os/file_access.h"

// The bytes of whole pages that carry p_body bytes of packets, at most: an
// eighth more for their headers (of pages of one segment of 255 bytes), and
// a few of the decoder's reads past them.
constexpr uint32_t ogg_with_page_headers(uint32_t p_body) {
	return p_body + p_body / 8 + (64u << 10);
}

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
		// The links of a chained file that a stream plays, counted by the
		// logical streams they begin. A link is the begin pages that start
		// one group of streams and what follows up to the next group: a
		// page that begins a stream after any other page, or under a serial
		// number its group already began, starts a link, as the decoder
		// takes them. The decoder keeps the headers of every link from the
		// open (about 100 KB a link), sets itself up again at each link it
		// crosses and looks every stream a link begins up among the link's
		// at each page: a song has one link of one stream (a few with an
		// index or pictures), a chain of songs a few links. The first links
		// that begin at most MAX_LINKS streams in all are played, so a chain
		// of MAX_LINKS songs of one stream each plays whole; the rest is
		// neither read nor kept, from the first page of the link past the
		// bound.
		MAX_LINKS = 16,
		// Runs of true pages the decoder is shown, one after another (12
		// bytes each): whatever stands between true pages is not shown. Of
		// a file broken in more places, the runs before the gap past the
		// last one are played.
		MAX_PAGE_RUNS = 16384,
		// Bytes outside true pages (before, between and after them) the
		// look searches, in all: they hold nothing to decode, and cost the
		// search up to a few tens of times what a page's bytes cost where
		// page captures stand a few bytes apart. Of a file that holds more,
		// the look stops at the first byte past the bound: the true pages
		// before it are played, what lies past it is not (a link whose
		// headers it cuts neither).
		MAX_OUTSIDE_BYTES = 16 << 20,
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
	// The bytes of other streams' pages (one begun before or beside the
	// played one, one no link began, one of an earlier link) that a link
	// may hold
	// between two pages of its played stream on which a packet ends: the
	// decoder reads past them inside the one read that takes the next
	// packet, whatever the poll's bound. A link holding more is not played,
	// nor what follows; so a poll reads at most MAX_READ_PER_POLL, then one
	// read more of at most MAX_OTHER_BYTES and a packet.
	static constexpr uint32_t MAX_OTHER_BYTES = (uint32_t)MAX_READ_PER_POLL;
	static_assert(MAX_PACKET_BYTES <= (uint32_t)MAX_READ_PER_POLL / 4, "the packet a poll ends in adds at most a quarter to the poll's reading");

	// What one call of the decoder may read of what it is shown, as the
	// bounds above allow it: the look holds an untouched file to them, but
	// the file may be written again after the look (in place while it
	// plays, or between plays without a change of its stamp). The reader
	// hands only pages that still check, but new true pages at the places
	// of the old were never counted, and the decoder would read them with
	// no bound, taking a packet that never ends whole. So every call is
	// given at most these bytes, and past them it sees the end of the
	// file: changed bytes can only cut a play short. A read call (or a seek
	// to where a pass starts) reads at most a link's headers, the other
	// streams' pages beside them and two packets, with their pages'
	// headers (at most an eighth more, of pages of one segment) and a few
	// reads of the decoder past them. A file whose one call needs more is
	// cut short there even untouched: other streams' pages near their
	// bound in several gaps between a link's headers and first packets, or
	// a long run of packets that give no sample, each of which ends the
	// look's count of other pages.
	static constexpr uint32_t MAX_CALL_BYTES = ogg_with_page_headers(MAX_HEADER_BYTES + MAX_OTHER_BYTES + 2 * MAX_PACKET_BYTES);
	// The open reads every link's headers, the pages up to each link's
	// first sample and back from its end, and searches for where links
	// begin, seeking between its reads: it is given all the links' headers
	// and, for each link it is shown, twice the other pages and packets
	// a call reads besides (from each end) and its searches. Each stretch
	// it reads without a seek is bounded as a read call is, so that no
	// packet it takes is longer.
	static constexpr uint32_t OPEN_LINK_BYTES = ogg_with_page_headers(2 * (MAX_OTHER_BYTES + MAX_PACKET_BYTES)) + (8u << 20);
	static uint64_t open_bytes(int p_links) {
		return (uint64_t)ogg_with_page_headers(MAX_ALL_HEADER_BYTES) + (uint64_t)(p_links > 1 ? p_links : 1) * OPEN_LINK_BYTES;
	}

	typedef OggPageRun PageRun;
	// The bounds on what the decoder takes whole.
	typedef OggStreamCounter::Bounds Bounds;
	static constexpr Bounds STREAM_BOUNDS = { MAX_HEADER_BYTES, MAX_PACKET_BYTES, MAX_ALL_HEADER_BYTES, MAX_OTHER_BYTES };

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
	// The first link's channels and rate: every link plays at them.
	int channels;
	int rate;
	// The fewest and the most channels of the links the decoder holds: a
	// read asks for frames in the fewest, so that it never gives more
	// frames than asked in any link, and for enough of them that a frame of
	// the most fits.
	int fewest_channels;
	int most_channels;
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
	// MAX_LINKS links one after another, each checked as it is read, a seek
	// landing on the start of a page; and how many links they may begin.
	OggPageReader reader;
	uint64_t bytes_read; // by the decoder, since the stream was made
	// What the decoder call under way may still read, in all and since its
	// last seek: a read past either sees the end of the file.
	uint64_t call_left;
	uint64_t stretch_left;
	// What the call under way has been handed, whether it is an open, and
	// the most one open and one other call have been handed since the
	// stream was made.
	uint64_t call_bytes;
	bool call_opens;
	uint64_t most_open_bytes;
	uint64_t most_call_bytes;
	int playable_links;
	// Why the look left the rest of the file out, if it did.
	ogg_look::Verdict look_stop;
	// The look's result above is kept while the file it was taken of is
	// unchanged: a load of that file, as a play from stop makes, takes no
	// look again, and a play from stop right after a load (the set of the
	// file) plays the decoder that load opened.
	bool look_kept;
	FileAccess::Stamp look_stamp;
	uint32_t looks; // taken since the stream was made

	static size_t read_func(void *p_dst, size_t p_size, size_t p_count, void *p_user);
	static int seek_func(void *p_user, ogg_int64_t p_offset, int p_whence);
	static int close_func(void *p_user);
	static long tell_func(void *p_user);

	// Opens the file and finds the part of it the decoder is shown.
	Error open_file(const String &p_path);
	// Whether the file at p_path is the one the kept look was taken of,
	// unchanged by its stamp; false when no look is kept or the driver
	// gives no stamp.
	bool file_unchanged(const String &p_path) const;
	void close_file();
	// A decoder call begins that may read p_bytes in all: an open, or
	// another.
	void allow_call(uint64_t p_bytes, bool p_open = false);
	// p_bytes handed to the decoder by the call under way.
	void handed(size_t p_bytes);
	int ring_free() const;
	void write_drain_tail(int p_free);
	void push_frame(int16_t p_left, int16_t p_right);
	// p_frames frames of a link of p_link_channels into the ring, mixed to
	// the stream's channels.
	void push_frames(const int16_t *p_src, int p_frames, int p_link_channels);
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
		// Where the look stops, and why: nothing from stop_at on is shown,
		// nor counts as a link (p_size when the verdict is WHOLE).
		ogg_look::Verdict stop;
		uint32_t stop_at;
		// The links the shown part begins (MAX_LINKS says what a link is),
		// and the logical streams they begin: the true pages with the
		// begin-of-stream flag. A capture of the flag anywhere else is never
		// shown to a decoder and begins nothing.
		int links;
		int streams;
		// The part a decoder is shown: the pages that check out (whole, of
		// version 0, their checksum right) below stop_at, in at most
		// p_max_runs runs, with where pages begin in them, and the end of
		// the last run in the file (0 when there is none). Bytes before,
		// between and after true pages hold nothing to decode, and a
		// decoder shown them searches them for pages on every pass.
		OggShownPages shown;
		uint32_t end;
		// The bytes outside true pages the look searched: at most the
		// bound it was given.
		uint32_t searched_outside = 0;
	};
	// The look stops at the first true page that would pass a bound, where
	// ogg_look::Verdict says for each: p_max_links bounds the streams the
	// links begin, p_max_runs the runs of true pages, p_bounds what the
	// decoder takes whole (each link's headers, whichever of its streams
	// they are of; each packet of its played stream, the first Vorbis stream
	// it begins, whatever begins before it; all the links' headers; other
	// streams' pages between two packet ends of the played stream). Packets
	// are counted from the pages' segment tables: a packet goes on while a
	// segment is 255 bytes long, whatever stands between its pages, up to
	// the end of the file when it never ends. p_max_outside bounds the bytes
	// outside true pages the look searches.
	static Extent playable_extent(FileAccess *p_file, uint32_t p_size, int p_max_links, int p_max_runs = MAX_PAGE_RUNS,
			const Bounds &p_bounds = STREAM_BOUNDS, uint32_t p_max_outside = MAX_OUTSIDE_BYTES);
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
	// The looks through a file this stream has taken: one a load of a file
	// it has not looked at unchanged.
	uint32_t get_looks() const { return looks; }
	// The most bytes one open of the decoder, and one other call of it (a
	// read, a seek), has been handed since the stream was made.
	uint64_t get_most_open_bytes() const { return most_open_bytes; }
	uint64_t get_most_call_bytes() const { return most_call_bytes; }
	// What the decoder is shown, and how much reading and summing that has
	// cost since the stream was made.
	const OggPageReader &get_reader() const { return reader; }
	// Sees what the decoder is handed; for tests.
	void set_reader_tap(OggPageReader::Tap *p_tap) { reader.set_tap(p_tap); }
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
