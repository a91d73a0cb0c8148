// KException: the one exception thrown below the session object: a result
// code of the library (Result::Code) and a message (often empty). Thrown by
// value, caught by reference; the session turns the code into the exported
// function's result. A code whose text has a placeholder may carry the
// argument that fills it; a layout that passes the last sector address,
// the sectors it counted (TooMuchData).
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

    // Result::TooMuchDataForMode (145) for a session whose layout passes the
    // last sector address (2^32 sectors), with the sectors it takes as far as
    // they were counted, which the project reports with the medium's room.
    static KException TooMuchData(std::uint64_t sectors)
    {
        KException e(Result::TooMuchDataForMode, KString("Too much data for this mode"));
        e.sectors_ = sectors;
        return e;
    }

    int GetCode() const { return code_; }
    const KString& GetMessage() const { return message_; }
    const KString& GetArgument() const { return argument_; }
    // TooMuchData's sectors; 0 for any other.
    std::uint64_t GetSectors() const { return sectors_; }

private:
    int code_ = Result::GeneralError;
    KString message_;
    KString argument_;
    std::uint64_t sectors_ = 0;
};
