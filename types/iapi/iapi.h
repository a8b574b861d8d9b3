#ifndef TYPES_IAPI_IAPI_H
#define TYPES_IAPI_IAPI_H

#include <cstdint>

#include "types/iapi/iobj.h"
#include "types/iapi/iref.h"
#include "types/list.h"
#include "types/signals/signals.h"
#include "types/string/ustring.h"
#include "types/table.h"
#include "types/variant.h"

// Reflective base of every object that scripts, editors, files and the object
// database handle: it lists, reads and writes its properties by path, lists
// and calls its methods by name, and gives editing hints. Subclasses answer
// get_type and is_type with their own class name first, then ask their base.
class IAPI : public IObj {
	int id;

public:
	enum {
		OBJ_INVALID_ID = -1
	};

	enum UsageFlags {
		USAGE_GENERAL = 1,
		USAGE_DATABASE = 2,
		USAGE_EDITING = 4,
		USAGE_NETWORK = 8,
		USAGE_PERSISTENT = 16,
		// Handed to the factory when the object is created.
		USAGE_CREATION_PARAM = 32,
		// The usage of a property record made without one.
		USAGE_DEFAULT = USAGE_GENERAL | USAGE_DATABASE | USAGE_EDITING,
		// What serialize writes unless told otherwise.
		USAGE_SERIALIZE = USAGE_GENERAL | USAGE_DATABASE | USAGE_NETWORK
	};

	struct PropertyInfo {
		Variant::Type type;
		// May contain "/" to group properties ("audio/sample_ram").
		String path;
		uint32_t usage_flags;

		PropertyInfo(Variant::Type p_type = Variant::NIL, const String &p_path = String(), uint32_t p_usage_flags = USAGE_DEFAULT) :
				type(p_type), path(p_path), usage_flags(p_usage_flags) {}
	};

	struct PropertyHint {
		enum Type {
			HINT_NONE,
			// "min,max" or "min,max,step"
			HINT_RANGE,
			// names of the values 0, 1, 2... separated by commas
			HINT_ENUM,
			// names of the bits 0, 1, 2... separated by commas, empty for unused bits
			HINT_FLAGS,
			// accepted file endings separated by ";"
			HINT_FILE,
			// class name of the expected object
			HINT_IOBJ_TYPE,
			HINT_SCENE_PATH
		};

		Type type;
		String hint;
		String description;
		Variant default_value;

		// The default value comes before the description.
		PropertyHint(Type p_type = HINT_NONE, const String &p_hint = String(), const Variant &p_default_value = Variant(), const String &p_description = String()) :
				type(p_type), hint(p_hint), description(p_description), default_value(p_default_value) {}
	};

	// A callable method, or the creation parameters of a registered type.
	struct MethodInfo {
		struct ParamInfo {
			Variant::Type type;
			String name;
			PropertyHint hint;

			ParamInfo() :
					type(Variant::NIL) {}
			ParamInfo(Variant::Type p_type, const String &p_name, const PropertyHint &p_hint) :
					type(p_type), name(p_name), hint(p_hint) {}
		};

		String name;
		// In call order. Copies and assignments copy every parameter.
		List<ParamInfo> parameters;
		Variant::Type return_type;

		MethodInfo(const String &p_name = String()) :
				name(p_name), return_type(Variant::NIL) {}
	};

	// The path of a property whose value changed. The base class never emits
	// it; classes that track changes do, after the change.
	Signal<Method1<const String &> > property_changed_signal;
	// Emits property_changed_signal with the path of a property.
	void call_changed_signal(const String &p_path) { property_changed_signal.call(p_path); }

	String get_type() const override;
	bool is_type(String p_type) const override;
	Error serialize(Serializer *p_serializer, unsigned int p_usage_mask = USAGE_SERIALIZE) const override;
	Error deserialize(Deserializer *p_deserializer) override;
	int get_ID() const override { return id; }

	virtual void set(String p_path, const Variant &p_value) = 0;
	virtual Variant get(String p_path) const = 0;
	// Appends one record per property, always in the same order.
	virtual void get_property_list(List<PropertyInfo> *p_list) const = 0;
	// The empty hint, whatever the path.
	virtual PropertyHint get_property_hint(String p_path) const;
	// Returns NIL and does nothing.
	virtual Variant call(String p_method, const List<Variant> &p_args);
	// Appends nothing.
	virtual void get_method_list(List<MethodInfo> *p_list) const;
	// Appends the IDs of the stored objects the property values refer to.
	virtual void get_dependency_list(List<int> *p_list);

	// The properties flagged USAGE_CREATION_PARAM as (path, value) pairs,
	// closed by an empty path. No type name.
	Error serialize_creation_params(Serializer *p_serializer) const;
	// Reads such a list into r_params; entries under other paths stay.
	static Error deserialize_creation_params(Deserializer *p_deserializer, Table<String, Variant> &r_params);

	// Marks an object as being written or walked for its dependencies on
	// this thread, for as long as the mark lives. An object that was never
	// stored is written inside each object that refers to it, so meeting a
	// marked object again means the references go round in a circle, which
	// is cut there instead of recursing for ever.
	class VisitMark {
	public:
		enum Walk {
			WALK_SERIALIZE,
			WALK_DEPENDENCIES,
			WALK_MAX
		};

	private:
		const IObj *object;
		Walk walk;
		const VisitMark *outer;

	public:
		static bool is_marked(const IObj *p_object, Walk p_walk);

		VisitMark(const IObj *p_object, Walk p_walk);
		~VisitMark();
		VisitMark(const VisitMark &) = delete;
		VisitMark &operator=(const VisitMark &) = delete;
	};

	// For the object database alone, after it saved or loaded the object,
	// and for the persistence registry's replace, which saves the object
	// under the ID of the object it replaces.
	void set_ID(int p_id) { id = p_id; }

	IAPI() :
			id(OBJ_INVALID_ID) {}
	// A copy is a new object: never stored, no connections.
	IAPI(const IAPI &p_from) :
			IObj(p_from), id(OBJ_INVALID_ID) {}
	IAPI &operator=(const IAPI &) { return *this; }
	~IAPI() override {}
};

typedef IRef<IAPI> IAPIRef;

#endif
