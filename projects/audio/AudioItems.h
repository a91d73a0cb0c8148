// The burn item of an audio track: its reader decodes the track's file
// through the player library (Mp3Decoder.h) into 2352-byte CD-DA sectors, the
// last one padded with silence, up to the track node's size.
//
// A track is written only as its file decodes: when the decode ends without
// its last sample (the file cannot be opened or decoded any more, the library
// stops midway) or the file no longer gives the PCM it gave when it was added,
// the reader throws KException Result::InvalidFileFormat (15) and the write
// fails, instead of putting silence or a shifted track on the disc.
#pragma once

#include <cstdint>
#include <memory>

#include "filesystems/image/IBurnItem.h"
#include "filesystems/tree/FSObject.h"
#include "formats/cd/SectorForms.h"

class CallBacks;

namespace Mp3Lib {
class IDecoder;
}

namespace Projects {

class PlayerLibrary;

class AudioTrackItem : public IBurnItem {
public:
    AudioTrackItem(FileSys::File* track, CallBacks* sink, PlayerLibrary& library)
        : track_(track), sink_(sink), library_(library)
    {
    }
    // A new decoding reader (startAddress is not used).
    IReader* CreateReader(std::int32_t startAddress) override;
    // The track's sectors.
    std::uint32_t GetSectorCount() override;
    // The file name of the track's source.
    KString GetName() override;

private:
    FileSys::File* track_;
    CallBacks* sink_;
    PlayerLibrary& library_;
};

class AudioReader : public IReader {
public:
    // Starts decoding the track's file. Throws KException
    // Result::InvalidFileFormat (15) when the decoder cannot start.
    AudioReader(FileSys::File* track, CallBacks* sink, PlayerLibrary& library);
    // Stops the decoder and reports AudioDecodeDone; a track written whole
    // from a damaged file leaves the library's warnings in the log.
    ~AudioReader() override;

    // Whole sectors of PCM up to the track's size, silence behind the file's
    // end; progress goes to the AudioDecoder report.
    std::int32_t Read(void* buffer, std::uint32_t byteCount) override;
    std::uint32_t GetSectorSize() override { return DrvLib::CdSector::kBytes; }

private:
    [[noreturn]] void Fail(const char* why);

    FileSys::File* track_;
    CallBacks* sink_;
    std::unique_ptr<Mp3Lib::IDecoder> decoder_;
    std::uint64_t left_;          // bytes still to deliver
    std::uint64_t decoded_ = 0;   // PCM bytes the decoder gave
    std::uint64_t expected_ = 0;  // PCM bytes of the file when it was added (0: not known)
    bool streamEnded_ = false;
    bool failed_ = false;
};

}  // namespace Projects
