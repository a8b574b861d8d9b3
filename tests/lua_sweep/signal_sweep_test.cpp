// Every signal the script API binds, with every handler action a script may
// take while the signal is being emitted, one case each, under the
// sanitizers. The signals, the classes that own them and the arguments that
// make those objects come from the declaration lists (API_SWEEP_SIGNALS and
// API_GRAMMAR, generated at build time): a signal added to a list is swept
// with no edit here.
//
// For each signal and action, in a state made as the engine makes one: an
// object of the class (or of the first class derived from it that a script
// can make, or what a method gives when none is made) is made, put in a
// window's root container when it is a frame, a handler that takes the
// action is connected, and the signal is emitted as the object's own
// operation; then the object is pressed, the frame loop passes once, what
// the handler kept of its arguments is used, and everything is let go and
// collected. Then the state is closed.

#include <set>
#include <vector>

#include "sweep_harness.h"

namespace {

// The actions a handler takes, as Lua run with O (the object), WIN (its
// window) and ROOT (the window's root container), given the signal's
// arguments.
const char *const ACTIONS = R"lua(
ACTIONS = {
	delete = function() O:delete() end,
	clear = function()
		if O.clear then O:clear() else ROOT:clear() end
	end,
	replace = function() WIN:set_root_frame(GUI.VBoxContainer()) end,
	reparent = function()
		local other = GUI.HBoxContainer()
		ROOT:add_frame(other)
		other:add_frame(O)
	end,
	loop = function() loop() end,
	raise = function() error("raised in a handler") end,
	collect = function() O = nil ROOT = nil collectgarbage() end,
	delete_window = function() WIN:delete() end,
	-- What the emitter lends for the call, kept past it (used after).
	keep_args = function(...)
		for i = 1, select("#", ...) do
			local a = select(i, ...)
			if type(a) == "userdata" then KEPT[#KEPT + 1] = a end
		end
	end,
}
-- One signal with one action; raises why it could not.
function sweep(native, name, action)
	local c = BY_NATIVE[native]
	if UNREACHABLE[c.type] then unreached(UNREACHABLE[c.type]) end
	local signal_type
	for _, s in ipairs(c.signals) do
		if s[1] == name then signal_type = s[2] end
	end
	local maker = maker_of(c.type)
	if not maker then unreached("no class a script makes has " .. c.type .. "." .. name) end
	H = LuaSignalHandler:create()
	WIN = window()
	ROOT = GUI.VBoxContainer()
	WIN:set_root_frame(ROOT)
	local ok, x = pcall(construct, maker, 0)
	if not ok then unreached(tostring(x)) end
	O = x
	if derives(tolua.type(O), "GUI::Frame") then
		ROOT:add_frame(O)
	end
	local act = ACTIONS[action]
	H:connect_signal(O[name], signal_type, function(...) act(...) end)
	-- A signal with a class pointer argument has no emitter: the press and
	-- the loop's pass below reach it.
	pcall(emit_signal, O, O[name], tolua.type(O[name]))
	pcall(function()
		local p = GUI.Point(1, 1)
		O:mouse_button(p, GUI.BUTTON_LEFT, true, 0)
		O:mouse_button(p, GUI.BUTTON_LEFT, false, 0)
	end)
	loop()
	for _, h in ipairs(KEPT) do use(h) end
	finish()
end
)lua";

const char *const ACTION_NAMES[] = { "delete", "clear", "replace", "reparent", "loop", "raise", "collect", "delete_window", "keep_args" };

struct SignalCase {
	std::string name;
	const ApiSweepCase *signal;
	const char *action;
	std::string lua;
};

// The name the case runs under (its entry in the known list).
void PrintTo(const SignalCase &p_case, std::ostream *p_out) {
	*p_out << "signal_" << p_case.name;
}

std::vector<SignalCase> signal_cases() {
	std::vector<SignalCase> list;
	for (const ApiSweepCase &s : API_SWEEP_SIGNALS) {
		for (const char *action : ACTION_NAMES) {
			list.push_back({ std::string(s.name) + "_" + action, &s, action,
					std::string("sweep('") + s.native + "', '" + s.action + "', '" + action + "')" });
		}
	}
	for (const SignalCase &c : list) {
		sweep::case_texts()["signal_" + c.name] = sweep::CaseText{ ACTIONS, c.lua };
	}
	return list;
}

class SignalSweep : public sweep::SweepTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalSweep, Case) {
	const SignalCase &c = GetParam();
	run_case("signal_" + c.name, ACTIONS, c.lua);
}

// The lists bind signals on many classes: a grammar that lost them sweeps
// nothing.
TEST(SignalSweepList, TheListsBindManySignals) {
	EXPECT_GT(sizeof(API_SWEEP_SIGNALS) / sizeof(API_SWEEP_SIGNALS[0]), 50u);
}

// The list of known failures names only cases that exist: a case renamed
// or gone would otherwise stay listed, and the list could grow stale.
TEST(SweepKnownFailures, NameOnlyCasesThatExist) {
	std::set<std::string> cases;
	for (const ApiSweepCase &c : API_SWEEP_CASES) {
		cases.insert(c.name);
	}
	for (const SignalCase &c : signal_cases()) {
		cases.insert("signal_" + c.name);
	}
	for (const auto &known : sweep::known_failures()) {
		EXPECT_EQ(cases.count(known.first), 1u) << known.first << " is no case of the sweep";
		EXPECT_FALSE(known.second.empty()) << known.first << " is listed without its reason";
	}
}

INSTANTIATE_TEST_SUITE_P(Generated, SignalSweep, ::testing::ValuesIn(signal_cases()), sweep::CaseName());

} // namespace
