#ifndef TESTS_TYPES_IAPI_PERSIST_TEST_SUPPORT_H
#define TESTS_TYPES_IAPI_PERSIST_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drivers/sdl/mutex_sdl.h"
#include "fileio/deserializer_buffer.h"
#include "fileio/serializer_array.h"
#include "os/memory.h"
#include "os/mutex.h"
#include "types/iapi/iapi.h"
#include "types/iapi/iapi_db.h"
#include "types/iapi/iapi_persist.h"

namespace persist_test {

typedef std::vector<unsigned char> Bytes;

inline Bytes array_bytes(const DVector<Uint8> &p_array) {
	Bytes b;
	p_array.read_lock();
	const Uint8 *r = p_array.read();
	for (int i = 0; r && i < p_array.size(); i++) {
		b.push_back(r[i]);
	}
	p_array.read_unlock();
	return b;
}

inline std::string text(const String &p_string) {
	return p_string.utf8().get_data();
}

// What a memory writer gives for one write.
template <class F>
Bytes written(F p_write) {
	SerializerArray s;
	p_write(&s);
	return array_bytes(s.get_array());
}

// The memory form of a string: count + 1, the bytes, a zero byte.
inline Bytes mstr(const std::string &p_text) {
	uint32_t n = (uint32_t)p_text.size() + 1;
	Bytes b = { (unsigned char)n, (unsigned char)(n >> 8), (unsigned char)(n >> 16), (unsigned char)(n >> 24) };
	b.insert(b.end(), p_text.begin(), p_text.end());
	b.push_back(0);
	return b;
}

inline Bytes u32(uint32_t p_value) {
	return { (unsigned char)p_value, (unsigned char)(p_value >> 8), (unsigned char)(p_value >> 16), (unsigned char)(p_value >> 24) };
}

inline Bytes cat(std::initializer_list<Bytes> p_parts) {
	Bytes b;
	for (const Bytes &p : p_parts) {
		b.insert(b.end(), p.begin(), p.end());
	}
	return b;
}

inline Variant varray(std::initializer_list<Variant> p_values) {
	DVector<Variant> a;
	for (const Variant &v : p_values) {
		a.push_back(v);
	}
	Variant v;
	v.set_variant_array(a);
	return v;
}

inline std::vector<int> to_vector(const List<int> &p_list) {
	std::vector<int> v;
	for (const List<int>::Iterator *e = p_list.begin(); e; e = e->next()) {
		v.push_back(e->get());
	}
	return v;
}

inline std::vector<std::string> to_vector(const List<String> &p_list) {
	std::vector<std::string> v;
	for (const List<String>::Iterator *e = p_list.begin(); e; e = e->next()) {
		v.push_back(text(e->get()));
	}
	return v;
}

// A reflective object with one property of each use:
// "size" (creation parameter, general), "name" (default usage),
// "ref" (default usage, any value), "items" (default usage, any value),
// "secret" (persistent only). Records the order of the set calls and the
// creation parameters its factory was given.
class Thing : public IAPI {
public:
	int size = 0;
	String name;
	Variant ref;
	Variant items;
	int secret = 0;
	std::vector<std::string> set_log;
	int created_with_size = -1;

	static inline int alive = 0;

	String get_type() const override { return "Thing"; }
	bool is_type(String p_type) const override { return p_type == "Thing" || IAPI::is_type(p_type); }

	void set(String p_path, const Variant &p_value) override {
		set_log.push_back(text(p_path));
		if (p_path == "size") {
			size = p_value.get_int();
		} else if (p_path == "name") {
			name = p_value.get_string();
		} else if (p_path == "ref") {
			ref = p_value;
		} else if (p_path == "items") {
			items = p_value;
		} else if (p_path == "secret") {
			secret = p_value.get_int();
		}
	}
	Variant get(String p_path) const override {
		if (p_path == "size") {
			return Variant(size);
		}
		if (p_path == "name") {
			return Variant(name);
		}
		if (p_path == "ref") {
			return ref;
		}
		if (p_path == "items") {
			return items;
		}
		if (p_path == "secret") {
			return Variant(secret);
		}
		return Variant();
	}
	void get_property_list(List<PropertyInfo> *p_list) const override {
		p_list->push_back(PropertyInfo(Variant::INT, "size", USAGE_CREATION_PARAM | USAGE_GENERAL));
		p_list->push_back(PropertyInfo(Variant::STRING, "name"));
		p_list->push_back(PropertyInfo(Variant::IOBJ, "ref"));
		p_list->push_back(PropertyInfo(Variant::VARIANT_ARRAY, "items"));
		p_list->push_back(PropertyInfo(Variant::INT, "secret", USAGE_PERSISTENT));
	}

	static IAPIRef _iapi_default_instance_func(const String &, const Table<String, Variant> &p_params) {
		Thing *t = memnew(Thing);
		if (p_params.has("size")) {
			t->size = p_params.get("size").get_int();
			t->created_with_size = t->size;
		}
		return IAPIRef(t);
	}

