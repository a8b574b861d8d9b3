#include "gui/base/walk.h"

#include <algorithm>

namespace GUI {

thread_local int Walk::depth = 0;
thread_local bool Walk::freeing = false;
thread_local bool Walk::for_script = false;
thread_local int Walk::passes = 0;
bool (*Walk::script_hook)() = nullptr;

std::vector<Walk::Retired> &Walk::retired() {
	static thread_local std::vector<Retired> list;
	return list;
}

void Walk::emission_over() {
	if (!retired().empty() && may_free()) {
		free_retired();
	}
}

void Walk::safe_point() {
	if (depth == 0 && SignalBase::running_emissions == 0 && !freeing && !retired().empty()) {
		free_retired();
	}
}

void Walk::install_hook() {
	void (*expected)() = nullptr;
	SignalBase::outermost_emission_done.compare_exchange_strong(expected, &Walk::emission_over);
}

void Walk::retire(void *p_object, Free p_free, const void *p_kind) {
	install_hook();
	if (script_code()) {
		for_script = true;
	}
	retired().push_back({ p_object, p_free, p_kind });
}

void Walk::forget_retired(const void *p_object) {
	std::vector<Retired> &list = retired();
	list.erase(std::remove_if(list.begin(), list.end(), [p_object](const Retired &r) { return r.object == p_object; }), list.end());
}

void Walk::free_retired() {
	// Newest first. A destructor that destroys another retired object
	// drops its entry (forget), and a walk or an emission inside a
	// destructor frees nothing of the list.
	freeing = true;
	std::vector<Retired> &list = retired();
	while (!list.empty()) {
		Retired r = list.back();
		list.pop_back();
		r.free(r.object);
	}
	for_script = false;
	freeing = false;
}

} // namespace GUI
