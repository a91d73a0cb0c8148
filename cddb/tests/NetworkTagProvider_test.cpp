// The CD database client against a scripted server on the loopback
// interface: the handshake, queries and reads with their answer codes, 409
// retries, answers in pieces, too big, too slow and cut short.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "cddb/client/AnswerReader.h"
#include "cddb/client/CDDBSession.h"
#include "cddb/client/FreeDBTagProvider.h"
#include "cddb/client/NetworkTagProvider.h"
#include "testing/cddb/LoopbackCddbServer.h"

using cddbtest::LoopbackCddbServer;
using cddbtest::Reply;
using cddbtest::Say;

namespace {

// Two tracks: "cddb query 0c07ce02 2 150 21052 2000".
const std::vector<std::int32_t> kOffsets = {150, 21052};
// The length is in seconds and the offsets are in frames, 75 to the second. They give the id
// 0c07ce02: 07ce is 1998, the length less the 2 seconds before the first track; 02 is the number
// of tracks; 0c is 12, the digit sum of the start seconds 2 and 280.
constexpr std::int32_t kLength = 2000;

// Only the body of a read answer. A test that scripts the whole answer has to put the 210 status
// line before it and the closing "." after it.
const std::string kEntry =
        "# xmcd\r\n#\r\n# Track frame offsets:\r\n#\t150\r\n#\t21052\r\n#\r\n# Disc length: 2000 seconds\r\n#\r\n"
        "# Revision: 2\r\n# Submitted via: loopback 1.0\r\n#\r\nDISCID=0c07ce02\r\nDTITLE=Artist / Album\r\n"
        "DYEAR=1999\r\nDGENRE=Rock\r\nTTITLE0=One\r\nTTITLE1=Guest / Two\r\nEXTD=\r\nEXTT0=\r\nEXTT1=\r\n"
        "PLAYORDER=\r\n";

// The answer time-out is a parameter so that tests with a silent server can fail quickly; the
// lookup time-out keeps its default. The server must be started first, because its address goes
// into the settings here.
FreeDBSettings Settings(const LoopbackCddbServer& server, int answerTimeoutMs = 5000)
{
    FreeDBSettings settings;
    settings.serverHost = KString(server.Address().c_str());
    settings.connectTimeoutMs = 5000;
    settings.answerTimeoutMs = answerTimeoutMs;
    return settings;
}

// The code starts at -1, which no test expects, so a result that was never filled in cannot pass
// for success.
struct QueryResult {
    int code = -1;
    std::vector<MatchEntry> matches;
    bool multiple = false;
};

// Each call makes its own provider, so no state is carried from one query to the next.
QueryResult RunQuery(const LoopbackCddbServer& server, int answerTimeoutMs = 5000)
{
    QueryResult result;
    NetworkTagProvider provider(Settings(server, answerTimeoutMs));
    result.code = provider.Query(kOffsets, kLength, &result.matches, &result.multiple);
    return result;
}

int RunRead(const LoopbackCddbServer& server, DiscEntry* entry, int answerTimeoutMs = 5000)
{
    NetworkTagProvider provider(Settings(server, answerTimeoutMs));
    return provider.Read(KString("rock"), KString("0c07ce02"), entry);
}

// A script that answers the lines starting with each prefix with its reply;
// other lines as a real server would.
LoopbackCddbServer::Script Answering(std::vector<std::pair<std::string, Reply>> answers)
{
    // The answers are captured by value because the script outlives this call. The first matching
    // prefix wins, so a longer prefix has to come before a shorter one that it begins with.
    return [answers](const std::string& line, Reply* reply) {
        for (const auto& [prefix, answer] : answers) {
            // With 0 as the last position, rfind can only match at the start of the line, so this
            // tests for a prefix without searching the rest.
            if (line.rfind(prefix, 0) == 0) {
                *reply = answer;
                return true;
            }
        }
        return false;
    };
}

// A script that answers the lines starting with prefix, one reply after the
// other (the last one again when they run out).
LoopbackCddbServer::Script On(const std::string& prefix, std::vector<Reply> replies)
{
    // The counter is shared by all copies of the script, so copying the function object does not
    // start the replies over. It counts matching lines across the whole life of the server, not
    // per connection.
    auto next = std::make_shared<std::size_t>(0);
    return [prefix, replies, next](const std::string& line, Reply* reply) {
        if (line.rfind(prefix, 0) != 0)
            return false;
        *reply = replies[std::min(*next, replies.size() - 1)];
        // The counter may run past the end; the min above keeps the index on the last reply. That
        // needs at least one reply, since size() - 1 would wrap for an empty list.
        ++*next;
        return true;
    };
}

TEST(NetworkTagProvider, QuerySendsTheHandshakeAndFindsOneMatch)
{
    LoopbackCddbServer server;
    server.Start();
    const QueryResult result = RunQuery(server);
    ASSERT_EQ(0, result.code);
    EXPECT_FALSE(result.multiple);
    ASSERT_EQ(1u, result.matches.size());
    EXPECT_EQ(KString("rock"), result.matches[0].category);
    EXPECT_EQ(KString("0c07ce02"), result.matches[0].discId);
    EXPECT_EQ(KString("Loopback Artist"), result.matches[0].artist);
    EXPECT_EQ(KString("Loopback Album"), result.matches[0].title);
    // The query needs the id from the discid answer, so that command has to come before it. The
    // whole list is compared, so an additional command would fail the test too.
    const std::vector<std::string> expected = {
            "cddb hello QlnUser localhost QlnFreeDB 1.0\n",
            "proto 6\n",
            "discid 2 150 21052 2000\n",
            "cddb query 0c07ce02 2 150 21052 2000\n",
    };
    EXPECT_EQ(expected, server.Lines());
}

TEST(NetworkTagProvider, QueryAnswers)
{
    struct Case {
        const char* name;
        std::string answer;
        int code;
        std::vector<std::string> discIds;
        bool multiple;
    };
    // A list answer (210 or 211) sets multiple even when the list is empty: the flag tells the
    // kind of answer, not the number of matches. An answer without a three-digit code gives 4,
    // while a readable code that does not belong here gives 5. The NUL is added as a string of its
    // own because a literal used as a C string would end at it.
    const std::vector<Case> cases = {
            {"three inexact",
             "211 close matches found\r\nrock 0c07ce02 A / B\r\njazz 0c07ce03 C\r\nblues 0c07ce04 D / E\r\n.\r\n",
             0,
             {"0c07ce02", "0c07ce03", "0c07ce04"},
             true},
            {"two exact",
             "210 Found exact matches\r\nrock 0c07ce02 A / B\r\nfolk 0c07ce02 F / G\r\n.\r\n",
             0,
             {"0c07ce02", "0c07ce02"},
             true},
            {"list without a match", "210 Found exact matches\r\n.\r\n", 0, {}, true},
            {"no match", "202 No match found\r\n", 26, {}, false},
            {"corrupt entry", "403 Database entry is corrupt\r\n", 24, {}, false},
            {"no code", "Hello\r\n", 4, {}, false},
            {"short", "20\r\n", 4, {}, false},
            {"server error 402", "402 Server error\r\n", 7, {}, false},
            {"CGI error 408", "408 CGI environment error\r\n", 6, {}, false},
            {"syntax 500", "500 Command syntax error\r\n", 8, {}, false},
            {"time-out 530", "530 Server error, server timeout\r\n", 9, {}, false},
            {"unexpected code", "230 Closing connection. Goodbye.\r\n", 5, {}, false},
            {"NUL in the answer", "211 matches\r\nrock 0c07ce02 A" + std::string(1, '\0') + "B\r\n.\r\n", 5, {}, false},
    };
    for (const Case& c : cases) {
        LoopbackCddbServer server(On("cddb query", {Say(c.answer)}));
        server.Start();
        const QueryResult result = RunQuery(server);
        EXPECT_EQ(c.code, result.code) << c.name;
        std::vector<std::string> ids;
        for (const MatchEntry& m : result.matches)
            ids.push_back(m.discId.ToUtf8());
        // The ids are compared for failed queries as well: an error must leave no matches behind.
        EXPECT_EQ(c.discIds, ids) << c.name;
        if (c.code == 0) {
            EXPECT_EQ(c.multiple, result.multiple) << c.name;
        }
    }
}

TEST(NetworkTagProvider, MatchLinesAreSplitIntoCategoryIdArtistAndTitle)
{
    LoopbackCddbServer server(
            On("cddb query", {Say("211 close\r\nrock 0c07ce02 A / B / C\r\njazz 0c07ce03 Only Title\r\n.\r\n")}));
    server.Start();
    const QueryResult result = RunQuery(server);
    ASSERT_EQ(0, result.code);
    ASSERT_EQ(2u, result.matches.size());
    EXPECT_EQ(KString("A"), result.matches[0].artist);
    EXPECT_EQ(KString("B / C"), result.matches[0].title);
    EXPECT_EQ(KString("jazz"), result.matches[1].category);
    EXPECT_EQ(KString(""), result.matches[1].artist);
    EXPECT_EQ(KString("Only Title"), result.matches[1].title);
}

TEST(NetworkTagProvider, HandshakeAnswers)
{
    struct Case {
        const char* name;
        LoopbackCddbServer::Script script;
        Reply greeting;
        int code;
    };
    const Reply ready = Say("201 ready\r\n");
    // What a code means depends on the step. A 402 to the hello is an error, but a 502 to the
    // proto command only says that the level is already set, and the handshake goes on. A discid
    // answer needs a hexadecimal id after its code, otherwise the result is 23. The greeting is a
    // separate field because it is sent before there is any command line for a script to answer.
    const std::vector<Case> cases = {
            {"greeting 200", nullptr, Say("200 ready, read/write\r\n"), 0},
            {"greeting 432", nullptr, Say("432 No connections allowed: permission denied\r\n"), 19},
            {"greeting 433", nullptr, Say("433 No connections allowed: X users allowed, Y currently active\r\n"), 21},
            {"greeting 434", nullptr, Say("434 No connections allowed: system load too high\r\n"), 20},
            {"greeting 999", nullptr, Say("999 what\r\n"), 5},
            {"hello 431", On("cddb hello", {Say("431 Handshake not successful, closing connection.\r\n")}), ready, 15},
            {"hello 402", On("cddb hello", {Say("402 Already shook hands.\r\n")}), ready, 7},
            {"proto 501", On("proto", {Say("501 Illegal protocol level.\r\n")}), ready, 22},
            {"proto 502", On("proto", {Say("502 Protocol level already at 6.\r\n")}), ready, 0},
            {"proto 200", On("proto", {Say("200 CDDB protocol level: current 6, supported 6\r\n")}), ready, 0},
            {"discid 500", On("discid", {Say("500 Command syntax error\r\n")}), ready, 8},
            {"discid without id", On("discid", {Say("200 Disc ID is\r\n")}), ready, 23},
            {"discid not hex", On("discid", {Say("200 Disc ID is 0c07ce0x\r\n")}), ready, 23},
    };
    for (const Case& c : cases) {
        LoopbackCddbServer server(c.script);
        server.greeting = c.greeting;
        server.Start();
        // The whole query runs, so a 0 means that the steps after the tested answer succeeded too.
        EXPECT_EQ(c.code, RunQuery(server).code) << c.name;
    }
}

TEST(NetworkTagProvider, QueryUsesTheDiscIdTheServerComputed)
{
    // This id does not follow from the offsets, which give 0c07ce02, so it can only reach the
    // query line by way of the server's answer.
    LoopbackCddbServer server(On("discid", {Say("200 Disc ID is 1234abcd\r\n")}));
    server.Start();
    EXPECT_EQ(0, RunQuery(server).code);
    EXPECT_EQ("cddb query 1234abcd 2 150 21052 2000\n", server.Lines().back());
}

TEST(NetworkTagProvider, NoHandshakeIsMetWithAnotherHello)
{
    LoopbackCddbServer server(On("cddb query", {Say("409 No handshake\r\n"),
                                                Say("211 close\r\nrock 0c07ce02 A / B\r\njazz 0c07ce02 C / D\r\n"
                                                    "blues 0c07ce02 E / F\r\n.\r\n")}));
    server.Start();
    const QueryResult result = RunQuery(server);
    ASSERT_EQ(0, result.code);
    EXPECT_EQ(3u, result.matches.size());
    EXPECT_TRUE(result.multiple);
    const std::vector<std::string> lines = server.Lines();
    // Four lines lead up to the refused query and three follow it, so only part of the handshake
    // is repeated before the query is sent again.
    ASSERT_EQ(7u, lines.size());
    EXPECT_EQ(lines[0], lines[4]);  // the hello again
    EXPECT_EQ(lines[3], lines[6]);  // the query again
}

TEST(NetworkTagProvider, EndlessNoHandshakeEndsTheOperation)
{
    // With a single reply, On gives the same refusal to every query, and only the client's own
    // limit can end the exchange.
    LoopbackCddbServer server(On("cddb query", {Say("409 No handshake\r\n")}));
    server.Start();
    EXPECT_EQ(5, RunQuery(server).code);
    int queries = 0;
    for (const std::string& line : server.Lines())
        queries += line.rfind("cddb query", 0) == 0 ? 1 : 0;
    // The first query is not a retry, hence the 1.
    EXPECT_EQ(1 + CDDBSession::kMaxHandshakeRetries, queries);
}

TEST(NetworkTagProvider, RefusedHelloAfterNoHandshakeIsAConnectionError)
{
    // The lambda is mutable because it counts the hellos. The first is left to the server's normal
    // answer, so the connection is set up; the read is then refused with 409, and the second hello
    // meets the 431.
    LoopbackCddbServer server([hellos = 0](const std::string& line, Reply* reply) mutable {
        if (line.rfind("cddb hello", 0) == 0 && ++hellos > 1) {
            *reply = Say("431 Handshake not successful\r\n");
            return true;
        }
        if (line.rfind("cddb read", 0) == 0) {
            *reply = Say("409 No handshake\r\n");
            return true;
        }
        return false;
    });
    server.Start();
    DiscEntry entry;
    // The same 431 gives 15 when it answers the first hello (HandshakeAnswers); after a 409 it
    // gives 14.
    EXPECT_EQ(14, RunRead(server, &entry));
}

TEST(NetworkTagProvider, ReadParsesTheEntry)
{
    LoopbackCddbServer server;
    server.entry = kEntry;
    server.Start();
    DiscEntry entry;
    ASSERT_EQ(0, RunRead(server, &entry));
    // A read is given its category and id by the caller, so no discid command is sent.
    const std::vector<std::string> expected = {
            "cddb hello QlnUser localhost QlnFreeDB 1.0\n",
            "proto 6\n",
            "cddb read rock 0c07ce02\n",
    };
    EXPECT_EQ(expected, server.Lines());
    // The fields themselves are the parser's (EntryParser_test).
    EXPECT_EQ(KString("rock"), entry.category);
    EXPECT_EQ(KString("Album"), entry.title);
    ASSERT_EQ(2u, entry.tracks.size());
    EXPECT_EQ(KString("Two"), entry.tracks[1].title);
}

TEST(NetworkTagProvider, ReadAnswers)
{
    struct Case {
        const char* name;
        std::vector<Reply> replies;
        int code;
    };
    const std::string entry = "210 rock 0c07ce02\r\n" + kEntry + ".\r\n";
    // The replies are used in turn, so the second case refuses the first read and answers the
    // repeated one. In the malformed entry a title comes without any offsets; the parser's
    // exception must come back from Read as code 5 and not leave it.
    const std::vector<Case> cases = {
            {"not found", {Say("401 rock 0c07ce02 No such CD entry in database.\r\n")}, 29},
            {"no handshake, then the entry", {Say("409 No handshake\r\n"), Say(entry)}, 0},
            {"malformed entry", {Say("210 rock 0c07ce02\r\nTTITLE0=No offsets\r\n.\r\n")}, 5},
            {"server error", {Say("402 Server error.\r\n")}, 7},
    };
    for (const Case& c : cases) {
        LoopbackCddbServer server(On("cddb read", c.replies));
        server.Start();
        DiscEntry read;
        EXPECT_EQ(c.code, RunRead(server, &read)) << c.name;
    }
}

TEST(NetworkTagProvider, ReadRefusesWordsThatDoNotFitACommandLine)
{
    LoopbackCddbServer server;
    server.Start();
    NetworkTagProvider provider(Settings(server));
    DiscEntry entry;
    // A line feed inside a word would end the command line early and send "quit" as a command of
    // its own.
    EXPECT_EQ(13, provider.Read(KString("rock\nquit"), KString("0c07ce02"), &entry));
    // An empty word would leave the command one argument short.
    EXPECT_EQ(13, provider.Read(KString("rock"), KString(""), &entry));
    // A blank would split the category in two and move the id out of its place.
    EXPECT_EQ(13, provider.Read(KString("rock cat"), KString("0c07ce02"), &entry));
    // The error code alone does not show that nothing was sent, so the server's record is checked
    // for read commands too.
    for (const std::string& line : server.Lines())
        EXPECT_NE(0u, line.rfind("cddb read", 0)) << line;
}

TEST(NetworkTagProvider, AnswerInPiecesIsReadWhole)
{
    // The status line byte by byte, then the matches in two pieces 100 ms
    // apart; the closing "." comes last, on its own.
    const std::string answer = "211 close matches\r\nrock 0c07ce02 A / B\r\njazz 0c07ce03 C / D\r\n";
    Reply pieces;
    // The loop stops after the CR, and the LF begins the next piece, so the reader has to
    // recognise a line break that is divided between two pieces.
    for (char c : std::string("211 close matches\r"))
        pieces.pieces.emplace_back(1, c);
    pieces.pieces.push_back("\nrock 0c07ce02 A / B\r\njazz 0c07");
    pieces.pieces.push_back("ce03 C / D\r\n");
    // The closing line is divided as well: "." and CR arrive before the LF.
    pieces.pieces.push_back(".\r");
    pieces.pieces.push_back("\n");
    pieces.pauseMs = 5;
    // The first 40 characters are the status line (19) and the first match line (21) with their
    // line breaks. The first piece therefore ends exactly between two lines, and the reader must
    // still wait, because only the closing "." ends the list.
    Reply slow{{answer.substr(0, 40), answer.substr(40) + ".\r\n"}, 100};
    for (const Reply& reply : {pieces, slow}) {
        LoopbackCddbServer server(On("cddb query", {reply}));
        server.Start();
        const QueryResult result = RunQuery(server);
        ASSERT_EQ(0, result.code);
        ASSERT_EQ(2u, result.matches.size());
        EXPECT_EQ(KString("0c07ce03"), result.matches[1].discId);
        EXPECT_EQ(KString("D"), result.matches[1].title);
    }
}

TEST(NetworkTagProvider, LineEndsMayBeBareLineFeeds)
{
    // The discid command is not listed, so the server gives its own answer to it.
    LoopbackCddbServer server(Answering({{"cddb hello", Say("200 Hello\n")},
                                         {"proto", Say("201 OK\n")},
                                         {"cddb query", Say("211 close\nrock 0c07ce02 A / B\n.\n")}}));
    server.greeting = Say("201 ready\n");
    server.Start();
    const QueryResult result = RunQuery(server);
    EXPECT_EQ(0, result.code);
    EXPECT_EQ(1u, result.matches.size());
}

TEST(NetworkTagProvider, AnswersOfOneMebibyteAreRefused)
{
    // An entry of padding comment lines; 1 MiB in all with its status line
    // and the closing line, then one byte less.
    const std::string status = "210 rock 0c07ce02\r\n";
    const std::string head = "# Track frame offsets:\r\n#\t150\r\n#\t21052\r\nDTITLE=Artist / Album\r\n";
    // The limit is exclusive: 1048576 bytes are refused and 1048575 are read. The last size shows
    // that an answer far above the limit gives the same error.
    for (const std::size_t total : {std::size_t(1) << 20, (std::size_t(1) << 20) - 1, std::size_t(3) << 20}) {
        const std::size_t bodySize = total - status.size() - 3;  // 3: ".\r\n"
        const std::string line = "# " + std::string(96, 'x') + "\r\n";
        std::string body = head;
        // Each padding line has 100 bytes. The loop stops while more than 100 and at most 200
        // bytes are still to be filled, so the length of the last line, computed below, cannot go
        // negative.
        while (body.size() + 2 * line.size() < bodySize)
            body += line;
        // The 3 stands for the "#" and the line break, so the body comes out at exactly bodySize.
        body += "#" + std::string(bodySize - body.size() - 3, 'y') + "\r\n";
        ASSERT_EQ(total, status.size() + body.size() + 3);
        LoopbackCddbServer server(On("cddb read", {Say(status + body + ".\r\n")}));
        server.Start();
        DiscEntry entry;
        const int code = RunRead(server, &entry);
        if (total < (std::size_t(1) << 20)) {
            EXPECT_EQ(0, code) << total;
            EXPECT_EQ(KString("Album"), entry.title);
        } else {
            EXPECT_EQ(18, code) << total;
        }
    }
}

TEST(NetworkTagProvider, TooManyLinesAreRefused)
{
    std::string answer = "211 close\r\n";
    // The blank lines alone reach the maximum, and the status line and the closing "." take the
    // answer beyond it. The error is the same as for too many bytes.
    for (int i = 0; i < AnswerReader::kMaxAnswerLines; ++i)
        answer += "\r\n";
    LoopbackCddbServer server(On("cddb query", {Say(answer + ".\r\n")}));
    server.Start();
    EXPECT_EQ(18, RunQuery(server).code);
}

TEST(NetworkTagProvider, ServerThatStallsOrClosesEarly)
{
    struct Case {
        const char* name;
        LoopbackCddbServer::Script script;
        Reply greeting;
        int code;
    };
    const Reply ready = Say("201 ready\r\n");
    // Stalling and closing must be told apart: a server that falls silent gives 9 once the
    // time-out has passed, a connection that ends gives 17. What has arrived by then does not
    // matter, since a list without its closing "." is not accepted.
    Reply silent;
    silent.stall = true;
    Reply half{{"211 close\r\nrock 0c07ce02 A / B\r\n"}};
    half.stall = true;
    Reply closed;
    closed.close = true;
    // The copy brings the stall flag along, so it has to be cleared before close is set.
    Reply halfClosed = half;
    halfClosed.stall = false;
    halfClosed.close = true;
    const std::vector<Case> cases = {
            {"no greeting", nullptr, silent, 9},
            {"no answer to the query", On("cddb query", {silent}), ready, 9},
            {"no closing line", On("cddb query", {half}), ready, 9},
            {"closed before the greeting", nullptr, closed, 17},
            {"closed instead of the hello answer", On("cddb hello", {closed}), ready, 17},
            {"closed in the middle of the list", On("cddb query", {halfClosed}), ready, 17},
    };
    for (const Case& c : cases) {
        LoopbackCddbServer server(c.script);
        server.greeting = c.greeting;
        server.Start();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(c.code, RunQuery(server, 300).code) << c.name;
        // The answer time-out here is 300 ms. The bound leaves room for a slow machine but lies
        // below the 5 s connect time-out, so waiting by the wrong limit would fail the test.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << c.name;
    }
}

// A server that keeps each answer within the answer time-out cannot make a
// read last longer than the lookup time-out: the greeting and every answer
// come 400 ms late (four answers), within a lookup of 5 s and of 1 s.
TEST(NetworkTagProvider, EveryAnswerInTimeStillEndsAtTheLookupDeadline)
{
    // The pause lies between the first character and the rest, so each answer begins at once but
    // is complete only after 400 ms.
    auto late = [](const std::string& text) { return Reply{{text.substr(0, 1), text.substr(1)}, 400}; };
    for (const auto& [lookupMs, code] : {std::pair{5000, 0}, std::pair{1000, 9}}) {
        LoopbackCddbServer server(Answering({{"cddb hello", late("200 hello and welcome\r\n")},
                                             {"proto", late("201 OK, CDDB protocol level now: 6\r\n")},
                                             {"cddb read", late("210 rock 0c07ce02\r\n" + kEntry + ".\r\n")}}));
        server.greeting = late("201 ready\r\n");
        server.Start();
        // The answer time-out of 1000 ms is well above 400 ms, so no single answer is late. The
        // four together take about 1600 ms, which fits into 5000 but not into 1000, where the read
        // ends with the time-out code 9.
        FreeDBSettings settings = Settings(server, 1000);
        settings.lookupTimeoutMs = lookupMs;
        NetworkTagProvider provider(settings);
        DiscEntry entry;
        EXPECT_EQ(code, provider.Read(KString("rock"), KString("0c07ce02"), &entry)) << lookupMs;
    }
}

TEST(NetworkTagProvider, ServerSettingErrors)
{
    // A loopback port nobody listens on.
    std::string refused;
    {
        // The socket is bound to port 0, so the system picks a free port. It never listens, and it
        // is closed again before the client tries to connect.
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        ASSERT_EQ(0, bind(s, reinterpret_cast<sockaddr*>(&address), size));
        // Only now is the chosen port known; it is written back into address in network byte
        // order.
        ASSERT_EQ(0, getsockname(s, reinterpret_cast<sockaddr*>(&address), &size));
        refused = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        close(s);
    }
    // A well-formed address that refuses the connection gives 15. The others give 12 because they
    // cannot be used as an address at all: 65536 is one above the highest port, and 0 is refused
    // as well.
    const std::vector<std::pair<std::string, int>> cases = {
            {refused, 15},       {"127.0.0.1:0", 12}, {"127.0.0.1:65536", 12}, {"127.0.0.1:", 12},
            {"127.0.0.1:x", 12}, {"[::1", 12},        {":8880", 12},           {"", 12},
    };
    for (const auto& [host, code] : cases) {
        FreeDBSettings settings;
        settings.serverHost = KString(host.c_str());
        NetworkTagProvider provider(settings);
        std::vector<MatchEntry> matches;
        bool multiple = false;
        EXPECT_EQ(code, provider.Query(kOffsets, kLength, &matches, &multiple)) << host;
    }
}

TEST(FreeDBTagProvider, MatchAndReadThroughTheCoreProvider)
{
    LoopbackCddbServer server;
    server.entry = kEntry;
    server.Start();
    std::unique_ptr<ITagProvider> provider = MakeFreeDBTagProvider(Settings(server));
    ASSERT_NE(nullptr, provider);
    // The frame offsets and the length are enough for a query; the lead-out offset is not filled
    // in.
    CDTOCMatchParam toc;
    toc.frameOffsets = kOffsets;
    toc.discLength = kLength;
    std::vector<std::unique_ptr<IMatch>> matches;
    ASSERT_TRUE(provider->Match(&toc, &matches));
    EXPECT_EQ(0, provider->LastError().Code());
    ASSERT_EQ(1u, matches.size());
    DiscEntry entry;
    // The match stays owned by the vector, so the vector must live until the read is done.
    ASSERT_TRUE(provider->Read(matches[0].get(), &entry));
    EXPECT_EQ(KString("Album"), entry.title);

    // Neither a table of contents nor a match of this provider.
    IMatchParam other;
    // The provider accepts the parameter through its base type, so the kind has to be checked at
    // run time. A wrong kind gives an internal error and must not be taken for a table of
    // contents.
    EXPECT_FALSE(provider->Match(&other, &matches));
    EXPECT_EQ(13, provider->LastError().Code());
    EXPECT_EQ(5, provider->LastError().Category());
    EXPECT_FALSE(provider->Read(nullptr, &entry));
    EXPECT_EQ(13, provider->LastError().Code());
}

TEST(FreeDBTagProvider, NoMatchAndServerErrorsBecomeTheLastError)
{
    LoopbackCddbServer server([](const std::string& line, Reply* reply) {
        if (line.rfind("cddb query", 0) == 0) {
            *reply = Say("202 No match\r\n");
            return true;
        }
        if (line.rfind("cddb read", 0) == 0) {
            *reply = Say("401 No such entry\r\n");
            return true;
        }
        return false;
    });
    server.Start();
    FreeDBTagProvider provider(std::make_unique<NetworkTagProvider>(Settings(server)));
    CDTOCMatchParam toc;
    toc.frameOffsets = kOffsets;
    toc.discLength = kLength;
    std::vector<std::unique_ptr<IMatch>> matches;
    // No match is reported as false with code 26, not as true with an empty list.
    EXPECT_FALSE(provider.Match(&toc, &matches));
    EXPECT_EQ(26, provider.LastError().Code());
    EXPECT_EQ(4, provider.LastError().Category());
    // The query above gave no match to read, so one is built by hand. Category and id are all that
    // a read sends; artist and title may be empty.
    FreeDBMatch match(MatchEntry{KString("rock"), KString("0c07ce02"), KString(""), KString("")});
    DiscEntry entry;
    EXPECT_FALSE(provider.Read(&match, &entry));
    EXPECT_EQ(29, provider.LastError().Code());
    EXPECT_EQ(3, provider.LastError().Category());
    EXPECT_EQ(KString("Given entry was not found."), provider.LastError().Text());
}

TEST(FreeDBTagProvider, WithoutACoreProviderEverythingIsAnInternalError)
{
    // A null core provider can be passed to the constructor; the error appears only when the
    // provider is used.
    FreeDBTagProvider provider(nullptr);
    CDTOCMatchParam toc;
    std::vector<std::unique_ptr<IMatch>> matches;
    EXPECT_FALSE(provider.Match(&toc, &matches));
    EXPECT_EQ(13, provider.LastError().Code());
}

}  // namespace
