#ifndef TESTS_SUPPORT_ERROR_CAPTURE_H
#define TESTS_SUPPORT_ERROR_CAPTURE_H

#include <string>
#include <vector>

#include "types/error_macros.h"

// Installs a sink that records every report for the lifetime of the object
// and restores the previous sink afterwards.
class ErrorCapture {
public:
	struct Report {
		std::string file;
		int line;
		std::string message;
	};

	ErrorCapture();
	~ErrorCapture();
	ErrorCapture(const ErrorCapture &) = delete;
	ErrorCapture &operator=(const ErrorCapture &) = delete;

	const std::vector<Report> &reports() const;
	// Only the message texts, in order.
	std::vector<std::string> messages() const;
	// Message of the last report, or "" when there is none.
	std::string last() const;
	size_t count() const;
	void clear();

private:
	PrintErrorFunc previous;
};

#endif
