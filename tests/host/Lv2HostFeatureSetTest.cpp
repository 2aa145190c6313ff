// The LV2 instantiated and run the way each Linux host does it: with exactly
// the features and options that host passes (URIs, atom types and sizes, as
// recorded from the hosts themselves), the ports it connects and the block
// lengths it runs. Through the plug-in's C entry point, without lilv or JUCE's
// hosting in between, so nothing adds or mends a feature on the way.

#include "FormatTestSupport.h"
#include "HostTestSupport.h"

#include "ParameterTable.h"
#include "PortScale.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvane::host::test
{
namespace
{
const char* const pluginUri = "https://korvane.example/plugins/orisanto-eq";

/** One option as a host passes it; the value is written in `size` bytes. */
struct HostOption
{
    const char* key;
    const char* type;
    uint32_t size;
    double value;
};

struct HostProfile
{
    const char* name;
    std::vector<const char*> features;
    std::vector<HostOption> options;
    bool connectsAtomPorts;
    uint32_t blockLength;
};

const char* const atomInt = LV2_ATOM__Int;
const char* const atomLong = LV2_ATOM__Long;
const char* const atomFloat = LV2_ATOM__Float;
const char* const atomBool = LV2_ATOM__Bool;

// Recorded with a throwaway plug-in that logs what instantiate receives
// (Ardour 7.3 headless, jalv on JACK, lv2file 0.95, lv2apply and lv2proc
// 0.5.1, all Debian 12's); Audacity 3.2.4's was recorded by wrapping the
// plug-in's instantiate (its block lengths are 8-byte atom:Int).
const std::vector<HostProfile>& hostProfiles()
{
    static const std::vector<HostProfile> profiles {
        { "Ardour",
          { "http://lv2plug.in/ns/ext/instance-access", "http://lv2plug.in/ns/ext/data-access", "http://lv2plug.in/ns/ext/state#makePath",
            LV2_URID__map, LV2_URID__unmap, "http://lv2plug.in/ns/ext/log#log", "http://lv2plug.in/ns/ext/state#loadDefaultState",
            LV2_BUF_SIZE__boundedBlockLength, "http://harrisonconsoles.com/lv2/inlinedisplay#queue_draw",
            "http://ardour.org/lv2/midnam#update", "http://ardour.org/lv2/bankpatch#notify", LV2_OPTIONS__options },
          { { LV2_BUF_SIZE__minBlockLength, atomInt, 4, 1 },
            { LV2_BUF_SIZE__maxBlockLength, atomInt, 4, 8192 },
            { LV2_BUF_SIZE__sequenceSize, atomInt, 4, 8192 },
            { LV2_PARAMETERS__sampleRate, atomFloat, 4, 48000 },
            { LV2_BUF_SIZE__nominalBlockLength, atomInt, 4, 1024 },
            { "http://ardour.org/lv2/threads/#schedPolicy", atomInt, 4, 1 },
            { "http://ardour.org/lv2/threads/#schedPriority", atomInt, 4, 77 },
            { "http://lv2plug.in/ns/extensions/ui#scaleFactor", atomFloat, 4, 1 },
            { "http://ardour.org/lv2/theme/#styleBoxy", atomBool, 4, 0 },
            { "http://kxstudio.sf.net/ns/lv2ext/props#TransientWindowId", atomLong, 4, 0 } }, // a Long in 4 bytes
          true,
          1024 },
        { "jalv",
          { LV2_URID__map, LV2_URID__unmap, "http://lv2plug.in/ns/ext/worker#schedule", "http://lv2plug.in/ns/ext/log#log",
            LV2_OPTIONS__options, "http://lv2plug.in/ns/ext/state#loadDefaultState", "http://lv2plug.in/ns/ext/buf-size#powerOf2BlockLength",
            "http://lv2plug.in/ns/ext/buf-size#fixedBlockLength", LV2_BUF_SIZE__boundedBlockLength },
          { { LV2_PARAMETERS__sampleRate, atomFloat, 4, 48000 },
            { LV2_BUF_SIZE__minBlockLength, atomInt, 4, 1024 },
            { LV2_BUF_SIZE__maxBlockLength, atomInt, 4, 1024 },
            { LV2_BUF_SIZE__sequenceSize, atomInt, 4, 32768 },
            { "http://lv2plug.in/ns/extensions/ui#updateRate", atomFloat, 4, 30 } },
          true,
          1024 },
        { "Audacity",
          { "http://lv2plug.in/ns/extensions/ui#noUserResize", "http://lv2plug.in/ns/extensions/ui#fixedSize",
            "http://lv2plug.in/ns/extensions/ui#idleInterface", "http://lv2plug.in/ns/extensions/ui#makeResident",
            LV2_BUF_SIZE__boundedBlockLength, "http://lv2plug.in/ns/ext/buf-size#fixedBlockLength", "http://lv2plug.in/ns/ext/uri-map",
            LV2_URID__map, LV2_URID__unmap, "http://lv2plug.in/ns/ext/log#log", "http://kxstudio.sf.net/ns/lv2ext/external-ui#Widget",
            LV2_OPTIONS__options },
          { { LV2_BUF_SIZE__sequenceSize, atomInt, 4, 8192 },
            { LV2_BUF_SIZE__minBlockLength, atomInt, 8, 1 },
            { LV2_BUF_SIZE__maxBlockLength, atomInt, 8, 1048576 },
            { LV2_BUF_SIZE__nominalBlockLength, atomInt, 8, 1048576 },
            { LV2_PARAMETERS__sampleRate, atomFloat, 4, 48000 } },
          true,
          48000 }, // one call for a second: longer than the plug-in prepares for
        // Qtractor 0.9.x, from its source (qtractorLv2Plugin.cpp), not recorded:
        // the engine's buffer as minimum and nominal, its larger one as maximum.
        { "Qtractor",
          { LV2_URID__map, LV2_URID__unmap, "http://lv2plug.in/ns/ext/worker#schedule", "http://lv2plug.in/ns/ext/state#makePath",
            "http://lv2plug.in/ns/ext/instance-access", "http://lv2plug.in/ns/ext/data-access", LV2_OPTIONS__options },
          { { LV2_BUF_SIZE__minBlockLength, atomInt, 4, 1024 },
            { LV2_BUF_SIZE__maxBlockLength, atomInt, 4, 4096 },
            { LV2_BUF_SIZE__nominalBlockLength, atomInt, 4, 1024 },
            { LV2_BUF_SIZE__sequenceSize, atomInt, 4, 16384 } },
          true,
          1024 },
        { "lv2file",
          { LV2_URID__map, LV2_URID__unmap, LV2_OPTIONS__options },
          { { LV2_BUF_SIZE__minBlockLength, atomInt, 4, 512 },
            { LV2_BUF_SIZE__maxBlockLength, atomInt, 4, 512 },
            { LV2_BUF_SIZE__sequenceSize, atomInt, 4, 32768 },
            { LV2_BUF_SIZE__nominalBlockLength, atomInt, 4, 512 } },
          false,
          512 },
        { "lv2file -b 20000",
          { LV2_URID__map, LV2_URID__unmap, LV2_OPTIONS__options },
          { { LV2_BUF_SIZE__minBlockLength, atomInt, 4, 20000 },
            { LV2_BUF_SIZE__maxBlockLength, atomInt, 4, 20000 },
            { LV2_BUF_SIZE__sequenceSize, atomInt, 4, 32768 },
            { LV2_BUF_SIZE__nominalBlockLength, atomInt, 4, 20000 } },
          false,
          20000 },
        { "lv2apply", {}, {}, false, 1 },  // no features at all; one frame a call
        { "lv2proc", {}, {}, false, 512 }, // no features at all
    };
    return profiles;
}

/** A URID map and unmap for the test's host. */
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        const auto [it, added] = ids.emplace (uri, static_cast<LV2_URID> (ids.size() + 1));
        return it->second;
    }

    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle h, LV2_URID id) -> const char* {
                                     for (const auto& [uri, urid] : static_cast<UridMap*> (h)->ids)
                                         if (urid == id)
                                             return uri.c_str();
                                     return nullptr;
                                 } };

