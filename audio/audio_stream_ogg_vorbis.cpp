#include "audio/audio_stream_ogg_vorbis.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_server.h"
#include "audio/audio_server_sw.h"
#include "os/file_access.h"
#include "os/memory.h"
#include "types/error_macros.h"

AudioStreamOGGVorbis::FrameSignal *(*AudioStreamOGGVorbis::frame_signal_source)() = nullptr;

namespace {

const uint32_t MIX_POS_MASK = (1u << 27) - 1;

// What the load reports for each stop of the look short of the file's end.
const char *const STOP_REPORTS[] = {
	nullptr, // WHOLE
	"OGG Vorbis File has more links than a stream plays: the rest is not played",
	"OGG Vorbis File is broken between its pages in more places than a stream passes over: the rest is not played",
	"OGG Vorbis File has a link whose headers pass the bound a stream reads: it and the rest are not played",
	"OGG Vorbis File has a link with a packet that passes the bound a stream reads: it and the rest are not played",
	"OGG Vorbis File has a link whose headers take all the links' headers past the bound a stream reads: it and the rest are not played",
	"OGG Vorbis File has a link with pages of other streams that pass the bound a stream reads: it and the rest are not played",
	"OGG Vorbis File has more bytes outside its pages than a stream searches: the rest is not played",
};
static_assert(sizeof(STOP_REPORTS) / sizeof(STOP_REPORTS[0]) == ogg_look::VERDICTS, "a report for every stop of the look");

} // namespace

AudioStreamOGGVorbis::AudioStreamOGGVorbis() :
		file_access(FileAccess::create()), rb_read_pos(0), rb_write_pos(0), mix_pos(0), stream_loaded(false), status(STOP), channels(0),
		rate(0), fewest_channels(0), most_channels(0), current_section(0), repeats(0), volume_byte(255), draining(false), drain_start(0),
		drain_written(0), frames_since_start(0), reader(file_access), bytes_read(0), call_left(0), stretch_left(0),
		call_bytes(0), call_opens(false), most_open_bytes(0), most_call_bytes(0), playable_links(0),
		look_stop(ogg_look::WHOLE), look_kept(false), looks(0) {
	vorbis_callbacks.read_func = read_func;
	vorbis_callbacks.seek_func = seek_func;
	vorbis_callbacks.close_func = close_func;
	vorbis_callbacks.tell_func = tell_func;
	memset(decode_buffer, 0, sizeof(decode_buffer));
	memset(ring, 0, sizeof(ring));
	memset(&vorbis_file, 0, sizeof(vorbis_file));
}

AudioStreamOGGVorbis::~AudioStreamOGGVorbis() {
	clear_stream();
	disconnect_poll();
	if (file_access) {
		memdelete(file_access);
	}
}

// The decoder is shown the file's true pages one after another, each
// checked as it is read: its reads go on from one run to the next, and it
// never meets what lies between, nor a page that no longer checks.
size_t AudioStreamOGGVorbis::read_func(void *p_dst, size_t p_size, size_t p_count, void *p_user) {
	AudioStreamOGGVorbis *stream = (AudioStreamOGGVorbis *)p_user;
	// Past what the call may read the decoder sees the end of the file.
	const uint64_t allowed = std::min(stream->call_left, stream->stretch_left);
	const size_t bytes = (size_t)std::min<uint64_t>((uint64_t)p_size * p_count, allowed);
	if (bytes == 0) {
		return 0;
	}
	const size_t done = stream->reader.read((uint8_t *)p_dst, bytes);
	stream->handed(done);
	return done;
}

void AudioStreamOGGVorbis::handed(size_t p_bytes) {
	bytes_read += p_bytes;
	call_left -= p_bytes;
	stretch_left -= p_bytes;
	call_bytes += p_bytes;
	uint64_t &most = call_opens ? most_open_bytes : most_call_bytes;
	most = std::max(most, call_bytes);
}

void AudioStreamOGGVorbis::allow_call(uint64_t p_bytes, bool p_open) {
	call_left = p_bytes;
	stretch_left = std::min<uint64_t>(p_bytes, MAX_CALL_BYTES);
	call_bytes = 0;
	call_opens = p_open;
}

