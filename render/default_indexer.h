#ifndef RENDER_DEFAULT_INDEXER_H
#define RENDER_DEFAULT_INDEXER_H

#include "render/spatial_indexer.h"
#include "types/iapi/iref.h"
#include "types/math/octree.h"

// One indexed object of the default indexer: its callbacks, its owner and
// the lights that reached it in the current pass. The octree's element
// record adds its world box.
class DefaultIndexer;

class DefaultObject : public SpatialObject {
public:
	enum {
		MAX_LIGHTS = 8
	};

	IRef<Light> lights[MAX_LIGHTS];
	WeakRef<IAPI> owner;
	// The indexer that made it, the only one whose octree holds it.
	DefaultIndexer *indexer;
	Signal<Method1<const Rect3 &> > aabb_signal;
	// What a pass reads of a drawn object comes last, next to the box and
	// the stamp that the octree's element record adds after it.
	Signal<Method1<const SpatialRenderData &> > visible_signal;
	Signal<Method1<const SpatialRenderData &> > draw_signal;
	// The pass in which `lights` was last started.
	int light_pass;
	int light_count;
	// Removed during a pass: skipped by the rest of it, destroyed at its end.
	bool removed;

	void set_visible_callback(const Method1<const SpatialRenderData &> &p_method) override;
	void set_draw_callback(const Method1<const SpatialRenderData &> &p_method) override;
	void set_AABB(const Rect3 &p_aabb) override;
	void set_owner(const IRef<IAPI> &p_owner) override;

	DefaultObject();
	DefaultObject(const DefaultObject &) = delete;
	DefaultObject &operator=(const DefaultObject &) = delete;
};

// The spatial indexer of the OpenGL driver: a loose octree culled against
// the view volume of the renderer's projection and camera.
class DefaultIndexer : public SpatialIndexer {
public:
	enum {
		MAX_RESULTS = 8192,
		MAX_GLOBAL_LIGHTS = 8
	};

private:
	typedef Octree<DefaultObject>::Element ObjectElement;

	Octree<DefaultObject> octree;
	Renderer::FogMode fog_mode;
	float fog_density;
	float fog_start;
	float fog_end;
	float fog_index;
	Color fog_color;
	Renderer::FogCoordSrc fog_coord_src;
	DefaultObject *cull_results[MAX_RESULTS];
	DefaultObject *light_results[MAX_RESULTS];
	// Picks have a buffer of their own so that a pick from a callback
	// leaves the running pass's results alone.
	DefaultObject *segment_results[MAX_RESULTS];
	IRef<Light> global_lights[MAX_GLOBAL_LIGHTS];
	int render_pass;
	// Nesting depth of running passes, and the objects removed meanwhile.
	int pass_depth;
	List<DefaultObject *> removed_in_pass;
	// The view record of the outermost running pass, kept between passes.
	SpatialRenderData pass_data;
	bool pass_data_in_use;

	void object_moved(const Rect3 &p_aabb, DefaultObject *p_object);

public:
	SpatialObject *create_spatial_object() override;
	bool remove_spatial_object(SpatialObject *p_object) override;
	void render() override;
	void add_light(const IRef<Light> &p_light) override;
	void add_global_light(const IRef<Light> &p_light) override;
	void remove_global_light(const IRef<Light> &p_light) override;
	void set_fog(Renderer::FogMode p_mode, float p_density, float p_start, float p_end, float p_index, Color p_color, Renderer::FogCoordSrc p_src) override;
	void get_objects_in_segment(const Vector3 &p_from, const Vector3 &p_to, List<IRef<IAPI> > *r_out) override;

	DefaultIndexer();
	~DefaultIndexer() override;
	DefaultIndexer(const DefaultIndexer &) = delete;
	DefaultIndexer &operator=(const DefaultIndexer &) = delete;
};

#endif
