// The level's indexes of what it names by stored path, as writing it makes
// them: the content packs, floor themes and item types of its cells and
// items, each listed once, and each cell's word in a floor's stored form.
// Their lookups keyed by text are sorted maps (TextLookup). A write builds
// them in a value of its own (write_properties); a get of "cp_index"
// outside one builds the level's.

#include <vector>

#include "game3/map_data.h"
#include "game3/map_read.h"

namespace Quillmere {

const int *find_text(const TextLookup &p_lookup, const String &p_key) {
	TextLookup::const_iterator it = p_lookup.find(p_key);
	return it == p_lookup.end() ? nullptr : &it->second;
}

/* indexes */

Map::Indexes &Map::saver_indexes() const {
	return lookups && lookups->written ? *lookups->written : indexes;
}

void Map::index_floors(Indexes &r_indexes) const {
	TextLookup &floor_lookup = r_indexes.floor_lookup;
	DVector<FloorIndex> &floor_list = r_indexes.floor_list;
	floor_lookup.clear();
	floor_list.clear();
	// The themes a read looked up are those of the level's floor list.
	if (lookups && &r_indexes == &indexes) {
		lookups->themes.clear();
	}
	if (!map_data) {
		return;
	}
	// Each theme is resolved once per call.
	std::vector<bool> seen;
	for (int f = 0; f < floor_count; f++) {
		Floor *floor = floors[f];
		for (int r = 0; r < floor->get_row_count(); r++) {
			Row *row = floor->get_row(r);
			int n = row->size();
			if (n == 0) {
				continue;
			}
			std::vector<int> fresh;
			{
				DVectorRead<Cell> cells(*row);
				for (int i = 0; i < cells.size(); i++) {
					int theme = cells.ptr()[i].floor_theme;
					if ((int)seen.size() <= theme) {
						seen.resize((size_t)theme + 1, false);
					}
					if (!seen[theme]) {
						seen[theme] = true;
						fresh.push_back(theme);
					}
				}
			}
			for (size_t t = 0; t < fresh.size(); t++) {
				const FloorThemeModel &model = map_data->get_floor(fresh[t]);
				IRef<IAPI> pack = map_data->get_content_pack(model.content_pack);
				String path;
				if (!pack.is_null()) {
					IRef<SceneNode> scene = pack->get(String("floors/") + String::num(model.floor_index) + "/scene").get_IOBJ();
					path = stored_path(IRef<IAPI>(scene));
				}
				if (path.length() == 0 || floor_lookup.count(path)) {
					continue;
				}
				FloorIndex entry;
				entry.content_pack = pack;
				entry.name = path;
				floor_list.push_back(entry);
				floor_lookup[path] = floor_list.size() - 1;
			}
		}
	}
}

void Map::index_items(Indexes &r_indexes) const {
	TextLookup &item_lookup = r_indexes.item_lookup;
	DVector<ItemIndex> &item_list = r_indexes.item_list;
	item_lookup.clear();
	item_list.clear();
	for (ItemMap::const_iterator it = item_map.begin(); it != item_map.end(); ++it) {
		// Items placed from one stored scene share its ID: a path lookup per
		// scene, not per item, while the level is written.
		String path = stored_path(IRef<IAPI>(it->second.node));
		if (path.length() == 0 || item_lookup.count(path)) {
			continue;
		}
		ItemIndex entry;
		entry.content_pack = it->second.content_pack;
		entry.name = path;
		item_list.push_back(entry);
		item_lookup[path] = item_list.size() - 1;
	}
}

void Map::index_packs(Indexes &r_indexes) const {
	index_floors(r_indexes);
	index_items(r_indexes);
	TextLookup &cp_lookup = r_indexes.cp_lookup;
	DVector<CPIndex> &cp_list = r_indexes.cp_list;
	cp_lookup.clear();
	cp_list.clear();
	std::vector<IRef<IAPI> > packs;
	for (int i = 0; i < r_indexes.item_list.size(); i++) {
		packs.push_back(r_indexes.item_list.get(i).content_pack);
	}
	for (int i = 0; i < r_indexes.floor_list.size(); i++) {
		packs.push_back(r_indexes.floor_list.get(i).content_pack);
	}
	for (size_t i = 0; i < packs.size(); i++) {
		String path = stored_path(packs[i]);
		if (path.length() == 0 || cp_lookup.count(path)) {
			continue;
		}
		CPIndex entry;
		entry.name = path;
		entry.content_pack = packs[i];
		cp_list.push_back(entry);
		cp_lookup[path] = cp_list.size() - 1;
	}
}

// 0xFFFFFFFF when the theme has no place in the floor list.
uint32_t Map::pack_cell(const Cell &p_cell) const {
	if (!map_data) {
		return 0xFFFFFFFF;
	}
	const FloorThemeModel &model = map_data->get_floor(p_cell.floor_theme);
	IRef<IAPI> pack = map_data->get_content_pack(model.content_pack);
	if (pack.is_null()) {
		return 0xFFFFFFFF;
	}
	IRef<SceneNode> scene = pack->get(String("floors/") + String::num(model.floor_index) + "/scene").get_IOBJ();
	const int *pos = find_text(saver_indexes().floor_lookup, path_of(IRef<IAPI>(scene)));
	if (!pos) {
		return 0xFFFFFFFF;
	}
	return pack_cell_word(CellWord{ p_cell.col, *pos, p_cell.floor_flags, p_cell.floor_orientation });
}

} // namespace Quillmere
