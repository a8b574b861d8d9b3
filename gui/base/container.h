#ifndef GUI_BASE_CONTAINER_H
#define GUI_BASE_CONTAINER_H

#include "gui/base/frame.h"

namespace GUI {

struct ChildIterator;

// A frame that holds other frames, newest first. Layout containers decide
// where the children go through the three operations added here.
class Container : public Frame {
public:
	// One child slot; layout containers derive their own with extra fields.
	class Element {
	public:
		Rect rect; // relative to the content area, inside the style-box margins
		Frame *frame_ptr; // not owned
		Element *next_ptr;
		Element *prev_ptr;
		// One of the container's own parts (see keep_parts).
		bool part;

		// The layout rule: a frame that does not fill a direction gets its
		// minimum there, centred in p_rect.
		inline void set_rect(const Rect &p_rect);

		Element() :
				frame_ptr(nullptr), next_ptr(nullptr), prev_ptr(nullptr), part(false) {}
		virtual ~Element() {}
	};

private:
	struct ContainerPrivate {
		StyleBox stylebox_override;
		Element *first;
		Element *last;
		Point custom_minimum_size;
		Point laid_out_size;
		bool deleting;
		// How many elements left the list: a walk that called out learns
		// whether the list it walks changed meanwhile.
		unsigned removals;
		// The minimum size the children and the style box need (before the
		// custom minimum), kept while minimum_valid and within the layout
		// pass minimum_pass (see get_minimum_size).
		Point minimum_cache;
		bool minimum_valid;
		unsigned minimum_pass;

		ContainerPrivate() :
				first(nullptr), last(nullptr), deleting(false), removals(0), minimum_valid(false), minimum_pass(0) {}
	};

	ContainerPrivate *_cp;

	static thread_local unsigned layout_pass;
	static thread_local unsigned minimum_computations;

	Element *find_element(Frame *p_frame) const;
	void unlink(Element *p_element);
	// Unlinks the element and takes its frame out of this container and
	// its window.
	void take_out(Element *p_element);
	Frame *focus_walk(Frame *p_from, bool p_forward);

public:
	// A size the window holding this container as its root frame should take.
	Signal<Method1<Size> > top_size_adjust_signal;

	void check_minimum_size() override;
	void set_minimum_size(const Point &p_size) override;
	Point get_minimum_size() override;
	Frame *get_child_at_pos(const Point &p_pos, const Point &p_size, Point *r_local_pos) override;
	void draw_tree(const Point &p_pos, const Point &p_size, const Rect &p_exposed) override;
	void resize_tree(const Point &p_size) override;
	void draw(const Point &p_pos, const Point &p_size, const Rect &p_exposed) override;
	void mouse_button(const Point &p_pos, int p_button, bool p_pressed, int p_modifier_mask) override;
	void mouse_doubleclick(const Point &p_pos, int p_modifier_mask) override;
	void mouse_motion(const Point &p_pos, const Point &p_rel, int p_button_mask) override;
	bool key(unsigned long p_unicode, unsigned long p_scancode, bool p_pressed, bool p_echo, int p_modifier_mask) override;
	void skin_changed() override;
	Frame *next_in_focus(Frame *p_from = nullptr) override;
	Frame *prev_in_focus(Frame *p_from = nullptr) override;
	String get_type() override;
	Frame *find_closest_focusable_to(Point p_pos, Direction p_dir, int &r_best_distance) override;

	// The size the children need, without the style-box margins.
	virtual Point get_minimum_size_internal() = 0;
	// Gives every visible element a rect inside (0, 0, p_inner_size) and
	// resizes its frame.
	virtual void resize_internal(const Point &p_inner_size) = 0;
	virtual Element *create_new_element();

