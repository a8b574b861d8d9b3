#ifndef OS_PATH_TRANSLATE_H
#define OS_PATH_TRANSLATE_H

#include "types/string/ustring.h"

// The one place where file and directory paths have their virtual prefixes
// ("res://", "tex://", "script://", "db://") expanded. The settings store
// installs its translator here; until one is installed, paths pass
// unchanged.
typedef String (*PathTranslateFunc)(const String &p_path);
extern PathTranslateFunc path_translate_func;

String path_translate(const String &p_path);

#endif
