// CMPEGBitstream: reads an MPEG file in blocks of 2324 bytes, the payload of
// one Video CD Form 2 sector, and reports each block read (the progress of an
// analysis). It hands the bytes out one by one, or skips them; the MPEG
// analyser builds its program-stream and video parsers on it.
//
// The end of the file is a short block read; the bytes of that last block
// are still delivered. A stop request ends the data too, before the next
// block is read: every scan over the bytes, whatever it looks for, ends
// within one block of work after a stop.
#pragma once

#include <cstdint>
#include <memory>

#include "formats/cd/SectorForms.h"
#include "foundation/KFile.h"

class CMPEGBitstream {
public:
    // The user data of a Form 2 sector.
    static constexpr std::uint32_t kBlockSize = DrvLib::LayoutOf(DrvLib::SectorForm::Mode2Form2).user;

    CMPEGBitstream() = default;
    virtual ~CMPEGBitstream();
    CMPEGBitstream(const CMPEGBitstream&) = delete;
    CMPEGBitstream& operator=(const CMPEGBitstream&) = delete;

protected:
    // After every block read: the blocks read so far and the file's whole
    // blocks (its length / 2324).
    virtual void OnBlockRead(std::uint32_t blocksRead, std::uint32_t totalBlocks) = 0;
    // Asked before every block read: true ends the data.
    virtual bool StopRequested() const = 0;

    // Takes an open file over (closing the one before) and reads its first
    // block.
    void OpenStream(std::unique_ptr<KFile> file);
    void CloseStream();

    // The next byte, -1 at the end of the data.
    int ReadByte()
    {
        if (position_ < length_ || Refill())
            return buffer_[position_++];
        return -1;
    }
    // Skips n bytes (fewer at the end of the data).
    void Skip(std::uint64_t n);
    bool AtEnd() { return position_ >= length_ && !Refill(); }

private:
    // Reads the next block; false when nothing more came.
    bool Refill();

    std::unique_ptr<KFile> file_;
    std::uint8_t buffer_[kBlockSize] = {};
    std::uint32_t position_ = 0;
    std::uint32_t length_ = 0;
    std::uint64_t bytesRead_ = 0;
    std::uint32_t blocksRead_ = 0;
    std::uint32_t totalBlocks_ = 0;
    bool ended_ = false;  // a short read came: nothing more to read
};
