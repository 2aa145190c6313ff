// Our LV2 beside two peer equalisers, in one process through lilv: thread CPU
// time per stereo frame on 512-frame blocks at 48000 Hz, and the ratios.
//
//   lv2_comparison_benchmark [OUR_BUNDLE.lv2] [--rounds N] [--only PREFIX] [--block FRAMES]
//
// --only runs just the plug-ins whose name in the report begins with PREFIX
// ("LSP", "ours: Tube"), for a profiler to see one at a time.
//
// The peers (Debian's x42-plugins and lsp-plugins-lv2, installed by
// scripts/benchmark-setup.sh) are set up as the same chain: four bells at the
// band centres, a high-pass near 5-10 Hz and a low-pass at 20 kHz. Our
// parameters are set through control ports when the bundle has them, and
// otherwise as patch:Set messages on its atom input, which is how JUCE's LV2
// client takes them; the report says which.
//
// The plug-ins run in turn, a few blocks each, round after round, so that all
// see the same load on a shared machine; the per-round medians are reported.
// Ours runs on the kernel it picks for the machine ("ours") and, through the
// KORVANE_KERNEL environment variable, on each narrower one the machine has.
//
// The goals: ours at the defaults at most as costly as LSP, each drive mode at
// most twice; where AVX-512 runs ours, the forced AVX2 kernel within 0.8 and
// 1.6 (newer cores run the same code faster than the AVX2-only processors the
// first goals are for); and our spread over the rounds, relative to the
// median, no wider than LSP's. The SSE2 rows are for comparison only.
//
// Ours oversampled ("ours 4x: Tube") is set so through its saved state, and
// each such row's cost is also given against the same mode at 1x, with the
// goal of at most 1.3 times the factor.

#include "PortScale.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifndef KORVANE_LV2_BUNDLE
#define KORVANE_LV2_BUNDLE ""
#endif

namespace
{
constexpr double sampleRate = 48000.0;
uint32_t blockSize = 512; // --block
constexpr int inputBlocks = 64;
int warmUpBlocks()
{
    return 2 * 48000 / static_cast<int> (blockSize);
}
constexpr int blocksPerTurn = 16;
constexpr size_t atomCapacity = 65536;

const char* const ourUri = "https://korvane.example/plugins/orisanto-eq";
const char* const fil4Uri = "http://gareus.org/oss/lv2/fil4#stereo";
const char* const lspUri = "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo";

//==============================================================================
/** urid:map and urid:unmap over one table. */
class UridMap
{
public:
    UridMap()
    {
        map.handle = this;
        map.map = [] (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*> (handle)->idOf (uri); };
        unmap.handle = this;
        unmap.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID id) { return static_cast<UridMap*> (handle)->uriOf (id); };
    }

    LV2_URID idOf (const char* uri)
    {
        const auto [it, inserted] = ids.emplace (uri, static_cast<LV2_URID> (ids.size() + 1));

        if (inserted)
            uris.push_back (it->first.c_str());

        return it->second;
    }

    const char* uriOf (LV2_URID id) const { return id >= 1 && id <= uris.size() ? uris[id - 1] : nullptr; }

    LV2_URID_Map map {};
    LV2_URID_Unmap unmap {};

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<const char*> uris;
};

/** One case's settings: control-port values by symbol for the peers, parameter
    values by ID for ours (normalised, as the host sees them). */
using Settings = std::vector<std::pair<std::string, float>>;

/** The same input for everyone: reproducible noise at -12 dBFS peak, cycled. */
struct Input
{
    Input()
    {
        std::mt19937 random (2024);
        std::uniform_real_distribution<float> noise (-0.25f, 0.25f);

        for (auto& line : lines)
        {
            line.resize (static_cast<size_t> (blockSize) * inputBlocks);

            for (auto& x : line)
                x = noise (random);
        }
    }

    const float* block (int channel, int index) const
    {
        return lines[static_cast<size_t> (channel)].data() + static_cast<size_t> (index % inputBlocks) * blockSize;
    }

    std::vector<float> lines[2];
};

double threadSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1.0e-9 * static_cast<double> (now.tv_nsec);
}

double median (std::vector<double> values)
{
    std::nth_element (values.begin(), values.begin() + static_cast<long> (values.size() / 2), values.end());
    return values[values.size() / 2];
}

