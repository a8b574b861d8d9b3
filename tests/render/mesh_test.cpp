/*
 * Checks how Mesh merges the boxes of its surfaces and collects their triangles, using surfaces
 * and meshes kept in plain memory. A test puts surfaces into a mesh, fills their public arrays and
 * calls get_AABB() or get_faces(), which read everything back through the overridden getters. The
 * fixture swaps the global mutex factory for the length of a test, so set-up and tear-down run in
 * mirrored order. The later tests override the length and count getters to state more, or less,
 * than is held.
 */
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

#include "drivers/sdl/mutex_sdl.h"
#include "render/mesh.h"
#include "support/error_capture.h"
#include "types/iapi/iapi_persist.h"
#include "types/vector.h"

namespace {

// A surface that holds its arrays as given, so the mesh's own algorithms
// can be checked without a device.
class FakeSurface : public Surface {
public:
	PrimitiveType primitive = PRIMITIVE_TRIANGLES;
	// Not derived from the arrays: a test that fills indices sets the index bit here itself.
	int format = FORMAT_ARRAY_VERTEX;
	std::vector<float> vertices;
	std::vector<int> indices;
	Rect3 aabb;

	void set(String, const Variant &) override {}
	Variant get(String) const override { return Variant(); }
	void get_property_list(List<PropertyInfo> *) const override {}
	void set_material(IRef<Material>) override {}
	IRef<Material> get_material() const override { return IRef<Material>(); }
	void set_array(ArrayType, const Variant &) override {}
	// Each call copies the vectors into a new Variant, so a test may change them between two calls
	// on the mesh. An empty array comes back as a nil Variant, just like a type that is not held.
	Variant get_array(ArrayType p_type) const override {
		if (p_type == ARRAY_VERTEX && !vertices.empty()) {
			Variant v(Variant::REAL_ARRAY, (int)vertices.size());
			for (size_t i = 0; i < vertices.size(); i++) {
				v.array_set_real((int)i, vertices[i]);
			}
			return v;
		}
		if (p_type == ARRAY_INDEX && !indices.empty()) {
			Variant v(Variant::INT_ARRAY, (int)indices.size());
			for (size_t i = 0; i < indices.size(); i++) {
				v.array_set_int((int)i, indices[i]);
			}
			return v;
		}
		return Variant();
	}
	// Three floats make a vertex, and the division drops an incomplete one.
	int get_array_len() const override { return (int)vertices.size() / 3; }
	int get_index_array_len() const override { return (int)indices.size(); }
	int get_format() const override { return format; }
	int get_flags() const override { return 0; }
	void get_custom_array_format_flags(unsigned char *) const override {}
	PrimitiveType get_primitive_type() const override { return primitive; }
	bool has_alpha() const override { return false; }
	void create(PrimitiveType, int, int, int, int, const unsigned char *) override {}
	Rect3 get_AABB() const override { return aabb; }
};

class FakeMesh : public Mesh {
public:
	Vector<IRef<Surface> > slots;

	void set(String, const Variant &) override {}
	Variant get(String) const override { return Variant(); }
	void get_property_list(List<PropertyInfo> *) const override {}
	// Growing leaves null references in the new slots, which is how a test gets an empty slot.
	void set_surface_count(int p_count) override { EXPECT_EQ(slots.resize(p_count), OK); }
	int get_surface_count() const override { return slots.size(); }
	void add_surface(IRef<Surface> p_surface) override { slots.push_back(p_surface); }
	void set_surface(int p_index, IRef<Surface> p_surface) override { slots[p_index] = p_surface; }
	IRef<Surface> get_surface(int p_index) const override { return slots[p_index]; }
};

class MeshTest : public ::testing::Test {
	// The factory is a process-wide pointer, so it is kept here and put back for whatever runs
	// next.
	Mutex *(*saved_mutex)() = nullptr;

protected:
	std::unique_ptr<IAPI_Persist> persist;
	IRef<FakeMesh> mesh;

	void SetUp() override {
		saved_mutex = Mutex::create_func;
		Mutex_SDL::set_as_default();
		persist.reset(new IAPI_Persist);
		mesh = IRef<FakeMesh>(memnew(FakeMesh));
	}
	void TearDown() override {
		// The mesh, and the surfaces it holds, are let go while persist still exists; the mutex
		// factory is restored last, after both are gone.
		mesh.clear();
		persist.reset();
		Mutex::create_func = saved_mutex;
	}

