// The Debian package as the build makes it, unpacked into a folder of its own
// (dpkg-deb -x) rather than installed: where its files go, what it depends on,
// and that the project's host loads the plug-ins from where it puts them.
// scripts/package.sh installs and removes it for real.

#include "ChildProcessRunner.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <set>

#include <unistd.h>

namespace korvane::host::test
{
namespace
{
// These paths have no leading slash because juce::File::getChildFile treats an absolute path as a
// replacement for its parent, and the checks would then look at the running system instead of the
// unpacked tree. KORVANE_VST3_ARCHITECTURE_FOLDER is joined by literal concatenation, so it has to
// expand to a string literal.
const juce::String vst3Module = "usr/lib/vst3/Korvane Orisanto EQ.vst3/Contents/" KORVANE_VST3_ARCHITECTURE_FOLDER "/Korvane Orisanto EQ.so";
const juce::String lv2Bundle = "usr/lib/lv2/Korvane Orisanto EQ.lv2";
const juce::String standalone = "usr/bin/korvane-orisanto-eq";

/** A program's path, looked up on PATH as a shell would (runChild takes paths). */
std::string programPath (const std::string& name)
{
    if (name.find ('/') != std::string::npos)
        return name;

    // The first folder that holds the file wins, as in a shell, but only existence is checked, not
    // the execute bit.
    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"), ":", ""))
        if (const auto candidate = juce::File (folder).getChildFile (name); candidate.existsAsFile())
            return candidate.getFullPathName().toStdString();

    // A name found nowhere goes back as it came; the lookup itself reports nothing.
    return name;
}

// Leaves the outcome unjudged, for callers to whom a non-zero exit is an ordinary answer.
ChildOutcome runTool (const std::string& program, const std::vector<std::string>& args)
{
    return runChild (programPath (program), args);
}

// A failed run is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
// value. The caller therefore carries on with whatever output there was.
ChildOutcome runOrFail (const std::string& program, const std::vector<std::string>& args)
{
    auto run = runTool (program, args);
    EXPECT_TRUE (run.exitedNormally && run.exitCode == 0) << program << ": " << run.err << run.out;
    return run;
}

/** The shared objects an ELF file names as needed (objdump -p, NEEDED). */
std::vector<juce::String> neededLibraries (const juce::File& binary)
{
    std::vector<juce::String> needed;

    // A line such as "  NEEDED   libm.so.6" yields "libm.so.6".
    for (const auto& line : juce::StringArray::fromLines (runOrFail ("objdump", { "-p", binary.getFullPathName().toStdString() }).out))
        if (line.trim().startsWith ("NEEDED"))
            needed.push_back (line.trim().fromFirstOccurrenceOf ("NEEDED", false, false).trim());

    return needed;
}

/** The Debian package that ships the library the dynamic linker finds for `soname`. */
juce::String packageOfLibrary (const juce::String& soname)
{
    juce::String path;

    // /sbin is often missing from an ordinary user's PATH, hence the fixed path first. A matching
    // line reads "libm.so.6 (libc6,x86-64) => /lib/x86_64-linux-gnu/libm.so.6". The " (" after the
    // soname stops libfoo.so.1 from matching libfoo.so.10, "x86-64" passes over 32-bit entries,
    // and the first match is kept.
    for (const auto& line : juce::StringArray::fromLines (runOrFail (juce::File ("/sbin/ldconfig").existsAsFile() ? "/sbin/ldconfig" : "ldconfig", { "-p" }).out))
        if (line.trim().startsWith (soname + " (") && line.contains ("x86-64") && path.isEmpty())
            path = line.fromLastOccurrenceOf ("=> ", false, false).trim();

    // The bracketed text equals no package name, so the comparison of dependencies fails and shows
    // which library was at fault.
    if (path.isEmpty())
        return "(no library " + soname + ")";

    // With merged /usr a library may be registered under either path.
    for (const auto& candidate : { path, path.startsWith ("/usr/") ? path.substring (4) : "/usr" + path })
    {
        // One of the two spellings may well be unknown to dpkg, so a miss must not fail the test:
        // "/usr/lib/libz.so.1" is tried first, then "/lib/libz.so.1".
        const auto owner = runTool ("dpkg", { "-S", candidate.toStdString() });

        // dpkg answers "libc6:amd64: /lib/...", and the text before the first colon is the bare
        // name.
        if (owner.exitCode == 0)
            return juce::String (owner.out).upToFirstOccurrenceOf (":", false, false).trim();
    }

    return "(no package for " + path + ")";
}

/** The package names of a Depends field, without versions or alternatives' extras. */
std::set<juce::String> dependencyNames (const juce::String& field)
{
    std::set<juce::String> names;

    // "libc6 (>= 2.34), liba | libb" gives libc6 and liba: of alternatives only the first counts.
    for (const auto& item : juce::StringArray::fromTokens (field, ",", ""))
        names.insert (item.upToFirstOccurrenceOf ("(", false, false).upToFirstOccurrenceOf ("|", false, false).trim());

    names.erase ("");
    return names;
}

// Packaging and unpacking happen once for the suite, and the tests share the result through static
// members. They only read the tree, so their order does not matter.
class Package : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        scratch = std::make_unique<ScratchFolder> ("korvane-package");
        folder = scratch->folder();
        ASSERT_TRUE (scratch->exists());