/** The interquartile range of the values over their median. */
double spread (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto at = [&] (double q) { return values[static_cast<size_t> (q * static_cast<double> (values.size() - 1) + 0.5)]; };
    return (at (0.75) - at (0.25)) / median (values);
}

/** What two readings of the thread clock around nothing give: the clock's own
    cost inside a timed interval. It is a system call, over a microsecond on
    some virtual machines, which would add several ns to every plug-in's
    figure per frame of a 512-frame block and pull every ratio towards 1. */
double clockCost()
{
    std::vector<double> empty;

    for (int i = 0; i < 2001; ++i)
    {
        const double start = threadSeconds();
        empty.push_back (threadSeconds() - start);
    }

    return median (empty);
}

//==============================================================================
/** The plug-in's own processing of one block of the measured rounds, kept out
    of line so that a profiler can count just what it runs there (callgrind's
    --toggle-collect). */
[[gnu::noinline]] void runMeasuredBlock (LilvInstance* instance)
{
    lilv_instance_run (instance, blockSize);
}

/** One instantiated plug-in with its ports connected. */
class Instance
{
public:
    Instance (LilvWorld* world, const LilvPlugin* plugin, UridMap& uridMap, const Settings& settings)
        : urids (uridMap)
    {
        options[0] = { LV2_OPTIONS_INSTANCE, 0, urids.idOf (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
                       urids.idOf (LV2_ATOM__Int), &maxBlock };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, urids.idOf (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t),
                       urids.idOf (LV2_ATOM__Int), &minBlock };
        options[2] = { LV2_OPTIONS_INSTANCE, 0, urids.idOf (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t),
                       urids.idOf (LV2_ATOM__Int), &maxBlock };
        options[3] = { LV2_OPTIONS_INSTANCE, 0, urids.idOf ("http://lv2plug.in/ns/ext/parameters#sampleRate"),
                       sizeof (float), urids.idOf (LV2_ATOM__Float), &rate };
        options[4] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };

        featureList = { { LV2_URID__map, &urids.map },
                        { LV2_URID__unmap, &urids.unmap },
                        { LV2_OPTIONS__options, options },
                        { LV2_BUF_SIZE__boundedBlockLength, nullptr },
                        { LV2_BUF_SIZE__fixedBlockLength, nullptr } };

        for (auto& feature : featureList)
            features.push_back (&feature);

        features.push_back (nullptr);

        instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());

        if (instance == nullptr)
            return;

        connectPorts (world, plugin, settings);
        lilv_instance_activate (instance);
    }

    ~Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    bool isValid() const { return instance != nullptr && audioIns.size() == 2 && audioOuts.size() == 2; }

    /** How the settings reached the plug-in. */
    std::string settingRoute() const
    {
        if (controlSettings > 0 && patchSettings > 0)
            return "control ports and patch:Set";

        return patchSettings > 0 ? "patch:Set on the atom input" : "control ports";
    }

    int unmatchedSettings() const { return unmatched; }

    /** Processes one block of the rounds; returns the thread CPU time it took, less `clockOverhead`. */
    double run (const Input& input, int index, double clockOverhead) { return process (input, index, clockOverhead, true); }

    /** Processes one block of the warm-up. */
    void warmUp (const Input& input, int index) { process (input, index, 0.0, false); }

    double outputRms() const
    {
        double sum = 0.0;

        for (const auto& line : outputs)
            for (const float x : line)
                sum += static_cast<double> (x) * static_cast<double> (x);

        return std::sqrt (sum / (2.0 * blockSize));
    }

