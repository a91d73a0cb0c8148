/*
 * Turns the streams that the lister in use reports for a file into file nodes under one directory,
 * and hangs that directory on the file's node as an attribute. StreamName filters and strips the
 * reported names, BuildStreamDirectory makes the nodes, and AttachStreamDirectory hands the result
 * to the file.
 */
#include "filesystems/tree/StreamDirectory.h"

#include <memory>

#include "filesystems/tree/IStreamLister.h"
#include "foundation/KLogger.h"

namespace FileSys {

namespace {

// Stream names longer than this (with ":" and ":$DATA") are not taken.
constexpr int kMaxStreamFullName = 259;

// The stream's own name from ":name:$DATA"; empty for the main data
// ("::$DATA") and for names that are not of that form.
KString StreamName(const KString& fullName)
{
    if (fullName.CompareNoCase(u"::$DATA") == 0 || fullName.UnitAt(0) != u':')
        return KString(u"");
    KString name = fullName.Mid(1);
    // The type is cut off at the last colon: ":info:$DATA" and a bare ":info" both give "info",
    // while ":info:$OTHER" gives an empty text and is skipped.
    int type = name.ReverseFind(u':');
    if (type >= 0) {
        if (name.Mid(type).CompareNoCase(u":$DATA") != 0)
            return KString(u"");
        name = name.Left(type);
    }
    return name;
}

}  // namespace

StreamDirectory::StreamDirectory() : DirectoryImpl(FSTimes::Now(), kAttrDirectory) {}

StreamDirectory* StreamDirectory::Clone() const
{
    auto copy = std::make_unique<StreamDirectory>();
    CloneChildrenTo(*copy);
    CloneAttributesTo(*copy);
    return copy.release();
}

StreamDirectory* BuildStreamDirectory(const KString& sourcePath)
{
    std::vector<StreamEntry> streams;
    if (!GetStreamLister().ListStreams(sourcePath, streams))
        return nullptr;
    std::unique_ptr<StreamDirectory> directory;
    for (const StreamEntry& stream : streams) {
        KString name = StreamName(stream.fullName);
        if (name.IsEmpty())
            continue;
        if (stream.fullName.GetLength() > kMaxStreamFullName) {
            KLogger::Instance()->LogFormat(LogLevel::Normal, "Stream name too long, stream skipped: %s",
                                           stream.fullName.GetAnsi());
            continue;
        }
        // Made only at the first usable stream, so a file with nothing but main data ends in null
        // and not in an empty directory.
        if (!directory)
            directory = std::make_unique<StreamDirectory>();
        FSTimes made = *directory->GetTimes();
        auto node = std::make_unique<FileImpl>(sourcePath, made, 0, stream.size);
        node->SetStreamName(name);
        directory->AddChild(name, node.release());
    }
    return directory.release();
}

void AttachStreamDirectory(File* file, const KString& sourcePath)
{
    std::unique_ptr<StreamDirectory> directory(BuildStreamDirectory(sourcePath));
    if (!directory)
        return;
    file->RemoveAttribute(AttrKeys::StreamDirectory);
    // The directory is let go only once the file's map has accepted it; on a refusal the
    // unique_ptr still deletes it.
    if (file->SetAttribute(AttrKeys::StreamDirectory, directory.get()))
        directory.release();
}

}  // namespace FileSys
