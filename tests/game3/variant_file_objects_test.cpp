// Objects made from stored values are paid for: each inline object, with
// what its creation takes (a particle system node's slots), comes out of a
// budget that follows the bytes of what is read, through the variant file
// that scripts open, the object database and stored scenes alike. A few
// KB asking for the largest particle capacity in every node are refused;
// the engine's own scenes with a few particle systems load as before. A
// stored object named by ID is loaded once a read however often it is
// named, and one that cannot be loaded is the null reference.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drivers/libc/dir_access_dirent.h"
#include "drivers/libc/file_access_posix.h"
#include "fileio/iapi_data.h"
#include "fileio/iapi_db_file.h"
#include "fileio/serializer_array.h"
#include "fileio/serializer_file.h"
#include "game3/variant_file.h"
#include "main/main.h"
#include "os/memory.h"
#include "os/path_translate.h"
#include "scene/nodes/particle_system_node.h"
#include "scene/nodes/scene_node.h"
#include "support/draw_recorder.h"
#include "support/error_capture.h"
#include "support/sql_object_store.h"
#include "support/stored_scene_test.h"
#include "support/temp_dir.h"
#include "support/variant_file_writer.h"

namespace {

const int DEFAULT_CAPACITY = ParticleSystemNode::DEFAULT_MAX_PARTICLES;
const int LARGEST_CAPACITY = ParticleSystemNode::MAX_PARTICLES;

// The capacities of the nodes of an array value; empty for any other value.
std::vector<int> capacities(const Variant &p_value) {
	std::vector<int> out;
	if (p_value.get_type() != Variant::VARIANT_ARRAY) {
		return out;
	}
	for (int i = 0; i < p_value.size(); i++) {
		IRef<ParticleSystemNode> node(IRef<IAPI>(p_value.array_get(i).get_IOBJ()));
		out.push_back(node.is_null() ? -1 : node->get_max_particles());
	}
	return out;
}

struct Case {
	const char *name;
	int count;
	int capacity;
	bool taken;
};

// The budget of a stream of a few KB is its fixed part and 256 bytes a
// byte: a few nodes of the largest capacity fit in it, a few more do not,
// and nodes of the default capacity fit by the hundred.
const Case CASES[] = {
	{ "128 nodes of the largest capacity", 128, LARGEST_CAPACITY, false },
	{ "64 nodes of the largest capacity", 64, LARGEST_CAPACITY, false },
	{ "8 nodes of the largest capacity", 8, LARGEST_CAPACITY, false },
	{ "3 nodes of the largest capacity", 3, LARGEST_CAPACITY, true },
	{ "128 nodes of the default capacity", 128, DEFAULT_CAPACITY, true },
	{ "16 nodes of 4096 particles", 16, 4096, true },
};

// The SQL store is the registry's.
class StoredObjectsTest : public StoredSceneTest {
protected:
	void SetUp() override {
		StoredSceneTest::SetUp();
		persist->set_db(objects->store);
	}

	// A variant file of one value, "nodes", laid out as the file's writer
	// lays it out.
	String write_variant_file(const std::string &p_name, const std::function<void(Serializer *)> &p_value) {
		String path = String::utf8((dir / p_name).c_str());
		FileAccess *f = FileAccess::create();
		EXPECT_EQ(f->open(path, FileAccess::WRITE), OK);
		write_one_value_variant_file(f, "nodes", p_value);
		memdelete(f);
		return path;
	}
};

} // namespace

TEST_F(StoredObjectsTest, VariantFileLoadPaysForTheInlineObjectsItMakes) {
	for (const Case &c : CASES) {
		String path = write_variant_file("nodes.vf", [&](Serializer *s) { add_inline_particle_nodes(s, c.count, c.capacity); });
		VariantFile vf;
		ASSERT_EQ(vf.load(path), OK) << c.name;
		ErrorCapture errors;
		Variant nodes = vf.get("nodes");
		if (c.taken) {
			EXPECT_EQ(capacities(nodes), std::vector<int>((size_t)c.count, c.capacity)) << c.name;
			EXPECT_EQ(errors.count(), 0u) << c.name;
		} else {
			EXPECT_EQ(nodes.get_type(), Variant::NIL) << c.name;
			EXPECT_EQ(errors.last(), "Condition ' ((VariantFile*)this)->load_var(p_name) != OK ' failed. returned: Variant()") << c.name;
			EXPECT_FALSE(vf.is_loaded("nodes")) << c.name;
		}
	}
}

// The file's budget is the file's, not each value's: the same nodes spread
// over many values of one file are refused as they are in one.
TEST_F(StoredObjectsTest, VariantFileBudgetIsSharedByItsValues) {
	String path = String::utf8((dir / "spread.vf").c_str());
	{
		VariantFile written;
		for (int i = 0; i < 32; i++) {
			IRef<ParticleSystemNode> node(memnew(ParticleSystemNode));
			node->set_max_particles(LARGEST_CAPACITY);
			written.set(String("node") + String::num(i), Variant(IRef<IAPI>(node)));
		}
		ASSERT_EQ(written.save(path), OK);
	}
	VariantFile vf;
	ASSERT_EQ(vf.load(path), OK);
	ErrorCapture errors;
	Variant names = vf.get_var_list();
	int taken = 0;
	for (int i = 0; i < names.size(); i++) {
		taken += vf.get(names.array_get_string(i)).get_type() == Variant::IOBJ ? 1 : 0;
	}
	EXPECT_GT(taken, 0);
	EXPECT_LT(taken, 32);
}