private:
    struct AtomPort
    {
        std::vector<uint64_t> storage = std::vector<uint64_t> (atomCapacity / sizeof (uint64_t));
        bool isInput = true;

        LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*> (storage.data()); }
    };

    double process (const Input& input, int index, double clockOverhead, bool measured)
    {
        for (size_t channel = 0; channel < 2; ++channel)
            std::memcpy (inputs[channel].data(), input.block (static_cast<int> (channel), index), blockSize * sizeof (float));

        prepareAtomPorts();
        const double start = threadSeconds();

        if (measured)
            runMeasuredBlock (instance);
        else
            lilv_instance_run (instance, blockSize);

        const double elapsed = threadSeconds() - start - clockOverhead;
        pendingMessages.clear(); // sent once
        return elapsed;
    }

    void connectPorts (LilvWorld* world, const LilvPlugin* plugin, const Settings& settings)
    {
        LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        LilvNode* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
        LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
        LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);

        const uint32_t numPorts = lilv_plugin_get_num_ports (plugin);
        controls.resize (numPorts, 0.0f);
        std::vector<float> defaults (numPorts, 0.0f);
        lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
        std::map<std::string, float> wanted (settings.begin(), settings.end());

        for (uint32_t index = 0; index < numPorts; ++index)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, index);
            const bool isInput = lilv_port_is_a (plugin, port, inputClass);
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));

            if (lilv_port_is_a (plugin, port, audioClass))
            {
                auto& lines = isInput ? inputs : outputs;
                auto& indices = isInput ? audioIns : audioOuts;

                if (indices.size() < 2)
                {
                    auto& line = lines[indices.size()];
                    line.assign (blockSize, 0.0f);
                    lilv_instance_connect_port (instance, index, line.data());
                }
                else
                {
                    spareLines.emplace_back (blockSize, 0.0f);
                    lilv_instance_connect_port (instance, index, spareLines.back().data());
                }

                indices.push_back (index);
            }
            else if (lilv_port_is_a (plugin, port, controlClass))
            {
                controls[index] = std::isnan (defaults[index]) ? 0.0f : defaults[index];

                if (auto it = wanted.find (symbol); isInput && it != wanted.end())
                {
                    controls[index] = it->second;
                    wanted.erase (it);
                    ++controlSettings;
                }

                lilv_instance_connect_port (instance, index, &controls[index]);
            }
            else if (lilv_port_is_a (plugin, port, atomClass))
            {
                atomPorts.emplace_back (std::make_unique<AtomPort>());
                atomPorts.back()->isInput = isInput;
                lilv_instance_connect_port (instance, index, atomPorts.back()->sequence());
            }
            else
            {
                spareLines.emplace_back (blockSize, 0.0f); // CV or anything else: a silent line
                lilv_instance_connect_port (instance, index, spareLines.back().data());
            }
        }

        // What no control port took goes to the plug-in's parameters by URI, as patch:Set.
        const bool hasAtomInput = std::any_of (atomPorts.begin(), atomPorts.end(), [] (const auto& p) { return p->isInput; });

        for (const auto& [id, value] : wanted)
        {
            if (! hasAtomInput || std::strcmp (lilv_node_as_uri (lilv_plugin_get_uri (plugin)), ourUri) != 0)
            {
                ++unmatched;
                continue;
            }

            std::string property = std::string (ourUri) + ":" + id;
            std::replace (property.begin() + static_cast<long> (std::strlen (ourUri)) + 1, property.end(), '.', '_');
            pendingMessages.emplace_back (property, value);
            ++patchSettings;
        }

        for (auto* node : { audioClass, controlClass, atomClass, inputClass })
            lilv_node_free (node);
    }

    /** Input sequences carry the pending patch:Set messages (once), output
        sequences get their whole capacity as the host must offer it. */
    void prepareAtomPorts()
    {
        for (auto& port : atomPorts)
        {
            auto* sequence = port->sequence();

            if (! port->isInput)
            {
                sequence->atom.type = urids.idOf (LV2_ATOM__Chunk);
                sequence->atom.size = atomCapacity - sizeof (LV2_Atom);
                continue;
            }

            LV2_Atom_Forge forge;
            lv2_atom_forge_init (&forge, &urids.map);
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (sequence), atomCapacity);
            LV2_Atom_Forge_Frame sequenceFrame;
            lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);

            for (const auto& [property, value] : pendingMessages)
            {
                LV2_Atom_Forge_Frame objectFrame;
                lv2_atom_forge_frame_time (&forge, 0);
                lv2_atom_forge_object (&forge, &objectFrame, 0, urids.idOf (LV2_PATCH__Set));
                lv2_atom_forge_key (&forge, urids.idOf (LV2_PATCH__property));
                lv2_atom_forge_urid (&forge, urids.idOf (property.c_str()));
                lv2_atom_forge_key (&forge, urids.idOf (LV2_PATCH__value));
                lv2_atom_forge_float (&forge, value);
                lv2_atom_forge_pop (&forge, &objectFrame);
            }

            lv2_atom_forge_pop (&forge, &sequenceFrame);
        }
    }

    UridMap& urids;
    int32_t maxBlock = static_cast<int32_t> (blockSize), minBlock = 1;
    float rate = static_cast<float> (sampleRate);
    LV2_Options_Option options[5] {};
    std::vector<LV2_Feature> featureList;
    std::vector<const LV2_Feature*> features;
    LilvInstance* instance = nullptr;

    std::vector<float> inputs[2], outputs[2];
    std::vector<std::vector<float>> spareLines;
    std::vector<uint32_t> audioIns, audioOuts;
    std::vector<float> controls;
    std::vector<std::unique_ptr<AtomPort>> atomPorts;
    std::vector<std::pair<std::string, float>> pendingMessages;
    int controlSettings = 0, patchSettings = 0, unmatched = 0;
};

