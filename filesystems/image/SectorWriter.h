// SectorWriter: cuts a stream of records into consecutive sectors of an
// image (path tables, directory records).
#pragma once

#include <cstdint>

#include "filesystems/image/IImage.h"

class SectorWriter {
public:
    // With keepRecordsWhole a record that does not fit behind the bytes of the
    // current sector starts the next sector; otherwise records are split.
    SectorWriter(IImage& image, std::uint32_t firstLba, bool keepRecordsWhole);
    // Writes a partly filled last sector. Failures are logged here; call
    // Flush(false) first to receive them.
    ~SectorWriter();

    SectorWriter(const SectorWriter&) = delete;
    SectorWriter& operator=(const SectorWriter&) = delete;

    // Appends a record of n bytes. With keepRecordsWhole n must be at most
    // 2048 (KException Result::GeneralError (4) otherwise).
    void Write(const void* bytes, std::uint32_t n);
    // Writes the current sector (zeros behind its bytes) at the next LBA and
    // moves on; with startNew a new zeroed sector begins at once.
    void Flush(bool startNew);

    std::uint32_t GetNextLba() const { return nextLba_; }
    std::uint32_t GetFillPosition() const { return fill_; }

private:
    void WriteCurrent();

    IImage& image_;
    std::uint32_t nextLba_;
    bool keepRecordsWhole_;
    std::uint32_t fill_ = 0;
    SectorData current_{};  // the sector being filled, copied into the image when full
};
