// The level write: a level is written only when the game's own readers
// take it back (every figure of its budget within its bound, map_budget.h),
// and a write looks up each stored object it names once, on one connection
// of the object database, and builds the indexes it names them through in
// a value of its own. Beside it, the count of a level as it stands, made
// the way the read makes it: the stream the writer would write is read by
// the level read's own check, on a budget no stream reaches, and what it
// charged is the figure. Neither changes the level.

#include <limits>
#include <map>

#include "fileio/deserializer_buffer.h"
#include "fileio/serializer_array.h"
#include "game3/map_budget.h"
#include "game3/map_read.h"
#include "game3/strict_reader.h"
#include "types/error_macros.h"

namespace Quillmere {

namespace {

// What the count lets the read charge: more than any stream can ask for,
// so that the whole charge is seen.
const int64_t UNBOUNDED = std::numeric_limits<int64_t>::max() / 4;

} // namespace

LevelCost Map::count_cost() const {
	return count_cost_keeping(nullptr);
}

LevelCost Map::count_cost_keeping(DVector<Uint8> *r_stream) const {
	LevelCost cost = count_stream_cost(r_stream);
	LevelCost shown = shown_cost(count_show_cost());
	for (const LevelFigureRow &row : LEVEL_BUDGET) {
		if (row.shown) {
			cost.figures[row.id] = shown[row.id];
		}
	}
	return cost;
}

LevelCost Map::count_stream_cost(DVector<Uint8> *r_stream) const {
	LevelCost cost = {};

	// The stream every writer writes, in the form that costs the read the
	// most: strings as the object database, the cache and a download hold
	// them (a level file's count one byte less). Its stored paths are
	// looked up once for this count and the write around it.
	LookupScope scope(this);
	SerializerArray out;
	write_properties(&out, FILE_USAGE_FLAGS);
	const DVector<Uint8> &bytes = out.get_array();
	cost.figures[FIGURE_STREAM_BYTES] = bytes.size();
	DVectorRead<Uint8> guard(bytes);
	DeserializerBuffer in(guard.ptr(), guard.size());
	StrictReader reader(&in, true, &get_inline_types(), UNBOUNDED, UNBOUNDED);
	int64_t index_entries = 0;
	// The check stops at the first record it refuses: the level's figures
	// are then at least what it charged and refused up to there.
	bool whole = false;
	bool sound = read_level_pairs(reader, nullptr, &index_entries, &whole);
	cost.figures[FIGURE_REFUSED_RECORDS] = sound ? 0 : 1;
	cost.figures[FIGURE_MEMORY] = UNBOUNDED - reader.get_memory_left();
	cost.figures[FIGURE_POOL_BLOCKS] = UNBOUNDED - reader.get_blocks_left();
	cost.figures[FIGURE_INDEX_ENTRIES] = index_entries;
	for (LevelFigure figure : { FIGURE_REFUSED_RECORDS, FIGURE_MEMORY, FIGURE_POOL_BLOCKS, FIGURE_INDEX_ENTRIES }) {
		cost.lower_bound[figure] = !whole;
	}
	if (r_stream) {
		*r_stream = bytes;
	}
	return cost;
}

String Map::get_show_refusal() const {
	return cost_refusal(count_cost());
}


Error Map::write_properties(Serializer *p_serializer, unsigned int p_usage_mask) const {
	LookupScope scope(this);
	// "cp_index" builds them from what the level holds, and the floors and
	// items that follow it are written through them.
	Indexes own;
	Indexes *outer = lookups->written;
	lookups->written = &own;
	Error err = IAPI::serialize(p_serializer, p_usage_mask);
	lookups->written = outer;
	return err;
}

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

Error Map::check_writable(DVector<Uint8> *r_stream) const {
	String refusal = cost_refusal(count_cost_keeping(r_stream));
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
	// The count writes the stream once already: a writer into memory that
	// asks for the same properties (Save, the cache, an upload) is given
	// those bytes instead of a second write.
	SerializerArray *array = dynamic_cast<SerializerArray *>(p_serializer);
	bool same = array != nullptr;
	if (same) {
		List<PropertyInfo> properties;
		get_property_list(&properties);
		for (const List<PropertyInfo>::Iterator *e = properties.begin(); e && same; e = e->next()) {
			same = ((e->get().usage_flags & p_usage_mask) != 0) == ((e->get().usage_flags & FILE_USAGE_FLAGS) != 0);
		}
	}
	DVector<Uint8> counted;
	Error refused = check_writable(same ? &counted : nullptr);
	if (refused != OK) {
		return refused;
	}
	if (same) {
		DVectorRead<Uint8> bytes(counted);
		array->add_uint8_array(bytes.ptr(), bytes.size());
		return OK;
	}
	return write_properties(p_serializer, p_usage_mask);
}

void Map::get_dependency_list(List<int> *) {
	// A level names its packs, themes, items and skybox by path, and a level
	// whose stream would hold an object (by ID or inline) is not written:
	// it depends on no stored object by ID. So nothing is listed, and a
	// writer, which asks before it writes, looks nothing up and packs no
	// floor for a level that the write then refuses.
}

} // namespace Quillmere
