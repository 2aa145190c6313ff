// Xlib on its own, away from JUCE's headers: its macros (KeyPress, None, Bool)
// clash with JUCE's names.

#include <X11/Xlib.h>

namespace korvane::test
{
void ignoreXErrors()
{
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}
} // namespace korvane::test
