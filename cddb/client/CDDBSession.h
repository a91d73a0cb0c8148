// CDDBSession: the CDDB protocol on one connection: the server's greeting,
// "cddb hello", "proto 6", then "discid" and "cddb query", or "cddb read".
// Each command is one line ending in LF; each answer is read whole
// (AnswerReader). Failures throw FDBException with the client's codes.
//
// Answer codes that mean the same after any command: 402 gives 7, 408 gives
// 6, 500 gives 8, 530 gives 9; an answer without a three-digit code gives 4.
// A 409 (no handshake) answer to a query or read is met with a new hello and
// the command again, at most kMaxHandshakeRetries times; a server that keeps
// answering 409 gives 5.
#pragma once

#include <cstdint>
#include <vector>

#include "cddb/client/AnswerReader.h"
#include "cddb/client/IFreeDBServer.h"
#include "cddb/records/TagRecords.h"
#include "foundation/KString.h"

// The answer code at the start of an answer (see above).
int ParseResponseCode(const KString& answer);

// One match line of a query answer, "category discid artist / title".
MatchEntry ReadMatchLine(const KString& line);

class CDDBSession {
public:
    static constexpr int kMaxHandshakeRetries = 3;

    struct Identity {
        KString userName;
        KString clientHost;
        KString clientName;
        KString clientVersion;
    };

    // Throws FreeDBErrorCode::NoConnection (1) when the server is not
    // connected. The server is not owned. Each answer (and the command before
    // it) must arrive within the answer time-out, and all of them before the
    // deadline, else FreeDBErrorCode::Timeout (9).
    CDDBSession(IFreeDBServer& server, const Identity& identity, int answerTimeoutMs,
                FreeDBDeadline deadline = FreeDBDeadline::max());

    // The greeting: 200 or 201 (201 noted); 432 gives
    // FreeDBErrorCode::PermissionDenied (19), 433 TooManyUsers (21), 434
    // ServerLoadTooHigh (20).
    bool ReadGreeting();
    // "cddb hello": true for 200, false for 431.
    bool Hello();
    // "proto 6": 200, 201 and 502 accepted; 501 gives
    // FreeDBErrorCode::NoProtocolLevel6 (22).
    bool SetProtocolLevel();
    // "discid": the disc id the server computes for the table of contents
    // (FreeDBErrorCode::DiscIdRequestFailed (23) when a 200 answer holds no
    // eight-digit hexadecimal id).
    KString DiscId(const std::vector<std::int32_t>& frameOffsets, std::int32_t discLength);
    // "discid", then "cddb query" with the server's disc id: false when the
    // server has no match (202); 403 gives FreeDBErrorCode::CorruptedEntry
    // (24). The matches in the server's order; *multiple for a list answer
    // (210 exact, 211 inexact).
    bool Query(const std::vector<std::int32_t>& frameOffsets, std::int32_t discLength, std::vector<MatchEntry>* matches,
               bool* multiple);
    // "cddb read": the entry (210), parsed; 401 gives
    // FreeDBErrorCode::EntryNotFound (29). A category or disc id that is not
    // one printable word gives FreeDBErrorCode::InternalError (13) before
    // anything is sent.
    bool Read(const KString& category, const KString& discId, DiscEntry* entry);

    bool GreetedReadOnly() const { return greetedWith201_; }
    bool ProtocolLevel6() const { return protocolLevel6_; }

private:
    // Sends one command line and reads its whole answer.
    KString Command(const KString& line);
    // The answer to a 409: a new hello; 14 when it is refused, 5 when the
    // retries are used up.
    void Rehandshake(int* retries);

    IFreeDBServer& server_;
    Identity identity_;
    AnswerReader reader_;
    bool greetedWith201_ = false;
    bool protocolLevel6_ = false;
};
