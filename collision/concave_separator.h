#ifndef COLLISION_CONCAVE_SEPARATOR_H
#define COLLISION_CONCAVE_SEPARATOR_H

#include "collision/gjk_separator.h"
#include "collision/triangle_volume.h"

class ConvexPolygonVolume;
class SphereVolume;
class PillVolume;

// Pairs with a concave volume (a triangle mesh). The mesh is never taken as
// a whole: it hands over the triangles whose leaf boxes meet the other
// volume's world box, and each triangle is tested on its own as a convex
// triangle. Spheres, pills and convex polygons have their own triangle
// tests; any other kind goes through a triangle volume and the portal
// separator. Two meshes give nothing.
//
// The fields below the handler are scratch of the call in progress, read by
// the triangle callbacks: one call at a time, and no callback may lead back
// into the same separator.
class ConcaveSeparator : public VolumeSeparator {
	mutable VolumeContactHandler *handler;
	mutable const ConvexPolygonVolume *convex_polygon;
	mutable Matrix4 convex_polygon_transform;
	mutable const SphereVolume *sphere;
	mutable Vector3 sphere_center;
	mutable float sphere_radius;
	// The mesh is the pair's second volume: contacts are listed the other
	// way round.
	mutable bool swapped;
	mutable const PillVolume *pill;
	mutable Matrix4 pill_transform;
	mutable TriangleVolume triangle_volume;
	GJK_Separator gjk_separator;
	mutable const Volume *other_volume;
	mutable Matrix4 other_transform;

	void _deliver(const Vector3 *p_triangle_points, int p_triangle_count, const Vector3 *p_other_points, int p_other_count) const;

public:
	String get_name() const override;
	// True when either volume is concave.
	bool handles(const Volume &p_A, const Volume &p_B) const override;
	void separate(const Volume &p_A, const Matrix4 &p_A_transform, const Volume &p_B, const Matrix4 &p_B_transform, VolumeContactHandler *p_handler) const override;

	// Called by the mesh walk with one world triangle and its world normal
	// normalize((V0 - V2) x (V0 - V1)).
	void triangle_callback_sphere(const Face3 &p_face, const Vector3 &p_normal) const;
	void triangle_callback_pill(const Face3 &p_face, const Vector3 &p_normal) const;
	void triangle_callback_convex_polygon(const Face3 &p_face, const Vector3 &p_normal) const;
	void triangle_callback_generic(const Face3 &p_face, const Vector3 &p_normal) const;

	ConcaveSeparator();

private:
	ConcaveSeparator(const ConcaveSeparator &) = delete;
	ConcaveSeparator &operator=(const ConcaveSeparator &) = delete;
};

#endif
