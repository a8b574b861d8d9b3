/*
 * Rebuilds a triangle soup as a closed voxel shell, and splits a mesh into its connected closed
 * parts. For the shell, wrap_geometry lays a grid over the bounding box, _plot_face marks the
 * cells that faces touch, _mark_outside floods inwards from the border, and _build_faces emits
 * quads wherever a cell the flood did not reach meets the outside. These passes share one byte per
 * cell and must run in that order. For the split, separate_objects links faces along shared edges
 * and _group_face spreads a group number over those links.
 */
#include "types/math/geometry_tools.h"

#include "os/memory.h"
#include "types/math/rect3.h"
#include "types/print_string.h"
#include "types/string/ustring.h"

namespace {

// Cell byte of the voxel grid.
enum {
	CELL_SOLID = 1,
	CELL_EXTERIOR = 2,
	// Bits 0 and 1 are flags, bits 2 to 4 hold the cursor (0 to 7) and bits 5 to 7 the way back,
	// so the three fields fill the byte without overlap.
	CELL_CURSOR_SHIFT = 2,
	CELL_CURSOR_MASK = 0x1c,
	CELL_BACK_SHIFT = 5,
	CELL_BACK_MASK = 0xe0,
	// The way back codes: how the fill stepped into a cell.
	BACK_STEPPED_NEG_Y = 1,
	BACK_STEPPED_POS_Y = 2,
	BACK_STEPPED_NEG_X = 3,
	BACK_STEPPED_POS_X = 4,
	BACK_STEPPED_NEG_Z = 5,
	BACK_STEPPED_POS_Z = 6,
	BACK_START = 7,
	CURSOR_DONE = 7,
};

// Cells per axis: about one per unit, never more than 50.
const int MAX_CELLS_PER_AXIS = 50;

int cells_for_size(float p_size) {
	// Comparing as float first keeps a huge size away from the int conversion, which would be
	// undefined. A size of 12.7 gives 13 cells, 49.9 gives 50 and 200 also gives 50.
	if (p_size < (float)MAX_CELLS_PER_AXIS) {
		return (int)p_size + 1; // the size is at least 0.02 after growing
	}
	return MAX_CELLS_PER_AXIS;
}

String num_text(float p_value) {
	return String::num((double)p_value, -1);
}

// The text forms of a box ("x, y, z:sx, sy, sz") and of a vector.
String vector_text(const Vector3 &p_v) {
	return num_text(p_v.x) + ", " + num_text(p_v.y) + ", " + num_text(p_v.z);
}

String aabb_text(const Rect3 &p_aabb) {
	return vector_text(p_aabb.pos) + ":" + vector_text(p_aabb.size);
}

Vector3 mul(const Vector3 &p_a, const Vector3 &p_b) {
	return Vector3(p_a.x * p_b.x, p_a.y * p_b.y, p_a.z * p_b.z);
}

// Accepts a half-built grid: null rows and columns are skipped, which alloc_grid relies on when it
// gives up midway.
void free_grid(Uint8 ***p_cells, int p_len_x, int p_len_y) {
	if (!p_cells) {
		return;
	}
	for (int i = 0; i < p_len_x; i++) {
		if (!p_cells[i]) {
			continue;
		}
		for (int j = 0; j < p_len_y; j++) {
			if (p_cells[i][j]) {
				memdelete_arr(p_cells[i][j]);
			}
		}
		memdelete_arr(p_cells[i]);
	}
	memdelete_arr(p_cells);
}

// A zeroed [x][y][z] byte grid, or null (after the allocator's report) when
// memory runs out.
Uint8 ***alloc_grid(int p_len_x, int p_len_y, int p_len_z) {
	Uint8 ***cells = memnew_arr_template<Uint8 **>(p_len_x, "wrap_geometry cells x");
	if (!cells) {
		return nullptr;
	}
	// The pointers are nulled before any row is allocated, so that free_grid can tell which ones
	// exist if a later allocation fails.
	for (int i = 0; i < p_len_x; i++) {
		cells[i] = nullptr;
	}
	for (int i = 0; i < p_len_x; i++) {
		cells[i] = memnew_arr_template<Uint8 *>(p_len_y, "wrap_geometry cells y");
		if (!cells[i]) {
			free_grid(cells, p_len_x, p_len_y);
			return nullptr;
		}
		for (int j = 0; j < p_len_y; j++) {
			cells[i][j] = nullptr;
		}
		for (int j = 0; j < p_len_y; j++) {
			cells[i][j] = memnew_arr_template<Uint8>(p_len_z, "wrap_geometry cells z");
			if (!cells[i][j]) {
				free_grid(cells, p_len_x, p_len_y);
				return nullptr;
			}
			for (int k = 0; k < p_len_z; k++) {
				cells[i][j][k] = 0;
			}
		}
	}
	return cells;
}

} // namespace

