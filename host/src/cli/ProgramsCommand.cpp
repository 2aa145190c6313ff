// `programs`: the program lists the edit controller publishes, read through
// IUnitInfo on an instance the host builds itself.

#include "Commands.h"

#include "korvane/host/vst3/Vst3Instance.h"

namespace korvane::host::cli
{
namespace
{

Outcome runPrograms (const Arguments& a, std::ostream& out)
{
    auto instance = Vst3Instance::load (fileFromArgument (a.bundle));

    if (! instance)
        return Failure { instance.error() };

    const auto lists = (*instance)->programLists();

    if (! lists)
        return Failure { lists.error() };

    out << formatProgramLists (*lists);
    return std::nullopt;
}

} // namespace

Command programsCommand()
{
    return { "programs", {}, runPrograms };
}

} // namespace korvane::host::cli