TEST_F(StoredObjectsTest, TheObjectDatabasePaysForTheInlineObjectsOfARow) {
	int id = 1;
	for (const Case &c : CASES) {
		std::string hex = data_row_hex("nodes", [&](Serializer *s) { add_inline_particle_nodes(s, c.count, c.capacity); });
		id++;
		ASSERT_EQ(objects->client->query("INSERT INTO objects (id, path, type, data) VALUES (" + String::num(id) + ", '/nodes" + String::num(id) +
										 "', 'IAPIData', X'" + String(hex.c_str()) + "');"),
				OK)
				<< c.name;
		IRef<IAPIData> data(memnew(IAPIData));
		ErrorCapture errors;
		Error err = objects->store->load(IRef<IAPI>(data), id);
		if (c.taken) {
			EXPECT_EQ(err, OK) << c.name;
			EXPECT_EQ(capacities(data->get("nodes")), std::vector<int>((size_t)c.count, c.capacity)) << c.name;
		} else {
			EXPECT_NE(err, OK) << c.name;
			EXPECT_EQ(data->get_ID(), -1) << c.name;
		}
	}
}

// The store of one file per object gives each object's stream the same
// budget: the nodes as the engine writes them, in full, are refused in
// numbers and taken in a few.
TEST_F(StoredObjectsTest, TheFileObjectDatabasePaysForTheInlineObjectsOfAFile) {
	std::string base = dir / "store";
	std::filesystem::create_directory(base);
	IAPI_DB_File *files = memnew(IAPI_DB_File(String::utf8(base.c_str())));
	for (int count : { 128, 3 }) {
		IRef<IAPIData> data(memnew(IAPIData));
		Variant nodes(Variant::VARIANT_ARRAY, count);
		for (int i = 0; i < count; i++) {
			IRef<ParticleSystemNode> node(memnew(ParticleSystemNode));
			node->set_max_particles(LARGEST_CAPACITY);
			nodes.array_set(i, Variant(IRef<IAPI>(node)));
		}
		data->set("nodes", nodes);
		ASSERT_EQ(files->save(IRef<IAPI>(data), String("/nodes") + String::num(count)), OK) << count;
		int id = data->get_ID();
		IRef<IAPIData> back(memnew(IAPIData));
		ErrorCapture errors;
		Error err = files->load(IRef<IAPI>(back), id);
		if (count > 3) {
			EXPECT_EQ(err, ERR_FILE_CORRUPT) << count;
		} else {
			EXPECT_EQ(err, OK) << count;
			EXPECT_EQ(capacities(back->get("nodes")), std::vector<int>((size_t)count, LARGEST_CAPACITY)) << count;
		}
	}
	memdelete(files);
}

// A scene of the engine's own with a few particle systems, one of them at
// the largest capacity, is stored and loaded as before.
TEST_F(StoredObjectsTest, AStoredSceneWithParticleSystemsLoads) {
	IRef<SceneNode> scene(memnew(SceneNode));
	scene->set_name("Effects");
	const int wanted[] = { DEFAULT_CAPACITY, 4096, LARGEST_CAPACITY };
	for (int i = 0; i < 3; i++) {
		IRef<ParticleSystemNode> node(memnew(ParticleSystemNode));
		node->set_name(String("Fx") + String::num(i));
		node->set_max_particles(wanted[i]);
		node->set_descriptors_number(3);
		node->set_life(2, Variant(1.5));
		scene->add_child(IRef<Node>(node));
		node->set_owner(scene);
	}
	ASSERT_EQ(persist->save(scene, "scenes/effects"), OK);
	int id = scene->get_ID();
	ASSERT_GE(id, 0);
	ErrorCapture errors;
	IRef<SceneNode> loaded(persist->load(id));
	ASSERT_FALSE(loaded.is_null());
	EXPECT_EQ(errors.count(), 0u);
	for (int i = 0; i < 3; i++) {
		IRef<ParticleSystemNode> node(loaded->get_node(String("Fx") + String::num(i)));
		ASSERT_FALSE(node.is_null()) << i;
		EXPECT_EQ(node->get_max_particles(), wanted[i]) << i;
		EXPECT_EQ(node->get_descriptors_number(), 3) << i;
		EXPECT_EQ(node->get_life(2), 1.5f) << i;
	}
}

