/*
 * Finds a code's name through a switch expanded from QLN_RESULT_CODES; unlisted codes give null.
 */
#include "foundation/ResultCode.h"

namespace Result {

const char* Name(int code)
{
    switch (code) {
#define QLN_RESULT_CASE(name, value) \
    case value:                      \
        return #name;
        QLN_RESULT_CODES(QLN_RESULT_CASE)
#undef QLN_RESULT_CASE
    }
    return nullptr;
}

}  // namespace Result
