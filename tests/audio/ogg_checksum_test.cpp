#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/ogg_checksum.h"

namespace {

// The checksum a bit at a time, as its definition reads: the bytes, most
// significant bit first, shifted through a register of 32 bits from 0, the
// polynomial added whenever a bit falls out of its top.
uint32_t bit_at_a_time(uint32_t p_crc, const uint8_t *p_bytes, size_t p_size) {
	uint32_t crc = p_crc;
	for (size_t i = 0; i < p_size; i++) {
		crc ^= (uint32_t)p_bytes[i] << 24;
		for (int bit = 0; bit < 8; bit++) {
			crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
		}
	}
	return crc;
}

// Bytes that change from one to the next in every bit over a long run.
std::vector<uint8_t> noise(size_t p_size) {
	std::vector<uint8_t> bytes(p_size);
	uint32_t x = 0x12345678u;
	for (uint8_t &b : bytes) {
		x ^= x << 13;
		x ^= x >> 17;
		x ^= x << 5;
		b = (uint8_t)(x >> 11);
	}
	return bytes;
}

// The checksum moved on over bytes sixteen at a time, by the tables or by
// multiplication (runs from FOLD_FROM bytes, 64 at a time, then 16, then
// the rest), is the checksum moved on a bit at a time, whatever the length,
// wherever the bytes start in memory and from whatever checksum it goes on.
TEST(OggChecksumTest, SixteenAtATimeIsTheChecksumBitByBit) {
	const std::vector<uint8_t> bytes = noise((1 << 20) + 64);
	const size_t f = ogg_checksum::FOLD_FROM;
	const size_t lengths[] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 26, 27, 31, 32, 33, 63, 64, 65, 255, f - 1, f, f + 1, f + 15, f + 16,
		f + 17, f + 63, f + 64, f + 65, f + 79, f + 80, 4096, 65307, 1 << 20 };
	const size_t offsets[] = { 0, 1, 3, 7, 8, 13, 16, 31 };
	for (uint32_t from : { 0u, 0xFFFFFFFFu, 0x80000001u }) {
		for (size_t length : lengths) {
			for (size_t offset : offsets) {
				SCOPED_TRACE("from " + std::to_string(from) + ", " + std::to_string(length) + " bytes at offset " + std::to_string(offset));
				const uint32_t want = bit_at_a_time(from, bytes.data() + offset, length);
				EXPECT_EQ(ogg_checksum::extend(from, bytes.data() + offset, length), want);
				EXPECT_EQ(ogg_checksum::extend_by_tables(from, bytes.data() + offset, length), want);
			}
		}
	}
	// The known value of the checksum's own check: "123456789".
	const std::string check = "123456789";
	EXPECT_EQ(ogg_checksum::extend(0, (const uint8_t *)check.data(), check.size()), 0x89A1897Fu);
}

// A page's checksum counts its checksum field as zero, whatever the field
// holds, over any length: one that ends in the field or before it included.
TEST(OggChecksumTest, APagesChecksumTakesItsFieldAsZero) {
	const std::vector<uint8_t> bytes = noise(70000);
	for (size_t length : { 0, 1, 21, 22, 23, 25, 26, 27, 28, 33, 282, 4097, 65307 }) {
		SCOPED_TRACE(length);
		std::vector<uint8_t> zeroed(bytes.begin(), bytes.begin() + (long)length);
		for (size_t k = 22; k < 26 && k < length; k++) {
			zeroed[k] = 0;
		}
		EXPECT_EQ(ogg_checksum::of_page(bytes.data(), (uint32_t)length), bit_at_a_time(0, zeroed.data(), length));
	}
}

} // namespace
