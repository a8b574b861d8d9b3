/*
 * Plays back a recorded render list through fixed-function OpenGL. raster_list() resets the
 * matrices and lights, then handles the elements in order: some only change GL state, while others
 * draw with the state left by those before them. Neighbouring surface elements that share surface,
 * skeleton, material and lights are gathered in batch and drawn by draw_surface_batch(), which
 * sets the arrays up once and lets draw_surface_data() repeat the draw per world matrix.
 * camera_inverse and gl_lights carry the camera and the bound lights from element to element, so a
 * camera element has to precede whatever relies on it.
 */
#include "drivers/opengl/rasterizer_gl14.h"

#include <GL/glew.h>

#include "render/renderer.h"
#include "types/dvector.h"
#include "types/error_macros.h"
#include "types/image/image.h"

namespace {

// Indexed by the number of points minus one, so 3 points use entry 2, GL_TRIANGLES.
const GLenum prim_type[4] = { GL_POINTS, GL_LINES, GL_TRIANGLES, GL_QUADS };

// Indexed by a surface's primitive, 0 to 6; draw_surface_data() checks the range before it looks
// here.
const GLenum gl_primitive[7] = { GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_LINE_LOOP, GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN };

// Indexed by test_z - 1, because the value for no depth test has no entry.
const GLenum depth_funcs[8] = { GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS };

// Elements of the modelview-style column-major product a * b.
void mult_point(const Matrix4 &p_m, const Vector3 &p_p, float *r_out) {
	// The translation sits in elements 12 to 14 and the point's w is taken as 1. An identity
	// matrix with 5 in element 12 moves (1, 2, 3) to (6, 2, 3).
	const float *e = p_m.elements;
	r_out[0] = e[0] * p_p.x + e[4] * p_p.y + e[8] * p_p.z + e[12];
	r_out[1] = e[1] * p_p.x + e[5] * p_p.y + e[9] * p_p.z + e[13];
	r_out[2] = e[2] * p_p.x + e[6] * p_p.y + e[10] * p_p.z + e[14];
}

// Also sets the depth mask, so its order against material_states(), which sets the mask from
// draw_z, decides which of the two holds.
void blend(bool p_alpha) {
	if (p_alpha) {
		glEnable(GL_BLEND);
		glDepthMask(GL_FALSE);
	} else {
		glDisable(GL_BLEND);
		glDepthMask(GL_TRUE);
	}
}

} // namespace

// Builds camera_inverse * p_world: GL multiplies on the right, so a vertex goes through the world
// matrix first. The matrix mode is left at GL_MODELVIEW.
void Rasterizer_GL14::load_modelview(const float *p_world) {
	glMatrixMode(GL_MODELVIEW);
	glLoadMatrixf(camera_inverse.elements);
	glMultMatrixf(p_world);
}

