#include "TagSet.h"

#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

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

bool StartsWith(const std::string& path, const char* magic)
{
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (file == nullptr)
        return false;
    char head[4] = {};
    const bool match = std::fread(head, 1, sizeof head, file) == sizeof head && std::memcmp(head, magic, 4) == 0;
    std::fclose(file);
    return match;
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
    if (StartsWith(path, "OggS")) {
        TagLib::Ogg::Vorbis::File file(path.c_str(), false);
        if (!file.isValid() || file.tag() == nullptr)
            return false;
        file.tag()->setProperties(second);
        return file.save();
    }
    TagLib::MPEG::File file(path.c_str(), false);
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
