#include "level_pack.h"

#include "game3/map_data.h"
#include "scene/nodes/dummy_node.h"
#include "game3/map_item_scene.h"
#include "os/memory.h"
#include "scene/nodes/scene_node.h"
#include "types/iapi/iapi_persist.h"

namespace {

// The pack and its item scenes: "<pack>/i<n>" is stored under
// FIRST_ITEM_ID + n. Far from the store underneath's IDs.
const int PACK_ID = 101;
const int FIRST_ITEM_ID = PACK_ID + 1;
// The scenes of its themes, "<pack>/f<n>", are named under FIRST_THEME_ID +
// n, so that a level of them is written as it was read.
const int FIRST_THEME_ID = FIRST_ITEM_ID + FUZZ_PACK_ITEM_TYPES;

// The theme a stored path names; -1 for none.
int theme_of(const String &p_path) {
	int themes = (int)fuzz_game_themes().size();
	for (int i = 0; i < themes; i++) {
		if (p_path == String(FUZZ_PACK_PATH) + "/f" + String::num(i)) {
			return i;
		}
	}
	return -1;
}

// The item type a stored path names; -1 for none.
int item_type(const String &p_path) {
	for (int i = 0; i < FUZZ_PACK_ITEM_TYPES; i++) {
		if (p_path == String::utf8(fuzz_pack_item_path(i).c_str())) {
			return i;
		}
	}
	return -1;
}

// The pack: registers its themes with the catalogue, and answers a theme's
// and an item type's position by its path, an item's points by its type.
class FuzzPack : public IAPI {
public:
	String get_type() const override { return "FuzzPack"; }
	bool is_type(String p_type) const override { return p_type == "FuzzPack" || IAPI::is_type(p_type); }
	void set(String, const Variant &) override {}
	Variant get(String p_path) const override {
		int themes = (int)fuzz_game_themes().size();
		for (int i = 0; i < themes; i++) {
			if (p_path == "floors/" + String::num(i) + "/scene") {
				IRef<SceneNode> scene(memnew(SceneNode));
				if (!scene.is_null()) {
					scene->set_ID(FIRST_THEME_ID + i);
				}
				return Variant(IRef<IAPI>(scene));
			}
		}
		for (int i = 0; i < FUZZ_PACK_ITEM_TYPES; i++) {
			if (p_path == "items/" + String::num(i) + "/points") {
				return Variant(fuzz_pack_item_points(i));
			}
		}
		return Variant();
	}
	void get_property_list(List<PropertyInfo> *) const override {}
	Variant call(String p_method, const List<Variant> &p_args) override {
		Quillmere::MapData *data = Quillmere::MapData::get_singleton();
		if (p_method == "get_item_index" && p_args.size() == 1) {
			return Variant(item_type(p_args.begin()->get().get_string()));
		}
		if (p_method == "load_map_data" && data) {
			data->add_content_pack(IRef<IAPI>(this));
			fuzz_add_game_themes(data, data->get_content_pack_count() - 1);
			return Variant();
		}
		if (p_method == "get_floor_index" && p_args.size() == 1) {
			return Variant(theme_of(p_args.begin()->get().get_string()));
		}
		return Variant();
	}
	static IAPIRef make(const String &, const Table<String, Variant> &) { return IAPIRef(memnew(FuzzPack)); }
};

// The pack and its item scenes, read-only, over the store underneath.
class PackDB : public IAPI_DB {
	IAPI_DB *under = nullptr;

	static bool is_item(int p_id) { return p_id >= FIRST_ITEM_ID && p_id < FIRST_ITEM_ID + FUZZ_PACK_ITEM_TYPES; }
	static bool is_stored(int p_id) { return p_id == PACK_ID || is_item(p_id); }

public:
	void set_under(IAPI_DB *p_under) { under = p_under == this ? nullptr : p_under; }

	Error save(IRef<IAPI>, String) override { return FAILED; }
	// A loaded object carries its stored ID, as the SQL store's do; an item
	// scene is stored empty.
	Error load(IRef<IAPI> p_iapi, int p_id) override {
		if (!is_stored(p_id)) {
			return under ? under->load(p_iapi, p_id) : FAILED;
		}
		if (p_iapi.is_null()) {
			return FAILED;
		}
		p_iapi->set_ID(p_id);
		return OK;
	}
	Error get_type(int p_id, String &r_type) override {
		if (!is_stored(p_id)) {
			return under ? under->get_type(p_id, r_type) : FAILED;
		}
		r_type = p_id == PACK_ID ? "FuzzPack" : "Quillmere::MapItemScene";
		return OK;
	}
	int get_ID(String p_path) override {
		if (p_path == FUZZ_PACK_PATH) {
			return PACK_ID;
		}
		int item = item_type(p_path);
		if (item >= 0) {
			return FIRST_ITEM_ID + item;
		}
		int theme = theme_of(p_path);
		if (theme >= 0) {
			return FIRST_THEME_ID + theme;
		}
		return under ? under->get_ID(p_path) : -1;
	}
	String get_path(int p_id) override {
		if (p_id == PACK_ID) {
			return String(FUZZ_PACK_PATH);
		}
		if (is_item(p_id)) {
			return String::utf8(fuzz_pack_item_path(p_id - FIRST_ITEM_ID).c_str());
		}
		if (p_id >= FIRST_THEME_ID && p_id < FIRST_THEME_ID + (int)fuzz_game_themes().size()) {
			return String(FUZZ_PACK_PATH) + "/f" + String::num(p_id - FIRST_THEME_ID);
		}
		return under ? under->get_path(p_id) : String();
	}
	Error set_path(int, String) override { return FAILED; }
	Error get_creation_params(int p_id, Table<String, Variant> &r_params) override {
		if (!is_stored(p_id)) {
			return under ? under->get_creation_params(p_id, r_params) : FAILED;
		}
		return OK;
	}
	Error get_listing(List<ListingElement> *, ListingMode, String, bool) override { return FAILED; }
};

IAPIRef make_item_scene(const String &, const Table<String, Variant> &) {
	return IAPIRef(memnew(Quillmere::MapItemScene));
}

} // namespace

int fuzz_pack_item_points(int p_type) {
	return 10 + p_type;
}

std::string fuzz_pack_item_path(int p_type) {
	return std::string(FUZZ_PACK_PATH) + "/i" + std::to_string(p_type);
}

IAPI_Persist *fuzz_setup_level_pack(IAPI_Persist *p_persist) {
	static PackDB db;
	static bool made = false;
	if (!made) {
		made = true;
		if (!p_persist->has_type("FuzzPack")) {
			p_persist->register_type("FuzzPack", FuzzPack::make, false, IAPI::MethodInfo(), "");
		}
		if (!p_persist->has_type("Quillmere::MapItemScene")) {
			p_persist->register_type("Quillmere::MapItemScene", make_item_scene, false, IAPI::MethodInfo(), "");
		}
		// The catalogue, made once as the game makes it; the pack's themes
		// are read from the game's script once, here.
		if (!Quillmere::MapData::get_singleton()) {
			memnew(Quillmere::MapData);
		}
		fuzz_game_themes();
	}
	// The registry's own set-up may have put its store back.
	IAPI_DB *current = p_persist->get_db();
	if (current != &db) {
		db.set_under(current);
		p_persist->set_db(&db);
	}
	return p_persist;
}

IRef<Quillmere::Map> fuzz_small_level() {
	IRef<Quillmere::Map> map(memnew(Quillmere::Map(2, 2, 2, 8, 8)));
	map->set_item_parent(IRef<Node>(memnew(DummyNode)));
	return map;
}
