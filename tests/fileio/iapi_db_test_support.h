#ifndef TESTS_FILEIO_IAPI_DB_TEST_SUPPORT_H
#define TESTS_FILEIO_IAPI_DB_TEST_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "fileio_test_support.h"
#include "types/iapi/iapi.h"

namespace store_test {

// A reflective object whose properties, with their usage flags, are set up
// by the test, in order. Its dependency list can be given outright, and its
// property stream can be made to fail.
class StoreItem : public IAPI {
public:
	struct Prop {
		String path;
		Variant value;
		uint32_t usage;
	};

	std::vector<Prop> props;
	bool own_dependencies = false;
	std::vector<int> dependencies;
	// What persist_as gives; is_type accepts it only when `honest`.
	String persist_name = "StoreItem";
	bool honest = true;
	Error stream_error = OK;

	StoreItem &with(const char *p_path, const Variant &p_value, uint32_t p_usage = USAGE_DEFAULT) {
		props.push_back(Prop{ String(p_path), p_value, p_usage });
		return *this;
	}

	String get_type() const override { return "StoreItem"; }
	bool is_type(String p_type) const override {
		return p_type == "StoreItem" || (honest && p_type == persist_name) || IAPI::is_type(p_type);
	}
	String persist_as() const override { return persist_name; }

	Error serialize(Serializer *p_serializer, unsigned int p_usage_mask = USAGE_SERIALIZE) const override {
		if (stream_error != OK) {
			return stream_error;
		}
		return IAPI::serialize(p_serializer, p_usage_mask);
	}

	void set(String p_path, const Variant &p_value) override {
		for (Prop &p : props) {
			if (p.path == p_path) {
				p.value = p_value;
				return;
			}
		}
		props.push_back(Prop{ p_path, p_value, USAGE_DEFAULT });
	}

	Variant get(String p_path) const override {
		for (const Prop &p : props) {
			if (p.path == p_path) {
				return p.value;
			}
		}
		return Variant();
	}

	void get_property_list(List<PropertyInfo> *p_list) const override {
		for (const Prop &p : props) {
			p_list->push_back(PropertyInfo(p.value.get_type(), p.path, p.usage));
		}
	}

	void get_dependency_list(List<int> *p_list) override {
		if (!own_dependencies) {
			IAPI::get_dependency_list(p_list);
			return;
		}
		for (int id : dependencies) {
			p_list->push_back(id);
		}
	}
};

typedef IRef<StoreItem> ItemRef;

inline ItemRef make_item() {
	return ItemRef(memnew(StoreItem));
}

// An item with a creation parameter, a property for the database, one for
// plain serialization and one for editing only.
inline ItemRef sample_item(int p_size, const char *p_name) {
	ItemRef item = make_item();
	item->with("size", Variant(p_size), IAPI::USAGE_CREATION_PARAM | IAPI::USAGE_GENERAL)
			.with("name", Variant(String(p_name)), IAPI::USAGE_DATABASE)
			.with("local", Variant(7), IAPI::USAGE_GENERAL)
			.with("editor", Variant(9), IAPI::USAGE_EDITING);
	return item;
}

// Little-endian byte strings for the expected forms.
inline void put32(fileio_test::Bytes &r_out, uint32_t p_value) {
	for (int i = 0; i < 4; i++) {
		r_out.push_back((unsigned char)(p_value >> (8 * i)));
	}
}

inline void put_text(fileio_test::Bytes &r_out, const std::string &p_text) {
	r_out.insert(r_out.end(), p_text.begin(), p_text.end());
}

// A string as the memory writer has it: count of bytes + 1, bytes, 0.
inline void put_mem_string(fileio_test::Bytes &r_out, const std::string &p_text) {
	put32(r_out, (uint32_t)p_text.size() + 1);
	put_text(r_out, p_text);
	r_out.push_back(0);
}

// A string as the file writer has it: count of bytes, bytes.
inline void put_file_string(fileio_test::Bytes &r_out, const std::string &p_text) {
	put32(r_out, (uint32_t)p_text.size());
	put_text(r_out, p_text);
}

inline std::string hex_of(const fileio_test::Bytes &p_bytes) {
	static const char digits[] = "0123456789ABCDEF";
	std::string out;
	for (unsigned char b : p_bytes) {
		out += digits[b >> 4];
		out += digits[b & 15];
	}
	return out;
}

} // namespace store_test

#endif
