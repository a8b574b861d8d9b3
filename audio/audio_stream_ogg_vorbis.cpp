#include "audio/audio_stream_ogg_vorbis.h"

#include <cstring>
#include <vector>

#include "audio/audio_server.h"
#include "audio/audio_server_sw.h"
#include "os/file_access.h"
#include "os/memory.h"
#include "types/error_macros.h"

AudioStreamOGGVorbis::FrameSignal *(*AudioStreamOGGVorbis::frame_signal_source)() = nullptr;

namespace {

const uint32_t MIX_POS_MASK = (1u << 27) - 1;

// A page starts with its capture pattern, its version and its flags; the
// flag 0x02 begins a logical stream, and so a link.
const int PAGE_START_BYTES = 6;
const uint8_t PAGE_BEGINS_STREAM = 0x02;
// Then come the granule position, the serial number, the page number and
// the checksum; the header's last byte counts the segments, whose lengths
// follow it, and the segments follow them.
const uint32_t PAGE_HEADER_BYTES = 27;
const uint32_t PAGE_CHECKSUM_AT = 22;
const uint32_t PAGE_MAX_BYTES = PAGE_HEADER_BYTES + 255 + 255 * 255;
const int LINK_SCAN_CHUNK = 65536;

uint32_t checksum_step(uint32_t p_crc, uint8_t p_byte) {
	static const struct Table {
		uint32_t v[256];
		Table() {
			for (uint32_t i = 0; i < 256; i++) {
				uint32_t r = i << 24;
				for (int bit = 0; bit < 8; bit++) {
					r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
				}
				v[i] = r;
			}
		}
	} table;
	return (p_crc << 8) ^ table.v[(p_crc >> 24) ^ p_byte];
}

} // namespace