// Writes both branches of each switch, so that little is inherited from the previous material. The
// state stays in force until something else changes it.
void Rasterizer_GL14::material_states(Material_GL *p_material) {
	Material_GL *m = p_material;
	glEnable(GL_COLOR_MATERIAL);
	// The diffuse component now follows the current colour, so a colour array or glColor4f
	// replaces the material's diffuse. Ambient, specular and emission still come from the
	// glMaterialfv calls.
	glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
	glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

	const float ambient[4] = { m->ambient.r / 255.0f, m->ambient.g / 255.0f, m->ambient.b / 255.0f, 1.0f };
	glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
	// The alpha comes from transparency and not from the colour's own alpha: a red of 180 with
	// transparency 0.25 gives 0.706 and alpha 0.75.
	const float diffuse[4] = { m->diffuse.r / 255.0f, m->diffuse.g / 255.0f, m->diffuse.b / 255.0f, 1.0f - m->transparency };
	// Without lighting GL takes the fragment colour from here, so an unshaded material still shows
	// its diffuse colour.
	glColor4f(diffuse[0], diffuse[1], diffuse[2], diffuse[3]);
	glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
	const float specular[4] = { m->specular.r / 255.0f, m->specular.g / 255.0f, m->specular.b / 255.0f, 1.0f };
	glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
	const float emission[4] = { m->emission.r / 255.0f, m->emission.g / 255.0f, m->emission.b / 255.0f, 1.0f };
	glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission);
	glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, m->shininess * 255.0f);

	// With culling off, invert_normals has no effect. Otherwise it selects which side is dropped;
	// the normals themselves are not changed.
	if (m->double_sided) {
		glDisable(GL_CULL_FACE);
	} else {
		glEnable(GL_CULL_FACE);
		glCullFace(m->invert_normals ? GL_FRONT : GL_BACK);
	}
	if (m->shaded) {
		glEnable(GL_LIGHTING);
	} else {
		glDisable(GL_LIGHTING);
	}
	if (m->scissor_alpha) {
		glEnable(GL_ALPHA_TEST);
		// Only fragments with alpha above the threshold pass, so the default of 0 drops just the
		// fully transparent ones.
		glAlphaFunc(GL_GREATER, m->scissor_alpha_treshold);
	} else {
		glDisable(GL_ALPHA_TEST);
	}
	if (m->test_z == Renderer::DEPTH_TEST_NONE) {
		// With the test disabled GL writes no depth either, whatever draw_z says.
		glDisable(GL_DEPTH_TEST);
	} else if (m->test_z >= Renderer::DEPTH_TEST_NEVER && m->test_z <= Renderer::DEPTH_TEST_ALWAYS) {
		glEnable(GL_DEPTH_TEST);
		// The default test_z of 2 picks entry 1, GL_LESS. The range check above keeps the index
		// within the table.
		glDepthFunc(depth_funcs[m->test_z - 1]);
	}
	glDepthMask(m->draw_z ? GL_TRUE : GL_FALSE);
	if (m->wireframe) {
		glLineWidth(m->line_thickness);
		glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
	} else {
		glLineWidth(1.0f);
		glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
	}
}

// p_idx must be a valid light unit. The reference kept in gl_lights holds the light alive while it
// occupies the unit, and update_lights() reads it to see which units are taken.
void Rasterizer_GL14::load_light(int p_idx, Light_GL *p_light) {
	gl_lights[p_idx] = IRef<Light_GL>(p_light);
	if (gl_lights[p_idx].is_null()) {
		ERR_REPORT_COND("gl_lights[p_idx].is_null()");
		return;
	}
	GLenum unit = GL_LIGHT0 + p_idx;
	glEnable(unit);
	Color a = p_light->get_ambient();
	Color d = p_light->get_diffuse();
	Color s = p_light->get_specular();
	const float ambient[4] = { a.r / 255.0f, a.g / 255.0f, a.b / 255.0f, a.a / 255.0f };
	const float diffuse[4] = { d.r / 255.0f, d.g / 255.0f, d.b / 255.0f, d.a / 255.0f };
	const float specular[4] = { s.r / 255.0f, s.g / 255.0f, s.b / 255.0f, s.a / 255.0f };
	glLightfv(unit, GL_AMBIENT, ambient);
	glLightfv(unit, GL_DIFFUSE, diffuse);
	glLightfv(unit, GL_SPECULAR, specular);
	if (p_light->get_mode() == Light::MODE_DIRECTIONAL) {
		glMatrixMode(GL_MODELVIEW);
		glPushMatrix();
		// GL multiplies a light position by the current modelview. The direction below is already
		// in eye space, so the identity is loaded for the call and the old matrix restored
		// afterwards.
		glLoadIdentity();
		// Uses the camera in force at this moment, so the camera has to be set before the lights
		// are loaded.
		Matrix4 m = camera_inverse * p_light->get_matrix();
		Vector3 dir = m.get_y().get_normalized();
		// A w of 0 makes this a direction and not a place.
		const float pos[4] = { dir.x, dir.y, dir.z, 0.0f };
		glLightfv(unit, GL_POSITION, pos);
		glPopMatrix();
	}
}

