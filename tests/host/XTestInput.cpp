/*
 * Sends fake pointer and key events to the X server and reads window positions back. The
 * constructor opens the one display connection that the other methods share and the destructor
 * closes it, so callers check available() first. The sending methods flush, because Xlib otherwise
 * holds requests in its buffer, but do not wait for a window to react.
 */
#include "XTestInput.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace korvane::host::test
{
namespace
{
::Display* asDisplay (void* d) { return static_cast<::Display*> (d); }

const char* keysymNameOf (char c)
{
    static const char* const digits[] = { "0", "1", "2", "3", "4", "5", "6", "7", "8", "9" };
    static char letter[2] {};

    if (c >= '0' && c <= '9')
        return digits[c - '0'];
    if (c == '.')
        return "period";
    if (c == '-')
        return "minus";
    if (c == ' ')
        return "space";

    // The static buffer's second char stays zero and ends the string. The next letter overwrites
    // it, so type() uses each name at once.
    letter[0] = c;
    return letter;
}
} // namespace

XTestInput::XTestInput() : display (XOpenDisplay (nullptr))
{
    int event = 0, error = 0, major = 0, minor = 0;
    hasExtension = display != nullptr && XTestQueryExtension (asDisplay (display), &event, &error, &major, &minor);
}

XTestInput::~XTestInput()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

bool XTestInput::available() const noexcept { return hasExtension; }

void XTestInput::moveTo (int x, int y)
{
    // Screen -1 is the one the pointer is on; CurrentTime is 0, here a delay of no milliseconds.
    XTestFakeMotionEvent (asDisplay (display), -1, x, y, CurrentTime);
    XFlush (asDisplay (display));
}

void XTestInput::press (int button)
{
    XTestFakeButtonEvent (asDisplay (display), (unsigned) button, True, CurrentTime);
    XFlush (asDisplay (display));
}

void XTestInput::release (int button)
{
    XTestFakeButtonEvent (asDisplay (display), (unsigned) button, False, CurrentTime);
    XFlush (asDisplay (display));
}

void XTestInput::key (const char* keysymName)
{
    // A keycode names a key and no modifier is pressed, so "A" would press the same key as "a".
    const auto code = XKeysymToKeycode (asDisplay (display), XStringToKeysym (keysymName));
    XTestFakeKeyEvent (asDisplay (display), code, True, CurrentTime);
    XTestFakeKeyEvent (asDisplay (display), code, False, CurrentTime);
    XFlush (asDisplay (display));
}

void XTestInput::type (const std::string& text)
{
    for (const char c : text)
        key (keysymNameOf (c));
}

ScreenRect XTestInput::screenBoundsOf (unsigned long window)
{
    auto* d = asDisplay (display);
    XWindowAttributes attributes {};
    int x = 0, y = 0;
    ::Window child = 0;

    // The attributes' x and y are relative to the parent, perhaps a window manager's frame, so the
    // window's origin is translated to the root instead.
    if (XGetWindowAttributes (d, window, &attributes) == 0
        || ! XTranslateCoordinates (d, window, DefaultRootWindow (d), 0, 0, &x, &y, &child))
        return {};

    return { x, y, attributes.width, attributes.height };
}

std::vector<ScreenRect> XTestInput::popupWindows()
{
    auto* d = asDisplay (display);
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<ScreenRect> found;

    XSync (d, False);
    if (XQueryTree (d, DefaultRootWindow (d), &root, &parent, &children, &count) == 0)
        return found;

    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes a {};
        // These are direct children of the root, so a.x and a.y are already root coordinates.
        if (XGetWindowAttributes (d, children[i], &a) != 0 && a.map_state == IsViewable && a.override_redirect)
            found.push_back ({ a.x, a.y, a.width, a.height });
    }

    if (children != nullptr)
        XFree (children);

    return found;
}
} // namespace korvane::host::test
