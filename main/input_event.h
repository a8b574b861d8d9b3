#ifndef MAIN_INPUT_EVENT_H
#define MAIN_INPUT_EVENT_H

#include <cstdint>

// The engine's input records. Plain values: a fresh record has every field
// zero or false, and records are copied whole.

struct InputModifierStatus {
	bool shift = false;
	bool alt = false;
	bool control = false;
	bool meta = false;

	// Meta takes no part in the comparison.
	bool operator==(const InputModifierStatus &p_other) const {
		return shift == p_other.shift && alt == p_other.alt && control == p_other.control;
	}
	bool operator!=(const InputModifierStatus &p_other) const { return !(*this == p_other); }
};

struct InputEventKey {
	InputModifierStatus mod;
	bool pressed = false;
	// The engine key code (KEY_ constants), not a hardware scan code.
	uint16_t scancode = 0;
	uint16_t unicode = 0;
	// An automatic repeat of a key that types a character.
	bool echo = false;
};

struct InputEventMouse {
	InputModifierStatus mod;
	int32_t pointer_index = 0;
	int16_t x = 0;
	int16_t y = 0;
	int16_t global_x = 0;
	int16_t global_y = 0;
};

struct InputEventMouseMotion : public InputEventMouse {
	uint8_t button_mask = 0;
	int16_t relative_x = 0;
	int16_t relative_y = 0;
};

struct InputEventMouseButton : public InputEventMouse {
	uint8_t button_index = 0;
	bool pressed = false;
	bool doubleclick = false;
};

struct InputEventJoystickMotion {
	uint8_t axis = 0;
	int32_t axis_value = 0;
};

struct InputEventJoystickButton {
	uint8_t button_index = 0;
	bool pressed = false;
};

struct InputEvent {
	enum Type : int32_t {
		NONE = 0,
		KEY = 1,
		MOUSE_MOTION = 2,
		MOUSE_BUTTON = 3,
		JOYSTICK_MOTION = 4,
		JOYSTICK_BUTTON = 5
	};

	enum {
		JOY_AXIS_MAX = 1024
	};

	Type type = NONE;
	int32_t device_index = 0;
	// Side by side: only the part that type names is meaningful.
	InputEventMouseMotion mouse_motion;
	InputEventMouseButton mouse_button;
	InputEventJoystickMotion joy_motion;
	InputEventJoystickButton joy_button;
	InputEventKey key;
};

#endif
