#pragma once

#include <juce_events/juce_events.h>

namespace korvane::host
{

/** What a process that hosts plug-ins sets up first, for as long as it lives:
    Xlib made thread-safe with X protocol errors ignored (the plug-in runs its
    own X connection on its own thread, and JUCE does this only for JUCE
    applications), then JUCE's message manager on the calling thread, which
    becomes the message thread. Create one at the top of main(). */
class HostProcess
{
public:
    HostProcess();
    ~HostProcess();
    HostProcess (const HostProcess&) = delete;
    HostProcess& operator= (const HostProcess&) = delete;

private:
    struct XlibSetUp { XlibSetUp(); };

    XlibSetUp xlib;     // before JUCE: it must precede every other Xlib call
    juce::ScopedJuceInitialiser_GUI juce;
};

} // namespace korvane::host