// Recursive subdivision: a block the face misses is dropped whole, and one it touches is split
// until single cells remain. The face must already be relative to the grid's corner, since the
// block's box starts at index times voxel size.
void GeometryTools::_plot_face(Uint8 ***p_cell_status, int x, int y, int z, int len_x, int len_y, int len_z, const Vector3 &p_voxelsize, const Face3 &p_face) {
	Rect3 aabb(mul(Vector3((float)x, (float)y, (float)z), p_voxelsize), mul(Vector3((float)len_x, (float)len_y, (float)len_z), p_voxelsize));
	if (!p_face.intersects_aabb(aabb)) {
		return;
	}

	if (len_x == 1 && len_y == 1 && len_z == 1) {
		// This overwrites the whole byte, fill state included, so plotting has to be finished
		// before _mark_outside runs.
		p_cell_status[x][y][z] = CELL_SOLID;
		return;
	}

	// Halve every axis that can be halved; the lower part first.
	int div_x = len_x > 1 ? 2 : 1;
	// An odd length splits unevenly but without gap or overlap: 5 cells become 2 and 3. Both parts
	// hold at least one cell, so the recursion ends, after at most 6 halvings for 50 cells.
	int div_y = len_y > 1 ? 2 : 1;
	int div_z = len_z > 1 ? 2 : 1;

	for (int i = 0; i < div_x; i++) {
		int nx = x;
		int nlen_x = len_x;
		if (div_x == 2) {
			int half = len_x / 2;
			nx = i == 0 ? x : x + half;
			nlen_x = i == 0 ? half : len_x - half;
		}
		for (int j = 0; j < div_y; j++) {
			int ny = y;
			int nlen_y = len_y;
			if (div_y == 2) {
				int half = len_y / 2;
				ny = j == 0 ? y : y + half;
				nlen_y = j == 0 ? half : len_y - half;
			}
			for (int k = 0; k < div_z; k++) {
				int nz = z;
				int nlen_z = len_z;
				if (div_z == 2) {
					int half = len_z / 2;
					nz = k == 0 ? z : z + half;
					nlen_z = k == 0 ? half : len_z - half;
				}
				_plot_face(p_cell_status, nx, ny, nz, nlen_x, nlen_y, nlen_z, p_voxelsize, p_face);
			}
		}
	}
}

