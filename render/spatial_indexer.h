#ifndef RENDER_SPATIAL_INDEXER_H
#define RENDER_SPATIAL_INDEXER_H

#include "render/renderer.h"
#include "types/list.h"
#include "types/math/rect3.h"
#include "types/signals/signals.h"

// The handle of one indexed object: a drawable gives it a world box, a
// visible and a draw callback and its owner.
class SpatialObject {
public:
	virtual void set_visible_callback(const Method1<const SpatialRenderData &> &p_method) = 0;
	virtual void set_draw_callback(const Method1<const SpatialRenderData &> &p_method) = 0;
	virtual void set_AABB(const Rect3 &p_aabb) = 0;
	virtual void set_owner(const IRef<IAPI> &p_owner) = 0;
	virtual ~SpatialObject() {}
};

// Decides each frame which objects are in view and has them drawn, with the
// projection and camera matrices last set on the renderer.
class SpatialIndexer : public SignalTarget {
public:
	// Emitted once per pass that draws, right after the scene is opened.
	Signal<Method> render_scene_signal;

	virtual SpatialObject *create_spatial_object() = 0;
	// Frees an object this indexer made (inside a pass, when the pass
	// ends). Anything else is refused with a report; the result says
	// whether the object was removed.
	virtual bool remove_spatial_object(SpatialObject *p_object) = 0;
	virtual void render() = 0;
	virtual void add_light(const IRef<Light> &p_light) = 0;
	virtual void add_global_light(const IRef<Light> &p_light) = 0;
	virtual void remove_global_light(const IRef<Light> &p_light) = 0;
	virtual void set_fog(Renderer::FogMode p_mode, float p_density, float p_start, float p_end, float p_index, Color p_color, Renderer::FogCoordSrc p_src) = 0;
	virtual void get_objects_in_segment(const Vector3 &p_from, const Vector3 &p_to, List<IRef<IAPI> > *r_out) = 0;
	virtual ~SpatialIndexer() {}
};

#endif
