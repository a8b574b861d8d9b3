#ifndef GUI_BASE_NESTING_H
#define GUI_BASE_NESTING_H

#include <utility>
#include <vector>

namespace GUI {

// How many levels the toolkit's trees may nest: frames in containers (a
// tree's top frame is level 1) and a tree widget's items (its root item is
// level 1). Drawing, layout, minimum sizes, hit tests, focus walks and a
// tree widget's passes descend one call a level, so the stack they take
// grows with the depth, and a drawing pass holds a painter's local rect
// for each level (Painter::STACK_SIZE of them, with room left for the
// window's own and for what widgets push as they draw): a tree deeper than
// this is refused where it would be built. Destruction takes no stack a
// level, whatever the depth.
const int MAX_NESTING = 100;

// The one count of a nesting: how many levels the path from the top down to
// the deepest node has once p_child, with everything below it, hangs below
// p_parent (null: p_child is a top). p_up(node) answers a node's parent
// (null at the top); p_children(node, list) appends a node's children to
// list. The count stops a level past MAX_NESTING, so it never walks further
// than what it refuses.
template <class T, class Up, class Children>
int nesting_levels(T *p_parent, T *p_child, Up p_up, Children p_children) {
	int above = 0;
	for (T *n = p_parent; n && above <= MAX_NESTING; n = p_up(n)) {
		above++;
	}
	int deepest = above;
	std::vector<std::pair<T *, int> > pending;
	std::vector<T *> children;
	if (p_child) {
		pending.push_back(std::make_pair(p_child, above + 1));
	}
	while (!pending.empty() && deepest <= MAX_NESTING) {
		std::pair<T *, int> at = pending.back();
		pending.pop_back();
		if (at.second > deepest) {
			deepest = at.second;
		}
		children.clear();
		p_children(at.first, children);
		for (T *c : children) {
			pending.push_back(std::make_pair(c, at.second + 1));
		}
	}
	return deepest;
}

// True when p_levels (a nesting_levels count) is within MAX_NESTING;
// otherwise reports "Trying to nest <p_what> deeper than 256 levels".
bool nesting_allowed(int p_levels, const char *p_what);

} // namespace GUI

#endif
