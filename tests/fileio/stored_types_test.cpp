// Every type the engine registers, stored by both object databases and
// loaded back: each reads its own stream to its end and no further, so the
// stores' refusal of a stream cut short never refuses what the engine
// stored itself.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "collision/convex_polygon_volume.h"
#include "collision/plane_volume.h"
#include "collision/sphere_volume.h"
#include "collision/triangle_mesh_volume.h"
#include "fileio/deserializer_buffer.h"
#include "fileio/iapi_db_file.h"
#include "fileio/serializer_array.h"
#include "fileio_test_support.h"
#include "support/error_capture.h"
#include "support/stored_scene_test.h"

using namespace fileio_test;

namespace {

// Both stores: the SQL store and a file store in the same directory.
class StoredTypesTest : public StoredSceneTest {
protected:
	IAPI_DB_File *files = nullptr;

	void SetUp() override {
		StoredSceneTest::SetUp();
		std::filesystem::create_directory(dir / "files");
		files = memnew(IAPI_DB_File(str(dir / "files")));
	}

	void TearDown() override {
		persist->set_db(nullptr);
		memdelete(files);
		StoredSceneTest::TearDown();
	}

	// A new object of p_type: the types whose factories need creation
	// parameters are made as the engine makes them.
	IAPIRef make(const String &p_type) {
		if (p_type == "PlaneVolume") {
			return IAPIRef(memnew(PlaneVolume(Plane(Vector3(0, 1, 0), 2))));
		}
		if (p_type == "SphereVolume") {
			return IAPIRef(memnew(SphereVolume(1.5f)));
		}
		if (p_type == "ConvexPolygonVolume") {
			return IAPIRef(memnew(ConvexPolygonVolume(Vector3(0.5f, 1, 2))));
		}
		if (p_type == "TriangleMeshVolume") {
			DVector<Face3> faces;
			faces.push_back(Face3(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)));
			return IAPIRef(memnew(TriangleMeshVolume(faces)));
		}
		return persist->instance_type(p_type, Table<String, Variant>());
	}
};

} // namespace

TEST_F(StoredTypesTest, EveryEngineTypeReadsItsStoredStreamToItsEndAndNoFurther) {
	List<String> types;
	persist->get_registered_types(&types);
	ASSERT_GE(types.size(), 24);
	for (const List<String>::Iterator *e = types.begin(); e; e = e->next()) {
		const String type = e->get();
		const std::string name = std_str(type);
		for (IAPI_DB *db : { (IAPI_DB *)objects->store, (IAPI_DB *)files }) {
			const char *store = db == files ? "file store" : "SQL store";
			persist->set_db(db);
			IAPIRef object = make(type);
			ASSERT_FALSE(object.is_null()) << name;
			ErrorCapture cap;
			ASSERT_EQ(persist->save(object, "/" + type), OK) << name << " " << store;
			IAPIRef back = persist->load(object->get_ID());
			EXPECT_FALSE(back.is_null()) << name << " " << store;
			EXPECT_EQ(cap.messages(), std::vector<std::string>()) << name << " " << store;
		}

		// The stream of the SQL store read by a new object of the type:
		// to its last byte, never past it.
		IAPIRef object = make(type);
		SerializerArray out;
		ASSERT_EQ(object->serialize(&out, IAPI::USAGE_DATABASE), OK) << name;
		Bytes data = to_bytes(out.get_array());
		IAPIRef reading = make(type);
		DeserializerBuffer reader(data.data(), (int)data.size());
		ErrorCapture cap;
		EXPECT_EQ(reading->deserialize(&reader), OK) << name;
		EXPECT_FALSE(reader.ran_past_end()) << name;
		EXPECT_EQ(reader.get_remaining_bytes(), 0) << name;
		EXPECT_EQ(cap.count(), 0u) << name;
	}
}
