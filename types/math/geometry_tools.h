#ifndef TYPES_MATH_GEOMETRY_TOOLS_H
#define TYPES_MATH_GEOMETRY_TOOLS_H

#include "types/dvector.h"
#include "types/math/face3.h"
#include "types/math/vector3.h"
#include "types/typedefs.h"

// Per-face record of separate_objects.
struct _FaceClassify {
	struct _Link {
		int face;
		int edge;
		_Link() :
				face(-1), edge(-1) {}
	};

	bool valid; // all three edges shared with another face
	int group; // connected piece, -1 while unassigned
	_Link links[3]; // link k: the face sharing edge k (vertex k to k+1)
	Face3 face;

	_FaceClassify() :
			valid(false), group(-1) {}
};

// Operations on face soups.
class GeometryTools {
	static void _plot_face(Uint8 ***p_cell_status, int x, int y, int z, int len_x, int len_y, int len_z, const Vector3 &p_voxelsize, const Face3 &p_face);
	static void _mark_outside(Uint8 ***p_cell_status, int x, int y, int z, int len_x, int len_y, int len_z);
	static void _build_faces(Uint8 ***p_cell_status, int x, int y, int z, int len_x, int len_y, int len_z, DVector<Face3> &p_faces);
	static void _group_face(_FaceClassify *p_faces, int len, int p_index, int p_group);

public:
	// A closed, blocky shell around the faces: they are voxelized on a grid
	// of about one cell per unit (at most 50 per axis), the outside is
	// flood-filled, and the sides between outside cells and the rest become
	// the shell, wound so that clockwise normals point outward.
	static DVector<Face3> wrap_geometry(DVector<Face3> p_array);
	// The connected pieces of a closed mesh: faces are joined by edges they
	// share with opposite direction. Faces with an unshared edge are left
	// out; an edge shared by three or more faces gives the empty result.
	static DVector<DVector<Face3>> separate_objects(DVector<Face3> p_array);
};

#endif
