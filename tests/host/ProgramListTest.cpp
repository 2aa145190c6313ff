// The plug-in's single program, read the way a DAW reads programs: from the
// program lists the edit controller publishes through IUnitInfo.

#include "ChildProcessRunner.h"
#include "HostTestSupport.h"

#include "korvane/host/vst3/Vst3Instance.h"

#include <gtest/gtest.h>

namespace korvane::host::test
{
namespace
{

// The instance lives inside the loop body, so it is destroyed at the end of each pass; declared
// outside, it could still hold the module when the second load starts.
TEST (ProgramListTest, OneListWithTheSingleProgramNamedDefaultOnEveryLoad)
{
    // Built, queried and torn down twice: the second load finds the module
    // unloaded and in the same state as the first.
    for (int load = 0; load < 2; ++load)
    {
        SCOPED_TRACE ("load " + std::to_string (load + 1));
        auto instance = Vst3Instance::load (builtBundle());
        ASSERT_TRUE (instance.ok()) << instance.error();

        const auto lists = (*instance)->programLists();
        ASSERT_TRUE (lists.ok()) << lists.error();
        // Stops the test here on an empty list, because front() on an empty vector is undefined.
        ASSERT_EQ (lists->size(), 1u);

        const auto& list = lists->front();
        EXPECT_TRUE (list.ofRootUnit) << "the root unit names the list as its programs";
        // Compares whole vectors, so an extra program fails as surely as a wrong name.
        EXPECT_EQ (list.programNames, std::vector<std::string> { "Default" });
    }
}

TEST (ProgramListTest, TheSameInstanceStillProcessesAfterTheQuery)
{
    auto instance = Vst3Instance::load (builtBundle());
    ASSERT_TRUE (instance.ok()) << instance.error();
    ASSERT_TRUE ((*instance)->programLists().ok());
    // Prepares for 48 kHz, blocks of up to 64 frames and two channels; the block sizes below are
    // chosen around that limit.
    ASSERT_TRUE ((*instance)->prepare ({ 48000.0, 64, 2 }));

    std::vector<float> left (64, 0.25f), right (64, -0.25f);
    float* channels[] = { left.data(), right.data() };
    EXPECT_TRUE ((*instance)->process (channels, 64));
    EXPECT_TRUE ((*instance)->process (channels, 0));
    // Each buffer holds exactly 64 samples, so the refusal has to come before any sample is
    // touched: a 65th frame would lie past their end.
    EXPECT_FALSE ((*instance)->process (channels, 65)) << "larger than prepared";
}

TEST (ProgramListTest, CommandLineListsTheProgramByName)
{
    const auto result = runChild (KORVANE_HOST_EXECUTABLE, { "programs", builtBundlePath() });
    ASSERT_TRUE (result.exitedNormally);
    ASSERT_EQ (result.exitCode, 0) << result.err;

    // The embedded line break requires program 0 directly below its list's line.
    EXPECT_NE (result.out.find ("(root unit): 1 program(s)\n  program 0: \"Default\"\n"), std::string::npos) << result.out;
    // The leading line break anchors the count, so "11 program list(s)" would not match.
    EXPECT_NE (result.out.find ("\n1 program list(s)\n"), std::string::npos) << result.out;
}

TEST (ProgramListTest, CommandLineReportsAMissingBundle)
{
    const auto result = runChild (KORVANE_HOST_EXECUTABLE, { "programs", "/nonexistent/Nothing.vst3" });
    ASSERT_TRUE (result.exitedNormally);
    // A missing bundle must end in an orderly exit with code 1, its message on the error stream.
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_NE (result.err.find ("no such bundle"), std::string::npos) << result.err;
}

} // namespace
} // namespace korvane::host::test
