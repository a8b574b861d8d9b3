#ifndef AUDIO_OGG_CHECKSUM_H
#define AUDIO_OGG_CHECKSUM_H

#include <cstddef>
#include <cstdint>
#include <vector>

// The layout of an Ogg page, as far as its checksum needs it: a header of
// 27 bytes whose last byte counts the segments, the segments' lengths, then
// the segments. The checksum field is bytes 22 to 25 of the header.
namespace ogg_layout {
const uint32_t HEADER_BYTES = 27;
const uint32_t CHECKSUM_AT = 22;
const uint32_t MAX_BYTES = HEADER_BYTES + 255 + 255 * 255;
} // namespace ogg_layout

// The checksum a page must hold: CRC-32 of polynomial 0x04C11DB7, most
// significant bit first, from 0, over the page with its checksum field taken
// as zero. The checksum is the remainder of the bytes as a polynomial, times
// x^32, divided by the checksum's polynomial; the algebra of those
// remainders lets the page finder learn the checksum of any page from
// running sums at its two ends, each byte summed once.
namespace ogg_checksum {

const uint32_t POLYNOMIAL = 0x04C11DB7u;

// The checksum moved on by one byte, for each value of the byte it meets.
const uint32_t *table();

inline uint32_t step(uint32_t p_crc, uint8_t p_byte) {
	return (p_crc << 8) ^ table()[(p_crc >> 24) ^ p_byte];
}

// Sixteen tables: [k][b] is the checksum, from 0, of the byte b followed by
// k zero bytes.
typedef uint32_t SliceTables[16][256];
const SliceTables &slices();

// p_crc moved on over the sixteen bytes at p_bytes: the same as a step for
// each, but the sixteen lookups of a block do not wait on one another. The
// checksum's four bytes meet the block's first four, most significant
// first; each byte of the block is then as far from the block's end as the
// table it is looked up in says.
inline uint32_t step16(const SliceTables &p_t, uint32_t p_crc, const uint8_t *p_bytes) {
	const uint8_t *b = p_bytes;
	const uint32_t x = p_crc ^ ((uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | (uint32_t)b[3]);
	return (p_t[15][x >> 24] ^ p_t[14][(x >> 16) & 255] ^ p_t[13][(x >> 8) & 255] ^ p_t[12][x & 255]) ^
			(p_t[11][b[4]] ^ p_t[10][b[5]] ^ p_t[9][b[6]] ^ p_t[8][b[7]]) ^ (p_t[7][b[8]] ^ p_t[6][b[9]] ^ p_t[5][b[10]] ^ p_t[4][b[11]]) ^
			(p_t[3][b[12]] ^ p_t[2][b[13]] ^ p_t[1][b[14]] ^ p_t[0][b[15]]);
}

// p_crc moved on over p_size bytes at p_bytes. Every page the decoder is
// handed is summed here as it is read, as the decoder's library sums it
// again, so a long run is carried on by carry-less multiplication where the
// processor has it (several times as fast as the tables), and the rest by
// the tables.
uint32_t extend(uint32_t p_crc, const uint8_t *p_bytes, size_t p_size);
// The same by the tables alone, sixteen bytes at a time.
uint32_t extend_by_tables(uint32_t p_crc, const uint8_t *p_bytes, size_t p_size);
// The shortest run carried on by multiplication.
const size_t FOLD_FROM = 128;

// Of p_a and p_b, such remainders: the remainder of their product.
uint32_t product(uint32_t p_a, uint32_t p_b);

// The checksum of a page of p_size bytes at p_page.
uint32_t of_page(const uint8_t *p_page, uint32_t p_size);

// Bytes that follow others move the checksum of those on as as many zero
// bytes would: x^(8 n) times it, for n bytes. Those factors for every n up
// to a page's length, and the product with the factor of a page's header up
// to its checksum field, byte by byte.
class Moves {
	std::vector<uint32_t> factor;
	uint32_t past_header[4][256];

public:
	Moves();
	// The checksum of bytes before a page moved on past the page's header
	// with its checksum field.
	uint32_t past_page_header(uint32_t p_crc) const {
		return past_header[0][p_crc & 255] ^ past_header[1][(p_crc >> 8) & 255] ^ past_header[2][(p_crc >> 16) & 255] ^ past_header[3][p_crc >> 24];
	}
	// p_crc moved on past p_bytes bytes (at most a page's length).
	uint32_t past(uint32_t p_crc, uint32_t p_bytes) const { return product(p_crc, factor[p_bytes]); }
};

// Made once, on first use.
const Moves &moves();

} // namespace ogg_checksum

#endif