int AudioStreamOGGVorbis::seek_func(void *p_user, ogg_int64_t p_offset, int p_whence) {
	AudioStreamOGGVorbis *stream = (AudioStreamOGGVorbis *)p_user;
	int64_t at = p_offset;
	switch (p_whence) {
		case 0:
			break;
		case 1:
			at += stream->reader.tell();
			break;
		case 2:
			at += stream->reader.size();
			break;
		default:
			// The decoder seeks only from the start, its place or the end.
			ERR_PRINT(("OGG Vorbis decoder asked to seek from an unknown origin (" + std::to_string(p_whence) + "): the seek is refused").c_str());
			return -1;
	}
	if (at < 0 || at > (int64_t)UINT32_MAX) {
		return -1;
	}
	// A call that has read all it may fails its seeks: the decoder's
	// search back for a page seeks on from the start of the file, for
	// ever, while its reads see the end.
	if (stream->call_left == 0) {
		return -1;
	}
	// A seek only moves the decoder's place in what it is shown, to the
	// start of a true page: a file that fails it fails the reads that
	// follow, which end the pass. The decoder answers a failed seek by
	// freeing state it never set up.
	stream->reader.seek((uint32_t)at);
	// A stretch read without a seek is bounded as a read call is.
	stream->stretch_left = std::min<uint64_t>(stream->call_left, MAX_CALL_BYTES);
	return 0;
}

int AudioStreamOGGVorbis::close_func(void *p_user) {
	((AudioStreamOGGVorbis *)p_user)->close_file();
	return 0;
}

long AudioStreamOGGVorbis::tell_func(void *p_user) {
	return (long)((AudioStreamOGGVorbis *)p_user)->reader.tell();
}

void AudioStreamOGGVorbis::close_file() {
	if (file_access->is_open()) {
		file_access->close();
	}
}

uint32_t AudioStreamOGGVorbis::page_checksum(const uint8_t *p_page, uint32_t p_size) {
	return ogg_checksum::of_page(p_page, p_size);
}

// The decoder is shown the true pages, one run of them after another, up
// to the first page that would pass a bound: the page that would begin a
// run past the runs a stream shows, or the first page of the link that
// passes a bound on the links and streams it plays or on what the decoder
// takes whole; or up to the first byte past the bound on the bytes outside
// true pages the look searches. A cut at a page or a byte past a link's
// first page whose link has not ended its headers there is made at that
// link's first page instead.
AudioStreamOGGVorbis::Extent AudioStreamOGGVorbis::playable_extent(FileAccess *p_file, uint32_t p_size, int p_max_links, int p_max_runs,
		const Bounds &p_bounds, uint32_t p_max_outside) {
	Extent extent;
	OggPageFinder finder(p_file, p_size, p_max_outside);
	OggStreamCounter counter(p_bounds, p_max_links);
	OggPageRuns runs(p_max_runs);
	OggTruePage page;
	// Only a true page begins a stream or a link: the decoder is shown
	// nothing else, so a capture of the flag in the bytes around or inside
	// true pages begins none.
	OggStreamCounter::Cut cut = { ogg_look::WHOLE, p_size, 0, 0 };
	while (cut.verdict == ogg_look::WHOLE && finder.next(&page)) {
		const OggStreamCounter::Cut before = counter.cut_after(ogg_look::RUNS_PASS, page.at);
		cut = counter.count(page);
		if (cut.verdict == ogg_look::WHOLE && !runs.add(page.at, page.bytes)) {
			cut = before;
		}
	}
	if (cut.verdict == ogg_look::WHOLE && finder.stopped_outside()) {
		cut = counter.cut_after(ogg_look::OUTSIDE_PASS, finder.outside_stop_at());
	}
	if (cut.verdict == ogg_look::WHOLE) {
		cut = { ogg_look::WHOLE, p_size, counter.links(), counter.streams() };
	}
	runs.cut_at(cut.at);
	extent.stop = cut.verdict;
	extent.stop_at = cut.at;
	extent.links = cut.links_before;
	extent.streams = cut.streams_before;
	extent.end = runs.end();
	extent.shown = runs.take();
	extent.searched_outside = finder.searched_outside();
	return extent;
}

Error AudioStreamOGGVorbis::open_file(const String &p_path) {
	Error err = file_access->open(p_path, FileAccess::READ);
	if (err != OK) {
		return err;
	}
	// The file is the one looked at last, unchanged, when its stamp is the
	// same: the same file, of the same length, written and changed last at
	// the same times.
	FileAccess::Stamp stamp;
	const bool stamped = file_access->get_stamp(&stamp);
	if (!(stamped && look_kept && stamp == look_stamp)) {
		look_kept = false;
		uint32_t size = file_access->get_len();
		Extent extent = playable_extent(file_access, size, MAX_LINKS);
		looks++;
		reader.show(std::move(extent.shown));
		playable_links = extent.links;
		look_stop = extent.stop;
		look_kept = stamped;
		look_stamp = stamp;
	}
	reader.rewind();
	return OK;
}

