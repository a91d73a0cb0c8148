/*
 * Maps client error codes to texts and categories, and categories to the library's result codes.
 * One table serves both lookups, and Row is the sole way into it, so a code outside the table gets
 * the fallback text and category instead of a read past its end. For example, code 26 has category
 * 4, which becomes TagsNoMatch.
 */
#include "cddb/client/FreeDBError.h"

#include <iterator>

#include "foundation/ResultCode.h"

namespace {

struct ErrorRow {
    const char16_t* text;
    int category;
};

// Indexed by code.
constexpr ErrorRow kErrors[] = {
        {u"Ok.", 0},
        {u"No connection was established.", 2},
        {u"Fail during sending command to server.", 2},
        {u"Fail receiving answer from server.", 3},
        {u"Server have send answer without code.", 3},
        {u"Server have send illegal answer.", 3},
        {u"CGI error.", 3},
        {u"Server internal error.", 3},
        {u"Command syntax error. Please, send a report to developers.", 5},
        {u"Timeuot reached.", 5},
        {u"Error starting sockets library.", 5},
        {u"DNS name lookup failed.", 2},
        {u"Server host not found.", 2},
        {u"Internal error. Please send a report to developers.", 5},
        {u"Connection error. Check your connection and try again.", 2},
        {u"Attempt to connect failed. Please, check your connection.", 2},
        {u"Allready connected when trying to connect.", 5},
        {u"Connection was closed.", 2},
        {u"Very big answer received from server. Looks like an error.", 3},
        {u"Permission denied.", 5},
        {u"Server load too high. Try to reconnect later, please.", 2},
        {u"Too many users. Try to reconnect later, please.", 2},
        {u"Current FreeDB server does not support CDDB v6 protocol.", 3},
        {u"Failed to request disc id from server.", 3},
        {u"Corrupted database entry was queried.", 3},
        {u"Error shutting down sockets library.", 5},
        {u"No matches found for this disc.", 4},
        {u"Unimplemented feature wac called.", 3},
        {u"Failed to close connection.", 5},
        {u"Given entry was not found.", 3},
        {u"Failed to read an entry.", 3},
        {u"Cancelled by user.", 3},
};
// Checks the number of rows only: Cancelled is 31, so there must be 32. The order is not checked,
// so a new code needs its row at the index equal to its value.
static_assert(std::size(kErrors) == FreeDBErrorCode::Cancelled + 1, "one row per client error code");

constexpr int kUnknownCategory = 5;

// Null for a code without a row; each caller supplies its own fallback. The pointer leads into the
// constant table and stays valid.
const ErrorRow* Row(int code)
{
    return code >= 0 && code < static_cast<int>(std::size(kErrors)) ? &kErrors[code] : nullptr;
}

}  // namespace

KString FreeDBErrorText(int code)
{
    const ErrorRow* row = Row(code);
    return KString(row != nullptr ? row->text : u"Unknown error.");
}

int FreeDBErrorCategory(int code)
{
    const ErrorRow* row = Row(code);
    return row != nullptr ? row->category : kUnknownCategory;
}

// Category 5 has no case of its own: it shares the default with unknown values. Timeout (9), for
// instance, is in category 5 and so ends as TagsInternalError.
int CategoryToResultCode(int category)
{
    switch (category) {
    case 0:
        return Result::Success;
    case 1:
        return Result::TagsRequestError;
    case 2:
        return Result::TagsConnectionError;
    case 3:
        return Result::TagsServerError;
    case 4:
        return Result::TagsNoMatch;
    default:
        return Result::TagsInternalError;
    }
}
