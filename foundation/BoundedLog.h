// BoundedLog: the bytes of the log within a size limit, keeping its head and
// its newest entries.
//
// An entry is one or more whole lines, each ended by LF (CR LF in the log).
// Entries go in order into segments of a quarter of the limit each, every
// segment a LogStore (memory first, then an unlinked temporary file). The
// entries appended so far can be made the head (KeepHead): the head is never
// dropped. An entry that would take the log past its limit first drops the
// oldest segments after the head, whole, until it fits, so an append never
// moves the bytes kept and the log keeps its head and its newest entries:
// more than the limit less the head and a segment. What
// was dropped is counted (lines and bytes) for the one gap it leaves, right
// after the head.
//
// No lock of its own, and it logs nothing: its owner serialises every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>

#include "foundation/LogStore.h"

class KFile;

class BoundedLog {
public:
    BoundedLog(std::size_t sizeLimit, std::size_t memoryLimit);
    ~BoundedLog();
    BoundedLog(const BoundedLog&) = delete;
    BoundedLog& operator=(const BoundedLog&) = delete;

    // The bytes of each segment: a quarter of the limit, at least 1.
    static std::size_t SegmentSize(std::size_t sizeLimit);

    // Appends the entry whole, dropping the oldest segments after the head
    // while the log and the entry together pass the limit; throws
    // std::bad_alloc and appends nothing when memory runs out.
    void Append(std::string_view entry);
    // Makes every entry so far part of the head, while nothing has been
    // dropped and when the head would take most bytes at most; false
    // otherwise (the head stays as it was).
    bool KeepHead(std::uint64_t most);
    void Clear();

    bool Empty() const { return size_ == 0; }
    std::uint64_t Size() const { return size_; }
    std::uint64_t DroppedLines() const { return droppedLines_; }
    std::uint64_t DroppedBytes() const { return droppedBytes_; }

    // Writes the head, then gap (when something was dropped), then the
    // newest entries; false when a byte could not be read back or written.
    bool WriteTo(KFile& file, std::string_view gap);

private:
    struct Segment {
        explicit Segment(std::size_t memoryLimit) : bytes(memoryLimit) {}
        LogStore bytes;
        std::uint64_t lines = 0;
    };
    using Segments = std::deque<std::unique_ptr<Segment>>;

    static bool WriteAll(Segments& segments, KFile& file);

    const std::size_t sizeLimit_;
    const std::size_t segmentSize_;
    const std::size_t memoryLimit_;
    Segments head_;
    Segments newest_;         // the entries after the head, oldest first
    std::uint64_t size_ = 0;  // the bytes of both
    std::uint64_t droppedLines_ = 0;
    std::uint64_t droppedBytes_ = 0;
};
