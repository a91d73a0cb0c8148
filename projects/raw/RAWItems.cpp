/*
 * Streams the sectors of a RAW disc description to the writer, pulling them from a host callback
 * or another source and reshaping each one on the way. RAWItem opens its source's reader and wraps
 * it in a ConvertReader, which fills a buffer with input sectors, converts them one by one and
 * hands out output sectors. CallbackReader keeps its position between calls, so its reads run
 * strictly forward.
 */
#include "projects/raw/RAWItems.h"

#include <algorithm>

#include "events/sink/CallBacks.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"

namespace Projects {

namespace {

// Has to hold at least one input sector: with less, ConvertReader::Read would compute 0 sectors a
// round and its loop would not advance.
constexpr std::uint32_t kConvertBufferBytes = 65536;

}  // namespace

std::uint32_t RAWSectorSize(const RAWTrackEntry& entry, std::uint32_t parts)
{
    return SectorLayout::SizeOf(entry.SectorType, parts);
}

IReader* CallbackItem::CreateReader(std::int32_t)
{
    if (sink_ == nullptr || sink_->GetRAWDataEventCallback(nullptr) == nullptr)
        throw KException(Result::NotAllowed, KString("No RAWData callback is registered"));
    return new CallbackReader(sink_, start_, sectors_, sectorSize_);
}

std::int32_t CallbackReader::Read(void* buffer, std::uint32_t bytes)
{
    // With 2352-byte sectors and 65536 bytes of room, 27 whole sectors (63504 bytes) are asked
    // for, or fewer if left_ is smaller.
    const std::uint32_t asked = std::min(bytes / sectorSize_, left_) * sectorSize_;
    if (asked == 0)
        return 0;
    unsigned delivered = 0;
    int result = 0;
    if (!sink_->AskRAWData(next_, buffer, asked, &delivered, &result))
        throw KException(Result::NotAllowed, KString("No RAWData callback is registered"));
    if (result != 0)
        throw KException(result, KString::FromFormat("RAWData refused the sectors from %d", next_));
    // What the host says it delivered counts only up to what it was asked.
    const std::uint32_t sectors = std::min<std::uint32_t>(delivered, asked) / sectorSize_;
    // Returning 0 here would look like the regular end of the data to ConvertReader, so a callback
    // that runs dry has to throw.
    if (sectors == 0)
        throw KException(Result::GeneralError, KString::FromFormat("RAWData delivered no whole sector from %d", next_));
    next_ += static_cast<std::int32_t>(sectors);
    left_ -= sectors;
    return static_cast<std::int32_t>(sectors * sectorSize_);
}

IReader* RAWItem::CreateReader(std::int32_t startAddress)
{
    IReader* source = source_->CreateReader(startAddress);
    return source != nullptr ? new ConvertReader(source, entry_, outputParts_) : nullptr;
}

ConvertReader::ConvertReader(IReader* source, const RAWTrackEntry& entry, std::uint32_t outputParts)
    : source_(source), entry_(entry), layout_(entry.SectorType, outputParts), buffer_(kConvertBufferBytes),
      inputSize_(RAWSectorSize(entry, static_cast<std::uint32_t>(entry.HostParts))),
      outputSize_(RAWSectorSize(entry, outputParts))
{
}

std::int32_t ConvertReader::Read(void* buffer, std::uint32_t bytes)
{
    const auto host = static_cast<std::uint32_t>(entry_.HostParts);
    const std::uint32_t kept = host & ~static_cast<std::uint32_t>(entry_.RegeneratedParts);
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::uint32_t wanted = bytes / outputSize_;
    std::uint32_t done = 0;
    // Buffer by buffer; the source may answer in parts (a host that
    // delivers less than asked), and its end ends the read.
    while (done < wanted) {
        const std::uint32_t sectors = std::min(kConvertBufferBytes / inputSize_, wanted - done);
        const std::uint32_t want = sectors * inputSize_;
        std::uint32_t got = 0;
        while (got < want) {
            const std::int32_t n = source_->Read(buffer_.data() + got, want - got);
            // A failure counts as an error only while there is not one whole sector to return;
            // otherwise the sectors read so far go out as a short read.
            if (n < 0 && done == 0 && got < inputSize_)
                return -1;
            if (n <= 0)
                break;
            got += static_cast<std::uint32_t>(n);
        }
        const std::uint32_t whole = got / inputSize_;
        for (std::uint32_t i = 0; i < whole; ++i)
            layout_.Convert(buffer_.data() + i * inputSize_, host, kept, out + (done + i) * outputSize_);
        done += whole;
        if (got < want)
            break;
    }
    return static_cast<std::int32_t>(done * outputSize_);
}

}  // namespace Projects