        // -B sends the package to the scratch folder. The search below is not recursive, so a .deb
        // in a subfolder of cpack's would not be counted.
        const auto made = runChild (KORVANE_CPACK, { "-G", "DEB", "--config", KORVANE_CPACK_CONFIG, "-B",
                                                     folder.getFullPathName().toStdString() });
        ASSERT_TRUE (made.exitedNormally && made.exitCode == 0) << made.out << made.err;

        const auto debs = folder.findChildFiles (juce::File::findFiles, false, "*.deb");
        ASSERT_EQ (debs.size(), 1);
        deb = debs.getFirst();

        // Unpacked into a subfolder, so that the .deb itself stays out of the walk over the
        // installed files.
        const auto unpacked = runTool ("dpkg-deb", { "-x", deb.getFullPathName().toStdString(),
                                                      root().getFullPathName().toStdString() });
        ASSERT_EQ (unpacked.exitCode, 0) << unpacked.err;
    }

    static void TearDownTestSuite() { scratch.reset(); }

    // An ASSERT that fails in SetUpTestSuite only leaves that function. Without a package, this
    // fatal failure keeps each test body from running.
    void SetUp() override
    {
        if (! deb.existsAsFile())
            GTEST_FAIL() << "no package was made";
    }

    static juce::File root() { return folder.getChildFile ("root"); }

    /** The LV2 bundle's one shared object. */
    static juce::File lv2Module()
    {
        // No module, or more than one, gives an empty File, whose missing extension fails the
        // ".so" check.
        const auto modules = root().getChildFile (lv2Bundle).findChildFiles (juce::File::findFiles, false, "*.so");
        return modules.size() == 1 ? modules.getFirst() : juce::File();
    }
    // Trimming drops the newline dpkg-deb prints, which would spoil the exact comparisons.
    static juce::String field (const char* name) { return juce::String (runOrFail ("dpkg-deb", { "-f", deb.getFullPathName().toStdString(), name }).out).trim(); }

    static inline std::unique_ptr<ScratchFolder> scratch;
    static inline juce::File folder, deb;
};

} // namespace

