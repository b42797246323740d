#pragma once

namespace platform {

// Lets pending window messages (timer ticks, socket events, clicks) run once, as the program
// does wherever it waits or changes the busy marker. Without an application object it does
// nothing.
void pumpEvents();

}  // namespace platform
