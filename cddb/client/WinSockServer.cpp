/*
 * Implements the server connection with a non-blocking POSIX TCP socket. Send and Receive try the
 * system call first and go to Wait only when it would block; Wait polls until the deadline and
 * watches the cancel flag. Connect splits the host text, resolves it and tries the addresses
 * through ConnectTo. They share socket_, which is -1 after a failed attempt or a Disconnect.
 */
#include "cddb/client/WinSockServer.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "cddb/client/FreeDBError.h"

namespace {

using Code = FreeDBErrorCode::Code;

[[noreturn]] void Fail(Code code) { throw FDBException(code); }

// "host", "host:port", "[v6address]" or "[v6address]:port" into its parts; a
// bare IPv6 address (more than one colon) is a host without a port. False
// for an empty host or a port that is not a number from 1 to 65535.
bool SplitHostPort(const std::string& text, std::string* host, std::string* port)
{
    // "host:8880" leaves ":8880" in rest, and "[::1]:80" gives host "::1" and rest ":80". "::1"
    // has more than one colon, so it is all host and rest stays empty.
    std::string rest;
    if (!text.empty() && text[0] == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos)
            return false;
        *host = text.substr(1, close - 1);
        rest = text.substr(close + 1);
        if (!rest.empty() && rest[0] != ':')
            return false;
    } else {
        const std::size_t colon = text.find(':');
        const bool onePort = colon != std::string::npos && text.find(':', colon + 1) == std::string::npos;
        *host = onePort ? text.substr(0, colon) : text;
        rest = onePort ? text.substr(colon) : std::string();
    }
    if (host->empty())
        return false;
    if (rest.empty()) {
        *port = WinSockServer::kDefaultPort;
        return true;
    }
    *port = rest.substr(1);
    // At most five digits reach std::stoi, so it can neither throw nor overflow; "99999" then
    // fails the range test.
    if (port->empty() || port->size() > 5 || port->find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int number = std::stoi(*port);
    return number >= 1 && number <= 65535;
}

int RemainingMs(FreeDBDeadline deadline)
{
    // Rounded up, so that 0.4 ms left becomes 1 and not 0, which would make poll return at once
    // before the deadline. The cap keeps FreeDBDeadline::max() within poll's int.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() <= 0 ? 0 : left.count() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left.count());
}

}  // namespace

WinSockServer::~WinSockServer()
{
    // Disconnect can throw 25, and an exception leaving a destructor would end the program, above
    // all while another one is unwinding the stack.
    try {
        Disconnect();
    } catch (const FDBException&) {
    }
}

// True means that the socket call is worth trying again, not that it will succeed: poll also
// reports errors and hang-ups. False means that the deadline passed; a raised cancel flag throws
// 31.
bool WinSockServer::Wait(short events, FreeDBDeadline deadline) const
{
    for (;;) {
        if (cancel_ != nullptr && cancel_->load())
            Fail(FreeDBErrorCode::Cancelled);
        pollfd fd{socket_, events, 0};
        const int left = RemainingMs(deadline);
        // With a cancel flag, long waits are cut into slices of kCancelCheckMs. A slice that runs
        // out before the deadline only loops back to look at the flag; when slice equals left, the
        // time is up.
        const int slice = cancel_ != nullptr && left > kCancelCheckMs ? kCancelCheckMs : left;
        const int ready = poll(&fd, 1, slice);
        if (ready > 0)
            return true;
        if (ready == 0 && slice == left)
            return false;
        if (ready == 0)
            continue;
        if (errno != EINTR)
            return true;  // the following call reports the socket's error
    }
}

