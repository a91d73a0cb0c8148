/*
 * Adapts the core provider to the match dialog's interface: it checks the concrete type of the
 * argument, runs the core operation and wraps the results. Each path through Match and Read sets
 * lastError_, so LastError describes the latest call.
 */
#include "cddb/client/FreeDBTagProvider.h"

bool FreeDBTagProvider::Match(const IMatchParam* param, std::vector<std::unique_ptr<IMatch>>* matches)
{
    const auto* toc = dynamic_cast<const CDTOCMatchParam*>(param);
    // dynamic_cast turns a null param into a null toc, so that case gives 13 as well.
    if (!core_ || toc == nullptr) {
        lastError_.SetCode(FreeDBErrorCode::InternalError);
        return false;
    }
    std::vector<MatchEntry> entries;
    bool multiple = false;
    const int code = core_->Query(toc->frameOffsets, toc->discLength, &entries, &multiple);
    if (code != FreeDBErrorCode::Ok) {
        lastError_.SetCode(code);
        return false;
    }
    // A list answer without match lines succeeds in the core, yet leaves nothing to offer. The
    // caller's matches are still untouched here.
    if (entries.empty()) {
        lastError_.SetCode(FreeDBErrorCode::NoMatch);
        return false;
    }
    matches->clear();
    for (const MatchEntry& entry : entries)
        matches->push_back(std::make_unique<FreeDBMatch>(entry));
    lastError_.SetCode(FreeDBErrorCode::Ok);
    return true;
}

bool FreeDBTagProvider::Read(const IMatch* match, DiscEntry* entry)
{
    const auto* freedb = dynamic_cast<const FreeDBMatch*>(match);
    if (!core_ || freedb == nullptr) {
        lastError_.SetCode(FreeDBErrorCode::InternalError);
        return false;
    }
    const int code = core_->Read(freedb->Entry().category, freedb->Entry().discId, entry);
    lastError_.SetCode(code);
    return code == FreeDBErrorCode::Ok;
}

std::unique_ptr<ITagProvider> MakeFreeDBTagProvider(const FreeDBSettings& settings)
{
    try {
        return std::make_unique<FreeDBTagProvider>(std::make_unique<NetworkTagProvider>(settings));
    } catch (...) {
        return nullptr;
    }
}
