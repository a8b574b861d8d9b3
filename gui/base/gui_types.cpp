#include "gui/base/gui_types.h"

namespace GUI {

Rect Rect::clip(const Rect &p_o) const {
	if (!intersects_with(p_o)) {
		return Rect();
	}
	// Within both: the corner is a coordinate, and the size is at most
	// either's unless one has a negative size.
	Point tl(MAX(pos.x, p_o.pos.x), MAX(pos.y, p_o.pos.y));
	return Rect(tl, Point(clamp_length(MIN(right(), p_o.right()) - tl.x), clamp_length(MIN(bottom(), p_o.bottom()) - tl.y)));
}

Rect Rect::merge(const Rect &p_o) const {
	Point tl(MIN(pos.x, p_o.pos.x), MIN(pos.y, p_o.pos.y));
	return Rect(tl, Point(clamp_length(MAX(right(), p_o.right()) - tl.x), clamp_length(MAX(bottom(), p_o.bottom()) - tl.y)));
}

void (*ObjectHooks::taken)(void *p_object) = nullptr;
int ObjectHooks::tearing_down = 0;
void (*ObjectHooks::destroyed)(void *p_object) = nullptr;
void (*ObjectHooks::released)(void *p_object) = nullptr;

} // namespace GUI
