/*
 * Opens a plug-in's editor in a plain X11 window and plays the host around it. Impl::open() gives
 * the controller a handler, asks it for a view and attaches that view to the window through a
 * frame. The plug-in finds the run loop by querying the frame, and the descriptors and timers it
 * registers there are served from runFor(). Edits and menu use collect in the handler until the
 * take functions hand them over and empty the record.
 */
#include "Vst3EditorOpening.h"

#include "HostObjects.h"
#include "VstStrings.h"

#if defined(__GNUC__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
 #pragma GCC diagnostic ignored "-Wshadow"
 #pragma GCC diagnostic ignored "-Wunused-parameter"
#endif
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstcontextmenu.h>
#if defined(__GNUC__)
 #pragma GCC diagnostic pop
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <utility>

#include <poll.h>

// Last: Xlib's macros (None, Bool, Status) would break the headers above;
// its Status is the host's own name here.
#include <X11/Xlib.h>
#undef Status

namespace korvane::host
{
namespace
{
using namespace Steinberg;
using Clock = std::chrono::steady_clock;

#if defined(__GNUC__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

/** The host's own items for a parameter, as a DAW pre-fills a plug-in's
    context menu; choosing one is recorded. */
class HostContextMenu final : public HostOwned<Vst::IContextMenu>
{
public:
    // The tag is the index into items, by which executeMenuItem() finds the item again, so a tag
    // from an earlier fill points into the new list.
    void fill (const std::vector<std::string>& names)
    {
        items.clear();
        for (size_t i = 0; i < names.size(); ++i)
        {
            // Zeroed first, so the text stays terminated: at most 127 of the field's 128 units are
            // copied, and a name of 200 units is cut to its first 127.
            Item item {};
            const juce::String name (names[i]);
            const auto utf16 = name.toUTF16();
            for (size_t c = 0; c < 127 && utf16[(int) c] != 0; ++c)
                item.name[c] = (Steinberg::char16) utf16[(int) c];
            item.tag = (int32) i;
            items.push_back (item);
        }
    }

    std::vector<std::string> takeChosen() { return std::exchange (chosen, {}); }

    int32 PLUGIN_API getItemCount() override { return (int32) items.size(); }

    tresult PLUGIN_API getItem (int32 index, Item& item, Vst::IContextMenuTarget** itemTarget) override
    {
        if (index < 0 || index >= (int32) items.size())
            return kResultFalse;

        item = items[(size_t) index];
        if (itemTarget != nullptr)
        {
            target.addRef();
            *itemTarget = &target;
        }
        return kResultOk;
    }

    // The plug-in's own entries stay in its menu; the host's menu is never popped up here.
    tresult PLUGIN_API addItem (const Item&, Vst::IContextMenuTarget*) override { return kNotImplemented; }
    tresult PLUGIN_API removeItem (const Item&, Vst::IContextMenuTarget*) override { return kNotImplemented; }
    tresult PLUGIN_API popup (UCoord, UCoord) override { return kNotImplemented; }

private:
    /** Where the chosen items go: back to the menu's record. */
    class Target final : public HostOwned<Vst::IContextMenuTarget>
    {
    public:
        explicit Target (HostContextMenu& m) : menu (m) {}

        tresult PLUGIN_API executeMenuItem (int32 tag) override
        {
            // The tag comes from the plug-in, so it is checked before it serves as an index: with
            // three items, 0 to 2 are recorded and 3 is refused.
            if (tag < 0 || tag >= (int32) menu.items.size())
                return kInvalidArgument;

            menu.chosen.push_back (fromUtf16Field (menu.items[(size_t) tag].name));
            return kResultOk;
        }

    private:
        HostContextMenu& menu;
    };

    std::vector<Item> items;
    std::vector<std::string> chosen;
    Target target { *this };
};

/** Records what the controller reports, and makes the host's context menu
    for a parameter (IComponentHandler3). */
class ComponentHandler final : public HostOwned<Vst::IComponentHandler>, public Vst::IComponentHandler3
{
public:
    tresult PLUGIN_API queryInterface (const TUID requested, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (requested, Vst::IComponentHandler3::iid))
        {
            *obj = static_cast<Vst::IComponentHandler3*> (this);
            return kResultOk;
        }
        return HostOwned<Vst::IComponentHandler>::queryInterface (requested, obj);
    }

    uint32 PLUGIN_API addRef() override { return HostOwned<Vst::IComponentHandler>::addRef(); }
    uint32 PLUGIN_API release() override { return HostOwned<Vst::IComponentHandler>::release(); }

    // Logs the request before deciding, so refused menus count too; a null id is logged as 0. The
    // same menu object is refilled and returned each time, so a new request changes what an
    // earlier pointer shows.
    Vst::IContextMenu* PLUGIN_API createContextMenu (IPlugView*, const Vst::ParamID* id) override
    {
        menuRequests.push_back (id != nullptr ? *id : 0);
        if (refuseMenus)
            return nullptr;

        menu.fill (menuItems);
        return &menu;
    }

