// Names of local users and groups that the admission program hands to the
// account tools.
#pragma once

#include <string_view>

// True for a name made only of the portable filename characters (A-Z, a-z,
// 0-9, '.', '_', '-'; POSIX.1-2017 3.282) and not starting with '-', the
// POSIX form of a user name (3.437), optionally ending in one '$' (machine
// accounts); 1 to 32 bytes, not "." or "..", not all digits (a number would
// be taken as an id). Such a name can never be read as an option or a path by
// groupadd, groupdel or gpasswd.
bool IsValidAccountName(std::string_view name);
