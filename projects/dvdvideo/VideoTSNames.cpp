/*
 * Accepts or refuses a file name for a VIDEO_TS folder by comparing an upper-cased copy with fixed
 * names and one pattern.
 */
#include "projects/dvdvideo/VideoTSNames.h"

#include <cctype>
#include <string>

namespace Projects {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsVideoTSName(const KString& name)
{
    std::string text = name.ToUtf8();
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (text == "VIDEO_TS.IFO" || text == "VIDEO_TS.VOB" || text == "VIDEO_TS.BUP")
        return true;
    // The length test comes first and keeps the indexes inside the text: VTS_01_1.VOB has twelve
    // characters, with digits at 4, 5 and 7.
    if (text.size() != 12 || text.compare(0, 4, "VTS_") != 0 || !IsDigit(text[4]) || !IsDigit(text[5]) ||
        text[6] != '_' || !IsDigit(text[7]))
        return false;
    const std::string extension = text.substr(8);
    return extension == ".VOB" || extension == ".BUP" || extension == ".IFO";
}

}  // namespace Projects
