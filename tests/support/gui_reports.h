#ifndef TESTS_SUPPORT_GUI_REPORTS_H
#define TESTS_SUPPORT_GUI_REPORTS_H

#include <string>
#include <vector>

#include "support/error_capture.h"

// GUI reports read "GUI: <source>:<line> - <message>"; these give the part
// after the first " - " (the whole text when it has none).
inline std::string gui_message(const std::string &p_report) {
	size_t at = p_report.find(" - ");
	return at == std::string::npos ? p_report : p_report.substr(at + 3);
}

inline std::vector<std::string> gui_messages(const ErrorCapture &p_capture) {
	std::vector<std::string> out;
	for (const std::string &m : p_capture.messages()) {
		out.push_back(gui_message(m));
	}
	return out;
}

// The source a GUI report names, "gui/base/painter.cpp" for example.
inline std::string gui_source(const std::string &p_report) {
	size_t start = p_report.find("GUI: ");
	size_t colon = p_report.find(':', start == std::string::npos ? 0 : start + 5);
	if (start == std::string::npos || colon == std::string::npos) {
		return "";
	}
	return p_report.substr(start + 5, colon - start - 5);
}

#endif
