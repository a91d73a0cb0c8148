// DiscFileReader: the bytes of one file read back from a written disc, in
// order, as verification compares them with the file's source: the recorded
// bytes themselves (RecordedFileReader), or the plain bytes of a file that
// was written compressed or encrypted (DecodingFileReaders.h).
#pragma once

#include <cstdint>
#include <memory>

#include "filesystems/udfread/UDFFileReader.h"

namespace Projects {

class DiscFileReader {
public:
    virtual ~DiscFileReader() = default;
    // Up to length bytes from the current position: fewer only at the end of
    // the file or where a read fails; -1 when a read failed before any byte
    // was delivered.
    virtual int Read(std::uint8_t* data, std::uint32_t length) = 0;
};

// The file's bytes as they lie on the disc.
class RecordedFileReader final : public DiscFileReader {
public:
    explicit RecordedFileReader(std::unique_ptr<FileSys::UDFLib::UDFFileReader> reader) : reader_(std::move(reader)) {}
    int Read(std::uint8_t* data, std::uint32_t length) override { return reader_->Read(data, length); }

private:
    std::unique_ptr<FileSys::UDFLib::UDFFileReader> reader_;
};

}  // namespace Projects
