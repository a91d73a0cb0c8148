// CMPEG2Analyzer: reads an MPEG-1 or MPEG-2 program stream (or a bare video
// elementary stream) and reports what a Video CD or Super Video CD needs to
// know of it: the first sequence header's picture size, aspect ratio, frame
// rate, bit rate and VBV buffer size; the play time from the number of coded
// pictures; the entry points (packs where a video presentation time at least
// half a second after the last entry point begins); and, for every 2324-byte
// pack, whether it carries video or audio.
//
// The program stream is taken apart packet by packet (ISO/IEC 11172-1 and
// 13818-1): pack headers, system headers, and packets skipped by their
// lengths, so that start codes inside audio data count for nothing and the
// video parser sees the video payload as one stream even where a start code
// is split across two packets. Both packet header syntaxes are read (MPEG-1:
// stuffing, STD buffer, time stamps; MPEG-2: flags and header length). A
// file whose first start code is not a pack start is read as a video
// elementary stream.
//
// Per pack (Video CD usage of the program stream): a video packet (stream
// E0h) makes it a video pack, an audio packet (C0h, C1h) an audio pack, and
// a padding packet behind a system header in the same pack a video pack when
// it is 2291 bytes long, an audio pack when 2271 (the two system-header packs
// at the start of a Video CD stream).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "devices/cd/MSF.h"
#include "foundation/KFile.h"
#include "foundation/KString.h"
#include "projects/vcd/CMPEGBitstream.h"

namespace Projects {
class VCDAVFlags;
}

// What one analysis found.
struct MpegStreamInfo {
    std::uint32_t bitRate = 0;  // bits per second (bit_rate_value x 400)
    double frameRate = 0.0;     // 0 for a forbidden or reserved code
    std::uint32_t horizontalSize = 0;
    std::uint32_t verticalSize = 0;
    std::uint8_t aspectRatio = 0;    // aspect_ratio_information
    std::uint8_t vbvBufferSize = 0;  // low 8 bits of vbv_buffer_size_value
    std::uint32_t hours = 0;         // play time: coded frames / frame rate
    std::uint32_t minutes = 0;
    std::uint32_t seconds = 0;
    std::uint32_t iPictures = 0;
    std::uint32_t bPictures = 0;
    std::uint32_t pPictures = 0;
    std::uint32_t longestBRun = 0;  // most B pictures in a row
    bool mpeg2 = false;             // a sequence extension was met
    std::uint32_t packs = 0;
};

class IAnalyzerCallback {
public:
    virtual void OnProgress(std::uint32_t blocksRead, std::uint32_t totalBlocks) = 0;
    virtual ~IAnalyzerCallback() = default;
};

// The frame rate of a frame_rate_code (ISO/IEC 13818-2 Table 6-4); 0 for
// code 0 and codes 9 to 15.
double MpegFrameRate(std::uint32_t code);

class CMPEG2Analyzer : public CMPEGBitstream {
public:
    enum Outcome : int {
        kStopped = 0,     // the stop flag was set on entry
        kScanned = 1,     // scanned (also when the stop flag ended the scan)
        kCannotOpen = 2,  // the file cannot be opened for reading
    };

    // Analyses the file at path: with entryPoints and avFlags both null only
    // up to the first sequence header, else the whole file, filling the
    // entry points and the per-pack bits. stop (may be null) is polled
    // between start codes and packets and before every block read; callback
    // (may be null) hears the progress. Only a regular file is read (a named
    // pipe or a device is never waited on, nor read without end).
    int Analyse(const KString& path, MpegStreamInfo& info, const std::atomic<bool>* stop, IAnalyzerCallback* callback,
                std::vector<MSF>* entryPoints, Projects::VCDAVFlags* avFlags);
    // The same over a file opened for reading (taken over and closed).
    int Analyse(std::unique_ptr<KFile> file, MpegStreamInfo& info, const std::atomic<bool>* stop,
                IAnalyzerCallback* callback, std::vector<MSF>* entryPoints, Projects::VCDAVFlags* avFlags);

protected:
    void OnBlockRead(std::uint32_t blocksRead, std::uint32_t totalBlocks) override;
    bool StopRequested() const override { return Stopped(); }

private:
    bool Stopped() const { return stop_ != nullptr && stop_->load(); }
    void Reset();

    // --- program stream --------------------------------------------------
    // The code of the next system start code (B9h..FFh) at or after the
    // current byte; -1 at the end.
    int NextSystemStartCode();
    // Reads packets up to the next video packet with payload; false at the
    // end of the file or when stopped.
    bool NextVideoPayload();
    void SkipPackHeader();
    // The packet length field.
    std::uint32_t ReadLength();
    // The video packet header of a packet of length bytes; the payload bytes.
    std::uint32_t ReadVideoPacketHeader(std::uint32_t length);
    void TakePresentationTime(std::uint64_t pts);
    void MarkPack(bool video);

    // --- video elementary stream -----------------------------------------
    int VideoByte();
    // The next n bits (n <= 32) of the video stream; zeros past its end.
    std::uint32_t GetBits(int n);
    // The code byte of the next video start code; -1 at the end.
    int NextVideoStartCode();
    // Runs the video parser: to the first sequence header only, or to the end.
    void ScanVideo(bool toFirstSequenceHeader);
    void ParseSequenceHeader();
    void ParsePictureHeader();
    void ParseExtension();

    const std::atomic<bool>* stop_ = nullptr;
    IAnalyzerCallback* callback_ = nullptr;
    std::vector<MSF>* entryPoints_ = nullptr;
    Projects::VCDAVFlags* avFlags_ = nullptr;

    bool programStream_ = false;
    int pendingSystemCode_ = -1;  // a start code already read, for the parser of its layer
    int pendingVideoCode_ = -1;
    std::uint32_t videoLeft_ = 0;  // payload bytes of the current video packet
    std::uint32_t packCount_ = 0;
    bool systemHeaderInPack_ = false;
    bool firstPtsSeen_ = false;
    std::uint64_t firstPts_ = 0;
    std::uint64_t lastEntry_ = 0;  // presentation time of the last entry point after the first one

    std::uint64_t bits_ = 0;  // video bits not yet used, in the low bitCount_ bits
    int bitCount_ = 0;

    bool sequenceSeen_ = false;
    std::uint32_t frameRateCode_ = 0;
    std::uint32_t bitRateValue_ = 0;
    int lastPictureType_ = 0;
    bool secondFieldPending_ = false;
    std::uint32_t currentBRun_ = 0;
    MpegStreamInfo info_;
};