// Lights that are already bound keep their unit and are not loaded again. With A in unit 0 and B
// in unit 1, the list B, C leaves B where it is, frees unit 0 and loads C there.
void Rasterizer_GL14::update_lights(Light_GL *const *p_lights, int p_count) {
	static int32_t light_id = 0;
	// A fresh number marks the lights of this call, so old marks need no clearing. The sum is done
	// unsigned because signed overflow is undefined.
	light_id = (int32_t)((uint32_t)light_id + 1u);

	for (int i = 0; i < p_count; i++) {
		if (p_lights[i]) {
			p_lights[i]->update_stamp = light_id;
			p_lights[i]->update_bound = false;
		}
	}
	for (int i = 0; i < MAX_GL_LIGHTS; i++) {
		// The stamp matches only if the light is in the new list. Otherwise the unit is switched
		// off and its reference dropped.
		if (!gl_lights[i].is_null() && gl_lights[i]->update_stamp == light_id) {
			gl_lights[i]->update_bound = true;
		} else {
			gl_lights[i] = IRef<Light_GL>();
			glDisable(GL_LIGHT0 + i);
		}
	}
	int next = 0;
	for (int i = 0; i < p_count; i++) {
		Light_GL *l = p_lights[i];
		// Skips null entries and lights found bound above. Once the units run out, the remaining
		// lights are left out without a report.
		if (!l || l->update_bound || next > MAX_GL_LIGHTS - 1) {
			continue;
		}
		int u = next;
		while (u < MAX_GL_LIGHTS && !gl_lights[u].is_null()) {
			u++;
		}
		if (u == MAX_GL_LIGHTS) {
			continue;
		}
		load_light(u, l);
		// The units below this one are all taken, so the next search need not look at them again.
		next = u + 1;
	}
}