int WinSockServer::ConnectTo(const void* address, unsigned length, int family)
{
    const int s = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s < 0)
        return FreeDBErrorCode::ConnectionError;
    // Set before the connection stands, because Wait polls socket_. If Wait throws on cancel, the
    // descriptor stays here for the destructor.
    socket_ = s;
    int error = 0;
    if (connect(s, static_cast<const sockaddr*>(address), length) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(connectTimeoutMs_);
            if (!Wait(POLLOUT, deadline)) {
                error = ETIMEDOUT;
            } else {
                // Writability only tells that the attempt has ended; SO_ERROR tells how, with 0
                // for success.
                socklen_t size = sizeof(error);
                if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                    error = errno;
            }
        }
    }
    if (error == 0)
        return FreeDBErrorCode::Ok;
    close(s);
    socket_ = -1;
    return error == ETIMEDOUT ? FreeDBErrorCode::Timeout : FreeDBErrorCode::ConnectFailed;
}

bool WinSockServer::Connect(const KString& host)
{
    if (IsConnected())
        Fail(FreeDBErrorCode::AlreadyConnected);
    std::string name;
    std::string port;
    if (!SplitHostPort(host.ToAnsi(), &name, &port))
        Fail(FreeDBErrorCode::HostNotFound);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* addresses = nullptr;
    const int resolved = getaddrinfo(name.c_str(), port.c_str(), &hints, &addresses);
    switch (resolved) {
    case 0:
        break;
    case EAI_NONAME:
    case EAI_NODATA:
        Fail(FreeDBErrorCode::HostNotFound);
    case EAI_AGAIN:
    case EAI_FAIL:
        Fail(FreeDBErrorCode::NameLookupFailed);
    default:
        Fail(FreeDBErrorCode::InternalError);
    }

    // Each address in the resolver's order until one takes the connection.
    int result = FreeDBErrorCode::ConnectFailed;
    // Each address gets the full connect time-out anew. result keeps the last attempt only: a
    // time-out followed by a refusal ends as false, the reverse order as Timeout.
    for (const addrinfo* a = addresses; a != nullptr; a = a->ai_next) {
        result = ConnectTo(a->ai_addr, a->ai_addrlen, a->ai_family);
        if (result == FreeDBErrorCode::Ok)
            break;
    }
    freeaddrinfo(addresses);
    if (result == FreeDBErrorCode::Ok)
        return true;
    if (result != FreeDBErrorCode::ConnectFailed)
        Fail(static_cast<Code>(result));
    return false;
}

bool WinSockServer::Send(const KString& text, FreeDBDeadline deadline)
{
    if (!IsConnected())
        Fail(FreeDBErrorCode::NoConnection);
    const std::string bytes = text.ToUtf8();
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, hence the running offset. Without MSG_NOSIGNAL,
        // writing to a connection the peer has closed would raise SIGPIPE, which by default ends
        // the process.
        const ssize_t n = send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!Wait(POLLOUT, deadline))
                Fail(FreeDBErrorCode::Timeout);
            continue;
        }
        Fail(FreeDBErrorCode::SendFailed);
    }
    return true;
}

std::size_t WinSockServer::Receive(char* buffer, std::size_t capacity, FreeDBDeadline deadline)
{
    if (!IsConnected())
        Fail(FreeDBErrorCode::NoConnection);
    for (;;) {
        // Reading comes before waiting, so bytes already here are returned even after the
        // deadline. capacity must not be 0: recv would return 0, which is taken below for a closed
        // connection.
        const ssize_t n = recv(socket_, buffer, capacity, 0);
        if (n > 0)
            return static_cast<std::size_t>(n);
        if (n == 0)
            Fail(FreeDBErrorCode::ConnectionClosed);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            Fail(FreeDBErrorCode::ConnectionError);
        if (!Wait(POLLIN, deadline))
            Fail(FreeDBErrorCode::Timeout);
    }
}

bool WinSockServer::Disconnect()
{
    if (!IsConnected())
        return false;
    // A connection the server has already reset is down: nothing to shut.
    const bool shut = shutdown(socket_, SHUT_RDWR) == 0 || errno == ENOTCONN;
    // Closed and reset before the possible throw, so a failed shutdown still releases the
    // descriptor. errno was read above, before close could change it.
    close(socket_);
    socket_ = -1;
    if (!shut)
        Fail(FreeDBErrorCode::SocketsShutdownFailed);
    return true;
}
