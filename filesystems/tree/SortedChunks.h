// SortedChunks: an ordered multiset of small values (pointers) kept as a
// sequence of sorted arrays of at most kChunk values each. It holds a value
// in about its own size, where a tree node costs several times that, and
// still inserts, finds and removes in O(log n + kChunk) whatever order the
// values come in: a full array is split in two, or, when the value goes
// before or behind all of it, a new array is begun, so that values arriving
// in order (either way) fill their arrays.
//
// Less is a strict weak order; like a transparent comparator it may also
// compare values with keys of other types (equal_range, find). Equal values
// keep the order they were inserted in.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace FileSys {

template <class T, class Less>
class SortedChunks {
    using Chunk = std::vector<T>;

public:
    static constexpr std::size_t kChunk = 512;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        reference operator*() const { return (*chunks_)[chunk_][at_]; }
        pointer operator->() const { return &**this; }
        const_iterator& operator++()
        {
            if (++at_ == (*chunks_)[chunk_].size()) {
                ++chunk_;
                at_ = 0;
            }
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const { return chunk_ == other.chunk_ && at_ == other.at_; }
        bool operator!=(const const_iterator& other) const { return !(*this == other); }

    private:
        friend class SortedChunks;
        const_iterator(const std::vector<Chunk>* chunks, std::size_t chunk, std::size_t at)
            : chunks_(chunks), chunk_(chunk), at_(at)
        {
        }

        const std::vector<Chunk>* chunks_ = nullptr;
        std::size_t chunk_ = 0;  // the end: chunks_->size(), at_ 0
        std::size_t at_ = 0;
    };
    using iterator = const_iterator;

    SortedChunks() = default;
    SortedChunks(const SortedChunks&) = delete;
    SortedChunks& operator=(const SortedChunks&) = delete;
    SortedChunks(SortedChunks&& other) noexcept
        : chunks_(std::move(other.chunks_)), size_(std::exchange(other.size_, 0))
    {
        other.chunks_.clear();
    }
    SortedChunks& operator=(SortedChunks&& other) noexcept
    {
        chunks_ = std::move(other.chunks_);
        other.chunks_.clear();
        size_ = std::exchange(other.size_, 0);
        return *this;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const_iterator begin() const { return {&chunks_, 0, 0}; }
    const_iterator end() const { return {&chunks_, chunks_.size(), 0}; }

    void clear()
    {
        chunks_.clear();
        size_ = 0;
    }

    // Inserts value behind the values equal to it; the iterator to it.
    const_iterator insert(const T& value)
    {
        ++size_;
        if (chunks_.empty()) {
            chunks_.emplace_back(1, value);
            return begin();
        }
        // The first array whose last value comes after value, else the last.
        auto [chunk, at] = UpperBound(value);
        if (chunk == chunks_.size()) {
            chunk = chunks_.size() - 1;
            at = chunks_[chunk].size();
        }
        if (chunks_[chunk].size() >= kChunk) {
            if (at == 0 || at == chunks_[chunk].size()) {
                if (at != 0)
                    ++chunk;
                chunks_.emplace(chunks_.begin() + static_cast<std::ptrdiff_t>(chunk), 1, value);
                return {&chunks_, chunk, 0};
            }
            Chunk& full = chunks_[chunk];
            const std::size_t half = full.size() / 2;
            Chunk upper(full.begin() + static_cast<std::ptrdiff_t>(half), full.end());
            full.erase(full.begin() + static_cast<std::ptrdiff_t>(half), full.end());
            chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(chunk) + 1, std::move(upper));
            if (at > half) {
                ++chunk;
                at -= half;
            }
        }
        Chunk& target = chunks_[chunk];
        target.insert(target.begin() + static_cast<std::ptrdiff_t>(at), value);
        return {&chunks_, chunk, at};
    }

    // The values equal to key.
    template <class Key>
    std::pair<const_iterator, const_iterator> equal_range(const Key& key) const
    {
        return {LowerBound(key), Iterator(UpperBound(key))};
    }

    // The first value equal to key, else end().
    template <class Key>
    const_iterator find(const Key& key) const
    {
        const const_iterator first = LowerBound(key);
        return first == end() || Less()(key, *first) ? end() : first;
    }

    // Removes the value at it (not end()).
    void erase(const_iterator it)
    {
        Chunk& chunk = chunks_[it.chunk_];
        chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(it.at_));
        if (chunk.empty())
            chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(it.chunk_));
        --size_;
    }

private:
    template <class Key>
    const_iterator LowerBound(const Key& key) const
    {
        const Less less;
        // The first array whose last value does not come before key.
        const auto chunk = std::partition_point(chunks_.begin(), chunks_.end(),
                                                [&](const Chunk& c) { return less(c.back(), key); });
        if (chunk == chunks_.end())
            return end();
        const auto at = std::lower_bound(chunk->begin(), chunk->end(), key, less);
        return {&chunks_, static_cast<std::size_t>(chunk - chunks_.begin()),
                static_cast<std::size_t>(at - chunk->begin())};
    }

    // The array and place of the first value after key; (size, 0) for none.
    template <class Key>
    std::pair<std::size_t, std::size_t> UpperBound(const Key& key) const
    {
        const Less less;
        const auto chunk = std::partition_point(chunks_.begin(), chunks_.end(),
                                                [&](const Chunk& c) { return !less(key, c.back()); });
        if (chunk == chunks_.end())
            return {chunks_.size(), 0};
        const auto at = std::upper_bound(chunk->begin(), chunk->end(), key, less);
        return {static_cast<std::size_t>(chunk - chunks_.begin()), static_cast<std::size_t>(at - chunk->begin())};
    }

    const_iterator Iterator(std::pair<std::size_t, std::size_t> place) const
    {
        return {&chunks_, place.first, place.second};
    }

    std::vector<Chunk> chunks_;  // none empty
    std::size_t size_ = 0;
};

}  // namespace FileSys
