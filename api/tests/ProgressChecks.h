// What a host may trust in a job's Process reports: they come in phases (a
// burn's verification begins one of its own at StartVerify, the burn behind
// an erase one at the erase's EraseDone); within a phase
// every report carries one total, counts whole bytes, its bytes written
// rise and never pass the total, and the last report of a job that
// succeeded is at the total.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace apitest {

struct ProcessReport {
    double written;
    double total;
};

// The reports among names (HostEvents::RecordProcessOrder, whose values are
// written and totals in order), split at StartVerify and EraseDone; a phase
// without reports is left out.
inline std::vector<std::vector<ProcessReport>> ProcessPhases(const std::vector<std::string>& names,
                                                             const std::vector<double>& written,
                                                             const std::vector<double>& totals)
{
    std::vector<std::vector<ProcessReport>> phases(1);
    std::size_t next = 0;
    for (const std::string& name : names) {
        if ((name == "StartVerify" || name == "EraseDone") && !phases.back().empty()) {
            phases.emplace_back();
        } else if (name == "Process" && next < written.size() && next < totals.size()) {
            phases.back().push_back({written[next], totals[next]});
            ++next;
        }
    }
    EXPECT_EQ(next, written.size());
    if (phases.back().empty() && phases.size() > 1)
        phases.pop_back();
    return phases;
}

inline void ExpectHonestPhase(const std::vector<ProcessReport>& phase, bool succeeded)
{
    ASSERT_FALSE(phase.empty());
    const double total = phase.front().total;
    double last = 0;
    for (std::size_t i = 0; i < phase.size(); ++i) {
        SCOPED_TRACE("report " + std::to_string(i) + ": " + std::to_string(phase[i].written) + " of " +
                     std::to_string(phase[i].total));
        EXPECT_EQ(phase[i].total, total);
        EXPECT_EQ(phase[i].written, std::floor(phase[i].written));
        EXPECT_GE(phase[i].written, last);
        EXPECT_LE(phase[i].written, total);
        last = phase[i].written;
    }
    if (succeeded) {
        EXPECT_EQ(phase.back().written, total);
    }
}

}  // namespace apitest
