// Test support: a CDDB server on the loopback interface (127.0.0.1, a port
// the system picks) that plays a script. It greets every connection, then
// answers each command line through the script and records every line it
// received, as it arrived. Answers can come in pieces with pauses, never
// (a stall), or be followed by closing the connection.
//
// Unless the script says otherwise it answers like a real server: hello 200,
// proto 201, discid with the freedb id of the table of contents, query with
// the one match of that id, read with the entry the test gave.
//
// Everything is bounded: a connection ends when the client closes it, when
// the script closes it, or when the server is destroyed (which also ends a
// stall), and no wait is longer than 20 ms before the stop flag is checked.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "devices/media/FreedbDiscId.h"

namespace cddbtest {

struct Reply {
    std::vector<std::string> pieces;  // sent one by one
    int pauseMs = 0;                  // between pieces
    bool close = false;               // close the connection after the pieces
    bool stall = false;               // send the pieces, then never answer again
};

inline Reply Say(std::string text) { return Reply{{std::move(text)}}; }

// The freedb disc id of "discid"/"cddb query" arguments: n, n offsets, length.
inline std::string DiscIdOf(const std::vector<std::string>& words, std::size_t first)
{
    const std::size_t n = std::stoul(words.at(first));
    std::vector<uint32_t> starts;
    for (std::size_t i = 0; i < n; ++i)
        starts.push_back(static_cast<uint32_t>(std::stoul(words.at(first + 1 + i)) - 150));
    const uint32_t seconds = static_cast<uint32_t>(std::stoul(words.at(first + 1 + n)));
    char id[16];
    std::snprintf(id, sizeof(id), "%08x", DrvLib::FreedbDiscId(starts, seconds * 75 - 150));
    return id;
}

inline std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

class LoopbackCddbServer {
public:
    // The script: the answer to a command line (without its line end), or
    // nothing to answer as a real server would.
    using Script = std::function<bool(const std::string& line, Reply* reply)>;

    Reply greeting = Say("201 loopback CDDBP server v1.5PL0 ready\r\n");
    std::string category = "rock";
    std::string title = "Loopback Artist / Loopback Album";
    std::string entry;  // the body of a read answer, between status and "."

    explicit LoopbackCddbServer(Script script = nullptr) : script_(std::move(script))
    {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(listener_, 8) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("loopback server: no listening socket");
        port_ = ntohs(address.sin_port);
    }

    ~LoopbackCddbServer()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        close(listener_);
    }

    // Starts serving; the fields above must be set first.
    void Start()
    {
        thread_ = std::thread([this] { Serve(); });
    }

    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    int Port() const { return port_; }

    // Every line received so far, with its line end, in order.
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    int Connections() const { return connections_.load(); }

private:
    bool Standard(const std::string& line, Reply* reply) const
    {
        const std::vector<std::string> words = Words(line);
        if (line.rfind("cddb hello ", 0) == 0)
            *reply = Say("200 Hello and welcome user@host running client version\r\n");
        else if (line == "proto 6")
            *reply = Say("201 OK, CDDB protocol level now: 6\r\n");
        else if (words.size() > 2 && words[0] == "discid")
            *reply = Say("200 Disc ID is " + DiscIdOf(words, 1) + "\r\n");
        else if (words.size() > 3 && words[0] == "cddb" && words[1] == "query")
            *reply = Say("200 " + category + " " + words[2] + " " + title + "\r\n");
        else if (words.size() == 4 && words[0] == "cddb" && words[1] == "read")
            *reply = Say("210 " + words[2] + " " + words[3] + " CD database entry follows (until terminating `.')\r\n" +
                         entry + ".\r\n");
        else
            *reply = Say("500 Unrecognized command.\r\n");
        return true;
    }

    // Sends the pieces: false when the connection is to end.
    bool Play(int s, const Reply& reply)
    {
        for (std::size_t i = 0; i < reply.pieces.size(); ++i) {
            if (i > 0 && reply.pauseMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(reply.pauseMs));
            const std::string& piece = reply.pieces[i];
            for (std::size_t sent = 0; sent < piece.size();) {
                const ssize_t n = send(s, piece.data() + sent, piece.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    return false;
                sent += static_cast<std::size_t>(n);
            }
        }
        return !reply.close;
    }

    // Waits for s to become readable: false when the server stops first.
    bool Readable(int s) const
    {
        while (!stop_) {
            pollfd fd{s, POLLIN, 0};
            if (poll(&fd, 1, 20) > 0)
                return true;
        }
        return false;
    }

    void Converse(int s)
    {
        bool stalled = false;
        if (!Play(s, greeting))
            return;
        stalled = greeting.stall;
        std::string pending;
        while (Readable(s)) {
            char chunk[4096];
            const ssize_t n = recv(s, chunk, sizeof(chunk), 0);
            if (n <= 0)
                return;
            pending.append(chunk, static_cast<std::size_t>(n));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                std::string line = pending.substr(0, end + 1);
                pending.erase(0, end + 1);
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    lines_.push_back(line);
                }
                if (stalled)
                    continue;
                line.pop_back();
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                Reply reply;
                if (!script_ || !script_(line, &reply))
                    Standard(line, &reply);
                if (!Play(s, reply))
                    return;
                stalled = reply.stall;
            }
        }
    }

    void Serve()
    {
        while (Readable(listener_)) {
            const int s = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (s < 0)
                continue;
            ++connections_;
            Converse(s);
            close(s);
        }
    }

    Script script_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace cddbtest
