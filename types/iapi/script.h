#ifndef TYPES_IAPI_SCRIPT_H
#define TYPES_IAPI_SCRIPT_H

#include "types/iapi/iapi.h"
#include "types/iapi/iref.h"
#include "types/string/ustring.h"

class ScriptInstance;

// A script: an engine object that stands for a class of a script language.
// For any engine object (its owner) it makes a script instance that answers
// the owner's reflective operations. Holders of scripts (scene roots, the
// level) know only this interface; the language's own script type is made
// by name through the persistence registry.
class Script : public IAPI {
public:
	enum StorageMode : int {
		STORAGE_FILE,
		STORAGE_BUILT_IN,
	};

	String get_type() const override { return "Script"; }
	bool is_type(String p_type) const override;

	virtual Error parse(String p_code) = 0;
	virtual Error load(String p_path) = 0;
	virtual IRef<ScriptInstance> instance(IRef<IAPI> p_owner) = 0;
	virtual String get_file() const = 0;
	virtual void set_storage_mode(StorageMode p_mode) = 0;
	virtual StorageMode get_storage_mode() const = 0;
	virtual void set_storage_file(String p_file) = 0;
};

// The instance of a script bound to one owner.
class ScriptInstance : public IAPI {
public:
	String get_type() const override { return "ScriptInstance"; }
	bool is_type(String p_type) const override;

	virtual Error construct() = 0;
};

#endif
