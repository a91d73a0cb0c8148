// UDFFileReader: reads one file of a written disc back, in order, along the
// extents the file system recorded for its node (AllocAttributes: absolute
// sectors, or data embedded in the file entry at an offset of the node's
// sector); a node without them is read as one run of its size from its first
// sector (the files of an ISO 9660 tree). Sectors come through disc readers
// (2048-byte user data, per-sector recovery with the drive's 20 retries):
// a sector that stays unreadable ends the read there, so missing data never
// pass for read.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "devices/reader/DiscReader.h"
#include "filesystems/tree/FSObject.h"
#include "filesystems/udf/ExtentList.h"

namespace FileSys::UDFLib {

class UDFFileReader {
public:
    // factory null: the default disc reader factory. The reader owns the
    // factory and borrows the device and the node.
    UDFFileReader(DrvLib::MMDevice* device, const File* file, DrvLib::IDiscReaderFactory* factory = nullptr);
    ~UDFFileReader();
    UDFFileReader(const UDFFileReader&) = delete;
    UDFFileReader& operator=(const UDFFileReader&) = delete;

    // Up to length bytes from the current position (fewer only at the end
    // of the file or where a read fails); -1 when a read failed before any
    // byte was delivered.
    int Read(std::uint8_t* data, std::uint32_t length);

    // Moves the position (at most to the end); reading on from where the
    // last read stopped keeps its disc reader.
    void Seek(std::uint64_t position) { position_ = position < size_ ? position : size_; }

    std::uint64_t GetPosition() const { return position_; }
    std::uint64_t GetSize() const { return size_; }

private:
    // Reads from extent index at offset within it; answers the bytes
    // delivered into data (at most want).
    std::uint64_t ReadFromExtent(std::size_t index, std::uint64_t offset, std::uint8_t* data, std::uint64_t want,
                                 bool* failed);

    DrvLib::MMDevice* device_;
    std::uint64_t position_ = 0;
    std::uint64_t size_ = 0;
    ExtentList extents_;
    std::uint16_t embeddedOffset_ = 0;
    std::unique_ptr<DrvLib::IDiscReaderFactory> factory_;
    // The disc reader of the run read last, kept while reading goes on where
    // it stopped.
    std::unique_ptr<DrvLib::IDiscReader> reader_;
    std::uint64_t readerNext_ = 0;
    std::uint64_t readerEnd_ = 0;
    std::vector<std::uint8_t> chunk_;
};

}  // namespace FileSys::UDFLib
