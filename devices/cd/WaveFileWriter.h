// WaveFileWriter: writes CD audio (44.1 kHz, 16-bit, stereo PCM) as a WAVE
// file: the 44-byte header in front of the first data, its sizes completed
// when the file is closed (RIFF size = data + 36). The sizes are 32-bit, so
// a file takes at most 4 GiB - 45 bytes of data; more is refused.
#pragma once

#include <cstdint>

#include "devices/cd/WaveHeader.h"
#include "foundation/KFile.h"
#include "foundation/KString.h"

class WaveFileWriter {
public:
    WaveFileWriter() = default;
    // Completes the header of a file that was not closed.
    ~WaveFileWriter();
    WaveFileWriter(const WaveFileWriter&) = delete;
    WaveFileWriter& operator=(const WaveFileWriter&) = delete;

    // mode must name binary access ("wb"); other modes throw KException
    // Result::BadParameter (2) "Opening WAVE file is allowed in binary mode
    // only.". False when the file cannot be opened.
    bool Open(const KString& path, const char* mode);
    // Creates a new file at path, only where nothing is (KFile::OpenNew);
    // false otherwise, *exists (may be null) telling whether something was
    // there.
    bool OpenNew(const KString& path, bool* exists = nullptr);
    // Every descriptor the writer opens from now on is held from forked
    // children (KFile::HoldFromForks).
    void HoldFromForks() { file_.HoldFromForks(); }
    // Bytes written: the header goes first, before the first data; 0 when
    // the header or data cannot be written or would pass the size limit.
    unsigned Write(const void* data, int length);
    // Writes the final sizes into the header and closes the file: false when
    // anything could not be written. The file is closed either way.
    bool Close() { return Complete() == 0; }
    // Close, every step checked (KFile::Complete: written out, synced, still
    // named): 0, or the errno of the step that failed (EIO for data that
    // could not be written, EBADF when no file is open).
    int Complete();

    // The file the writer has open (unknown when none is).
    KFileIdentity GetIdentity() const { return file_.GetIdentity(); }
    // Data bytes written so far.
    std::uint32_t GetDataSize() const { return headerWritten_ ? bytes_ - sizeof(WaveHeader) : 0; }

private:
    void Restart();

    KFile file_;
    WaveHeader header_;
    std::uint32_t bytes_ = 0;  // header included
    bool headerWritten_ = false;
    bool failed_ = false;
};
