#ifndef GUI_BASE_GUI_TYPES_H
#define GUI_BASE_GUI_TYPES_H

#include <climits>

#include "os/keyboard.h"
#include "types/typedefs.h"

// Reports of the GUI toolkit: "GUI: <source>:<line> - <message>".
#define GUI_ERR_PRINT(m_text) GUI::__print_error(__FILE__, __LINE__, m_text)

namespace GUI {

// A length computed in 64 bits (a font height times a line count, with its
// margins), held to what the toolkit's int coordinates and sizes take: a
// tall font and a long text do not wrap around.
inline int clamp_length(int64_t p_length) {
	return p_length > INT_MAX ? INT_MAX : (p_length < INT_MIN ? INT_MIN : (int)p_length);
}

// A point in pixels; also serves as a size (width/height alias x/y).
struct Point {
	union {
		int x;
		int width;
	};
	union {
		int y;
		int height;
	};

	Point() :
			x(0), y(0) {}
	Point(int p_x, int p_y) :
			x(p_x), y(p_y) {}

	// Computed wide and held to the int coordinates: a script does
	// arithmetic on points with any int values. A division by zero is
	// reported and gives (0, 0).
	Point operator+(const Point &p_o) const { return Point(clamp_length((int64_t)x + p_o.x), clamp_length((int64_t)y + p_o.y)); }
	Point operator-(const Point &p_o) const { return Point(clamp_length((int64_t)x - p_o.x), clamp_length((int64_t)y - p_o.y)); }
	Point operator*(int p_n) const { return Point(clamp_length((int64_t)x * p_n), clamp_length((int64_t)y * p_n)); }
	Point operator/(int p_n) const {
		if (p_n == 0) {
			GUI_ERR_PRINT("Division by zero");
			return Point();
		}
		return Point(clamp_length((int64_t)x / p_n), clamp_length((int64_t)y / p_n));
	}
	Point &operator+=(const Point &p_o) { return *this = *this + p_o; }
	Point &operator-=(const Point &p_o) { return *this = *this - p_o; }
	bool operator==(const Point &p_o) const { return x == p_o.x && y == p_o.y; }
	bool operator!=(const Point &p_o) const { return !(*this == p_o); }
	void swap_xy() {
		int t = x;
		x = y;
		y = t;
	}
};

typedef Point Size;

// A rectangle: top-left corner and size. Its right edge is x + width and its
// bottom edge y + height.
struct Rect {
	Point pos;
	Point size;

	Rect() {}
	explicit Rect(const Point &p_pos) :
			pos(p_pos) {}
	Rect(const Point &p_pos, const Point &p_size) :
			pos(p_pos), size(p_size) {}

	// The right and bottom edges, wide: a rectangle near the ends of the
	// int coordinates reaches past them.
	int64_t right() const { return (int64_t)pos.x + size.x; }
	int64_t bottom() const { return (int64_t)pos.y + size.y; }

	// Left and top edges inside, right and bottom edges outside.
	bool has_point(const Point &p_p) const {
		return p_p.x >= pos.x && p_p.y >= pos.y && p_p.x < right() && p_p.y < bottom();
	}
	bool no_area() const { return size.x <= 0 || size.y <= 0; }
	bool has_no_area() const { return no_area(); }
	// p_o lies wholly inside, edges included.
	bool contains(const Rect &p_o) const {
		return p_o.pos.x >= pos.x && p_o.pos.y >= pos.y && right() >= p_o.right() && bottom() >= p_o.bottom();
	}
	// Rectangles that only touch intersect.
	bool intersects_with(const Rect &p_o) const {
		return p_o.right() >= pos.x && right() >= p_o.pos.x && p_o.bottom() >= pos.y && bottom() >= p_o.pos.y;
	}
	// The intersection; (0, 0, 0, 0) when apart, a zero-sized rectangle on
	// the common edge when they only touch.
	Rect clip(const Rect &p_o) const;
	// The bounding rectangle of both.
	Rect merge(const Rect &p_o) const;

	bool operator==(const Rect &p_o) const { return pos == p_o.pos && size == p_o.size; }
	bool operator!=(const Rect &p_o) const { return !(*this == p_o); }
};

struct Color {
	Uint8 r, g, b, a;

	explicit Color(Uint8 p_v = 0) :
			r(p_v), g(p_v), b(p_v), a(255) {}
	Color(Uint8 p_r, Uint8 p_g, Uint8 p_b, Uint8 p_a = 255) :
			r(p_r), g(p_g), b(p_b), a(p_a) {}

	// Integer mean of the colour channels; alpha ignored.
	Uint8 get_v() const { return (Uint8)(((int)r + (int)g + (int)b) / 3); }

	bool operator==(const Color &p_o) const { return r == p_o.r && g == p_o.g && b == p_o.b && a == p_o.a; }
	bool operator!=(const Color &p_o) const { return !(*this == p_o); }
};

enum Direction : int {
	UP = 0,
	LEFT = 1,
	DOWN = 2,
	RIGHT = 3
};

enum Orientation {
	VERTICAL = 0,
	HORIZONTAL = 1
};

enum Margin {
	MARGIN_LEFT = 0,
	MARGIN_TOP = 1,
	MARGIN_RIGHT = 2,
	MARGIN_BOTTOM = 3
};

enum FocusMode {
	FOCUS_NONE = 0, // never takes keyboard focus
	FOCUS_CLICK = 1, // takes focus when clicked with the left button
	FOCUS_ALL = 2 // also reachable with Tab and the arrow keys
};

enum {
	BUTTON_LEFT = 1,
	BUTTON_MIDDLE = 2,
	BUTTON_RIGHT = 3,
	BUTTON_WHEEL_UP = 4,
	BUTTON_WHEEL_DOWN = 5,
	MOUSEBUTTON_MAX = 6
};

enum {
	BUTTON_MASK_LEFT = 1,
	BUTTON_MASK_MIDDLE = 2,
	BUTTON_MASK_RIGHT = 4
};

enum {
	INVALID_TIMER_ID = -1,
	INVALID_BITMAP_ID = -1,
	INVALID_FONT_ID = -1
};

// The GUI's key codes are the engine's, modifier masks included.
typedef ::KeyCode KeyCode;

// Lets a scripting layer follow the toolkit objects that scripts may hold.
// taken: the toolkit has become the frame's owner (added to a container or
// made a window's root frame). released: the toolkit hands a frame back (a
// container cleared). destroyed: a frame, window or tree item is being
// destroyed. The address is the object's own (its Frame, Window or TreeItem
// part). All are unset unless a scripting layer installs them.
struct ObjectHooks {
	static void (*taken)(void *p_object);
	// How many frame, container and window destructors run now. A scripting
	// layer calls no script while one does: the tree around it is half
	// destroyed (see Teardown).
	static int tearing_down;
	// Marks a destructor's run for its scope.
	struct Teardown {
		Teardown() { tearing_down++; }
		~Teardown() { tearing_down--; }
		Teardown(const Teardown &) = delete;
		Teardown &operator=(const Teardown &) = delete;
	};
	static void (*destroyed)(void *p_object);
	static void (*released)(void *p_object);

	static void notify_released(void *p_object) {
		if (released) {
			released(p_object);
		}
	}
	static void notify_taken(void *p_object) {
		if (taken) {
			taken(p_object);
		}
	}
	static void notify_destroyed(void *p_object) {
		if (destroyed) {
			destroyed(p_object);
		}
	}
};

} // namespace GUI

#endif
