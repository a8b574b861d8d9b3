#include "game3/map_data.h"

#include "os/memory.h"
#include "render/renderer.h"
#include "types/error_macros.h"
#include "types/object_end.h"

namespace Quillmere {

MapData *MapData::singleton = nullptr;

namespace {

// Answered for a bad theme index, so callers always receive a theme.
const FloorThemeModel &error_model() {
	static FloorThemeModel errmodel;
	return errmodel;
}

} // namespace

MapData::MapData() :
		floors(memnew_arr(FloorThemeModel, MAX_FLOORS)),
		last_floor(-1) {
	Renderer *renderer = Renderer::get_singleton();
	if (renderer) {
		floor_lod = renderer->create_texture();
	}
	if (!floor_lod.is_null()) {
		// A missing atlas is reported by the texture; the catalogue keeps
		// the texture without an image and stays usable.
		floor_lod->load("res://textures/floor_lod.png", Texture::FLAGS_DEFAULT);
	}
	ERR_FAIL_COND(singleton != nullptr, "singleton != __null");
	singleton = this;
}

MapData::~MapData() {
	clear();
	floor_lod = IRef<Texture>();
	packs.clear();
	if (floors) {
		memdelete_arr(floors);
	}
	// A destroyed catalogue is never handed out again.
	if (singleton == this) {
		singleton = nullptr;
	}
}

int MapData::add_floor(FloorThemeModel p_model) {
	ERR_FAIL_COND_V(last_floor + 1 >= MAX_FLOORS - 1, -1, "last_floor + 1 >= MAX_FLOORS - 1", "-1");
	ERR_FAIL_COND_V(!floors, -1, "!floors", "-1");
	last_floor++;
	floors[last_floor] = p_model;
	return last_floor;
}

const FloorThemeModel &MapData::get_floor(int p_theme) const {
	ERR_FAIL_INDEX_V(p_theme, last_floor + 1, error_model(), "p_theme", "last_floor+1");
	return floors[p_theme];
}

void MapData::clear() {
	for (int i = 0; i <= last_floor; i++) {
		// The theme is gone though its slot stays: a script's handle on it
		// ends rather than read whatever theme the slot takes next.
		ObjectEnd::notify(&floors[i]);
		floors[i] = FloorThemeModel();
	}
	last_floor = -1;
}

void MapData::add_content_pack(IRef<IAPI> p_pack) {
	ContentPack entry;
	entry.pack = p_pack;
	entry.floor_index = last_floor + 1;
	packs.push_back(entry);
}

IRef<IAPI> MapData::get_content_pack(int p_which) const {
	ERR_FAIL_INDEX_V(p_which, packs.size(), IRef<IAPI>(), "p_which", "packs.size()");
	return packs.get(p_which).pack;
}

int MapData::get_pack_index(IRef<IAPI> p_pack) const {
	int count = packs.size();
	for (int i = 0; i < count; i++) {
		ContentPack entry = packs.get(i);
		if (entry.pack == p_pack) {
			return entry.floor_index;
		}
	}
	// A stored pack loaded again is another object of the same ID: it is
	// the pack registered already.
	int id = p_pack.is_null() ? IAPI::OBJ_INVALID_ID : p_pack->get_ID();
	if (id == IAPI::OBJ_INVALID_ID) {
		return -1;
	}
	for (int i = 0; i < count; i++) {
		ContentPack entry = packs.get(i);
		if (!entry.pack.is_null() && entry.pack->get_ID() == id) {
			return entry.floor_index;
		}
	}
	return -1;
}

int MapData::get_floor_index(int p_pack, int p_index) const {
	ERR_FAIL_INDEX_V(p_pack, packs.size(), -1, "p_pack", "packs.size()");
	return packs.get(p_pack).floor_index + p_index;
}

} // namespace Quillmere
