#pragma once

// Kept apart from the rest of the host: Xlib's headers define macros (Status,
// None, Bool, ...) that clash with ordinary C++ names.

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::host::x11
{

/** Makes Xlib safe for the threads of the host and of the plug-ins it loads
    (XInitThreads), and has X protocol errors ignored instead of ending the
    process, as JUCE does for its own applications. Must come before any other
    Xlib call of the process, so before a plug-in is loaded. */
void prepareForHosting();

/** True when XOpenDisplay succeeds for the DISPLAY in the environment. */
bool canOpenDisplay();

/** Reads a rectangle of a window's pixels from the X server as 0xAARRGGBB
    (alpha 0xFF), row by row. Returns false and says why on failure. */
bool readWindowPixels (unsigned long window, int x, int y, int width, int height,
                       std::vector<std::uint32_t>& argb, std::string& error);

} // namespace korvane::host::x11
