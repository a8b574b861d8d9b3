#ifndef RENDER_MESH_H
#define RENDER_MESH_H

#include "render/surface.h"
#include "types/dvector.h"
#include "types/iapi/iapi.h"
#include "types/math/face3.h"
#include "types/math/rect3.h"

// An ordered list of surface slots; a slot may be empty.
class Mesh : public IAPI {
public:
	String get_type() const override;
	bool is_type(String p_type) const override;

	enum {
		// Far above any real mesh: a stored count beyond it is refused
		// before the slots are allocated.
		MAX_SURFACES = 4096
	};

	virtual void set_surface_count(int p_count) = 0;
	virtual int get_surface_count() const = 0;
	virtual void add_surface(IRef<Surface> p_surface) = 0;
	virtual void set_surface(int p_index, IRef<Surface> p_surface) = 0;
	virtual IRef<Surface> get_surface(int p_index) const = 0;
	// The number of slots the engine walks: get_surface_count taken within
	// 0 to MAX_SURFACES, which no mesh holds more of (a script's mesh may
	// state any number), so that no walk runs on for a count past them and
	// no arithmetic on it wraps.
	int get_walked_surface_count() const;
	// The union of the surfaces' boxes; the empty box at the origin when
	// there is no surface. Empty slots are reported and skipped.
	virtual Rect3 get_AABB() const;

	// The triangles of every PRIMITIVE_TRIANGLES surface, in the surfaces'
	// own space, in slot order and then array order. Empty slots are
	// reported and skipped.
	DVector<Face3> get_faces() const;
};

#endif
