/*
 * Keeps a size-limited log as two queues of segments. Appends go to the last segment of newest_,
 * and KeepHead moves all of newest_ behind head_, out of reach of later drops. size_ covers both
 * queues, while a dropped segment's counts pass to the dropped totals.
 */
#include "foundation/BoundedLog.h"

#include <algorithm>

#include "foundation/KFile.h"

BoundedLog::BoundedLog(std::size_t sizeLimit, std::size_t memoryLimit)
    : sizeLimit_(sizeLimit), segmentSize_(SegmentSize(sizeLimit)), memoryLimit_(memoryLimit)
{
}

BoundedLog::~BoundedLog() = default;

std::size_t BoundedLog::SegmentSize(std::size_t sizeLimit) { return std::max<std::size_t>(1, sizeLimit / 4); }

void BoundedLog::Append(std::string_view entry)
{
    // Also ends once newest_ is empty, so an entry too large to fit beside the head is still
    // stored whole.
    while (!newest_.empty() && size_ + entry.size() > sizeLimit_) {
        const Segment& oldest = *newest_.front();
        droppedLines_ += oldest.lines;
        droppedBytes_ += oldest.bytes.Size();
        size_ -= oldest.bytes.Size();
        newest_.pop_front();
    }
    // A new segment where the entry would take the last one past its size.
    if (newest_.empty() ||
        (!newest_.back()->bytes.Empty() && newest_.back()->bytes.Size() + entry.size() > segmentSize_))
        newest_.push_back(std::make_unique<Segment>(memoryLimit_));
    Segment& last = *newest_.back();
    // The counts follow the append, so one that throws leaves them unchanged.
    last.bytes.Append(entry);
    last.lines += static_cast<std::uint64_t>(std::count(entry.begin(), entry.end(), '\n'));
    size_ += entry.size();
}

bool BoundedLog::KeepHead(std::uint64_t most)
{
    // After a drop, newest_ starts behind the gap; joining it to head_ would make WriteTo put the
    // gap too late.
    if (droppedBytes_ != 0 || size_ > most)
        return false;
    for (std::unique_ptr<Segment>& segment : newest_)
        head_.push_back(std::move(segment));
    newest_.clear();
    return true;
}

void BoundedLog::Clear()
{
    head_.clear();
    newest_.clear();
    size_ = 0;
    droppedLines_ = 0;
    droppedBytes_ = 0;
}

bool BoundedLog::WriteAll(Segments& segments, KFile& file)
{
    return std::all_of(segments.begin(), segments.end(),
                       [&file](const std::unique_ptr<Segment>& segment) { return segment->bytes.WriteTo(file); });
}

bool BoundedLog::WriteTo(KFile& file, std::string_view gap)
{
    if (!WriteAll(head_, file))
        return false;
    if (droppedBytes_ != 0 && file.Write(gap.data(), static_cast<int>(gap.size())) != gap.size())
        return false;
    return WriteAll(newest_, file);
}
