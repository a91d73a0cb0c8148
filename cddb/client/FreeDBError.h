// The errors of the CD database client: its own table of codes with their
// texts and categories, the error object a provider keeps, and the exception
// thrown inside the client.
//
// Categories: 0 success, 2 connection, 3 server, 4 no match, 5 internal;
// category 1 belongs to the match dialog (no match parameter could be built).
// CategoryToResultCode turns a category into the library's result code.
#pragma once

#include <memory>

#include "foundation/KString.h"

namespace FreeDBErrorCode {
// clang-format off
enum Code : int {
    Ok = 0,
    NoConnection = 1,
    SendFailed = 2,
    ReceiveFailed = 3,
    AnswerWithoutCode = 4,
    IllegalAnswer = 5,
    CgiError = 6,
    ServerInternalError = 7,
    CommandSyntaxError = 8,
    Timeout = 9,
    SocketsStartFailed = 10,
    NameLookupFailed = 11,
    HostNotFound = 12,
    InternalError = 13,
    ConnectionError = 14,
    ConnectFailed = 15,
    AlreadyConnected = 16,
    ConnectionClosed = 17,
    AnswerTooBig = 18,
    PermissionDenied = 19,
    ServerLoadTooHigh = 20,
    TooManyUsers = 21,
    NoProtocolLevel6 = 22,
    DiscIdRequestFailed = 23,
    CorruptedEntry = 24,
    SocketsShutdownFailed = 25,
    NoMatch = 26,
    Unimplemented = 27,
    CloseFailed = 28,
    EntryNotFound = 29,
    ReadFailed = 30,
    Cancelled = 31,
};
// clang-format on
}  // namespace FreeDBErrorCode

// The text of a client error code ("Unknown error." for any other code).
KString FreeDBErrorText(int code);
// The category of a client error code (5 for any other code).
int FreeDBErrorCategory(int code);
// The result code of a category: 0 -> 0, 1 -> 177, 2 -> 178, 3 -> 179,
// 4 -> 180, any other -> 181.
int CategoryToResultCode(int category);

class IDBError {
public:
    virtual int Category() const = 0;
    virtual int Code() const = 0;
    virtual KString Text() const = 0;
    virtual ~IDBError() = default;
    virtual std::unique_ptr<IDBError> Clone() const = 0;
};

class FreeDBError : public IDBError {
public:
    explicit FreeDBError(int code = FreeDBErrorCode::Ok) : code_(code) {}

    int Category() const override { return FreeDBErrorCategory(code_); }
    int Code() const override { return code_; }
    KString Text() const override { return FreeDBErrorText(code_); }
    std::unique_ptr<IDBError> Clone() const override { return std::make_unique<FreeDBError>(code_); }
    void SetCode(int code) { code_ = code; }

private:
    int code_;
};

// Thrown inside the client with a code of the table; the core provider's
// operations catch it and answer its code.
class FDBException {
public:
    explicit FDBException(int code) : code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};