namespace {

// Whether p_value is an array of p_count references to one object.
::testing::AssertionResult one_object(const Variant &p_value, int p_count) {
	if (p_value.get_type() != Variant::VARIANT_ARRAY || p_value.size() != p_count) {
		return ::testing::AssertionFailure() << "not " << p_count << " values";
	}
	IObj *first = p_value.array_get(0).get_IOBJ().ptr();
	for (int i = 0; i < p_count; i++) {
		if (!first || p_value.array_get(i).get_IOBJ().ptr() != first) {
			return ::testing::AssertionFailure() << "value " << i << " holds another object";
		}
	}
	return ::testing::AssertionSuccess();
}

// Whether p_value is an array of p_count null references.
::testing::AssertionResult null_references(const Variant &p_value, int p_count) {
	if (p_value.get_type() != Variant::VARIANT_ARRAY || p_value.size() != p_count) {
		return ::testing::AssertionFailure() << "not " << p_count << " values";
	}
	for (int i = 0; i < p_count; i++) {
		Variant entry = p_value.array_get(i);
		if (entry.get_type() != Variant::IOBJ || !entry.get_IOBJ().is_null()) {
			return ::testing::AssertionFailure() << "value " << i << " is no null reference";
		}
	}
	return ::testing::AssertionSuccess();
}

} // namespace

// A stored object named many times is loaded once a read, through the
// variant file that scripts open and both object databases; one that
// cannot be loaded is the null reference wherever it is named, looked up
// once.
TEST_F(StoredObjectsTest, AnObjectNamedManyTimesIsLoadedOnceAndAMissingOneReadsAsNull) {
	const int COUNT = 10000;
	IRef<IAPIData> target(memnew(IAPIData));
	target->set("name", Variant("target"));
	ASSERT_EQ(persist->save(IRef<IAPI>(target), "/target"), OK);
	const int id = target->get_ID();
	const int missing = id + 1000;
	const std::vector<std::string> missing_once = { "Condition ' err!=OK ' failed. returned: res" };

	for (int named : { id, missing }) {
		SCOPED_TRACE(named == id ? "stored" : "missing");
		bool loads = named == id;
		ErrorCapture errors;
		String path = write_variant_file("refs.vf", [&](Serializer *s) { add_object_references(s, COUNT, named); });
		VariantFile vf;
		ASSERT_EQ(vf.load(path), OK);
		Variant refs = vf.get("nodes");
		EXPECT_TRUE(loads ? one_object(refs, COUNT) : null_references(refs, COUNT));
		EXPECT_EQ(errors.messages(), loads ? std::vector<std::string>() : missing_once);

		errors.clear();
		std::string hex = data_row_hex("refs", [&](Serializer *s) { add_object_references(s, COUNT, named); });
		int row_id = named + 1;
		ASSERT_EQ(objects->client->query("INSERT INTO objects (id, path, type, data) VALUES (" + String::num(row_id) + ", '/refs" +
										 String::num(row_id) + "', 'IAPIData', X'" + String(hex.c_str()) + "');"),
				OK);
		IRef<IAPIData> row(persist->load(row_id));
		ASSERT_FALSE(row.is_null());
		EXPECT_TRUE(loads ? one_object(row->get("refs"), COUNT) : null_references(row->get("refs"), COUNT));
		EXPECT_EQ(errors.messages(), loads ? std::vector<std::string>() : missing_once);
	}

	// The file store: a file naming the target many times.
	std::string base = dir / "store";
	std::filesystem::create_directory(base);
	IAPI_DB_File *files = memnew(IAPI_DB_File(String::utf8(base.c_str())));
	persist->set_db(files);
	ASSERT_EQ(persist->save(IRef<IAPI>(target), "/target"), OK);
	IRef<IAPIData> holder(memnew(IAPIData));
	Variant refs(Variant::VARIANT_ARRAY, COUNT);
	for (int i = 0; i < COUNT; i++) {
		refs.array_set(i, Variant(IRef<IAPI>(target)));
	}
	holder->set("refs", refs);
	ASSERT_EQ(persist->save(IRef<IAPI>(holder), "/holder"), OK);
	IRef<IAPIData> back(persist->load(holder->get_ID()));
	ASSERT_FALSE(back.is_null());
	EXPECT_TRUE(one_object(back->get("refs"), COUNT));
	EXPECT_NE(back->get("refs").array_get(0).get_IOBJ().ptr(), target.ptr());
	// With the target gone from the store, the holder loads with null
	// references in its place.
	ASSERT_TRUE(std::filesystem::remove(base + "/" + std::to_string(target->get_ID())));
	memdelete(files);
	files = memnew(IAPI_DB_File(String::utf8(base.c_str())));
	persist->set_db(files);
	{
		ErrorCapture errors;
		IRef<IAPIData> without(persist->load(holder->get_ID()));
		ASSERT_FALSE(without.is_null());
		EXPECT_TRUE(null_references(without->get("refs"), COUNT));
		EXPECT_EQ(errors.messages(), (std::vector<std::string>{ "Condition ' err ' failed. returned: err", "Condition ' err!=OK ' failed. returned: res" }));
	}
	persist->set_db(objects->store);
	memdelete(files);
}
