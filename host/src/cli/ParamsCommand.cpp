// `params`: the parameters as the edit controller shows them, one row each.

#include "Commands.h"

#include <cstdio>

namespace korvane::host::cli
{
namespace
{

// Pads to width, but text that already fills its column still gets one space, so neighbouring
// columns never run together: "index" in 7 gets two spaces, a 12-character id in 12 gets one.
std::string padded (const juce::String& text, size_t width)
{
    auto s = text.toStdString();
    return s.size() >= width ? s + " " : s + std::string (width - s.size(), ' ');
}

// Four decimals, so 0.5 gives "0.5000", which leaves three spaces in the 9-wide columns.
std::string fixed4 (float value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.4f", static_cast<double> (value));
    return text;
}

Outcome runParams (const Arguments& a, std::ostream& out)
{
    ProcessSettings settings;

    // The settings have to be complete before openSession, which receives them.
    if (auto f = parseSettings (a, settings))
        return f;

    std::unique_ptr<PluginSession> session;

    if (auto f = openSession (a, settings, session))
        return f;

    const auto list = session->parameters();
    out << padded ("index", 7) << padded ("vst3-id", 12) << padded ("name", 26) << padded ("default", 9)
        << padded ("value", 9) << "text\n";

    for (const auto& p : list)
    {
        // A copy, because the unit is appended to it and the list is const.
        auto text = p.text;

        if (p.label.isNotEmpty())
            text << " " << p.label;

        out << padded (juce::String (p.index), 7) << padded (juce::String (p.vstId), 12) << padded (p.name, 26)
            << padded (fixed4 (p.defaultValue), 9) << padded (fixed4 (p.value), 9) << text << "\n";
    }

    out << list.size() << " parameters\n";
    return std::nullopt;
}

} // namespace

Command paramsCommand()
{
    return { "params", joined ({ settingsOptions, { "--set", "--load-state" } }), runParams };
}

} // namespace korvane::host::cli
