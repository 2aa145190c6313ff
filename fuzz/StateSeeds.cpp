// Writes the fuzzers' seed corpus (see StateSeedBlocks.h).
//
// Usage: korvane_state_seeds DIRECTORY

#include "StateSeedBlocks.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: korvane_state_seeds DIRECTORY\n";
        return 2;
    }

    // A relative argument is resolved against the working directory; an absolute path is taken as
    // it stands.
    const juce::File directory = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    directory.createDirectory();

    // Replaces files of the same name and leaves others in the directory alone, so seeds since
    // renamed stay behind.
    for (const auto& [name, block] : korvane::fuzz::stateSeedBlocks())
        directory.getChildFile (name).replaceWithData (block.getData(), block.getSize());

    std::cout << "seeds written to " << directory.getFullPathName() << "\n";
    return 0;
}
