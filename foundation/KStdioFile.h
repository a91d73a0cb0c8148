// KStdioFile: a KFile with text lines.
//
// Text goes to and from the file in the local form of KString (UTF-8; bytes
// that are not UTF-8 are kept as the escape units U+DC80..U+DCFF and written
// back unchanged), so nothing read from a file is lost in conversion.
//
// A file opened without 'b' in its mode is a text file: ReadLine then drops
// the carriage return of a CR LF line end, as text streams do on Windows.
#pragma once

#include "foundation/KFile.h"

class KStdioFile : public KFile {
public:
    KStdioFile() = default;
    KStdioFile(const KString& path, const char* mode);

    bool Open(const KString& path, const char* mode) override;

    // Each returns a non-negative number on success and EOF on failure.
    virtual int WriteString(const char16_t* text);
    virtual int WriteString(const char* text);
    virtual int WriteString(const KString& text);
    // Reads one line of any length without its line end. True when a line
    // was read (an empty line too); false at the end of the file or on a
    // read error (the stream's error indicator then stays set).
    virtual bool ReadLine(KString& line);
    // Reads up to n - 1 UTF-16 units, stopping after a line feed, and
    // terminates them; null when nothing could be read.
    virtual char16_t* ReadString(char16_t* buffer, int n);
    // fgets: up to n - 1 bytes, stopping after a line feed.
    virtual char* ReadString(char* buffer, int n);

private:
    bool textMode_ = false;
};
