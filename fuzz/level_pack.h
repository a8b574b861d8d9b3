#ifndef FUZZ_LEVEL_PACK_H
#define FUZZ_LEVEL_PACK_H

// The content pack every level target reads with, so that a level's cells
// unpack and its items are placed as the game places them.
//
// The object database holds one content pack, FUZZ_PACK_PATH ("packs/fuzz"),
// whose themes "packs/fuzz/f0" onwards are the sample game's
// (fuzz_game_themes) and whose item types "packs/fuzz/i0" to
// "packs/fuzz/i<FUZZ_PACK_ITEM_TYPES - 1>" are stored item scenes
// (Quillmere::MapItemScene, stored empty). Every other ID and path is the
// store under it: the memory store's three "FuzzThing" objects
// (FuzzMemoryDB), so that a value naming a stored object by ID still meets
// one. The catalogue (Quillmere::MapData) is made once, as the game makes
// it; the pack registers its themes with it when a level first names it.

#include <string>

#include "fuzz_support.h"
#include "game3/map.h"

class IAPI_Persist;

// The item types of the pack: "<pack>/i0" onwards.
constexpr int FUZZ_PACK_ITEM_TYPES = 2;
// The points the pack gives an item of type p_type.
int fuzz_pack_item_points(int p_type);
// The path of item type p_type: "<pack>/i<p_type>".
std::string fuzz_pack_item_path(int p_type);

// Registers the pack's types with p_persist (the registry the target set up:
// fuzz_setup_memory_persist or fuzz_setup_engine_types), makes the
// catalogue once and puts the pack's store over the registry's. Call it on
// every input, after the registry's own set-up (which puts its own store
// back).
IAPI_Persist *fuzz_setup_level_pack(IAPI_Persist *p_persist);

// A small level (2 x 8 x 8) with an item parent, as the level targets read
// into: its items are placed under the parent as the game's are.
IRef<Quillmere::Map> fuzz_small_level();

#endif
