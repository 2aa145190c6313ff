// `layouts`: whether the plug-in accepts mono, stereo and 5.1 in and out.

#include "Commands.h"

namespace korvane::host::cli
{
namespace
{

Outcome runLayouts (const Arguments& a, std::ostream& out)
{
    std::unique_ptr<PluginSession> session;

    if (auto f = openSession (a, ProcessSettings {}, session))
        return f;

    const auto support = session->supportedLayouts();
    const auto yesNo = [] (bool b) { return b ? "yes" : "no"; };
    out << "mono   in/out: " << yesNo (support.mono) << "\n"
        << "stereo in/out: " << yesNo (support.stereo) << "\n"
        << "5.1    in/out: " << yesNo (support.surround51) << "\n";
    return std::nullopt;
}

} // namespace

Command layoutsCommand()
{
    return { "layouts", {}, runLayouts };
}

} // namespace korvane::host::cli