private:
    std::map<std::string, LV2_URID> ids;
};

/** What a host hands to instantiate: the features, the options with their
    values in the sizes given, and storage that outlives the instance. */
struct HostFeatures
{
    explicit HostFeatures (const HostProfile& profile)
    {
        for (const auto& o : profile.options)
        {
            auto& bytes = optionValues.emplace_back (o.size, std::byte {});

            if (o.type == atomFloat)
            {
                const auto f = static_cast<float> (o.value);
                std::memcpy (bytes.data(), &f, sizeof (f));
            }
            else if (o.size == 8)
            {
                const auto i = static_cast<int64_t> (o.value);
                std::memcpy (bytes.data(), &i, sizeof (i));
            }
            else
            {
                const auto i = static_cast<int32_t> (o.value);
                std::memcpy (bytes.data(), &i, sizeof (i));
            }
        }

        for (size_t i = 0; i < profile.options.size(); ++i)
            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.map (profile.options[i].key), o32 (optionValues[i].size()),
                                 urids.map (profile.options[i].type), optionValues[i].data() });

        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });

        for (const auto* uri : profile.features)
        {
            void* data = &placeholder; // features the plug-in never reads
            if (std::strcmp (uri, LV2_URID__map) == 0)
                data = &urids.mapFeature;
            else if (std::strcmp (uri, LV2_URID__unmap) == 0)
                data = &urids.unmapFeature;
            else if (std::strcmp (uri, LV2_OPTIONS__options) == 0)
                data = options.data();

            features.push_back ({ uri, data });
        }

        for (auto& f : features)
            featurePointers.push_back (&f);

        featurePointers.push_back (nullptr);
    }

    static uint32_t o32 (size_t n) { return static_cast<uint32_t> (n); }

    UridMap urids;
    std::vector<std::vector<std::byte>> optionValues;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> featurePointers;
    int placeholder = 0;
};

