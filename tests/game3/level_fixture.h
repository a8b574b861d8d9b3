#ifndef TESTS_GAME3_LEVEL_FIXTURE_H
#define TESTS_GAME3_LEVEL_FIXTURE_H

#include <memory>
#include <string>
#include <vector>

#include "collision/convex_polygon_volume.h"
#include "game3/map.h"
#include "game3/map_data.h"
#include "os/memory.h"
#include "render/renderer.h"
#include "render/surface.h"
#include "support/error_capture.h"

namespace level_fixture {

// The themes of the catalogue that make_catalogue fills, by index.
enum {
	BOX = 0, // TYPE_BOX, tile 17
	HALF = 1, // TYPE_HALF_BLOCK, tile 5
	SLAB = 2, // TYPE_FLOOR, tile 33
	NONE = 3, // TYPE_FLOOR_NONE, tile 0
	ODD = 4 // floor type 7, tile 2
};

// The faces of a box -1..1 in x and z and 0..p_height in y, wound so that
// the convex volume takes them.
inline DVector<Face3> box_faces(float p_height) {
	static const float corners[6][4][3] = {
		{ { 1, 1, 1 }, { 1, 1, -1 }, { 1, 0, -1 }, { 1, 0, 1 } },
		{ { 1, 1, -1 }, { 1, 1, 1 }, { -1, 1, 1 }, { -1, 1, -1 } },
		{ { -1, 1, 1 }, { 1, 1, 1 }, { 1, 0, 1 }, { -1, 0, 1 } },
		{ { -1, 1, -1 }, { -1, 1, 1 }, { -1, 0, 1 }, { -1, 0, -1 } },
		{ { 1, 0, 1 }, { 1, 0, -1 }, { -1, 0, -1 }, { -1, 0, 1 } },
		{ { 1, 1, -1 }, { -1, 1, -1 }, { -1, 0, -1 }, { 1, 0, -1 } },
	};
	DVector<Face3> faces;
	for (int f = 0; f < 6; f++) {
		Vector3 p[4];
		for (int c = 0; c < 4; c++) {
			p[c] = Vector3(corners[f][c][0], corners[f][c][1] * p_height, corners[f][c][2]);
		}
		faces.push_back(Face3(p[0], p[1], p[2]));
		faces.push_back(Face3(p[2], p[3], p[0]));
	}
	if (!ConvexPolygonVolume::is_geometry_convex(faces)) {
		DVector<Face3> flipped;
		for (int i = 0; i < faces.size(); i++) {
			Face3 f = faces.get(i);
			flipped.push_back(Face3(f.vertex[0], f.vertex[2], f.vertex[1]));
		}
		return flipped;
	}
	return faces;
}

// A mesh of one surface holding the box's triangles, drawn with p_material.
inline IRef<Mesh> box_mesh(float p_height, IRef<Material> p_material) {
	Renderer *r = Renderer::get_singleton();
	DVector<Face3> faces = box_faces(p_height);
	int n = faces.size() * 3;
	Variant vertices(Variant::REAL_ARRAY, n * 3);
	Variant normals(Variant::REAL_ARRAY, n * 3);
	for (int i = 0; i < faces.size(); i++) {
		Face3 f = faces.get(i);
		// Clockwise seen from outside, as the renderer's front faces.
		Vector3 v[3] = { f.vertex[0], f.vertex[1], f.vertex[2] };
		Vector3 nrm = Vector3::cross(v[2] - v[0], v[1] - v[0]).get_normalized();
		Vector3 mid = (v[0] + v[1] + v[2]) / 3.0f - Vector3(0, p_height / 2, 0);
		if (nrm.dot(mid) < 0) {
			std::swap(v[1], v[2]);
			nrm = nrm * -1.0f;
		}
		for (int k = 0; k < 3; k++) {
			int at = (i * 3 + k) * 3;
			vertices.array_set_real(at, v[k].x);
			vertices.array_set_real(at + 1, v[k].y);
			vertices.array_set_real(at + 2, v[k].z);
			normals.array_set_real(at, nrm.x);
			normals.array_set_real(at + 1, nrm.y);
			normals.array_set_real(at + 2, nrm.z);
		}
	}
	IRef<Surface> s = r->create_surface();
	s->create(Surface::PRIMITIVE_TRIANGLES, Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL, 0, n);
	s->set_array(Surface::ARRAY_VERTEX, vertices);
	s->set_array(Surface::ARRAY_NORMAL, normals);
	s->set_material(p_material);
	IRef<Mesh> m = r->create_mesh();
	m->add_surface(s);
	return m;
}

// A catalogue with the five test themes; a missing atlas is reported into
// a capture of its own.
struct Catalogue {
	std::unique_ptr<Quillmere::MapData> data;

	explicit Catalogue(bool p_models = false, IRef<Material> p_model_material = IRef<Material>()) {
		{
			ErrorCapture quiet;
			data.reset(new Quillmere::MapData);
		}
		const int types[5] = { Quillmere::TYPE_BOX, Quillmere::TYPE_HALF_BLOCK, Quillmere::TYPE_FLOOR, Quillmere::TYPE_FLOOR_NONE, 7 };
		const int tiles[5] = { 17, 5, 33, 0, 2 };
		const float heights[5] = { 2, 1, 0.2f, 2, 2 };
		for (int i = 0; i < 5; i++) {
			Quillmere::FloorThemeModel m;
			m.floor_type = types[i];
			m.lod_texture_index = tiles[i];
			m.volume = IRef<Volume>(memnew(ConvexPolygonVolume(box_faces(heights[i]))));
			if (p_models) {
				m.model = box_mesh(heights[i], p_model_material);
			}
			data->add_floor(m);
		}
	}
};

// Builds a level from text: p_floors[f][r][c] is the cell of floor f, row
// r, column c: '.' empty, a digit the theme of that index.
inline void fill(const IRef<Quillmere::Map> &p_map, const std::vector<std::vector<std::string> > &p_floors) {
	for (size_t f = 0; f < p_floors.size(); f++) {
		for (size_t r = 0; r < p_floors[f].size(); r++) {
			const std::string &line = p_floors[f][r];
			for (size_t c = 0; c < line.size(); c++) {
				if (line[c] == '.') {
					continue;
				}
				Quillmere::Cell cell;
				cell.floor_theme = (uint16_t)(line[c] - '0');
				cell.floor_orientation = 0;
				p_map->set_cell((int)f, (int)c, (int)r, &cell);
			}
		}
	}
}

inline void put(const IRef<Quillmere::Map> &p_map, int p_floor, int p_col, int p_row, int p_theme, int p_orientation = 0) {
	Quillmere::Cell cell;
	cell.floor_theme = (uint16_t)p_theme;
	cell.floor_orientation = (uint8_t)p_orientation;
	p_map->set_cell(p_floor, p_col, p_row, &cell);
}

} // namespace level_fixture

#endif