	Thing() { alive++; }
	~Thing() override { alive--; }
};

// A singleton type: every load of one ID shares the live object.
class Single : public Thing {
public:
	String get_type() const override { return "Single"; }
	bool is_type(String p_type) const override { return p_type == "Single" || Thing::is_type(p_type); }
	static IAPIRef _iapi_default_instance_func(const String &, const Table<String, Variant> &) {
		return IAPIRef(memnew(Single));
	}
};

// Gets a record from the registry (it answers "IAPI" by name) without
// being a reflective object.
class Impostor : public IObj {
public:
	bool is_type(String p_type) const override { return p_type == "IAPI" || IObj::is_type(p_type); }
	Error serialize(Serializer *, unsigned int) const override { return OK; }
	Error deserialize(Deserializer *) override { return OK; }
	int get_ID() const override { return -1; }
};

// An object database in memory that counts what it is asked. Records keep
// the creation parameters and the data as the memory writer gives them.
class MemoryDB : public IAPI_DB {
public:
	struct Record {
		String path;
		String type;
		Bytes creation;
		Bytes data;
		std::vector<int> dependencies;
	};

	std::map<int, Record> records;
	int next_id = 100;
	int get_type_calls = 0;
	int creation_calls = 0;
	int load_calls = 0;
	int save_calls = 0;
	// When set, every save fails with it and changes nothing.
	Error save_error = OK;

	// A record whose data is what p_object writes now (the object keeps no
	// ID: it stands for what another session stored).
	void put(int p_id, const IAPIRef &p_object, const String &p_path = String()) {
		Record r;
		r.path = p_path;
		r.type = p_object->persist_as();
		r.creation = written([&](Serializer *s) { p_object->serialize_creation_params(s); });
		r.data = written([&](Serializer *s) { p_object->serialize(s, IAPI::USAGE_DATABASE); });
		records[p_id] = r;
	}

	Error save(IRef<IAPI> p_iapi, String p_path) override {
		save_calls++;
		if (p_iapi.is_null()) {
			return ERR_INVALID_PARAMETER;
		}
		if (save_error != OK) {
			return save_error;
		}
		int id = p_iapi->get_ID();
		if (id == -1) {
			id = next_id++;
		}
		Record r;
		r.path = p_path;
		r.type = p_iapi->persist_as();
		r.creation = written([&](Serializer *s) { p_iapi->serialize_creation_params(s); });
		r.data = written([&](Serializer *s) { p_iapi->serialize(s, IAPI::USAGE_DATABASE); });
		List<int> deps;
		p_iapi->get_dependency_list(&deps);
		r.dependencies = to_vector(deps);
		records[id] = r;
		iapi_set_objid(p_iapi, id);
		return OK;
	}

	Error load(IRef<IAPI> p_iapi, int p_id) override {
		load_calls++;
		auto it = records.find(p_id);
		if (it == records.end()) {
			return ERR_DOES_NOT_EXIST;
		}
		Bytes data = it->second.data;
		Error err = OK;
		if (!data.empty()) {
			DeserializerBuffer d(data.data(), (int)data.size());
			err = p_iapi->deserialize(&d);
		}
		iapi_set_objid(p_iapi, p_id);
		return err;
	}

	Error get_type(int p_id, String &r_type) override {
		get_type_calls++;
		auto it = records.find(p_id);
		if (it == records.end()) {
			return ERR_DOES_NOT_EXIST;
		}
		r_type = it->second.type;
		return OK;
	}

	int get_ID(String p_path) override {
		for (const auto &r : records) {
			if (r.second.path == p_path) {
				return r.first;
			}
		}
		return -1;
	}

	String get_path(int p_id) override {
		auto it = records.find(p_id);
		return it == records.end() ? String() : it->second.path;
	}

	Error set_path(int p_id, String p_path) override {
		auto it = records.find(p_id);
		if (it == records.end()) {
			return ERR_DOES_NOT_EXIST;
		}
		it->second.path = p_path;
		return OK;
	}

	Error get_creation_params(int p_id, Table<String, Variant> &r_params) override {
		creation_calls++;
		r_params.clear();
		auto it = records.find(p_id);
		if (it == records.end() || it->second.creation.empty()) {
			return OK;
		}
		Bytes c = it->second.creation;
		DeserializerBuffer d(c.data(), (int)c.size());
		return IAPI::deserialize_creation_params(&d, r_params);
	}

	Error get_listing(List<ListingElement> *, ListingMode, String, bool) override {
		return ERR_UNAVAILABLE;
	}

	using IAPI_DB::iapi_set_objid;
};

// The registry as start-up makes it (over the SDL mutex driver), with a
// memory database and the types Thing (not singleton) and Single
// (singleton) registered.
class PersistTest : public ::testing::Test {
	Mutex *(*saved_mutex)() = nullptr;

protected:
	std::unique_ptr<MemoryDB> db;
	std::unique_ptr<IAPI_Persist> persist;

	void SetUp() override {
		saved_mutex = Mutex::create_func;
		Mutex_SDL::set_as_default();
		db.reset(new MemoryDB);
		persist.reset(new IAPI_Persist(db.get()));
		persist->register_type("Thing", Thing::_iapi_default_instance_func, false, IAPI::MethodInfo("Thing"), "");
		persist->register_type("Single", Single::_iapi_default_instance_func, true, IAPI::MethodInfo("Single"), "");
	}
	void TearDown() override {
		persist.reset();
		db.reset();
		Mutex::create_func = saved_mutex;
	}

	// A new unstored Thing.
	static IRef<Thing> make_thing(int p_size = 0, const char *p_name = "") {
		Thing *t = memnew(Thing);
		t->size = p_size;
		t->name = p_name;
		return IRef<Thing>(t);
	}
};

} // namespace persist_test

#endif
