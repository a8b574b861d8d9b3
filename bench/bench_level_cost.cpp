#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_process.h"
#include "drivers/libc/dir_access_dirent.h"
#include "drivers/libc/file_access_posix.h"
#include "drivers/libc/tcp_client_posix.h"
#include "drivers/sdl/mutex_sdl.h"
#include "fileio/serializer_array.h"
#include "game3/map_budget.h"
#include "game3/map_data.h"
#include "game3/map_server.h"
#include "scene/nodes/scene_node.h"
#include "support/level_stream_writer.h"
#include "types/global_vars.h"
#include "types/iapi/iapi_db.h"
#include "types/iapi/iapi_persist.h"

// What a downloaded level costs the sample game, through the game's own
// path: the optimised game, run on a copy of its built data directory with
// bench/game/level_cost.lua as its main script, downloads one level from a
// loopback level server of this program's own once its first frames are
// drawn, and its download handler runs as a double click in the panel runs
// it: the level read by MapServer::load_map_response, then level.check of
// data/scripts/level.lua, then the level shown or refused. Each case runs
// in a fresh game process. The time is the CPU time of the read and the
// check (target: under 2 s for any level up to the download bound);
// counters give the whole handler's CPU and wall time, the peak memory over
// the resident size before it (target: 64 MB), the level's bytes, whether
// the game refused it and the size of the theme catalogue after it (the
// sample pack's 3 themes: a download registers no pack again). Each
// hostile case runs at two sizes, its bytes 1 and 4 times over, so the cost
// can be seen to follow the bytes.
// The show cases go on as the game does after a level passed: its first
// frame in play mode (every bundle built), then the editor switched on and
// its first frame (every bundle built again, one floor high); their time is
// the CPU time from the download handler's start to the end of the edit
// frame, their memory the peak over the resident size before the handler
// (target: 2 s and 64 MB for any level the read accepts). A level refused
// before it is shown costs its read alone.
// The write cases take a level the read accepts, shown as above, and write
// it as the panel does in the next frame: Save (the level rule, then the
// level stored in place of the sample level) and Upload (the level rule,
// then the request made with the level's own name and description, as
// the panel's Upload makes it but for the account, and sent to the
// loopback server); each case's time is the CPU time its click takes of
// the game's thread, the one it holds (the audio and software-rasteriser
// threads run on beside it), Upload's the request and its polls (target:
// 200 ms each; 500 ms for the longest description a level the game keeps
// may hold, and for the largest grid). Counters give the level rule's own
// share of a click and the longest poll.
// The game's data must be built first (the game_content target); run under
// a display (xvfb-run in practice). QUILLMERE_BENCH_GAME and
// QUILLMERE_BENCH_DATA may name another build of the game and its data
// directory (an earlier one, to compare).

namespace fs = std::filesystem;

