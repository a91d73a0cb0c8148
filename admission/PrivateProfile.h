// Reading an integer from an INI file such as "settings.ini" by the rules of
// GetPrivateProfileInt: section and key names match without regard to case,
// lines starting with ';' or '#' are comments, and the value is the decimal
// number at the start of the text after '=' (0 when it does not start with a
// digit).
#pragma once

#include <string>

// The value of key in [section] of the file, or defaultValue when the file,
// the section or the key is missing.
int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue, const std::string& path);
