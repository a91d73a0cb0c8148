// Speed: a drive speed in KB/s. Speeds that differ by at most 2 KB/s are the
// same speed (one drive's conversion error), so comparisons have that
// tolerance. SpeedSet: the distinct speeds a drive offers, in ascending order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Speed {
public:
    static constexpr uint32_t kTolerance = 2;
    static constexpr uint32_t kDefault = 0x88200;  // 557568 KB/s

    Speed() = default;
    Speed(uint32_t kbPerSecond) : value_(kbPerSecond) {}
    uint32_t GetValue() const { return value_; }

    friend bool operator==(Speed a, Speed b) { return Distance(a, b) <= kTolerance; }
    friend bool operator!=(Speed a, Speed b) { return Distance(a, b) > kTolerance; }
    friend bool operator<(Speed a, Speed b) { return Distance(a, b) > kTolerance && a.value_ < b.value_; }
    friend bool operator>(Speed a, Speed b) { return Distance(a, b) > kTolerance && a.value_ > b.value_; }
    friend bool operator<=(Speed a, Speed b) { return !(a > b); }
    friend bool operator>=(Speed a, Speed b) { return !(a < b); }

private:
    static uint32_t Distance(Speed a, Speed b)
    {
        return a.value_ > b.value_ ? a.value_ - b.value_ : b.value_ - a.value_;
    }
    uint32_t value_ = kDefault;
};

// The tolerant comparison above is not a strict weak order (1000 == 1002 and
// 1002 == 1004, yet 1000 < 1004), so the set keeps a plain sorted vector of
// exact values: a value within the tolerance of one already present is not
// inserted, so the first of a group of near-equal values stays.
class SpeedSet {
public:
    using const_iterator = std::vector<Speed>::const_iterator;

    // True when inserted; false when a speed within 2 KB/s is already there.
    bool Insert(Speed speed);
    // True when a speed within 2 KB/s is in the set.
    bool Contains(Speed speed) const;
    void Clear() { speeds_.clear(); }
    bool IsEmpty() const { return speeds_.empty(); }
    size_t GetCount() const { return speeds_.size(); }
    Speed operator[](size_t i) const { return speeds_[i]; }
    const_iterator begin() const { return speeds_.begin(); }
    const_iterator end() const { return speeds_.end(); }

private:
    std::vector<Speed> speeds_;  // ascending exact values, pairwise more than 2 apart
};
