/*
 * Keeps drawable objects in an octree and draws those in view. An object's box reaches the octree
 * through its signal and object_moved; render culls against the camera's frustum, calls the
 * visible callbacks of the objects found, then emits render_scene_signal and calls their draw
 * callbacks with the lights gathered for them. Lights come from the persistent global slots and
 * from add_light, whose effect is tied to the current pass number. Objects removed while a pass
 * runs stay allocated until the outermost pass ends.
 */
#include "render/default_indexer.h"

#include "os/memory.h"
#include "types/error_macros.h"

void DefaultObject::set_visible_callback(const Method1<const SpatialRenderData &> &p_method) {
	// Clearing first makes this a replacement, so an object has one visible callback at a time.
	visible_signal.clear();
	visible_signal.connect(p_method);
}

void DefaultObject::set_draw_callback(const Method1<const SpatialRenderData &> &p_method) {
	draw_signal.clear();
	draw_signal.connect(p_method);
}

void DefaultObject::set_AABB(const Rect3 &p_aabb) {
	aabb_signal.call(p_aabb);
}

void DefaultObject::set_owner(const IRef<IAPI> &p_owner) {
	if (p_owner.is_null()) {
		owner.clear();
	} else {
		owner = p_owner;
	}
}

DefaultObject::DefaultObject() :
		indexer(nullptr), light_pass(0), light_count(0), removed(false) {}

void DefaultIndexer::object_moved(const Rect3 &p_aabb, DefaultObject *p_object) {
	// An update would file the object under a real box again while it waits to be destroyed.
	if (p_object->removed) {
		return;
	}
	// Most moves of a frame stay within the cells that hold the object.
	octree.update(p_object, p_aabb);
}

SpatialObject *DefaultIndexer::create_spatial_object() {
	ObjectElement *e = memnew(ObjectElement);
	ERR_FAIL_COND_V(!e, nullptr, "!e", "__null");
	octree.add_element(e);
	DefaultObject *o = e;
	o->indexer = this;
	// Binds the object as the second argument, so object_moved learns both the new box and whose
	// it is.
	o->aabb_signal.connect(Method1<const Rect3 &>(Method2<const Rect3 &, DefaultObject *>(this, &DefaultIndexer::object_moved), o));
	return o;
}

bool DefaultIndexer::remove_spatial_object(SpatialObject *p_object) {
	ERR_FAIL_COND_V(!p_object, false, "!p_object", "false");
	// Only what this indexer made is in its octree: another indexer's
	// object, or another kind of object, would be unlinked from the wrong
	// tree and freed under its owner.
	DefaultObject *o = dynamic_cast<DefaultObject *>(p_object);
	ERR_FAIL_COND_V(!o || o->indexer != this, false, "!o || o->indexer != this", "false");
	if (pass_depth > 0) {
		// The running pass holds plain pointers to its culled objects:
		// take the object out of the octree now, destroy it when the pass
		// ends.
		if (o->removed) {
			// A second entry in removed_in_pass would have the object erased twice at the end of
			// the pass.
			return false;
		}
		octree.move(o, Rect3());
		o->removed = true;
		removed_in_pass.push_back(o);
		return true;
	}
	octree.erase(o);
	return true;
}

void DefaultIndexer::render() {
	Renderer *r = Renderer::get_singleton();
	ERR_FAIL_COND(!r, "!r");

	// Global lights are packed at the front and the object's own follow while there is room. With
	// 3 global lights and 7 on the object, 5 of the 7 fit into the 8 slots and the last 2 are left
	// out.
	IRef<Light> lights[DefaultObject::MAX_LIGHTS];
	int global_count = 0;
	for (int i = 0; i < MAX_GLOBAL_LIGHTS; i++) {
		if (!global_lights[i].is_null()) {
			lights[global_count++] = global_lights[i];
		}
	}

	// add_light stamps objects with this number, so lights must be added after this point, from a
	// visible callback or a render_scene_signal handler, to count in this pass.
	render_pass++;

	// The outermost pass reuses the indexer's own record (no allocation per
	// frame); a pass started from a callback of another gets its own, so
	// that the outer pass's handlers keep seeing their view.
	SpatialRenderData nested_data;
	SpatialRenderData &data = pass_data_in_use ? nested_data : pass_data;
	bool owns_pass_data = !pass_data_in_use;
	pass_data_in_use = true;
	data.inv_camera_matrix = r->render_get_matrix(Renderer::MATRIX_CAMERA).inverse();
	data.frustum_planes.create_from_projection(r->render_get_matrix(Renderer::MATRIX_PROJECTION) * data.inv_camera_matrix);

	int count = octree.cull_convex(data.frustum_planes, cull_results, MAX_RESULTS);
	// With nothing in view the scene is never begun and render_scene_signal stays silent, but the
	// view record still has to be released for the next pass.
	if (count == 0) {
		if (owns_pass_data) {
			pass_data_in_use = false;
		}
		return;
	}

	pass_depth++;

	// All visible callbacks run before the first draw, so a light added by one object's callback
	// can still reach objects earlier in the list. A callback may also remove objects, hence the
	// check at each turn.
	for (int i = 0; i < count; i++) {
		DefaultObject *o = cull_results[i];
		if (!o->removed) {
			o->visible_signal.call(data);
		}
	}

	r->render_set_fog(fog_mode, fog_density, fog_start, fog_end, fog_index, fog_color, fog_coord_src);
	r->render_scene_begin();
	render_scene_signal.call();

	for (int i = 0; i < count; i++) {
		DefaultObject *o = cull_results[i];
		if (o->removed) {
			continue;
		}
		int total = global_count;
		// An older stamp means the list is left from an earlier pass. Comparing stamps saves
		// clearing every object's lights each frame.
		if (o->light_pass == render_pass && o->light_count >= 1) {
			for (int j = 0; j < o->light_count && total < DefaultObject::MAX_LIGHTS; j++) {
				lights[total++] = o->lights[j];
			}
		}
		r->render_set_lights(lights, total);
		// Slots past the global lights are refilled per object.
		for (int j = global_count; j < total; j++) {
			lights[j] = IRef<Light>();
		}
		o->draw_signal.call(data);
	}

	r->render_scene_end();
	// Only the renderer's fog is switched off, for what is drawn after the scene; fog_mode keeps
	// its value for the next pass.
	r->render_set_fog(Renderer::FOG_DISABLED, fog_density, fog_start, fog_end, fog_index, fog_color, fog_coord_src);

	pass_depth--;
	if (owns_pass_data) {
		pass_data_in_use = false;
	}
	// Inner passes leave the list alone, since the outer pass may still reach these objects
	// through its results.
	if (pass_depth == 0) {
		while (!removed_in_pass.empty()) {
			DefaultObject *o = removed_in_pass.begin()->get();
			removed_in_pass.erase(removed_in_pass.begin());
			octree.erase(o);
		}
	}
}

