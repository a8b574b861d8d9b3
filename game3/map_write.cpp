// The level write: a level is written only when the game's own readers
// take it back (its show cost within every bound), and a write looks up
// each stored object it names once, on one connection of the object
// database.

#include <cstdio>
#include <map>

#include "game3/map_read.h"
#include "types/error_macros.h"

namespace Quillmere {

struct Map::WriteCache {
	// The stored path of each object ID asked for.
	std::map<int, String> paths;
};

// Gives the level a write cache while it lives, unless one is in place:
// the outermost scope owns it, and lets the write's lookups share one
// connection of the object database.
class Map::WriteScope {
	const Map *map;
	WriteCache own;
	bool owner;
	IAPI_DB *db;

public:
	explicit WriteScope(const Map *p_map) :
			map(p_map), owner(p_map->write_cache == nullptr), db(nullptr) {
		if (owner) {
			map->write_cache = &own;
			db = object_db();
			if (db) {
				db->begin_lookups();
			}
		}
	}
	~WriteScope() {
		if (owner) {
			map->write_cache = nullptr;
			if (db && db == object_db()) {
				db->end_lookups();
			}
		}
	}
	WriteScope(const WriteScope &) = delete;
	WriteScope &operator=(const WriteScope &) = delete;
};

String Map::stored_path(const IRef<IAPI> &p_object) const {
	if (!write_cache || p_object.is_null()) {
		return path_of(p_object);
	}
	// Every item placed from one stored scene carries that scene's ID.
	int object_id = p_object->get_ID();
	std::map<int, String>::iterator it = write_cache->paths.find(object_id);
	if (it == write_cache->paths.end()) {
		it = write_cache->paths.insert(std::make_pair(object_id, path_of(p_object))).first;
	}
	return it->second;
}

String Map::get_show_refusal() const {
	ShowCost cost = count_show_cost();
	struct Figure {
		const char *name;
		int64_t count;
		int64_t bound;
	} figures[] = {
		{ "play-mode faces", cost.play_faces, MAX_SHOW_PLAY_FACES },
		{ "edit-mode faces", cost.edit_faces, MAX_SHOW_EDIT_FACES },
		{ "play-mode bundles", cost.play_bundles, MAX_SHOW_PLAY_BUNDLES },
		{ "edit-mode bundles", cost.edit_bundles, MAX_SHOW_EDIT_BUNDLES },
		{ "cell surfaces", cost.cell_surfaces, MAX_SHOW_CELL_SURFACES },
	};
	String out;
	for (const Figure &f : figures) {
		if (f.count <= f.bound) {
			continue;
		}
		char text[128];
		snprintf(text, sizeof(text), "%s %lld past its bound %lld", f.name, (long long)f.count, (long long)f.bound);
		if (out.length() > 0) {
			out += ", ";
		}
		out += text;
	}
	return out;
}

Error Map::check_writable() const {
	String refusal = get_show_refusal();
	if (refusal.length() == 0) {
		return OK;
	}
	String text = "Level not written: " + refusal + ".";
	ERR_PRINT(text.utf8().get_data());
	return ERR_INVALID_DATA;
}

Error Map::serialize(Serializer *p_serializer, unsigned int p_usage_mask) const {
	// What the game writes (Save, Upload, the cache) it must read again: a
	// level its readers would refuse is not written at all, so the stored
	// or sent level stays what it was.
	Error refused = check_writable();
	if (refused != OK) {
		return refused;
	}
	WriteScope scope(this);
	return IAPI::serialize(p_serializer, p_usage_mask);
}

void Map::get_dependency_list(List<int> *p_list) {
	WriteScope scope(this);
	IAPI::get_dependency_list(p_list);
}

} // namespace Quillmere
