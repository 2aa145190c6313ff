#pragma once

// The commands of korvane-host, one file each; CommandLine.cpp puts them in
// its table in the order `--help` lists them.

#include "Arguments.h"

namespace korvane::host::cli
{

Command infoCommand();
Command paramsCommand();
Command layoutsCommand();
Command programsCommand();
Command processCommand();
Command editorCommand();
Command responseCommand();

} // namespace korvane::host::cli