bool AudioStreamOGGVorbis::file_unchanged(const String &p_path) const {
	if (!look_kept || p_path.empty()) {
		return false;
	}
	// The path is opened anew, not the held file asked: a file replaced
	// under the path leaves the one held as it was.
	FileAccess *fa = FileAccess::create();
	if (!fa) {
		return false;
	}
	FileAccess::Stamp stamp;
	const bool same = fa->open(p_path, FileAccess::READ) == OK && fa->get_stamp(&stamp) && stamp == look_stamp;
	memdelete(fa);
	return same;
}

Error AudioStreamOGGVorbis::open_result_error(int p_result) {
	if (p_result >= 0) {
		return OK;
	}
	switch (p_result) {
		case OV_EREAD:
			ERR_FAIL_V(ERR_FILE_CANT_READ, "ERR_FILE_CANT_READ");
		case OV_ENOTVORBIS:
		case OV_EVERSION:
			ERR_FAIL_V(ERR_FILE_UNRECOGNIZED, "ERR_FILE_UNRECOGNIZED");
		case OV_EFAULT:
			ERR_FAIL_V(ERR_BUG, "ERR_BUG");
		default:
			// OV_EBADHEADER, and whatever else the decoder refuses with.
			ERR_FAIL_V(ERR_FILE_CORRUPT, "ERR_FILE_CORRUPT");
	}
}

Method2<int *, int> AudioStreamOGGVorbis::mix_method() {
	return Method2<int *, int>(this, &AudioStreamOGGVorbis::mix_callback);
}

void AudioStreamOGGVorbis::connect_poll() {
	FrameSignal *signal = frame_signal_source ? frame_signal_source() : nullptr;
	if (signal) {
		// A second equal connection is refused by the signal.
		signal->connect(this, &AudioStreamOGGVorbis::poll);
	}
}

void AudioStreamOGGVorbis::disconnect_poll() {
	FrameSignal *signal = frame_signal_source ? frame_signal_source() : nullptr;
	if (signal) {
		signal->disconnect_method(Method1<float>(this, &AudioStreamOGGVorbis::poll));
	}
}

Error AudioStreamOGGVorbis::load_stream(const String &p_path) {
	if (stream_loaded) {
		clear_stream();
	}
	ERR_FAIL_COND_V(!file_access, ERR_UNCONFIGURED, "!file_access", "ERR_UNCONFIGURED");

	// Opened and looked through before the audio lock is taken: the look
	// reads the whole file, which the audio thread has no part in.
	Error err = open_file(p_path);
	AudioLockScope lock;
	status.store(STOP, std::memory_order_release);
	file = String();
	if (err != OK) {
		lock.release();
		ERR_FAIL_COND_V(err, err, "err", "err");
	}
	// Said before the decoder opens: of a first link past a bound, the
	// decoder is shown nothing and refuses the file.
	if (STOP_REPORTS[look_stop]) {
		ERR_PRINT(STOP_REPORTS[look_stop]);
	}
	allow_call(open_bytes(playable_links), true);
	int result = ov_open_callbacks(this, &vorbis_file, nullptr, 0, vorbis_callbacks);
	rb_read_pos.store(0, std::memory_order_relaxed);
	rb_write_pos.store(0, std::memory_order_relaxed);
	mix_pos = 0;
	draining = false;
	drain_written = 0;
	if (result < 0) {
		// A failed open leaves the file to its owner.
		file_access->close();
		lock.release();
		return open_result_error(result);
	}
	vorbis_info *info = ov_info(&vorbis_file, 0);
	if (!info || info->channels < 1 || info->rate < 1) {
		ov_clear(&vorbis_file);
		close_file();
		lock.release();
		ERR_FAIL_V(ERR_FILE_CORRUPT, "ERR_FILE_CORRUPT");
	}
	channels = info->channels;
	rate = (int)info->rate;
	fewest_channels = channels;
	most_channels = channels;
	for (long link = 1; link < ov_streams(&vorbis_file); link++) {
		const vorbis_info *other = ov_info(&vorbis_file, (int)link);
		const int link_channels = other && other->channels > 0 ? other->channels : 1;
		fewest_channels = std::min(fewest_channels, link_channels);
		most_channels = std::max(most_channels, link_channels);
	}
	lock.release();
	if (!start_pass()) {
		ov_clear(&vorbis_file);
		close_file();
		ERR_FAIL_V(ERR_FILE_CANT_READ, "ERR_FILE_CANT_READ");
	}
	file = p_path;
	repeats = 0;
	frames_since_start = 0;
	stream_loaded = true;
	return OK;
}

