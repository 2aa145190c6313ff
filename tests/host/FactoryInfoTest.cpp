/*
 * Checks the factory description that loadFactoryInfo reads from a VST3 bundle, both when the
 * bundle is usable and when it is not. The built plug-in must report exact maker details and two
 * classes in a fixed order, with their identifiers compared as printed text. That text comes from
 * formatClassId, which has a test of its own on known bytes. Each test loads what it needs itself,
 * so they can run in any order.
 */
#include "HostTestSupport.h"

#include "korvane/host/vst3/FactoryInfo.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace korvane::host::test
{
namespace
{

/** A class identifier as the plug-in client builds it: eight fixed bytes for
    the class kind, then the manufacturer code and the plug-in code in ASCII. */
std::string expectedClassId (const std::string& fixedBytes)
{
    std::string text = fixedBytes;

    for (const char c : std::string ("Kvrn") + "Oreq")
    {
        // Room for a space, two hex digits and the terminating zero: 'K' is 0x4B and appends "
        // 4B". The cast through unsigned char keeps a negative char from widening to eight digits,
        // which would be cut off here.
        char byte[4];
        std::snprintf (byte, sizeof (byte), " %02X", static_cast<unsigned> (static_cast<unsigned char> (c)));
        text += byte;
    }

    return text;
}

TEST (FactoryInfoTest, FactoryNamesTheMakerAndUsesUnicodeStrings)
{
    const auto info = loadFactoryInfo (builtBundle());
    ASSERT_TRUE (info.ok()) << info.error();

    EXPECT_EQ (info->vendor, "Korvane");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ (info->url.rfind ("https://", 0), 0u) << info->url;
    EXPECT_EQ (info->email, "");
    EXPECT_EQ (info->flags, 16);    // PFactoryInfo::kUnicode alone
    EXPECT_EQ (info->interfaceVersion, 3);
}

TEST (FactoryInfoTest, ListsExactlyTheComponentThenTheController)
{
    struct ExpectedClass
    {
        std::string classId;
        std::string category;
    };

    const ExpectedClass expected[] = {
        { "AB CD EF 01 91 82 FA EB 4B 76 72 6E 4F 72 65 71", "Audio Module Class" },
        { "AB CD EF 01 12 34 AB CD 4B 76 72 6E 4F 72 65 71", "Component Controller Class" },
    };

    // The literals above agree with the client's rule for building them.
    EXPECT_EQ (expected[0].classId, expectedClassId ("AB CD EF 01 91 82 FA EB"));
    EXPECT_EQ (expected[1].classId, expectedClassId ("AB CD EF 01 12 34 AB CD"));

    const auto info = loadFactoryInfo (builtBundle());
    ASSERT_TRUE (info.ok()) << info.error();
    // Must stop the test on a mismatch, since the loop below indexes the classes by the expected
    // count.
    ASSERT_EQ (info->classes.size(), std::size (expected));

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        SCOPED_TRACE ("class " + std::to_string (i));
        const auto& c = info->classes[i];
        EXPECT_EQ (formatClassId (c.classId), expected[i].classId);
        EXPECT_EQ (c.category, expected[i].category);
        EXPECT_EQ (c.name, "Korvane Orisanto EQ");
        EXPECT_EQ (c.vendor, "Korvane");
        EXPECT_EQ (c.version, "1.0.0");
        EXPECT_EQ (c.subCategories, "Fx|Filter");
        EXPECT_EQ (c.sdkVersion, "VST 3.7.2");      // the SDK inside Debian's JUCE 7.0.5
        EXPECT_EQ (c.cardinality, 0x7FFFFFFF);      // kManyInstances
        EXPECT_EQ (c.classFlags, 0u);
    }
}

TEST (FactoryInfoTest, ClassIdBytesPrintAsUpperCaseHexPairs)
{
    ClassId id {};

    // The last byte is 15 * 17 = 255, so nothing wraps. 00 shows that small values are padded to
    // two digits, and AA to FF show the letter case.
    for (size_t i = 0; i < id.size(); ++i)
        id[i] = static_cast<std::uint8_t> (i * 17);     // 00 11 22 ... FF

    EXPECT_EQ (formatClassId (id), "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF");
}

TEST (FactoryInfoTest, UnusableBundlesGiveAMessageInsteadOfAFactory)
{
    FakeBundle noModule, garbage, foreign;
    const ScratchFolder scratch { "korvane-plain" };
    const juce::File plainFile = scratch.file ("Plain.vst3");
    ASSERT_TRUE (plainFile.replaceWithText ("a file, not a folder"));
    garbage.withGarbageModule();
    foreign.withForeignLibrary();
    // Without a module file in place, this bundle could fail for want of a module instead of for
    // its missing entry point.
    ASSERT_TRUE (foreign.moduleFile().existsAsFile());

    struct Case
    {
        juce::File bundle;
        std::string messagePart;
    };

    // Ordered by how far loading gets: no path, a path that is no folder, a folder without a
    // module, a module that won't load, and a library that lacks the entry point.
    const Case cases[] = {
        { juce::File ("/nonexistent/Nothing.vst3"), "no such bundle" },
        { plainFile, "not a VST3 bundle" },
        { noModule.file(), "bundle has no module" },
        { garbage.file(), "cannot load module" },
        { foreign.file(), "does not export ModuleEntry" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bundle.getFullPathName());
        const auto info = loadFactoryInfo (c.bundle);
        ASSERT_FALSE (info.ok());
        EXPECT_NE (info.error().find (c.messagePart), std::string::npos) << info.error();
        // The message has to fit on one line.
        EXPECT_EQ (info.error().find ('\n'), std::string::npos);
    }
}

} // namespace
} // namespace korvane::host::test
