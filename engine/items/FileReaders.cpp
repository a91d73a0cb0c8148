#include "engine/items/FileReaders.h"

#include <algorithm>
#include <cstring>

#include "events/sink/CallBacks.h"
#include "foundation/ILogger.h"
#include "foundation/KException.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"

namespace Projects {

KFileReader::KFileReader(const KString& path, std::uint64_t offset, std::uint64_t length, CallBacks* sink)
    : left_(length)
{
    // A source replaced by a named pipe or a device since it was added is not
    // waited on: it counts as a file that cannot be opened.
    open_ = file_.OpenRegular(path) && (offset == 0 || file_.Seek(static_cast<std::int64_t>(offset), 0) == 0);
    if (open_)
        return;
    file_.Close();
    const std::string local = path.ToAnsi();
    ILogger* logger = KLogger::Instance();
    if (sink != nullptr) {
        const KString text = sink->FormatText(Result::CouldNotOpenFile, local.c_str());
        sink->QueueInfoText(text, 0);
        logger = sink->GetLogger() != nullptr ? sink->GetLogger() : logger;
    }
    logger->LogFormat(1, "Could not open the source file \"%s\"", local.c_str());
}

std::int32_t KFileReader::Read(void* buffer, std::uint32_t byteCount)
{
    if (left_ == 0)
        return 0;
    if (!open_)
        return -1;
    const auto n = static_cast<int>(std::min<std::uint64_t>({byteCount, left_, 0x7FFFF800u}));
    left_ -= static_cast<std::uint64_t>(n);
    return file_.Read(buffer, n);
}

KMemReader::KMemReader(const std::uint8_t* data, std::uint64_t size, std::uint64_t offset, std::uint64_t length)
{
    if (offset >= size)
        throw KException(Result::GeneralError, KString("Invalid cached file offset"));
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
