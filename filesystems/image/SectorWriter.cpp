/*
 * Gathers records in one sector buffer and stores it at rising LBAs when a record needs more room
 * or on a flush. WriteCurrent does every store and never overwrites, so a sector already present
 * makes it throw with the buffer and position unchanged.
 */
#include "filesystems/image/SectorWriter.h"

#include <cstring>

#include "foundation/KException.h"
#include "foundation/KLogger.h"

SectorWriter::SectorWriter(IImage& image, std::uint32_t firstLba, bool keepRecordsWhole)
    : image_(image), nextLba_(firstLba), keepRecordsWhole_(keepRecordsWhole)
{
}

SectorWriter::~SectorWriter()
{
    if (fill_ == 0)
        return;
    try {
        Flush(false);
    } catch (const KException& e) {
        KLogger::Instance()->LogFormat(LogLevel::Hidden, "Sector %u could not be written: %s", nextLba_,
                                       e.GetMessage().GetAnsi());
    }
}

void SectorWriter::WriteCurrent()
{
    image_.WriteCopy(nextLba_, current_.data(), false);
    current_.fill(0);
    ++nextLba_;
    fill_ = 0;
}

void SectorWriter::Write(const void* bytes, std::uint32_t n)
{
    if (keepRecordsWhole_ && n > kImageSectorSize)
        throw KException(Result::GeneralError, KString(u"Record longer than a sector"));
    const auto* piece = static_cast<const std::uint8_t*>(bytes);
    // An exactly full sector waits here for more bytes. With 2000 bytes held, a 100-byte record is
    // split into 48 and 52, or moves whole to the next sector.
    while (fill_ + n > kImageSectorSize) {
        if (!keepRecordsWhole_) {
            std::uint32_t part = kImageSectorSize - fill_;
            std::memcpy(current_.data() + fill_, piece, part);
            piece += part;
            n -= part;
        }
        WriteCurrent();
    }
    std::memcpy(current_.data() + fill_, piece, n);
    fill_ += n;
}

// An empty buffer is written too and takes an LBA, which is why the destructor checks fill_ first.
void SectorWriter::Flush(bool)
{
    WriteCurrent();
}
