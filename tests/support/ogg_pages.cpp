/*
 * Takes Ogg files apart into pages, edits or builds pages as plain byte vectors, and puts them
 * back together. The usual path is split, then one of the with_ functions on a link's pages, then
 * joined. The functions that lengthen a header or packet first call header_packets to learn where
 * the link's audio begins, then renumber the pages after the new ones. They leave old checksums in
 * place, so their pages need joined or set_serial before a decoder that checks them reads them.
 * For several streams, multiplexed makes the plan that layout carries out.
 */
#include "support/ogg_pages.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "audio/audio_stream_ogg_vorbis.h"

namespace ogg_pages {

void put32(Bytes &p_bytes, size_t p_at, uint32_t p_value) {
	for (int k = 0; k < 4; k++) {
		p_bytes[p_at + (size_t)k] = (unsigned char)(p_value >> (8 * k));
	}
}

// Appends to r_pages without clearing it. A page's size is known only after its segment table is
// summed: segments of 255, 255 and 40 give 27 + 3 + 550 = 580 bytes. The bound inside the sum
// keeps a cut-off table from being read past the file's end.
bool split(const Bytes &p_file, Pages *r_pages) {
	for (size_t at = 0; at + 27 <= p_file.size();) {
		size_t size = 27 + (size_t)p_file[at + 26];
		for (size_t k = 0; k < p_file[at + 26] && at + 27 + k < p_file.size(); k++) {
			size += p_file[at + 27 + k];
		}
		if (memcmp(&p_file[at], "OggS", 4) != 0 || at + size > p_file.size()) {
			return false;
		}
		r_pages->emplace_back(p_file.begin() + (long)at, p_file.begin() + (long)(at + size));
		at += size;
	}
	return true;
}

Bytes with_checksum_right(Bytes p_page) {
	put32(p_page, 22, AudioStreamOGGVorbis::page_checksum(p_page.data(), (uint32_t)p_page.size()));
	return p_page;
}

// The seven-byte period sets the size each capture claims. Byte 26 of a capture is pattern byte 26
// % 7 = 5, a 255, so it claims 255 segments; their lengths, read from the repeated pattern, add up
// to 32045, and with 282 bytes of header and table that makes 32327.
Bytes with_false_captures(Bytes p_page) {
	static const unsigned char pattern[7] = { 'O', 'g', 'g', 'S', 0, 255, 255 };
	const size_t body = 27 + (size_t)p_page[26];
	for (size_t k = body; k < p_page.size(); k++) {
		p_page[k] = pattern[(k - body) % 7];
	}
	return with_checksum_right(p_page);
}

void set_serial(Pages &p_pages, uint32_t p_serial) {
	for (Bytes &page : p_pages) {
		// The serial number lies within the bytes the checksum covers, so it must be written
		// first.
		put32(page, 14, p_serial);
		page = with_checksum_right(page);
	}
}

Bytes joined(const Pages &p_pages) {
	Bytes bytes;
	for (const Bytes &page : p_pages) {
		Bytes right = with_checksum_right(page);
		bytes.insert(bytes.end(), right.begin(), right.end());
	}
	return bytes;
}

HeaderPackets header_packets(const Pages &p_pages) {
	// The last entry is the packet still being gathered, so three entries mean that comment and
	// setup have both ended.
	Pages packets(1);
	HeaderPackets h;
	while (packets.size() < 3 && h.pages < p_pages.size()) {
		const Bytes &page = p_pages[h.pages++];
		size_t body = 27 + page[26];
		// A page is read to its end even once the setup header is complete. The third entry may
		// thus hold the start of an audio packet, but if that packet also ends here a fourth entry
		// appears and found stays false.
		for (size_t k = 0; k < page[26]; k++) {
			packets.back().insert(packets.back().end(), page.begin() + (long)body, page.begin() + (long)(body + page[27 + k]));
			body += page[27 + k];
			// A segment shorter than 255, zero included, ends a packet; one of 255 goes on in the
			// next segment, even across pages.
			if (page[27 + k] < 255) {
				packets.emplace_back();
			}
		}
	}
	h.found = packets.size() == 3;
	if (h.found) {
		h.comment = packets[0];
		h.setup = packets[1];
	}
	return h;
}

namespace {

// p_link's pages with its comment and setup headers replaced by p_packets
// (the comment header, the setup header, then any packets before the
// link's audio), laid out in pages of 255 segments as the encoder lays out
// long packets, and the audio pages numbered on after them. With
// p_last_unended the last packet never ends: its bytes are cut to a
// multiple of 255, the file stops on a page on which it goes on, and no
// audio page follows. With p_fresh_page the packets after the setup header
// begin a page, as the first audio packet does in files an encoder writes.
void laid_out(const Pages &p_link, size_t p_audio_from, const std::vector<const Bytes *> &p_packets, bool p_last_unended, Pages *r_pages,
		bool p_fresh_page = false) {
	// r_pages must not be p_link itself: it is overwritten here, while p_link is still read below.
	Pages &out = *r_pages;
	out = { p_link[0] };
	Bytes lacing, body;
	bool continued = false;
	auto flush = [&]() {
		// A page on which no packet ends has no granule position.
		bool ends_packet = std::any_of(lacing.begin(), lacing.end(), [](unsigned char p_value) { return p_value < 255; });
		// Copies the first 26 header bytes for the capture pattern and serial number; flags,
		// granule position and page number are then replaced, and the checksum stays that of the
		// first page.
		Bytes page(p_link[0].begin(), p_link[0].begin() + 26);
		page[5] = continued ? 1 : 0;
		std::fill(page.begin() + 6, page.begin() + 14, ends_packet ? 0 : 0xFF);
		put32(page, 18, (uint32_t)out.size());
		page.push_back((unsigned char)lacing.size());
		page.insert(page.end(), lacing.begin(), lacing.end());
		page.insert(page.end(), body.begin(), body.end());
		out.push_back(page);
		lacing.clear();
		body.clear();
	};
	for (size_t p = 0; p < p_packets.size(); p++) {
		// Index 2 is the first packet after the comment and setup headers. Flushing the
		// part-filled page here makes that packet start on a new one.
		if (p == 2 && p_fresh_page && !lacing.empty()) {
			flush();
			continued = false;
		}
		const Bytes &packet = *p_packets[p];
		const bool unended = p_last_unended && p + 1 == p_packets.size();
		// A packet whose length is a multiple of 255 still needs a closing zero: 510 bytes become
		// segments 255, 255, 0. Unended, 600 bytes become 255, 255 and the last 90 are dropped.
		for (size_t at = 0;;) {
			if (unended && packet.size() - at < 255) {
				break;
			}
			unsigned char value = (unsigned char)std::min<size_t>(packet.size() - at, 255);
			lacing.push_back(value);
			body.insert(body.end(), packet.begin() + (long)at, packet.begin() + (long)(at + value));
			at += value;
			if (lacing.size() == 255) {
				flush();
				// Set after the flush, because it describes the next page: that page continues a
				// packet only if this one stopped on a full segment.
				continued = value == 255;
			}
			if (value < 255) {
				break;
			}
		}
	}
	if (!lacing.empty()) {
		flush();
	}
	if (p_last_unended) {
		return;
	}
	for (size_t k = p_audio_from; k < p_link.size(); k++) {
		out.push_back(p_link[k]);
		put32(out.back(), 18, (uint32_t)(out.size() - 1));
	}
}

} // namespace

bool with_tag(const Pages &p_link, size_t p_bytes, Pages *r_pages) {
	HeaderPackets h = header_packets(p_link);
	if (!h.found || h.comment.size() < 11 || h.comment[0] != 3) {
		return false;
	}
	uint32_t vendor = (uint32_t)h.comment[7] | (uint32_t)h.comment[8] << 8 | (uint32_t)h.comment[9] << 16 | (uint32_t)h.comment[10] << 24;
	// The size check above guarantees at least 11 bytes, so this subtraction cannot wrap.
	if (vendor > h.comment.size() - 11) {
		return false;
	}
	Bytes comment(h.comment.begin(), h.comment.begin() + 11 + (long)vendor);
	std::string tag = "TAG=" + std::string(p_bytes, 'x');
	// A tag count of 1, then four bytes for the tag's length, which the next line fills in. The
	// length includes "TAG=", so p_bytes of 10 gives 14.
	comment.insert(comment.end(), { 1, 0, 0, 0, 0, 0, 0, 0 });
	put32(comment, comment.size() - 4, (uint32_t)tag.size());
	comment.insert(comment.end(), tag.begin(), tag.end());
	// The framing bit that closes a Vorbis comment header.
	comment.push_back(1);
	laid_out(p_link, h.pages, { &comment, &h.setup }, false, r_pages);
	return true;
}

bool with_packet(const Pages &p_link, size_t p_bytes, bool p_ended, Pages *r_pages, bool p_fresh_page) {
	HeaderPackets h = header_packets(p_link);
	if (!h.found || p_bytes == 0) {
		return false;
	}
	const Bytes packet(p_bytes, 0);
	laid_out(p_link, h.pages, { &h.comment, &h.setup, &packet }, !p_ended, r_pages, p_fresh_page);
	return true;
}

bool with_first_packet_padded(const Pages &p_link, size_t p_bytes, Pages *r_pages) {
	HeaderPackets h = header_packets(p_link);
	// A first audio page marked as continued starts in the middle of a packet, so its first
	// segments would not be the start of one.
	if (!h.found || h.pages >= p_link.size() || (p_link[h.pages][5] & 0x01) != 0) {
		return false;
	}
	const Bytes &audio = p_link[h.pages];
	const size_t segments = audio[26];
	const size_t body = 27 + segments;
	// The first packet's segments and bytes.
	size_t first_segments = 0, first_bytes = 0;
	while (first_segments < segments) {
		const unsigned char value = audio[27 + first_segments++];
		first_bytes += value;
		if (value < 255) {
			break;
		}
	}
	if (first_segments == segments && audio[27 + segments - 1] == 255) {
		return false; // the packet goes on past the page
	}
	if (first_bytes > p_bytes) {
		return false;
	}
	Bytes packet(audio.begin() + (long)body, audio.begin() + (long)(body + first_bytes));
	// Only ever lengthens, as shorter targets were refused above.
	packet.resize(p_bytes, 0);
	Pages &out = *r_pages;
	out.assign(p_link.begin(), p_link.begin() + (long)h.pages);
	// A page of the link's serial number, after out's last page.
	auto page = [&](bool p_continued, uint64_t p_granule, const Bytes &p_lacing, const Bytes &p_body) {
		Bytes made(audio.begin(), audio.begin() + 26);
		made[5] = p_continued ? 1 : 0;
		put32(made, 6, (uint32_t)p_granule);
		put32(made, 10, (uint32_t)(p_granule >> 32));
		put32(made, 18, (uint32_t)out.size());
		made.push_back((unsigned char)p_lacing.size());
		made.insert(made.end(), p_lacing.begin(), p_lacing.end());
		made.insert(made.end(), p_body.begin(), p_body.end());
		out.push_back(made);
	};
	// All of the packet but its last segment, in pages of 255 segments.
	size_t at = 0;
	// With p_bytes of 100000 there are 392 whole segments, laid out as pages of 255 and 137, and
	// 40 bytes are left for the closing segment.
	const size_t whole = packet.size() / 255;
	for (size_t done = 0; done < whole;) {
		const size_t n = std::min<size_t>(whole - done, 255);
		page(done > 0, UINT64_MAX, Bytes(n, 255), Bytes(packet.begin() + (long)at, packet.begin() + (long)(at + 255 * n)));
		done += n;
		at += 255 * n;
	}
	// Its last segment, then the rest of the first audio page.
	Bytes lacing = { (unsigned char)(packet.size() - at) };
	lacing.insert(lacing.end(), audio.begin() + 27 + (long)first_segments, audio.begin() + (long)body);
	Bytes rest(packet.begin() + (long)at, packet.end());
	rest.insert(rest.end(), audio.begin() + (long)(body + first_bytes), audio.end());
	uint64_t granule = 0;
	for (int k = 0; k < 8; k++) {
		granule |= (uint64_t)audio[6 + (size_t)k] << (8 * k);
	}
	page(whole > 0, granule, lacing, rest);
	// The page builder sets only the continued flag, so the end-of-stream flag is carried over for
	// a link whose first audio page is also its last.
	out.back()[5] |= audio[5] & 0x04;
	for (size_t k = h.pages + 1; k < p_link.size(); k++) {
		out.push_back(p_link[k]);
		put32(out.back(), 18, (uint32_t)(out.size() - 1));
	}
	return true;
}

Pages other_stream(uint32_t p_serial, const std::vector<size_t> &p_packet_bytes) {
	const Bytes first = { 0x80, 'o', 't', 'h', 'e', 'r', 0, 0 };
	std::vector<Bytes> packets = { first };
	for (size_t bytes : p_packet_bytes) {
		packets.emplace_back(bytes, 0x55);
	}
	Pages out;
	uint32_t ended = 0;
	for (const Bytes &packet : packets) {
		for (size_t at = 0;;) {
			Bytes lacing, body;
			bool ends = false;
			while (lacing.size() < 255 && !ends) {
				size_t value = std::min<size_t>(packet.size() - at, 255);
				lacing.push_back((unsigned char)value);
				body.insert(body.end(), packet.begin() + (long)at, packet.begin() + (long)(at + value));
				at += value;
				ends = value < 255;
			}
			ended += ends ? 1 : 0;
			Bytes page = { 'O', 'g', 'g', 'S', 0, 0 };
			page.resize(27, 0);
			// at counts the packet's bytes over all its pages, body only this page's, so a larger
			// at means an earlier page began the packet. For 70000 bytes the first page holds
			// 65025 and the second 4975, with at at 70000.
			page[5] = (unsigned char)((out.empty() ? 0x02 : 0) | (at > body.size() ? 0x01 : 0));
			const uint64_t granule = ends ? ended : UINT64_MAX;
			put32(page, 6, (uint32_t)granule);
			put32(page, 10, (uint32_t)(granule >> 32));
			put32(page, 14, p_serial);
			put32(page, 18, (uint32_t)out.size());
			page[26] = (unsigned char)lacing.size();
			page.insert(page.end(), lacing.begin(), lacing.end());
			page.insert(page.end(), body.begin(), body.end());
			out.push_back(page);
			if (ends) {
				break;
			}
		}
	}
	// The last page is known only now, and its flag must be set before the checksums are made.
	out.back()[5] |= 0x04;
	for (Bytes &page : out) {
		page = with_checksum_right(page);
	}
	return out;
}

size_t header_pages(const Pages &p_stream) {
	if (p_stream.empty()) {
		return 0;
	}
	const Bytes &first = p_stream[0];
	const size_t body = 27 + (size_t)first[26];
	const bool vorbis = first.size() >= body + 7 && memcmp(&first[body], "\x01vorbis", 7) == 0;
	HeaderPackets h = header_packets(p_stream);
	return vorbis && h.found ? h.pages : 1;
}

bool layout(const std::vector<Pages> &p_streams, const std::vector<Piece> &p_pieces, Pages *r_pages) {
	std::vector<size_t> next(p_streams.size(), 0);
	r_pages->clear();
	for (const Piece &piece : p_pieces) {
		if (piece.stream >= p_streams.size()) {
			return false;
		}
		const Pages &stream = p_streams[piece.stream];
		// A reference, so that moving k on below makes the stream's next piece start where this
		// one ended.
		size_t &k = next[piece.stream];
		const size_t end = piece.pages == REST ? stream.size() : k + piece.pages;
		if (end > stream.size()) {
			return false;
		}
		r_pages->insert(r_pages->end(), stream.begin() + (long)k, stream.begin() + (long)end);
		k = end;
	}
	for (size_t s = 0; s < p_streams.size(); s++) {
		if (next[s] != p_streams[s].size()) {
			return false;
		}
	}
	return true;
}

std::vector<Piece> multiplexed(const std::vector<Pages> &p_streams) {
	std::vector<Piece> pieces;
	std::vector<size_t> left;
	for (size_t s = 0; s < p_streams.size(); s++) {
		pieces.push_back({ s, 1 });
	}
	for (size_t s = 0; s < p_streams.size(); s++) {
		const size_t headers = header_pages(p_streams[s]);
		// Zero pages for a stream whose headers fit its first page; layout accepts such a piece
		// and adds nothing.
		pieces.push_back({ s, headers - 1 });
		left.push_back(p_streams[s].size() - headers);
	}
	// Goes round until a whole pass adds nothing: with 3 and 1 pages left, the order is first,
	// second, first, first.
	for (bool any = true; any;) {
		any = false;
		for (size_t s = 0; s < p_streams.size(); s++) {
			if (left[s] > 0) {
				pieces.push_back({ s, 1 });
				left[s]--;
				any = true;
			}
		}
	}
	return pieces;
}

Pages of_serial(const Pages &p_pages, uint32_t p_serial) {
	Pages out;
	for (const Bytes &page : p_pages) {
		if (page.size() >= 27 && ((uint32_t)page[14] | (uint32_t)page[15] << 8 | (uint32_t)page[16] << 16 | (uint32_t)page[17] << 24) == p_serial) {
			out.push_back(page);
		}
	}
	return out;
}

} // namespace ogg_pages
