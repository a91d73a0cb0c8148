// KLogger: the one process-wide log of the library.
//
// Lines are UTF-8 and end in CR LF. The first line of the log (after creation
// and after Clear) carries the local date: "%H:%M:%S Date: %Y-%m-%d". A line
// outside any block starts with the local time as "%H:%M:%S "; inside blocks
// it starts with one TAB per open block instead. After that, a line at
// Warning or above carries the word of its level (LogLevel). Blocks are per thread: the lines of a thread's open blocks
// are gathered apart and appended to the log in one piece when the outermost
// block ends, so blocks of different threads never interleave and no lock is
// held while the caller's code runs. A line that another thread logs outside
// any block of its own is a time-stamped line of its own.
//
// BeginBlock and EndBlock pair by nesting: an EndBlock closes the innermost
// BeginBlock of its thread whatever level it is given, and one without an
// open block does nothing. A BeginBlock below the threshold writes nothing
// and indents nothing.
//
// The log is bounded (BoundedLog): an entry (a line, or a block's lines) that
// would take it past its size limit first drops its oldest entries, whole,
// a quarter of the limit at a time; the date line and the lines the owner
// keeps at the head (KeepLinesAtHead: the session's start) stay. A saved
// log that lost entries has one marker line where they were, right after
// its head: "Log size limit reached: <n> lines (<m> bytes) were dropped
// here", time-stamped with the last drop. An entry larger than a quarter of
// the limit keeps its first lines, and a marker line of the same words in
// place of the rest. Each quarter of the log is kept in memory up to its
// first mebibyte, then in a temporary file (LogStore).
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "foundation/BoundedLog.h"
#include "foundation/ILogger.h"
#include "foundation/KMutex.h"
#include "foundation/LogStore.h"

class KLogger : public ILogger {
public:
    static constexpr std::size_t kDefaultSizeLimit = std::size_t(32) << 20;

    // The logger of the process: created on first use, never destroyed.
    static KLogger* Instance();

    // memoryLimit: the bytes of each quarter of the log kept in memory
    // before they move to a file.
    explicit KLogger(std::size_t sizeLimit = kDefaultSizeLimit,
                     std::size_t memoryLimit = LogStore::kDefaultMemoryLimit);
    ~KLogger() override;
    KLogger(const KLogger&) = delete;
    KLogger& operator=(const KLogger&) = delete;

    using ILogger::BeginBlock;
    using ILogger::EndBlock;
    using ILogger::HexDump;
    using ILogger::Log;
    using ILogger::LogFormatV;

    void Clear() override;
    int SaveToFile(const KString& path) override;
    void BeginBlock(int level, const KString& text) override;
    void EndBlock(int level) override;
    void Log(int level, const KString& text) override;
    void LogFormatV(int level, const char* format, va_list args) override __attribute__((format(printf, 3, 0)));
    void HexDump(int level, const KString& title, const std::uint8_t* data, unsigned length) override;
    int GetLevel() const override;
    void SetLevel(int level) override;

    // The lines logged so far (since creation or Clear) stay when older lines
    // are dropped: on the first call only, while none has been dropped yet
    // and when they take at most an eighth of the size limit. The date line
    // stays in every case.
    void KeepLinesAtHead();

private:
    // Appends an entry of whole lines to the log.
    void Append(const std::string& entry);
    // Log without the word of the level (the rows of a hexadecimal dump).
    void LogLine(int level, const KString& text);

    const std::uint64_t id_;  // tells loggers apart in the per-thread state
    const std::size_t entryLimit_;  // the bytes of an entry's lines before the rest are dropped
    const std::size_t headLimit_;   // the most bytes KeepLinesAtHead keeps
    KMutex lock_;                   // guards store_, lastDrop_ and headKept_; nothing that logs is called under it
    BoundedLog store_;
    std::string lastDrop_;   // the time stamp of the last drop
    bool headKept_ = false;  // KeepLinesAtHead was called
    std::atomic<int> level_{1};
};

// The text as a line of the log shows it, so that whatever a text holds
// (a file name with a line break or a terminal's escape sequence) stays
// within its one line and reaches a viewer as plain characters: a control
// character (U+0000-U+001F but TAB, U+007F, U+0080-U+009F) is written as
// "\xNN" for each byte of its UTF-8 form ("\x0A", "\x1B", "\xC2\x85"),
// and each byte of a local name that is no UTF-8 (kept as U+DC80-U+DCFF) as
// "\xNN" of that byte ("caf\xE9.txt"). Everything else, the backslash too,
// stays as it is, so an ordinary path reads as it is named. TAB stays: the
// log's own indentation and the columns of its tables are TABs.
KString LogLineText(const KString& text);

// Log through the process-wide logger. The formats are literals; KLog logs at
// level 0, which the default threshold drops.
void KLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void KLogLevel(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Logs a ready text as it is (never taken as a format).
void KLogText(int level, const KString& text);
