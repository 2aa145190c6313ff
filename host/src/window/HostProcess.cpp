/*
 * Constructing an XlibSetUp runs x11::prepareForHosting, so Xlib is prepared as a side effect of
 * creating that object.
 */
#include "korvane/host/window/HostProcess.h"

#include "X11Capture.h"

namespace korvane::host
{

HostProcess::XlibSetUp::XlibSetUp()
{
    x11::prepareForHosting();
}

HostProcess::HostProcess() = default;
HostProcess::~HostProcess() = default;

} // namespace korvane::host