// Finds the objects to light with a box around the light's position: range 5 at (10,0,0) gives a
// corner at (5,-5,-5) and a size of 10 on each axis. Being a box, it also takes in objects near
// its corners that lie farther away than the range.
void DefaultIndexer::add_light(const IRef<Light> &p_light) {
	if (p_light.is_null()) {
		return;
	}
	Vector3 pos = p_light->get_matrix().get_translation();
	float range = p_light->get_range();
	Rect3 box(pos - Vector3(range, range, range), Vector3(range, range, range) * 2.0f);
	// Uses a buffer apart from cull_results, which render may be walking when a callback adds a
	// light.
	int count = octree.cull_AABB(box, light_results, MAX_RESULTS);
	for (int i = 0; i < count; i++) {
		DefaultObject *o = light_results[i];
		// The first light to reach an object in a pass restarts its list; the references there are
		// overwritten as new lights arrive.
		if (o->light_pass != render_pass) {
			o->light_pass = render_pass;
			o->light_count = 0;
		}
		if (o->light_count < DefaultObject::MAX_LIGHTS) {
			o->lights[o->light_count++] = p_light;
		}
	}
}

void DefaultIndexer::add_global_light(const IRef<Light> &p_light) {
	if (p_light.is_null()) {
		return;
	}
	// The whole table is searched for a duplicate before a free slot is taken, because removal
	// leaves holes and the light may sit behind one. When all 8 slots are taken, the new light is
	// ignored.
	for (int i = 0; i < MAX_GLOBAL_LIGHTS; i++) {
		if (global_lights[i] == p_light) {
			return;
		}
	}
	for (int i = 0; i < MAX_GLOBAL_LIGHTS; i++) {
		if (global_lights[i].is_null()) {
			global_lights[i] = p_light;
			return;
		}
	}
}

void DefaultIndexer::remove_global_light(const IRef<Light> &p_light) {
	if (p_light.is_null()) {
		return;
	}
	for (int i = 0; i < MAX_GLOBAL_LIGHTS; i++) {
		if (global_lights[i] == p_light) {
			// Leaves a hole, which render skips when it packs the lights.
			global_lights[i] = IRef<Light>();
		}
	}
}

void DefaultIndexer::set_fog(Renderer::FogMode p_mode, float p_density, float p_start, float p_end, float p_index, Color p_color, Renderer::FogCoordSrc p_src) {
	fog_mode = p_mode;
	fog_density = p_density;
	fog_start = p_start;
	fog_end = p_end;
	fog_index = p_index;
	fog_color = p_color;
	fog_coord_src = p_src;
}

// Appends to the list without emptying it. An object whose owner is gone still adds an entry, so
// callers must expect null ones.
void DefaultIndexer::get_objects_in_segment(const Vector3 &p_from, const Vector3 &p_to, List<IRef<IAPI> > *r_out) {
	List<IRef<IAPI> > *objects = r_out;
	ERR_FAIL_COND(!objects, "!objects");
	int count = octree.cull_segment(p_from, p_to, segment_results, MAX_RESULTS);
	for (int i = 0; i < count; i++) {
		objects->push_back(IRef<IAPI>(segment_results[i]->owner));
	}
}

// Passes count from 1 while new objects carry stamp 0 and no lights, so they start out unlit.
DefaultIndexer::DefaultIndexer() :
		fog_mode(Renderer::FOG_DISABLED),
		fog_density(0),
		fog_start(0),
		fog_end(0),
		fog_index(0),
		fog_color(0, 0, 0, 255),
		fog_coord_src(Renderer::SRC_FOG_COORD),
		render_pass(0),
		pass_depth(0),
		pass_data_in_use(false) {
	for (int i = 0; i < MAX_RESULTS; i++) {
		cull_results[i] = nullptr;
		light_results[i] = nullptr;
		segment_results[i] = nullptr;
	}
}

DefaultIndexer::~DefaultIndexer() {
}
