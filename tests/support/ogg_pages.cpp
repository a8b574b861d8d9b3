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

void set_serial(Pages &p_pages, uint32_t p_serial) {
	for (Bytes &page : p_pages) {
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
	Pages packets(1);
	HeaderPackets h;
	while (packets.size() < 3 && h.pages < p_pages.size()) {
		const Bytes &page = p_pages[h.pages++];
		size_t body = 27 + page[26];
		for (size_t k = 0; k < page[26]; k++) {
			packets.back().insert(packets.back().end(), page.begin() + (long)body, page.begin() + (long)(body + page[27 + k]));
			body += page[27 + k];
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
// audio page follows.
void laid_out(const Pages &p_link, size_t p_audio_from, const std::vector<const Bytes *> &p_packets, bool p_last_unended, Pages *r_pages) {
	Pages &out = *r_pages;
	out = { p_link[0] };
	Bytes lacing, body;
	bool continued = false;
	auto flush = [&]() {
		// A page on which no packet ends has no granule position.
		bool ends_packet = std::any_of(lacing.begin(), lacing.end(), [](unsigned char p_value) { return p_value < 255; });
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
		const Bytes &packet = *p_packets[p];
		const bool unended = p_last_unended && p + 1 == p_packets.size();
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
	if (vendor > h.comment.size() - 11) {
		return false;
	}
	Bytes comment(h.comment.begin(), h.comment.begin() + 11 + (long)vendor);
	std::string tag = "TAG=" + std::string(p_bytes, 'x');
	comment.insert(comment.end(), { 1, 0, 0, 0, 0, 0, 0, 0 });
	put32(comment, comment.size() - 4, (uint32_t)tag.size());
	comment.insert(comment.end(), tag.begin(), tag.end());
	comment.push_back(1);
	laid_out(p_link, h.pages, { &comment, &h.setup }, false, r_pages);
	return true;
}

bool with_packet(const Pages &p_link, size_t p_bytes, bool p_ended, Pages *r_pages) {
	HeaderPackets h = header_packets(p_link);
	if (!h.found || p_bytes == 0) {
		return false;
	}
	const Bytes packet(p_bytes, 0);
	laid_out(p_link, h.pages, { &h.comment, &h.setup, &packet }, !p_ended, r_pages);
	return true;
}

} // namespace ogg_pages
