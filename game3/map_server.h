#ifndef GAME3_MAP_SERVER_H
#define GAME3_MAP_SERVER_H

#include "game3/map.h"
#include "types/image/image.h"
#include "types/string/ustring.h"
#include "types/table.h"
#include "types/variant.h"

namespace Quillmere {

// The level-server client and the local cache of downloaded levels, one
// variant file per level at "res://local/map_" followed by its number.
class MapServer {
public:
	enum Column {
		COLUMN_NONE = 0,
		COLUMN_NAME = 1,
		COLUMN_RATING = 2,
		COLUMN_AUTHOR = 3,
		COLUMN_DOWNLOADS = 4
	};

private:
	String host;
	int port;
	String user;
	String password;

public:
	/* local cache */

	Error store_local_map(Table<String, Variant> p_table, String p_path = String());
	Error load_local_map(int p_id, IRef<Map> p_map, String p_path = String());
	Image get_local_screenshot(int p_id);
	// Lua source text returning one record per cache file; the four
	// arguments have no effect.
	String get_local_listing(Column p_sort = COLUMN_NONE, Column p_filter_col = COLUMN_NONE, String p_filter = String(), bool p_desc = false);

	MapServer(String p_host, int p_port = 80, String p_user = String(), String p_password = String());
};

} // namespace Quillmere

#endif
