// The standalone application: JUCE's own standalone window and settings, with
// a window that keeps the editor's size.
//
// JUCE's X11 windowing writes the window's size hints afresh on every move
// or resize, with a position and a size but without the minimum and maximum
// that mark a window as not resizable; window managers then let the user
// resize it, and the editor was stretched over the picture's next frame.
// After each of JUCE's own changes this window writes the hints again with
// the minimum and maximum at its current size, so the window follows the
// editor's own size changes and no other.

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
using namespace juce;

/** Tells the window manager that the window's present size is its only one. */
void holdSizeForWindowManager (ComponentPeer& peer)
{
    const auto window = (::Window) (pointer_sized_uint) peer.getNativeHandle();
    const auto physical = (peer.getBounds().toDouble() * peer.getPlatformScaleFactor()).toNearestInt();
    auto& x = *X11Symbols::getInstance();

    XWindowSystemUtilities::ScopedXLock lock;
    if (auto* hints = x.xAllocSizeHints())
    {
        hints->flags = USPosition | USSize | PMinSize | PMaxSize;
        hints->x = physical.getX();
        hints->y = physical.getY();
        hints->width = hints->min_width = hints->max_width = physical.getWidth();
        hints->height = hints->min_height = hints->max_height = physical.getHeight();
        auto* display = XWindowSystem::getInstance()->getDisplay();
        x.xSetWMNormalHints (display, window, hints);
        x.xFree (hints);
        x.xFlush (display);
    }
}

class FixedSizeStandaloneWindow : public StandaloneFilterWindow
{
public:
    using StandaloneFilterWindow::StandaloneFilterWindow;

    void resized() override
    {
        StandaloneFilterWindow::resized();
        holdSize();
    }

    void moved() override
    {
        StandaloneFilterWindow::moved();
        holdSize();
    }

    void visibilityChanged() override
    {
        StandaloneFilterWindow::visibilityChanged();
        holdSize();
    }

    // Before its first paint JUCE sets the window's bounds once more (the same
    // ones, so neither moved nor resized is called), writing the hints again.
    void paint (Graphics& g) override
    {
        StandaloneFilterWindow::paint (g);

        if (! paintedOnce)
        {
            paintedOnce = true;
            holdSize();
        }
    }

private:
    void holdSize()
    {
        if (auto* peer = getPeer())
            holdSizeForWindowManager (*peer);
    }

    bool paintedOnce = false;
};

/** JUCE's standalone application, as its StandaloneFilterApp makes it, with the window above. */
class OrisantoStandaloneApp : public JUCEApplication
{
public:
    OrisantoStandaloneApp()
    {
        PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        appProperties.setStorageParameters (options);
    }

    const String getApplicationName() override { return CharPointer_UTF8 (JucePlugin_Name); }
    const String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const String&) override {}

    void initialise (const String&) override
    {
        mainWindow = std::make_unique<FixedSizeStandaloneWindow> (
            getApplicationName(), LookAndFeel::getDefaultLookAndFeel().findColour (ResizableWindow::backgroundColourId),
            appProperties.getUserSettings(), false);
        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            Timer::callAfterDelay (100, []
            {
                if (auto* app = JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    ApplicationProperties appProperties;
    std::unique_ptr<StandaloneFilterWindow> mainWindow;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new OrisantoStandaloneApp(); }