	// Whether p_frame may become a child: a frame that is nobody's child yet
	// nor a window's root (freed twice), and neither this container nor one
	// of its ancestors, whose adoption would make the tree a cycle (walked
	// without end, freed twice). Reported when refused.
	bool accepts_frame(Frame *p_frame);
	// Adds a child at the head, or at the tail with p_at_tail, in this
	// container's window; null when refused (see accepts_frame), or when
	// the frame's notices (set_parent, set_window) took it out again.
	Element *add_frame_internal(Frame *p_frame, bool p_at_tail);
	// Removes the child's element; the frame itself stays as it is.
	void remove_frame(Frame *p_frame);
	// Takes the child out of the container and its window without handing
	// it to anybody: the caller keeps it as its own (a composite moving one
	// of its frames). False when p_frame is no child.
	bool detach_frame(Frame *p_frame);
	// Removes every child but the container's own parts. The frames are not
	// destroyed: they leave this container and its window and belong to the
	// caller.
	void clear();
	// The frames now in the container are its own parts (a composite's
	// title row, content column, scroll bars): clear() leaves them, since
	// the composite goes on using them and nobody else would free them.
	void keep_parts();
	bool is_child(Frame *p_frame) const;
	// Changes each time an element leaves the list. A walk over the
	// elements that calls a child (which may be a script's) stops when it
	// changed: the element it holds is retired, not freed (see Walk), but
	// no longer in the list.
	unsigned get_removals() const { return _cp->removals; }
	// The minimum sizes kept by p_from (when it is a container) and by every
	// container above it are computed again when next asked: something in
	// their subtrees changed that may change them.
	static void forget_minimum_sizes(Frame *p_from);
	// A window's layout starts: every kept minimum size is computed again,
	// once, when asked within it. A widget may change what it needs
	// without telling its parents; the layout, which visits every frame
	// anyway, sees it as it did without the kept sizes.
	static void new_layout_pass() { layout_pass++; }
	// How many times a container computed its minimum size from its
	// children (for tests).
	static unsigned get_minimum_computations() { return minimum_computations; }
	// How many levels the frame tree would nest (see nesting_levels in
	// gui/base/nesting.h) once p_child hangs below p_parent.
	static int nesting_depth(Frame *p_child, Frame *p_parent);
	// Whether that depth is within MAX_NESTING (asked without a report).
	static bool nests_within_bound(Frame *p_child, Frame *p_parent);
	ChildIterator first_child() const;
	ChildIterator next_child(const ChildIterator &p_it) const;
	Element *get_element_list() const;
	Element *get_element_list_end() const;
	// (0, 0) for a hidden child or a stranger.
	Point get_child_size(Frame *p_frame) const;
	Point get_child_pos(Frame *p_frame);
	// Where the content area starts: the style box's left and top margins.
	Point get_margin_offset();
	const StyleBox &container_stylebox();
	void set_stylebox_override(const StyleBox &p_box);

	Container();
	~Container() override;
};

// A child, its element and the container that lists them; empty when the
// frame is null. A container's next_child takes only its own iterators.
struct ChildIterator {
	Container::Element *element;
	Frame *frame;
	const Container *container;

	Frame *get() const { return frame; }
	Frame *operator*() const { return frame; }
	bool end() const { return !frame; }
	bool empty() const { return !frame; }

	ChildIterator() :
			element(nullptr), frame(nullptr), container(nullptr) {}
	ChildIterator(Container::Element *p_element, Frame *p_frame, const Container *p_container) :
			element(p_element), frame(p_frame), container(p_container) {}
};

// Inline: layouts call it once per child with a rectangle just built.
void Container::Element::set_rect(const Rect &p_rect) {
	if (!frame_ptr) {
		rect = p_rect; // nothing to size it by
		return;
	}
	if (frame_ptr->can_fill_vertical() && frame_ptr->can_fill_horizontal()) {
		rect = p_rect;
		return;
	}
	Point m = frame_ptr->get_minimum_size();
	if (frame_ptr->can_fill_vertical()) {
		rect.size.y = p_rect.size.y;
	} else {
		rect.size.y = m.y;
	}
	rect.pos.y = p_rect.pos.y + (p_rect.size.y - rect.size.y) / 2;
	if (frame_ptr->can_fill_horizontal()) {
		rect.pos.x = p_rect.pos.x;
		rect.size.x = p_rect.size.x;
	} else {
		rect.size.x = m.x;
		rect.pos.x = p_rect.pos.x + (p_rect.size.x - m.x) / 2;
	}
}

} // namespace GUI

#endif
