// TagSet: the tags of a tag container by id, and how they are written into
// an encoded file with TagLib: ID3v1 and ID3v2.3 tags of an MP3 file, the
// Vorbis comments of an Ogg Vorbis file.
#pragma once

#include <map>
#include <string>

namespace TagLib {
class IOStream;
}

namespace QlnEncoder {

class TagSet {
public:
    // False for an id outside 0-31 or text that is not UTF-8.
    bool Set(int id, const std::string& text);
    void SetHasId3v1(bool on) { id3v1_ = on; }
    void SetHasId3v2(bool on) { id3v2_ = on; }
    // False when the file is neither MP3 nor Ogg Vorbis or cannot be saved.
    bool WriteTo(const std::string& path) const;
    // The same into the regular file open on descriptor for reading and
    // writing, which stays open: it is read whole, tagged in memory and
    // written back from its start.
    bool WriteTo(int descriptor) const;

private:
    // Tags the file that stream reads and writes (an Ogg Vorbis file when
    // ogg, else MP3).
    bool Save(TagLib::IOStream& stream, bool ogg) const;

    std::map<int, std::string> texts_;
    bool id3v1_ = false;
    bool id3v2_ = false;
};

}  // namespace QlnEncoder