namespace {

const int DOWNLOAD_BOUND = 64 * 1024 * 1024;
// A case that runs longer is stopped and reported.
const int RUN_TIMEOUT_S = 600;
// Runs that die before the download (now and then on a busy machine, its
// display shared with others) are tried again this often.
const int MAX_RETRIES = 4;

/* level streams, as the level server sends them */

using level_bytes::Writer;

const char *PACK = "packs/sample";

// The indexes of a level of the sample pack's theme 0 and item 0.
void pack_indexes(Writer &s, int p_pack_copies = 1) {
	s.name("cp_index");
	s.strings((uint32_t)p_pack_copies, PACK);
	s.name("floor_cp_index");
	s.ints({ 0 });
	s.name("floor_name_index");
	s.strings({ std::string(PACK) + "/floors/0" });
	s.name("item_cp_index");
	s.ints({ 0 });
	s.name("item_name_index");
	s.strings({ std::string(PACK) + "/items/0" });
}

// One block of theme position 0 at column 1 of row 1.
void one_block(Writer &s, int p_floor) {
	s.name("floor/" + std::to_string(p_floor));
	s.ints({ 1, 1, 0x01000000u });
}

// A small valid level: one block of the sample pack on a 4 x 1 x 4 grid,
// the given name and description.
std::string one_block_level(const std::string &p_name, const std::string &p_description) {
	Writer s;
	s.begin();
	s.name("size");
	s.vector3(4, 1, 4);
	pack_indexes(s);
	one_block(s, 0);
	s.name("name");
	s.text(p_name);
	s.name("description");
	s.text(p_description);
	s.end();
	return s.bytes;
}

std::string plain_level() {
	return one_block_level("plain", "one block");
}

// The plain level with a description of p_chars characters.
std::string long_description_level(size_t p_chars) {
	return one_block_level("long description", std::string(p_chars, 'd'));
}

// The longest description of a level the game keeps: its text, four bytes
// a character in memory, and the read's buffer for it leave room for the
// rest of a level within the read's memory budget.
const size_t LONGEST_DESCRIPTION = 8 * 1000 * 1000;

// "size" 255 x 255 x 255 and nothing else, as in the 46-byte level; at
// scale 4 the same grid with one block on its top floor, padded to four
// times the bytes.
std::string grid_level(int p_scale) {
	Writer s;
	s.begin();
	s.name("size");
	s.vector3(255, 255, 255);
	if (p_scale > 1) {
		pack_indexes(s);
		one_block(s, 254);
		s.name("description");
		size_t target = 46 * (size_t)p_scale;
		size_t used = s.bytes.size() + 1 + 4 + 1 + 5;
		s.text(std::string(target > used ? target - used : 1, 'x'));
	}
	s.end();
	return s.bytes;
}

// A plain one-block level naming the stored level by its ID p_count times
// (2,000 records: 12 KB).
std::string object_id_level(int p_count, int p_level_id) {
	Writer s;
	s.begin();
	s.name("size");
	s.vector3(4, 1, 4);
	pack_indexes(s);
	one_block(s, 0);
	s.name("records");
	s.array_head((uint32_t)p_count);
	for (int i = 0; i < p_count; i++) {
		s.object_id((uint32_t)p_level_id);
	}
	s.end();
	return s.bytes;
}

// p_count crates on a 255 x 1 x 255 level, row by row (16,000: 508 KB).
std::string items_level(int p_count) {
	Writer s;
	s.begin();
	s.name("size");
	s.vector3(255, 1, 255);
	pack_indexes(s);
	one_block(s, 0);
	for (int i = 0; i < p_count; i++) {
		uint32_t key = (uint32_t)((i % 255) << 8) | (uint32_t)((i / 255) << 16);
		s.item(key, 0);
	}
	s.end();
	return s.bytes;
}

// A one-block level whose "cp_index" names the sample pack p_count times
// (5,000: 85 KB).
std::string packs_level(int p_count) {
	Writer s;
	s.begin();
	s.name("size");
	s.vector3(4, 1, 4);
	pack_indexes(s, p_count);
	one_block(s, 0);
	s.end();
	return s.bytes;
}

// p_floors floors of 255 x 255 blocks, row by row as the level writer
// writes them: every p_row_step-th row holds a block every p_col_step-th
// column from p_first(floor, row), of the theme position p_theme(floor,
// row, column).
template <class First, class Theme>
void block_floors(Writer &s, int p_floors, uint32_t p_row_step, uint32_t p_col_step, First p_first, Theme p_theme) {
	std::vector<uint32_t> words;
	for (int f = 0; f < p_floors; f++) {
		words.clear();
		for (uint32_t r = 0; r < 255; r += p_row_step) {
			uint32_t first = p_first(f, r);
			words.push_back(r);
			words.push_back((255 - first + p_col_step - 1) / p_col_step);
			for (uint32_t c = first; c < 255; c += p_col_step) {
				words.push_back((c << 24) | (p_theme(f, r, c) << 8));
			}
		}
		s.name("floor/" + std::to_string(f));
		s.ints(words);
	}
}

// Theme position 0 wherever a block is.
uint32_t theme_0(int, uint32_t, uint32_t) {
	return 0;
}

// Rows whose blocks start at column 0.
uint32_t from_column_0(int, uint32_t) {
	return 0;
}

// p_floors full floors of 255 x 255 blocks of the sample pack's three
// themes in turn, row by row as the level writer writes them (7 floors:
// 1.8 MB).
std::string dense_level(int p_floors) {
	Writer s;
	s.begin();
	s.name("size");
	s.vector3(255, (float)p_floors, 255);
	s.name("cp_index");
	s.strings({ PACK });
	s.name("floor_cp_index");
	s.ints({ 0, 0, 0 });
	s.name("floor_name_index");
	s.strings({ std::string(PACK) + "/floors/0", std::string(PACK) + "/floors/1", std::string(PACK) + "/floors/2" });
	block_floors(s, p_floors, 1, 1, from_column_0, [](int f, uint32_t r, uint32_t c) { return (c + r + (uint32_t)f) % 3; });
	s.end();
	return s.bytes;
}

// One block in each of p_rows rows, floor by floor (16,000: 200 KB).
std::string rows_level(int p_rows) {
	Writer s;
	s.begin();
	s.name("size");
	s.vector3(255, 255, 255);
	pack_indexes(s);
	for (int f = 0; f * 255 < p_rows; f++) {
		std::vector<uint32_t> words;
		for (int r = 0; r < 255 && f * 255 + r < p_rows; r++) {
			words.push_back((uint32_t)r);
			words.push_back(1);
			words.push_back(0);
		}
		s.name("floor/" + std::to_string(f));
		s.ints(words);
	}
	s.end();
	return s.bytes;
}

// The editable values of items the level does not hold, filling p_bytes:
// each entry is reported and changes nothing.
std::string item_values_level(size_t p_bytes) {
	Writer s;
	s.begin();
	s.name("size");
	s.vector3(255, 255, 255);
	for (uint32_t key = 0;; key++) {
		std::string name = "item/" + std::to_string(key) + "/properties";
		if (s.bytes.size() + name.size() + 5 + 1 + 5 > p_bytes) {
			break;
		}
		s.name(name);
		s.nil();
	}
	s.end();
	return s.bytes;
}

// One variant array of p_count NILs (8 M: 8 MB).
std::string nil_array_level(int p_count) {
	Writer s;
	s.begin();
	s.name("nils");
	s.nils((uint32_t)p_count);
	s.end();
	return s.bytes;
}

// (name, NIL) pairs filling p_bytes, each name another one, as short as
// it can be.
std::string nil_pairs_level(size_t p_bytes) {
	static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
	Writer s;
	s.begin();
	for (uint64_t i = 0;; i++) {
		std::string name;
		for (uint64_t v = i; name.empty() || v > 0; v /= 62) {
			name.push_back(digits[v % 62]);
		}
		if (s.bytes.size() + name.size() + 6 + 5 > p_bytes) {
			break;
		}
		s.name(name);
		s.nil();
	}
	s.end();
	return s.bytes;
}

// A level of the sample pack's indexes whose p_floors floors of 255 x 255
// hold blocks of theme 0 (a box), laid as block_floors lays them.
template <class First>
std::string box_blocks_level(int p_floors, uint32_t p_row_step, uint32_t p_col_step, First p_first) {
	Writer s;
	s.begin();
	s.name("size");
	s.vector3(255, (float)p_floors, 255);
	pack_indexes(s);
	block_floors(s, p_floors, p_row_step, p_col_step, p_first, theme_0);
	s.end();
	return s.bytes;
}

// Laid as a 3D checkerboard: no two blocks share a face, so every block
// shows all six (8 floors: 1 MB, as the repro file).
std::string checkerboard_level(int p_floors) {
	return box_blocks_level(p_floors, 1, 2, [](int f, uint32_t r) { return ((uint32_t)f + r) % 2; });
}

template <class Box>
std::string shape_level(int p_floors, int p_cols, int p_rows, Box p_box);

// One block in every edit-mode bundle (10 x 10 cells, one floor): 26 x 26
// blocks a floor.
std::string edit_bundles_level(int p_floors) {
	// In twos by twos across the bundles' corners: 4 faces a block, so that
	// 18 floors (48,672 faces) keep within the face bounds.
	return shape_level(p_floors, 255, 255, [](int, int r, int c) { return (c % 20 == 9 || c % 20 == 10) && (r % 20 == 9 || r % 20 == 10); });
}

// Full floors: one floor is a dense level of 131,070 faces in either mode,
// past the face bounds, at the bound of cells drawn as their own models
// (65,025).
std::string box_floors_level(int p_floors) {
	return box_blocks_level(p_floors, 1, 1, from_column_0);
}

// The repro file of the checkerboard, where the shared folder beside the
// sources holds it (QUILLMERE_REPRO_DIR names another folder).
std::string repro_checkerboard() {
	const char *dir = getenv("QUILLMERE_REPRO_DIR");
	fs::path file = dir ? fs::path(dir) : fs::path(LEVEL_COST_SCRIPT).parent_path().parent_path().parent_path() / ".." / "shared" / "repro" / "levels";
	std::ifstream in(file / "checkerboard-8-floors.level", std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// 4,096 spellings of the sample pack's path in "cp_index" a scale, each
// another text the object database takes for the one stored path: blanks
// around it, leading, doubled and trailing slashes (at scale 4, as many as
// an index holds: 16,384, 840 KB).
std::string pack_spellings_level(int p_scale) {
	Writer s;
	s.begin();
	s.name("size");
	s.vector3(4, 1, 4);
	std::vector<std::string> spellings;
	int count = 4096 * p_scale;
	for (int i = 0; i < count; i++) {
		std::string t(i % 4, ' ');
		t += std::string((i / 4) % 4, '/') + "packs" + std::string(1 + (i / 16) % 8, '/') + "sample";
		t += std::string((i / 128) % 2, '/') + std::string(i / 256, ' ');
		spellings.push_back(t);
	}
	s.name("cp_index");
	s.strings(spellings);
	s.name("floor_cp_index");
	s.ints({ (uint32_t)count - 1 });
	s.name("floor_name_index");
	s.strings({ std::string(PACK) + "/floors/0" });
	one_block(s, 0);
	s.end();
	return s.bytes;
}

// Theme and item indexes of 4,096 names each a scale, all of one
// String::hash: 119 blocks of "BB" or "C!" (which hash alike) drawn at
// random, 238 bytes a name (at scale 4, as many as an index holds: 16,384
// names, 7.8 MB).
std::string colliding_names_level(int p_scale) {
	Writer s;
	s.begin();
	s.name("size");
	s.vector3(4, 1, 4);
	s.name("cp_index");
	s.strings({ PACK });
	uint32_t seed = 12345;
	std::vector<std::string> names;
	for (int i = 0; i < 4096 * p_scale; i++) {
		std::string name;
		for (int b = 0; b < 119; b++) {
			seed = seed * 1103515245u + 12345u;
			name += (seed >> 16) & 1 ? "C!" : "BB";
		}
		names.push_back(name);
	}
	std::vector<uint32_t> zeros(names.size(), 0);
	for (const char *kind : { "floor", "item" }) {
		s.name(std::string(kind) + "_cp_index");
		s.ints(zeros);
		s.name(std::string(kind) + "_name_index");
		s.strings(names);
	}
	one_block(s, 0);
	s.end();
	return s.bytes;
}

// The floors of a level of p_floors x p_cols x p_rows whose cells hold the
// theme position p_theme(floor, row, column), or nothing where it gives -1,
// row by row as the level writer writes them.
template <class Theme>
void write_floors(Writer &s, int p_floors, int p_cols, int p_rows, Theme p_theme) {
	std::vector<uint32_t> words;
	for (int f = 0; f < p_floors; f++) {
		words.clear();
		for (int r = 0; r < p_rows; r++) {
			std::vector<uint32_t> cells;
			for (int c = 0; c < p_cols; c++) {
				int t = p_theme(f, r, c);
				if (t >= 0) {
					cells.push_back(((uint32_t)c << 24) | ((uint32_t)t << 8));
				}
			}
			if (!cells.empty()) {
				words.push_back((uint32_t)r);
				words.push_back((uint32_t)cells.size());
				words.insert(words.end(), cells.begin(), cells.end());
			}
		}
		if (!words.empty()) {
			s.name("floor/" + std::to_string(f));
			s.ints(words);
		}
	}
}

// A level of p_floors x p_cols x p_rows whose cells are boxes (theme 0 of
// the sample pack) where p_box(floor, row, column) holds.
template <class Box>
std::string shape_level(int p_floors, int p_cols, int p_rows, Box p_box) {
	Writer s;
	s.begin();
	s.name("size");
	s.vector3((float)p_cols, (float)p_floors, (float)p_rows);
	pack_indexes(s);
	write_floors(s, p_floors, p_cols, p_rows, [&p_box](int f, int r, int c) { return p_box(f, r, c) ? 0 : -1; });
	s.end();
	return s.bytes;
}

// A solid of 72 x 72 boxes, p_floors high (12 floors: 62,208 cells, no
// inner bundle has a face); with a pillar, the solid of 12 floors beside a
// pillar of 40 boxes two columns off it.
std::string solid_level(bool p_pillar, int p_floors = 12) {
	if (!p_pillar) {
		return shape_level(p_floors, 72, 72, [](int, int, int) { return true; });
	}
	return shape_level(40, 76, 72, [](int f, int r, int c) { return (c < 72 && f < 12) || (c == 74 && r == 36); });
}

// One box in each play-mode bundle (10 x 10 cells, 10 floors) of 60 floors
// of 255 x 255: 4,056 bundles, at their bound.
std::string play_bundles_level() {
	return shape_level(60, 255, 255, [](int f, int r, int c) { return f % 10 == 0 && r % 10 == 0 && c % 10 == 0; });
}

// A hollow shell of side p_side boxes: every block of it a face outward.
std::string hollow_shell_level(int p_side) {
	int n = p_side - 1;
	return shape_level(p_side, p_side, p_side, [n](int f, int r, int c) { return f == 0 || f == n || r == 0 || r == n || c == 0 || c == n; });
}

// A level of p_floors x p_cols x p_rows whose cells hold the sample pack's
// theme position p_theme(floor, row, column) (0 brick box, 1 moss half
// block, 2 slate slab), or nothing where it gives -1.
template <class Theme>
std::string themed_level(int p_floors, int p_cols, int p_rows, Theme p_theme) {
	Writer s;
	s.begin();
	s.name("size");
	s.vector3((float)p_cols, (float)p_floors, (float)p_rows);
	s.name("cp_index");
	s.strings({ PACK });
	s.name("floor_cp_index");
	s.ints({ 0, 0, 0 });
	s.name("floor_name_index");
	s.strings({ std::string(PACK) + "/floors/0", std::string(PACK) + "/floors/1", std::string(PACK) + "/floors/2" });
	write_floors(s, p_floors, p_cols, p_rows, p_theme);
	s.end();
	return s.bytes;
}

// p_count floors of 44 x 44 slabs, each p_gap floors above the last (1:
// stacked on each other; 2: a floor of air between): 4,048 faces a slab,
// every slab's top and bottom a face (32 slabs: 129,536 faces).
std::string slab_stack_level(int p_count, int p_gap) {
	return themed_level(p_count * p_gap, 44, 44, [p_gap](int f, int, int) { return f % p_gap == 0 ? 2 : -1; });
}

// The three themes at random over p_permille of the cells of a cube of side
// p_side (seeded: the same level each run). With p_pad_boxes, that many
// boxes lie below it first, each alone (6 faces in either mode), five to a
// play-mode bundle: the read's verdict on such a level tells whether the
// mixture keeps within the face bounds less the boxes' faces, which is how
// the mixtures below were sized.
std::string mixture_level(int p_side, int p_permille, int p_pad_boxes = 0) {
	uint32_t seed = 12345u + (uint32_t)p_side * 101u + (uint32_t)p_permille;
	std::vector<int> themes((size_t)p_side * p_side * p_side);
	for (int &t : themes) {
		seed = seed * 1664525u + 1013904223u;
		uint32_t v = seed >> 8;
		t = (int)(v % 1000) < p_permille ? (int)((v / 1000) % 3) : -1;
	}
	const int per_floor = 26 * 26;
	int pad_floors = p_pad_boxes > 0 ? 2 * ((p_pad_boxes + per_floor - 1) / per_floor) + 1 : 0;
	return themed_level(pad_floors + p_side, pad_floors ? 255 : p_side, pad_floors ? 255 : p_side, [&](int f, int r, int c) {
		if (f < pad_floors) {
			int i = (f / 2) * per_floor + (r / 10) * 26 + c / 10;
			return f % 2 == 0 && r % 10 == 0 && c % 10 == 0 && i < p_pad_boxes ? 0 : -1;
		}
		if (r >= p_side || c >= p_side) {
			return -1;
		}
		return themes[((size_t)(f - pad_floors) * p_side + r) * p_side + c];
	});
}

// Hollow shells of boxes one inside the other, sides 52, 40, 28 and 16,
// each six cells inside the last: 61,000 faces in play mode, 104,000 in
// edit mode (which keeps the faces between the floors of each wall).
std::string nested_shells_level() {
	const int side = 52;
	return shape_level(side, side, side, [](int f, int r, int c) {
		int d = std::min(std::min(std::min(f, side - 1 - f), std::min(r, side - 1 - r)), std::min(c, side - 1 - c));
		return d % 6 == 0 && d <= 18;
	});
}

/* the loopback level server */

// Answers GET /get_map.php?mid=N with level N and keeps the "data" part of
// a POST to /upload_map.php as level 1; one connection at a time.
class LevelServer {
	int listener = -1;
	std::thread thread;
	std::atomic<bool> stopping{ false };
	std::mutex lock;
	std::map<int, std::string> levels;

	static bool send_all(int p_fd, const std::string &p_bytes) {
		size_t sent = 0;
		while (sent < p_bytes.size()) {
			ssize_t n = send(p_fd, p_bytes.data() + sent, p_bytes.size() - sent, MSG_NOSIGNAL);
			if (n <= 0) {
				return false;
			}
			sent += (size_t)n;
		}
		return true;
	}

	static void reply(int p_fd, int p_code, const std::string &p_body) {
		std::string head = "HTTP/1.1 " + std::to_string(p_code) + (p_code == 200 ? " OK" : " Not Found") +
				"\r\nContent-Length: " + std::to_string(p_body.size()) + "\r\nConnection: close\r\n\r\n";
		if (send_all(p_fd, head)) {
			send_all(p_fd, p_body);
		}
	}

	void serve(int p_fd) {
		std::string data;
		char buf[65536];
		size_t head_end;
		while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
			ssize_t n = recv(p_fd, buf, sizeof(buf), 0);
			if (n <= 0) {
				return;
			}
			data.append(buf, (size_t)n);
		}
		std::string head = data.substr(0, head_end);
		size_t length = 0;
		size_t at = head.find("Content-Length:");
		if (at != std::string::npos) {
			length = (size_t)strtoul(head.c_str() + at + 15, nullptr, 10);
		}
		while (data.size() < head_end + 4 + length) {
			ssize_t n = recv(p_fd, buf, sizeof(buf), 0);
			if (n <= 0) {
				return;
			}
			data.append(buf, (size_t)n);
		}
		std::string body = data.substr(head_end + 4);
		if (head.compare(0, 4, "GET ") == 0 && head.find("/get_map.php?mid=") != std::string::npos) {
			int id = atoi(head.c_str() + head.find("mid=") + 4);
			std::lock_guard<std::mutex> guard(lock);
			std::map<int, std::string>::iterator it = levels.find(id);
			reply(p_fd, it == levels.end() ? 404 : 200, it == levels.end() ? std::string() : it->second);
			return;
		}
		if (head.compare(0, 5, "POST ") == 0 && head.find("/upload_map.php") != std::string::npos) {
			// The part named "data": after its head, up to the next boundary.
			size_t name = body.find("name=\"data\"");
			size_t start = name == std::string::npos ? name : body.find("\r\n\r\n", name);
			size_t stop = start == std::string::npos ? start : body.find("\r\n--", start + 4);
			if (stop == std::string::npos) {
				reply(p_fd, 404, "");
				return;
			}
			std::lock_guard<std::mutex> guard(lock);
			// Level 1 stays the first level uploaded (the sample level).
			if (!levels.count(1)) {
				levels[1] = body.substr(start + 4, stop - start - 4);
			}
			uploaded_bytes = stop - start - 4;
			reply(p_fd, 200, "OK 1\r\n");
			return;
		}
		reply(p_fd, 404, "");
	}

public:
	int port = 0;
	// The level bytes of the last upload.
	size_t uploaded_bytes = 0;

	void put(int p_id, const std::string &p_bytes) {
		std::lock_guard<std::mutex> guard(lock);
		levels[p_id] = p_bytes;
	}
	bool has(int p_id) {
		std::lock_guard<std::mutex> guard(lock);
		return levels.count(p_id) > 0;
	}

	bool start() {
		listener = socket(AF_INET, SOCK_STREAM, 0);
		if (listener < 0) {
			return false;
		}
		sockaddr_in addr;
		memset(&addr, 0, sizeof(addr));
		addr.sin_family = AF_INET;
		addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t len = sizeof(addr);
		if (bind(listener, (sockaddr *)&addr, sizeof(addr)) != 0 || listen(listener, 4) != 0 ||
				getsockname(listener, (sockaddr *)&addr, &len) != 0) {
			return false;
		}
		port = ntohs(addr.sin_port);
		thread = std::thread([this]() {
			while (!stopping) {
				int fd = accept(listener, nullptr, nullptr);
				if (fd < 0) {
					continue;
				}
				serve(fd);
				close(fd);
			}
		});
		return true;
	}

	~LevelServer() {
		stopping = true;
		if (listener >= 0) {
			shutdown(listener, SHUT_RDWR);
			close(listener);
		}
		if (thread.joinable()) {
			thread.join();
		}
	}
};

/* the game */

struct Env {
	LevelServer server;
	fs::path root; // the temporary directory
	fs::path data; // the game's data directory in it
	int level_id = -1; // the stored sample level's object ID
	bool ok = false;

	Env() {
		char tmpl[] = "/tmp/bench_level_cost.XXXXXX";
		if (!mkdtemp(tmpl)) {
			return;
		}
		root = tmpl;
		data = root / "game";
		std::error_code ec;
		const char *source = getenv("QUILLMERE_BENCH_DATA");
		source = source ? source : GAME_DATA_DIR;
		fs::copy(source, data, fs::copy_options::recursive, ec);
		if (ec || !fs::exists(data / "sqlite.db")) {
			fprintf(stderr, "bench_level_cost: %s has no object database (build the game_content target)\n", source);
			return;
		}
		fs::copy_file(LEVEL_COST_SCRIPT, data / "main.lua", fs::copy_options::overwrite_existing, ec);
		if (ec || !server.start()) {
			return;
		}
		std::ofstream cfg(data / "game_override.cfg");
		cfg << "http_resource_host = \"127.0.0.1\"\nhttp_resource_port = " << server.port << "\nhttp_base_path = \"\"\n";
		cfg.close();
		level_id = stored_id("/levels/sample");
		ok = level_id >= 0;
	}

	int stored_id(const char *p_path) {
		sqlite3 *db = nullptr;
		int id = -1;
		std::string file = (data / "sqlite.db").string();
		if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
			sqlite3_stmt *st = nullptr;
			if (sqlite3_prepare_v2(db, "SELECT id FROM objects WHERE path = ?", -1, &st, nullptr) == SQLITE_OK) {
				sqlite3_bind_text(st, 1, p_path, -1, SQLITE_STATIC);
				if (sqlite3_step(st) == SQLITE_ROW) {
					id = sqlite3_column_int(st, 0);
				}
			}
			sqlite3_finalize(st);
		}
		sqlite3_close(db);
		return id;
	}

	~Env() {
		std::error_code ec;
		if (!root.empty()) {
			fs::remove_all(root, ec);
		}
	}
};

Env &env() {
	static Env e;
	return e;
}

struct Run {
	bool ok = false;
	double read_check_ms = 0;
	double handler_ms = 0;
	double wall_ms = 0;
	double peak_mb = 0;
	bool refused = false;
	int themes = -1; // the catalogue's size after the download
	std::string verdict;
	std::string said;
	// Showing the level (--show): from the handler's start to the end of the
	// edit frame, and each of the two frames.
	bool shown = false;
	double show_ms = 0;
	double show_peak_mb = 0;
	double play_frame_ms = 0;
	double edit_frame_ms = 0;
	// Writing the level (--write): Save, the Upload request, its polls,
	// the level rule each click asks first, the longest poll.
	bool written = false;
	double save_ms = 0;
	double upload_ms = 0;
	double upload_poll_ms = 0;
	double rule_ms = 0;
	double longest_poll_ms = 0;
	bool saved = false;
	bool sent = false;
	// Staying on the level (--frames): each view's frame, CPU and wall
	// time, median and largest.
	struct Frames {
		double cpu_median, cpu_max, wall_median, wall_max;
	};
	std::map<std::string, Frames> frames;
	// Reports of the render list refusing an element, over the whole run.
	int list_reports = 0;
};

// Runs the game with the arguments after the data directory; the line
// starting with p_wanted is kept.
Run play(const std::vector<std::string> &p_args) {
	Run run;
	int out[2];
	if (pipe(out) != 0) {
		return run;
	}
	pid_t pid = fork();
	if (pid < 0) {
		close(out[0]);
		close(out[1]);
		run.said = "(the game could not be started: fork failed)\n";
		return run;
	}
	if (pid == 0) {
		dup2(out[1], 1);
		dup2(out[1], 2);
		close(out[0]);
		close(out[1]);
		setenv("SDL_AUDIODRIVER", "dummy", 0);
		std::string dir = env().data.string();
		const char *game = getenv("QUILLMERE_BENCH_GAME");
		game = game ? game : GAME_EXECUTABLE;
		std::vector<char *> argv;
		argv.push_back((char *)game);
		argv.push_back((char *)dir.c_str());
		for (const std::string &a : p_args) {
			argv.push_back((char *)a.c_str());
		}
		argv.push_back(nullptr);
		alarm(RUN_TIMEOUT_S);
		execv(game, argv.data());
		_exit(127);
	}
	close(out[1]);
	FILE *f = fdopen(out[0], "r");
	char *line = nullptr;
	size_t cap = 0;
	while (f && getline(&line, &cap, f) > 0) {
		std::string l(line);
		if (l.find("MAX_ELEMENTS") != std::string::npos || l.find("BUFFER_SIZE") != std::string::npos ||
				l.find("render_list_full") != std::string::npos) {
			run.list_reports++;
		}
		char verdict[256] = { 0 };
		long long peak_kb = 0;
		if (l.compare(0, 11, "level_cost ") == 0 &&
				sscanf(l.c_str(), "level_cost %lf %lf %lf %lld %255s %d", &run.read_check_ms, &run.handler_ms, &run.wall_ms, &peak_kb, verdict,
						&run.themes) >= 5) {
			run.ok = true;
			run.peak_mb = (double)peak_kb / 1024.0;
			run.verdict = verdict;
			run.refused = run.verdict != "passed";
		} else if (l.compare(0, 11, "level_show ") == 0 &&
				sscanf(l.c_str(), "level_show %lf %lld %lf %lf", &run.show_ms, &peak_kb, &run.play_frame_ms, &run.edit_frame_ms) == 4) {
			run.shown = true;
			run.show_peak_mb = (double)peak_kb / 1024.0;
		} else if (l.compare(0, 12, "level_write ") == 0) {
			int saved = 0, sent = 0;
			if (sscanf(l.c_str(), "level_write %lf %lf %lf %d %d %lf %lf", &run.save_ms, &run.upload_ms, &run.upload_poll_ms, &saved, &sent,
						&run.rule_ms, &run.longest_poll_ms) == 7) {
				run.written = true;
				run.saved = saved != 0;
				run.sent = sent != 0;
			}
		} else if (l.compare(0, 13, "level_frames ") == 0) {
			char view[64] = { 0 };
			Run::Frames fr;
			if (sscanf(l.c_str(), "level_frames %63s %lf %lf %lf %lf", view, &fr.cpu_median, &fr.cpu_max, &fr.wall_median, &fr.wall_max) == 5) {
				run.frames[view] = fr;
			}
		} else if (l == "uploaded\n") {
			run.ok = true;
		} else {
			// The last of what it said: a failure ends there.
			run.said += l;
			if (run.said.size() > 8000) {
				run.said.erase(0, run.said.size() - 8000);
			}
		}
	}
	free(line);
	if (f) {
		fclose(f);
	}
	int status = 0;
	waitpid(pid, &status, 0);
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
		run.ok = false;
		char how[64];
		snprintf(how, sizeof(how), WIFSIGNALED(status) ? "(ended by signal %d)\n" : "(exit status %d)\n",
				WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
		run.said += how;
	}
	return run;
}

// The stored sample level as the game's "Upload" sends it.
bool upload_sample_level() {
	if (env().server.has(1)) {
		return true;
	}
	// Tried again as a download is, when the game dies at start-up.
	for (int tries = 0; tries < 3 && !env().server.has(1); tries++) {
		play({ "--upload" });
	}
	return env().server.has(1);
}

// Case ids on the loopback server; 1 is the uploaded sample level.
enum Kind {
	SAMPLE = 1,
	PLAIN,
	GRID,
	OBJECT_IDS,
	ITEMS,
	PACKS,
	NIL_ARRAY,
	NIL_PAIRS,
	ITEMS_WITHIN,
	DENSE,
	ROWS,
	ITEM_VALUES,
	CHECKERBOARD,
	EDIT_BUNDLES,
	FULL_FLOORS,
	BOX_FLOORS,
	REPRO_CHECKERBOARD,
	PACK_SPELLINGS,
	COLLIDING_NAMES,
	WRITE_CRATES,
	LONG_DESCRIPTION,
	SOLID,
	SOLID_PILLAR,
	PLAY_BUNDLES,
	HOLLOW_SHELL,
	SLAB_STACK,
	MIXTURE,
	NESTED_SHELLS
};

std::string level_bytes(Kind p_kind, int p_scale) {
	switch (p_kind) {
		case PLAIN:
			return plain_level();
		case GRID:
			return grid_level(p_scale);
		case OBJECT_IDS:
			return object_id_level(2000 * p_scale, env().level_id);
		case ITEMS:
			return items_level(16000 * p_scale);
		case PACKS:
			return packs_level(5000 * p_scale);
		case NIL_ARRAY:
			return nil_array_level(8 * 1000 * 1000 * p_scale);
		case NIL_PAIRS:
			// At 4 times: the most the download takes.
			return nil_pairs_level(p_scale == 4 ? (size_t)DOWNLOAD_BOUND : (size_t)DOWNLOAD_BOUND / 4);
		case ITEMS_WITHIN:
			return items_level(1500 * p_scale);
		case DENSE:
			return dense_level(7 * p_scale);
		case ROWS:
			return rows_level(16000 * p_scale);
		case ITEM_VALUES:
			return item_values_level((size_t)DOWNLOAD_BOUND / 16 * (size_t)p_scale);
		case CHECKERBOARD:
			return checkerboard_level(p_scale);
		case EDIT_BUNDLES:
			return edit_bundles_level(p_scale);
		case FULL_FLOORS:
			return dense_level(p_scale);
		case BOX_FLOORS:
			return box_floors_level(p_scale);
		case REPRO_CHECKERBOARD:
			return repro_checkerboard();
		case PACK_SPELLINGS:
			return pack_spellings_level(p_scale);
		case COLLIDING_NAMES:
			return colliding_names_level(p_scale);
		case WRITE_CRATES:
			// 6,000 crates: each charged ITEM_MEMORY, nearly the whole
			// READ_MEMORY_BUDGET.
			return items_level(6000 * p_scale);
		case LONG_DESCRIPTION:
			return long_description_level(LONGEST_DESCRIPTION * (size_t)p_scale);
		case SOLID:
			return solid_level(false, p_scale);
		case SOLID_PILLAR:
			return solid_level(true);
		case PLAY_BUNDLES:
			return play_bundles_level();
		case HOLLOW_SHELL:
			return hollow_shell_level(p_scale);
		case SLAB_STACK:
			// Scale: the slabs * 10 + the floors from one to the next.
			return slab_stack_level(p_scale / 10, p_scale % 10);
		case MIXTURE:
			// Scale: the cube's side * 100 + the share of its cells in
			// percent.
			return mixture_level(p_scale / 1000, p_scale % 1000);
		case NESTED_SHELLS:
			return nested_shells_level();
		default:
			return std::string();
	}
}

void BM_LevelCost(benchmark::State &state, Kind p_kind, bool p_show = false, int p_frames = 0) {
	int scale = (int)state.range(0);
	if (!env().ok) {
		state.SkipWithError("no game data directory or no server");
		return;
	}
	int id = p_kind * 100 + scale;
	size_t bytes = 0;
	if (p_kind == SAMPLE) {
		if (!upload_sample_level()) {
			state.SkipWithError("the sample level did not upload");
			return;
		}
		id = SAMPLE;
	} else {
		std::string level = level_bytes(p_kind, scale);
		bytes = level.size();
		if (bytes == 0) {
			state.SkipWithError("no level bytes");
			return;
		}
		env().server.put(id, level);
	}
	Run run;
	int retries = 0;
	std::vector<std::string> args = { "--download", std::to_string(id) };
	if (p_show) {
		args.push_back("--show");
	}
	if (p_frames > 0) {
		args.push_back("--frames");
		args.push_back(std::to_string(p_frames));
	}
	for (auto _ : state) {
		run = play(args);
		while (!run.ok && run.verdict.empty() && retries < MAX_RETRIES) {
			retries++;
			run = play(args);
		}
		if (!run.ok) {
			fprintf(stderr, "bench_level_cost: the game did not finish; it said:\n%s", run.said.c_str());
			// Leaves the loop as the library wants it left: the case is
			// reported as failed and the others still run.
			state.SkipWithError("the game did not finish");
			break;
		}
		if (p_show && !run.refused && !run.shown) {
			fprintf(stderr, "bench_level_cost: the level passed but was not shown; the game said:\n%s", run.said.c_str());
			state.SkipWithError("the level was not shown");
			break;
		}
		// A shown level costs its read, check and both frames; a refused
		// one its read and check.
		state.SetIterationTime((p_show && run.shown ? run.show_ms : run.read_check_ms) / 1000.0);
	}
	if (p_show) {
		state.counters["show_peak_mb"] = run.shown ? run.show_peak_mb : run.peak_mb;
		state.counters["play_frame_ms"] = run.play_frame_ms;
		state.counters["edit_frame_ms"] = run.edit_frame_ms;
	}
	if (p_frames > 0 && !run.refused && run.frames.size() < 6) {
		fprintf(stderr, "bench_level_cost: the game did not stay on the level; it said:\n%s", run.said.c_str());
		state.SkipWithError("not every view was timed");
	}
	if (p_frames > 0) {
		state.counters["list_reports"] = run.list_reports;
	}
	for (const std::pair<const std::string, Run::Frames> &f : run.frames) {
		state.counters[f.first + "_ms"] = f.second.cpu_median;
		state.counters[f.first + "_max_ms"] = f.second.cpu_max;
		state.counters[f.first + "_wall_ms"] = f.second.wall_median;
	}
	state.counters["handler_cpu_ms"] = run.handler_ms;
	state.counters["handler_wall_ms"] = run.wall_ms;
	state.counters["peak_mb"] = run.peak_mb;
	state.counters["level_kb"] = (double)bytes / 1024.0;
	state.counters["refused"] = run.refused ? 1 : 0;
	state.counters["retries"] = retries;
	state.counters["themes_after"] = run.themes;
	char label[200];
	snprintf(label, sizeof(label), "%s, +%.0f MB", run.verdict.c_str(), p_show && run.shown ? run.show_peak_mb : run.peak_mb);
	state.SetLabel(label);
}

// Which writer a write case times.
enum LevelWriter {
	WRITE_SAVE,
	WRITE_UPLOAD
};

// A level read and shown by the game, then saved and uploaded as the panel
// does; the case's time is the CPU time of p_writer.
void BM_LevelWrite(benchmark::State &state, Kind p_kind, LevelWriter p_writer) {
	int scale = (int)state.range(0);
	if (!env().ok) {
		state.SkipWithError("no game data directory or no server");
		return;
	}
	int id = p_kind * 100 + scale;
	std::string level = level_bytes(p_kind, scale);
	env().server.put(id, level);
	Run run;
	int retries = 0;
	std::vector<std::string> args = { "--download", std::to_string(id), "--write" };
	for (auto _ : state) {
		run = play(args);
		while (!run.written && run.verdict.empty() && retries < MAX_RETRIES) {
			retries++;
			run = play(args);
		}
		if (!run.written || !run.saved || !run.sent) {
			fprintf(stderr, "bench_level_cost: the level was not written; the game said:\n%s", run.said.c_str());
			state.SkipWithError("the level was not saved and sent");
			break;
		}
		state.SetIterationTime((p_writer == WRITE_SAVE ? run.save_ms : run.upload_ms + run.upload_poll_ms) / 1000.0);
	}
	state.counters["save_cpu_ms"] = run.save_ms;
	state.counters["upload_request_cpu_ms"] = run.upload_ms;
	state.counters["upload_polls_cpu_ms"] = run.upload_poll_ms;
	state.counters["longest_poll_cpu_ms"] = run.longest_poll_ms;
	state.counters["rule_cpu_ms"] = run.rule_ms;
	state.counters["level_kb"] = (double)level.size() / 1024.0;
	state.counters["sent_kb"] = (double)env().server.uploaded_bytes / 1024.0;
	state.counters["retries"] = retries;
}

// Each level written both ways: saved (BM_Save_*) and uploaded (BM_Upload_*).
#define WRITE_KIND(m_name, m_kind) \
	void BM_Save_##m_name(benchmark::State &state) { BM_LevelWrite(state, m_kind, WRITE_SAVE); } \
	void BM_Upload_##m_name(benchmark::State &state) { BM_LevelWrite(state, m_kind, WRITE_UPLOAD); }
WRITE_KIND(Crates, WRITE_CRATES)
WRITE_KIND(LongDescription, LONG_DESCRIPTION)
WRITE_KIND(BigGrid, GRID)

// One run a case, in milliseconds of the read and the check; about 2 s of
// start-up a run, plus the level's own cost.
void one_run(benchmark::internal::Benchmark *p_case) {
	p_case->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

// The hostile cases at their size and at 4 times the bytes.
void two_sizes(benchmark::internal::Benchmark *p_case) {
	one_run(p_case->Arg(1)->Arg(4));
}

#define LEVEL_KIND(m_name, m_kind) \
	void m_name(benchmark::State &state) { BM_LevelCost(state, m_kind); }
LEVEL_KIND(BM_Level_Sample, SAMPLE)
LEVEL_KIND(BM_Level_Plain, PLAIN)
LEVEL_KIND(BM_Level_BigGrid, GRID)
LEVEL_KIND(BM_Level_ObjectIds, OBJECT_IDS)
LEVEL_KIND(BM_Level_ManyItems, ITEMS)
LEVEL_KIND(BM_Level_ManyPacks, PACKS)
LEVEL_KIND(BM_Level_NilArray, NIL_ARRAY)
LEVEL_KIND(BM_Level_NilPairs, NIL_PAIRS)
LEVEL_KIND(BM_Level_ManyRows, ROWS)
LEVEL_KIND(BM_Level_ItemValues, ITEM_VALUES)
LEVEL_KIND(BM_Level_ItemsWithinBudget, ITEMS_WITHIN)
LEVEL_KIND(BM_Level_DenseCells, DENSE)
LEVEL_KIND(BM_Level_PackSpellings, PACK_SPELLINGS)
LEVEL_KIND(BM_Level_CollidingNames, COLLIDING_NAMES)

#define SHOW_KIND(m_name, m_kind) \
	void m_name(benchmark::State &state) { BM_LevelCost(state, m_kind, true); }
SHOW_KIND(BM_Show_Sample, SAMPLE)
SHOW_KIND(BM_Show_Plain, PLAIN)
SHOW_KIND(BM_Show_Checkerboard, CHECKERBOARD)
SHOW_KIND(BM_Show_EditBundles, EDIT_BUNDLES)
SHOW_KIND(BM_Show_FullFloors, FULL_FLOORS)
SHOW_KIND(BM_Show_BoxFloors, BOX_FLOORS)
SHOW_KIND(BM_Show_BigGrid, GRID)

// Staying on a level: FRAME_COUNT frames in each view of level_cost.lua's
// "--frames", with the sample level's in the same run.
const int FRAME_COUNT = 30;
#define FRAMES_KIND(m_name, m_kind) \
	void m_name(benchmark::State &state) { BM_LevelCost(state, m_kind, true, FRAME_COUNT); }
FRAMES_KIND(BM_Frames_Sample, SAMPLE)
FRAMES_KIND(BM_Frames_Solid, SOLID)
FRAMES_KIND(BM_Frames_SolidPillar, SOLID_PILLAR)
FRAMES_KIND(BM_Frames_BoxFloors, BOX_FLOORS)
FRAMES_KIND(BM_Frames_EditBundles, EDIT_BUNDLES)
FRAMES_KIND(BM_Frames_PlayBundles, PLAY_BUNDLES)
FRAMES_KIND(BM_Frames_HollowShell, HOLLOW_SHELL)
FRAMES_KIND(BM_Frames_SlabStack, SLAB_STACK)
FRAMES_KIND(BM_Frames_Mixture, MIXTURE)
FRAMES_KIND(BM_Frames_NestedShells, NESTED_SHELLS)
SHOW_KIND(BM_Show_ReproCheckerboard, REPRO_CHECKERBOARD)

// The shapes at 2, 8 and 31 floors (31 floors of the checkerboard: 4.1 MB,
// nearly the read's 8,192 rows).
void floor_counts(benchmark::internal::Benchmark *p_case) {
	one_run(p_case->Arg(2)->Arg(8)->Arg(31));
}

} // namespace

BENCHMARK(BM_Level_Sample)->Arg(1)->Apply(one_run);
BENCHMARK(BM_Level_Plain)->Arg(1)->Apply(one_run);
BENCHMARK(BM_Level_BigGrid)->Apply(two_sizes);
BENCHMARK(BM_Level_ObjectIds)->Apply(two_sizes);
BENCHMARK(BM_Level_ManyItems)->Apply(two_sizes);
BENCHMARK(BM_Level_ManyPacks)->Apply(two_sizes);
BENCHMARK(BM_Level_NilArray)->Apply(two_sizes);
BENCHMARK(BM_Level_NilPairs)->Apply(two_sizes);
// A block in each of 16,000 rows: every occupied row is a block of the
// engine's dynamic pool, which holds 32,768.
BENCHMARK(BM_Level_ManyRows)->Apply(two_sizes);
// 4 MB of editable values for items the level lacks.
BENCHMARK(BM_Level_ItemValues)->Apply(two_sizes);
// As many crates as the read's budget takes, and nearly as many full rows
// of blocks (28 floors of 255 x 255): the read takes them, and showing the
// blocks would pass the bounds.
BENCHMARK(BM_Level_ItemsWithinBudget)->Apply(two_sizes);
BENCHMARK(BM_Level_DenseCells)->Apply(two_sizes);
// One pack spelled 4,096 and 16,384 ways: one lookup, on one connection.
BENCHMARK(BM_Level_PackSpellings)->Apply(two_sizes);
// 2 x 4,096 and 2 x 16,384 names of one hash: sorted lookups, not one
// chain.
BENCHMARK(BM_Level_CollidingNames)->Apply(two_sizes);

/* cache heads: hostile files in the local level cache */

// What listing the local level cache costs when it holds hostile files (one,
// or ten for the control texts) beside a plain one, in the benchmark's own
// process (no game): each run forks a child that writes the cache, lists it
// with MapServer::get_local_listing and reads the first hostile file's
// screenshot,
// and reports the CPU time of those reads and the peak memory over the
// resident size before them. The peer is the same listing over a plain
// file of the same size (its bytes in "map"). Cases at their size and 4
// times the bytes; a run that takes longer than CACHE_RUN_TIMEOUT_S is
// stopped and reported as such.

namespace {

const int CACHE_RUN_TIMEOUT_S = 120;

enum CacheKind {
	CACHE_PLAIN_PEER,
	CACHE_NIL_DESIGNER,
	CACHE_MANY_NAMES,
	CACHE_CONTROL_TEXTS
};

// How many hostile files a case writes (the same bytes in each).
int cache_case_copies(CacheKind p_kind) {
	return p_kind == CACHE_CONTROL_TEXTS ? 10 : 1;
}

// A cache file of p_kind, as its writer lays it out.
std::string cache_case_bytes(CacheKind p_kind, int p_scale, size_t p_peer_size) {
	using namespace level_bytes;
	switch (p_kind) {
		case CACHE_NIL_DESIGNER: {
			// "designer": a variant array of 4 Mi NILs (4 MB).
			uint32_t n = (4u << 20) * (uint32_t)p_scale;
			return variant_file({ { "id", integer(1) }, { "name", text("n", IN_FILE) }, { "designer", nils(n) } });
		}
		case CACHE_MANY_NAMES: {
			// A head of 80,000 names (1.1 MB), each an integer.
			std::vector<std::pair<std::string, std::string> > values = { { "id", integer(1) } };
			for (int i = 1; i < 80000 * p_scale; i++) {
				values.push_back({ "n" + std::to_string(i), integer(i) });
			}
			return variant_file(values);
		}
		case CACHE_CONTROL_TEXTS: {
			// A head of MAX_CACHE_NAMES names, one a "description" of 3 MiB
			// of control characters (each escaped as four in the listing).
			std::string controls((size_t)(3u << 20) * (size_t)p_scale, '\0');
			for (size_t i = 0; i < controls.size(); i++) {
				controls[i] = (char)(1 + i % 31);
			}
			std::vector<std::pair<std::string, std::string> > values = { { "id", integer(1) }, { "name", text("n", IN_FILE) },
				{ "description", text(controls, IN_FILE) } };
			for (int i = (int)values.size(); i < Quillmere::MapServer::MAX_CACHE_NAMES; i++) {
				values.push_back({ "n" + std::to_string(i), integer(i) });
			}
			return variant_file(values);
		}
		default: {
			size_t n = p_peer_size > 64 ? p_peer_size - 64 : 1;
			return variant_file({ { "id", integer(1) }, { "name", text("n", IN_FILE) }, { "designer", text("d", IN_FILE) }, { "map", byte_array(std::string(n, '\x01')) } });
		}
	}
}

double cache_cpu_ms() {
	timespec t;
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
	return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

struct CacheRun {
	bool ok = false;
	bool timed_out = false;
	double cpu_ms = 0;
	double peak_mb = 0;
	size_t bytes = 0;
	size_t listing_chars = 0;
};

// One run in a child of its own: its memory is its own, and a run that
// does not end is stopped.
CacheRun cache_run(CacheKind p_kind, int p_scale) {
	CacheRun run;
	size_t peer_size = 0;
	if (p_kind == CACHE_PLAIN_PEER) {
		// The peer's file is as large as the hostile file of the same size.
		peer_size = cache_case_bytes(p_scale < 0 ? CACHE_MANY_NAMES : CACHE_NIL_DESIGNER, p_scale < 0 ? -p_scale : p_scale, 0).size();
	}
	std::string file = cache_case_bytes(p_kind, p_scale < 0 ? -p_scale : p_scale, peer_size);
	int copies = cache_case_copies(p_kind);
	run.bytes = file.size() * (size_t)copies;
	std::string dir = (fs::temp_directory_path() / ("quillmere-cache-bench-" + std::to_string(getpid()))).string();
	fs::remove_all(dir);
	fs::create_directories(dir + "/local");
	{
		// The hostile files are map_1 and, past the plain map_2, map_3 on.
		for (int i = 0; i < copies; i++) {
			std::ofstream out(dir + "/local/map_" + std::to_string(i == 0 ? 1 : i + 2), std::ios::binary);
			out.write(file.data(), (std::streamsize)file.size());
		}
		using namespace level_bytes;
		std::string plain = variant_file({ { "id", integer(2) }, { "name", text("Plain", IN_FILE) }, { "designer", text("bench", IN_FILE) } });
		std::ofstream second(dir + "/local/map_2", std::ios::binary);
		second.write(plain.data(), (std::streamsize)plain.size());
	}
	file = std::string();
	int fds[2];
	if (pipe(fds) != 0) {
		return run;
	}
	pid_t pid = fork();
	if (pid < 0) {
		close(fds[0]);
		close(fds[1]);
		fs::remove_all(dir);
		return run;
	}
	if (pid == 0) {
		close(fds[0]);
		alarm(CACHE_RUN_TIMEOUT_S);
		Mutex_SDL::set_as_default();
		FileAccessPosix::set_as_default();
		DirAccessDirent::set_as_default();
		// The client the cache's owner holds, though the cache reads no
		// reply.
		TcpClientPosix::set_as_default();
		// The owner of every engine object's references.
		memnew(IAPI_Persist);
		IRef<GlobalVars> settings;
		settings = IRef<GlobalVars>(memnew(GlobalVars));
		settings->set("path/resources", Variant(String::utf8(dir.c_str())));
		process_reset_peak();
		long rss = process_status_kb("VmRSS");
		double cpu0 = cache_cpu_ms();
		size_t chars = 0;
		{
			Quillmere::MapServer server("127.0.0.1");
			chars = (size_t)server.get_local_listing().length();
			Image shot = server.get_local_screenshot(1);
			(void)shot;
		}
		double cpu1 = cache_cpu_ms();
		long peak = process_status_kb("VmHWM");
		char line[128];
		int n = snprintf(line, sizeof(line), "%.3f %ld %zu\n", cpu1 - cpu0, peak - rss, chars);
		if (write(fds[1], line, (size_t)n) != n) {
			_exit(1);
		}
		_exit(0);
	}
	close(fds[1]);
	std::string said;
	char buf[256];
	ssize_t got;
	while ((got = read(fds[0], buf, sizeof(buf))) > 0) {
		said.append(buf, (size_t)got);
	}
	close(fds[0]);
	int status = 0;
	waitpid(pid, &status, 0);
	fs::remove_all(dir);
	if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
		run.timed_out = true;
		return run;
	}
	long peak_kb = 0;
	if (sscanf(said.c_str(), "%lf %ld %zu", &run.cpu_ms, &peak_kb, &run.listing_chars) == 3) {
		run.ok = true;
		run.peak_mb = peak_kb / 1024.0;
	}
	return run;
}

// Negative sizes for the peer of the names case.
void BM_CacheHeadCost(benchmark::State &state, CacheKind p_kind) {
	int scale = (int)state.range(0);
	CacheRun run;
	for (auto _ : state) {
		run = cache_run(p_kind, scale);
		if (run.timed_out) {
			state.SkipWithError("stopped after CACHE_RUN_TIMEOUT_S");
			break;
		}
		if (!run.ok) {
			state.SkipWithError("the run did not finish");
			break;
		}
		state.SetIterationTime(run.cpu_ms / 1000.0);
	}
	state.counters["peak_mb"] = run.peak_mb;
	state.counters["file_kb"] = (double)run.bytes / 1024.0;
	state.counters["listing_chars"] = (double)run.listing_chars;
}

void BM_CacheHead_NilDesigner(benchmark::State &state) {
	BM_CacheHeadCost(state, CACHE_NIL_DESIGNER);
}
void BM_CacheHead_ManyNames(benchmark::State &state) {
	BM_CacheHeadCost(state, CACHE_MANY_NAMES);
}
// Ten files at the head bound, each with a text of 3 MiB of control
// characters (31 MB in all; 4 times that at size 4).
void BM_CacheHead_ControlTexts(benchmark::State &state) {
	BM_CacheHeadCost(state, CACHE_CONTROL_TEXTS);
}
// The plain files of the same sizes: arguments 1 and 4 match the NIL
// designer, -1 and -4 the names.
void BM_CacheHead_PlainPeer(benchmark::State &state) {
	BM_CacheHeadCost(state, CACHE_PLAIN_PEER);
}

void cache_sizes(benchmark::internal::Benchmark *p_case) {
	p_case->Arg(1)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}
void cache_peer_sizes(benchmark::internal::Benchmark *p_case) {
	p_case->Arg(1)->Arg(4)->Arg(-1)->Arg(-4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

} // namespace


BENCHMARK(BM_CacheHead_NilDesigner)->Apply(cache_sizes);
BENCHMARK(BM_CacheHead_ManyNames)->Apply(cache_sizes);
BENCHMARK(BM_CacheHead_ControlTexts)->Apply(cache_sizes);
BENCHMARK(BM_CacheHead_PlainPeer)->Apply(cache_peer_sizes);
// Checked and shown: the first frame in play mode, then in edit mode.
BENCHMARK(BM_Show_Sample)->Arg(1)->Apply(one_run);
BENCHMARK(BM_Show_Plain)->Arg(1)->Apply(one_run);
BENCHMARK(BM_Show_Checkerboard)->Apply(floor_counts);
// At 18 floors: 12,168 edit-mode bundles, just under their bound.
BENCHMARK(BM_Show_EditBundles)->Arg(18)->Apply(floor_counts);
// Full floors of the three themes in turn (DenseCells' level at 1/7 of the
// floors a unit): 2, 8 and 31 floors.
BENCHMARK(BM_Show_FullFloors)->Apply(floor_counts);
// One floor of boxes and two: both past the face bounds.
BENCHMARK(BM_Show_BoxFloors)->Arg(1)->Arg(2)->Apply(one_run);
BENCHMARK(BM_Show_ReproCheckerboard)->Arg(1)->Apply(one_run);
// One block on a grid of 255 x 255 x 255: the grid's size costs nothing.
BENCHMARK(BM_Show_BigGrid)->Arg(4)->Apply(one_run);
// 6,000 crates, at the read's memory budget, saved and uploaded.
BENCHMARK(BM_Save_Crates)->Arg(1)->Apply(one_run);
BENCHMARK(BM_Upload_Crates)->Arg(1)->Apply(one_run);
BENCHMARK(BM_Save_LongDescription)->Arg(1)->Apply(one_run);
BENCHMARK(BM_Upload_LongDescription)->Arg(1)->Apply(one_run);
// The 255 x 255 x 255 grid with its one block.
BENCHMARK(BM_Save_BigGrid)->Arg(4)->Apply(one_run);
BENCHMARK(BM_Upload_BigGrid)->Arg(4)->Apply(one_run);
// Staying on each level, the sample level first: the frame in each view
// (counters <view>_ms, CPU median; _max_ms; _wall_ms, wall median).
BENCHMARK(BM_Frames_Sample)->Arg(1)->Apply(one_run);
// Solids of 72 x 72 boxes, 12, 9 and 6 floors high (127,872, 95,904 and
// 63,936 edit-mode faces: the last the costliest within the face bounds),
// and the first beside a pillar of 40.
BENCHMARK(BM_Frames_Solid)->Arg(12)->Arg(9)->Arg(6)->Apply(one_run);
BENCHMARK(BM_Frames_SolidPillar)->Arg(1)->Apply(one_run);
// A full floor of 255 x 255 boxes: past the face bounds (refused).
BENCHMARK(BM_Frames_BoxFloors)->Arg(1)->Apply(one_run);
// At the edit-bundle bound (18 floors) and the play-bundle bound.
BENCHMARK(BM_Frames_EditBundles)->Arg(18)->Apply(one_run);
BENCHMARK(BM_Frames_PlayBundles)->Arg(1)->Apply(one_run);
// Hollow shells of side 40 and 81 boxes (the editor draws every block).
BENCHMARK(BM_Frames_HollowShell)->Arg(40)->Arg(81)->Apply(one_run);
// 32, 24 and 16 floors of 44 x 44 slabs (129,536, 97,152 and 64,768
// faces: the last within the face bounds), stacked (1) and a floor apart
// (2).
BENCHMARK(BM_Frames_SlabStack)->Arg(321)->Arg(322)->Arg(241)->Arg(242)->Arg(161)->Arg(162)->Apply(one_run);
// The three themes at random over cubes of side 48, 44 and 40 (the
// argument: side * 1000 + the share of cells in thousandths), each share
// the largest whose faces keep within 131,072, 98,304 and 65,536 in turn
// (the last three within the face bounds; the others are refused).
BENCHMARK(BM_Frames_Mixture)->Arg(48217)->Arg(44292)->Arg(40415)->Arg(48159)->Arg(44211)->Arg(40293)->Arg(48103)->Arg(44135)->Arg(40186)->Apply(one_run);
BENCHMARK(BM_Frames_NestedShells)->Arg(1)->Apply(one_run);

// What the level's budget costs the editor and the writers, in this
// process: Map::count_cost (run by the editor after every block set or
// cleared, and by every writer before it writes) against the bare property
// write of the same level (IAPI::serialize to memory, without the count
// Map::serialize runs first), on levels within the budget: a box at the
// start of each of 8,100 rows (33 floors), 127 full rows of 255 boxes (the
// most a floor holds within the face bounds), and the same rows beside
// 2,400 items. Target: the count within two frames at 60 a second
// (33 ms), so that an edit answers before the player sees it wait. The
// ratio to the bare write is shown beside it: the count writes the stream
// and reads it with the read's own check, and on a level of many faces
// its show count is most of it, so it is several times the write.
namespace budget_bench {

using namespace Quillmere;

const int THEMES = 1;

// Paths for the pack (ID 1), its theme scene (ID 100) and its item scene
// (ID 200); item scenes load empty.
class PathDB : public IAPI_DB {
public:
	Error save(IRef<IAPI>, String) override { return FAILED; }
	Error load(IRef<IAPI> p_iapi, int p_id) override {
		if (p_id != 200 || p_iapi.is_null()) {
			return FAILED;
		}
		p_iapi->set_ID(p_id);
		return OK;
	}
	Error get_type(int p_id, String &r_type) override {
		if (p_id != 200) {
			return FAILED;
		}
		r_type = "Quillmere::MapItemScene";
		return OK;
	}
	int get_ID(String p_path) override { return p_path == "pack" ? 1 : p_path == "pack/f0" ? 100 : p_path == "pack/i0" ? 200 : -1; }
	String get_path(int p_id) override { return p_id == 1 ? String("pack") : p_id == 100 ? String("pack/f0") : p_id == 200 ? String("pack/i0") : String(); }
	Error set_path(int, String) override { return FAILED; }
	Error get_creation_params(int, Table<String, Variant> &) override { return OK; }
	Error get_listing(List<ListingElement> *, ListingMode, String, bool) override { return FAILED; }
};

class Pack : public IAPI {
public:
	IRef<SceneNode> scene;
	String get_type() const override { return "Pack"; }
	void set(String, const Variant &) override {}
	Variant get(String p_path) const override { return p_path == "floors/0/scene" ? Variant(scene) : Variant(); }
	void get_property_list(List<PropertyInfo> *) const override {}
	Variant call(String, const List<Variant> &) override { return Variant(0); }
};

IAPIRef make_item(const String &, const Table<String, Variant> &) {
	return IAPIRef(memnew(MapItemScene));
}

struct World {
	PathDB db;
	IAPI_Persist *persist;
	MapData *data;
	IRef<Pack> pack;

	World() {
		Mutex_SDL::set_as_default();
		FileAccessPosix::set_as_default();
		persist = IAPI_Persist::get_singleton() ? IAPI_Persist::get_singleton() : new IAPI_Persist(&db);
		persist->set_db(&db);
		persist->register_type("Quillmere::MapItemScene", make_item, false, IAPI::MethodInfo(), "");
		data = MapData::get_singleton() ? MapData::get_singleton() : new MapData;
		pack = IRef<Pack>(memnew(Pack));
		pack->set_ID(1);
		pack->scene = IRef<SceneNode>(memnew(SceneNode));
		pack->scene->set_ID(100);
		data->add_content_pack(IRef<IAPI>(pack));
		FloorThemeModel model;
		model.content_pack = data->get_content_pack_count() - 1;
		data->add_floor(model);
	}
};

World &world() {
	static World w;
	return w;
}

enum Shape {
	ROWS_8100,
	FULL_ROWS,
	ROWS_AND_ITEMS,
	// One box and the longest description a level the game keeps holds.
	LONG_DESCRIPTION
};

// 127 rows of 255 boxes: 65,534 faces in either mode.
const int FULL_ROW_COUNT = 127;

IRef<Map> level(Shape p_shape) {
	World &w = world();
	int theme = w.data->get_floor_count() - 1;
	IRef<Map> map(memnew(Map(2, 2, p_shape == ROWS_8100 ? 33 : 1, 255, 255)));
	map->set_map_data(w.data);
	Cell cell;
	cell.floor_theme = (uint16_t)theme;
	if (p_shape == LONG_DESCRIPTION) {
		map->set_cell(0, 0, 0, &cell);
		map->set("description", String(std::string(LONGEST_DESCRIPTION, 'd').c_str()));
		return map;
	}
	if (p_shape == ROWS_8100) {
		for (int i = 0; i < 8100; i++) {
			map->set_cell(i / 255, 0, i % 255, &cell);
		}
		return map;
	}
	for (int r = 0; r < FULL_ROW_COUNT; r++) {
		for (int c = 0; c < 255; c++) {
			map->set_cell(0, c, r, &cell);
		}
	}
	if (p_shape == ROWS_AND_ITEMS) {
		IRef<SceneNode> parent(memnew(SceneNode));
		map->set_item_parent(IRef<Node>(parent));
		// Items of the stored scene "pack/i0", as a read places them.
		for (int i = 0; i < 2400; i++) {
			Item it;
			it.node = IRef<MapItemScene>(memnew(MapItemScene));
			it.node->set_ID(200);
			it.content_pack = IRef<IAPI>(w.pack);
			map->add_item(0, i % 255, i / 255, it);
		}
	}
	return map;
}

void BM_Budget(benchmark::State &state, Shape p_shape, bool p_count) {
	IRef<Map> map = level(p_shape);
	LevelCost cost = map->count_cost();
	if (!cost_fits(cost)) {
		state.SkipWithError("the level is past its budget");
		return;
	}
	for (auto _ : state) {
		if (p_count) {
			benchmark::DoNotOptimize(map->count_cost().figures[0]);
		} else {
			SerializerArray out;
			map->IAPI::serialize(&out, Map::FILE_USAGE_FLAGS);
			benchmark::DoNotOptimize(out.get_array().size());
		}
	}
	state.counters["memory_mb"] = (double)cost[FIGURE_MEMORY] / (1024.0 * 1024.0);
	state.counters["pool_blocks"] = (double)cost[FIGURE_POOL_BLOCKS];
	state.counters["stream_kb"] = (double)cost[FIGURE_STREAM_BYTES] / 1024.0;
}

#define BUDGET_KIND(m_name, m_shape)                                                  \
	void BM_BudgetCount_##m_name(benchmark::State &state) { BM_Budget(state, m_shape, true); } \
	void BM_BudgetWrite_##m_name(benchmark::State &state) { BM_Budget(state, m_shape, false); }
BUDGET_KIND(Rows8100, ROWS_8100)
BUDGET_KIND(FullRows, FULL_ROWS)
BUDGET_KIND(RowsAndItems, ROWS_AND_ITEMS)
BUDGET_KIND(LongDescription, LONG_DESCRIPTION)

// Registered by name, so that bench/pairs.txt's rows can be checked
// against this file.
BENCHMARK(BM_BudgetCount_Rows8100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BudgetWrite_Rows8100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BudgetCount_FullRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BudgetWrite_FullRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BudgetCount_RowsAndItems)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BudgetWrite_RowsAndItems)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BudgetCount_LongDescription)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BudgetWrite_LongDescription)->Unit(benchmark::kMillisecond);

} // namespace budget_bench