//==============================================================================
Settings fil4Settings()
{
    return { { "enable", 1.0f },   { "HighPass", 1.0f }, { "HPfreq", 5.0f },   { "LowPass", 1.0f },  { "LPfreq", 20000.0f },
             { "LSsec", 0.0f },    { "HSsec", 0.0f },    { "sec1", 1.0f },     { "freq1", 69.0f },   { "q1", 1.0f },
             { "sec2", 1.0f },     { "freq2", 324.0f },  { "q2", 1.0f },       { "sec3", 1.0f },     { "freq3", 1400.0f },
             { "q3", 1.0f },       { "sec4", 1.0f },     { "freq4", 6700.0f }, { "q4", 1.0f } };
}

Settings lspSettings()
{
    Settings settings { { "mode", 0.0f }, { "ft_4", 2.0f }, { "f_4", 10.0f }, { "ft_5", 4.0f }, { "f_5", 20000.0f } };
    const float centres[] = { 69.0f, 324.0f, 1400.0f, 6700.0f };

    for (int k = 0; k < 4; ++k)
    {
        const auto n = std::to_string (k);
        settings.push_back ({ "ft_" + n, 1.0f }); // bell
        settings.push_back ({ "f_" + n, centres[k] });
        settings.push_back ({ "q_" + n, 1.41f });
    }

    return settings;
}

/** Our rows: the settings rows shared with the scripts and the tests
    (scripts/lib/settings-rows.txt), normalised there and set here as the
    ports take them, plain values in their own units (dB, per cent, the
    mode's index). */
struct OurRow
{
    std::string name;
    Settings settings;
};

std::vector<OurRow> ourRows()
{
    std::vector<OurRow> rows;
    std::ifstream file (KORVANE_SETTINGS_ROWS);
    std::string line;

    while (std::getline (file, line))
    {
        if (line.empty() || line[0] == '#')
            continue;

        const auto bar = line.find ('|');
        OurRow row { line.substr (0, bar), {} };
        std::istringstream values (line.substr (bar + 1));
        std::string setting;

        while (values >> setting)
        {
            const auto equals = setting.find ('=');
            const auto id = setting.substr (0, equals);
            const korvane::ParameterSpec* spec = korvane::findParameter (id);

            if (spec == nullptr || equals == std::string::npos)
            {
                std::fprintf (stderr, "%s: %s is no parameter setting\n", row.name.c_str(), setting.c_str());
                std::exit (1);
            }

            row.settings.push_back ({ id, korvane::portScaleOf (*spec).toPlain (std::stof (setting.substr (equals + 1))) });
        }

        rows.push_back (row);
    }

    if (rows.empty())
    {
        std::fprintf (stderr, "no settings rows in %s\n", KORVANE_SETTINGS_ROWS);
        std::exit (1);
    }

    return rows;
}

/** The goal a row of ours has: the defaults', or a drive mode's for the row
    named after one (every band in that mode), or none. */
double goalOf (const std::string& row, double defaultsGoal, double modeGoal)
{
    if (row == "defaults")
        return defaultsGoal;

    for (const char* mode : korvane::driveModeNames)
        if (row == mode)
            return modeGoal;

    return 0.0;
}

