// libFuzzer harness: the server's answers of a whole query and read, as the
// answer reader receives them in pieces. The first byte chooses the piece
// size; the rest is what the server sends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cddb/client/CDDBSession.h"
#include "cddb/client/FreeDBError.h"

namespace {

// Plays the server's side from a fixed byte buffer: whatever is sent is dropped, and receive calls
// hand the bytes out in order, at most piece_ at a time. The buffer is borrowed, so it must
// outlive this object.
class ScriptedServer : public IFreeDBServer {
public:
    ScriptedServer(const uint8_t* data, size_t size, size_t piece) : data_(data), size_(size), piece_(piece) {}

    bool Connect(const KString&) override { return true; }
    bool IsConnected() const override { return true; }
    bool Send(const KString&, FreeDBDeadline) override { return true; }
    size_t Receive(char* buffer, size_t capacity, FreeDBDeadline) override
    {
        // A zero capacity would copy nothing and leave offset_ where it is, so a caller looping
        // for data would make no progress; the trap makes that a crash the fuzzer reports.
        if (capacity == 0)
            __builtin_trap();
        // Running out of input looks like the server closing the connection, so the session ends
        // with an exception.
        if (offset_ >= size_)
            throw FDBException(FreeDBErrorCode::ConnectionClosed);
        const size_t n = std::min({capacity, piece_, size_ - offset_});
        std::memcpy(buffer, data_ + offset_, n);
        offset_ += n;
        return n;
    }
    bool Disconnect() override { return true; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t piece_;
    size_t offset_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The piece is never zero: a first byte of 0 gives 1 byte at a time, 1 gives 65 and 255 gives
    // 16321.
    ScriptedServer server(data + 1, size - 1, 1 + data[0] * 64u);
    const CDDBSession::Identity identity{KString("user"), KString("host"), KString("client"), KString("1")};
    try {
        CDDBSession session(server, identity, 10000);
        session.ReadGreeting();
        session.Hello();
        session.SetProtocolLevel();
        std::vector<MatchEntry> matches;
        bool multiple = false;
        session.Query({150, 21052}, 2000, &matches, &multiple);
        DiscEntry entry;
        // Without a match a fixed category and disc id still drive the read.
        if (matches.empty())
            session.Read(KString("rock"), KString("0c07ce02"), &entry);
        else
            session.Read(matches[0].category, matches[0].discId, &entry);
    } catch (const FDBException& e) {
        if (e.Code() <= 0 || e.Code() > FreeDBErrorCode::Cancelled)
            __builtin_trap();
    }
    return 0;
}