// Material, lights and world matrix are optional; where one is null, the state left by earlier
// elements stays in use.
void Rasterizer_GL14::draw_primitive(PrimitiveElement *p_element) {
	PrimitiveElement *e = p_element;
	if (e->material) {
		material_states(e->material);
	}
	blend(e->has_alpha);
	if (e->lights) {
		update_lights(e->lights, e->light_count);
	}
	if (e->world_matrix) {
		load_modelview(e->world_matrix);
	}
	bool has_uvs = e->format & RenderList_GL14::PRIMITIVE_HAS_UVS;
	if (!has_uvs) {
		// A primitive with UVs but no texture of its own takes neither branch and uses whatever
		// texture state was set before it.
		glDisable(GL_TEXTURE_2D);
	} else if (e->texture) {
		glEnable(GL_TEXTURE_2D);
		glBindTexture(GL_TEXTURE_2D, e->texture->get_tex_id());
	}
	// Runs after material_states(), so the depth mask set here replaces the one from draw_z.
	blend(e->has_alpha);
	if (!(e->format & RenderList_GL14::PRIMITIVE_HAS_COLORS)) {
		glColor4f(1, 1, 1, 1);
	}
	// The format holds the number of points minus one: a stored 2 means 3 points and draws a
	// triangle.
	int points = (e->format & RenderList_GL14::PRIMITIVE_POINTS_MASK) + 1;
	glBegin(prim_type[points - 1]);
	for (int i = 0; i < points; i++) {
		if (e->format & RenderList_GL14::PRIMITIVE_HAS_BINORMALS) {
			print_error(__FILE__, __LINE__, "Unimplemented");
		} else if (e->format & RenderList_GL14::PRIMITIVE_HAS_NORMALS) {
			const int8_t *n = e->normals + i * 3;
			// Normals are packed as signed bytes, three to a point, with 127 standing for 1.0.
			glNormal3f(n[0] / 127.0f, n[1] / 127.0f, n[2] / 127.0f);
		}
		if (e->format & RenderList_GL14::PRIMITIVE_HAS_COLORS) {
			const Color &c = e->colors[i];
			glColor4f(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
		}
		if (has_uvs) {
			glTexCoord2f(e->uvs[i * 2], e->uvs[i * 2 + 1]);
		}
		// Comes last, because glVertex emits the point with the normal, colour and coordinates
		// current at that moment.
		glVertex3f(e->vertices[i].x, e->vertices[i].y, e->vertices[i].z);
	}
	glEnd();
	if (e->texture) {
		glDisable(GL_TEXTURE_2D);
	}
}

// Computes each position on the CPU as the weighted sum of the position moved by up to four bones,
// then points GL at the result. The caller has checked that p_base is not null, that there is a
// weights array and that the vertices fit in skin_buffer.
void Rasterizer_GL14::skin(Surface_GL14 *p_surface, Skeleton_GL *p_skeleton, const unsigned char *p_base, int p_weights_offset) {
	const Matrix4 *bones = p_skeleton->get_bone_matrices();
	unsigned int skeleton_size = (unsigned int)p_skeleton->get_bone_count();
	int stride = p_surface->stride;
	static const char *const messages[4] = {
		"Condition ' bone_ptr[0<<1] >= skeleton_size ' failed. Continuing..:",
		"Condition ' bone_ptr[1<<1] >= skeleton_size ' failed. Continuing..:",
		"Condition ' bone_ptr[2<<1] >= skeleton_size ' failed. Continuing..:",
		"Condition ' bone_ptr[3<<1] >= skeleton_size ' failed. Continuing..:"
	};
	for (int v = 0; v < p_surface->array_len; v++) {
		// The product is formed as size_t so that a large surface does not overflow an int. The
		// position is read from the start of the record.
		const unsigned char *record = p_base + (size_t)v * stride;
		Vector3 p;
		memcpy(&p, record, sizeof(float) * 3);
		const unsigned char *bone_ptr = record + p_weights_offset;
		Vector3 out;
		for (int pair = 0; pair < 4; pair++) {
			// A weight of 0 ends the list. With weights 128, 127, 0 the third pair still runs and
			// adds nothing, and the fourth is not read.
			if (pair > 0 && bone_ptr[(pair - 1) * 2 + 1] == 0) {
				break;
			}
			unsigned int b = bone_ptr[pair * 2];
			if (b >= skeleton_size) {
				print_error(__FILE__, __LINE__, messages[pair]);
				// The sum of the pairs before the bad one is kept as the vertex.
				break;
			}
			float t[3];
			mult_point(bones[b], p, t);
			// Weights are bytes with 255 as 1.0, so 128 and 127 add up to exactly one.
			float w = bone_ptr[pair * 2 + 1] / 255.0f;
			out = out + Vector3(t[0], t[1], t[2]) * w;
		}
		skin_buffer[v] = out;
	}
	// A stride of 0 means tightly packed. GL reads this memory when it draws, so skin_buffer must
	// stay as it is until the batch is done.
	glVertexPointer(3, GL_FLOAT, 0, skin_buffer);
}

// Draws the surface once for each batch entry with the arrays that draw_surface_batch() has
// already set up. Only the texture and the modelview are handled here; the other material states
// must be set before the call.
void Rasterizer_GL14::draw_surface_data(Surface_GL14 *p_surface, Material_GL *p_material, int p_count, int p_base_unused) {
	(void)p_base_unused;
	Surface_GL14 *surf = p_surface;
	bool texture_bound = false;
	bool reflection = false;
	if (!p_material->textures.diffuse.is_null()) {
		glEnable(GL_TEXTURE_2D);
		glBindTexture(GL_TEXTURE_2D, p_material->textures.diffuse->get_tex_id());
		texture_bound = true;
	} else {
		glDisable(GL_TEXTURE_2D);
		// The reflection texture is used only when there is no diffuse texture. Its coordinates
		// are generated as a sphere map, so the surface needs no UVs for it.
		if (!p_material->textures.reflection.is_null()) {
			glEnable(GL_TEXTURE_2D);
			glBindTexture(GL_TEXTURE_2D, p_material->textures.reflection->get_tex_id());
			glEnable(GL_TEXTURE_GEN_S);
			glEnable(GL_TEXTURE_GEN_T);
			const GLint sphere = GL_SPHERE_MAP;
			glTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &sphere);
			glTexGeniv(GL_T, GL_TEXTURE_GEN_MODE, &sphere);
			texture_bound = true;
			reflection = true;
		}
	}

	bool indexed = surf->_find_array(Surface::ARRAY_INDEX) >= 0 && surf->index_array_len >= 1;
	// The element size the surface chose when it stored its indices.
	GLenum index_type = surf->get_index_size() == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
	GLenum mode = (surf->primitive >= 0 && surf->primitive < 7) ? gl_primitive[surf->primitive] : GL_POINTS;

	for (int i = 0; i < p_count; i++) {
		if (batch[i]->world_matrix) {
			// An entry without a world matrix is drawn with the modelview in force, which may be
			// that of the entry before it.
			load_modelview(batch[i]->world_matrix);
		}
		if (!indexed) {
			glDrawArrays(mode, 0, surf->array_len);
		} else if (surf->use_VBO) {
			glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, surf->index_id);
			// With an index buffer bound, the last argument is an offset into it, so null means
			// its first byte. draw_surface_batch() unbinds the buffer at the end.
			glDrawElements(mode, surf->index_array_len, index_type, nullptr);
		} else if (!surf->index_mem.is_null()) {
			// The indices are read from client memory during the draw call, so the block stays
			// locked around it and can be released straight after.
			Memory::lock(surf->index_mem);
			glDrawElements(mode, surf->index_array_len, index_type, Memory::get(surf->index_mem));
			Memory::unlock(surf->index_mem);
		}
	}

	if (texture_bound) {
		glDisable(GL_TEXTURE_2D);
	}
	if (reflection) {
		// Left on, generated coordinates would replace the UVs of the next textured surface.
		glDisable(GL_TEXTURE_GEN_S);
		glDisable(GL_TEXTURE_GEN_T);
	}
}

