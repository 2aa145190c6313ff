// The standalone application as a person starts it: its window appears on the
// display, and closing the window ends the program cleanly. Runs under a
// virtual display with no sound card, which the application must survive.

#include "ScratchFolder.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
const char* const windowTitle = "Korvane Orisanto EQ";

/** Bounds on how long the application may take to show up and to go; they
    only stop a hung run, they measure nothing. */
constexpr auto patience = std::chrono::seconds (60);

struct DisplayCloser
{
    void operator() (Display* d) const { XCloseDisplay (d); }
};

/** Compares the window's WM_NAME, whichever text type JUCE wrote it in (UTF8_STRING). */
bool hasTitle (Display* display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;

    if (XGetWindowProperty (display, window, XA_WM_NAME, 0, 256, False, AnyPropertyType, &type, &format, &count,
                            &remaining, &data) != Success || data == nullptr)
        return false;

    const bool matches = format == 8 && juce::String::fromUTF8 (reinterpret_cast<const char*> (data), static_cast<int> (count)) == windowTitle;
    XFree (data);
    return matches;
}

/** The first window below `root` (depth first) with the application's title, or 0. */
Window findWindow (Display* display, Window root)
{
    if (hasTitle (display, root))
        return root;

    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, root, &rootReturn, &parent, &children, &count) == 0)
        return 0;

    Window found = 0;

    for (unsigned int i = 0; i < count && found == 0; ++i)
        found = findWindow (display, children[i]);

    if (children != nullptr)
        XFree (children);

    return found;
}

bool waitFor (const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;

    while (std::chrono::steady_clock::now() < deadline)
    {
        if (condition())
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }

    return condition();
}

/** What the window manager sends when the user clicks the close button. */
void requestClose (Display* display, Window window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long> (XInternAtom (display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent (display, window, False, NoEventMask, &event);
    XFlush (display);
}
} // namespace

TEST (Standalone, OpensItsWindowAndQuitsWhenItIsClosed)
{
    std::unique_ptr<Display, DisplayCloser> display (XOpenDisplay (nullptr));
    ASSERT_NE (display, nullptr) << "no X display: run under xvfb-run";

    // A window manager would have registered the close protocol before any
    // application started; JUCE only looks the atoms up, it does not create them.
    XInternAtom (display.get(), "WM_PROTOCOLS", False);
    XInternAtom (display.get(), "WM_DELETE_WINDOW", False);

    // The application keeps its audio settings in ~/.config: a home of its own.
    const korvane::host::test::ScratchFolder scratch { "korvane-home" };
    const auto& home = scratch.folder();
    ASSERT_TRUE (scratch.exists());
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    juce::ChildProcess application;
    ASSERT_TRUE (application.start (juce::StringArray { KORVANE_STANDALONE_EXECUTABLE }, 0));

    // Named first, then sized and mapped: wait until a person would see it.
    Window window = 0;
    XWindowAttributes attributes {};
    const bool appeared = waitFor ([&]
    {
        window = findWindow (display.get(), DefaultRootWindow (display.get()));
        const bool shown = window != 0 && XGetWindowAttributes (display.get(), window, &attributes) != 0
                           && attributes.map_state == IsViewable;
        return shown || ! application.isRunning();
    });

    if (! appeared || window == 0)
        application.kill();

    ASSERT_TRUE (appeared && window != 0) << "the window never appeared";

    // The editor (1280 x 520) sits inside the window, below its option bar.
    EXPECT_GE (attributes.width, 1280);
    EXPECT_GE (attributes.height, 520);

    // It keeps that size: the size hints tell the window manager that the
    // window's present size is its smallest and its largest (written from the
    // first paint on; JUCE's own hints have neither).
    XSizeHints hints {};
    const bool sizeHeld = waitFor ([&]
    {
        long supplied = 0;
        return XGetWMNormalHints (display.get(), window, &hints, &supplied) != 0
               && (hints.flags & (PMinSize | PMaxSize)) == (PMinSize | PMaxSize);
    });
    EXPECT_TRUE (sizeHeld) << "a window manager may resize the window";
    XGetWindowAttributes (display.get(), window, &attributes);
    EXPECT_EQ (hints.min_width, attributes.width);
    EXPECT_EQ (hints.max_width, attributes.width);
    EXPECT_EQ (hints.min_height, attributes.height);
    EXPECT_EQ (hints.max_height, attributes.height);

    requestClose (display.get(), window);
    const bool quit = application.waitForProcessToFinish (static_cast<int> (patience.count() * 1000));

    if (! quit)
        application.kill();

    ASSERT_TRUE (quit) << "the application did not quit";
    EXPECT_EQ (application.getExitCode(), 0u);

    // Quitting saved its settings where a person's would be.
    EXPECT_TRUE (home.getChildFile (".config").getChildFile (juce::String (windowTitle) + ".settings").existsAsFile());
}
