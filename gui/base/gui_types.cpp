#include "gui/base/gui_types.h"

namespace GUI {

Rect Rect::clip(const Rect &p_o) const {
	if (pos.x + size.x < p_o.pos.x || p_o.pos.x + p_o.size.x < pos.x || pos.y + size.y < p_o.pos.y || p_o.pos.y + p_o.size.y < pos.y) {
		return Rect();
	}
	Point tl(MAX(pos.x, p_o.pos.x), MAX(pos.y, p_o.pos.y));
	Point br(MIN(pos.x + size.x, p_o.pos.x + p_o.size.x), MIN(pos.y + size.y, p_o.pos.y + p_o.size.y));
	return Rect(tl, br - tl);
}

Rect Rect::merge(const Rect &p_o) const {
	Point tl(MIN(pos.x, p_o.pos.x), MIN(pos.y, p_o.pos.y));
	Point br(MAX(pos.x + size.x, p_o.pos.x + p_o.size.x), MAX(pos.y + size.y, p_o.pos.y + p_o.size.y));
	return Rect(tl, br - tl);
}

void (*ObjectHooks::taken)(void *p_object) = nullptr;
int ObjectHooks::tearing_down = 0;
void (*ObjectHooks::destroyed)(void *p_object) = nullptr;
void (*ObjectHooks::released)(void *p_object) = nullptr;

} // namespace GUI
