// The "System information" block that the session writes to the log at start.
#pragma once

class ILogger;

// At level 1: the block title, the operating system as uname -srvm shows it,
// and the number of online processors with the architecture and processor
// type of the machine.
void LogSystemInformation(ILogger* logger);
