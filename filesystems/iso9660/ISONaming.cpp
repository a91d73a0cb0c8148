/*
 * Walks a directory tree top down and stores on each node the names it will carry in an ISO 9660
 * image. Each directory gets fresh name generators, so clashes are settled among its own children
 * only; a child is named and, when it is a folder, descended into before its next sibling is
 * reached. ISO names are made for every node below the root, Joliet names and Rock Ridge entries
 * as the settings ask. The ISO length limits are worked out once per pass from the space a
 * directory record leaves. Nodes passed before a throw keep their new names.
 */
#include "filesystems/iso9660/ISONaming.h"

#include <algorithm>

#include "filesystems/iso9660/RRAttribs.h"
#include "filesystems/tree/ISOJolAttribs.h"
#include "filesystems/tree/UndecodableNames.h"
#include "foundation/KAbortScope.h"
#include "foundation/KException.h"
#include "foundation/NameFilters.h"

namespace FileSys::ISOLib {

namespace {

constexpr NameLengthLimits kJolietLimits{64, 64, 64};
constexpr NameLengthLimits kLongJolietLimits{103, 103, 103};
constexpr NameLengthLimits kRockRidgeLimits{128, 128, 128};

template <class T>
T* GetOrCreate(FSObject* node, const AttributeKey& key)
{
    if (T* existing = node->GetAttributeAs<T>(key))
        return existing;
    node->RemoveAttribute(key);
    T* made = new T;
    node->SetAttribute(key, made);
    return made;
}

NameLengthLimits Clamp(const NameLengthLimits& limits, int maxTotal)
{
    return NameLengthLimits{std::min(limits.maxName, maxTotal), std::min(limits.maxExtension, maxTotal),
                            std::min(limits.maxTotal, maxTotal)};
}

// A made identifier has one dot at most, the separator of a file name
// (ECMA-119 7.5.1): earlier dots of a file name, and every dot of a
// directory name, become '_'.
KString KeepLastDotOnly(const KString& name, bool isFile)
{
    KString out(name);
    // For the file name "a.b.c" last is 3 and the result is "a_b.c"; as a directory name it
    // becomes "a_b_c", since -1 matches no index and every dot is replaced.
    const int last = isFile ? out.ReverseFind(u'.') : -1;
    for (int i = 0; i < out.GetLength(); ++i)
        if (out.UnitAt(i) == u'.' && i != last)
            out.SetUnitAt(i, u'_');
    return out;
}

// The Rock Ridge name before numbering: characters Joliet forbids replaced,
// cut so that its UTF-8 form fits an NM entry.
KString RockRidgeCandidate(const KString& name)
{
    KString out = MakeValidJolietName(name);
    std::size_t bytes = 0;
    int keep = 0;
    const int n = out.GetLength();
    // Counts UTF-8 bytes without converting. A surrogate pair is four bytes and two units, taken
    // or left as one, so the cut does not split it. A hundred three-byte characters stop at keep =
    // 83: they make 249 bytes, and the next would make 252, over 250.
    while (keep < n) {
        const char16_t c = out.UnitAt(keep);
        const bool pair = c >= 0xD800 && c < 0xDC00 && keep + 1 < n;
        const std::size_t size = pair ? 4 : (c < 0x80 ? 1 : (c < 0x800 ? 2 : 3));
        if (bytes + size > kMaxRRNameBytes)
            break;
        bytes += size;
        keep += pair ? 2 : 1;
    }
    out.Truncate(keep);
    return out;
}

// Holds settings by reference, so they must outlive the pass, and checker must not be null because
// the constructor already reads its limits. The generators of every nesting level point at the two
// limit members.
class NamingPass {
public:
    explicit NamingPass(const ISONamingSettings& s)
        : s_(s), isoFileLimits_(Clamp(*s.checker->GetFileNameLimits(), MaxISOIdentifierBytes(s))),
          isoDirLimits_(Clamp(*s.checker->GetDirectoryNameLimits(), MaxISOIdentifierBytes(s)))
    {
    }

