// `info`: the module's factory and its classes, read through raw VST3.

#include "Commands.h"

#include "korvane/host/vst3/FactoryInfo.h"

namespace korvane::host::cli
{
namespace
{

Outcome runInfo (const Arguments& a, std::ostream& out)
{
    const auto info = loadFactoryInfo (fileFromArgument (a.bundle));

    if (! info)
        return Failure { info.error() };

    out << formatFactoryInfo (*info);
    return std::nullopt;
}

} // namespace

Command infoCommand()
{
    return { "info", {}, runInfo };
}

} // namespace korvane::host::cli