// The shared state is taken from batch[0], which works because raster_list() only groups elements
// with the same surface, skeleton, material and lights.
void Rasterizer_GL14::draw_surface_batch(int p_count) {
	SurfaceElement *first = batch[0];
	blend(first->has_alpha);
	if (first->lights) {
		update_lights(first->lights, first->light_count);
	}
	Surface_GL14 *surf = first->surface;
	ERR_FAIL_COND(!surf, "!surf");
	ERR_FAIL_COND(!surf->configured, "!surf->configured");

	// Stays null for a surface in a vertex buffer, so that base + offset below is an offset into
	// the bound buffer; otherwise it is a real address.
	const unsigned char *base = nullptr;
	if (surf->use_VBO) {
		glBindBufferARB(GL_ARRAY_BUFFER_ARB, surf->vertex_id);
	} else {
		ERR_FAIL_COND(!surf->use_VBO && surf->vertex_mem.is_null(), "!surf->use_VBO && surf->vertex_mem.is_null()");
		Memory::lock(surf->vertex_mem);
		base = (const unsigned char *)Memory::get(surf->vertex_mem);
	}

	bool alpha = first->has_alpha || (first->material && first->material->has_alpha());
	blend(alpha);

	// A flag instead of a return, so that the clean-up at the end still switches the arrays off
	// and unbinds or unlocks the vertices.
	bool abandoned = false;
	int weights_offset = -1;
	int uv_layers = 0;
	for (int i = 0; i < surf->array_count; i++) {
		const Surface_GL14::ArrayData &a = surf->arrays[i];
		// Nothing can be drawn without positions, so a missing vertex array gives up the whole
		// batch; another missing array is only reported and skipped.
		if (!a.configured) {
			if (a.type == Surface::ARRAY_VERTEX) {
				ERR_REPORT_COND("a.type==Surface::ARRAY_VERTEX");
				abandoned = true;
				break;
			}
			print_error(__FILE__, __LINE__, "Condition ' !a.configured ' failed. Continuing..:");
			continue;
		}
		const void *address = base + a.offset;
		int stride = surf->stride;
		switch (a.type) {
			case Surface::ARRAY_VERTEX:
				glEnableClientState(GL_VERTEX_ARRAY);
				glVertexPointer(3, GL_FLOAT, stride, address);
				break;
			case Surface::ARRAY_NORMAL:
				glEnableClientState(GL_NORMAL_ARRAY);
				glNormalPointer(GL_FLOAT, stride, address);
				break;
			case Surface::ARRAY_COLOR:
				glEnableClientState(GL_COLOR_ARRAY);
				glColorPointer(4, GL_UNSIGNED_BYTE, stride, address);
				break;
			case Surface::ARRAY_WEIGHTS:
				// Weights are not given to GL; the offset is kept for skin().
				weights_offset = a.offset;
				break;
			default:
				if (a.type >= Surface::ARRAY_TEX_UV_0 && a.type <= Surface::ARRAY_TEX_UV_7) {
					// Layer n feeds unit n; only unit 0 ever has a texture.
					int layer = a.type - Surface::ARRAY_TEX_UV_0;
					// Without the multitexture entry point only layer 0 can be supplied.
					if (layer > 0 && !glClientActiveTextureARB) {
						break;
					}
					if (glClientActiveTextureARB) {
						glClientActiveTextureARB(GL_TEXTURE0_ARB + layer);
					}
					glEnableClientState(GL_TEXTURE_COORD_ARRAY);
					glTexCoordPointer(2, GL_FLOAT, stride, address);
					if (layer + 1 > uv_layers) {
						uv_layers = layer + 1;
					}
					if (glClientActiveTextureARB) {
						// Back to unit 0, so that client state calls after this one act on the
						// unit they expect.
						glClientActiveTextureARB(GL_TEXTURE0_ARB);
					}
				}
				break;
		}
	}

	if (!abandoned) {
		Skeleton_GL *skel = first->skeleton;
		// Has to follow the array loop, since skin() replaces the vertex pointer set there. base
		// is null for a surface in a vertex buffer, so such a surface is drawn without skinning.
		if (skel && skel->get_bone_matrices() && weights_offset >= 0 && skin_buffer && base && surf->array_len <= SKIN_BUFFER_SIZE - 1) {
			skin(surf, skel, base, weights_offset);
		}

		Material_GL *material = surf->material.is_null() ? nullptr : surf->material.ptr();
		// Declared outside the test so that the reference keeps the default material alive until
		// the drawing is done.
		IRef<Material_GL> default_material;
		if (!material && Renderer::get_singleton()) {
			default_material = Renderer::get_singleton()->get_default_material();
			material = default_material.is_null() ? nullptr : default_material.ptr();
		}
		if (!material) {
			ERR_REPORT_COND("!material");
		} else {
			// Follow the pass chain, stopping at a material met before.
			enum {
				// Also the size of visited, so a longer chain stops after 64 passes.
				MAX_PASSES = 64
			};
			Material_GL *visited[MAX_PASSES];
			int passes = 0;
			Material_GL *m = material;
			while (m && passes < MAX_PASSES) {
				bool seen = false;
				for (int i = 0; i < passes; i++) {
					if (visited[i] == m) {
						seen = true;
					}
				}
				if (seen) {
					break;
				}
				visited[passes++] = m;
				material_states(m);
				// Each pass draws the whole batch again under its own material states.
				draw_surface_data(surf, m, p_count, 0);
				m = m->next_pass.is_null() ? nullptr : m->next_pass.ptr();
			}
			// The element's own material adds one more draw after the surface's passes; its
			// next_pass is not followed.
			if (first->material) {
				material_states(first->material);
				draw_surface_data(surf, first->material, p_count, 0);
			}
		}
	}

	// Switches off more than was enabled, so that a later draw cannot read through pointers into
	// this surface.
	glDisableClientState(GL_EDGE_FLAG_ARRAY);
	glDisableClientState(GL_INDEX_ARRAY);
	glDisableClientState(GL_VERTEX_ARRAY);
	glDisableClientState(GL_TEXTURE_COORD_ARRAY);
	glDisableClientState(GL_NORMAL_ARRAY);
	glDisableClientState(GL_COLOR_ARRAY);
	glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
	// Unit 0 was covered above. More than one layer can only be counted when
	// glClientActiveTextureARB exists, so the calls need no check.
	if (uv_layers > 1) {
		for (int layer = 1; layer < uv_layers; layer++) {
			glClientActiveTextureARB(GL_TEXTURE0_ARB + layer);
			glDisableClientState(GL_TEXTURE_COORD_ARRAY);
		}
		glClientActiveTextureARB(GL_TEXTURE0_ARB);
	}
	if (surf->use_VBO) {
		if (surf->_find_array(Surface::ARRAY_INDEX) >= 0 && surf->index_array_len >= 1) {
			glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
		}
		// While a buffer stays bound, GL would take the client addresses of a later surface as
		// offsets into it.
		glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
	} else {
		Memory::unlock(surf->vertex_mem);
	}
}

