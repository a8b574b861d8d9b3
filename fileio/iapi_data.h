#ifndef FILEIO_IAPI_DATA_H
#define FILEIO_IAPI_DATA_H

#include "types/iapi/iapi.h"
#include "types/table.h"

// A persistable bag of properties: whatever is set on it becomes a property
// that is listed, saved and loaded like those of any engine class. Scripts
// keep free-form records in the object database with it.
class IAPIData : public IAPI {
	Table<String, Variant> data;

public:
	String get_type() const override;
	bool is_type(String p_type) const override;

	// Adds the entry when the path is new.
	void set(String p_path, const Variant &p_value) override;
	// A path never set is reported and gives NIL.
	Variant get(String p_path) const override;
	// One record per entry, in the table's order, with the value's type and
	// USAGE_DEFAULT. The list is not emptied first.
	void get_property_list(List<PropertyInfo> *p_list) const override;

	// An empty bag; the creation parameters are ignored. Registered as
	// "IAPIData", not a singleton.
	static IAPIRef _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_creation_params);

	IAPIData();
	~IAPIData() override;
};

#endif
