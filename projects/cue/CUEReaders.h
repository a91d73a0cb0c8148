// The readers of a CUE project: one per FILE of the cue sheet, delivering the
// FILE's part of the disc as runs of sectors in disc order: silence (a
// generated pregap, a postgap, the padding of a short track) and data from
// the file (from the first index of its first track on). A binary FILE is
// read as it is, in the sector size of its first track; a WAVE or MP3 FILE
// is decoded through the player library into 2352-byte CD-DA sectors.
//
// A FILE is written only as it is: a binary file that ends before its runs do,
// or an audio file that stops decoding before its end, throws KException
// (Result::SenseUnrecoveredReadError (246), Result::InvalidFileFormat (15))
// and fails the write; only the last sector of a file may be short, and it is
// padded with zeros.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "filesystems/image/IBurnItem.h"
#include "foundation/KStdioFile.h"
#include "foundation/KString.h"

class CallBacks;

namespace Mp3Lib {
class IDecoder;
}

namespace Projects {

class PlayerLibrary;

class CUEReaderBase : public IReader {
public:
    struct Run {
        bool silence;
        std::uint32_t sectors;
    };

    CUEReaderBase(const KString& path, std::uint32_t sectorSize) : path_(path), sectorSize_(sectorSize) {}

    // Appends a run; one of the same kind as the last is merged into it.
    void AddRun(bool silence, std::uint32_t sectors);
    std::uint64_t GetSectorCount() const;
    // Sectors at the file's start that lie before its first index (skipped).
    void SetSkippedSectors(std::uint32_t sectors) { skipped_ = sectors; }
    const KString& GetPath() const { return path_; }

    // Whole sectors from the runs; 0 when they are used up or bytes holds
    // less than one sector.
    std::int32_t Read(void* buffer, std::uint32_t bytes) override;
    std::uint32_t GetSectorSize() override { return sectorSize_; }

    // Prepares the source (throws KException when it cannot be read).
    virtual void Open() = 0;

protected:
    // Fills bytes (whole sectors) from the source; throws KException.
    virtual void ReadData(std::uint8_t* buffer, std::uint32_t bytes) = 0;

    KString path_;
    std::uint32_t sectorSize_;
    std::uint32_t skipped_ = 0;

private:
    std::vector<Run> runs_;
    std::size_t current_ = 0;
};

class CUEBinaryReader : public CUEReaderBase {
public:
    using CUEReaderBase::CUEReaderBase;
    void Open() override;

protected:
    void ReadData(std::uint8_t* buffer, std::uint32_t bytes) override;

private:
    KStdioFile file_;
    std::uint64_t left_ = 0;  // bytes of the file not read yet
};

class CUEAudioReader : public CUEReaderBase {
public:
    // pcmBytes: the PCM the file decodes to (its play time).
    CUEAudioReader(const KString& path, std::uint64_t pcmBytes, CallBacks* sink, PlayerLibrary& library);
    ~CUEAudioReader() override;
    void Open() override;

protected:
    void ReadData(std::uint8_t* buffer, std::uint32_t bytes) override;

private:
    std::uint64_t pcmBytes_;
    CallBacks* sink_;
    PlayerLibrary& library_;
    std::unique_ptr<Mp3Lib::IDecoder> decoder_;
    std::uint64_t decoded_ = 0;
    bool ended_ = false;
};

// The burn item of one FILE: hands its reader out once.
class CUEFileItem : public IBurnItem {
public:
    explicit CUEFileItem(std::unique_ptr<CUEReaderBase> reader);
    // Opens the reader and hands it over; null on a second call.
    IReader* CreateReader(std::int32_t startAddress) override;
    std::uint32_t GetSectorCount() override { return sectors_; }
    KString GetName() override { return name_; }

private:
    std::unique_ptr<CUEReaderBase> reader_;
    std::uint32_t sectors_;
    KString name_;
};

}  // namespace Projects
