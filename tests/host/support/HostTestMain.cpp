#include "korvane/host/window/HostProcess.h"

#include <gtest/gtest.h>

// The tests run as a host process does: Xlib prepared and JUCE's message
// manager on the main thread, for the whole run.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const korvane::host::HostProcess hostProcess;
    return RUN_ALL_TESTS();
}