/** The plug-in's descriptor, from its module in the built bundle. */
const LV2_Descriptor* pluginDescriptor()
{
    const auto binaries = builtLv2Bundle().findChildFiles (juce::File::findFiles, false, "*.so");
    static void* module = binaries.size() == 1 ? dlopen (binaries[0].getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL) : nullptr;

    if (module == nullptr)
        return nullptr;

    const auto entry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (module, "lv2_descriptor"));

    for (uint32_t i = 0; entry != nullptr; ++i)
    {
        const auto* descriptor = entry (i);

        if (descriptor == nullptr || std::strcmp (descriptor->URI, pluginUri) == 0)
            return descriptor;
    }

    return nullptr;
}

double rmsDb (const std::vector<float>& samples, size_t from)
{
    double sum = 0.0;

    for (size_t i = from; i < samples.size(); ++i)
        sum += static_cast<double> (samples[i]) * samples[i];

    return 10.0 * std::log10 (sum / static_cast<double> (samples.size() - from) + 1.0e-30);
}
} // namespace

class Lv2InEachHost : public testing::TestWithParam<HostProfile>
{
};

TEST_P (Lv2InEachHost, InstantiatesRunsAndHearsItsPorts)
{
    // Ports in the description's order: audio in 0-1, out 2-3, atom in 4 and
    // out 5, latency 6, free-wheeling 7, enabled 8, then the parameters. A
    // tone at the High mid band's centre, with that band at +12 dB on its port.
    const auto& profile = GetParam();
    const auto* descriptor = pluginDescriptor();
    ASSERT_NE (descriptor, nullptr) << dlerror();

    HostFeatures host (profile);
    const auto bundlePath = builtLv2Bundle().getFullPathName() + "/";
    auto* instance = descriptor->instantiate (descriptor, 48000.0, bundlePath.toRawUTF8(), host.featurePointers.data());
    ASSERT_NE (instance, nullptr) << profile.name << " could not instantiate it";

    constexpr size_t frames = 48000;
    std::vector<float> left (frames), right (frames), outLeft (frames), outRight (frames);
    const auto centre = static_cast<double> (portScaleOf (*findParameter ("freq3")).toPlain (0.5f));

    for (size_t i = 0; i < frames; ++i)
        left[i] = right[i] = static_cast<float> (0.1 * std::sin (2.0 * 3.141592653589793 * centre * static_cast<double> (i) / 48000.0));

    std::vector<float> controls (parameterTable.size());

    for (size_t i = 0; i < parameterTable.size(); ++i)
    {
        const auto& spec = parameterTable[i];
        const auto scale = portScaleOf (spec);
        // A selector's default in the table is its mode index, the port's value.
        const auto plainDefault = spec.kind == ParameterKind::modes ? spec.defaultValue : scale.toPlain (spec.defaultValue);
        controls[i] = std::string (spec.id) == "level3" ? 12.0f : plainDefault;
    }

    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    std::vector<uint64_t> atomIn (1024), atomOut (1024); // 8 KiB each, 8-byte aligned as atoms need

    if (profile.connectsAtomPorts)
    {
        descriptor->connect_port (instance, 4, atomIn.data());
        descriptor->connect_port (instance, 5, atomOut.data());
    }

    descriptor->connect_port (instance, 6, &latency);
    descriptor->connect_port (instance, 7, &freeWheeling);
    descriptor->connect_port (instance, 8, &enabled);

    for (uint32_t i = 0; i < controls.size(); ++i)
        descriptor->connect_port (instance, 9 + i, &controls[i]);

    if (descriptor->activate != nullptr)
        descriptor->activate (instance);

    const auto sequenceType = host.urids.map (LV2_ATOM__Sequence);
    const auto chunkType = host.urids.map (LV2_ATOM__Chunk);

    for (size_t start = 0; start < frames; start += profile.blockLength)
    {
        const auto length = static_cast<uint32_t> (std::min<size_t> (profile.blockLength, frames - start));

        if (profile.connectsAtomPorts)
        {
            // An empty input sequence, and the output's whole capacity, as hosts hand them over.
            auto* in = reinterpret_cast<LV2_Atom_Sequence*> (atomIn.data());
            *in = { { sizeof (LV2_Atom_Sequence_Body), sequenceType }, { 0, 0 } };
            auto* out = reinterpret_cast<LV2_Atom*> (atomOut.data());
            *out = { static_cast<uint32_t> (atomOut.size() * sizeof (uint64_t) - sizeof (LV2_Atom)), chunkType };
        }

        // The block's place in the buffers, as a host hands over each block.
        descriptor->connect_port (instance, 0, left.data() + start);
        descriptor->connect_port (instance, 1, right.data() + start);
        descriptor->connect_port (instance, 2, outLeft.data() + start);
        descriptor->connect_port (instance, 3, outRight.data() + start);

        descriptor->run (instance, length);
    }

    if (descriptor->deactivate != nullptr)
        descriptor->deactivate (instance);

    descriptor->cleanup (instance);

    // Half a second in, the band's +12 dB stand on the tone (the bell peaks
    // at its centre; the ramp of the internal gain is long over).
    const auto gain = rmsDb (outLeft, frames / 2) - rmsDb (left, frames / 2);
    EXPECT_NEAR (gain, 12.0, 0.5) << profile.name;
    EXPECT_NEAR (rmsDb (outRight, frames / 2), rmsDb (outLeft, frames / 2), 1.0e-6) << profile.name;
}

INSTANTIATE_TEST_SUITE_P (Hosts, Lv2InEachHost, testing::ValuesIn (hostProfiles()),
                          [] (const testing::TestParamInfo<HostProfile>& testInfo) {
                              std::string name;
                              for (const char c : std::string (testInfo.param.name))
                                  name += std::isalnum (static_cast<unsigned char> (c)) ? c : '_';
                              return name;
                          });

} // namespace korvane::host::test
