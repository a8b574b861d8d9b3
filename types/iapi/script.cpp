/*
 * Each type check accepts its own name, then defers to IAPI's.
 */
#include "types/iapi/script.h"

bool Script::is_type(String p_type) const {
	return p_type == "Script" || IAPI::is_type(p_type);
}

bool ScriptInstance::is_type(String p_type) const {
	return p_type == "ScriptInstance" || IAPI::is_type(p_type);
}
