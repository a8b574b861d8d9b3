#include "render/renderer.h"

#include <climits>

#include "types/image/image.h"
#include "types/math/math_funcs.h"

// The stock resources, built only through the renderer's factories and
// the abstract resource operations, so that every driver has them. A
// factory that gives nothing stops its builder, which leaves its cache
// null (dereferencing the empty reference reports it).

namespace {

const double STOCK_PI = 3.14159265358979323846;

// What the default and GUI materials set, in this order.
const char *const FULL_SETTINGS[15] = {
	"color/ambient", "color/diffuse", "color/specular", "color/emission",
	"flags/visible", "flags/double_sided", "flags/invert_normals", "flags/shaded", "flags/draw_z", "flags/test_z", "flags/wireframe",
	"vars/transparency", "vars/shininess", "vars/line_thickness", "vars/normalmap_depth"
};

void apply_settings(const IRef<Material> &p_material, const char *const *p_paths, const Variant *p_values, int p_count) {
	for (int i = 0; i < p_count; i++) {
		p_material->set(p_paths[i], p_values[i]);
	}
}

// Three reals per point.
void put_vector(Variant &r_array, int p_index, const Vector3 &p_v) {
	r_array.array_set_real(p_index * 3 + 0, p_v.x);
	r_array.array_set_real(p_index * 3 + 1, p_v.y);
	r_array.array_set_real(p_index * 3 + 2, p_v.z);
}

} // namespace

IRef<Material> Renderer::get_default_material() {
	if (default_material.is_null()) {
		IRef<Material> material = create_material();
		if (!material.ptr()) {
			return IRef<Material>();
		}
		default_material = material;
		const Variant values[] = {
			Color(50, 50, 50, 255), Color(190, 190, 190, 255), Color(255, 255, 255, 255), Color(0, 0, 0, 255),
			true, false, false, true, true, (int)DEPTH_TEST_LESS, false,
			0.0f, 0.2f, 1.0f, 0.5f
		};
		apply_settings(material, FULL_SETTINGS, values, 15);
	}
	return default_material;
}

IRef<Material> Renderer::get_gui_material() {
	if (gui_material.is_null()) {
		IRef<Material> material = create_material();
		if (!material.ptr()) {
			return IRef<Material>();
		}
		gui_material = material;
		// Unlit and double sided; depth neither written nor tested (the
		// boolean off reads as DEPTH_TEST_NONE).
		const Variant values[] = {
			Color(255, 255, 255, 255), Color(255, 255, 255, 255), Color(255, 255, 255, 255), Color(0, 0, 0, 255),
			true, true, false, false, false, false, false,
			0.0f, 0.2f, 1.0f, 0.5f
		};
		apply_settings(material, FULL_SETTINGS, values, 15);
	}
	return gui_material;
}

IRef<Material> Renderer::get_indicator_material() {
	if (indicator_material.is_null()) {
		IRef<Material> material = create_material();
		if (!material.ptr()) {
			return IRef<Material>();
		}
		indicator_material = material;
		// Unlit and double sided; writes depth and keeps the driver's test.
		static const char *const paths[] = {
			"flags/visible", "flags/double_sided", "flags/invert_normals", "flags/shaded", "flags/draw_z", "flags/wireframe",
			"vars/transparency", "vars/shininess", "vars/line_thickness"
		};
		const Variant values[] = {
			true, true, false, false, true, false,
			0.0f, 0.0f, 1.0f
		};
		apply_settings(material, paths, values, 9);
	}
	return indicator_material;
}

IRef<Texture> Renderer::get_error_texture() {
	if (error_texture.is_null()) {
		IRef<Texture> texture = create_texture();
		if (!texture.ptr()) {
			return IRef<Texture>();
		}
		error_texture = texture;
		// 32-pixel cells of colour gradients inside 2-pixel grid lines.
		Image image(256, 256, Image::FORMAT_RGB);
		for (int x = 0; x < 256; x++) {
			for (int y = 0; y < 256; y++) {
				int s = 255 - (x + y) / 2;
				if (x % 32 >= 2 && y % 32 >= 2) {
					image.put_pixel(x, y, Color(s, x, y));
				} else {
					image.put_pixel(x, y, Color(y, s, x));
				}
			}
		}
		texture->load(image, Texture::FLAGS_DEFAULT);
	}
	return error_texture;
}