    // depth is that of the children, not of directory itself: a folder directly below the root is
    // checked with 1. The call recurses inside the loop, so the generators of all open levels
    // exist at the same time.
    void Name(Directory* directory, int depth)
    {
        // ISO 9660 and Joliet names are read ignoring case (on Windows):
        // names that differ only in case are numbered apart, as clashes are.
        KUniqueNameGenerator iso(&isoFileLimits_, &isoDirLimits_, KUniqueNameGenerator::Form::kRejoined,
                                 KUniqueNameGenerator::Match::kIgnoreCase);
        const NameLengthLimits* jolietLimits = s_.longJoliet ? &kLongJolietLimits : &kJolietLimits;
        KUniqueNameGenerator joliet(jolietLimits, jolietLimits, KUniqueNameGenerator::Form::kRejoined,
                                    KUniqueNameGenerator::Match::kIgnoreCase);
        // Rock Ridge names are Linux names: kept whole, trailing dots included.
        KUniqueNameGenerator rockRidge(&kRockRidgeLimits, &kRockRidgeLimits, KUniqueNameGenerator::Form::kWhole);
        const int count = static_cast<int>(directory->GetChildCount());
        iso.Reserve(count);
        joliet.Reserve(count);
        rockRidge.Reserve(count);
        for (FSObject* child : *directory) {
            KAbortScope::ThrowIfRequested();
            const bool isFile = child->IsFile() == 1;
            auto* isoAttrs = GetOrCreate<ISOAttributes>(child, AttrKeys::ISOAttributes);
            isoAttrs->depth = depth;
            if (isFile && !s_.checker->IsValidFileSize(child->GetSize()))
                throw KException(Result::FileTooBig,
                                 KString::FromFormat("the file %s is too large for this ISO 9660 level (%llu bytes; "
                                                     "only level 3 takes files of 2 GiB or more)",
                                                     child->GetFullPath().ToUtf8().c_str(),
                                                     static_cast<unsigned long long>(child->GetSize())));
            NameISO(child, isFile, iso, *isoAttrs);
            if (s_.joliet) {
                auto* jolietAttrs = GetOrCreate<JolietAttributes>(child, AttrKeys::JolietAttributes);
                jolietAttrs->depth = depth;
                // The record may be one kept from an earlier pass, so the flag is cleared before a
                // new name is written; ShareNodeName comes last, on the finished name.
                jolietAttrs->sharesNodeName = false;
                joliet.AddFileName(MakeValidJolietName(child->GetName()), &jolietAttrs->name);
                UndecodableNames::Written(*child, "Joliet", jolietAttrs->name);
                jolietAttrs->ShareNodeName(child);
            }
            if (s_.rockRidge) {
                // A local is enough because the name is encoded into the entries right away; the
                // generator must have filled it when AddFileName returns.
                KString rrName;
                rockRidge.AddFileName(RockRidgeCandidate(child->GetName()), &rrName);
                UndecodableNames::Written(*child, "Rock Ridge", rrName);
                // The entries are encoded bytes, so a set from an earlier pass is replaced as a
                // whole rather than updated like the ISO and Joliet records.
                child->RemoveAttribute(AttrKeys::RRAttribs);
                child->SetAttribute(AttrKeys::RRAttribs, CreateRRAttribs(child, rrName, s_.dates, s_.xaLength, false));
            }
            if (!isFile) {
                if (!s_.checker->IsDepthAllowed(depth, s_.relaxedDepth))
                    throw KException(Result::NestingTooDeep,
                                     KString::FromFormat("the folder %s is nested %d deep below the root, deeper "
                                                         "than ISO 9660 allows without relaxed nesting",
                                                         child->GetFullPath().ToUtf8().c_str(), depth));
                Name(child->AsDirectory(), depth + 1);
            }
        }
    }

private:
    void NameISO(FSObject* child, bool isFile, KUniqueNameGenerator& iso, ISOAttributes& attrs)
    {
        const KString& own = child->GetName();
        const bool valid = isFile ? s_.checker->IsValidFileName(own) : s_.checker->IsValidDirectoryName(own);
        const KString candidate = valid ? own : KeepLastDotOnly(MakeISOName(own, s_.keepCase), isFile);
        attrs.sharesNodeName = false;
        if (isFile) {
            iso.AddFileName(candidate, &attrs.name);
            // Added after numbering, so names are unique without the suffix: "A.TXT" becomes
            // "A.TXT;1". Its two bytes are already taken off the limits by MaxISOIdentifierBytes.
            if (s_.addVersion)
                attrs.name += ";1";
        } else {
            iso.AddDirName(candidate, &attrs.name);
        }
        UndecodableNames::Written(*child, "ISO 9660", attrs.name);
        attrs.ShareNodeName(child);
    }

    const ISONamingSettings& s_;
    const NameLengthLimits isoFileLimits_;
    const NameLengthLimits isoDirLimits_;
};

}  // namespace

// Without options 221 bytes are left. Rock Ridge takes 28 for the CE entry (193), the version
// suffix 2 more (191), and 14 CD-XA bytes would leave 177.
int MaxISOIdentifierBytes(const ISONamingSettings& s)
{
    // 33 fixed bytes, a pad byte when the length is even, CD-XA bytes, a CE
    // entry with Rock Ridge, and the version suffix.
    return 255 - 33 - 1 - s.xaLength - (s.rockRidge ? int(kCELength) : 0) - (s.addVersion ? 2 : 0);
}

void AssignNames(Directory* root, const ISONamingSettings& settings) { NamingPass(settings).Name(root, 1); }

}  // namespace FileSys::ISOLib
