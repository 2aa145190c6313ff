#pragma once

// The objects a host hands to a plug-in through raw VST3: shared by the
// host's instance and by tests that drive a module directly.

#include "VST3Sdk.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace korvane::host
{
using namespace Steinberg;

// The SDK's interfaces have no virtual destructors (COM-style objects are
// released, never deleted through the interface), and neither do ours.
#if defined(__GNUC__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

/** Base of the objects the host hands to the plug-in. The host owns them and
    outlives every reference the plug-in takes, so the count only keeps COM's
    bookkeeping honest and never deletes. */
template <typename Interface>
class HostOwned : public Interface
{
public:
    tresult PLUGIN_API queryInterface (const TUID requested, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (requested, FUnknown::iid) || FUnknownPrivate::iidEqual (requested, Interface::iid))
        {
            addRef();
            *obj = static_cast<Interface*> (this);
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override { return --references; }

protected:
    HostOwned() = default;
    ~HostOwned() = default;

private:
    std::atomic<uint32> references { 1 };
};

/** The context the component and the controller are initialised with. */
class HostApplication final : public HostOwned<Vst::IHostApplication>
{
public:
    /** NAME is what the plug-in is told the host is called (ASCII). */
    explicit HostApplication (std::string nameIn = "korvane-host")
        : hostName (std::move (nameIn)) {}

    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        std::fill (name, name + 128, Vst::TChar {});
        std::copy (hostName.begin(), hostName.begin() + std::min<std::ptrdiff_t> (127, static_cast<std::ptrdiff_t> (hostName.size())), name);
        return kResultOk;
    }

    // Messages and attribute lists are not needed: component and controller
    // are connected directly.
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kResultFalse;
    }

private:
    std::string hostName;
};

/** An in-memory IBStream for handing the component's state to the controller. */
class StateStream final : public HostOwned<IBStream>
{
public:
    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto available = static_cast<int32> (bytes.size() - position);
        const auto n = std::max<int32> (0, std::min (numBytes, available));
        std::memcpy (buffer, bytes.data() + position, static_cast<size_t> (n));
        position += static_cast<size_t> (n);

        if (numBytesRead != nullptr)
            *numBytesRead = n;

        return kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return kInvalidArgument;

        const auto* source = static_cast<const char*> (buffer);
        const auto n = static_cast<size_t> (numBytes);

        if (position + n > bytes.size())
            bytes.resize (position + n);

        std::memcpy (bytes.data() + position, source, n);
        position += n;

        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;

        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        int64 base = 0;

        if (mode == kIBSeekCur)
            base = static_cast<int64> (position);
        else if (mode == kIBSeekEnd)
            base = static_cast<int64> (bytes.size());

        const auto target = base + pos;

        if (target < 0 || target > static_cast<int64> (bytes.size()))
            return kResultFalse;

        position = static_cast<size_t> (target);

        if (result != nullptr)
            *result = target;

        return kResultOk;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos == nullptr)
            return kInvalidArgument;

        *pos = static_cast<int64> (position);
        return kResultOk;
    }

private:
    std::vector<char> bytes;
    size_t position = 0;
};

#if defined(__GNUC__)
 #pragma GCC diagnostic pop
#endif

} // namespace korvane::host