struct Contestant
{
    std::string name;
    std::unique_ptr<Instance> instance;
    std::vector<double> roundMedians;
    double rms = 0.0;
    double goal = 0.0; // the most ns a frame may take, as a multiple of LSP's; 0 for none
    int oversampling = 1;
    std::string atOneX; // an oversampled row's: the same settings' row at 1x
};

const LilvPlugin* findPlugin (LilvWorld* world, const char* uri)
{
    LilvNode* node = lilv_new_uri (world, uri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node);
    lilv_node_free (node);
    return plugin;
}
} // namespace

int main (int argc, char** argv)
{
    std::string bundle = KORVANE_LV2_BUNDLE;
    int rounds = 40;
    std::string only;

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max (1, std::atoi (argv[++i]));
        else if (std::strcmp (argv[i], "--only") == 0 && i + 1 < argc)
            only = argv[++i];
        else if (std::strcmp (argv[i], "--block") == 0 && i + 1 < argc)
            blockSize = static_cast<uint32_t> (std::clamp (std::atoi (argv[++i]), 1, 8192));
        else
            bundle = argv[i];
    }

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);

    if (! bundle.empty())
    {
        if (bundle.back() != '/')
            bundle += '/';

        LilvNode* bundleNode = lilv_new_file_uri (world, nullptr, bundle.c_str());
        lilv_world_load_bundle (world, bundleNode);
        lilv_node_free (bundleNode);
    }

    UridMap urids;
    const Input input;
    std::vector<Contestant> contestants;

    const auto add = [&] (const std::string& name, const char* uri, const Settings& settings, double goal = 0.0,
                          int oversampling = 1) {
        if (name.rfind (only, 0) != 0)
            return;

        const LilvPlugin* plugin = findPlugin (world, uri);

        if (plugin == nullptr)
        {
            std::printf ("%-24s not found (%s); scripts/benchmark-setup.sh installs the peers\n", name.c_str(), uri);
            return;
        }

        // Ours takes the factor on its "oversampling" port, as a host sets it.
        auto portSettings = settings;

        if (oversampling > 1)
            portSettings.emplace_back ("oversampling", static_cast<float> (oversampling));

        auto instance = std::make_unique<Instance> (world, plugin, urids, portSettings);

        if (! instance->isValid())
        {
            std::printf ("%-24s could not be run as a stereo effect\n", name.c_str());
            return;
        }

        if (instance->unmatchedSettings() > 0)
            std::printf ("%-24s %d settings found no port or parameter\n", name.c_str(), instance->unmatchedSettings());

        contestants.push_back ({ name, std::move (instance), {}, 0.0, goal, oversampling, {} });
    };

    add ("LSP x16 stereo", lspUri, lspSettings());
    add ("x42 fil4 stereo", fil4Uri, fil4Settings());


    // Ours on the kernel it picks for this machine, then on each narrower one it
    // has (the plug-in reads KORVANE_KERNEL when an instance is made).
    __builtin_cpu_init();
    const bool avx512 = __builtin_cpu_supports ("avx512f"), avx2 = __builtin_cpu_supports ("avx2");
    // The goals (at the defaults, then each drive mode alone) are for the
    // kernel this machine picks and for AVX2 forced where AVX-512 runs.
    struct Kernel
    {
        std::string label;
        const char* forced; // KORVANE_KERNEL, or null for the kernel this machine picks
        double defaultsGoal, modeGoal;
    };
    std::vector<Kernel> kernels { { "ours", nullptr, 1.0, 2.0 } };

    if (avx512)
        kernels.push_back ({ "ours AVX2", "avx2", 0.8, 1.6 });

    if (avx2 || avx512)
        kernels.push_back ({ "ours SSE2", "sse2", 0.0, 0.0 });

    for (const auto& [label, forced, defaultsGoal, modeGoal] : kernels)
    {
        if (forced != nullptr)
            setenv ("KORVANE_KERNEL", forced, 1);

        for (const auto& row : ourRows())
            add (label + ": " + row.name, ourUri, row.settings, goalOf (row.name, defaultsGoal, modeGoal));

        // Oversampled: the defaults, each curve and a compressor, on the
        // kernels with goals (the resampler takes the chain's instruction set).
        if (defaultsGoal > 0.0)
            for (const int factor : { 2, 4, 8 })
                for (const auto& row : ourRows())
                    if (row.name == "defaults" || row.name == "Transistor" || row.name == "Tube" || row.name == "Comp. fast")
                    {
                        const auto added = contestants.size();
                        add (label + " " + std::to_string (factor) + "x: " + row.name, ourUri, row.settings, 0.0, factor);

                        if (contestants.size() > added)
                            contestants.back().atOneX = label + ": " + row.name;
                    }

        unsetenv ("KORVANE_KERNEL");
    }

    if (contestants.empty())
        return 1;

    for (auto& c : contestants)
        if (c.name == "ours: Tube")
        {
            std::printf ("our parameters set through: %s\n", c.instance->settingRoute().c_str());
            break;
        }

    // Past the internal gain's ramp and with the compressors settled.
    for (int block = 0; block < warmUpBlocks(); ++block)
        for (auto& c : contestants)
            c.instance->warmUp (input, block);

    const double clock = clockCost();
    int block = warmUpBlocks();

    for (int round = 0; round < rounds; ++round, block += blocksPerTurn)
        for (auto& c : contestants)
        {
            std::vector<double> times;

            for (int k = 0; k < blocksPerTurn; ++k)
                times.push_back (c.instance->run (input, block + k, clock));

            c.roundMedians.push_back (median (times) * 1.0e9 / blockSize);
            c.rms = c.instance->outputRms();
        }

    const auto nsOf = [&] (const char* prefix) {
        for (const auto& c : contestants)
            if (c.name.rfind (prefix, 0) == 0)
                return median (c.roundMedians);

        return 0.0;
    };

    const double lsp = nsOf ("LSP"), fil4 = nsOf ("x42");
    double lspSpread = 0.0;

    for (const auto& c : contestants)
        if (c.name.rfind ("LSP", 0) == 0)
            lspSpread = spread (c.roundMedians);

    std::printf ("\n%d rounds of %d blocks of %u frames at %.0f Hz, thread CPU time, median over rounds\n", rounds,
                 blocksPerTurn, blockSize, sampleRate);
    std::printf ("(each block's time less the thread clock's own cost, %.0f ns a reading pair, measured in this run;\n"
                 " spread: the interquartile range of the rounds over their median)\n",
                 clock * 1.0e9);
    std::printf ("each plug-in ran %d frames in the rounds, after %d of warm-up\n", rounds * blocksPerTurn * static_cast<int> (blockSize),
                 warmUpBlocks() * static_cast<int> (blockSize));
    std::printf ("%-40s %9s %9s %9s %7s %10s %s\n", "plug-in", "ns/frame", "x LSP", "x fil4", "spread", "out rms", "goal");

    for (const auto& c : contestants)
    {
        const double ns = median (c.roundMedians), scatter = spread (c.roundMedians);
        std::string goal;

        if (c.goal > 0.0 && lsp > 0.0)
        {
            char text[64];
            std::snprintf (text, sizeof (text), "%s <= %.1f x LSP, spread %s", ns / lsp <= c.goal ? "ok" : "MISSED", c.goal,
                           scatter <= lspSpread ? "ok" : "WIDER");
            goal = text;
        }

        std::printf ("%-40s %9.2f %9.2f %9.2f %7.3f %10.5f %s\n", c.name.c_str(), ns, lsp > 0.0 ? ns / lsp : 0.0,
                     fil4 > 0.0 ? ns / fil4 : 0.0, scatter, c.rms, goal.c_str());
    }

    // Each oversampled row against the same mode at 1x.
    for (const auto& c : contestants)
    {
        if (c.oversampling == 1)
            continue;

        double at1x = 0.0;
        for (const auto& one : contestants)
            if (one.name == c.atOneX)
                at1x = median (one.roundMedians);

        if (at1x <= 0.0)
            continue; // its 1x row was not run (--only)

        const double ratio = median (c.roundMedians) / at1x;
        std::printf ("%-40s %6.2f x 1x   %s <= %.1f\n", c.name.c_str(), ratio, ratio <= 1.3 * c.oversampling ? "ok" : "MISSED",
                     1.3 * c.oversampling);
    }

    contestants.clear();
    lilv_world_free (world);
    return 0;
}
