#pragma once

#include <functional>

// Lets events run, outside any wait of the program, until `done` holds; false when it has not
// within `boundMs`. The bound only ends a test whose loopback I/O never brings `done` about.
bool waitUntil(const std::function<bool()>& done, int boundMs = 60000);
