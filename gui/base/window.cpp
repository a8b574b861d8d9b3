/*
 * Implements a tree of windows whose topmost member owns one shared record: the services, the
 * modal stack, the active window, the areas to redraw and the tooltip state. Input enters at the
 * root, is passed to the active window, and there goes to the focused, grabbing or hit frame.
 * Resize requests and dirty areas are only noted when they arise; check_for_updates on the root
 * settles the sizes first and then draws the areas. A child list runs from bottom to top, so its
 * last window is drawn last and hit first. Handlers may rearrange the tree at many points, so code
 * that goes on after them holds a Walk and looks at its pointers again.
 */
#include "gui/base/window.h"

#include <vector>

#include "gui/base/container.h"
#include "gui/base/painter.h"
#include "gui/base/skin.h"
#include "gui/base/timer.h"
#include "gui/base/walk.h"
#include "gui/containers/center_container.h"
#include "gui/widgets/label.h"
#include "os/memory.h"

namespace GUI {

/* Construction */

void Window::initialize() {
	root_record = nullptr;
	root_frame = nullptr;
	hover = nullptr;
	focus = nullptr;
	grab = nullptr;
	pressed_buttons = 0;
	grab_offset = Point();
	visible = true;
	pos = Point();
	size = Point();
	size_mode = SIZE_NORMAL;
	mode = MODE_NORMAL;
	parent = nullptr;
	// Set from the start, so the first check_size_updates of a visible window lays its frames out
	// even if nobody asked for it.
	tree_size_changed = true;
	first_child = nullptr;
	next_sibling = nullptr;
	// Stays null for a window made without a parent, until set_parent_window gives it one; the
	// service getters report that state and return null.
	root = nullptr;
	no_local_updates = false;
	// Points at a local variable of a running mouse_button while that delivers an event; the
	// destructor sets it through this pointer.
	destroyed_flag = nullptr;
}

// Makes this window its own root. Painter and skin may be null, as the timer-only constructor
// passes them, so users of the record test each service first.
void Window::make_root_record(Painter *p_painter, Timer *p_timer, Skin *p_skin) {
	root = this;
	root_record = memnew(RootRecord);
	root_record->skin = p_skin;
	root_record->modal_stack = nullptr;
	root_record->painter = p_painter;
	root_record->timer = p_timer;
	root_record->update_list = nullptr;
	root_record->update_list_locked = false;
	root_record->tooltip_window = nullptr;
	root_record->tooltip_label = nullptr;
	root_record->tooltip_timer = INVALID_TIMER_ID;
	root_record->tooltip_frame = nullptr;
	root_record->tooltip_ticks = 0;
	root_record->stop_event = true;
	// The root handles input itself until a modal window, a popup or a pressed child becomes
	// active.
	root_record->active = this;
}

// The record must exist before create_tooltip, which stores the tip in it and makes a child that
// copies the root pointer from here.
Window::Window(Painter *p_painter, Timer *p_timer, Skin *p_skin) {
	initialize();
	make_root_record(p_painter, p_timer, p_skin);
	create_tooltip();
}

// Makes no tooltip window and arms no timer, so tooltip_window stays null for the life of such a
// root.
Window::Window(Timer *p_timer) {
	initialize();
	make_root_record(nullptr, p_timer, nullptr);
}

// A child starts hidden and at the head of its parent's list, which is the bottom of the stacking
// order; raise moves it to the top.
Window::Window(Window *p_parent, Mode p_mode, SizeMode p_size_mode) {
	initialize();
	visible = false;
	mode = p_mode;
	size_mode = p_size_mode;
	parent = p_parent;
	if (parent) {
		root = parent->root;
		next_sibling = parent->first_child;
		parent->first_child = this;
	}
}

// The tip is an ordinary child window, so the destructor's loop over the children frees it, and
// its root frame with it.
void Window::create_tooltip() {
	Window *tip = memnew(Window(this, MODE_NORMAL, SIZE_NORMAL));
	tip->hide();
	CenterContainer *box = memnew(CenterContainer);
	box->add_stylebox_override(SB_ROOT_CONTAINER, SB_TOOLTIP_BG);
	tip->set_root_frame(box);
	Label *label = memnew(Label("", Label::ALIGN_LEFT));
	label->add_color_override(COLOR_LABEL_FONT, COLOR_TOOLTIP_FONT);
	label->add_font_override(FONT_LABEL, FONT_TOOLTIP);
	box->set_frame(label);
	root_record->tooltip_window = tip;
	root_record->tooltip_label = label;
	// Without a timer service the tip exists but is never shown by the callback. The callback acts
	// on its second tick, so at 250 ms a tip appears between 250 and 500 ms after the pointer's
	// last move.
	if (root_record->timer) {
		root_record->tooltip_timer = root_record->timer->create_timer(Method(this, &Window::tooltip_timer_cbk), 250);
	}
}

// May be called repeatedly and on windows other than the root: without a record or an armed timer
// it does nothing.
void Window::stop_tooltip_timer() {
	if (!root_record || root_record->tooltip_timer == INVALID_TIMER_ID || !root_record->timer) {
		return;
	}
	// Forgotten before the call: a service that fails is not called again
	// for it, from the destructor least of all.
	int id = root_record->tooltip_timer;
	root_record->tooltip_timer = INVALID_TIMER_ID;
	root_record->timer->remove_timer(id);
}

void Window::unlink_from_parent() {
	if (!parent) {
		return;
	}
	// Walks the links rather than the windows, so the first child and a later one are taken out
	// the same way. The parent pointer is left as it is, for the caller to replace.
	Window **link = &parent->first_child;
	while (*link && *link != this) {
		link = &(*link)->next_sibling;
	}
	if (*link) {
		*link = next_sibling;
	}
	next_sibling = nullptr;
}

// The order matters: the timer stops first, then frames and child windows go, and the record goes
// last, because the destructors of children and the notices of frames still reach it through root.
Window::~Window() {
	ObjectHooks::Teardown teardown;
	// Destroyed by its parent window while it waited to be freed.
	Walk::forget(this);
	ObjectHooks::notify_destroyed(this);
	// Tells a mouse_button call of this window that is still on the stack not to touch it again.
	if (destroyed_flag) {
		*destroyed_flag = true;
	}
	// The stack holds bare window pointers, so no entry may outlive its window.
	if (mode == MODE_MODAL || mode == MODE_POPUP) {
		remove_from_modal_stack();
	}
	// The timer must never call into a destroyed window. A window that a
	// script lets go has stopped it already, while it was whole.
	stop_tooltip_timer();
	if (root_frame) {
		// Its frames notify this window while it still exists.
		memdelete(root_frame);
		root_frame = nullptr;
	}
	// The loop ends because each child's destructor moves first_child on through
	// unlink_from_parent.
	while (first_child) {
		memdelete(first_child); // unlinks itself
	}
	if (root && root != this && root->root_record && root->root_record->active == this) {
		// The input goes back once this window's frames and children are
		// gone: a popup among them, closed just above, may have handed it
		// to this window, as a press may have before.
		ModalEntry *top = root->root_record->modal_stack;
		root->root_record->active = top ? top->window : (parent ? parent : root);
	}
	unlink_from_parent();
	// Only a root has a record, and it owns the entries of both lists; the windows that the modal
	// entries name are not freed here.
	if (root_record) {
		while (root_record->update_list) {
			UpdateRectList *next = root_record->update_list->next;
			memdelete(root_record->update_list);
			root_record->update_list = next;
		}
		while (root_record->modal_stack) {
			ModalEntry *next = root_record->modal_stack->next;
			memdelete(root_record->modal_stack);
			root_record->modal_stack = next;
		}
		memdelete(root_record);
		root_record = nullptr;
	}
}

void Window::free_window(Window *p_window) {
	if (!p_window) {
		return;
	}
	// Walk::free only retires the window now, and it stays linked to its parent until the
	// outermost walk returns. Hidden and with its frames out of the tree, it is neither drawn nor
	// hit meanwhile. If its parent is destroyed first, the destructor drops the retired entry.
	if (Walk::active()) {
		p_window->hide();
		if (p_window->root_frame) {
			p_window->root_frame->leave_tree();
		}
	}
	Walk::free(p_window);
}

// Clears what the old root's record holds of this window and the windows below it. It must run
// while root still names the old root, so before set_root_below.
void Window::leave_root_state() {
	RootRecord *rec = root && root->root_record ? root->root_record : nullptr;
	if (rec) {
		if (mode == MODE_MODAL || mode == MODE_POPUP) {
			remove_from_modal_stack();
		}
		// A normal window is on no modal stack but can still be active, since a press on it makes
		// it so.
		if (rec->active == this) {
			rec->active = rec->modal_stack ? rec->modal_stack->window : root;
		}
		if (rec->tooltip_frame && rec->tooltip_frame->get_window() == this) {
			rec->tooltip_frame = nullptr;
			if (rec->tooltip_window && rec->tooltip_window->visible) {
				rec->tooltip_window->hide();
			}
		}
	}
	// Dropped without calling any leave handler. The focus is kept, as it names a frame that moves
	// along with the window.
	hover = nullptr;
	grab = nullptr;
	pressed_buttons = 0;
	for (Window *c = first_child; c; c = c->next_sibling) {
		c->leave_root_state();
	}
}

// The frames of a subtree take p_skin, their new root's.
static void take_skin(Frame *p_frame, Skin *p_skin) {
	p_frame->take_skin(p_skin);
	Container *c = dynamic_cast<Container *>(p_frame);
	if (c) {
		for (ChildIterator it = c->first_child(); !it.end(); it = c->next_child(it)) {
			take_skin(it.frame, p_skin);
		}
	}
}

// The frames of p_window and of the windows below it, parents first.
static void collect_frames(Window *p_window, std::vector<Frame *> &r_frames) {
	// The vector is both result and work queue: the loop also visits the frames it appends, so
	// parents precede children. With 5 frames collected earlier, this window's root frame goes to
	// index 5 and the loop starts there. It uses an index because push_back may move the storage.
	size_t from = r_frames.size();
	if (p_window->get_root_frame()) {
		r_frames.push_back(p_window->get_root_frame());
	}
	for (size_t i = from; i < r_frames.size(); i++) {
		Container *c = dynamic_cast<Container *>(r_frames[i]);
		for (ChildIterator it = c ? c->first_child() : ChildIterator(); !it.end(); it = c->next_child(it)) {
			r_frames.push_back(it.frame);
		}
	}
	for (Window *w = p_window->get_first_child(); w; w = w->get_next_sibling()) {
		collect_frames(w, r_frames);
	}
}

// Without a new root, or with one that has no skin, the frames keep the skin they had.
void Window::set_root_below(Window *p_root) {
	root = p_root;
	if (root_frame && p_root && p_root->root_record && p_root->root_record->skin) {
		take_skin(root_frame, p_root->root_record->skin);
	}
	for (Window *c = first_child; c; c = c->next_sibling) {
		c->set_root_below(p_root);
	}
}

// A null p_parent detaches the window. A root is refused, since a window below another must share
// that tree's record instead of having its own. A moved window ends up hidden and at the bottom of
// its new siblings.
void Window::set_parent_window(Window *p_parent) {
	if (p_parent == parent || root_record || p_parent == this) {
		return;
	}
	// A window below itself would make a cycle, and the loops that climb the parents, such as
	// get_global_pos, would not end.
	for (Window *w = p_parent; w; w = w->parent) {
		if (w == this) {
			GUI_ERR_PRINT("Trying to move a window below itself");
			return;
		}
	}
	// Done while the old parent and root are still set, so the vacated area is queued there and
	// the modal entry is removed from the right stack.
	if (visible) {
		hide();
	}
	Window *new_root = p_parent ? p_parent->root : nullptr;
	if (new_root != root) {
		// What the frames armed in the old root's services (a list's search
		// timer) ends while that root is still theirs; the services may be
		// a script's: what it frees meanwhile waits.
		Walk walk;
		// The list is complete before the first call, so a frame that changes the tree in
		// window_root_leaving does not disturb the traversal.
		std::vector<Frame *> frames;
		collect_frames(this, frames);
		for (Frame *f : frames) {
			f->window_root_leaving();
		}
		if (p_parent == parent) {
			return; // a service moved it back
		}
	}
	// These two steps need the old root and the old parent, so both come before either pointer is
	// replaced.
	leave_root_state();
	unlink_from_parent();
	parent = p_parent;
	set_root_below(p_parent ? p_parent->root : nullptr);
	if (parent) {
		next_sibling = parent->first_child;
		parent->first_child = this;
	}
}

/* Services and tree */

Skin *Window::get_skin() {
	// A window outside a rooted tree is reported as an error, while a root without a skin gives
	// null silently. Callers have to test the result in both cases.
	if (!root) {
		GUI_ERR_PRINT("No root");
		return nullptr;
	}
	return root->root_record ? root->root_record->skin : nullptr;
}

// Looks up like get_skin; the result is also null below a root that was made from a timer alone.
Painter *Window::get_painter() {
	if (!root) {
		GUI_ERR_PRINT("No root");
		return nullptr;
	}
	return root->root_record ? root->root_record->painter : nullptr;
}

Timer *Window::get_timer() {
	if (!root) {
		GUI_ERR_PRINT("No root");
		return nullptr;
	}
	return root->root_record ? root->root_record->timer : nullptr;
}

// Adds the positions of all ancestors, the root's included: a window at (10, 5) in a parent at
// (100, 50) under a root at (0, 0) is at (110, 55).
Point Window::get_global_pos() const {
	Point p = pos;
	for (const Window *w = parent; w; w = w->parent) {
		p += w->pos;
	}
	return p;
}

void Window::raise() {
	if (parent) {
		parent->raise_window(this);
	}
}

// Moves the child to the end of the list, which is the top: raising A in A, B, C gives B, C, A.
// Nothing is done for a child that is already last. No area is queued here; show does that after
// raising.
void Window::raise_window(Window *p_child) {
	if (!p_child || !first_child || !first_child->next_sibling || p_child->next_sibling == nullptr) {
		return;
	}
	Window **link = &first_child;
	while (*link && *link != p_child) {
		link = &(*link)->next_sibling;
	}
	if (!*link) {
		return; // not a child of this window
	}
	*link = p_child->next_sibling;
	Window *tail = first_child;
	while (tail->next_sibling) {
		tail = tail->next_sibling;
	}
	tail->next_sibling = p_child;
	p_child->next_sibling = nullptr;
}

// Queues the whole window in the root's coordinates. A detached window is skipped silently, where
// update reports it.
void Window::queue_own_area() {
	if (no_local_updates || !root) {
		return;
	}
	root->add_update_rect(Rect(get_global_pos(), size));
}

void Window::show() {
	if (visible) {
		return;
	}
	RootRecord *rec = root ? root->root_record : nullptr;
	// A modal window or popup takes the input from the active window: that one loses hover and
	// grab, and this one goes on top of the stack.
	if ((mode == MODE_MODAL || mode == MODE_POPUP) && rec) {
		Window *active = rec->active;
		if (active) {
			if (active->hover) {
				Frame *h = active->hover;
				// Forgotten before the call, so the handler already finds the window without a
				// hover frame.
				active->hover = nullptr;
				h->mouse_leave();
			}
			// The release of a held button is routed to the new active window, so the old one
			// would not see it and would keep the grab.
			active->grab = nullptr;
		}
		rec->active = this;
		ModalEntry *e = memnew(ModalEntry);
		if (e) {
			e->window = this;
			e->next = rec->modal_stack;
			rec->modal_stack = e;
		}
		raise();
	}
	// Placed before it becomes visible, so the area queued below is that of the final position and
	// size.
	if (parent && root_frame) {
		adjust_size_type();
	}
	visible = true;
	grab = nullptr;
	if (parent) {
		// Only a window without a focus picks one, the first focusable frame; one shown again
		// keeps the frame it had.
		if (root_frame && !focus) {
			Walk walk;
			Frame *f = root_frame->next_in_focus(nullptr);
			focus = f;
			if (f) {
				f->focus_enter();
				// A focus_enter handler may have moved the focus, and then f has no focus to draw.
				if (focus == f) {
					f->update();
				}
			}
		}
		queue_own_area();
	}
}

// Removes all entries of this window and does nothing if there are none, so callers need not
// check. If it was active, the input goes to the next entry or else to the parent: with popup B
// over dialog A, hiding B activates A, while hiding A first leaves B active.
void Window::remove_from_modal_stack() {
	RootRecord *rec = root ? root->root_record : nullptr;
	if (!rec) {
		return;
	}
	ModalEntry **link = &rec->modal_stack;
	while (*link) {
		if ((*link)->window == this) {
			ModalEntry *dead = *link;
			*link = dead->next;
			memdelete(dead);
		} else {
			link = &(*link)->next;
		}
	}
	if (rec->active == this) {
		if (rec->modal_stack) {
			rec->active = rec->modal_stack->window;
		} else if (parent) {
			rec->active = parent;
		}
	}
}

void Window::hide() {
	if (mode == MODE_MODAL || mode == MODE_POPUP) {
		remove_from_modal_stack();
	}
	visible = false;
	if (!parent) {
		return;
	}
	// What lay beneath the window has to be drawn again, and its position and size are still valid
	// for that.
	queue_own_area();
	if (focus) {
		focus->window_hid();
	}
	RootRecord *rec = root ? root->root_record : nullptr;
	// A tip that belongs to one of this window's frames goes with it. The tip's own hide is
	// excluded.
	if (rec && rec->tooltip_window && rec->tooltip_window != this && rec->tooltip_window->visible && rec->tooltip_frame && rec->tooltip_frame->get_window() == this) {
		rec->tooltip_window->hide();
	}
}

// Takes ownership of the frame. A window that already has a root frame ignores the call, so the
// first one must be gone before another can be set.
void Window::set_root_frame(Container *p_root_frame) {
	if (root_frame || !p_root_frame) {
		return;
	}
	// The window frees its root: one that a container holds, or that is
	// another window's, would be freed twice (and dangle in between).
	if (p_root_frame->parent_link() || p_root_frame->get_window()) {
		GUI_ERR_PRINT("Trying to make a frame that is already in a tree a window's root frame");
		return;
	}
	// The notices below may be a script's: what it frees meanwhile waits.
	Walk walk;
	// Set before the notices, so that a notice that destroys the frame clears it through
	// frame_deleted_notify and the check below sees it.
	root_frame = p_root_frame;
	ObjectHooks::notify_taken(p_root_frame);
	// A plain method connects once; a second connect is refused.
	p_root_frame->top_size_adjust_signal.connect(this, &Window::top_frame_resized);
	// Linked here, whatever an override of set_window does.
	p_root_frame->link_window(this, true);
	if (root_frame != p_root_frame) {
		return; // a notice made the window forget it
	}
	set_root_frame_internal(p_root_frame);
	// Grows the window to the frame's minimum: from 0x0 with a minimum of 120x40 it becomes
	// 120x40. If the size already fits exactly, nothing is laid out here and check_size_updates
	// does it.
	set_size(size);
}

void Window::set_root_frame_internal(Container *p_root_frame) {
	(void)p_root_frame;
}

/* Focus */

void Window::set_focus(Frame *p_frame) {
	// Null is allowed and clears the focus; a frame of another window changes nothing.
	if (p_frame && p_frame->get_window() != this) {
		return;
	}
	Walk walk;
	Frame *old = focus;
	if (old) {
		// Its handlers (a line edit's lost focus) may take frames out of
		// this window, the old and the new one among them.
		old->focus_leave();
		// The window's notices clear focus when the frame is destroyed or leaves, so an unchanged
		// focus means that old may still be repainted.
		if (focus == old) {
			old->update();
		}
	}
	// Checked a second time, because the handlers of the old frame have run since. A frame that
	// left in between leaves the window without a focus.
	if (p_frame && (p_frame->get_window() != this || p_frame->has_left())) {
		p_frame = nullptr;
	}
	focus = p_frame;
	if (p_frame) {
		p_frame->focus_enter();
		if (focus == p_frame) {
			p_frame->update();
		}
	}
}

void Window::move_focus(Frame *p_frame) {
	set_focus(p_frame);
}

void Window::clear_focus() {
}

void Window::stop_event() {
	// Ends the climb of the mouse event being delivered: the loops in mouse_motion and
	// deliver_mouse_button test this flag before each further parent. Each delivery clears it
	// again.
	if (root && root->root_record) {
		root->root_record->stop_event = true;
	}
}

void Window::frame_hide_notify(Frame *p_frame) {
	if (!focus || !p_frame->is_far_parent_of(focus)) {
		return;
	}
	p_frame->focus_leave();
	focus = root_frame ? root_frame->next_in_focus(nullptr) : nullptr;
}

void Window::frame_deleted_notify(Frame *p_frame) {
	// The frame is being destroyed, so it is only compared by address and no handler of it is
	// called.
	if (hover == p_frame) {
		hover = nullptr;
	}
	if (root_frame == p_frame) {
		root_frame = nullptr;
	}
	if (grab == p_frame) {
		grab = nullptr;
	}
	if (focus == p_frame) {
		focus = nullptr;
	}
	if (root && root->root_record && root->root_record->tooltip_frame == p_frame) {
		root->root_record->tooltip_frame = nullptr;
	}
}

void Window::frame_left_notify(Frame *p_frame) {
	// The frame still exists with everything below it, so the tests go by ancestry, where
	// frame_deleted_notify compares addresses. No leave handler is called.
	if (hover && p_frame->is_far_parent_of(hover)) {
		hover = nullptr;
	}
	if (grab && p_frame->is_far_parent_of(grab)) {
		grab = nullptr;
	}
	if (focus && p_frame->is_far_parent_of(focus)) {
		focus = nullptr;
	}
	if (root && root->root_record && root->root_record->tooltip_frame &&
			p_frame->is_far_parent_of(root->root_record->tooltip_frame)) {
		root->root_record->tooltip_frame = nullptr;
	}
}

/* Input routing */

void Window::key(unsigned long p_unicode, unsigned long p_scancode, bool p_pressed, bool p_echo, int p_modifier_mask) {
	// The root hands the key to the active window, which offers it to its focused frame, then
	// tries focus movement and Escape, and reports what is left through key_unhandled_signal.
	if (!parent && root_record && root_record->active && root_record->active != this) {
		root_record->active->key(p_unicode, p_scancode, p_pressed, p_echo, p_modifier_mask);
		return;
	}
	Walk walk;
	bool escape = false;
	if (focus) {
		Frame *f = focus;
		if (f->key(p_unicode, p_scancode, p_pressed, p_echo, p_modifier_mask) || focus != f) {
			return; // used, or its handler moved the focus
		}
		if (p_pressed) {
			int best = 9999999;
			Point from = focus->get_global_pos();
			Direction dir = UP;
			bool search = true;
			switch (p_scancode) {
				case KEY_TAB: {
					Container *fp = focus->parent_link();
					if (fp) {
						Frame *n = (p_modifier_mask & KEY_MASK_SHIFT) ? fp->prev_in_focus(focus) : fp->next_in_focus(focus);
						if (n) {
							move_focus(n);
						}
						return;
					}
					// A focused frame without a parent container has no neighbours to ask, so Tab
					// goes on to key_unhandled_signal.
					search = false;
				} break;
				case KEY_UP:
					dir = UP;
					break;
				case KEY_LEFT:
					dir = LEFT;
					best = 99999999;
					break;
				case KEY_RIGHT:
					dir = RIGHT;
					// The search to the right starts at the far edge of the frame: at x 40 with a
					// width of 100 it starts at 140. The sum is made in 64 bits so that it cannot
					// overflow before it is clamped. Down does the same with the height.
					from.x = clamp_length((int64_t)from.x + focus->get_assigned_size().x);
					break;
				case KEY_DOWN:
					dir = DOWN;
					from.y = clamp_length((int64_t)from.y + focus->get_assigned_size().y);
					break;
				case KEY_ESCAPE:
					escape = true;
					search = false;
					break;
				default:
					search = false;
					break;
			}
			// Unlike Tab, an arrow key still reaches key_unhandled_signal after it moved the
			// focus.
			if (search && root_frame) {
				Frame *n = root_frame->find_closest_focusable_to(from, dir, best);
				if (n) {
					move_focus(n);
				}
			}
		}
	} else if (p_pressed) {
		if (p_scancode == KEY_TAB && root_frame) {
			Frame *n = (p_modifier_mask & KEY_MASK_SHIFT) ? root_frame->prev_in_focus(nullptr) : root_frame->next_in_focus(nullptr);
			if (n) {
				move_focus(n);
			}
			return;
		}
		escape = p_scancode == KEY_ESCAPE;
	}
	// Escape closes only the topmost popup, never a modal window. The signal comes before hide, so
	// its handlers find the popup still shown; the Walk above keeps a popup that they free with
	// free_window whole until this method returns.
	if (escape && parent && mode == MODE_POPUP) {
		RootRecord *rec = root ? root->root_record : nullptr;
		if (rec && rec->modal_stack && rec->modal_stack->window == this) {
			popup_cancel_signal.call();
			hide();
		}
	}
	key_unhandled_signal.call(p_unicode, p_scancode, p_pressed, p_echo, p_modifier_mask);
}

void Window::mouse_motion(const Point &p_pos, const Point &p_rel, int p_button_mask) {
	Walk walk;
	// Does its work in the root only, where p_pos is still in the root's coordinates; any other
	// window returns from it at once.
	check_tooltip_and_cursor_at_pos(p_pos, true);
	if (!parent && root_record && root_record->active && root_record->active != this) {
		Window *a = root_record->active;
		// The root's position becomes the active window's own: (130, 60) over a window at (100,
		// 50) arrives as (30, 10).
		a->mouse_motion(p_pos - a->get_global_pos(), p_rel, p_button_mask);
		return;
	}
	if (!root_frame) {
		return;
	}
	Point local;
	Frame *f = frame_at(p_pos, &local);
	if (f != hover) {
		Frame *old = hover;
		hover = f;
		// While a frame holds the grab, other frames get neither leave nor enter. The enter that
		// was held back follows in mouse_button when the last button is released.
		if (old && !(grab && grab != old)) {
			old->mouse_leave();
		}
		// The handler may have taken f out of the window (it forgot f).
		if (f && hover == f && !(grab && grab != f)) {
			f->mouse_enter();
		}
	}
	// If a handler above changed hover, f may have left the window and is not used any more.
	Frame *target = hover == f ? f : nullptr;
	Point at = local;
	// The grabbing frame gets the motion even when the pointer is outside it, in its own
	// coordinates as fixed at the press.
	if (grab) {
		target = grab;
		at = p_pos - grab_offset;
	}
	if (!target) {
		return;
	}
	RootRecord *rec = root ? root->root_record : nullptr;
	if (rec) {
		rec->stop_event = false;
	}
	target->mouse_motion(at, p_rel, p_button_mask);
	// Parents get the same position as the target, not one converted to their own coordinates,
	// until one of them calls stop_event.
	for (Frame *up = target->parent_link(); up && rec && !rec->stop_event; up = up->parent_link()) {
		up->mouse_motion(at, p_rel, p_button_mask);
	}
}

void Window::deliver_mouse_button(Frame *p_target, const Point &p_local, int p_button, bool p_pressed, int p_modifier_mask) {
	// Read before the first handler runs. After that no member of this window is touched, because
	// a handler may have deleted it.
	RootRecord *rec = root ? root->root_record : nullptr;
	if (rec) {
		rec->stop_event = false;
	}
	p_target->mouse_button(p_local, p_button, p_pressed, p_modifier_mask);
	for (Frame *up = p_target->parent_link(); up && rec && !rec->stop_event; up = up->parent_link()) {
		up->mouse_button(p_local, p_button, p_pressed, p_modifier_mask);
	}
}

// p_pos is relative to this window. Children are asked before the window's own area, so a child
// that reaches beyond its parent is still hit there. Hidden windows hide their children too.
Window *Window::find_window_at_pos(const Point &p_pos) {
	if (!visible) {
		return nullptr;
	}
	Window *found = nullptr;
	for (Window *c = first_child; c; c = c->next_sibling) {
		if (!c->visible) {
			continue;
		}
		Window *w = c->find_window_at_pos(p_pos - c->pos);
		if (w) {
			found = w; // later siblings lie on top
		}
	}
	if (found) {
		return found;
	}
	// Right and bottom edges are exclusive: a width of 100 takes x from 0 to 99.
	if (p_pos.x >= 0 && p_pos.y >= 0 && p_pos.x < size.x && p_pos.y < size.y) {
		return this;
	}
	return nullptr;
}

void Window::mouse_button(const Point &p_pos, int p_button, bool p_pressed, int p_modifier_mask) {
	// A press is routed from the root even while the root is active: a
	// normal child window shown over the root takes the presses that land on
	// it (and becomes active), instead of the root's frames hidden below it;
	// a press while the root holds the mouse grab stays with the grab.
	Walk walk;
	if (!parent && root_record && root_record->active && (root_record->active != this || (p_pressed && !grab))) {
		RootRecord *rec = root_record;
		// A release goes to the active window, which got the press, wherever the pointer is by
		// now.
		if (!p_pressed) {
			Window *a = rec->active;
			a->mouse_button(p_pos - a->get_global_pos(), p_button, false, p_modifier_mask);
			return;
		}
		Window *hit = find_window_at_pos(p_pos);
		bool closed = false;
		// A modal window on top takes the press even if it lands elsewhere. A popup takes only
		// presses that hit it, and is cancelled otherwise: with popup B over popup A, a press on A
		// closes B and is then delivered to A.
		while (rec->modal_stack) {
			Window *top = rec->modal_stack->window;
			if (top->mode == MODE_MODAL || hit == top) {
				rec->active = top;
				top->mouse_button(p_pos - top->get_global_pos(), p_button, true, p_modifier_mask);
				return;
			}
			top->popup_cancel_signal.call();
			top->hide();
			if (rec->modal_stack && rec->modal_stack->window == top) {
				// A handler showed it again: never loop on it.
				ModalEntry *dead = rec->modal_stack;
				rec->modal_stack = dead->next;
				memdelete(dead);
			}
			closed = true;
		}
		if (hit && hit != this) {
			rec->active = hit;
			Point local = p_pos - hit->get_global_pos();
			// The closed popups had the pointer until now, so a motion without movement updates
			// the hover frame before the press arrives.
			if (closed) {
				hit->mouse_motion(local, Point(), 0);
			}
			hit->mouse_button(local, p_button, true, p_modifier_mask);
			return;
		}
		if (hit) {
			// Set before the motion below, which would otherwise be forwarded to another window.
			rec->active = this;
			if (closed) {
				mouse_motion(p_pos, Point(), 0);
			}
		}
	}
	if (!root_frame) {
		return;
	}
	Frame *target;
	Point local;
	if (grab) {
		target = grab;
		local = p_pos - grab_offset;
	} else {
		target = frame_at(p_pos, &local);
	}
	if (!target) {
		return;
	}
	// Buttons outside this range are delivered without touching grab or focus. Button n takes bit
	// n - 1, so button 3 gives 4.
	if (p_button >= BUTTON_LEFT && p_button <= BUTTON_RIGHT) {
		int bit = 1 << (p_button - 1);
		if (p_pressed) {
			pressed_buttons |= bit;
			// The first press decides the grab, and further buttons leave it. The offset converts
			// later positions: a press at (50, 30) that is (8, 5) in the frame stores (42, 25), so
			// a move to (60, 30) arrives as (18, 5).
			if (!grab) {
				grab = target;
				grab_offset = p_pos - local;
			}
			// The focus moves before the press is delivered, and only for the left button and a
			// frame that accepts focus.
			if (p_button == BUTTON_LEFT && target != focus && target->get_focus_mode() != FOCUS_NONE) {
				set_focus(target);
				if (grab != target) {
					return; // a focus handler took it out of this window
				}
			}
		} else {
			pressed_buttons &= ~bit;
			if (pressed_buttons == 0 && target == grab) {
				// A Walk delays only what is freed through Walk::free, while a direct memdelete
				// destroys the window at once, hence this flag. Calls can nest: each saves the
				// outer pointer, restores it if the window lives, and passes the news outwards if
				// not.
				bool destroyed = false;
				bool *outer = destroyed_flag;
				destroyed_flag = &destroyed;
				deliver_mouse_button(grab, local, p_button, false, p_modifier_mask);
				if (destroyed) {
					// A handler deleted this window (a menu item's handler
					// may delete its menu): touch nothing of it.
					if (outer) {
						*outer = true;
					}
					return;
				}
				destroyed_flag = outer;
				Point unused;
				if (root_frame) {
					root_frame->get_child_at_pos(p_pos, size, &unused);
				}
				// This frame came under the pointer during the grab, when mouse_motion held its
				// enter back.
				if (hover && hover != grab) {
					hover->mouse_enter();
				}
				grab = nullptr;
				return;
			}
		}
	}
	bool destroyed = false;
	bool *outer = destroyed_flag;
	destroyed_flag = &destroyed;
	deliver_mouse_button(target, local, p_button, p_pressed, p_modifier_mask);
	if (destroyed) {
		if (outer) {
			*outer = true;
		}
		return;
	}
	destroyed_flag = outer;
	// Counts as a movement, so a click starts the wait for a tooltip anew.
	if (root) {
		root->check_tooltip_and_cursor_at_pos(get_global_pos() + p_pos, true);
	}
}

void Window::mouse_doubleclick(const Point &p_pos, int p_modifier_mask) {
	Walk walk;
	if (!parent && root_record && root_record->active && root_record->active != this) {
		Window *a = root_record->active;
		a->mouse_doubleclick(p_pos - a->get_global_pos(), p_modifier_mask);
		return;
	}
	if (!root_frame) {
		return;
	}
	Point local;
	Frame *f = frame_at(p_pos, &local);
	// Goes to the hit frame alone: it does not climb to the parents and changes neither grab nor
	// focus.
	if (f) {
		f->mouse_doubleclick(local, p_modifier_mask);
	}
}

/* Layout */

void Window::set_size(const Point &p_size, bool p_unused) {
	(void)p_unused;
	// Without a frame the size is taken as given and nothing is queued for drawing.
	if (!root_frame) {
		size = p_size;
		return;
	}
	Walk walk;
	Container::new_layout_pass();
	Point m = root_frame->get_minimum_size();
	// Each direction is raised to the frame's minimum separately: asking for 50x100 with a minimum
	// of 80x30 gives 80x100.
	m = Point(MAX(m.x, p_size.x), MAX(m.y, p_size.y));
	if (m == size) {
		return;
	}
	size = m;
	root_frame->resize_tree(m);
	// Tested again, because the layout just made may have run code that made the window forget its
	// frame.
	if (root_frame) {
		root_frame->resize_tree(m);
	}
	queue_own_area();
}

void Window::set_pos(const Point &p_pos) {
	// Queued twice on purpose: first the area being vacated, then the one newly covered.
	queue_own_area();
	pos = p_pos;
	queue_own_area();
}

void Window::top_frame_resized(Point p_size) {
	set_size(p_size, true);
}

void Window::frame_request_resize(Frame *p_frame) {
	(void)p_frame;
	// Only noted, so any number of requests between two updates costs one run of
	// check_size_updates.
	tree_size_changed = true;
}

void Window::set_tree_size_changed() {
	tree_size_changed = true;
}

void Window::set_no_local_updates(bool p_enabled) {
	no_local_updates = p_enabled;
}

void Window::set_no_stretch_root_frames(bool p_enabled) {
	(void)p_enabled;
}

void Window::check_size_updates() {
	// A hidden window keeps its flag and is laid out once it is visible; its children wait with
	// it.
	if (!visible) {
		return;
	}
	Walk walk;
	if (tree_size_changed && root_frame) {
		// A layout may itself ask for another one, which sets the flag again. Two passes are the
		// limit, and a request still open after them is dropped, so frames that keep asking cannot
		// hold up the update.
		for (int pass = 0; pass < 2 && tree_size_changed; pass++) {
			tree_size_changed = false;
			Container::new_layout_pass();
			Point m = root_frame->get_minimum_size();
			if (!root_frame) {
				break;
			}
			if (size.x < m.x || size.y < m.y) {
				set_size(m);
			} else {
				root_frame->resize_tree(size);
				if (root_frame) {
					root_frame->resize_tree(size);
				}
			}
		}
		tree_size_changed = false;
		if (!no_local_updates && root_frame) {
			update(Rect(root_frame->get_global_pos(), root_frame->get_size_cache()));
		}
	}
	for (Window *c = first_child; c; c = c->next_sibling) {
		c->check_size_updates();
	}
}

void Window::adjust_size_type() {
	// Works on the position relative to the parent, while the limits are those of the display.
	// Without a painter there is no display size, and the window stays where it is.
	if (!parent || !root_frame) {
		return;
	}
	Painter *painter = get_painter();
	if (!painter) {
		return;
	}
	Point d = painter->get_display_size();
	Point pg = parent->get_global_pos();
	switch (size_mode) {
		case SIZE_NORMAL: {
			Point g = get_global_pos();
			if (g.y < 0) {
				pos.y += -g.y;
			}
			if (g.x < 0) {
				pos.x += -g.x;
			}
			if (g.y + size.y > d.y) {
				pos.y += d.y - g.y - size.y;
			}
			// On a display 800 wide, a window of width 100 at global x 750 moves by 800 - 750 -
			// 100 = -50 and ends at 700.
			if (g.x + size.x > d.x) {
				pos.x += d.x - g.x - size.x;
			}
		} break;
		case SIZE_CENTER:
		case SIZE_TOPLEVEL_CENTER: {
			if (size_mode == SIZE_CENTER) {
				Container::new_layout_pass();
				set_size(root_frame->get_minimum_size());
			} else {
				// Three quarters of the display: 800x600 gives 600x450, unless the frame's minimum
				// is larger. The centring below therefore reads size again, and subtracts the
				// parent's global position to get a relative one.
				set_size(Point(3 * d.x / 4, 3 * d.y / 4));
			}
			pos.x = (d.x - size.x) / 2 - pg.x;
			pos.y = (d.y - size.y) / 2 - pg.y;
		} break;
		case SIZE_HCENTER: {
			Container::new_layout_pass();
			set_size(root_frame->get_minimum_size());
			pos.x = (d.x - size.x) / 2 - pg.x;
			pos.y = size.y - pg.y;
		} break;
	}
}

/* Dirty areas and repaint */

void Window::update(const Rect &p_rect) {
	if (no_local_updates) {
		return;
	}
	if (!root) {
		GUI_ERR_PRINT("Not Root!");
		return;
	}
	// The caller's rectangle is relative to this window, while the root's list is in global
	// coordinates.
	root->add_update_rect(Rect(p_rect.pos + get_global_pos(), p_rect.size));
}

void Window::update() {
	// Goes straight to the painter and adds nothing to the list of areas.
	Painter *painter = get_painter();
	if (painter) {
		painter->update_screen();
	}
}

void Window::add_update_rect(const Rect &p_rect) {
	// Works on the root only. The list is kept free of areas that intersect each other, so no part
	// of the screen is drawn twice in a pass.
	if (no_local_updates) {
		return;
	}
	if (!root || !root_record) {
		GUI_ERR_PRINT("Not Root!");
		return;
	}
	// The list is locked while check_for_updates draws; an area asked for then is reported and not
	// kept.
	if (root_record->update_list_locked) {
		GUI_ERR_PRINT("update rect list locked");
		return;
	}
	UpdateRectList *current = memnew(UpdateRectList);
	if (!current) {
		return; // the memory layer reported it
	}
	UpdateRectList *&list = root_record->update_list;
	current->rect = p_rect;
	current->next = list;
	list = current;
	// Fold the new area into the ones it touches until none is left.
	while (true) {
		UpdateRectList *found = nullptr;
		for (UpdateRectList *n = list; n; n = n->next) {
			if (n != current && n->rect.intersects_with(current->rect)) {
				found = n;
				break;
			}
		}
		if (!found) {
			return;
		}
		// Copied, since current is freed before its area is merged. The merged area may touch
		// others, so the loop repeats: with spans 0 to 10 and 20 to 30 on one row, adding 5 to 25
		// ends as the single span 0 to 30. Each round removes one entry, so it terminates.
		Rect r = current->rect;
		UpdateRectList **link = &list;
		while (*link != current) {
			link = &(*link)->next;
		}
		*link = current->next;
		memdelete(current);
		if (found->rect.contains(r)) {
			return;
		}
		found->rect = found->rect.merge(r);
		current = found;
	}
}

void Window::check_for_updates() {
	Walk walk;
	// Repeats the check at the last known position, as frames may have changed under a resting
	// pointer. It passes false, so the wait for a tooltip goes on.
	if (!parent) {
		check_tooltip_and_cursor_at_pos(root_record ? root_record->last_mouse_pos : Point(), false);
	}
	// Connections made by the handlers wait for the next call.
	int32_t stamp = SignalBase::connection_count;
	update_signal.call();
	update_signal.clear_before(stamp);
	frame_signal.call();
	if (!root || !root_record) {
		GUI_ERR_PRINT("Not Root!");
		return;
	}
	// Before the areas are taken, because a layout queues areas that this same pass should draw.
	check_size_updates();
	// Drawing is read-only to scripts (a draw override or a script painter
	// cannot change what is drawn), and the areas to draw are taken off the
	// window first: a pass started again from inside this one (by native
	// code) finds none of them, and each is freed once, here.
	Walk::Pass pass;
	Painter *painter = root_record->painter;
	UpdateRectList *areas = root_record->update_list;
	root_record->update_list = nullptr;
	// Restored at the end rather than cleared, so a nested pass does not unlock the list for the
	// outer one.
	bool locked = root_record->update_list_locked;
	root_record->update_list_locked = true;
	if (painter) {
		painter->reset_clip_rect_stack();
		painter->reset_local_rect_stack();
	}
	// Without a painter the areas are still freed, so the list cannot grow without end.
	while (areas) {
		UpdateRectList *n = areas;
		if (painter) {
			Rect r = n->rect;
			redraw_contents_over_area(r);
			// Children follow the window's own contents in list order, so later ones cover earlier
			// ones. The area is shifted into each child's coordinates: (30, 10) is (10, 5) in a
			// child at (20, 5).
			for (Window *c = first_child; c; c = c->next_sibling) {
				if (c->visible) {
					c->redraw_screen_over_area(Rect(r.pos - c->pos, r.size));
				}
			}
			painter->update_screen_rect(r);
		}
		areas = n->next;
		memdelete(n);
	}
	root_record->update_list_locked = locked;
}

void Window::redraw_contents_over_area(const Rect &p_area) {
	if (!root_frame) {
		return;
	}
	Painter *painter = get_painter();
	if (!painter) {
		return;
	}
	// redraw_all gets here without a pass of its own, so this one makes drawing read-only to
	// scripts on that path as well.
	Walk::Pass pass;
	Point g = get_global_pos();
	painter->reset_clip_rect_stack();
	painter->reset_local_rect_stack();
	painter->push_local_rect(Rect(g, size));
	// Only the part inside the window: for a 200x100 window, an area of 100x100 at (150, 50)
	// leaves 50x50.
	Rect exposed = p_area.clip(Rect(Point(), size));
	painter->push_clip_rect(p_area);
	root_frame->draw_tree(g, size, exposed);
	painter->pop_local_rect();
	painter->pop_clip_rect();
}

void Window::redraw_screen_over_area(const Rect &p_area) {
	redraw_contents_over_area(p_area);
	for (Window *c = first_child; c; c = c->next_sibling) {
		if (c->visible) {
			c->redraw_screen_over_area(Rect(p_area.pos - c->pos, p_area.size));
		}
	}
}

void Window::redraw_all(Rect p_rect) {
	if (!root_frame) {
		return;
	}
	Painter *painter = get_painter();
	if (!painter) {
		return;
	}
	painter->reset_clip_rect_stack();
	painter->reset_local_rect_stack();
	// An empty rectangle stands for the whole window. The drawing happens at once and leaves the
	// list of areas alone.
	Rect area = (p_rect.size.x > 0 && p_rect.size.y > 0) ? p_rect : Rect(Point(), size);
	redraw_contents_over_area(area);
	for (Window *c = first_child; c; c = c->next_sibling) {
		if (c->visible) {
			c->redraw_screen_over_area(Rect(area.pos - c->pos, area.size));
		}
	}
}

void Window::skin_changed() {
	Walk walk;
	if (root_frame) {
		root_frame->skin_changed();
		// Another skin may change the minimum sizes, so the window is sized and placed again after
		// its frames took the change.
		adjust_size_type();
	}
	for (Window *c = first_child; c; c = c->next_sibling) {
		c->skin_changed();
	}
	// Emitted last, when the frames and child windows have already been told.
	skin_changed_signal.call();
}

/* Cursor and tooltip */

Frame *Window::frame_at(const Point &p_pos, Point *r_local) {
	if (!root_frame) {
		return nullptr;
	}
	Frame *f = root_frame->get_child_at_pos(p_pos, size, r_local);
	// The hit test may run code that takes the frame out, so one that is no longer this window's
	// counts as no hit.
	return f && f->get_window() == this && !f->has_left() ? f : nullptr;
}

Frame *Window::find_frame_at_pos(Point p_pos, Point *r_local) {
	if (!visible) {
		return nullptr;
	}
	Window *w = find_window_at_pos(p_pos);
	// Only the topmost window at the point counts: if it has no frame, the windows beneath it are
	// not searched.
	if (!w || !w->root_frame) {
		return nullptr;
	}
	return w->frame_at(p_pos - w->get_global_pos(), r_local);
}

void Window::check_tooltip_and_cursor_at_pos(const Point &p_pos, bool p_moved) {
	if (parent || !root_record) {
		return;
	}
	Point local;
	Walk walk;
	Frame *f = find_frame_at_pos(p_pos, &local);
	Painter *painter = root_record->painter;
	if (painter) {
		if (f) {
			Point hotspot;
			int cursor = f->get_cursor(local, &hotspot);
			painter->set_cursor_bitmap(cursor, hotspot);
		} else {
			painter->set_cursor_bitmap(-1, Point());
		}
	}
	Window *tip = root_record->tooltip_window;
	// A visible tip stays while the pointer is over the frame it was shown for. On any other
	// frame, or none, it goes and the wait starts again.
	if (tip && tip->visible) {
		if (f != root_record->tooltip_frame) {
			tip->hide();
			root_record->tooltip_ticks = 0;
		}
	} else if (p_moved) {
		root_record->tooltip_ticks = 0;
	}
	// Kept for the timer callback and check_for_updates, which get no position of their own.
	root_record->last_mouse_pos = p_pos;
}

void Window::tooltip_timer_cbk() {
	if (!root_record) {
		return;
	}
	// Acts on the second tick exactly, so a resting pointer brings up one tip; later ticks count
	// on without effect until a movement resets them.
	root_record->tooltip_ticks++;
	if (root_record->tooltip_ticks != 2) {
		return;
	}
	Walk walk;
	Point local;
	Frame *f = find_frame_at_pos(root_record->last_mouse_pos, &local);
	if (!f) {
		return;
	}
	String text;
	// The nearest parent with a text supplies it when the frame has none; the position passed on
	// stays relative to f.
	for (Frame *g = f; text.empty() && g; g = g->parent_link()) {
		text = g->get_tooltip(local);
	}
	Window *tip = root_record->tooltip_window;
	if (text.empty() || !tip || !root_record->tooltip_label) {
		return;
	}
	root_record->tooltip_label->set_text(text);
	// The smallest request, which set_size raises to the minimum for the new text, so the tip fits
	// it whatever its size was before.
	tip->set_size(Point(1, 1), true);
	// A positive displacement keeps the tip away from the pointer, where find_window_at_pos would
	// return the tip instead of the window below.
	int c = root_record->skin ? root_record->skin->get_constant(C_TOOLTIP_DISPLACEMENT) : 0;
	tip->set_pos(root_record->last_mouse_pos + Point(c, c));
	// Needed here because show raises only modal windows and popups, and the tip is a normal one.
	tip->raise();
	tip->show();
	// The frame that was hit, not the parent that gave the text, since the next check compares it
	// with the hit frame.
	root_record->tooltip_frame = f;
}

} // namespace GUI
