/*
 * Delivers a byte range either from a local file through its descriptor or from a memory block.
 * Both readers keep a count of bytes left, which caps each Read and turns into a result of 0 once
 * the range is used up. They differ in when a bad range shows: the memory reader rejects it in its
 * constructor, while a file that is shorter than its range just yields fewer bytes.
 */
#include "engine/items/FileReaders.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "events/sink/CallBacks.h"
#include "foundation/ILogger.h"
#include "foundation/KException.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"

namespace Projects {

KFileReader::KFileReader(const KString& path, std::uint64_t offset, std::uint64_t length, CallBacks* sink, Mode mode)
    : position_(offset), left_(length)
{
    // A source replaced by a named pipe or a device since it was added is not
    // waited on: it counts as a file that cannot be opened.
    fd_ = KFile::OpenRegularDescriptor(path);
    if (fd_ >= 0) {
        if (mode == kAhead)
            posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(std::min(length, kAdviseBytes)),
                          POSIX_FADV_WILLNEED);
        return;
    }
    // Silent here because the caller opens the file again in its turn, and that attempt reports
    // the failure.
    if (mode == kAhead)
        return;
    const KString local(path);  // a private copy for the local form
    const char* name = local.GetAnsi();
    ILogger* logger = KLogger::Instance();
    if (sink != nullptr) {
        const KString text = sink->FormatText(Result::CouldNotOpenFile, name);
        sink->QueueInfoText(text, 0);
        logger = sink->GetLogger() != nullptr ? sink->GetLogger() : logger;
    }
    logger->LogFormat(LogLevel::Error, "Could not open the source file \"%s\"", name);
}

KFileReader::~KFileReader()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::int32_t KFileReader::Read(void* buffer, std::uint32_t byteCount)
{
    // Tested before the descriptor, so an empty range reads as ended even when the file could not
    // be opened.
    if (left_ == 0)
        return 0;
    if (fd_ < 0)
        return -1;
    // The cap is the largest multiple of 2048 that fits the signed result.
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>({byteCount, left_, 0x7FFFF800u}));
    auto* to = static_cast<std::uint8_t*>(buffer);
    std::size_t got = 0;
    while (got < wanted) {
        // Reads at an explicit offset, so position_ alone decides where the next bytes come from.
        // It moves after the loop, which leaves it unchanged when a read fails.
        const ssize_t n = ::pread(fd_, to + got, wanted - got, static_cast<off_t>(position_ + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;  // the file ends here
        got += static_cast<std::size_t>(n);
    }
    position_ += got;
    left_ -= got;
    return static_cast<std::int32_t>(got);
}

KMemReader::KMemReader(const std::uint8_t* data, std::uint64_t size, std::uint64_t offset, std::uint64_t length)
{
    // An offset equal to size is refused too, so empty data throws even for a length of 0.
    if (offset >= size)
        throw KException(Result::GeneralError, KString("Invalid cached file offset"));
    // Subtracting cannot wrap, as offset is below size here, whereas offset + length could. With
    // size 100 and offset 40, a length of 60 passes and 61 throws.
    if (length > size - offset)
        throw KException(Result::GeneralError, KString("Invalid cached file size"));
    next_ = data + offset;
    left_ = length;
}

std::int32_t KMemReader::Read(void* buffer, std::uint32_t byteCount)
{
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>({byteCount, left_, 0x7FFFF800u}));
    std::memcpy(buffer, next_, n);
    next_ += n;
    left_ -= n;
    return static_cast<std::int32_t>(n);
}

}  // namespace Projects
