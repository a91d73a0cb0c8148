// The connection of the CD database client to its server: one TCP stream,
// one per operation. Failures throw FDBException with a code of the client's
// table (FreeDBError.h).
#pragma once

#include <chrono>
#include <cstddef>

#include "foundation/KString.h"

using FreeDBDeadline = std::chrono::steady_clock::time_point;

class IFreeDBServer {
public:
    // Connects to "host" or "host:port" (an IPv6 address in brackets when a
    // port follows): true when connected, false when no address of the host
    // took the connection.
    virtual bool Connect(const KString& host) = 0;
    virtual bool IsConnected() const = 0;
    // Sends the text as UTF-8, all of it before the deadline: true.
    virtual bool Send(const KString& text, FreeDBDeadline deadline) = 0;
    // Waits until the deadline for bytes of the server and reads at most
    // capacity of them: how many (at least one).
    virtual std::size_t Receive(char* buffer, std::size_t capacity, FreeDBDeadline deadline) = 0;
    // Shuts the connection down and closes it: false when none was open.
    virtual bool Disconnect() = 0;
    virtual ~IFreeDBServer() = default;
};
