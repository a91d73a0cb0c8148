/*
 * Streams audio behind a header whose sizes are still zero, then rewinds and writes the header
 * again once the length is known. Opening resets the state, the first Write puts out the header,
 * and Complete fills in the sizes; a failure on the way is kept in failed_ and comes out as EIO at
 * the end.
 */
#include "devices/cd/WaveFileWriter.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "foundation/KException.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"

WaveFileWriter::~WaveFileWriter()
{
    if (file_.GetHandle() != nullptr)
        Close();
}

bool WaveFileWriter::Open(const KString& path, const char* mode)
{
    if (mode == nullptr || std::strchr(mode, 'b') == nullptr)
        throw KException(Result::BadParameter, KString("Opening WAVE file is allowed in binary mode only."));
    Restart();
    return file_.Open(path, mode);
}

bool WaveFileWriter::OpenNew(const KString& path, bool* exists)
{
    Restart();
    return file_.OpenNew(path, exists);
}

void WaveFileWriter::Restart()
{
    header_ = WaveHeader();
    bytes_ = 0;
    headerWritten_ = false;
    failed_ = false;
}

unsigned WaveFileWriter::Write(const void* data, int length)
{
    if (file_.GetHandle() == nullptr || length < 0)
        return 0;
    if (!headerWritten_) {
        if (file_.Write(&header_, sizeof header_) != sizeof header_) {
            failed_ = true;
            return 0;
        }
        headerWritten_ = true;
        bytes_ = sizeof header_;
    }
    // Added in 64 bits because a 32-bit sum could wrap. A block that does not fit is refused
    // whole.
    if (static_cast<std::uint64_t>(bytes_) + static_cast<std::uint64_t>(length) >
        std::numeric_limits<std::uint32_t>::max()) {
        KLogLevel(LogLevel::Normal, "Error: a WAVE file takes at most 4 GiB");
        failed_ = true;
        return 0;
    }
    const unsigned written = file_.Write(data, length);
    // A short write still counts, so the final header matches the bytes really there.
    bytes_ += written;
    if (written != static_cast<unsigned>(length))
        failed_ = true;
    return written;
}

int WaveFileWriter::Complete()
{
    if (file_.GetHandle() == nullptr)
        return EBADF;
    bool ok = !failed_;
    if (headerWritten_) {
        header_.SetDataSize(bytes_ - static_cast<std::uint32_t>(sizeof header_));
        file_.Rewind();
        // The write stands before ok so that it runs even after an earlier failure.
        ok = file_.Write(&header_, sizeof header_) == sizeof header_ && ok;
    }
    const int error = file_.Complete();
    return error != 0 ? error : ok ? 0 : EIO;
}
