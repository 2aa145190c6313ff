/*
 * Reads window pixels over a short-lived X connection and converts them to packed ARGB.
 * readWindowPixels opens its own display, fetches the rectangle as an XImage and builds each
 * output word from the image's colour masks through channel and lowestBit. The X error handler is
 * state shared by the whole process: prepareForHosting leaves ignoreErrors installed, while
 * readWindowPixels swaps it in around its request and then puts the previous one back.
 */
#include "X11Capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace korvane::host::x11
{
namespace
{

struct DisplayCloser
{
    void operator() (Display* d) const { XCloseDisplay (d); }
};

struct ImageDestroyer
{
    void operator() (XImage* image) const { XDestroyImage (image); }
};

int lowestBit (unsigned long mask)
{
    int shift = 0;

    // The zero test ends the loop for an empty mask, which has no set bit to stop at. A mask of
    // 0xFF00 gives 8.
    while (mask != 0 && (mask & 1ul) == 0)
    {
        mask >>= 1;
        ++shift;
    }

    return shift;
}

/** One colour channel of a pixel, scaled to 8 bits whatever the mask's width. */
std::uint32_t channel (unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;

    const auto shift = lowestBit (mask);
    const auto maximum = mask >> shift;
    const auto value = (pixel & mask) >> shift;
    // Adding half the maximum rounds to the nearest value instead of down: in a 5-bit channel 16
    // becomes (4080 + 15) / 31 = 132, and the full 31 becomes exactly 255.
    return static_cast<std::uint32_t> ((value * 255ul + maximum / 2) / maximum);
}

int ignoreErrors (Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

void prepareForHosting()
{
    XInitThreads();
    XSetErrorHandler (ignoreErrors);
}

bool canOpenDisplay()
{
    std::unique_ptr<Display, DisplayCloser> display (XOpenDisplay (nullptr));
    return display != nullptr;
}

bool readWindowPixels (unsigned long window, int x, int y, int width, int height,
                       std::vector<std::uint32_t>& argb, std::string& error)
{
    std::unique_ptr<Display, DisplayCloser> display (XOpenDisplay (nullptr));

    if (display == nullptr)
    {
        error = "cannot open the X display";
        return false;
    }

    // A bad window or rectangle must give no image, reported below, rather
    // than Xlib's default error handler, which ends the process.
    const auto previousHandler = XSetErrorHandler (ignoreErrors);
    std::unique_ptr<XImage, ImageDestroyer> image (XGetImage (display.get(), static_cast<Window> (window), x, y,
                                                              static_cast<unsigned> (width), static_cast<unsigned> (height),
                                                              AllPlanes, ZPixmap));
    // Waits until the server has dealt with everything sent, so that a late error still meets
    // ignoreErrors and not the restored handler.
    XSync (display.get(), False);
    XSetErrorHandler (previousHandler);

    if (image == nullptr)
    {
        error = "the X server did not return the window's pixels";
        return false;
    }

    // Sized only once the image has arrived, so a failed call leaves the caller's vector as it
    // was.
    argb.resize (static_cast<size_t> (width) * static_cast<size_t> (height));

    for (int row = 0; row < height; ++row)
    {
        for (int col = 0; col < width; ++col)
        {
            const auto pixel = XGetPixel (image.get(), col, row);
            argb[static_cast<size_t> (row) * static_cast<size_t> (width) + static_cast<size_t> (col)]
                = 0xFF000000u | (channel (pixel, image->red_mask) << 16) | (channel (pixel, image->green_mask) << 8)
                  | channel (pixel, image->blue_mask);
        }
    }

    return true;
}

} // namespace korvane::host::x11
