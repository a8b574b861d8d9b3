#include "fileio/deserializer_file.h"

#include <climits>
#include <cstring>

#include "os/override_watch.h"
#include "types/error_macros.h"

Deserializer_File::Deserializer_File(FileAccess *p_file) :
		file(p_file), overran(false), checked_len(0), checked_held(false) {
}

Deserializer_File::~Deserializer_File() {
}

signed char Deserializer_File::get_int8() {
	return (signed char)_reading([this] { return file->get_8(); });
}

unsigned char Deserializer_File::get_uint8() {
	return _reading([this] { return file->get_8(); });
}

void Deserializer_File::get_uint8_array(unsigned char *p_dest, int p_count) {
	if (p_count <= 0) {
		return;
	}
	_reading([&] {
		file->get_buffer(p_dest, p_count);
		return 0;
	});
}

short Deserializer_File::get_int16() {
	return (short)_reading([this] { return file->get_16(); });
}

unsigned short Deserializer_File::get_uint16() {
	return _reading([this] { return file->get_16(); });
}

void Deserializer_File::get_uint16_array(unsigned short *p_dest, int p_count) {
	for (int i = 0; i < p_count; i++) {
		p_dest[i] = get_uint16();
	}
}

int Deserializer_File::get_int32() {
	return (int)_reading([this] { return file->get_32(); });
}

unsigned int Deserializer_File::get_uint32() {
	return _reading([this] { return file->get_32(); });
}

void Deserializer_File::get_uint32_array(unsigned int *p_dest, int p_count) {
	for (int i = 0; i < p_count; i++) {
		p_dest[i] = get_uint32();
	}
}

long long Deserializer_File::get_int64() {
	return (long long)_reading([this] { return file->get_64(); });
}

unsigned long long Deserializer_File::get_uint64() {
	return _reading([this] { return file->get_64(); });
}

void Deserializer_File::get_uint64_array(unsigned long long *p_dest, int p_count) {
	for (int i = 0; i < p_count; i++) {
		p_dest[i] = get_uint64();
	}
}

// Floats and doubles are assembled here, least significant byte first,
// whatever the file's endian-swap flag says.
float Deserializer_File::get_float() {
	Uint8 b[4] = { 0, 0, 0, 0 };
	_reading([&] {
		file->get_buffer(b, 4);
		return 0;
	});
	Uint32 bits = 0;
	for (int i = 0; i < 4; i++) {
		bits |= (Uint32)b[i] << (8 * i);
	}
	float f;
	memcpy(&f, &bits, 4);
	return f;
}

void Deserializer_File::get_float_array(float *p_dest, int p_count) {
	for (int i = 0; i < p_count; i++) {
		p_dest[i] = get_float();
	}
}

double Deserializer_File::get_double() {
	Uint8 b[8] = { 0, 0, 0, 0, 0, 0, 0, 0 };
	_reading([&] {
		file->get_buffer(b, 8);
		return 0;
	});
	Uint64 bits = 0;
	for (int i = 0; i < 8; i++) {
		bits |= (Uint64)b[i] << (8 * i);
	}
	double d;
	memcpy(&d, &bits, 8);
	return d;
}

void Deserializer_File::get_double_array(double *p_dest, int p_count) {
	for (int i = 0; i < p_count; i++) {
		p_dest[i] = get_double();
	}
}

String Deserializer_File::get_string() {
	OverrideWatch watch;
	Uint64 len = get_uint32();
	if (file->eof_reached() || watch.failed()) {
		// Not even the count was there; the end flag tells the caller.
		return String();
	}
	// A damaged or hostile count must not make us allocate gigabytes: it
	// can be no larger than what the file still holds.
	const Uint64 remaining = (Uint64)get_remaining_bytes();
	if (len > remaining) {
		overran = true;
	}
	ERR_FAIL_COND_V(len > remaining, String(), "len>file->get_len()-file->get_pos()", "\"\"");
	ERR_FAIL_COND_V(len + 1 > (Uint64)INT_MAX, String(), "len+1>INT_MAX", "\"\"");

	// The file's length is its own word, and a file a script implements may
	// claim more than it holds: the buffer grows as the bytes arrive, so
	// what is taken stays within twice what was really read.
	const Uint64 chunk = 64 * 1024;
	Uint64 got = 0;
	while (true) {
		Uint64 want = len + 1;
		if ((Uint64)string_buffer.size() < want) {
			Uint64 grown = MAX((Uint64)string_buffer.size() * 2, got + chunk);
			if (grown < want) {
				want = grown;
			}
			if (string_buffer.resize((int)want) != OK) {
				return String();
			}
		}
		if (got == len) {
			break;
		}
		const Uint64 room = MIN((Uint64)string_buffer.size() - 1, len) - got;
		{
			DVectorWrite<Uint8> guard(string_buffer);
			Uint8 *buf = guard.ptr();
			if (!buf) {
				return String();
			}
			OverrideWatch watch;
			file->get_buffer(buf + got, (int)room);
			if (watch.failed()) {
				overran = true;
				return String();
			}
		}
		got += room;
		if (file->eof_reached()) {
			// The file held fewer bytes than it said.
			overran = true;
			return String();
		}
	}
	DVectorWrite<Uint8> guard(string_buffer);
	Uint8 *buf = guard.ptr();
	if (!buf) {
		return String();
	}
	buf[len] = 0;
	return String::utf8((const char *)buf);
}

int64_t Deserializer_File::get_remaining_bytes() {
	const Uint32 pos = file->get_pos();
	const Uint32 total = file->get_len();
	if (total <= pos) {
		return 0;
	}
	// The length is the file's own word, and a file a script implements
	// may claim more than it holds: the last byte claimed is read before
	// the claim sizes anything, and a false claim leaves nothing to count
	// on. Each claim is checked once, as the file first makes it, and again
	// whenever the file claims another length (it grew, shrank, or answers
	// differently): a reader asks before every string and count, and a
	// seek there and back each time would cost more than the bytes. The
	// position is as it was (a file read to its end, whose end flag the
	// seek would clear, stopped above).
	if (total != checked_len) {
		file->seek(total - 1);
		file->get_8();
		checked_held = !file->eof_reached();
		checked_len = total;
		file->seek(pos);
	}
	return checked_held ? (int64_t)total - pos : 0;
}

void Deserializer_File::skip_bytes(int64_t p_count) {
	if (p_count <= 0) {
		return;
	}
	if (p_count > get_remaining_bytes()) {
		Deserializer::skip_bytes(p_count);
		return;
	}
	file->seek((unsigned int)(file->get_pos() + (uint64_t)p_count));
}

Error Deserializer_File::get_variant(Variant &r_variant) {
	return read_variant(r_variant, this);
}
