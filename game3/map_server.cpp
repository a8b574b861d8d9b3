#include "game3/map_server.h"

#include "fileio/deserializer_buffer.h"
#include "fileio/png_mem_compress.h"
#include "fileio/serializer_array.h"
#include "game3/variant_file.h"
#include "os/dir_access.h"
#include "os/memory.h"
#include "types/error_macros.h"
#include "types/global_vars.h"

namespace Quillmere {

namespace {

const char *const LOCAL_PREFIX = "res://local/map_";

// The listing's keys, in the order they are written.
const char *const LISTING_KEYS[] = { "id", "name", "designer", "rating", "downloads", "description", "my_rating", "game_type",
	"pack_id", "next_level_id" };

// A Lua long-bracket string that gives p_text back unchanged: the lowest
// level whose closing bracket first occurs where the text ends, so a value
// can never close its string early. Ordinary values get "[[...]]".
String long_bracket(const String &p_text) {
	// Lua drops a line break that directly follows the opening bracket.
	String lead = (p_text.length() > 0 && (p_text[0] == '\n' || p_text[0] == '\r')) ? String("\n") : String();
	String eq;
	while (true) {
		String close = String("]") + eq + "]";
		if ((p_text + close).find(close) == p_text.length()) {
			return String("[") + eq + "[" + lead + p_text + close;
		}
		eq += "=";
	}
}

String default_path(int p_id) {
	return String(LOCAL_PREFIX) + String::num(p_id);
}

} // namespace

MapServer::MapServer(String p_host, int p_port, String p_user, String p_password) :
		host(p_host), port(p_port), user(p_user), password(p_password) {}

Error MapServer::store_local_map(Table<String, Variant> p_table, String p_path) {
	ERR_FAIL_COND_V(!p_table.has("map"), ERR_INVALID_DATA, "!p_table.has(\"map\")", "ERR_INVALID_DATA");
	ERR_FAIL_COND_V(!p_table.has("id"), ERR_INVALID_DATA, "!p_table.has(\"id\")", "ERR_INVALID_DATA");
	int id = p_table.get("id").get_int();
	Variant map_value = p_table.get("map");
	if (map_value.get_type() == Variant::IOBJ) {
		IRef<Map> map_iobj = IRef<Map>(map_value.get_IOBJ());
		ERR_FAIL_COND_V(map_iobj.is_null(), ERR_INVALID_DATA, "map_iobj.is_null()", "ERR_INVALID_DATA");
		ERR_FAIL_COND_V(map_iobj->get_id() == -1, ERR_INVALID_DATA, "map_iobj->get_id() == -1", "ERR_INVALID_DATA");
		SerializerArray out;
		map_iobj->serialize(&out, Map::FILE_USAGE_FLAGS);
		Variant bytes;
		bytes.set_byte_array(out.get_array());
		// The stored number and the default file both follow the level.
		id = map_iobj->get_id();
		p_table.set("id", Variant(id));
		p_table.set("map", bytes);
	} else {
		ERR_FAIL_COND_V(id == -1, ERR_INVALID_DATA, "p_table[\"id\"] == -1", "ERR_INVALID_DATA");
	}
	VariantFile vf;
	const String *key = nullptr;
	while ((key = p_table.next(key))) {
		vf.set(*key, p_table.get(*key));
	}
	return vf.save(p_path.length() ? p_path : default_path(id));
}

Error MapServer::load_local_map(int p_id, IRef<Map> p_map, String p_path) {
	ERR_FAIL_COND_V(p_map.is_null(), ERR_INVALID_PARAMETER, "p_map.is_null()", "ERR_INVALID_PARAMETER");
	VariantFile vf;
	Error err = vf.load(p_path.length() ? p_path : default_path(p_id));
	ERR_FAIL_COND_V(err != OK, err, "err != OK", "err");
	ERR_FAIL_COND_V(!vf.has_var("map"), FAILED, "!vf.has_var(\"map\")", "FAILED");
	Variant map_value = vf.get("map");
	ERR_FAIL_COND_V(map_value.get_type() != Variant::BYTE_ARRAY, ERR_FILE_CORRUPT, "map_value.get_type() != Variant::BYTE_ARRAY",
			"ERR_FILE_CORRUPT");
	DVector<Uint8> bytes = map_value.get_byte_array();
	bytes.read_lock();
	const Uint8 *data = bytes.read();
	{
		// The stream is checked whole before the level is cleared: a corrupt
		// entry leaves the level as it was.
		DeserializerBuffer in(data, bytes.size());
		err = p_map->load_stream(&in, true, true);
	}
	bytes.read_unlock();
	ERR_FAIL_COND_V(err != OK, err, "err != OK", "err");
	return err;
}

Image MapServer::get_local_screenshot(int p_id) {
	VariantFile vf;
	Error err = vf.load(default_path(p_id));
	ERR_FAIL_COND_V(err != OK, Image(), "err != OK", "Image()");
	ERR_FAIL_COND_V(!vf.has_var("image"), Image(), "!vf.has_var(\"image\")", "Image()");
	return PNG_MemCompress::uncompress(vf.get("image").get_byte_array());
}

String MapServer::get_local_listing(Column, Column, String, bool) {
	DirAccess *da = DirAccess::create();
	ERR_FAIL_COND_V(!da, String(), "!da", "String()");
	String out = "return {\n";
	GlobalVars *settings = GlobalVars::get_singleton();
	String dir = (settings ? settings->get("path/resources").get_string() : String(".")) + "/local/";
	if (da->change_dir(dir)) {
		memdelete(da);
		ERR_PRINT("Condition ' da->change_dir(dir) ' failed.");
		return out + "}";
	}
	String current = da->get_current_dir();
	if (da->list_dir_begin()) {
		memdelete(da);
		ERR_PRINT("Condition ' da->list_dir_begin() ' failed.");
		return out + "}";
	}
	bool is_dir = false;
	for (String entry = da->get_next(&is_dir); entry.length() > 0; entry = da->get_next(&is_dir)) {
		if (is_dir) {
			continue;
		}
		VariantFile vf;
		ERR_CONTINUE(vf.load(current + "/" + entry) != OK, "vf.load(file) != OK");
		out += "\t{ ";
		for (const char *key : LISTING_KEYS) {
			if (!vf.has_var(key)) {
				continue;
			}
			out += String(key) + " = " + long_bracket(vf.get(key).get_string()) + ", ";
		}
		out += "},\n";
	}
	da->list_dir_end();
	memdelete(da);
	return out + "}";
}

} // namespace Quillmere
