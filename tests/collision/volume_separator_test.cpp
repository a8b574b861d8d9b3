/*
 * Exercises the manager that picks a separator for a pair of volumes, and the projection test that
 * separators use to find the axis of least overlap. The manager tests register KindSeparator
 * stubs, then look up or separate a pair and read the stubs' counters to see which were asked and
 * which ran. Contacts travel from the stub's separate into a ContactRecorder, while errors and
 * timing areas are observed through ErrorCapture and the physics_area functions. The projection
 * tests call test_projection directly and follow the best depth and axis it carries from call to
 * call.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "collision/ellipsoid_volume.h"
#include "collision/plane_volume.h"
#include "collision/sphere_volume.h"
#include "collision/volume_separator.h"
#include "collision_test_util.h"
#include "support/error_capture.h"
#include "types/performance_metrics.h"

namespace {

// A separator that takes pairs of given kinds, records its calls and hands
// the receiver one contact made of the two centres.
class KindSeparator : public VolumeSeparator {
public:
	std::string name;
	int kind_A, kind_B;
	// The recording fields are mutable because handles and separate are const overrides.
	mutable int handles_calls = 0;
	mutable int separate_calls = 0;
	// These hold the addresses of the caller's matrices, not copies, so they are for comparison
	// only and must not be followed once those matrices are gone.
	mutable const Matrix4 *seen_A_transform = nullptr;
	mutable const Matrix4 *seen_B_transform = nullptr;
	mutable std::vector<std::string> open_areas_seen;

	KindSeparator(const char *p_name, int p_kind_A, int p_kind_B) :
			name(p_name), kind_A(p_kind_A), kind_B(p_kind_B) {}

	String get_name() const override { return String(name.c_str()); }
	bool handles(const Volume &p_A, const Volume &p_B) const override {
		handles_calls++;
		// The match depends on order: a sphere and plane stub refuses plane and sphere.
		return p_A.get_volume_type() == kind_A && p_B.get_volume_type() == kind_B;
	}
	void separate(const Volume &p_A, const Matrix4 &p_A_transform, const Volume &p_B, const Matrix4 &p_B_transform, VolumeContactHandler *p_handler) const override {
		separate_calls++;
		seen_A_transform = &p_A_transform;
		seen_B_transform = &p_B_transform;
		VolumeContact c;
		c.point_A = p_A.get_center(p_A_transform);
		c.point_B = p_B.get_center(p_B_transform);
		p_handler->add_contact(c, true);
	}
};

TEST(VolumeSeparatorManager, FirstRegisteredMatchWins) {
	KindSeparator sphere_sphere("SphereSphere", Volume::SPHERE, Volume::SPHERE);
	KindSeparator also_sphere_sphere("Second", Volume::SPHERE, Volume::SPHERE);
	KindSeparator sphere_plane("SpherePlane", Volume::SPHERE, Volume::PLANE);
	VolumeSeparatorManager manager;
	EXPECT_EQ(0, manager.get_volume_separator_count());
	// The manager works with the very objects registered here, which the test keeps owning; they
	// are declared before it and so outlive it.
	manager.register_volume_separator(&sphere_plane);
	manager.register_volume_separator(&sphere_sphere);
	manager.register_volume_separator(&also_sphere_sphere);
	EXPECT_EQ(3, manager.get_volume_separator_count());

	SphereVolume sphere(1);
	PlaneVolume plane(Plane(0, 1, 0, 0));
	// sphere_plane is asked first and refuses, then sphere_sphere accepts and the search stops
	// there.
	EXPECT_EQ(&sphere_sphere, manager.find_separator(sphere, sphere));
	EXPECT_EQ(&sphere_plane, manager.find_separator(sphere, plane));
	// This has to be checked before the reversed lookup below, because a lookup without a match
	// goes on to ask this separator too.
	EXPECT_EQ(0, also_sphere_sphere.handles_calls);
	// The order of the pair matters; the manager never tries the other.
	ErrorCapture cap;
	EXPECT_EQ(nullptr, manager.find_separator(plane, sphere));
	EXPECT_EQ(0u, cap.count()); // the lookup itself reports nothing
}

TEST(VolumeSeparatorManager, NinthRegistrationIsRefused) {
	std::vector<std::unique_ptr<KindSeparator>> separators;
	VolumeSeparatorManager manager;
	for (int i = 0; i < 9; i++) {
		separators.emplace_back(new KindSeparator("S", Volume::PILL, Volume::PILL));
	}
	for (int i = 0; i < 8; i++) {
		manager.register_volume_separator(separators[i].get());
	}
	EXPECT_EQ(8, manager.get_volume_separator_count());
	// Its kinds differ from those of the eight registered stubs, so a sphere pair could only be
	// matched by this one. A null result below therefore shows that it was not stored.
	KindSeparator ninth("Ninth", Volume::SPHERE, Volume::SPHERE);
	// Starting the capture after the eight accepted registrations ties the single expected report
	// to the refused one.
	ErrorCapture cap;
	manager.register_volume_separator(&ninth);
	ASSERT_EQ(1u, cap.count());
	EXPECT_EQ("Condition ' volume_separator_count >=MAX_VOLUME_SEPARATORS ' failed.", cap.last());
	EXPECT_EQ("collision/volume_separator.cpp", cap.reports()[0].file);
	EXPECT_EQ(8, manager.get_volume_separator_count());
	SphereVolume sphere(1);
	EXPECT_EQ(nullptr, manager.find_separator(sphere, sphere));
	EXPECT_EQ(0, ninth.handles_calls);
}

TEST(VolumeSeparatorManager, SeparateRunsTheMatchWithTheCallersArguments) {
	KindSeparator pills("PillPill", Volume::PILL, Volume::PILL);
	KindSeparator sphere_ellipsoid("SphereEllipsoid", Volume::SPHERE, Volume::ELLIPSOID);
	VolumeSeparatorManager manager;
	manager.register_volume_separator(&pills);
	manager.register_volume_separator(&sphere_ellipsoid);

	SphereVolume sphere(1);
	EllipsoidVolume ellipsoid(Vector3(1, 2, 3));
	Matrix4 ta, tb;
	ta.set_translation(Vector3(1, 2, 3));
	tb.set_translation(Vector3(4, 5, 6));
	ContactRecorder recorder;
	ScopedClock clock;
	// The counts are taken beforehand and compared as differences, so bookings made earlier do not
	// matter. The inner area's name is the outer one followed by a space and the separator's
	// get_name.
	int outer = physics_area_count("VolumeSeparatorManager separate");
	int inner = physics_area_count("VolumeSeparatorManager separate SphereEllipsoid");
	ErrorCapture cap;
	manager.separate(sphere, ta, ellipsoid, tb, &recorder);
	EXPECT_EQ(0u, cap.count());
	EXPECT_EQ(0, pills.separate_calls);
	EXPECT_EQ(1, sphere_ellipsoid.separate_calls);
	// Comparing addresses proves that the caller's own matrices reach the separator, in the same A
	// and B order.
	EXPECT_EQ(&ta, sphere_ellipsoid.seen_A_transform);
	EXPECT_EQ(&tb, sphere_ellipsoid.seen_B_transform);
	ASSERT_EQ(1u, recorder.contacts.size());
	EXPECT_EQ(Vector3(1, 2, 3), recorder.contacts[0].point_A);
	EXPECT_EQ(Vector3(4, 5, 6), recorder.contacts[0].point_B);

	// Both timing areas were booked once and closed.
	EXPECT_EQ(outer + 1, physics_area_count("VolumeSeparatorManager separate"));
	EXPECT_EQ(inner + 1, physics_area_count("VolumeSeparatorManager separate SphereEllipsoid"));
	EXPECT_FALSE(physics_area_open("VolumeSeparatorManager separate"));
	EXPECT_FALSE(physics_area_open("VolumeSeparatorManager separate SphereEllipsoid"));
}

TEST(VolumeSeparatorManager, SeparateWithoutAMatchReportsAndClosesTheOuterArea) {
	KindSeparator pills("PillPill", Volume::PILL, Volume::PILL);
	VolumeSeparatorManager manager;
	manager.register_volume_separator(&pills);
	SphereVolume sphere(1);
	ContactRecorder recorder;
	ScopedClock clock;
	int outer = physics_area_count("VolumeSeparatorManager separate");
	ErrorCapture cap;
	// The only registered stub takes pills, so this sphere pair finds no match: one error is
	// reported, no contact is added, and the outer area must still be closed on that early way
	// out.
	manager.separate(sphere, Matrix4(), sphere, Matrix4(), &recorder);
	ASSERT_EQ(1u, cap.count());
	EXPECT_EQ("No Separator Found", cap.last());
	EXPECT_EQ("collision/volume_separator.cpp", cap.reports()[0].file);
	EXPECT_TRUE(recorder.contacts.empty());
	EXPECT_EQ(outer + 1, physics_area_count("VolumeSeparatorManager separate"));
	EXPECT_FALSE(physics_area_open("VolumeSeparatorManager separate"));
	// An empty manager does the same.
	VolumeSeparatorManager empty;
	// Clearing the first report ensures that the message read below comes from the empty manager.
	cap.clear();
	empty.separate(sphere, Matrix4(), sphere, Matrix4(), &recorder);
	EXPECT_EQ("No Separator Found", cap.last());
}

struct ProjectionRow {
	const char *what;
	// The intervals covered by A and B along the axis. The two candidate depths are max_A - min_B
	// and max_B - min_A, and the smaller one counts. For A 0 to 4 and B 1 to 2 they are 3 and 2,
	// so the depth is 2 with +axis; the first being smaller, or a tie, gives -axis.
	float min_A, max_A, min_B, max_B;
	// The depth carried in from earlier axes. It is replaced only by a strictly smaller one: with
	// 0.25 carried in, a depth of 0.1 replaces it, while 0.25 and 0.5 leave it alone. The 1e15 in
	// the rows exceeds any depth here, so the first overlap wins.
	float best_in;
	// Touching intervals count as overlapping with depth 0. A gap gives false and leaves both best
	// values as they were.
	bool overlap;
	float best_out;
	float axis_sign; // +1: +axis, -1: -axis, 0: best_axis untouched
};

TEST(VolumeSeparator, TestProjection) {
	const ProjectionRow rows[] = {
		{ "B overlaps A's top", 0, 1, 0.75f, 2, 1e15f, true, 0.25f, -1 },
		{ "B overlaps A's bottom", 0, 1, -2, 0.25f, 1e15f, true, 0.25f, +1 },
		{ "touching above", 0, 1, 1, 2, 1e15f, true, 0, -1 },
		{ "touching below", 0, 1, -1, 0, 1e15f, true, 0, +1 },
		{ "equal depths both ways", 0, 1, 0, 1, 1e15f, true, 1, -1 },
		{ "B inside A", 0, 4, 1, 2, 1e15f, true, 2, +1 },
		{ "not deeper than the best so far", 0, 1, 0.75f, 2, 0.25f, true, 0.25f, 0 },
		{ "deeper than the best so far", 0, 1, 0.5f, 2, 0.25f, true, 0.25f, 0 },
		{ "shallower than the best so far", 0, 1, 0.9f, 2, 0.25f, true, 0.1f, -1 },
		{ "B beyond A", 0, 1, 1.001f, 2, 1e15f, false, 1e15f, 0 },
		{ "B before A", 0, 1, -2, -0.001f, 1e15f, false, 1e15f, 0 },
	};
	KindSeparator separator("Any", Volume::SPHERE, Volume::SPHERE);
	// A unit vector, since 0.36 + 0.64 = 1, with two unequal components so that a swapped or
	// wrongly signed one shows up.
	const Vector3 axis(0, 0.6f, 0.8f);
	// A marker that equals neither the axis nor its negative, so any write to best_axis is
	// noticed.
	const Vector3 untouched(7, 7, 7);
	for (const ProjectionRow &row : rows) {
		SCOPED_TRACE(row.what);
		float best = row.best_in;
		Vector3 best_axis = untouched;
		EXPECT_EQ(row.overlap, separator.test_projection(axis, best, best_axis, row.min_A, row.max_A, row.min_B, row.max_B));
		EXPECT_FLOAT_EQ(row.best_out, best);
		if (row.axis_sign == 0) {
			EXPECT_EQ(untouched, best_axis);
		} else {
			EXPECT_EQ(axis * row.axis_sign, best_axis);
		}
	}
}

TEST(VolumeSeparator, TestProjectionFirstOfEquallyDeepAxesWins) {
	KindSeparator separator("Any", Volume::SPHERE, Volume::SPHERE);
	float best = 1e15f;
	Vector3 best_axis;
	ASSERT_TRUE(separator.test_projection(Vector3(1, 0, 0), best, best_axis, 0, 1, 0.5f, 2));
	// Both axes give a depth of 1 - 0.5 = 0.5. The second is not strictly smaller, so the negated
	// x axis stays, and the order in which axes are tested decides the result on ties.
	ASSERT_TRUE(separator.test_projection(Vector3(0, 1, 0), best, best_axis, 0, 1, 0.5f, 2));
	EXPECT_EQ(Vector3(-1, 0, 0), best_axis);
	EXPECT_FLOAT_EQ(0.5f, best);
}

} // namespace