AudioStreamOGGVorbis::AudioStreamOGGVorbis() :
		file_access(FileAccess::create()), rb_read_pos(0), rb_write_pos(0), mix_pos(0), stream_loaded(false), status(STOP), channels(0),
		rate(0), current_section(0), repeats(0), volume_byte(255), draining(false), drain_start(0), drain_written(0), frames_since_start(0),
		playable_end(0), playable_links(0), links_left_out(false) {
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

// The decoder's view of the file ends at playable_end.
size_t AudioStreamOGGVorbis::read_func(void *p_dst, size_t p_size, size_t p_count, void *p_user) {
	AudioStreamOGGVorbis *stream = (AudioStreamOGGVorbis *)p_user;
	FileAccess *fa = stream->file_access;
	if (fa->eof_reached()) {
		return 0;
	}
	uint32_t pos = fa->get_pos();
	if (pos >= stream->playable_end) {
		return 0;
	}
	size_t bytes = p_size * p_count;
	if (bytes > stream->playable_end - pos) {
		bytes = stream->playable_end - pos;
	}
	uint8_t *dst = (uint8_t *)p_dst;
	for (size_t i = 0; i < bytes; i++) {
		uint8_t b = fa->get_8();
		if (fa->eof_reached()) {
			return i;
		}
		dst[i] = b;
	}
	return bytes;
}

int AudioStreamOGGVorbis::seek_func(void *p_user, ogg_int64_t p_offset, int p_whence) {
	AudioStreamOGGVorbis *stream = (AudioStreamOGGVorbis *)p_user;
	FileAccess *fa = stream->file_access;
	uint32_t offset = (uint32_t)(p_offset & 0xFFFFFFFF);
	switch (p_whence) {
		case 0:
			fa->seek(offset);
			break;
		case 1:
			fa->seek(offset + fa->get_pos());
			break;
		case 2: {
			int64_t at = (int64_t)stream->playable_end + (int)offset;
			if (at >= 0) {
				fa->seek((uint32_t)at);
			}
		} break;
		default:
			ERR_PRINT("BUG, wtf was whence set to?\n");
	}
	return fa->eof_reached() ? -1 : 0;
}

int AudioStreamOGGVorbis::close_func(void *p_user) {
	((AudioStreamOGGVorbis *)p_user)->close_file();
	return 0;
}

long AudioStreamOGGVorbis::tell_func(void *p_user) {
	return (long)((AudioStreamOGGVorbis *)p_user)->file_access->get_pos();
}

void AudioStreamOGGVorbis::close_file() {
	if (file_access->is_open()) {
		file_access->close();
	}
}

uint32_t AudioStreamOGGVorbis::page_checksum(const uint8_t *p_page, uint32_t p_size) {
	uint32_t crc = 0;
	for (uint32_t i = 0; i < p_size; i++) {
		// Unsigned: below the field, i - PAGE_CHECKSUM_AT is far above 4.
		crc = checksum_step(crc, i - PAGE_CHECKSUM_AT < 4 ? 0 : p_page[i]);
	}
	return crc;
}

// One pass through the file in chunks, each looked at with the longest page
// from any of its offsets in the buffer. Pages are looked for the way a
// reader finds them, from the end of the last page found: a page whose
// checksum is right is taken whole; anywhere else each capture pattern is
// tried. False captures may stand a few bytes apart, each claiming a page of
// 64 KB: the work spent on pages not taken (a segment table summed, a
// checksum that came out wrong) may come to no more than the bytes before
// them and one page, and a capture past that is passed over. No encoder
// writes so many false pages; every true page is summed once.
AudioStreamOGGVorbis::Extent AudioStreamOGGVorbis::playable_extent(FileAccess *p_file, uint32_t p_size, int p_max_links) {
	std::vector<uint8_t> buffer((size_t)LINK_SCAN_CHUNK + PAGE_MAX_BYTES);
	std::vector<uint32_t> link_starts;
	uint32_t at = 0; // the file offset of buffer[0]
	uint32_t have = 0; // bytes in the buffer
	uint32_t pos = 0; // the next offset to look at
	uint32_t pages_end = 0; // pages are looked for from here
	uint64_t failed = 0; // the work spent on pages not taken
	uint32_t links_end = p_size;
	p_file->seek(0);
	while (pos < p_size && links_end == p_size) {
		uint32_t kept = at + have - pos;
		memmove(buffer.data(), buffer.data() + (pos - at), kept);
		at = pos;
		have = kept;
		uint32_t room = (uint32_t)buffer.size() - have;
		uint32_t n = p_size - (at + have) < room ? p_size - (at + have) : room;
		p_file->get_buffer(buffer.data() + have, (int)n);
		have += n;
		// Every offset below this one has the longest page from it in the
		// buffer, or the file's end.
		uint32_t until = at + have == p_size ? p_size : at + have - PAGE_MAX_BYTES;
		const uint8_t *b = buffer.data();
		for (uint32_t i = pos - at; i < until - at; i++) {
			const uint8_t *o = (const uint8_t *)memchr(b + i, 'O', (size_t)(until - at - i));
			if (!o) {
				break;
			}
			i = (uint32_t)(o - b);
			uint32_t left = have - i;
			if (left < PAGE_START_BYTES || o[1] != 'g' || o[2] != 'g' || o[3] != 'S') {
				continue;
			}
			uint32_t offset = at + i;
			if (o[5] & PAGE_BEGINS_STREAM) {
				if ((int)link_starts.size() == p_max_links) {
					links_end = offset;
					break;
				}
				link_starts.push_back(offset);
			}
			if (offset < pages_end) {
				continue;
			}
			uint64_t budget = (uint64_t)offset + PAGE_MAX_BYTES;
			if (left < PAGE_HEADER_BYTES || o[4] != 0) {
				continue;
			}
			uint32_t length = PAGE_HEADER_BYTES + o[PAGE_HEADER_BYTES - 1];
			if (length > left || failed + length > budget) {
				continue;
			}
			uint32_t header = length;
			for (uint32_t k = PAGE_HEADER_BYTES; k < header; k++) {
				length += o[k];
			}
			if (length > left || failed + length > budget) {
				failed += header;
				continue;
			}
			uint32_t stored = (uint32_t)o[PAGE_CHECKSUM_AT] | (uint32_t)o[PAGE_CHECKSUM_AT + 1] << 8 | (uint32_t)o[PAGE_CHECKSUM_AT + 2] << 16 |
					(uint32_t)o[PAGE_CHECKSUM_AT + 3] << 24;
			if (page_checksum(o, length) == stored) {
				pages_end = offset + length;
			} else {
				failed += length;
			}
		}
		pos = until;
	}
	Extent extent;
	extent.links_end = links_end;
	extent.links = (int)link_starts.size();
	extent.end = pages_end < links_end ? pages_end : links_end;
	extent.end_links = 0;
	for (uint32_t start : link_starts) {
		extent.end_links += start < extent.end ? 1 : 0;
	}
	return extent;
}

Error AudioStreamOGGVorbis::open_file(const String &p_path) {
	Error err = file_access->open(p_path, FileAccess::READ);
	if (err != OK) {
		return err;
	}
	uint32_t size = file_access->get_len();
	Extent extent = playable_extent(file_access, size, MAX_LINKS);
	playable_end = extent.end;
	playable_links = extent.end_links;
	links_left_out = extent.links_end < size;
	file_access->seek(0);
	return OK;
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
	vorbis_info *info = ov_info(&vorbis_file, -1);
	if (!info || info->channels < 1 || info->rate < 1) {
		ov_clear(&vorbis_file);
		close_file();
		lock.release();
		ERR_FAIL_V(ERR_FILE_CORRUPT, "ERR_FILE_CORRUPT");
	}
	channels = info->channels;
	rate = (int)info->rate;
	lock.release();
	// The decoder's open of a chained file can leave it past a short first
	// link, which would never be heard: the first pass of a chain starts
	// from the first byte, as every later pass does.
	if (playable_links > 1) {
		ov_raw_seek(&vorbis_file, 0);
	}
	if (links_left_out) {
		ERR_PRINT("OGG Vorbis File has more links than a stream plays: the rest is not played");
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

// Back to the first sample for the next pass of a looping stream. The
// decoder seeks within the open file and keeps the headers it read at the
// open: parsing them again would cost every pass far more than its samples.
// Only where the file cannot be sought is it opened again.
bool AudioStreamOGGVorbis::restart_for_loop() {
	if (!has_loop() || frames_since_start == 0) {
		return false;
	}
	if (ov_raw_seek(&vorbis_file, 0) != 0) {
		ov_clear(&vorbis_file);
		close_file();
		if (open_file(file) != OK) {
			return false;
		}
		if (ov_open_callbacks(this, &vorbis_file, nullptr, 0, vorbis_callbacks) < 0) {
			file_access->close();
			return false;
		}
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
	while (free > 0) {
		int frames = free < DECODE_SAMPLES / channels ? free : DECODE_SAMPLES / channels;
		long bytes = ov_read(&vorbis_file, (char *)decode_buffer, frames * channels * 2, &current_section);
		if (bytes < 0) {
			ERR_PRINT("Error reading OGG Vorbis File");
			return;
		}
		if (bytes > 0) {
			int got = (int)(bytes / channels / 2);
			const int16_t *src = decode_buffer;
			for (int i = 0; i < got; i++) {
				if (channels == 1) {
					push_frame(src[0], src[0]);
				} else {
					push_frame(src[0], src[1]);
				}
				src += channels;
			}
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
				String path = file;
				if (load_stream(path) != OK) {
					return;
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