// Reads the screen at viewport size, fits the image to the texture's size and format, and pastes
// it over the whole texture. Every failure before the paste leaves the texture as it was.
void Rasterizer_GL14::copy_screen_to_texture(Texture_GL *p_texture) {
	Texture_GL *t = p_texture;
	if (!t) {
		return;
	}
	if (!t->is_active()) {
		print_error(__FILE__, __LINE__, "Condition ' !t->is_active() ' failed. Continuing..:");
		return;
	}
	GLfloat vp[4];
	glGetFloatv(GL_VIEWPORT, vp);
	int w = (int)vp[2];
	int h = (int)vp[3];
	if (w <= 0 || h <= 0) {
		return;
	}
	DVector<unsigned char> imgdata;
	// Three bytes to a pixel: 640 by 480 takes 921600 bytes.
	Error err = imgdata.resize(w * h * 3);
	if (err != OK || imgdata.size() != w * h * 3) {
		print_error(__FILE__, __LINE__, "Condition ' err != OK || imgdata.size() != (vp[2]*vp[3]*3) ' failed. Continuing..:");
		return;
	}
	{
		// The inner block ends the write access before imgdata is handed to the image.
		DVectorWrite<unsigned char> pixels(imgdata);
		if (pixels.size() != w * h * 3) {
			return; // the lock failed and has been reported
		}
		// Rows of w * 3 bytes, tightly packed.
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		// With GL's default alignment of 4, a row of 5 pixels would take 16 bytes instead of 15,
		// and several rows would run past the end of imgdata.
		glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.ptr());
	}

	Image img(w, h, Image::FORMAT_RGB, imgdata);
	img.resize(t->get_width(), t->get_height(), Image::INTERPOLATE_BILINEAR);
	if (img.get_width() != t->get_width() || img.get_height() != t->get_height()) {
		return; // the scaling had no memory and has been reported
	}
	img.flip_h();
	if (img.get_format() != t->get_format()) {
		img.convert(t->get_format());
	}
	t->paste_area(0, 0, img);
}

