// ILogger: the interface through which the library writes its log.
//
// Every entry has a level; entries below the threshold (GetLevel) are dropped.
// Blocks group lines: a block's first line carries the time, the lines inside
// are indented by one TAB per open block. Formats are printf formats and are
// always literals; text from outside goes through Log(level, text) or as an
// argument of a literal format, never as a format itself.
//
// The operations are declared in their fixed order; the interface implements
// the convenience forms (level 1, values, variadic formats) in terms of the
// others.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "foundation/KString.h"

// The levels of log entries, lowest first. The threshold is Normal after
// creation, so Hidden entries (KLog's) are dropped unless it is lowered; the
// forms without a level log at Normal.
//   Hidden  details for debugging: the library's own names, the expected
//           answers of a drive (a blank disc without a table of contents).
//   Normal  the course of a job: settings, steps, progress.
//   Notice  a step worth seeing that is not a problem.
//   Warning something the host should know that did not fail the job (a file
//           left out of a project, a setting brought into range, a command a
//           drive refused).
//   Error   what failed the job or the call.
// A saved line at Warning reads "Warning: " and one at Error "Error: " after
// its time or indentation (unless its text begins with that word already),
// so the level of every line at Warning or above shows in the text.
namespace LogLevel {
constexpr int Hidden = 0;
constexpr int Normal = 1;
constexpr int Notice = 2;
constexpr int Warning = 3;
constexpr int Error = 4;
}  // namespace LogLevel

class ILogger {
public:
    virtual void Clear() = 0;
    // 0 saved (a regular file at the path replaced whole),
    // Result::CouldNotOpenFile (139) the file cannot be created or the path
    // names no regular file (a named pipe, a device, a folder, a link:
    // refused at once), Result::WriteError (142) it could not be written
    // whole (no file of the save is left).
    virtual int SaveToFile(const KString& path) = 0;
    virtual void BeginBlock(int level, const KString& text) = 0;
    virtual void BeginBlock(const KString& text);
    virtual void EndBlock(int level) = 0;
    virtual void EndBlock();
    virtual void LogValue(int level, const KString& name, const KString& value);  // name : value
    virtual void LogValue(int level, const KString& name, double value);          // name : %f
    virtual void LogValue(int level, const KString& name, int value);             // name : %i
    virtual void Log(int level, const KString& text) = 0;
    virtual void LogValue(const KString& name, const KString& value);
    virtual void LogValue(const KString& name, double value);
    virtual void LogValue(const KString& name, int value);
    virtual void Log(const KString& text);
    virtual void LogFormatV(int level, const char* format, va_list args) __attribute__((format(printf, 3, 0))) = 0;
    virtual void LogFormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    virtual void LogFormat(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    virtual void LogFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The title, then one row of upper-case hexadecimal digits per 16 bytes.
    virtual void HexDump(int level, const KString& title, const std::uint8_t* data, unsigned length) = 0;
    virtual void HexDump(const KString& title, const std::uint8_t* data, unsigned length);
    virtual ~ILogger();
    virtual int GetLevel() const = 0;
    virtual void SetLevel(int level) = 0;
};
