// FreeDBTagProvider: what the match dialog asks for the titles of a disc.
// It runs the core provider's operations and keeps the error of the last one.
#pragma once

#include <memory>
#include <vector>

#include "cddb/client/FreeDBError.h"
#include "cddb/client/NetworkTagProvider.h"
#include "cddb/records/MatchParam.h"
#include "cddb/records/TagRecords.h"

class ITagProvider {
public:
    // The matches of a disc, owned by the caller: true when there is at
    // least one.
    virtual bool Match(const IMatchParam* param, std::vector<std::unique_ptr<IMatch>>* matches) = 0;
    // The full entry of one match: true when it was read.
    virtual bool Read(const IMatch* match, DiscEntry* entry) = 0;
    // The error of the last Match or Read (code 0 after a success).
    virtual const IDBError& LastError() const = 0;
    virtual ~ITagProvider() = default;
};

class FreeDBTagProvider : public ITagProvider {
public:
    // The core provider is owned; without one every operation fails with 13.
    explicit FreeDBTagProvider(std::unique_ptr<IFreeDBCoreTagProvider> core) : core_(std::move(core)) {}

    // 13 for a parameter that is not a CDTOCMatchParam, 26 for no match.
    bool Match(const IMatchParam* param, std::vector<std::unique_ptr<IMatch>>* matches) override;
    // 13 for a match that is not a FreeDBMatch.
    bool Read(const IMatch* match, DiscEntry* entry) override;
    const IDBError& LastError() const override { return lastError_; }

private:
    std::unique_ptr<IFreeDBCoreTagProvider> core_;
    FreeDBError lastError_;
};

// A provider that asks the server of the settings; null when it cannot be
// made.
std::unique_ptr<ITagProvider> MakeFreeDBTagProvider(const FreeDBSettings& settings = FreeDBSettings());
