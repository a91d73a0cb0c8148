// KException: the one exception thrown below the session object: a result
// code of the library (Result::Code) and a message (often empty). Thrown by
// value, caught by reference; the session turns the code into the exported
// function's result.
#pragma once

#include "foundation/KString.h"
#include "foundation/ResultCode.h"

class KException {
public:
    KException() = default;
    explicit KException(int code, KString message = KString()) : code_(code), message_(std::move(message)) {}

    int GetCode() const { return code_; }
    const KString& GetMessage() const { return message_; }

private:
    int code_ = Result::GeneralError;
    KString message_;
};
