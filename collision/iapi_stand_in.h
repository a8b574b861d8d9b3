#ifndef COLLISION_IAPI_STAND_IN_H
#define COLLISION_IAPI_STAND_IN_H

// Transitional: the reflective object base as volumes see it, used only
// while the object model's own header is not in the tree. It carries the
// same names and signatures, so nothing that builds on it changes when the
// real base replaces it; this file goes away then.

#include "types/iapi/iobj.h"
#include "types/iapi/iref.h"
#include "types/list.h"
#include "types/string/ustring.h"
#include "types/table.h"
#include "types/variant.h"

class IAPI : public IObj {
	int id;

public:
	enum {
		OBJ_INVALID_ID = -1
	};

	enum {
		USAGE_GENERAL = 1,
		USAGE_DATABASE = 2,
		USAGE_EDITING = 4,
		USAGE_NETWORK = 8,
		USAGE_PERSISTENT = 16,
		USAGE_CREATION_PARAM = 32,
		USAGE_DEFAULT = 7,
		USAGE_SERIALIZE = 11
	};

	struct PropertyInfo {
		Variant::Type type;
		String path;
		Uint32 usage_flags;
		PropertyInfo(Variant::Type p_type = Variant::NIL, String p_path = String(), Uint32 p_usage = USAGE_DEFAULT) :
				type(p_type), path(p_path), usage_flags(p_usage) {}
	};

	struct PropertyHint {
		enum Type {
			HINT_NONE,
			HINT_RANGE,
			HINT_ENUM,
			HINT_FLAGS,
			HINT_FILE,
			HINT_IOBJ_TYPE,
			HINT_SCENE_PATH
		};
		Type type;
		String hint;
		String description;
		Variant default_value;
		PropertyHint(Type p_type = HINT_NONE, String p_hint = String(), Variant p_default = Variant(), String p_description = String()) :
				type(p_type), hint(p_hint), description(p_description), default_value(p_default) {}
	};

	struct MethodInfo {
		String name;
		Variant::Type return_type;
		MethodInfo(String p_name = String()) :
				name(p_name), return_type(Variant::NIL) {}
	};

	String get_type() const override { return "IAPI"; }
	bool is_type(String p_type) const override { return p_type == "IAPI" || IObj::is_type(p_type); }
	Error serialize(Serializer *, unsigned int) const override { return ERR_UNAVAILABLE; }
	Error deserialize(Deserializer *) override { return ERR_UNAVAILABLE; }
	int get_ID() const override { return id; }
	void set_ID(int p_id) { id = p_id; }

	virtual void set(String p_path, const Variant &p_value) = 0;
	virtual Variant get(String p_path) const = 0;
	virtual void get_property_list(List<PropertyInfo> *p_list) const = 0;
	virtual PropertyHint get_property_hint(String) const { return PropertyHint(); }
	virtual Variant call(String, const List<Variant> &) { return Variant(); }
	virtual void get_method_list(List<MethodInfo> *) const {}
	virtual void get_dependency_list(List<int> *) {}

	IAPI() :
			id(OBJ_INVALID_ID) {}
};

typedef IRef<IAPI> IAPIRef;

#endif
