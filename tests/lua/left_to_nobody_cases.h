#ifndef TESTS_LUA_LEFT_TO_NOBODY_CASES_H
#define TESTS_LUA_LEFT_TO_NOBODY_CASES_H

// Shapes in which a script ties toolkit objects to one another and drops
// them: nothing of them may be left to nobody. Shared by the test of the
// bindings' memory (a few thousand rounds under the sanitizers) and the
// benchmark that runs ten thousand.

struct LeftToNobodyCase {
	const char *name;
	const char *script;
};

// Each case defines round(): one round of its shape, which drops all it made.
inline const LeftToNobodyCase LEFT_TO_NOBODY_CASES[] = {
	// A container's clear hands back frames a script gave it: the script's
	// again, whether or not it kept a handle.
	{ "FramesAContainerClearHandsBack", R"(
		local make = { GUI.Label, GUI.Button, GUI.Widget, GUI.LineEdit, GUI.VBoxContainer }
		local boxes = { GUI.VBoxContainer, GUI.HBoxContainer, GUI.StackContainer, GUI.GridContainer }
		local n = 0
		function round()
			n = n + 1
			local c = boxes[n % #boxes + 1]()
			local f = make[n % #make + 1]()
			c:add_frame(f)
			f = nil
			-- A container inside, with a child of its own.
			local inner = GUI.HBoxContainer()
			inner:add_frame(GUI.Label('x'))
			c:add_frame(inner)
			inner = nil
			-- Now and then their handles are gone before the clear.
			if n % 10 == 0 then collectgarbage() end
			c:clear()
		end
	)" },
	{ "FramesClearedFromAWindowsRoot", R"(
		local n = 0
		function round()
			n = n + 1
			local w = GUI.Window()
			local root = GUI.VBoxContainer()
			w:set_root_frame(root)
			root:add_frame(GUI.Button('b'))
			root:add_frame(GUI.Label('l'))
			root = nil
			if n % 10 == 0 then collectgarbage() end
			w:get_root_frame():clear()
		end
	)" },
	{ "AScriptFrameAContainerClearHandsBack", R"(
		local n = 0
		function round()
			n = n + 1
			-- The test's class system lists every finalized instance.
			finalized = {}
			local c = GUI.VBoxContainer()
			local mine = GUI.Lua__Widget()
			mine:tolua__set_instance({ get_minimum_size = function() return GUI.Point(3, 3) end })
			c:add_frame(mine)
			mine = nil
			if n % 10 == 0 then collectgarbage() end
			c:clear()
		end
	)" },
	// Handed back by a clear that a finalizer makes, in the collection that
	// is finalizing the frame's last handle: the new handle the script gets
	// owns it, not the old one on its way out (a finalizer runs newest
	// first, so the old handle's runs after the clear).
	{ "AFrameHandedBackWhileItsLastHandleIsFinalized", R"(
		function round()
			local c = GUI.VBoxContainer()
			c:add_frame(GUI.Label('x'))
			local p = newproxy(true)
			getmetatable(p).__gc = function() c:clear() end
		end
	)" },
	// Objects of a script class over an override class, as the class
	// system makes them (Lua's own, each handle its own instance), one in a
	// field of the other: both go with the last handle.
	{ "AScriptClassObjectWithAnotherInAField", R"(
		local function script_object(base)
			local o = base()
			tolua.setpeer(o, {})
			o:tolua__set_instance(o)
			return o
		end
		function round()
			finalized = {}
			local w = script_object(GUI.Lua__Widget)
			w.timer = script_object(GUI.Lua__Timer)
			w.timer.owner = w
			w.__finalize__ = function(self) self.timer = nil end
		end
	)" },
	// A loose frame given a window: the window is not its owner.
	{ "ALooseFrameGivenAWindow", R"(
		local make = { GUI.Widget, GUI.Label, GUI.Button, GUI.VBoxContainer }
		local n = 0
		function round()
			n = n + 1
			local f = make[n % #make + 1]()
			f:set_window(GUI.Window())
		end
	)" },
	{ "ALooseFrameGivenAWindowThatKeepsIt", R"(
		function round()
			local f = GUI.Label('x')
			local w = GUI.Window()
			f:set_window(w)
			-- The window's peer refers to the frame: a cycle through the hold.
			w.mine = f
		end
	)" },
	{ "ALooseFrameGivenAChildWindow", R"(
		function round()
			local parent = GUI.Window()
			local w = GUI.Window(parent)
			GUI.Widget():set_window(w)
		end
	)" },
	// A parent that does not list the child is not its owner either.
	{ "AFrameGivenAParentThatDoesNotListIt", R"(
		local make = { GUI.VBoxContainer, GUI.HBoxContainer, GUI.FixedContainer, GUI.CenterContainer }
		local n = 0
		function round()
			n = n + 1
			local f = GUI.Button('b')
			f:set_parent(make[n % #make + 1]())
		end
	)" },
	{ "AParentThatDoesNotListTheChildKeepsIt", R"(
		function round()
			local c = GUI.VBoxContainer()
			local f = GUI.Widget()
			f:set_parent(c)
			-- The container's peer refers to the frame: a cycle through the hold.
			c.kid = f
		end
	)" },
	{ "AChainOfParentsThatDoNotList", R"(
		function round()
			local a, b, c = GUI.VBoxContainer(), GUI.VBoxContainer(), GUI.Widget()
			c:set_parent(b)
			b:set_parent(a)
			a.last = c
		end
	)" },
	{ "AFrameGivenAParentAndAWindow", R"(
		function round()
			local f = GUI.Label('x')
			local w = GUI.Window()
			f:set_parent(GUI.HBoxContainer())
			f:set_window(w)
			w.f = f
		end
	)" },
};

#endif
