/*
 * Scans the INI file line by line on each call, tracking whether the current section is the wanted
 * one, and stops at the first matching key.
 */
#include "admission/PrivateProfile.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <fstream>

#include "foundation/KConfigContainer.h"

namespace {

bool EqualNoCase(const std::string& a, const std::string& b)
{
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

int LeadingNumber(const std::string& text)
{
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        // Capping at each digit keeps the product within long long however long the number is.
        // "12abc" gives 12, "-5" gives 0 and "99999999999" gives INT_MAX.
        value = std::min<long long>(value * 10 + (c - '0'), INT_MAX);
    }
    return static_cast<int>(value);
}

}  // namespace

int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue, const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    bool inSection = false;
    while (std::getline(file, line)) {
        // getline leaves the carriage return of files with Windows line ends.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        line = TrimConfigLine(line);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            std::size_t end = line.find(']');
            // A header without a closing bracket matches no section, so the keys below it are
            // ignored.
            inSection = end != std::string::npos && EqualNoCase(TrimConfigLine(line.substr(1, end - 1)), section);
            continue;
        }
        std::size_t equals = line.find('=');
        if (inSection && equals != std::string::npos && EqualNoCase(TrimConfigLine(line.substr(0, equals)), key))
            return LeadingNumber(TrimConfigLine(line.substr(equals + 1)));
    }
    return defaultValue;
}
