#include "foundation/ILogger.h"

void ILogger::BeginBlock(const KString& text) { BeginBlock(1, text); }

void ILogger::EndBlock() { EndBlock(1); }

void ILogger::LogValue(int level, const KString& name, const KString& value) { Log(level, name + " : " + value); }

void ILogger::LogValue(int level, const KString& name, double value)
{
    Log(level, name + KString::FromFormat(" : %f", value));
}

void ILogger::LogValue(int level, const KString& name, int value)
{
    Log(level, name + KString::FromFormat(" : %i", value));
}

void ILogger::LogValue(const KString& name, const KString& value) { LogValue(1, name, value); }

void ILogger::LogValue(const KString& name, double value) { LogValue(1, name, value); }

void ILogger::LogValue(const KString& name, int value) { LogValue(1, name, value); }

void ILogger::Log(const KString& text) { Log(1, text); }

void ILogger::LogFormatV(const char* format, va_list args) { LogFormatV(1, format, args); }

void ILogger::LogFormat(int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogFormatV(level, format, args);
    va_end(args);
}

void ILogger::LogFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogFormatV(1, format, args);
    va_end(args);
}

void ILogger::HexDump(const KString& title, const std::uint8_t* data, unsigned length)
{
    HexDump(1, title, data, length);
}

ILogger::~ILogger() = default;
