// The parser of a CD database entry: the answer to "cddb read" in the xmcd
// text format, its status line first and its closing "." last.
#pragma once

#include "cddb/records/TagRecords.h"
#include "foundation/KString.h"

// Reads answer into *entry through the reader chain of MakeEntryReaders
// (EntryReaders.h): true. A malformed line throws FDBException with the
// client's error 5; *entry is then left as it was.
bool ParseEntry(const KString& answer, DiscEntry* entry);