IRef<Mesh> Renderer::get_test_cube() {
	if (!test_cube.is_null()) {
		return test_cube;
	}
	Renderer *factory = singleton ? singleton : this;
	IRef<Surface> surface = factory->create_surface();
	if (!surface.ptr()) {
		return IRef<Mesh>();
	}
	surface->create(Surface::PRIMITIVE_TRIANGLES,
			Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL | Surface::FORMAT_ARRAY_TEX_UV_0 | Surface::FORMAT_ARRAY_INDEX,
			0, 36, 36, nullptr);

	// Corners c0..c3 of each face; the triangles (c0, c1, c2) and
	// (c2, c3, c0) run clockwise seen from outside.
	static const float normals[6][3] = {
		{ 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { -1, 0, 0 }, { 0, -1, 0 }, { 0, 0, -1 }
	};
	static const float corners[6][4][3] = {
		{ { 1, 1, 1 }, { 1, 1, -1 }, { 1, -1, -1 }, { 1, -1, 1 } },
		{ { 1, 1, 1 }, { -1, 1, 1 }, { -1, 1, -1 }, { 1, 1, -1 } },
		{ { 1, 1, 1 }, { 1, -1, 1 }, { -1, -1, 1 }, { -1, 1, 1 } },
		{ { -1, 1, -1 }, { -1, 1, 1 }, { -1, -1, 1 }, { -1, -1, -1 } },
		{ { -1, -1, 1 }, { 1, -1, 1 }, { 1, -1, -1 }, { -1, -1, -1 } },
		{ { 1, -1, -1 }, { 1, 1, -1 }, { -1, 1, -1 }, { -1, -1, -1 } },
	};
	static const int corner_order[6] = { 0, 1, 2, 2, 3, 0 };
	static const float uv_order[6][2] = { { 0, 0 }, { 0, 1 }, { 1, 1 }, { 1, 1 }, { 1, 0 }, { 0, 0 } };

	Variant vertices(Variant::REAL_ARRAY, 108);
	Variant cube_normals(Variant::REAL_ARRAY, 108);
	Variant uvs(Variant::REAL_ARRAY, 72);
	for (int f = 0; f < 6; f++) {
		for (int k = 0; k < 6; k++) {
			int v = f * 6 + k;
			const float *c = corners[f][corner_order[k]];
			put_vector(vertices, v, Vector3(c[0], c[1], c[2]));
			put_vector(cube_normals, v, Vector3(normals[f][0], normals[f][1], normals[f][2]));
			uvs.array_set_real(v * 2 + 0, uv_order[k][0]);
			uvs.array_set_real(v * 2 + 1, uv_order[k][1]);
		}
	}
	int index_count = vertices.size() / 3;
	Variant indices(Variant::INT_ARRAY, index_count);
	for (int i = 0; i < index_count; i++) {
		indices.array_set_int(i, i);
	}
	surface->set_array(Surface::ARRAY_VERTEX, vertices);
	surface->set_array(Surface::ARRAY_NORMAL, cube_normals);
	surface->set_array(Surface::ARRAY_TEX_UV_0, uvs);
	surface->set_array(Surface::ARRAY_INDEX, indices);

	IRef<Material> material = create_material();
	if (!material.ptr()) {
		return IRef<Mesh>();
	}
	material->set("textures/diffuse", Variant(get_error_texture()));
	surface->set_material(material);

	IRef<Mesh> mesh = factory->create_mesh();
	if (!mesh.ptr()) {
		return IRef<Mesh>();
	}
	test_cube = mesh;
	mesh->add_surface(surface);
	return test_cube;
}

IRef<Mesh> Renderer::make_sphere(int p_lats, int p_lons, float p_radius, Vector3 p_scale) {
	Renderer *factory = singleton ? singleton : this;
	// The row and column steps divide by the counts.
	if (p_lats < 1 || p_lons < 1) {
		ERR_REPORT_COND("p_lats<1 || p_lons<1");
		return factory->create_mesh();
	}
	// Counted wide: neither the + 1 of a count of INT_MAX nor the product
	// may wrap before the checks (a wrapped count passed them, and its
	// rows never ended). At most 2^62 corners.
	const uint64_t corners = (uint64_t)(p_lats + 1LL) * (uint64_t)(p_lons + 1LL);
	if (corners > (uint64_t)INT_MAX || 18 * (long long)corners - 18 > INT_MAX) {
		ERR_REPORT_COND("vertex count overflow");
		return factory->create_mesh();
	}
	long long n = 6LL * (long long)corners - 6;
	// A surface holds no more vertices; the steps are refused before any
	// work rather than run into arrays that were never made.
	if (n > Surface::MAX_ARRAY_LEN) {
		ERR_REPORT_COND("n > Surface::MAX_ARRAY_LEN");
		return factory->create_mesh();
	}
	IRef<Surface> surface = factory->create_surface();
	if (!surface.ptr()) {
		return IRef<Mesh>();
	}
	surface->create(Surface::PRIMITIVE_TRIANGLES, Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL, 0, (int)n, Surface::NO_INDEX_ARRAY, nullptr);
	Variant vertices(Variant::REAL_ARRAY, (int)n * 3);
	Variant normals(Variant::REAL_ARRAY, (int)n * 3);

	// The scale stretches the sphere about the origin.
	float rx = p_radius * p_scale.x;
	float ry = p_radius * p_scale.y;
	float rz = p_radius * p_scale.z;

	// Carried from quad to quad and row to row.
	Vector3 p0, p1;
	int v = 0;
	for (int i = 0; i <= p_lats; i++) {
		double lat0 = STOCK_PI * ((i - 1) * (1.0 / p_lats) - 0.5);
		double lat1 = STOCK_PI * (i * (1.0 / p_lats) - 0.5);
		for (int j = p_lons; j >= 0; j--) {
			double lng = (j - 1) * ((1.0 / p_lons) * 2 * STOCK_PI);
			Vector3 c0((float)(Math::cos(lng) * Math::cos(lat0) * rx), (float)(Math::sin(lat0) * ry), (float)(Math::sin(lng) * Math::cos(lat0) * rz));
			Vector3 c1((float)(Math::cos(lng) * Math::cos(lat1) * rx), (float)(Math::sin(lat1) * ry), (float)(Math::sin(lng) * Math::cos(lat1) * rz));
			if (i > 0 || j < p_lons) {
				// The triangles (P1, C0, P0) and (C0, P1, C1).
				const Vector3 quad[6] = { p1, c0, p0, c0, p1, c1 };
				for (int k = 0; k < 6; k++) {
					put_vector(vertices, v, quad[k]);
					put_vector(normals, v, quad[k]);
					v++;
				}
			}
			p0 = c0;
			p1 = c1;
		}
	}
	surface->set_array(Surface::ARRAY_VERTEX, vertices);
	surface->set_array(Surface::ARRAY_NORMAL, normals);

	IRef<Mesh> mesh = factory->create_mesh();
	if (!mesh.ptr()) {
		return IRef<Mesh>();
	}
	mesh->add_surface(surface);
	return mesh;
}
