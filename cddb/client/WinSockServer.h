// WinSockServer: the CD database connection over a POSIX TCP socket.
//
// The socket is non-blocking; every wait is a poll bounded by a deadline, so
// a server that stalls ends the operation with the time-out error (9) and no
// call blocks for longer than the caller allows. Sending never raises
// SIGPIPE in the host process.
//
// Errors: host lookup 12 (no such host or a malformed "host:port"), 11 (the
// resolver could not answer), 13 (any other resolver failure); 16 already
// connected; 14 no socket could be made, or a receive failed; 9 the connect,
// a send or a receive did not finish in time; 2 a send failed; 17 the server
// closed the connection; 25 the shut-down failed; 31 the cancel flag was
// raised while the operation waited.
#pragma once

#include <atomic>

#include "cddb/client/IFreeDBServer.h"

class WinSockServer : public IFreeDBServer {
public:
    // cancel, when given, ends any wait within kCancelCheckMs once it is set.
    explicit WinSockServer(int connectTimeoutMs, const std::atomic<bool>* cancel = nullptr)
        : connectTimeoutMs_(connectTimeoutMs), cancel_(cancel)
    {
    }
    // Disconnects first when still connected (a failure there is ignored).
    ~WinSockServer() override;
    WinSockServer(const WinSockServer&) = delete;
    WinSockServer& operator=(const WinSockServer&) = delete;

    // The CDDB port when the host names none.
    static constexpr const char* kDefaultPort = "8880";
    static constexpr int kCancelCheckMs = 100;

    bool Connect(const KString& host) override;
    bool IsConnected() const override { return socket_ >= 0; }
    bool Send(const KString& text, FreeDBDeadline deadline) override;
    std::size_t Receive(char* buffer, std::size_t capacity, FreeDBDeadline deadline) override;
    bool Disconnect() override;

private:
    // Waits until the socket is ready for events or the deadline passes:
    // false on the time-out.
    bool Wait(short events, FreeDBDeadline deadline) const;
    // Connects a new socket to one address: 0, or the error code.
    int ConnectTo(const void* address, unsigned length, int family);

    int connectTimeoutMs_;
    const std::atomic<bool>* cancel_;
    int socket_ = -1;
};
