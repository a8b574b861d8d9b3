#ifndef RENDER_SHADER_H
#define RENDER_SHADER_H

#include "types/iapi/iapi.h"

// A program of a vertex stage and a fragment stage.
class Shader : public IAPI {
public:
	// Any other value selects no stage.
	enum Type : int {
		TYPE_VERTEX = 0,
		TYPE_FRAGMENT = 1
	};

	// Stored and returned; nothing else reads it.
	typedef int StorageMode;

	String get_type() const override;
	bool is_type(String p_type) const override;

	virtual StorageMode get_storage_mode() const = 0;
	virtual void set_storage_mode(StorageMode p_mode) = 0;
	// Sets a stage's source and rebuilds the program.
	virtual Error parse_code(String p_code, Type p_type) = 0;
	// Reads a stage's source from a file and parses it.
	virtual Error load_code(String p_path, Type p_type) = 0;
	virtual String get_code(Type p_type) const = 0;
	// Rebuilds the program from the stored sources.
	virtual Error reload() = 0;
};

#endif
