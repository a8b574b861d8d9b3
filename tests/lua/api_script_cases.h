#ifndef TESTS_LUA_API_SCRIPT_CASES_H
#define TESTS_LUA_API_SCRIPT_CASES_H

#include <cctype>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "prelude_harness.h"

// One GoogleTest case per test function of several api_<area>.lua scripts:
// the parameter of a case is "<script>/<function>".
namespace prelude_test {

// "<script>/<function>" for every function of every script.
template <size_t N>
std::vector<std::string> api_cases(const char *const (&p_scripts)[N]) {
	std::vector<std::string> cases;
	for (const char *script : p_scripts) {
		for (const std::string &name : lua_cases(script)) {
			cases.push_back(std::string(script) + "/" + name);
		}
	}
	return cases;
}

inline std::string api_case_name(const ::testing::TestParamInfo<std::string> &p_info) {
	std::string name = p_info.param;
	for (char &c : name) {
		if (!isalnum((unsigned char)c)) {
			c = '_';
		}
	}
	return name;
}

// The script and the function of a case's parameter.
inline std::pair<std::string, std::string> api_case_parts(const std::string &p_param) {
	size_t slash = p_param.find('/');
	return { p_param.substr(0, slash), p_param.substr(slash + 1) };
}

} // namespace prelude_test

#endif
