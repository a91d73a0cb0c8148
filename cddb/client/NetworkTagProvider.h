// The core of the CD database client: its settings and the provider that
// runs one operation per connection.
//
// One operation (a query or a read) connects, reads the greeting, says hello,
// sets protocol level 6, runs its command and disconnects; the connection is
// released on every way out. The commands always introduce the client as
// user "QlnUser" on host "localhost", client "QlnFreeDB" version "1.0"; the
// real machine name is never sent.
//
// Operations are independent: each has its own connection and buffers, so
// several may run at once on different threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "cddb/records/TagRecords.h"
#include "foundation/KString.h"

struct FreeDBSettings {
    // The public CDDB server the library asks unless told otherwise.
    static constexpr const char* kDefaultServer = "gnudb.gnudb.org:8880";

    KString serverHost = KString(kDefaultServer);  // "host" or "host:port" (port 8880 by default)
    int connectTimeoutMs = 15000;
    // How long one answer may take to arrive whole.
    int answerTimeoutMs = 30000;
    // How long one whole operation (a query or a read: connecting and every
    // answer) may take, however quickly each answer comes.
    int lookupTimeoutMs = 60000;
    // Raised by another thread to end a running operation at once (31).
    std::shared_ptr<const std::atomic<bool>> cancel;
};

class IFreeDBCoreTagProvider {
public:
    // 0 or a client error code; matches in the server's order, *multiple for
    // a list answer.
    virtual int Query(const std::vector<std::int32_t>& frameOffsets, std::int32_t discLength,
                      std::vector<MatchEntry>* matches, bool* multiple) = 0;
    virtual int Read(const KString& category, const KString& discId, DiscEntry* entry) = 0;
    virtual ~IFreeDBCoreTagProvider() = default;
};

class NetworkTagProvider : public IFreeDBCoreTagProvider {
public:
    explicit NetworkTagProvider(const FreeDBSettings& settings);

    // 26 when the server has no match.
    int Query(const std::vector<std::int32_t>& frameOffsets, std::int32_t discLength, std::vector<MatchEntry>* matches,
              bool* multiple) override;
    // 30 when the entry could not be read.
    int Read(const KString& category, const KString& discId, DiscEntry* entry) override;

private:
    template <typename Body>
    int RunOperation(const char* name, Body&& body);

    FreeDBSettings settings_;
    KString userName_;
    KString clientHost_;
    KString clientName_;
    KString clientVersion_;
};
