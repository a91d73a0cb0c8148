#include "TagSet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace QlnEncoder {

namespace {

constexpr int kMaxId = 31;
constexpr int kSecondTagOffset = 8;  // an ID3v1 field's id + 8 is the same field in ID3v2 or Vorbis comments
constexpr int kComposer = 21;

// The property name of a field (an ID3v1 id, 1-7), or null.
const char* FieldName(int field)
{
    static const char* const kNames[] = {nullptr, "TITLE",   "ARTIST",      "ALBUM",
                                         "GENRE", "COMMENT", "TRACKNUMBER", "DATE"};
    return field >= 1 && field <= 7 ? kNames[field] : nullptr;
}

bool IsUtf8(const std::string& text)
{
    const TagLib::String decoded(text, TagLib::String::UTF8);
    return decoded.to8Bit(true) == text;
}

// The file at path opened for reading and writing when it is a regular file,
// without waiting on a named pipe or a device and without following a link;
// -1 otherwise.
int OpenRegularFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// All size bytes of data moved at offset of the open file by transfer
// (pread or pwrite): false when the file ends first or a call fails.
template <typename Transfer, typename Byte>
bool TransferAll(Transfer transfer, int fd, Byte* data, std::size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = transfer(fd, data, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n, size -= static_cast<std::size_t>(n), offset += n;
    }
    return true;
}

bool StartsWith(int fd, const char* magic)
{
    char head[4] = {};
    return pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) && std::memcmp(head, magic, 4) == 0;
}

}  // namespace

bool TagSet::Set(int id, const std::string& text)
{
    if (id < 0 || id > kMaxId || !IsUtf8(text))
        return false;
    texts_[id] = text;
    return true;
}

bool TagSet::WriteTo(const std::string& path) const
{
    const int fd = OpenRegularFile(path);
    if (fd < 0)
        return false;
    const bool ogg = StartsWith(fd, "OggS");
    TagLib::FileStream stream(fd);  // closes the descriptor
    if (!stream.isOpen()) {
        close(fd);
        return false;
    }
    return Save(stream, ogg);
}

bool TagSet::WriteTo(int descriptor) const
{
    struct stat info;
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    TagLib::ByteVector bytes(static_cast<unsigned>(info.st_size));
    if (!TransferAll(pread, descriptor, bytes.data(), bytes.size(), 0))
        return false;
    TagLib::ByteVectorStream stream(bytes);
    if (!Save(stream, bytes.startsWith("OggS")))
        return false;
    const TagLib::ByteVector& tagged = *stream.data();
    return TransferAll(pwrite, descriptor, tagged.data(), tagged.size(), 0) &&
           ftruncate(descriptor, static_cast<off_t>(tagged.size())) == 0;
}

bool TagSet::Save(TagLib::IOStream& stream, bool ogg) const
{
    TagLib::PropertyMap first, second;
    for (const auto& [id, text] : texts_) {
        const TagLib::String value(text, TagLib::String::UTF8);
        if (id == kComposer) {
            second.replace("COMPOSER", TagLib::StringList(value));
        } else if (const char* name = FieldName(id)) {
            first.replace(name, TagLib::StringList(value));
        } else if (const char* later = FieldName(id - kSecondTagOffset)) {
            second.replace(later, TagLib::StringList(value));
        }
    }
    if (ogg) {
        TagLib::Ogg::Vorbis::File file(&stream, false);
        if (!file.isValid() || file.tag() == nullptr)
            return false;
        file.tag()->setProperties(second);
        return file.save();
    }
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file.isValid() || file.firstFrameOffset() < 0)
        return false;
    int tags = TagLib::MPEG::File::NoTags;
    if (id3v1_) {
        file.ID3v1Tag(true)->setProperties(first);
        tags |= TagLib::MPEG::File::ID3v1;
    }
    if (id3v2_) {
        file.ID3v2Tag(true)->setProperties(second);
        tags |= TagLib::MPEG::File::ID3v2;
    }
    return file.save(tags, TagLib::File::StripOthers, TagLib::ID3v2::v3);
}

}  // namespace QlnEncoder
