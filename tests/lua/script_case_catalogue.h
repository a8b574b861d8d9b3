#ifndef TESTS_LUA_SCRIPT_CASE_CATALOGUE_H
#define TESTS_LUA_SCRIPT_CASE_CATALOGUE_H

#include <initializer_list>
#include <memory>

#include "bindings_test_support.h"
#include "game3/map_data.h"

// A script suite whose cases reach the level theme catalogue, which scripts
// reach but do not make: one lives from before the state opens until after
// it closes.
class ScriptCaseWithCatalogueTest : public ScriptCaseTest {
protected:
	std::unique_ptr<Quillmere::MapData> map_data;

	explicit ScriptCaseWithCatalogueTest(std::initializer_list<const char *> p_helpers) :
			ScriptCaseTest(p_helpers) {}

	void SetUp() override {
		map_data.reset(new Quillmere::MapData);
		ScriptCaseTest::SetUp();
	}
	void TearDown() override {
		ScriptCaseTest::TearDown();
		map_data.reset();
	}
};

#endif
