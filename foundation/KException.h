// KException: the one exception thrown below the session object: a result
// code of the library (Result::Code) and a message (often empty). Thrown by
// value, caught by reference; the session turns the code into the exported
// function's result. A code whose text has a placeholder may carry the
// argument that fills it; a session too large for its room, the sectors of
// file data that must go (TooMuchData).
#pragma once

#include <cstdint>

#include "foundation/KString.h"
#include "foundation/ResultCode.h"

class KException {
public:
    KException() = default;
    explicit KException(int code, KString message = KString()) : code_(code), message_(std::move(message)) {}

    // A code whose text takes one narrow text (a file name, a command, a
    // field: "Invalid command \"%hs\"") with that text, which the event sink
    // fills in wherever it reports the code's text.
    static KException WithArgument(int code, KString argument)
    {
        KException e(code);
        e.argument_ = std::move(argument);
        return e;
    }

    // Result::TooMuchDataForMode (145) for a session that does not fit the
    // room it was laid out for, with the sectors of its files' data that must
    // go (over, above 0), which the project reports with the medium's room.
    static KException TooMuchData(std::uint64_t over)
    {
        KException e(Result::TooMuchDataForMode, KString("Too much data for this mode"));
        e.over_ = over;
        return e;
    }

    int GetCode() const { return code_; }
    const KString& GetMessage() const { return message_; }
    const KString& GetArgument() const { return argument_; }
    // TooMuchData's sectors that must go; 0 for any other.
    std::uint64_t GetSectorsOver() const { return over_; }

private:
    int code_ = Result::GeneralError;
    KString message_;
    KString argument_;
    std::uint64_t over_ = 0;
};
