// An Ogg Vorbis file on disk, opened by the Ogg stream and played: decoded
// into its ring by poll and mixed, a few hundred milliseconds' worth. Then
// what the stream's decoder is shown of it, read as the decoder reads it:
// from the start, from places a step apart back from the end (seeks inside
// pages), and again from the start once a byte in its middle has changed
// since the look. After a seek the first byte that is not zero must start a
// page: the decoder's search must never meet a capture but a true page's.
// And the look again, its bound on the bytes outside true pages at what the
// first look searched of them, and one byte below: at it, the same; below
// it, cut there, what it shows the first look's start, and never more of
// those bytes searched than the bound.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/audio_stream_ogg_vorbis.h"
#include "audio/ogg_page_reader.h"
#include "fuzz_support.h"
#include "os/memory.h"

namespace {

// p_count bytes read from a seek: whatever precedes the first page is
// zeros, and the first byte that is not starts a page.
void check_landing(const uint8_t *p_bytes, size_t p_count) {
	size_t k = 0;
	while (k < p_count && p_bytes[k] == 0) {
		k++;
	}
	if (k < p_count && (p_count - k < 4 || memcmp(p_bytes + k, "OggS", 4) != 0)) {
		abort();
	}
}

// p_part's runs are p_whole's first ones, the last of them whole or cut
// short.
bool shows_a_start_of(const OggShownPages &p_part, const OggShownPages &p_whole) {
	if (p_part.runs.size() > p_whole.runs.size() || p_part.bytes > p_whole.bytes) {
		return false;
	}
	for (size_t k = 0; k < p_part.runs.size(); k++) {
		const OggPageRun &a = p_part.runs[k];
		const OggPageRun &b = p_whole.runs[k];
		const bool last = k + 1 == p_part.runs.size();
		if (a.at != b.at || a.shown_at != b.shown_at || (last ? a.bytes > b.bytes : a.bytes != b.bytes)) {
			return false;
		}
	}
	return true;
}

void look_within_the_outside_bound(FileAccess *p_file, const AudioStreamOGGVorbis::Extent &p_whole) {
	const uint32_t searched = p_whole.searched_outside;
	if (searched > AudioStreamOGGVorbis::MAX_OUTSIDE_BYTES) {
		abort();
	}
	if (p_whole.stop == ogg_look::OUTSIDE_PASS) {
		return;
	}
	std::vector<uint32_t> bounds(1, searched);
	if (searched > 0) {
		bounds.push_back(searched - 1);
	}
	for (uint32_t bound : bounds) {
		const AudioStreamOGGVorbis::Extent e = AudioStreamOGGVorbis::playable_extent(p_file, p_file->get_len(), AudioStreamOGGVorbis::MAX_LINKS,
				AudioStreamOGGVorbis::MAX_PAGE_RUNS, AudioStreamOGGVorbis::STREAM_BOUNDS, bound);
		if (e.searched_outside > bound || !shows_a_start_of(e.shown, p_whole.shown)) {
			abort();
		}
		if (bound == searched) {
			if (e.stop != p_whole.stop || e.stop_at != p_whole.stop_at || e.links != p_whole.links || e.shown.bytes != p_whole.shown.bytes ||
					e.shown.runs.size() != p_whole.shown.runs.size() || e.searched_outside != searched) {
				abort();
			}
		} else if (e.stop != ogg_look::OUTSIDE_PASS || e.links > p_whole.links) {
			abort();
		}
	}
}

void read_as_the_decoder(const std::string &p_path, const uint8_t *p_data, size_t p_size) {
	FileAccess *file = fuzz_open_file(p_path);
	if (!file) {
		return;
	}
	AudioStreamOGGVorbis::Extent extent = AudioStreamOGGVorbis::playable_extent(file, file->get_len(), AudioStreamOGGVorbis::MAX_LINKS);
	look_within_the_outside_bound(file, extent);
	OggPageReader reader(file);
	reader.show(std::move(extent.shown));
	const uint32_t size = reader.size();
	std::vector<uint8_t> piece(8192);
	uint64_t handed = 0;
	while (size_t n = reader.read(piece.data(), piece.size())) {
		handed += n;
	}
	if (handed != size) {
		abort();
	}
	// The places a step apart, back from the end, as the decoder's search
	// for the last page goes, and one past the end.
	const uint32_t step = 1 + size / 16;
	for (int64_t p = (int64_t)size; p >= 0; p -= step) {
		reader.seek((uint32_t)p);
		const size_t n = reader.read(piece.data(), piece.size());
		check_landing(piece.data(), n);
	}
	// Changed in place since the look: nothing is handed from the first
	// page that no longer checks.
	if (p_size > 0 && size > 0) {
		std::vector<uint8_t> changed(p_data, p_data + p_size);
		changed[p_size / 2] ^= 0x20;
		fuzz_write_file(p_path, changed.data(), changed.size());
		reader.rewind();
		while (reader.read(piece.data(), piece.size()) > 0) {
		}
	}
	// Each page is summed when it is read, and each is read once a stretch.
	if (reader.get_checksummed() > (uint64_t)3 * size + (uint64_t)40 * ogg_layout::MAX_BYTES) {
		abort();
	}
	memdelete(file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	fuzz_audio_server();
	fuzz_begin();
	std::string path = fuzz_scratch_dir() + "/stream.ogg";
	if (!fuzz_write_file(path, p_data, p_size)) {
		return 0;
	}
	AudioStreamOGGVorbis *stream = memnew(AudioStreamOGGVorbis);
	bool loaded = stream->load_stream(String::utf8(path.c_str())) == OK;
	if (loaded) {
		stream->set_status(AudioStream::PLAY);
		// The stream adds into the buffer: cleared before every mix, as the
		// mixer does, so that nothing adds up from one input to the next.
		static int buffer[2 * 1024];
		for (int i = 0; i < 8; i++) {
			stream->poll(0.016f);
			memset(buffer, 0, sizeof(buffer));
			stream->mix_callback(buffer, 1024);
		}
	}
	memdelete(stream);
	read_as_the_decoder(path, p_data, p_size);
	fuzz_verdict(loaded);
	return 0;
}
