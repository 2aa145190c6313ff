#pragma once

// Input as a person gives it, through the X server's XTEST extension: the
// events reach whichever window is under the pointer or has the focus, as
// real ones do. Kept apart from JUCE's and the host's headers, whose names
// Xlib's macros would break.

#include <string>
#include <vector>

namespace korvane::host::test
{
struct ScreenRect
{
    int x = 0, y = 0, width = 0, height = 0;
};

class XTestInput
{
public:
    XTestInput();
    ~XTestInput();
    XTestInput (const XTestInput&) = delete;
    XTestInput& operator= (const XTestInput&) = delete;

    /** False without a display or without the XTEST extension. */
    bool available() const noexcept;

    void moveTo (int x, int y);
    void press (int button);
    void release (int button);

    /** Presses and releases each character's key: digits, lower-case letters, '.', '-', ' '. */
    void type (const std::string& text);
    /** Presses and releases the key of an X keysym name ("Return", "Escape"). */
    void key (const char* keysymName);

    /** Where a window's top left lies on the screen. */
    ScreenRect screenBoundsOf (unsigned long window);

    /** The mapped override-redirect windows (menus, tooltips) at the top level. */
    std::vector<ScreenRect> popupWindows();

private:
    void* display = nullptr;
    bool hasExtension = false;
};
} // namespace korvane::host::test