void AudioStreamOGGVorbis::clear_stream() {
	if (!stream_loaded) {
		return;
	}
	{
		AudioLockScope lock;
		status.store(STOP, std::memory_order_release);
		ov_clear(&vorbis_file);
		close_file();
		stream_loaded = false;
		draining = false;
		AudioServer *server = AudioServer::get_singleton();
		if (server) {
			server->cancel_output_stream(mix_method());
		}
	}
	disconnect_poll();
}

// At its end without a restart the stream plays out what the ring holds,
// then stops.
void AudioStreamOGGVorbis::finish_playing() {
	AudioLockScope lock;
	close_file();
	AudioServer *server = AudioServer::get_singleton();
	if (server) {
		server->cancel_output_stream(mix_method());
	}
	status.store(STOP, std::memory_order_release);
	stream_loaded = false;
	draining = false;
}

// Silent frames after the last decoded one: they follow it in the
// interpolation, and give every step size room to move past it, so that the
// whole decoded stream is heard before the stream stops.
void AudioStreamOGGVorbis::write_drain_tail(int p_free) {
	while (drain_written < DRAIN_TAIL && p_free > 0) {
		push_frame(0, 0);
		drain_written++;
		p_free--;
	}
}

int AudioStreamOGGVorbis::ring_free() const {
	int r = rb_read_pos.load(std::memory_order_acquire);
	int w = rb_write_pos.load(std::memory_order_relaxed);
	return (r - w - 1) & (RB_LEN - 1);
}

int AudioStreamOGGVorbis::get_ring_frames() const {
	int r = rb_read_pos.load(std::memory_order_acquire);
	int w = rb_write_pos.load(std::memory_order_acquire);
	return (w - r) & (RB_LEN - 1);
}

void AudioStreamOGGVorbis::push_frame(int16_t p_left, int16_t p_right) {
	int w = rb_write_pos.load(std::memory_order_relaxed);
	ring[2 * w] = p_left;
	ring[2 * w + 1] = p_right;
	rb_write_pos.store((w + 1) & (RB_LEN - 1), std::memory_order_release);
}

// A link plays at the stream's channels, the first link's, as left and
// right: a stream of one channel plays the mean of a frame's channels
// (rounded toward zero) on both; a stream of more plays a frame of one
// channel on both, and of more the first two as left and right.
void AudioStreamOGGVorbis::push_frames(const int16_t *p_src, int p_frames, int p_link_channels) {
	for (int i = 0; i < p_frames; i++, p_src += p_link_channels) {
		if (p_link_channels == 1) {
			push_frame(p_src[0], p_src[0]);
		} else if (channels == 1) {
			int sum = 0;
			for (int c = 0; c < p_link_channels; c++) {
				sum += p_src[c];
			}
			const int16_t mean = (int16_t)(sum / p_link_channels);
			push_frame(mean, mean);
		} else {
			push_frame(p_src[0], p_src[1]);
		}
	}
}

// Where every pass starts, the first included: a raw seek to the start of
// what the decoder is shown. From there the decoder reads the file as it
// read it at the open, through every stream's first pages and the first
// link's headers, which it passes over without parsing them again (it
// keeps them from the open), and plays the played stream's own samples
// from its first: whatever the granule positions hold, however the first
// audio packet spans pages, wherever other streams' pages stand. A seek
// within the link, to where its audio begins or to its first sample by the
// granule positions, finds no sample or the wrong one in some such files;
// and the decoder's open of a chain leaves it in the first link under the
// last link's serial number, which the first link's page that begins it
// puts right. An audio packet begun on the page on which the setup header
// ends, where Vorbis allows none, is played; the decoder's own open, which
// starts at the page after the headers, drops it.
//
// The decoder's state before the seek must not tell where the pass starts:
// a seek that begins inside the first link keeps that link's stream state,
// and when the first begin page is another stream's (an index, pictures)
// the decoder, which takes that page for the boundary of a link, passes
// the whole first link by and plays from the last one. A seek to the end
// of what it is shown first, which reads nothing, clears its stream state,
// so that every pass, the first after the open included, starts from the
// same state: the first link's played stream.
bool AudioStreamOGGVorbis::start_pass() {
	allow_call(MAX_CALL_BYTES);
	if (ov_raw_seek(&vorbis_file, vorbis_file.end) != 0) {
		return false;
	}
	allow_call(MAX_CALL_BYTES);
	return ov_raw_seek(&vorbis_file, 0) == 0;
}

