/*
 * Exercises Mesh_GL14 as a list of surface slots, reached through direct calls, through named
 * properties and through scripted calls. Each test builds its own mesh, changes it and compares
 * slot contents, counts and the exact text of reported errors. Refused operations matter as much
 * as successful ones: after nearly every refusal the tests check that the slots kept what they
 * had. The last test fills a surface with real vertex and index data, so the mesh's box and faces
 * can be compared with numbers worked out by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/opengl/mesh_gl14.h"
#include "support/error_capture.h"
#include "support/gl_context.h"

namespace {

typedef std::vector<std::string> Messages;

class MeshGL14Test : public GLTest {
protected:
	static IRef<Surface_GL14> surface() { return IRef<Surface_GL14>(memnew(Surface_GL14)); }

	// Returns the paths in the order the mesh lists them, because the caller compares that order
	// too. Each entry's usage flags are checked on the way, so a property with other flags fails
	// the calling test.
	static std::vector<std::string> property_paths(const IRef<Mesh_GL14> &p_mesh) {
		List<IAPI::PropertyInfo> list;
		p_mesh->get_property_list(&list);
		std::vector<std::string> paths;
		for (const List<IAPI::PropertyInfo>::Iterator *e = list.begin(); e; e = e->next()) {
			paths.push_back(e->get().path.ascii().get_data());
			EXPECT_EQ(e->get().usage_flags, 7u);
		}
		return paths;
	}
};

// Another driver's surface.
class ForeignSurface : public Surface {
public:
	void set(String, const Variant &) override {}
	Variant get(String) const override { return Variant(); }
	void get_property_list(List<PropertyInfo> *) const override {}
	void set_material(IRef<Material>) override {}
	IRef<Material> get_material() const override { return IRef<Material>(); }
	void set_array(ArrayType, const Variant &) override {}
	Variant get_array(ArrayType) const override { return Variant(); }
	int get_array_len() const override { return 0; }
	int get_index_array_len() const override { return 0; }
	int get_format() const override { return 0; }
	int get_flags() const override { return 0; }
	void get_custom_array_format_flags(unsigned char *) const override {}
	PrimitiveType get_primitive_type() const override { return PRIMITIVE_POINTS; }
	bool has_alpha() const override { return false; }
	void create(PrimitiveType, int, int, int, int, const unsigned char *) override {}
	Rect3 get_AABB() const override { return Rect3(); }
};

TEST_F(MeshGL14Test, SlotsGrowShrinkAndKeepTheirSurfaces) {
	IRef<Mesh_GL14> mesh(memnew(Mesh_GL14));
	EXPECT_EQ(mesh->get_surface_count(), 0);
	IRef<Surface_GL14> first = surface();
	mesh->add_surface(first);
	mesh->add_surface(IRef<Surface>());
	EXPECT_EQ(mesh->get_surface_count(), 2);
	EXPECT_TRUE(mesh->get_surface(1).is_null());

	// Shrinking to 1 drops slot 1, and growing to 3 must bring new slots up empty while slot 0
	// keeps its surface.
	mesh->set_surface_count(1);
	mesh->set_surface_count(3);
	EXPECT_EQ(mesh->get_surface_count(), 3);
	EXPECT_EQ(mesh->get_surface(0), first);
	EXPECT_TRUE(mesh->get_surface(1).is_null());
	EXPECT_TRUE(mesh->get_surface(2).is_null());

	IRef<Surface_GL14> second = surface();
	mesh->set_surface(2, second);
	EXPECT_EQ(mesh->get_surface(2), second);
	// Setting an empty reference clears the slot without removing it; the count stays 3.
	mesh->set_surface(2, IRef<Surface>());
	EXPECT_TRUE(mesh->get_surface(2).is_null());

	// The mesh holds its surfaces: releasing them drops the count again.
	EXPECT_EQ(first->get_strong_count(), 2);
	// The two references are the local variable and slot 0. Dropping every slot must release the
	// mesh's share at once, leaving 1.
	mesh->set_surface_count(0);
	EXPECT_EQ(first->get_strong_count(), 1);

	ErrorCapture errors;
	// A negative size is refused with an error code before anything is resized, so the count stays
	// at the 0 set just above.
	mesh->set_surface_count(-1);
	EXPECT_EQ(errors.messages(), Messages({ "Condition ' p_size<0 ' failed. returned: ERR_INVALID_PARAMETER" }));
	EXPECT_EQ(mesh->get_surface_count(), 0);

	// A stored count beyond the bound allocates nothing and keeps the slots.
	mesh->set_surface_count(2);
	// The first value is one past the limit, the second the largest 32-bit signed int. Both arrive
	// through the property setter, the way a stored mesh would deliver them. The limit itself is
	// accepted, as the check after the loop shows.
	for (int count : { Mesh::MAX_SURFACES + 1, 0x7FFFFFFF }) {
		errors.clear();
		mesh->set("surface_count", Variant(count));
		EXPECT_EQ(errors.messages(), Messages({ "Condition ' p_count>MAX_SURFACES ' failed." })) << count;
		EXPECT_EQ(mesh->get_surface_count(), 2) << count;
	}
	mesh->set_surface_count(Mesh::MAX_SURFACES);
	EXPECT_EQ(mesh->get_surface_count(), (int)Mesh::MAX_SURFACES);
}

TEST_F(MeshGL14Test, RefusalsLeaveTheSlots) {
	IRef<Mesh_GL14> mesh(memnew(Mesh_GL14));
	IRef<Surface_GL14> first = surface();
	mesh->add_surface(first);
	ErrorCapture errors;
	// With one slot the valid index is 0 alone. Index 1 is one past the end and must not grow the
	// mesh, and index -1 reads back as an empty reference. Setter and getter report the same text,
	// hence two equal messages.
	mesh->set_surface(1, surface());
	EXPECT_TRUE(mesh->get_surface(-1).is_null());
	EXPECT_EQ(errors.messages(), Messages({ "Index p_index out of size (surfaces.size()).", "Index p_index out of size (surfaces.size())." }));
	EXPECT_EQ(mesh->get_surface_count(), 1);

	errors.clear();
	IRef<Surface> foreign(memnew(ForeignSurface));
	// A surface of a foreign class fails the cast on three paths with different outcomes.
	// set_surface and the property setter keep the old surface, while add_surface still appends a
	// slot, which stays empty. Each path reports once, giving three messages.
	mesh->set_surface(0, foreign);
	EXPECT_EQ(mesh->get_surface(0), first);
	mesh->add_surface(foreign);
	EXPECT_EQ(mesh->get_surface_count(), 2);
	EXPECT_TRUE(mesh->get_surface(1).is_null());
	mesh->set("surfaces/0", Variant(foreign));
	EXPECT_EQ(mesh->get_surface(0), first);
	EXPECT_EQ(errors.messages(), Messages(3, "Invalid Type Assignment (safe cast failed)"));
}

TEST_F(MeshGL14Test, PropertiesAndPresave) {
	IRef<Mesh_GL14> mesh(memnew(Mesh_GL14));
	IRef<Surface_GL14> first = surface();
	mesh->add_surface(first);
	mesh->add_surface(IRef<Surface>());
	// surface_count comes before the slots. Anyone who replays the properties in this order
	// depends on that, since surfaces/N is refused until the count has made slot N.
	EXPECT_EQ(property_paths(mesh), std::vector<std::string>({ "surface_count", "surfaces/0", "surfaces/1", "skip_presave" }));
	EXPECT_EQ(mesh->get("surface_count").get_int(), 2);
	EXPECT_EQ(mesh->get("surfaces/0").get_IOBJ(), first);
	EXPECT_TRUE(mesh->get("surfaces/1").get_IOBJ().is_null());

	{
		ErrorCapture errors;
		// With two slots, surfaces/5 is out of range for both the setter and the getter. Each
		// reports once, the getter yields nil, and the setter does not enlarge the mesh.
		mesh->set("surfaces/5", Variant(first));
		EXPECT_TRUE(mesh->get("surfaces/5").is_nil());
		EXPECT_EQ(errors.messages(), Messages(2, "Index idx out of size (surfaces.size())."));
		EXPECT_EQ(mesh->get_surface_count(), 2);
	}
	mesh->set("surface_count", 6);
	mesh->set("surfaces/5", Variant(first));
	EXPECT_EQ(mesh->get_surface(5), first);
	// A nil value clears the slot, just as an empty reference does.
	mesh->set("surfaces/5", Variant());
	EXPECT_TRUE(mesh->get_surface(5).is_null());

	{
		ErrorCapture errors;
		// Unknown property names and unknown methods stay quiet: reading or calling gives nil,
		// writing does nothing, and no error is reported. Only a bad slot index is an error.
		EXPECT_TRUE(mesh->get("bogus").is_nil());
		mesh->set("bogus", 3);
		EXPECT_TRUE(mesh->call("make_local_files", List<Variant>()).is_nil());
		EXPECT_EQ(errors.count(), 0u);
	}

	// needs_presave answers the opposite of skip_presave: true while the flag has its default of
	// false, and false once it is set.
	Variant needs = mesh->call("needs_presave", List<Variant>());
	EXPECT_EQ(needs.get_type(), Variant::BOOL);
	EXPECT_TRUE(needs.get_bool());
	EXPECT_FALSE(mesh->get("skip_presave").get_bool());
	mesh->set("skip_presave", true);
	EXPECT_TRUE(mesh->get("skip_presave").get_bool());
	EXPECT_FALSE(mesh->call("needs_presave", List<Variant>()).get_bool());

	EXPECT_EQ(mesh->get_property_hint("surface_count").type, IAPI::PropertyHint::HINT_RANGE);
	EXPECT_EQ(mesh->get_property_hint("surface_count").hint, "0,1023,1");
	EXPECT_EQ(mesh->get_property_hint("surfaces/3").type, IAPI::PropertyHint::HINT_IOBJ_TYPE);
	EXPECT_EQ(mesh->get_property_hint("surfaces/3").hint, "Surface");
	EXPECT_EQ(mesh->get_property_hint("skip_presave").type, IAPI::PropertyHint::HINT_NONE);

	// The object reports its driver class as its type but persists under the abstract name. The
	// factory below is asked for "Mesh" and hands back a Mesh_GL14, which closes that circle.
	EXPECT_EQ(mesh->get_type(), "Mesh_GL14");
	EXPECT_EQ(mesh->persist_as(), "Mesh");
	EXPECT_TRUE(mesh->is_type("Mesh"));
	EXPECT_TRUE(mesh->is_type("IAPI"));
	IRef<Mesh_GL14> made = Mesh_GL14::_iapi_default_instance_func("Mesh", Table<String, Variant>());
	ASSERT_FALSE(made.is_null());
	EXPECT_EQ(made->get_surface_count(), 0);
}

TEST_F(MeshGL14Test, BoxAndFacesOfRealSurfaces) {
	IRef<Mesh_GL14> mesh(memnew(Mesh_GL14));
	IRef<Surface_GL14> quad = surface();
	quad->create(Surface::PRIMITIVE_TRIANGLES, Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_INDEX, 0, 4, 6);
	Variant v(Variant::REAL_ARRAY, 12);
	// Four corners of three reals each: (5,5,5), (6,5,5), (6,6,6), (5,6,6). The smallest and
	// largest coordinates are 5 and 6 on each axis, so the box is position (5,5,5) and size
	// (1,1,1). Keeping it away from the origin catches a box that wrongly starts at zero.
	const double corners[12] = { 5, 5, 5, 6, 5, 5, 6, 6, 6, 5, 6, 6 };
	for (int i = 0; i < 12; i++) {
		v.array_set_real(i, corners[i]);
	}
	quad->set_array(Surface::ARRAY_VERTEX, v);
	Variant idx(Variant::INT_ARRAY, 6);
	// Two triangles share the diagonal 0-2. The second one is corners 2, 3, 0, so its middle
	// vertex is corner 3, (5,6,6), which the last check reads.
	const int order[6] = { 0, 1, 2, 2, 3, 0 };
	for (int i = 0; i < 6; i++) {
		idx.array_set_int(i, order[i]);
	}
	quad->set_array(Surface::ARRAY_INDEX, idx);
	mesh->add_surface(quad);
	EXPECT_EQ(mesh->get_AABB(), Rect3(Vector3(5, 5, 5), Vector3(1, 1, 1)));
	DVector<Face3> faces = mesh->get_faces();
	ASSERT_EQ(faces.size(), 2);
	EXPECT_EQ(faces.get(1).vertex[1], Vector3(5, 6, 6));
}

} // namespace
