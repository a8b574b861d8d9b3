#pragma once

// Builds Ogg files page by page from the pages an encoder wrote, for tests
// and benchmarks that need files the encoder does not write on its own:
// links under other serial numbers, comment tags and audio packets of many
// megabytes, streams that are not Vorbis, and the pages of several streams
// laid out together in any order. A page is its 27-byte header (the last byte counts the
// segments), its segment lengths, then the segments; values are
// little-endian.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ogg_pages {

typedef std::vector<unsigned char> Bytes;
typedef std::vector<Bytes> Pages;

void put32(Bytes &p_bytes, size_t p_at, uint32_t p_value);

// The pages of p_file one after another into r_pages; false when a page
// does not begin with its capture pattern or is cut short (r_pages then
// holds the pages before it).
bool split(const Bytes &p_file, Pages *r_pages);

// p_page with the checksum its bytes call for.
Bytes with_checksum_right(Bytes p_page);

// p_page with its body filled by false captures, one every 7 bytes:
// "OggS", version 0, then 255 twice. A capture's segment count falls on a
// 255 and its segment table on the captures after it, so each claims a
// page of about 32 KB, whose checksum is wrong; the page's own checksum is
// made right.
Bytes with_false_captures(Bytes p_page);

// p_pages under serial number p_serial, each with its checksum right.
void set_serial(Pages &p_pages, uint32_t p_serial);

// p_pages one after another, each with its checksum right.
Bytes joined(const Pages &p_pages);

// The packets of a link's pages from its second page, up to the end of the
// third packet of the link (the comment and setup headers), and the pages
// they fill; found is false when the pages end before the setup header.
struct HeaderPackets {
	Bytes comment, setup;
	size_t pages = 1;
	bool found = false;
};
HeaderPackets header_packets(const Pages &p_pages);

// p_link's pages (one link as the encoder wrote it) with a comment header
// that holds the encoder's vendor string and one tag of p_bytes bytes: the
// comment and setup headers laid out again in pages of 255 segments, as
// the encoder lays out long packets, and the audio pages numbered on after
// them. Checksums are left as they were. False when p_link's headers are
// not found or its comment header is not one.
bool with_tag(const Pages &p_link, size_t p_bytes, Pages *r_pages);

// p_link's pages with one packet of p_bytes zero bytes after the setup
// header, before the link's audio: an audio packet (its type bit is 0)
// that the decoder decodes as a silent block. The headers and the packet
// are laid out as with_tag lays them out, the audio pages numbered on after
// them. Unless p_ended, the packet never ends: its bytes are cut to a
// multiple of 255 and the file stops on a page on which it goes on. The
// packet begins on the page on which the setup header ends, unless
// p_fresh_page, when it begins a page as an encoder's first audio packet
// does. False when p_link's headers are not found or p_bytes is 0.
bool with_packet(const Pages &p_link, size_t p_bytes, bool p_ended, Pages *r_pages, bool p_fresh_page = false);

// p_link's pages with its first audio packet followed by zeros up to
// p_bytes: the decoder reads the packet's bits and decodes the same
// samples. The packet is laid out in pages of 255 segments that end no
// packet, but for the last, which ends it and holds the rest of the first
// audio page's packets, with that page's granule position; the pages
// after it are the link's own, numbered on. False when p_link's headers
// are not found, no audio page begins a packet after them, or the packet
// is longer than p_bytes.
bool with_first_packet_padded(const Pages &p_link, size_t p_bytes, Pages *r_pages);

// The pages of a logical stream that is not Vorbis (pictures, an index),
// of serial number p_serial: a page that begins it with a packet of 8
// bytes, then a packet of each of p_packet_bytes (bytes of 0x55), each
// beginning a page and laid out in pages of 255 segments, the last page
// ending the stream. A page's granule position counts the packets that
// ended up to its end (none, -1, when none ends on it).
Pages other_stream(uint32_t p_serial, const std::vector<size_t> &p_packet_bytes);

// The pages of a Vorbis stream up to the end of its third packet (the
// setup header), its first page included: 1 for a stream that is not
// Vorbis, whose first page stands for its headers.
size_t header_pages(const Pages &p_stream);

// Some pages of one stream in a layout of several: its next p_pages
// pages, or all it has left (REST).
struct Piece {
	size_t stream;
	size_t pages;
};
const size_t REST = SIZE_MAX;

// The pages of p_streams (each one's pages in their own order) put in one
// file piece after piece, however they interleave; false when a piece asks
// for more pages than its stream has left, or pages are left over.
bool layout(const std::vector<Pages> &p_streams, const std::vector<Piece> &p_pieces, Pages *r_pages);

// The layout multiplexing writers give streams that play together: every
// stream's first page, stream after stream; then the rest of each stream's
// header pages (header_pages), stream after stream; then the rest of their
// pages in turn, a page of each stream that has any left.
std::vector<Piece> multiplexed(const std::vector<Pages> &p_streams);

// The pages of p_pages of serial number p_serial: one stream of a file
// that holds several, as a file of its own.
Pages of_serial(const Pages &p_pages, uint32_t p_serial);

} // namespace ogg_pages