    std::vector<std::string> menuItems;
    bool refuseMenus = false;
    std::vector<std::uint32_t> menuRequests;
    HostContextMenu menu;

    tresult PLUGIN_API beginEdit (Vst::ParamID id) override { return add ({ ControllerEdit::Kind::begin, id, 0.0 }); }
    tresult PLUGIN_API endEdit (Vst::ParamID id) override { return add ({ ControllerEdit::Kind::end, id, 0.0 }); }

    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override
    {
        return add ({ ControllerEdit::Kind::perform, id, value });
    }

    tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }

    // Moves the edits out under the lock, so one arriving at the same time lands either in this
    // result or in the next.
    std::vector<ControllerEdit> take()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (edits, {});
    }

private:
    tresult add (ControllerEdit edit)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        edits.push_back (edit);
        return kResultOk;
    }

    std::mutex mutex;
    std::vector<ControllerEdit> edits;
};

/** The host's run loop: the plug-in's descriptors, polled, and its timers. */
class RunLoop final : public HostOwned<Linux::IRunLoop>
{
public:
    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (handler == nullptr)
            return kInvalidArgument;

        descriptors.push_back ({ handler, fd });
        return kResultTrue;
    }

    // Drops every descriptor the handler registered. An unknown handler is also answered with
    // kResultTrue.
    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        descriptors.erase (std::remove_if (descriptors.begin(), descriptors.end(),
                                           [handler] (const Descriptor& d) { return d.handler == handler; }),
                           descriptors.end());
        return kResultTrue;
    }

    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        // An interval of 0 would be due on every pass and keep runUntil() from sleeping.
        if (handler == nullptr || milliseconds == 0)
            return kInvalidArgument;

        const auto interval = std::chrono::milliseconds (milliseconds);
        timers.push_back ({ handler, interval, Clock::now() + interval });
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (const Timer& t) { return t.handler == handler; }),
                      timers.end());
        return kResultTrue;
    }

    // Alternates between waiting for descriptors and firing timers. The deadline is tested between
    // rounds, so a slow handler delays the return.
    void runUntil (Clock::time_point deadline)
    {
        for (auto now = Clock::now(); now < deadline; now = Clock::now())
        {
            // Sleep to the nearest timer or the deadline: with 100 ms left and timers due in 30
            // and 70 ms, wake is 30 ms away.
            auto wake = deadline;
            for (const auto& t : timers)
                wake = std::min (wake, t.due);

            pollOnce (wake);
            fireDueTimers();
        }
    }

