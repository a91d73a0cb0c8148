// AnswerReader: reads the server's answers of one connection, each whole.
//
// An answer is its status line and, when the status code's second digit is
// 1 (CDDB protocol: more output follows), the lines after it up to and
// including the closing line ".". Lines end in CR LF, LF or CR. Bytes the
// server sent beyond an answer wait for the next one.
//
// Bounds: an answer must be shorter than 1 MiB (kMaxAnswerBytes) and have at
// most kMaxAnswerLines lines, else 18; it must be complete within the answer
// time-out, else 9; a NUL byte makes it illegal (5). The server's own errors
// (closed 17, failed 14) pass through.
#pragma once

#include <string>

#include "cddb/client/IFreeDBServer.h"
#include "foundation/KString.h"

class AnswerReader {
public:
    static constexpr std::size_t kMaxAnswerBytes = 1048576;
    static constexpr int kMaxAnswerLines = 65536;

    // lastDeadline: when the whole operation must be done, whatever each
    // answer's time-out leaves.
    AnswerReader(IFreeDBServer& server, int timeoutMs, FreeDBDeadline lastDeadline = FreeDBDeadline::max())
        : server_(server), timeoutMs_(timeoutMs), lastDeadline_(lastDeadline)
    {
    }

    // The next answer, decoded from UTF-8 (ill-formed sequences become
    // U+FFFD).
    KString ReadAnswer();
    // The deadline of what starts now: the time-out from now, at the latest
    // the operation's deadline.
    FreeDBDeadline DeadlineFromNow() const;

private:
    IFreeDBServer& server_;
    int timeoutMs_;
    FreeDBDeadline lastDeadline_;
    std::string buffer_;  // received and not yet handed out
};
