#ifndef MAIN_MAIN_LOOP_H
#define MAIN_MAIN_LOOP_H

#include "main/input_event.h"

// What the platform object drives: input, time and drawing of the game.
class MainLoop {
public:
	virtual void event(const InputEvent &p_event) = 0;
	// The user asked to close the window.
	virtual void request_quit() = 0;
	virtual void init() = 0;
	// One frame's logic, p_time seconds after the previous one; true asks
	// the platform object to stop after this frame.
	virtual bool iteration(float p_time) = 0;
	virtual void draw() = 0;
	virtual void finish() = 0;
	// Offered another loop while this one is installed; ignored here.
	virtual void set_main_loop(MainLoop *) {}

	MainLoop() {}
	virtual ~MainLoop() {}
};

#endif
