// Writes the fuzzer's seed corpus: real saved states and the edge cases of
// the state format (no header, cut short, odd lengths, odd values).
//
// Usage: korvane_state_seeds DIRECTORY

#include "StateProperties.h"

#include <cstring>
#include <iostream>

namespace
{
juce::MemoryBlock savedState (OrisantoEqAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

juce::MemoryBlock framed (const juce::String& xml, int declaredLength = -1)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (declaredLength >= 0 ? declaredLength : static_cast<int> (xml.getNumBytesAsUTF8()));
    out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

void write (const juce::File& directory, const juce::String& name, const juce::MemoryBlock& block)
{
    directory.getChildFile (name).replaceWithData (block.getData(), block.getSize());
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: korvane_state_seeds DIRECTORY\n";
        return 2;
    }

    const juce::File directory = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    directory.createDirectory();

    OrisantoEqAudioProcessor processor;
    const auto defaults = savedState (processor);
    write (directory, "defaults", defaults);

    juce::Random random (291);

    for (int i = 0; i < 4; ++i)
    {
        for (auto* parameter : processor.getParameters())
            parameter->setValue (random.nextFloat());

        write (directory, "random-" + juce::String (i), savedState (processor));
    }

    const juce::String xml (static_cast<const char*> (defaults.getData()) + 8);
    write (directory, "no-header", juce::MemoryBlock (xml.toRawUTF8(), xml.getNumBytesAsUTF8()));
    write (directory, "truncated", juce::MemoryBlock (defaults.getData(), defaults.getSize() / 2));
    write (directory, "zero-length", framed (xml, 0));
    write (directory, "length-too-large", framed (xml, 1 << 30));
    write (directory, "upper-case-root", framed ("<SETTINGS level1=\"0.75\"/>"));
    write (directory, "odd-values", framed ("<settings enable=\"1.5\" lowcut=\"-0.2\" highcut=\"abc\" int.gain=\"nan\" "
                                            "level1=\"inf\" drive1=\"1e39\" foo=\"bar\" empty=\"\"/>"));
    write (directory, "other-root", framed ("<preset level1=\"0.2\"/>"));
    write (directory, "nested", framed ("<settings level2=\"0.3\"><a><b><c/></b></a></settings>"));

    std::cout << "seeds written to " << directory.getFullPathName() << "\n";
    return 0;
}