	// The mesh and the caller share the surface, so arrays filled in after this call are seen by
	// the mesh.
	IRef<FakeSurface> add(const Rect3 &p_box = Rect3()) {
		IRef<FakeSurface> s(memnew(FakeSurface));
		s->aabb = p_box;
		mesh->add_surface(s);
		return s;
	}
};

TEST_F(MeshTest, AABBWithoutSurfacesIsTheEmptyBoxAtTheOrigin) {
	EXPECT_EQ(mesh->get_AABB(), Rect3());
	EXPECT_EQ(mesh->get_faces().size(), 0);
}

TEST_F(MeshTest, AABBOfOneSurfaceAwayFromTheOriginIsThatBox) {
	Rect3 box(Vector3(5, 5, 5), Vector3(1, 1, 1));
	add(box);
	// A merge that started from an empty box at the origin would give position 0 and size 6 here.
	EXPECT_EQ(mesh->get_AABB(), box);
}

TEST_F(MeshTest, AABBMergesTheLaterSurfaces) {
	add(Rect3(Vector3(5, 5, 5), Vector3(1, 1, 1)));
	add(Rect3(Vector3(-2, 6, 5), Vector3(1, 3, 0.5)));
	// On x the boxes span -2 to 6, so 8; on y 5 to 9, so 4; on z the second (5 to 5.5) lies within
	// the first, so 1.
	EXPECT_EQ(mesh->get_AABB(), Rect3(Vector3(-2, 5, 5), Vector3(8, 4, 1)));
}

TEST_F(MeshTest, EmptySlotIsReportedAndSkipped) {
	// Slot 0 stays null and add() appends slot 1, so the merge has to start from the first surface
	// that exists, not from the first slot.
	mesh->set_surface_count(1);
	add(Rect3(Vector3(5, 5, 5), Vector3(1, 1, 1)));
	ErrorCapture errors;
	EXPECT_EQ(mesh->get_AABB(), Rect3(Vector3(5, 5, 5), Vector3(1, 1, 1)));
	EXPECT_EQ(errors.messages(), std::vector<std::string>({ "Condition ' !shared ' failed. returned: __null" }));
	errors.clear();
	EXPECT_EQ(mesh->get_faces().size(), 0);
	EXPECT_EQ(errors.messages(), std::vector<std::string>({ "Condition ' !shared ' failed. returned: __null" }));
}

TEST_F(MeshTest, IndexedSurfaceGivesTwoFacesSharingTwoCorners) {
	IRef<FakeSurface> s = add();
	s->format = Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_INDEX;
	s->vertices = { 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0 };
	// Corners 0 and 2 are the shared diagonal of the square. The second face starts at corner 2,
	// so the checks below also pin the order of the corners.
	s->indices = { 0, 1, 2, 2, 3, 0 };
	DVector<Face3> faces = mesh->get_faces();
	ASSERT_EQ(faces.size(), 2);
	Face3 a = faces.get(0), b = faces.get(1);
	EXPECT_EQ(a.vertex[0], Vector3(0, 0, 0));
	EXPECT_EQ(a.vertex[1], Vector3(1, 0, 0));
	EXPECT_EQ(a.vertex[2], Vector3(1, 1, 0));
	EXPECT_EQ(b.vertex[0], Vector3(1, 1, 0));
	EXPECT_EQ(b.vertex[1], Vector3(0, 1, 0));
	EXPECT_EQ(b.vertex[2], Vector3(0, 0, 0));
}

TEST_F(MeshTest, OnlyTrianglesContributeAndLeftoverPointsAreIgnored) {
	IRef<FakeSurface> strip = add();
	strip->primitive = Surface::PRIMITIVE_TRIANGLE_STRIP;
	// Four points would give one face if read as a plain list, so a count of 0 shows that the
	// strip is skipped for its type.
	strip->vertices = { 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0 };
	EXPECT_EQ(mesh->get_faces().size(), 0);

	IRef<FakeSurface> seven = add();
	// Point i is (i, 2i, -i). Points 0 to 5 make two faces and point 6 is left over, so the last
	// corner used is point 5, or (5, 10, -5).
	for (int i = 0; i < 7; i++) {
		seven->vertices.insert(seven->vertices.end(), { (float)i, (float)(2 * i), (float)(-i) });
	}
	DVector<Face3> faces = mesh->get_faces();
	ASSERT_EQ(faces.size(), 2);
	EXPECT_EQ(faces.get(1).vertex[2], Vector3(5, 10, -5));
}

// What a surface states of its lengths and holds in its index array is
// taken within what its arrays hold: a length of INT_MAX walks the three
// vertices there are, and an index whose triple would wrap in int reads as
// one outside the vertices (reported), never as another element.
TEST_F(MeshTest, StatedLengthsAndIndicesPastTheArraysReadNothingElse) {
	// Separates what a surface states from what it holds: both lengths return claimed, while
	// get_array() still gives the real arrays.
	class Claiming : public FakeSurface {
	public:
		int claimed = 0;
		int get_array_len() const override { return claimed; }
		int get_index_array_len() const override { return claimed; }
	};
	IRef<Claiming> s(memnew(Claiming));
	mesh->add_surface(s);
	s->vertices = { 0, 0, 0, 1, 0, 0, 1, 1, 0 };
	s->claimed = INT_MAX;
	DVector<Face3> faces = mesh->get_faces();
	ASSERT_EQ(faces.size(), 1);
	EXPECT_EQ(faces.get(0).vertex[2], Vector3(1, 1, 0));

	s->format = Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_INDEX;
	// 715827882 * 3 is INT_MAX - 1, so only its third component would overflow; INT_MAX * 3 would
	// wrap to the positive 2147483645; -1 lies below the array. The stated length is still
	// INT_MAX, yet the six indices give just two faces.
	s->indices = { 0, 715827882, INT_MAX, 1, -1, 2 };
	ErrorCapture errors;
	faces = mesh->get_faces();
	ASSERT_EQ(faces.size(), 2);
	EXPECT_EQ(faces.get(0).vertex[0], Vector3(0, 0, 0));
	// An outside index does not drop its face: that corner becomes the zero vector and the others
	// keep their values.
	EXPECT_EQ(faces.get(0).vertex[1], Vector3());
	EXPECT_EQ(faces.get(0).vertex[2], Vector3());
	EXPECT_EQ(faces.get(1).vertex[0], Vector3(1, 0, 0));
	EXPECT_EQ(faces.get(1).vertex[2], Vector3(1, 1, 0));
	// Three reads of each of the three outside indices, each reported.
	EXPECT_EQ(errors.messages().size(), 9u);
}

// A mesh that states more slots than any mesh holds, or fewer than none,
// is walked within 0 to MAX_SURFACES: its box and faces are those of the
// slots there can be.
TEST_F(MeshTest, AStatedSurfaceCountIsWalkedWithinTheBound) {
	class Claiming : public FakeMesh {
	public:
		int claimed = 0;
		mutable int asked = 0;
		int get_surface_count() const override { return claimed; }
		IRef<Surface> get_surface(int p_index) const override {
			// Counted before the bounds test, so requests for slots that do not exist count too.
			// Those get a null reference, since indexing slots there would run past its end.
			asked++;
			return p_index < slots.size() ? slots[p_index] : IRef<Surface>();
		}
	};
	IRef<Claiming> claiming(memnew(Claiming));
	IRef<FakeSurface> s(memnew(FakeSurface));
	s->aabb = Rect3(Vector3(1, 2, 3), Vector3(1, 1, 1));
	claiming->add_surface(s);
	ErrorCapture errors;
	for (int claimed : { INT_MAX, INT_MIN, -1 }) {
		claiming->claimed = claimed;
		claiming->asked = 0;
		// The one real surface is in slot 0, so a walk cut to the bound still finds its box, while
		// a negative count visits no slot and leaves the default box.
		EXPECT_EQ(claiming->get_AABB(), claimed > 0 ? s->aabb : Rect3()) << claimed;
		EXPECT_EQ(claiming->get_faces().size(), 0) << claimed;
		// The two calls above each walk the slots, hence twice the bound; a negative count must
		// not ask for even one.
		EXPECT_EQ(claiming->asked, claimed > 0 ? 2 * (int)Mesh::MAX_SURFACES : 0) << claimed;
	}
}

} // namespace