private:
    struct Descriptor
    {
        Linux::IEventHandler* handler;
        Linux::FileDescriptor fd;
    };

    struct Timer
    {
        Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        Clock::time_point due;
    };

    void pollOnce (Clock::time_point wake)
    {
        std::vector<pollfd> polled;
        for (const auto& d : descriptors)
            polled.push_back ({ d.fd, POLLIN, 0 });

        // A negative timeout would make poll() wait without end, hence the lower bound. The upper
        // one splits long waits: 120 ms to go becomes about 50, 50 and 20.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds> (wake - Clock::now()).count();
        if (poll (polled.data(), polled.size(), (int) std::clamp<long long> (wait, 0, 50)) <= 0)
            return;

        // A handler may unregister descriptors: serve a copy.
        const auto served = descriptors;
        // POLLHUP and POLLERR arrive without being asked for; passing them on lets the plug-in
        // notice that the other end has gone.
        for (size_t i = 0; i < polled.size() && i < served.size(); ++i)
            if ((polled[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                served[i].handler->onFDIsSet (served[i].fd);
    }

    void fireDueTimers()
    {
        const auto now = Clock::now();
        const auto due = timers;
        for (const auto& t : due)
            if (t.due <= now)
            {
                // Rearmed before the call, as onTimer() may unregister the timer, and counted from
                // now, so missed ticks are dropped: a 20 ms timer due at 100 but reached at 150 is
                // next due at 170.
                for (auto& kept : timers)
                    if (kept.handler == t.handler)
                        kept.due = now + kept.interval;
                t.handler->onTimer();
            }
    }

    std::vector<Descriptor> descriptors;
    std::vector<Timer> timers;
};

/** The view's frame: resizes the host's window, and offers the run loop. */
class PlugFrame final : public IPlugFrame
{
public:
    PlugFrame (RunLoop& loopIn, ::Display* displayIn, ::Window windowIn) : loop (loopIn), display (displayIn), window (windowIn) {}

    tresult PLUGIN_API queryInterface (const TUID requested, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (requested, Linux::IRunLoop::iid))
            return loop.queryInterface (requested, obj);

        if (FUnknownPrivate::iidEqual (requested, FUnknown::iid) || FUnknownPrivate::iidEqual (requested, IPlugFrame::iid))
        {
            *obj = static_cast<IPlugFrame*> (this);
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    // Not counted: Impl owns the frame and deletes it after the view has let go of it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
    {
        if (view == nullptr || newSize == nullptr)
            return kInvalidArgument;

        // X rejects a window with a zero side, so both are raised to at least 1. The sync lets the
        // server finish the resize before the view lays itself out.
        XResizeWindow (display, window, (unsigned) std::max (1, newSize->getWidth()), (unsigned) std::max (1, newSize->getHeight()));
        XSync (display, False);
        return view->onSize (newSize);
    }

private:
    RunLoop& loop;
    ::Display* display;
    ::Window window;
};

#if defined(__GNUC__)
 #pragma GCC diagnostic pop
#endif
} // namespace

//==============================================================================
struct Vst3Editor::Impl
{
    // Held by reference, so the controller must outlive the editor: the destructor still calls it.
    Vst::IEditController& controller;
    ComponentHandler handler;
    RunLoop loop;
    ::Display* display = nullptr;
    ::Window window = 0;
    std::unique_ptr<PlugFrame> frame;
    IPtr<IPlugView> view;
    bool attached = false;
    ViewRect size {};

    explicit Impl (Vst::IEditController& c) : controller (c) {}

    // Also cleans up after an open() that failed halfway, hence the tests. The view goes first,
    // while its frame, run loop and window still exist; then the controller drops its pointer to
    // the handler, which dies with Impl. The window goes before the connection that is needed to
    // destroy it.
    ~Impl()
    {
        if (attached)
            view->removed();
        if (view)
            view->setFrame (nullptr);
        view = nullptr;
        controller.setComponentHandler (nullptr);

        if (window != 0)
            XDestroyWindow (display, window);
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Status open()
    {
        // Set before the view is made, so edits reported during its creation are recorded.
        controller.setComponentHandler (&handler);
        // createView() returns a reference that is already counted; owned() takes it over, where
        // adding another would leak the view.
        view = owned (controller.createView (Vst::ViewType::kEditor));

        if (! view)
            return Status::failure ("the controller made no editor view");
        if (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue)
            return Status::failure ("the editor view cannot be embedded in an X11 window");
        if (view->getSize (&size) != kResultOk || size.getWidth() <= 0 || size.getHeight() <= 0)
            return Status::failure ("the editor view has no size");

        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return Status::failure ("no X display to open the editor on");

        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, (unsigned) size.getWidth(),
                                      (unsigned) size.getHeight(), 0, 0, 0);
        XMapWindow (display, window);
        // The plug-in may use an X connection of its own, so the server has to know the window
        // before its id is passed on.
        XSync (display, False);

        frame = std::make_unique<PlugFrame> (loop, display, window);
        // In place before attached(), where a view may already ask for the run loop to register
        // its descriptors and timers.
        view->setFrame (frame.get());

        if (view->attached (reinterpret_cast<void*> (window), kPlatformTypeX11EmbedWindowID) != kResultTrue)
            return Status::failure ("the editor view refused to attach");

        attached = true;
        // Read again, as attaching may have changed the size.
        view->getSize (&size);
        return Status::success();
    }
};

Vst3Editor::Vst3Editor (std::unique_ptr<Impl> implIn) : impl (std::move (implIn)) {}
Vst3Editor::~Vst3Editor() = default;

unsigned long Vst3Editor::window() const noexcept { return impl->window; }
int Vst3Editor::width() const noexcept { return impl->size.getWidth(); }
int Vst3Editor::height() const noexcept { return impl->size.getHeight(); }

// The handlers run on the caller's thread. A negative time counts as 0, which returns without
// serving anything.
void Vst3Editor::runFor (int milliseconds)
{
    impl->loop.runUntil (Clock::now() + std::chrono::milliseconds (std::max (0, milliseconds)));
}

std::vector<ControllerEdit> Vst3Editor::takeEdits() { return impl->handler.take(); }

void Vst3Editor::setHostMenuItems (std::vector<std::string> names) { impl->handler.menuItems = std::move (names); }

void Vst3Editor::refuseHostMenus() { impl->handler.refuseMenus = true; }

// A request without a parameter shows up as 0, the same as one for parameter 0.
std::vector<std::uint32_t> Vst3Editor::takeHostMenuRequests() { return std::exchange (impl->handler.menuRequests, {}); }

std::vector<std::string> Vst3Editor::takeChosenHostMenuItems() { return impl->handler.menu.takeChosen(); }

Result<std::unique_ptr<Vst3Editor>> openVst3Editor (Vst::IEditController& controller)
{
    using R = Result<std::unique_ptr<Vst3Editor>>;
    // The controller keeps a pointer to the handler inside Impl, and the frame a reference to its
    // loop, so Impl stays at one heap address and just its ownership moves.
    auto impl = std::make_unique<Vst3Editor::Impl> (controller);

    // On failure Impl is destroyed on return, which undoes the steps open() had taken.
    if (const auto opened = impl->open(); ! opened)
        return R::failure (opened.error());

    return R (std::make_unique<Vst3Editor> (std::move (impl)));
}

} // namespace korvane::host