// Back to the start for the next pass of a looping stream. A pass that
// decoded nothing from there leaves the file nothing to loop.
bool AudioStreamOGGVorbis::restart_for_loop() {
	if (!has_loop() || frames_since_start == 0 || !start_pass()) {
		return false;
	}
	repeats++;
	frames_since_start = 0;
	return true;
}

void AudioStreamOGGVorbis::poll(float) {
	if (status.load(std::memory_order_acquire) != PLAY || !stream_loaded) {
		return;
	}
	int free = ring_free();
	{
		AudioServer *server = AudioServer::get_singleton();
		float volume = 1.0f;
		if (server) {
			volume = get_audio_type() == MUSIC ? server->get_music_volume() : server->get_sfx_volume();
		}
		volume_byte.store(audio_level_byte(volume), std::memory_order_relaxed);
	}

	if (draining) {
		write_drain_tail(free);
		int r = rb_read_pos.load(std::memory_order_acquire);
		if (drain_written > 0 && ((r - drain_start) & (RB_LEN - 1)) <= drain_written) {
			finish_playing();
		}
		return;
	}

	if (free < MIN_FREE_TO_DECODE) {
		return;
	}
	// Links started in this poll: a pass counts every link it may cross.
	int started = 0;
	const uint64_t read_before = bytes_read;
	// The decoder gives at most the bytes asked for, in whole frames of the
	// link it is in when it gives them, which a read may cross into: a
	// read asks for frames of the fewest channels any link has, so that it
	// gets no more frames than the ring has room for, and for at least one
	// frame of the most, so that no link answers a read with nothing, which
	// is the end of the file.
	const int least_frames = (most_channels + fewest_channels - 1) / fewest_channels;
	while (free >= least_frames && bytes_read - read_before < MAX_READ_PER_POLL) {
		const int frames = std::min(free, DECODE_SAMPLES / fewest_channels);
		allow_call(MAX_CALL_BYTES);
		long bytes = ov_read(&vorbis_file, (char *)decode_buffer, frames * fewest_channels * 2, &current_section);
		if (bytes < 0) {
			ERR_PRINT("Error reading OGG Vorbis File");
			return;
		}
		if (bytes > 0) {
			const vorbis_info *info = ov_info(&vorbis_file, current_section);
			const int link_channels = info && info->channels > 0 ? info->channels : channels;
			const int got = (int)(bytes / link_channels / 2);
			push_frames(decode_buffer, got, link_channels);
			free -= got;
			frames_since_start += got;
			continue;
		}
		// The end of the file. The ring is left part empty when a poll has
		// started as many links as it may: the next poll goes on.
		if (restart_for_loop()) {
			started += playable_links > 1 ? playable_links : 1;
			if (started >= MAX_RESTARTS_PER_POLL) {
				return;
			}
			continue;
		}
		ov_clear(&vorbis_file);
		close_file();
		draining = true;
		drain_start = rb_write_pos.load(std::memory_order_relaxed);
		drain_written = 0;
		write_drain_tail(free);
		return;
	}
}

