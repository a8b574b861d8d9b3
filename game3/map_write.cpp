// The level write: a level is written only when the game's own readers
// take it back (every figure of its budget within its bound, map_budget.h),
// and a write looks up each stored object it names once, on one connection
// of the object database.

#include <map>

#include "game3/map_budget.h"
#include "game3/map_read.h"
#include "types/error_macros.h"

namespace Quillmere {

String Map::stored_path(const IRef<IAPI> &p_object) const {
	if (!lookups || p_object.is_null()) {
		return path_of(p_object);
	}
	// Every item placed from one stored scene carries that scene's ID.
	int object_id = p_object->get_ID();
	std::map<int, String>::iterator it = lookups->paths.find(object_id);
	if (it == lookups->paths.end()) {
		it = lookups->paths.insert(std::make_pair(object_id, path_of(p_object))).first;
	}
	return it->second;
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
	LookupScope scope(this);
	Error refused = check_writable();
	if (refused != OK) {
		return refused;
	}
	return IAPI::serialize(p_serializer, p_usage_mask);
}

void Map::get_dependency_list(List<int> *) {
	// A level names its packs, themes, items and skybox by path, and a level
	// whose stream would hold an object (by ID or inline) is not written:
	// it depends on no stored object by ID. So nothing is listed, and a
	// writer, which asks before it writes, looks nothing up and packs no
	// floor for a level that the write then refuses.
}

} // namespace Quillmere
