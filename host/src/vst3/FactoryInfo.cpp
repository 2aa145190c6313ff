/*
 * Finds the shared library in a VST3 bundle, opens it just long enough to read what its factory
 * declares, and formats the result as text. loadFactoryInfo() runs the chain: locate the binary,
 * open the module, create the factory, copy its fields. Because the fields are copied, the result
 * stays usable after the module is closed on return. Interface references must be released before
 * the factory, and the factory before the module, which scopes and declaration order ensure.
 */
#include "korvane/host/vst3/FactoryInfo.h"

#include "VST3Sdk.h"
#include "Vst3Module.h"
#include "VstStrings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace korvane::host
{
namespace
{
using namespace Steinberg;

// The folder of the module for the architecture this host runs on
// ("x86_64-linux", "aarch64-linux"), as the build names it in the bundles it makes.
constexpr const char* moduleArchitectureFolder = KORVANE_VST3_ARCHITECTURE_FOLDER;

/** A string from a fixed-size field that need not be zero-terminated. */
template <size_t N>
std::string fromField (const char8 (&field)[N])
{
    // strnlen stops at N, so a field filled to its last byte is taken whole and not read past its
    // end.
    return std::string (field, strnlen (field, N));
}

/** UTF-8 from a fixed-size UTF-16 field (PClassInfoW). */
template <size_t N>
std::string fromField (const char16 (&field)[N])
{
    return fromUtf16Field (field);
}

ClassId toClassId (const TUID& tuid)
{
    ClassId id {};
    // Copies as many bytes as ClassId holds, so ClassId must not be larger than the 16 bytes of a
    // TUID.
    std::memcpy (id.data(), tuid, id.size());
    return id;
}

/** Releases a COM-style reference when it goes out of scope. */
template <typename Interface>
struct Reference
{
    Interface* ptr = nullptr;

    Reference() = default;
    explicit Reference (Interface* p) : ptr (p) {}
    // A copy would hold the same pointer without a reference of its own, and the two destructors
    // would release it twice.
    Reference (const Reference&) = delete;
    Reference& operator= (const Reference&) = delete;
    ~Reference() { reset(); }

    void reset()
    {
        if (ptr != nullptr)
            ptr->release();

        ptr = nullptr;
    }

    Interface* operator->() const { return ptr; }
    explicit operator bool() const { return ptr != nullptr; }
};

// A successful queryInterface() hands over a reference, which `out` then releases. `out` must be
// empty on entry, since its old pointer is overwritten without a release. It stays null when the
// factory lacks the interface.
template <typename Interface>
void queryFactoryInterface (IPluginFactory& factory, const TUID iid, Reference<Interface>& out)
{
    void* obj = nullptr;

    if (factory.queryInterface (iid, &obj) == kResultOk && obj != nullptr)
        out.ptr = static_cast<Interface*> (obj);
}

/** The fields of every class description: PClassInfo, PClassInfo2 or PClassInfoW. */
template <typename Info>
void readBasicFields (const Info& info, FactoryClassInfo& result)
{
    // The three structures share these field names but not their character type; overloading picks
    // the matching fromField(), so both kinds end up as std::string.
    result.classId = toClassId (info.cid);
    result.cardinality = info.cardinality;
    result.category = fromField (info.category);
    result.name = fromField (info.name);
}

/** All fields of a PClassInfo2 or of its UTF-16 twin PClassInfoW. */
template <typename Info>
void readExtendedFields (const Info& info, FactoryClassInfo& result)
{
    readBasicFields (info, result);
    result.classFlags = info.classFlags;
    result.subCategories = fromField (info.subCategories);
    result.vendor = fromField (info.vendor);
    result.version = fromField (info.version);
    result.sdkVersion = fromField (info.sdkVersion);
}

FactoryClassInfo readClass (IPluginFactory& factory, IPluginFactory2* factory2, IPluginFactory3* factory3, int32 index)
{
    FactoryClassInfo result;

    // The basic description is a floor that a richer one overwrites. The Unicode version is tried
    // first and PClassInfo2 if that is absent or fails. If no call succeeds, the entry keeps its
    // default values and still holds its place in the list.
    if (PClassInfo basic {}; factory.getClassInfo (index, &basic) == kResultOk)
        readBasicFields (basic, result);

    if (PClassInfoW wide {}; factory3 != nullptr && factory3->getClassInfoUnicode (index, &wide) == kResultOk)
        readExtendedFields (wide, result);
    else if (PClassInfo2 info2 {}; factory2 != nullptr && factory2->getClassInfo2 (index, &info2) == kResultOk)
        readExtendedFields (info2, result);

    return result;
}

FactoryInfo readFactory (IPluginFactory& factory)
{
    FactoryInfo info;

    if (PFactoryInfo basic {}; factory.getFactoryInfo (&basic) == kResultOk)
    {
        info.vendor = fromField (basic.vendor);
        info.url = fromField (basic.url);
        info.email = fromField (basic.email);
        info.flags = basic.flags;
    }

    // Both references end with this function, while the caller still holds the factory they came
    // from.
    Reference<IPluginFactory2> factory2;
    Reference<IPluginFactory3> factory3;
    queryFactoryInterface (factory, IPluginFactory2_iid, factory2);
    queryFactoryInterface (factory, IPluginFactory3_iid, factory3);
    info.interfaceVersion = factory3 ? 3 : (factory2 ? 2 : 1);

    // A negative count from the plug-in is treated as no classes.
    const auto count = std::max<int32> (0, factory.countClasses());

    for (int32 i = 0; i < count; ++i)
        info.classes.push_back (readClass (factory, factory2.ptr, factory3.ptr, i));

    return info;
}

} // namespace

Result<juce::File> locateModuleBinary (const juce::File& bundle)
{
    using R = Result<juce::File>;
    const auto bundlePath = bundle.getFullPathName().toStdString();

    if (bundlePath.empty() || ! bundle.exists())
        return R::failure ("no such bundle: " + bundlePath);

    if (! bundle.isDirectory())
        return R::failure ("not a VST3 bundle (not a folder): " + bundlePath);

    const auto stem = bundle.getFileNameWithoutExtension();
    const auto folder = bundle.getChildFile ("Contents").getChildFile (moduleArchitectureFolder);
    // The module is expected to share the bundle's name: Gain.vst3 should hold Gain.so in the
    // architecture folder.
    const auto expected = folder.getChildFile (stem + ".so");

    if (expected.existsAsFile())
        return expected;

    const auto candidates = folder.findChildFiles (juce::File::findFiles, false, "*.so");

    // A bundle that was renamed still works if its folder holds exactly one .so file. With several
    // there is no telling which is the module, so that fails just like having none.
    if (candidates.size() != 1)
        return R::failure ("bundle has no module Contents/" + std::string (moduleArchitectureFolder)
                           + "/" + stem.toStdString() + ".so: " + bundlePath);

    return candidates.getFirst();
}

Result<FactoryInfo> loadFactoryInfo (const juce::File& bundle)
{
    const auto moduleFile = locateModuleBinary (bundle);

    if (! moduleFile)
        return Result<FactoryInfo>::failure (moduleFile.error());

    Vst3Module module;

    if (const auto opened = module.open (*moduleFile); ! opened)
        return Result<FactoryInfo>::failure (opened.error());

    // The factory must be released before ModuleExit, which the module's
    // destructor calls: declared after `module`, it is destroyed first.
    const auto factory = module.createFactory();

    if (! factory)
        return Result<FactoryInfo>::failure (factory.error());

    auto info = readFactory (*factory->get());
    // Added here because readFactory() sees only the factory and not the file it came from.
    info.moduleFile = *moduleFile;
    return info;
}

std::string formatClassId (const ClassId& classId)
{
    std::string text;

    for (size_t i = 0; i < classId.size(); ++i)
    {
        char byte[4];
        // Two digits keep the leading zero, so a byte of 10 prints as "0A". With the terminator
        // that takes three of the four characters.
        std::snprintf (byte, sizeof (byte), "%02X", static_cast<unsigned> (classId[i]));
        text += (i == 0 ? "" : " ");
        text += byte;
    }

    return text;
}

std::string describeFactoryFlags (std::int32_t flags)
{
    struct Flag { std::int32_t bit; const char* name; };
    static constexpr Flag names[] = { { PFactoryInfo::kClassesDiscardable, "kClassesDiscardable" },
                                      { PFactoryInfo::kLicenseCheck, "kLicenseCheck" },
                                      { PFactoryInfo::kComponentNonDiscardable, "kComponentNonDiscardable" },
                                      { PFactoryInfo::kUnicode, "kUnicode" } };
    std::string text;

    // Names are joined with "|" in table order. A bit outside the table adds no name, but
    // formatFactoryInfo() prints the raw number beside the names.
    for (const auto& flag : names)
        if ((flags & flag.bit) != 0)
            text += (text.empty() ? "" : "|") + std::string (flag.name);

    return text.empty() ? "none" : text;
}

std::string formatFactoryInfo (const FactoryInfo& info)
{
    std::ostringstream out;
    out << "module:  " << info.moduleFile.getFullPathName() << "\n"
        << "factory: IPluginFactory" << (info.interfaceVersion > 1 ? std::to_string (info.interfaceVersion) : "") << "\n"
        << "vendor:  " << info.vendor << "\n"
        << "url:     " << info.url << "\n"
        << "email:   " << info.email << "\n"
        << "flags:   " << info.flags << " (" << describeFactoryFlags (info.flags) << ")\n"
        << "classes: " << info.classes.size() << "\n";

    for (size_t i = 0; i < info.classes.size(); ++i)
    {
        const auto& c = info.classes[i];
        out << "\nclass " << i << "\n"
            << "  cid:           " << formatClassId (c.classId) << "\n"
            << "  category:      " << c.category << "\n"
            << "  name:          " << c.name << "\n"
            << "  vendor:        " << c.vendor << "\n"
            << "  version:       " << c.version << "\n"
            << "  subcategories: " << c.subCategories << "\n"
            << "  sdk version:   " << c.sdkVersion << "\n"
            << "  cardinality:   " << c.cardinality << "\n"
            << "  class flags:   " << c.classFlags << "\n";
    }

    return out.str();
}

} // namespace korvane::host
