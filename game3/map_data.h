#ifndef GAME3_MAP_DATA_H
#define GAME3_MAP_DATA_H

#include "collision/volume.h"
#include "render/mesh.h"
#include "render/texture.h"
#include "types/dvector.h"
#include "types/iapi/iapi.h"
#include "types/iapi/iref.h"
#include "types/image/color.h"

namespace Quillmere {

enum FloorType {
	TYPE_BOX = 0,
	TYPE_HALF_BLOCK = 1,
	TYPE_FLOOR = 2,
	TYPE_FLOOR_NONE = 3,
	FLOOR_TYPE_MAX = 4
};

// One floor theme: a kind of block.
struct FloorThemeModel {
	int content_pack;
	int floor_index;
	int floor_type;
	int lod_texture_index;
	IRef<Mesh> model;
	IRef<Mesh> lod;
	IRef<Mesh> editor_model;
	IRef<Volume> volume;
	Color color;

	FloorThemeModel() :
			content_pack(0), floor_index(0), floor_type(0), lod_texture_index(0), color(0, 0, 0, 255) {}
};

// One registered pack and the catalogue index of its theme 0.
struct ContentPack {
	IRef<IAPI> pack;
	int floor_index;

	ContentPack() :
			floor_index(0) {}
};

// The catalogue of the themes of every registered content pack.
class MapData {
public:
	enum {
		MAX_FLOORS = 16384,
		FLOOR_LOD_DIVISOR = 16
	};

private:
	static MapData *singleton;

	FloorThemeModel *floors;
	DVector<ContentPack> packs;
	int last_floor;
	IRef<Texture> floor_lod;

	MapData(const MapData &) = delete;
	MapData &operator=(const MapData &) = delete;

public:
	static MapData *get_singleton() { return singleton; }

	int add_floor(FloorThemeModel p_model);
	const FloorThemeModel &get_floor(int p_theme) const;
	int get_floor_count() const { return last_floor + 1; }
	void clear();

	void add_content_pack(IRef<IAPI> p_pack);
	int get_content_pack_count() const { return packs.size(); }
	IRef<IAPI> get_content_pack(int p_which) const;
	// The catalogue index of the pack's theme 0, found by the object or,
	// for a stored pack, by its ID; -1 for a pack not registered.
	int get_pack_index(IRef<IAPI> p_pack) const;
	int get_floor_index(int p_pack, int p_index) const;

	IRef<Texture> get_floor_lod() const { return floor_lod; }

	MapData();
	~MapData();
};

} // namespace Quillmere

#endif
