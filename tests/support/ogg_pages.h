#pragma once

// Builds Ogg files page by page from the pages an encoder wrote, for tests
// and benchmarks that need files the encoder does not write on its own:
// links under other serial numbers, comment tags and audio packets of many
// megabytes. A page is its 27-byte header (the last byte counts the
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
// multiple of 255 and the file stops on a page on which it goes on. False
// when p_link's headers are not found or p_bytes is 0.
bool with_packet(const Pages &p_link, size_t p_bytes, bool p_ended, Pages *r_pages);

} // namespace ogg_pages
