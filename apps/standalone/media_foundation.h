// Windows: whether Media Foundation, which the WASAPI back end needs, is there to load
// (media_foundation_win32.cpp). Main thread.
#pragma once

#include <string>

namespace skarnvel::standalone {

// Loads it on the first call; false with `why` (one line for the player) when it is missing.
bool media_foundation_ready(std::string& why);

}  // namespace skarnvel::standalone