void GeometryTools::_mark_outside(Uint8 ***p_cell_status, int x, int y, int z, int len_x, int len_y, int len_z) {
	if (p_cell_status[x][y][z] & (CELL_SOLID | CELL_EXTERIOR)) {
		return;
	}

	// Depth-first fill whose whole state lives in the cell bytes: each cell
	// keeps which neighbour it tried last and how the fill came in.
	p_cell_status[x][y][z] = BACK_START << CELL_BACK_SHIFT;

	while (true) {
		Uint8 &c = p_cell_status[x][y][z];
		// A cursor of 0 means the cell has just been entered. Marking it at once keeps the fill
		// from stepping into it again from a neighbour.
		if ((c & CELL_CURSOR_MASK) == 0) {
			c |= CELL_EXTERIOR;
		}
		int cursor = (c & CELL_CURSOR_MASK) >> CELL_CURSOR_SHIFT;

		if (cursor < CURSOR_DONE) {
			cursor++;
			// The advanced cursor is stored before the step, so when the fill comes back to this
			// cell it goes on with the next neighbour.
			c = (Uint8)((c & ~CELL_CURSOR_MASK) | (cursor << CELL_CURSOR_SHIFT));

			int nx = x, ny = y, nz = z;
			int back = 0;
			switch (cursor) {
				case 1:
					ny++;
					back = BACK_STEPPED_POS_Y;
					break;
				case 2:
					ny--;
					back = BACK_STEPPED_NEG_Y;
					break;
				case 3:
					nx++;
					back = BACK_STEPPED_POS_X;
					break;
				case 4:
					nx--;
					back = BACK_STEPPED_NEG_X;
					break;
				case 5:
					nz++;
					back = BACK_STEPPED_POS_Z;
					break;
				case 6:
					nz--;
					back = BACK_STEPPED_NEG_Z;
					break;
				default:
					continue; // cursor 7: nothing left to try, go back next pass
			}

			if (nx < 0 || nx >= len_x || ny < 0 || ny >= len_y || nz < 0 || nz >= len_z) {
				continue;
			}
			Uint8 &n = p_cell_status[nx][ny][nz];
			if (n & (CELL_SOLID | CELL_EXTERIOR)) {
				continue;
			}
			// The byte of an unvisited open cell is 0, so OR is enough to set the way back and the
			// cursor starts at 0.
			n |= (Uint8)(back << CELL_BACK_SHIFT);
			x = nx;
			y = ny;
			z = nz;
			continue;
		}

		// All neighbours are tried, so the step that led here is undone: a cell entered by y++
		// holds BACK_STEPPED_POS_Y and is left by y--.
		switch ((c & CELL_BACK_MASK) >> CELL_BACK_SHIFT) {
			case BACK_STEPPED_NEG_Y:
				y++;
				break;
			case BACK_STEPPED_POS_Y:
				y--;
				break;
			case BACK_STEPPED_NEG_X:
				x++;
				break;
			case BACK_STEPPED_POS_X:
				x--;
				break;
			case BACK_STEPPED_NEG_Z:
				z++;
				break;
			case BACK_STEPPED_POS_Z:
				z--;
				break;
			default:
				return; // back at the seed
		}
	}
}

