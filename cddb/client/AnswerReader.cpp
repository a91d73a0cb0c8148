/*
 * Cuts a server's byte stream into answers. ReadAnswer takes whole lines out of buffer_ and
 * receives more bytes only when no complete line is left. An answer is one status line, or a
 * status line and the lines after it up to a lone dot. Bytes behind the answer stay in buffer_ for
 * the next call, so calls must follow the order of the answers.
 */
#include "cddb/client/AnswerReader.h"

#include <algorithm>
#include <cstring>

#include "cddb/client/FreeDBError.h"

namespace {

bool IsBreak(char c) { return c == '\r' || c == '\n'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A status line whose code says that more lines follow.
bool OpensMoreLines(const char* line, std::size_t length)
{
    // The middle digit decides: 210 opens more lines, 200 stands alone.
    return length >= 3 && IsDigit(line[0]) && line[1] == '1' && IsDigit(line[2]);
}

}  // namespace

FreeDBDeadline AnswerReader::DeadlineFromNow() const
{
    const auto now = std::chrono::steady_clock::now();
    // The earlier limit wins, so one answer's timeout can't run past lastDeadline_.
    if (lastDeadline_ - now < std::chrono::milliseconds(timeoutMs_))
        return lastDeadline_;
    return now + std::chrono::milliseconds(timeoutMs_);
}

KString AnswerReader::ReadAnswer()
{
    // Taken once for the whole answer, so bytes that trickle in don't restart the timeout.
    const FreeDBDeadline deadline = DeadlineFromNow();
    std::size_t start = 0;  // the status line's first byte, once found
    std::size_t scan = 0;   // the next line's first byte
    bool haveStatus = false;
    bool moreLines = false;
    bool afterCR = false;  // the last line ended in CR: an LF next belongs to it
    int lines = 0;
    for (;;) {
        // Whole lines from scan on.
        for (;;) {
            // CR and LF may arrive in separate chunks; afterCR stays set until a byte follows,
            // else the late LF would count as an empty line.
            if (afterCR && scan < buffer_.size()) {
                afterCR = false;
                if (buffer_[scan] == '\n')
                    ++scan;
            }
            if (!haveStatus) {
                // Breaks left over from the previous answer.
                while (scan < buffer_.size() && IsBreak(buffer_[scan]))
                    ++scan;
                start = scan;
            }
            const std::size_t end = buffer_.find_first_of("\r\n", scan);
            // scan stays at the unfinished line, which is searched again after the next chunk.
            if (end == std::string::npos)
                break;
            if (++lines > kMaxAnswerLines)
                throw FDBException(FreeDBErrorCode::AnswerTooBig);
            const char* line = buffer_.data() + scan;
            const std::size_t length = end - scan;
            bool complete = false;
            if (!haveStatus) {
                haveStatus = true;
                moreLines = OpensMoreLines(line, length);
                complete = !moreLines;
            } else {
                complete = length == 1 && line[0] == '.';
            }
            afterCR = buffer_[end] == '\r';
            scan = end + 1;
            if (!complete)
                continue;
            if (afterCR && scan < buffer_.size() && buffer_[scan] == '\n')
                ++scan;
            // An answer of exactly kMaxAnswerBytes is already refused.
            if (scan - start >= kMaxAnswerBytes)
                throw FDBException(FreeDBErrorCode::AnswerTooBig);
            if (std::memchr(buffer_.data() + start, '\0', scan - start) != nullptr)
                throw FDBException(FreeDBErrorCode::IllegalAnswer);
            KString answer = KString::FromUtf8(buffer_.data() + start, scan - start);
            buffer_.erase(0, scan);
            return answer;
        }
        if (buffer_.size() >= kMaxAnswerBytes)
            throw FDBException(FreeDBErrorCode::AnswerTooBig);
        char chunk[16384];
        // The check above keeps room at one or more.
        const std::size_t room = std::min(sizeof(chunk), kMaxAnswerBytes - buffer_.size());
        const std::size_t n = server_.Receive(chunk, room, deadline);
        buffer_.append(chunk, n);
    }
}
