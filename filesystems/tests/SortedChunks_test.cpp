// The chunked ordered multiset behind a directory's name index, against
// std::multiset: inserts in rising, falling and random order with many equal
// values, look-ups by a key of another type, and removals.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "filesystems/tree/SortedChunks.h"

namespace {

// Values are (key, serial) pairs ordered by key only: equal keys keep the
// order they came in, which the serials show.
using Value = std::pair<int, int>;

struct KeyOrder {
    using is_transparent = void;
    bool operator()(const Value& a, const Value& b) const { return a.first < b.first; }
    bool operator()(const Value& a, int b) const { return a.first < b; }
    bool operator()(int a, const Value& b) const { return a < b.first; }
};

using Chunks = FileSys::SortedChunks<Value, KeyOrder>;

void ExpectSame(const Chunks& chunks, const std::multiset<Value, KeyOrder>& model)
{
    ASSERT_EQ(chunks.size(), model.size());
    EXPECT_TRUE(std::equal(chunks.begin(), chunks.end(), model.begin(), model.end()));
}

}  // namespace

TEST(SortedChunks, KeepsTheOrderOfAMultisetWhateverOrderValuesComeIn)
{
    const int n = static_cast<int>(Chunks::kChunk) * 5 + 7;
    std::mt19937 random(7);
    const std::vector<std::function<int(int)>> orders = {
            [](int i) { return i; },                                      // rising
            [](int i) { return n - i; },                                  // falling
            [&random](int) { return static_cast<int>(random() % 300); },  // random, many equal
            [](int) { return 5; },                                        // all equal
    };
    for (std::size_t o = 0; o < orders.size(); ++o) {
        SCOPED_TRACE(o);
        Chunks chunks;
        std::multiset<Value, KeyOrder> model;
        for (int i = 0; i < n; ++i) {
            const Value value{orders[o](i), i};
            const auto at = chunks.insert(value);
            model.insert(value);
            ASSERT_EQ(*at, value);
            ASSERT_EQ(std::next(at) == chunks.end(), value.first >= model.rbegin()->first);
        }
        ExpectSame(chunks, model);
        for (int key : {-1, 0, 5, 150, n, n + 1}) {
            const auto range = chunks.equal_range(key);
            const auto expected = model.equal_range(key);
            ASSERT_EQ(std::distance(range.first, range.second), std::distance(expected.first, expected.second));
            EXPECT_TRUE(std::equal(range.first, range.second, expected.first, expected.second));
            EXPECT_EQ(chunks.find(key) == chunks.end(), model.count(key) == 0);
            if (chunks.find(key) != chunks.end()) {
                EXPECT_EQ(*chunks.find(key), *expected.first);
            }
        }
        // Removing every other value and then the rest empties it.
        std::vector<Value> values(chunks.begin(), chunks.end());
        for (std::size_t i = 0; i < values.size(); i += 2) {
            auto range = chunks.equal_range(values[i].first);
            auto it = std::find(range.first, range.second, values[i]);
            ASSERT_NE(it, range.second);
            chunks.erase(it);
            model.erase(std::find(model.begin(), model.end(), values[i]));
        }
        ExpectSame(chunks, model);
        while (!chunks.empty()) {
            chunks.erase(chunks.begin());
            model.erase(model.begin());
        }
        EXPECT_TRUE(model.empty());
        EXPECT_EQ(chunks.begin(), chunks.end());
    }
}