void AudioStreamOGGVorbis::mix_callback(int *p_buffer, int p_frames) {
	if (status.load(std::memory_order_acquire) != PLAY) {
		return;
	}
	int r = rb_read_pos.load(std::memory_order_relaxed);
	int w = rb_write_pos.load(std::memory_order_acquire);
	if (r == w) {
		return;
	}
	int64_t available = (w - r - 1) & (RB_LEN - 1);
	AudioServer *server = AudioServer::get_singleton();
	int mix_rate = server ? server->get_stream_mix_rate() : 0;
	if (mix_rate <= 0) {
		return;
	}
	int64_t step = ((int64_t)rate << 13) / mix_rate;
	if (step <= 0) {
		return;
	}
	// Every read, the interpolation partner included, stays within the
	// published frames; at fraction 0 the partner is not read.
	int64_t reach = available * 8192 - (int64_t)(mix_pos & 8191);
	int64_t n = reach > 0 ? reach / step : 0;
	if (n > p_frames) {
		n = p_frames;
	}
	int vol = volume_byte.load(std::memory_order_relaxed);
	uint32_t pos = mix_pos;
	for (int64_t i = 0; i < n; i++) {
		pos = (uint32_t)((pos + (uint64_t)step) & MIX_POS_MASK);
		int index = (int)(pos >> 13);
		int fraction = (int)(pos & 8191);
		int left = ring[2 * index];
		int right = ring[2 * index + 1];
		if (fraction) {
			int next = (index + 1) & (RB_LEN - 1);
			left += ((ring[2 * next] - left) * fraction) >> 13;
			right += ((ring[2 * next + 1] - right) * fraction) >> 13;
		}
		p_buffer[2 * i] += left * vol;
		p_buffer[2 * i + 1] += right * vol;
	}
	mix_pos = pos;
	rb_read_pos.store((int)(pos >> 13), std::memory_order_release);
}

AudioStream::Status AudioStreamOGGVorbis::get_status() const {
	return (Status)status.load(std::memory_order_acquire);
}

void AudioStreamOGGVorbis::set_status(Status p_status) {
	Status current = get_status();
	if (p_status == current) {
		return;
	}
	switch (p_status) {
		case PLAY: {
			if (current == STOP) {
				// A load left stopped (by setting the file) has the decoder
				// at the start of its first pass, as a load here would put
				// it: it plays, unless the file has changed since its look.
				if (!(stream_loaded && file_unchanged(file))) {
					String path = file;
					if (load_stream(path) != OK) {
						return;
					}
				}
				{
					AudioLockScope lock;
					AudioServer *server = AudioServer::get_singleton();
					if (server) {
						server->request_output_stream(mix_method());
					}
				}
				connect_poll();
			}
			status.store(PLAY, std::memory_order_release);
		} break;
		case PAUSE: {
			status.store(PAUSE, std::memory_order_release);
		} break;
		case STOP: {
			clear_stream();
			status.store(STOP, std::memory_order_release);
		} break;
	}
}

String AudioStreamOGGVorbis::get_type() const {
	return "AudioStreamOGGVorbis";
}

bool AudioStreamOGGVorbis::is_type(String p_type) const {
	return p_type == "AudioStreamOGGVorbis" || AudioStream::is_type(p_type);
}

void AudioStreamOGGVorbis::set(String p_path, const Variant &p_value) {
	if (p_path != "file") {
		return;
	}
	String path = p_value.get_string();
	if (path.empty()) {
		clear_stream();
		file = String();
		return;
	}
	file = String();
	load_stream(path);
}

Variant AudioStreamOGGVorbis::get(String p_path) const {
	if (p_path == "file") {
		return file;
	}
	return Variant();
}

void AudioStreamOGGVorbis::get_property_list(List<PropertyInfo> *p_list) const {
	p_list->push_back(PropertyInfo(Variant::STRING, "file", USAGE_DEFAULT));
}

IAPI::PropertyHint AudioStreamOGGVorbis::get_property_hint(String p_path) const {
	if (p_path == "file") {
		return PropertyHint(PropertyHint::HINT_FILE, ".ogg", Variant(), "Set to load an OGG-Vorbis stream.");
	}
	return PropertyHint();
}

String AudioStreamOGGVorbis::get_name() const {
	return String();
}

void AudioStreamOGGVorbis::set_volume(float) {
}

float AudioStreamOGGVorbis::get_volume() const {
	return 1.0f;
}

int32_t AudioStreamOGGVorbis::get_length() const {
	return 0;
}

int32_t AudioStreamOGGVorbis::get_pos() const {
	return -1;
}

uint32_t AudioStreamOGGVorbis::seek(uint32_t) {
	return 0;
}

int32_t AudioStreamOGGVorbis::get_repeats() const {
	return repeats;
}

int32_t AudioStreamOGGVorbis::get_BPM() const {
	return -1;
}

uint64_t AudioStreamOGGVorbis::get_BPM_sync() const {
	return 0;
}

IAPIRef AudioStreamOGGVorbis::_iapi_default_instance_func(const String &, const Table<String, Variant> &) {
	return IAPIRef(memnew(AudioStreamOGGVorbis));
}
