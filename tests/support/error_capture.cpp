/*
 * Swaps the engine's error print function for one that appends to a list shared by the whole
 * program, which the accessors read.
 */
#include "error_capture.h"

namespace {
std::vector<ErrorCapture::Report> g_reports;

void capture_sink(const char *p_file, int p_line, const char *p_message) {
	// A std::string cannot be built from null, so a missing file or message becomes an empty text.
	g_reports.push_back({ p_file ? p_file : "", p_line, p_message ? p_message : "" });
}
} // namespace

ErrorCapture::ErrorCapture() {
	previous = print_error_func;
	// Starts from an empty list, whatever was reported earlier.
	g_reports.clear();
	print_error_func = capture_sink;
}

ErrorCapture::~ErrorCapture() {
	print_error_func = previous;
	g_reports.clear();
}

const std::vector<ErrorCapture::Report> &ErrorCapture::reports() const {
	return g_reports;
}

std::vector<std::string> ErrorCapture::messages() const {
	std::vector<std::string> out;
	for (const Report &r : g_reports) {
		out.push_back(r.message);
	}
	return out;
}

std::string ErrorCapture::last() const {
	return g_reports.empty() ? std::string() : g_reports.back().message;
}

size_t ErrorCapture::count() const {
	return g_reports.size();
}

void ErrorCapture::clear() {
	g_reports.clear();
}
