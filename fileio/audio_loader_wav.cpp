#include "fileio/audio_loader_wav.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "audio/audio_sample_manager.h"
#include "os/file_access.h"
#include "os/memory.h"
#include "os/override_watch.h"
#include "types/error_macros.h"

namespace {

// Converts the samples of a data chunk in place: 8-bit unsigned to signed
// 8-bit, wider ones to signed 16-bit (their most significant 16 bits). Each
// output sample is no wider than its input and lies at or before it, so the
// input still to be read is never overwritten.
void convert_samples(Uint8 *p_buffer, uint64_t p_count, int p_bits) {
	if (p_bits == 8) {
		for (uint64_t i = 0; i < p_count; i++) {
			p_buffer[i] = (Uint8)(int8_t)(p_buffer[i] - 128);
		}
		return;
	}
	int bytes = p_bits / 8;
	for (uint64_t i = 0; i < p_count; i++) {
		const Uint8 *src = p_buffer + i * bytes;
		uint32_t value = 0;
		for (int b = 0; b < bytes; b++) {
			value |= (uint32_t)src[b] << (b * 8);
		}
		value <<= (32 - p_bits);
		int16_t sample = (int16_t)(uint16_t)(value >> 16);
		memcpy(p_buffer + i * 2, &sample, 2);
	}
}

} // namespace

int AudioFormatLoaderWAV::load_sample(String p_path, FileAccess *p_file) {
	ERR_FAIL_COND_V(!p_file, -1, "!p_file", "-1");
	FileAccess *f = p_file;
	if (f->open(p_path, FileAccess::READ) != OK) {
		return -1;
	}

	char riff[4];
	f->get_buffer((Uint8 *)riff, 4);
	if (memcmp(riff, "RIFF", 4) != 0) {
		f->close();
		return -1;
	}
	f->get_32(); // the RIFF size says nothing the chunks do not
	char wave[4];
	f->get_buffer((Uint8 *)wave, 4);
	if (memcmp(wave, "WAVE", 4) != 0) {
		f->close();
		return -1;
	}

	// Positions are checked against the length as well as the end-of-file
	// flag: not every file object sets the flag. A file a script implements
	// answers each call: a call of it that fails ends the load, and the file
	// must be where each skip sought, or the walk would go on for ever over
	// a seek that does not move.
	OverrideWatch watch;
	const uint64_t file_len = f->get_len();
	bool format_found = false;
	int format_bits = 0;
	int format_channels = 0;
	int format_freq = 0;

	// Where the file was asked to go for the next chunk (none before the
	// first).
	uint64_t sought = UINT64_MAX;
	while (true) {
		uint64_t header_pos = f->get_pos();
		if (watch.failed() || (sought != UINT64_MAX && header_pos != sought)) {
			f->close();
			return -1;
		}
		if (f->eof_reached() || header_pos >= file_len) {
			// The file ends between chunks.
			f->close();
			return -1;
		}
		char chunk_id[4] = { 0, 0, 0, 0 };
		uint64_t chunksize = 0;
		if (header_pos + 8 <= file_len) {
			f->get_buffer((Uint8 *)chunk_id, 4);
			chunksize = f->get_32();
		}
		uint64_t file_pos = header_pos + 8;
		if (watch.failed() || f->eof_reached() || file_pos > file_len) {
			f->close();
			ERR_PRINT("EOF REACH");
			return -1;
		}

		if (memcmp(chunk_id, "fmt ", 4) == 0 && !format_found) {
			if (chunksize < 16) {
				f->close();
				ERR_REPORT_COND_V("chunksize<16", "-1");
				return -1;
			}
			int format_tag = f->get_16();
			if (format_tag != 1) {
				f->close();
				ERR_PRINT("Format not supported for WAVE file (not PCM)");
				return -1;
			}
			format_channels = f->get_16();
			if (format_channels != 1 && format_channels != 2) {
				f->close();
				ERR_PRINT("Format not supported for WAVE file (not stereo or mono)");
				return -1;
			}
			format_freq = (int)f->get_32();
			f->get_32(); // byte rate
			f->get_16(); // block align
			format_bits = f->get_16();
			if (format_bits != 8 && format_bits != 16 && format_bits != 24 && format_bits != 32) {
				f->close();
				ERR_PRINT("Strange number of bits in sample (not 8,16,24,32)");
				return -1;
			}
			if (watch.failed()) {
				f->close();
				return -1;
			}
			format_found = true;
		} else if (memcmp(chunk_id, "data", 4) == 0) {
			if (!format_found) {
				f->close();
				ERR_PRINT("'data' chunk before 'format' chunk found.");
				return -1;
			}
			// Nothing is created for data the file does not hold.
			if (chunksize > file_len - file_pos) {
				f->close();
				ERR_REPORT_COND_V("chunksize > file_len - file_pos", "-1");
				return -1;
			}
			if (chunksize > (uint64_t)INT_MAX) {
				f->close();
				ERR_REPORT_COND_V("chunksize > INT_MAX", "-1");
				return -1;
			}
			AudioSampleManager *store = AudioSampleManager::get_singleton();
			if (!store) {
				f->close();
				ERR_REPORT_COND_V("!AudioSampleManager::get_singleton()", "-1");
				return -1;
			}

			int sample_bytes = format_bits / 8;
			int frames = (int)((chunksize / (uint64_t)format_channels) / (uint64_t)sample_bytes);
			int id = store->create(format_bits == 8 ? AUDIO_SAMPLE_FORMAT_PCM8 : AUDIO_SAMPLE_FORMAT_PCM16, format_channels == 2, frames);
			if (id == -1) {
				f->close();
				return -1;
			}
			store->set_c5_freq(id, format_freq);

			MID data_mid = Memory::alloc_dynamic((int)chunksize, "AudioFormatLoaderWAV::data_ptr");
			if (data_mid.is_null() || Memory::lock(data_mid) != OK) {
				if (!data_mid.is_null()) {
					Memory::free_dynamic(data_mid);
				}
				store->destroy(id);
				f->close();
				ERR_REPORT_COND_V("!data_ptr", "-1");
				return -1;
			}
			Uint8 *data_ptr = (Uint8 *)Memory::get(data_mid);
			uint64_t samples = (uint64_t)frames * (uint64_t)format_channels;
			f->get_buffer(data_ptr, (int)(samples * (uint64_t)sample_bytes));
			convert_samples(data_ptr, samples, format_bits);
			store->store_data(id, data_ptr);
			Memory::unlock(data_mid);
			Memory::free_dynamic(data_mid);

			if (f->eof_reached() || watch.failed()) {
				// The data chunk was shorter than it said, or the file failed.
				store->destroy(id);
				f->close();
				return -1;
			}
			f->close();
			return id;
		}

		// Skip the rest of the chunk and its pad byte (chunks start at even
		// offsets).
		uint64_t next = file_pos + chunksize + (chunksize & 1);
		if (next > file_len) {
			next = file_len;
		}
		f->seek((unsigned int)next);
		sought = next;
	}
}
