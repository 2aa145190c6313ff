#pragma once

// The plug-in's parameters as hosts see them, in host order: ID, display name,
// kind, range, default, value translation and unit suffix. The processor builds
// its parameters from this table; tests and tools that need the IDs read them
// here. Plain data only, so that anything can include it.

#include <array>
#include <cstddef>
#include <string_view>

namespace korvane
{

/** Band index 0 .. 3; parameter IDs carry the band number 1 .. 4. */
constexpr size_t numBands = 4;
constexpr std::array<const char*, numBands> bandNames { "Bass", "Low mid", "High mid", "Treble" };

/** Drive modes in the order of their index. */
constexpr std::array<const char*, 4> driveModeNames { "Transistor", "Tube", "Comp. fast", "Comp. slow" };

/** Positions of a mode selector on 0..1; more than there are named modes. */
constexpr int driveModeSteps = 10;

/** What a parameter stands for; a band parameter also has its band. */
enum class ParameterRole
{
    enable,
    lowCut,
    highCut,
    internalGain,
    level,
    drive,
    frequency,
    bandwidth,
    mode,
    solo
};

enum class ParameterKind
{
    toggle,     // on/off, normalised 0 or 1
    continuous, // a normalised 0..1 value mapped to plain units
    modes       // a selector among the drive modes
};

/** How a continuous value maps to plain units and text; the same order as
    juce::AudioParameterFloatKorvane::ValueTranslation. */
enum class Translation
{
    percent,
    frequency,
    logarithmic,
    modes,
    bipolar,
    none // toggles
};

struct ParameterSpec
{
    const char* id;
    const char* name;
    ParameterRole role;
    int band; // -1 for the parameters of the whole equaliser
    ParameterKind kind;
    float minimum, maximum;
    float defaultValue; // normalised; the mode index for a selector; 0 or 1 for a toggle
    Translation translation;
    const char* suffix; // empty: the translation's own unit
};

namespace detail
{
using Role = ParameterRole;
using Kind = ParameterKind;
using T = Translation;
} // namespace detail

constexpr std::array<ParameterSpec, 28> parameterTable { {
    // clang-format off
    { "enable",   "Enable plugin",       detail::Role::enable,       -1, detail::Kind::toggle,     0.0f,    1.0f,     1.0f,   detail::T::none,        "" },
    { "lowcut",   "Low cut frequency",   detail::Role::lowCut,       -1, detail::Kind::continuous, 5.0f,    500.0f,   0.0f,   detail::T::frequency,   "" },
    { "highcut",  "High cut frequency",  detail::Role::highCut,      -1, detail::Kind::continuous, 1000.0f, 30000.0f, 1.0f,   detail::T::frequency,   "" },
    { "int.gain", "Internal gain level", detail::Role::internalGain, -1, detail::Kind::continuous, -20.0f,  20.0f,    0.5f,   detail::T::bipolar,     "dB" },

    { "level1",   "Bass level",          detail::Role::level,         0, detail::Kind::continuous, -12.0f,  12.0f,    0.5f,   detail::T::bipolar,     "" },
    { "drive1",   "Bass drive",          detail::Role::drive,         0, detail::Kind::continuous, 0.0f,    1.0f,     0.0f,   detail::T::percent,     "" },
    { "freq1",    "Bass frequency",      detail::Role::frequency,     0, detail::Kind::continuous, 16.0f,   300.0f,   0.5f,   detail::T::frequency,   "" },
    { "bandw1",   "Bass bandwidth",      detail::Role::bandwidth,     0, detail::Kind::continuous, 0.1f,    3.0f,     0.678f, detail::T::logarithmic, "" },
    { "mode1",    "Bass mode",           detail::Role::mode,          0, detail::Kind::modes,      0.0f,    3.0f,     1.0f,   detail::T::modes,       "" },
    { "solo1",    "Bass solo",           detail::Role::solo,          0, detail::Kind::toggle,     0.0f,    1.0f,     0.0f,   detail::T::none,        "" },

    { "level2",   "Low mid level",       detail::Role::level,         1, detail::Kind::continuous, -12.0f,  12.0f,    0.5f,   detail::T::bipolar,     "" },
    { "drive2",   "Low mid drive",       detail::Role::drive,         1, detail::Kind::continuous, 0.0f,    1.0f,     0.0f,   detail::T::percent,     "" },
    { "freq2",    "Low mid frequency",   detail::Role::frequency,     1, detail::Kind::continuous, 70.0f,   1500.0f,  0.5f,   detail::T::frequency,   "" },
    { "bandw2",   "Low mid bandwidth",   detail::Role::bandwidth,     1, detail::Kind::continuous, 0.1f,    3.0f,     0.678f, detail::T::logarithmic, "" },
    { "mode2",    "Low mid mode",        detail::Role::mode,          1, detail::Kind::modes,      0.0f,    3.0f,     1.0f,   detail::T::modes,       "" },
    { "solo2",    "Low mid solo",        detail::Role::solo,          1, detail::Kind::toggle,     0.0f,    1.0f,     0.0f,   detail::T::none,        "" },

    { "level3",   "High mid level",      detail::Role::level,         2, detail::Kind::continuous, -12.0f,  12.0f,    0.5f,   detail::T::bipolar,     "" },
    { "drive3",   "High mid drive",      detail::Role::drive,         2, detail::Kind::continuous, 0.0f,    1.0f,     0.0f,   detail::T::percent,     "" },
    { "freq3",    "High mid frequency",  detail::Role::frequency,     2, detail::Kind::continuous, 300.0f,  6700.0f,  0.5f,   detail::T::frequency,   "" },
    { "bandw3",   "High mid bandwidth",  detail::Role::bandwidth,     2, detail::Kind::continuous, 0.1f,    3.0f,     0.678f, detail::T::logarithmic, "" },
    { "mode3",    "High mid mode",       detail::Role::mode,          2, detail::Kind::modes,      0.0f,    3.0f,     1.0f,   detail::T::modes,       "" },
    { "solo3",    "High mid solo",       detail::Role::solo,          2, detail::Kind::toggle,     0.0f,    1.0f,     0.0f,   detail::T::none,        "" },

    { "level4",   "Treble level",        detail::Role::level,         3, detail::Kind::continuous, -12.0f,  12.0f,    0.5f,   detail::T::bipolar,     "" },
    { "drive4",   "Treble drive",        detail::Role::drive,         3, detail::Kind::continuous, 0.0f,    1.0f,     0.0f,   detail::T::percent,     "" },
    { "freq4",    "Treble frequency",    detail::Role::frequency,     3, detail::Kind::continuous, 1500.0f, 30000.0f, 0.5f,   detail::T::frequency,   "" },
    { "bandw4",   "Treble bandwidth",    detail::Role::bandwidth,     3, detail::Kind::continuous, 0.1f,    3.0f,     0.678f, detail::T::logarithmic, "" },
    { "mode4",    "Treble mode",         detail::Role::mode,          3, detail::Kind::modes,      0.0f,    3.0f,     0.0f,   detail::T::modes,       "" },
    { "solo4",    "Treble solo",         detail::Role::solo,          3, detail::Kind::toggle,     0.0f,    1.0f,     0.0f,   detail::T::none,        "" },
    // clang-format on
} };

/** The table's row for an ID, or nullptr. */
constexpr const ParameterSpec* findParameter (std::string_view id) noexcept
{
    for (const auto& spec : parameterTable)
        if (id == spec.id)
            return &spec;

    return nullptr;
}

} // namespace korvane