void GeometryTools::_build_faces(Uint8 ***p_cell_status, int x, int y, int z, int len_x, int len_y, int len_z, DVector<Face3> &p_faces) {
	// Whatever the fill did not reach counts as inside, both solid cells and enclosed hollows, so
	// cavities produce no faces.
	if (p_cell_status[x][y][z] & CELL_EXTERIOR) {
		return;
	}

	// Sides in the order +x, +y, +z, -x, -y, -z: the neighbour's offset and
	// the quad's corners, wound so that the clockwise normal points out.
	static const int side_offset[6][3] = {
		{ 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { -1, 0, 0 }, { 0, -1, 0 }, { 0, 0, -1 }
	};
	static const int quad[6][4][3] = {
		{ { 1, 1, 1 }, { 1, 1, 0 }, { 1, 0, 0 }, { 1, 0, 1 } },
		{ { 1, 1, 1 }, { 0, 1, 1 }, { 0, 1, 0 }, { 1, 1, 0 } },
		{ { 1, 1, 1 }, { 1, 0, 1 }, { 0, 0, 1 }, { 0, 1, 1 } },
		{ { 0, 0, 0 }, { 0, 1, 0 }, { 0, 1, 1 }, { 0, 0, 1 } },
		{ { 0, 0, 0 }, { 0, 0, 1 }, { 1, 0, 1 }, { 1, 0, 0 } },
		{ { 0, 0, 0 }, { 1, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 } },
	};

	for (int s = 0; s < 6; s++) {
		int nx = x + side_offset[s][0];
		int ny = y + side_offset[s][1];
		int nz = z + side_offset[s][2];
		// The bounds are tested first, because the neighbour's byte may be read only inside the
		// grid. A solid cell at the border gets a side there, which closes the shell.
		bool open = nx < 0 || nx >= len_x || ny < 0 || ny >= len_y || nz < 0 || nz >= len_z ||
				(p_cell_status[nx][ny][nz] & CELL_EXTERIOR);
		if (!open) {
			continue;
		}
		Vector3 q[4];
		for (int k = 0; k < 4; k++) {
			q[k] = Vector3((float)(x + quad[s][k][0]), (float)(y + quad[s][k][1]), (float)(z + quad[s][k][2]));
		}
		// The two triangles share the diagonal from corner 0 to corner 2 and keep the quad's
		// winding. Coordinates are still in cell units.
		p_faces.push_back(Face3(q[0], q[1], q[2]));
		p_faces.push_back(Face3(q[2], q[3], q[0]));
	}
}

DVector<Face3> GeometryTools::wrap_geometry(DVector<Face3> p_array) {
	DVectorRead<Face3> guard(p_array);
	const Face3 *faces = guard.ptr();
	int face_count = guard.size();

	Rect3 global_aabb;
	for (int i = 0; i < face_count; i++) {
		if (i == 0) {
			global_aabb = faces[i].get_aabb();
		} else {
			global_aabb.merge_with(faces[i].get_aabb());
		}
	}

	// Growing gives flat geometry some thickness: a size of 0 becomes 0.02 and gets one cell,
	// where otherwise the voxel size would be 0.
	global_aabb.grow_by(0.01f);
	print_line("AABB Size: " + aabb_text(global_aabb));

	int len_x = cells_for_size(global_aabb.size.x);
	int len_y = cells_for_size(global_aabb.size.y);
	int len_z = cells_for_size(global_aabb.size.z);
	// The cells fill the box exactly: a size of 12.7 gives 13 cells of about 0.977, and 200 gives
	// 50 cells of 4.
	Vector3 voxelsize(global_aabb.size.x / len_x, global_aabb.size.y / len_y, global_aabb.size.z / len_z);
	print_line("voxelsize: " + vector_text(voxelsize));

	DVector<Face3> wrapped;
	Uint8 ***cells = alloc_grid(len_x, len_y, len_z);
	if (!cells) {
		return wrapped;
	}

	for (int i = 0; i < face_count; i++) {
		Face3 f = faces[i];
		for (int j = 0; j < 3; j++) {
			f.vertex[j] = f.vertex[j] - global_aabb.pos;
		}
		_plot_face(cells, 0, 0, 0, len_x, len_y, len_z, voxelsize, f);
	}

	// Seed the outside fill from every boundary cell.
	for (int i = 0; i < len_x; i++) {
		for (int j = 0; j < len_y; j++) {
			// Solid cells can cut the border into separate regions, so one seed would not do.
			// Seeds that are solid or already reached return at once.
			_mark_outside(cells, i, j, 0, len_x, len_y, len_z);
			_mark_outside(cells, i, j, len_z - 1, len_x, len_y, len_z);
		}
	}
	for (int i = 0; i < len_z; i++) {
		for (int j = 0; j < len_y; j++) {
			_mark_outside(cells, 0, j, i, len_x, len_y, len_z);
			_mark_outside(cells, len_x - 1, j, i, len_x, len_y, len_z);
		}
	}
	for (int i = 0; i < len_x; i++) {
		for (int j = 0; j < len_z; j++) {
			_mark_outside(cells, i, 0, j, len_x, len_y, len_z);
			_mark_outside(cells, i, len_y - 1, j, len_x, len_y, len_z);
		}
	}

	// This needs the finished fill, since an outside cell not yet marked would be taken for part
	// of the body.
	for (int i = 0; i < len_x; i++) {
		for (int j = 0; j < len_y; j++) {
			for (int k = 0; k < len_z; k++) {
				_build_faces(cells, i, j, k, len_x, len_y, len_z, wrapped);
			}
		}
	}

	free_grid(cells, len_x, len_y);

	// Back from cell units to the faces' space.
	int wrapped_count = wrapped.size();
	if (wrapped_count > 0) {
		DVectorWrite<Face3> out(wrapped);
		Face3 *w = out.ptr();
		for (int i = 0; i < wrapped_count; i++) {
			for (int j = 0; j < 3; j++) {
				// Undoes the shift and the scale: corner index 13 times 0.977 is 12.7 again, the
				// far side of the grown box.
				w[i].vertex[j] = mul(w[i].vertex[j], voxelsize) + global_aabb.pos;
			}
		}
	}
	return wrapped;
}

void GeometryTools::_group_face(_FaceClassify *p_faces, int len, int p_index, int p_group) {
	// The depth-first walk over shared edges, with an explicit stack so that
	// large meshes cannot exhaust the call stack. It visits faces in the
	// same order as the plain recursion: links 0, 1, 2 of each face, and a
	// face with a bad link stops following its remaining links.
	if (p_index < 0 || p_index >= len || p_faces[p_index].group >= 0) {
		return;
	}
	struct Frame {
		int face;
		int next_link;
	};
	// A face gets its group before it is pushed and grouped faces are not pushed again, so len
	// frames are enough.
	Frame *stack = memnew_arr_template<Frame>(len, "separate_objects stack");
	ERR_FAIL_COND(!stack, "!stack");
	int depth = 0;
	p_faces[p_index].group = p_group;
	stack[depth++] = { p_index, 0 };

	while (depth > 0) {
		Frame &top = stack[depth - 1];
		if (top.next_link == 3) {
			depth--;
			continue;
		}
		int link = p_faces[top.face].links[top.next_link].face;
		// Advanced before any push, so that the walk resumes at the next link once the linked face
		// is finished.
		top.next_link++;
		if (link < 0 || link >= len) {
			print_error(__FILE__, __LINE__, "Index p_faces[p_index].links[i].face out of size (len).");
			depth--;
			continue;
		}
		if (p_faces[link].group >= 0) {
			continue;
		}
		p_faces[link].group = p_group;
		stack[depth++] = { link, 0 };
	}
	memdelete_arr(stack);
}

DVector<DVector<Face3>> GeometryTools::separate_objects(DVector<Face3> p_array) {
	int len = p_array.size();
	DVector<DVector<Face3>> objects;
	if (len == 0) {
		return objects;
	}

	DVector<_FaceClassify> fcv;
	if (fcv.resize(len) != OK) {
		return objects;
	}
	DVectorWrite<_FaceClassify> classes(fcv);
	_FaceClassify *fc = classes.ptr();
	{
		DVectorRead<Face3> faces(p_array);
		const Face3 *f = faces.ptr();
		for (int i = 0; i < len; i++) {
			fc[i].face = f[i];
		}
	}

	// Join faces along edges they share with opposite direction.
	bool error = false;
	for (int i = 0; i < len && !error; i++) {
		for (int j = i + 1; j < len && !error; j++) {
			for (int k = 0; k < 3 && !error; k++) {
				const Vector3 &va = fc[i].face.vertex[k];
				const Vector3 &vb = fc[i].face.vertex[(k + 1) % 3];
				for (int l = 0; l < 3; l++) {
					const Vector3 &vc = fc[j].face.vertex[l];
					const Vector3 &vd = fc[j].face.vertex[(l + 1) % 3];
					// Neighbours with the same winding run along their common edge in opposite
					// directions, hence the crossed comparison. Faces (A,B,C) and (B,A,D) match
					// with k = 0 and l = 0, and each stores the other in links[0].
					if (va.distance_to(vd) < 0.00001f && vb.distance_to(vc) < 0.00001f) {
						// An edge may join two faces only. A third face on it ends the search, and
						// the result is then empty.
						if (fc[i].links[k].face != -1 || fc[j].links[l].face != -1) {
							ERR_PRINT("already linked\n");
							error = true;
							break;
						}
						fc[i].links[k].face = j;
						fc[i].links[k].edge = l;
						fc[j].links[l].face = i;
						fc[j].links[l].edge = k;
					}
				}
			}
		}
	}

	for (int i = 0; i < len; i++) {
		// A face with an unlinked edge lies on an open border. It starts no group and is left out
		// of the result.
		fc[i].valid = fc[i].links[0].face != -1 && fc[i].links[1].face != -1 && fc[i].links[2].face != -1;
	}

	if (error) {
		ERR_FAIL_COND_V(error, DVector<DVector<Face3>>(), "error", "DVector< DVector< Face3 > >()");
	}

	int group = 0;
	for (int i = 0; i < len; i++) {
		if (!fc[i].valid || fc[i].group >= 0) {
			continue;
		}
		_group_face(fc, len, i, group);
		group++;
	}

	if (group > 0 && objects.resize(group) == OK) {
		DVectorWrite<DVector<Face3>> groups(objects);
		DVector<Face3> *o = groups.ptr();
		for (int i = 0; i < len; i++) {
			// The walk can also number border faces it reaches from valid ones, so validity is
			// checked again here. Going by index keeps the input order within each object.
			if (!fc[i].valid || fc[i].group < 0 || fc[i].group >= group) {
				continue;
			}
			o[fc[i].group].push_back(fc[i].face);
		}
	}
	return objects;
}
