/*
 * Cheap rules on length, first character and reserved names run first; the character test then
 * works on the name without one trailing '$'.
 */
#include "admission/AccountName.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr std::size_t kMaxNameLength = 32;

bool IsPortableCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

}  // namespace

bool IsValidAccountName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxNameLength || name.front() == '-' || name == "." || name == "..")
        return false;
    std::string_view body = name.back() == '$' ? name.substr(0, name.size() - 1) : name;
    if (body.empty() || !std::all_of(body.begin(), body.end(), IsPortableCharacter))
        return false;
    // Tested without the '$', so "123$" is refused just like "123".
    return !std::all_of(body.begin(), body.end(), [](char c) { return c >= '0' && c <= '9'; });
}
