// KMemFile: a growable file in memory (the log buffer is one).
//
// The buffer grows in steps of the grow step; a grow step of 0 means it never
// grows. Bytes between the old length and a position set beyond it read as
// zeros once the length covers them. Sizes are size_t and every size
// computation is checked: a write whose end would not be representable, or
// for which memory cannot be had, is dropped as a whole.
#pragma once

#include <cstddef>
#include <cstdint>

class KMemFile {
public:
    explicit KMemFile(std::size_t growStep);
    virtual ~KMemFile();

    KMemFile(const KMemFile&) = delete;
    KMemFile& operator=(const KMemFile&) = delete;

    virtual std::size_t GetPosition() const { return position_; }
    // origin 0: the offset; 1: position + offset; 2: only offset 0 (the
    // length), -1 otherwise; any other origin: 0 without moving. A target
    // beyond the length grows the capacity to it when it can (the length is
    // not changed). -1 when the target is not representable.
    virtual int Seek(std::size_t offset, int origin);
    virtual std::size_t GetLength() const { return length_; }
    // Grows the capacity to n when needed (nothing changes when it cannot),
    // then sets the length; a position beyond n is pulled back to n.
    virtual void SetLength(std::size_t n);
    // Copies min(size, length - position) bytes from the position.
    virtual std::size_t Read(void* buffer, std::size_t size);
    // Writes at the position, growing the buffer; the count written, 0 when
    // the write was dropped.
    virtual std::size_t Write(const void* buffer, std::size_t size);
    virtual void Close() { Free(); }
    virtual void Flush() {}
    // Frees the buffer; the file can no longer grow afterwards.
    virtual void Free();

    std::uint8_t* GetBuffer() const { return data_; }
    std::size_t GetCapacity() const { return capacity_; }
    // Hands the buffer (malloc'ed; the caller frees it) to the caller and
    // leaves the file empty.
    std::uint8_t* Detach();

private:
    bool Grow(std::size_t target);
    // Sets the length to newLength, zeroing the bytes it newly covers up to
    // the end of the written range.
    void ExtendTo(std::size_t newLength, std::size_t writtenFrom);

    std::size_t growStep_;
    std::size_t position_ = 0;
    std::size_t capacity_ = 0;
    std::size_t length_ = 0;
    std::uint8_t* data_ = nullptr;
};
