// Arguments the engine must never get: nil for a class pointer it reads (a
// null it would dereference). Each case is a script run under the sanitizers
// in a state of its own: every one is a Lua error, the objects stay as they
// were and are deleted cleanly.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "bindings_test_support.h"
#include "support/error_capture.h"

namespace {

struct RefusalCase {
	const char *name;
	const char *script;
};

void PrintTo(const RefusalCase &p_case, std::ostream *r_out) {
	*r_out << p_case.name;
}

const char *const HELPERS = R"(
function refused(text, f)
	local ok, e = pcall(f)
	assert(not ok, 'not refused: ' .. text)
	assert(string.find(e, text, 1, true), e)
end
NIL = "argument #2 is 'nil'"
)";

const RefusalCase CASES[] = {
	{ "NilForAClassPointerTheEngineReads", R"(
		local cases = {
			{ "function 'new'", function() Serializer_File(nil):add_int32(7) end },
			{ "function 'new'", function() Deserializer_File(nil):get_int32() end },
			{ "function 'new'", function() ConfigFile(nil):save() end },
			{ "function 'add_frame'", function() GUI.VBoxContainer():add_frame(nil) end },
		}
		for _, c in ipairs(cases) do
			refused(c[1], c[2])
			refused(NIL, c[2])
		end
	)" },
	{ "NilWhereNullHasAMeaningStillGoesThrough", R"(
		local w = GUI.Window(nil)
		assert(w:get_parent() == nil)
		w:set_focus(nil)
		local f = GUI.VBoxContainer()
		assert(not f:is_far_parent_of(nil))
		assert(f:next_in_focus(nil) == nil)
		f:delete()
		w:delete()
	)" },
};

class Refusals : public BindingsTest, public ::testing::WithParamInterface<RefusalCase> {
protected:
	// The engine's reports of the calls that fail on purpose.
	ErrorCapture quiet;

	void SetUp() override {
		BindingsTest::SetUp();
		ASSERT_EQ(run(HELPERS), "");
	}
};

TEST_P(Refusals, Case) {
	EXPECT_EQ(run(GetParam().script), "");
	gc();
	gc();
}

INSTANTIATE_TEST_SUITE_P(Scripts, Refusals, ::testing::ValuesIn(CASES),
		[](const ::testing::TestParamInfo<RefusalCase> &p_info) { return std::string(p_info.param.name); });

} // namespace