void Rasterizer_GL14::raster_list(RenderList_GL14 *p_list) {
	world = Matrix4();
	camera_inverse = Matrix4();
	projection = Matrix4();
	// Drops the references kept from the previous list, even when the new list is null. The GL
	// units are switched off by the next update_lights(), which disables each unit it finds empty.
	for (int i = 0; i < MAX_GL_LIGHTS; i++) {
		gl_lights[i] = IRef<Light_GL>();
	}
	if (!p_list) {
		return;
	}
	int count = p_list->get_element_count();
	for (int i = 0; i < count; i++) {
		RenderList_GL14::Element *e = p_list->get_element(i);
		// The kind tells which struct the element really is; each static_cast below relies on it.
		switch (e->kind) {
			case RenderList_GL14::ELEMENT_CLEAR: {
				RenderList_GL14::Clear *c = static_cast<RenderList_GL14::Clear *>(e);
				// glClear obeys the depth mask, so a mask left off by an earlier draw would keep
				// the depth buffer from being cleared.
				glDepthMask(GL_TRUE);
				GLbitfield mask = 0;
				if (c->flags & Renderer::CLEAR_COLOR) {
					glClearColor(c->color.r / 255.0f, c->color.g / 255.0f, c->color.b / 255.0f, c->color.a / 255.0f);
					mask |= GL_COLOR_BUFFER_BIT;
				}
				if (c->flags & Renderer::CLEAR_DEPTH) {
					glClearDepth(c->depth);
					mask |= GL_DEPTH_BUFFER_BIT;
				}
				if (c->flags & Renderer::CLEAR_STENCIL) {
					mask |= GL_STENCIL_BUFFER_BIT;
				}
				glClear(mask);
			} break;
			case RenderList_GL14::ELEMENT_SET_LIGHTS: {
				RenderList_GL14::SetLights *l = static_cast<RenderList_GL14::SetLights *>(e);
				update_lights(l->lights, l->light_count);
			} break;
			case RenderList_GL14::ELEMENT_SET_MATRIX: {
				RenderList_GL14::SetMatrix *m = static_cast<RenderList_GL14::SetMatrix *>(e);
				switch (m->mode) {
					case Renderer::MATRIX_PROJECTION:
						memcpy(projection.elements, m->matrix, sizeof(float) * 16);
						glMatrixMode(GL_PROJECTION);
						glLoadMatrixf(projection.elements);
						break;
					case Renderer::MATRIX_CAMERA: {
						Matrix4 camera;
						memcpy(camera.elements, m->matrix, sizeof(float) * 16);
						camera_inverse = camera.inverse();
						// The modelview contains the camera, so it is rebuilt from the world
						// matrix kept in world.
						load_modelview(world.elements);
					} break;
					case Renderer::MATRIX_WORLD:
						memcpy(world.elements, m->matrix, sizeof(float) * 16);
						load_modelview(world.elements);
						break;
					default:
						break;
				}
			} break;
			case RenderList_GL14::ELEMENT_SET_MATERIAL: {
				RenderList_GL14::SetMaterial *m = static_cast<RenderList_GL14::SetMaterial *>(e);
				if (m->material) {
					material_states(m->material);
				}
			} break;
			case RenderList_GL14::ELEMENT_SET_FOG: {
				RenderList_GL14::SetFog *f = static_cast<RenderList_GL14::SetFog *>(e);
				if (f->mode == Renderer::FOG_DISABLED) {
					glDisable(GL_FOG);
				} else {
					glEnable(GL_FOG);
					// glFogfv takes floats only, so the mode is passed as one. A mode other than
					// the two exponential ones becomes linear.
					GLfloat fog_mode;
					if (f->mode == Renderer::FOG_EXP) {
						fog_mode = GL_EXP;
					} else if (f->mode == Renderer::FOG_EXP2) {
						fog_mode = GL_EXP2;
					} else {
						fog_mode = GL_LINEAR;
					}
					glFogfv(GL_FOG_MODE, &fog_mode);
					glFogfv(GL_FOG_DENSITY, &f->density);
					glFogfv(GL_FOG_START, &f->start);
					glFogfv(GL_FOG_END, &f->end);
					glFogfv(GL_FOG_INDEX, &f->index);
					const GLfloat color[4] = { f->color.r / 255.0f, f->color.g / 255.0f, f->color.b / 255.0f, f->color.a / 255.0f };
					glFogfv(GL_FOG_COLOR, color);
					// Always from the fragment's depth, whatever the element asks.
					const GLfloat src = GL_FRAGMENT_DEPTH;
					glFogfv(GL_FOG_COORDINATE_SOURCE, &src);
				}
			} break;
			case RenderList_GL14::ELEMENT_SET_TEXTURE: {
				RenderList_GL14::SetTexture *t = static_cast<RenderList_GL14::SetTexture *>(e);
				if (t->texture) {
					glEnable(GL_TEXTURE_2D);
					// The pointer is null where the driver has no multitexturing; there is then
					// only one unit and nothing to select.
					if (glActiveTextureARB) {
						glActiveTextureARB(GL_TEXTURE0_ARB);
					}
					glBindTexture(GL_TEXTURE_2D, t->texture->get_tex_id());
					glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
				}
			} break;
			case RenderList_GL14::ELEMENT_PRIMITIVE:
				draw_primitive(static_cast<PrimitiveElement *>(e));
				break;
			case RenderList_GL14::ELEMENT_SURFACE: {
				SurfaceElement *first = static_cast<SurfaceElement *>(e);
				batch[0] = first;
				int n = 1;
				// Only direct neighbours are joined, so the drawing order is kept. A run longer
				// than MAX_BATCH goes on as a new batch.
				while (n < MAX_BATCH && i + n < count) {
					RenderList_GL14::Element *next = p_list->get_element(i + n);
					if (next->kind != RenderList_GL14::ELEMENT_SURFACE) {
						break;
					}
					SurfaceElement *s = static_cast<SurfaceElement *>(next);
					// Equal light counts are required before the loop below, which reads both
					// light arrays up to the same length. The same lights in another order start a
					// new batch.
					if (s->surface != first->surface || s->skeleton != first->skeleton || s->material != first->material || s->light_count != first->light_count) {
						break;
					}
					bool same_lights = true;
					for (int l = 0; l < s->light_count; l++) {
						if (s->lights[l] != first->lights[l]) {
							same_lights = false;
							break;
						}
					}
					if (!same_lights) {
						break;
					}
					batch[n++] = s;
				}
				// Skips the elements taken into the batch, less the one that the loop itself adds:
				// a batch of 3 starting at 4 leaves i at 6, and the loop goes on with 7.
				i += n - 1;
				draw_surface_batch(n);
			} break;
			case RenderList_GL14::ELEMENT_COPY_SCREEN_TO_TEXTURE:
				copy_screen_to_texture(static_cast<RenderList_GL14::CopyScreenToTexture *>(e)->texture);
				break;
			default:
				break;
		}
	}
}

Rasterizer_GL14::Rasterizer_GL14() {
	for (int i = 0; i < MAX_BATCH; i++) {
		batch[i] = nullptr;
	}
	// Allocated once and reused for each skinned surface. draw_surface_batch() tests the pointer
	// and draws unskinned if it is null.
	skin_buffer = memnew_arr(Vector3, SKIN_BUFFER_SIZE);
}

Rasterizer_GL14::~Rasterizer_GL14() {
	if (skin_buffer) {
		memdelete_arr(skin_buffer);
	}
}