TEST_F (Package, InstallsEachFormatWhereDebianLooksForIt)
{
    EXPECT_EQ (field ("Package"), "korvane-orisanto-eq");
    EXPECT_EQ (field ("Version"), "1.0.0");
    // The architecture comes from the package itself, so the name check is not tied to one machine
    // type.
    EXPECT_EQ (deb.getFileName(), "korvane-orisanto-eq_1.0.0_" + field ("Architecture") + ".deb");

    EXPECT_TRUE (root().getChildFile (vst3Module).existsAsFile());

#if KORVANE_TEST_HAS_LV2
    for (const auto* name : { "manifest.ttl", "dsp.ttl", "ui.ttl" })
        EXPECT_TRUE (root().getChildFile (lv2Bundle).getChildFile (name).existsAsFile()) << name;

    EXPECT_EQ (lv2Module().getFileExtension(), ".so");
#endif

#if KORVANE_TEST_HAS_STANDALONE
    // access() gives 0 only if the current user may execute the file, so this also covers the mode
    // stored in the package.
    EXPECT_EQ (access (root().getChildFile (standalone).getFullPathName().toRawUTF8(), X_OK), 0);
    EXPECT_TRUE (root().getChildFile ("usr/share/applications/korvane-orisanto-eq.desktop").existsAsFile());
#endif

    // Nothing else: no build products, nothing outside /usr.
    for (const auto& entry : juce::RangedDirectoryIterator (root(), true, "*", juce::File::findFiles))
    {
        const auto relative = entry.getFile().getRelativePathFrom (root());
        EXPECT_TRUE (relative.startsWith ("usr/lib/vst3/") || relative.startsWith ("usr/lib/lv2/")
                     || relative == standalone || relative.startsWith ("usr/share/applications/"))
            << relative;
    }
}

TEST_F (Package, DependsOnExactlyThePackagesOfTheLibrariesItLinksAndTheFont)
{
    // A font is not linked, so no NEEDED entry could reveal it; it is put in by hand.
    std::set<juce::String> expected { "fonts-liberation2" };
    std::vector<juce::File> binaries { root().getChildFile (vst3Module) };

#if KORVANE_TEST_HAS_LV2
    binaries.push_back (lv2Module());
#endif
#if KORVANE_TEST_HAS_STANDALONE
    binaries.push_back (root().getChildFile (standalone));
#endif

    // Binaries share libraries, and several libraries can come from one package; the set merges
    // the repeats.
    for (const auto& binary : binaries)
        for (const auto& soname : neededLibraries (binary))
            expected.insert (packageOfLibrary (soname));

    // Equality works both ways: a missing dependency fails, and so does a superfluous one.
    EXPECT_EQ (dependencyNames (field ("Depends")), expected) << field ("Depends");
}

TEST_F (Package, ItsBinariesAreStripped)
{
    for (const auto& binary : { root().getChildFile (vst3Module), root().getChildFile (standalone) })
    {
        // The standalone is optional in a build.
        if (! binary.existsAsFile())
            continue;

        const auto sections = runOrFail ("readelf", { "-S", "-W", binary.getFullPathName().toStdString() });
        // Stripping keeps .dynsym, which the dynamic linker needs. Finding it shows that readelf
        // listed real sections, so the absence of .symtab below means something.
        EXPECT_TRUE (juce::String (sections.out).contains (".dynsym"));
        EXPECT_FALSE (juce::String (sections.out).contains (".symtab")) << binary.getFullPathName();
    }
}

TEST_F (Package, TheHostLoadsThePackagedPlugins)
{
    // Three steps up from the module: the architecture folder, Contents, then the .vst3 folder
    // that the host is given.
    const auto bundle = root().getChildFile (vst3Module).getParentDirectory().getParentDirectory().getParentDirectory();
    const auto info = runOrFail (KORVANE_HOST_EXECUTABLE, { "info", bundle.getFullPathName().toStdString() });
    EXPECT_TRUE (juce::String (info.out).contains ("vendor:  Korvane")) << info.out;

#if KORVANE_TEST_HAS_LV2
    const auto params = runOrFail (KORVANE_HOST_EXECUTABLE, { "params", root().getChildFile (lv2Bundle).getFullPathName().toStdString() });
    // The 28 of the plug-in, its oversampling port and the bypass that the LV2
    // host makes of the "enabled" port.
    EXPECT_TRUE (juce::String (params.out).contains ("30 parameters")) << params.out;
    EXPECT_TRUE (juce::String (params.out).contains ("Internal gain level")) << params.out;
    EXPECT_TRUE (juce::String (params.out).contains ("Oversampling")) << params.out;
#endif
}

} // namespace korvane::host::test
