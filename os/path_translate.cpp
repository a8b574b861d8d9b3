/*
 * Tests the global hook on each call, so installation can come late.
 */
#include "os/path_translate.h"

PathTranslateFunc path_translate_func = nullptr;

String path_translate(const String &p_path) {
	if (!path_translate_func) {
		return p_path;
	}
	return path_translate_func(p_path);
}
