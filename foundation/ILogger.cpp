/*
 * Turns the convenience calls into the few operations an implementation has to supply. A form
 * without a level goes on at LogLevel::Normal, a value is joined to its name as one text for Log,
 * and the variadic forms gather their arguments for LogFormatV. No level is tested here, so
 * dropping entries is left to the implementation.
 */
#include "foundation/ILogger.h"

void ILogger::BeginBlock(const KString& text) { BeginBlock(LogLevel::Normal, text); }

void ILogger::EndBlock() { EndBlock(LogLevel::Normal); }

void ILogger::LogValue(int level, const KString& name, const KString& value) { Log(level, name + " : " + value); }

void ILogger::LogValue(int level, const KString& name, double value)
{
    // %f prints six decimals: 2.5 under the name Speed gives "Speed : 2.500000".
    Log(level, name + KString::FromFormat(" : %f", value));
}

void ILogger::LogValue(int level, const KString& name, int value)
{
    Log(level, name + KString::FromFormat(" : %i", value));
}

void ILogger::LogValue(const KString& name, const KString& value) { LogValue(LogLevel::Normal, name, value); }

void ILogger::LogValue(const KString& name, double value) { LogValue(LogLevel::Normal, name, value); }

void ILogger::LogValue(const KString& name, int value) { LogValue(LogLevel::Normal, name, value); }

void ILogger::Log(const KString& text) { Log(LogLevel::Normal, text); }

void ILogger::LogFormatV(const char* format, va_list args) { LogFormatV(LogLevel::Normal, format, args); }

void ILogger::LogFormat(int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogFormatV(level, format, args);
    // LogFormatV may have used args up, so only va_end may follow it.
    va_end(args);
}

void ILogger::LogFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogFormatV(LogLevel::Normal, format, args);
    va_end(args);
}

void ILogger::HexDump(const KString& title, const std::uint8_t* data, unsigned length)
{
    HexDump(LogLevel::Normal, title, data, length);
}

ILogger::~ILogger() = default;
