/*
 * Moves text between a stdio stream and UTF-16 strings. Wide and KString output is encoded to the
 * local form and ends in one fputs call, while input is decoded a whole line at a time or sequence
 * by sequence into the caller's buffer. Open settles the text mode before the base class opens the
 * stream, and only ReadLine consults it.
 */
#include "foundation/KStdioFile.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/FileSizeSignalBlock.h"
#include "foundation/Utf8Codec.h"

namespace {

// The number of bytes a UTF-8 sequence starting with this byte claims (1 for
// a byte that cannot start one).
std::size_t SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    // C0, C1 and F5 upward end here too, since no valid sequence starts with them.
    return 1;
}

}  // namespace

KStdioFile::KStdioFile(const KString& path, const char* mode) { KStdioFile::Open(path, mode); }

bool KStdioFile::Open(const KString& path, const char* mode)
{
    textMode_ = mode != nullptr && std::strchr(mode, 'b') == nullptr;
    return KFile::Open(path, mode);
}

int KStdioFile::WriteString(const char16_t* text)
{
    if (text == nullptr)
        return EOF;
    return WriteString(KString(text));
}

int KStdioFile::WriteString(const char* text)
{
    if (stream_ == nullptr || text == nullptr)
        return EOF;
    const FileSizeSignalBlock noSignal;  // see KFile::Write
    return std::fputs(text, stream_);
}

// fputs stops at the first 0 byte, so a 0 unit inside the text ends the output.
int KStdioFile::WriteString(const KString& text) { return WriteString(text.GetAnsi()); }

bool KStdioFile::ReadLine(KString& line)
{
    line = u"";
    if (stream_ == nullptr)
        return false;
    char* bytes = nullptr;
    std::size_t capacity = 0;
    // getline may allocate even when it fails, so both exits free the buffer.
    ssize_t count = getline(&bytes, &capacity, stream_);
    if (count <= 0) {
        std::free(bytes);
        return false;
    }
    std::size_t length = static_cast<std::size_t>(count);
    // Text mode turns "ab\r\n" into "ab"; a carriage return ending a last line without a line feed
    // stays.
    if (bytes[length - 1] == '\n') {
        --length;
        if (textMode_ && length > 0 && bytes[length - 1] == '\r')
            --length;
    }
    line = KString(std::u16string_view(DecodeLocal(bytes, length)));
    std::free(bytes);
    return true;
}

char16_t* KStdioFile::ReadString(char16_t* buffer, int n)
{
    if (stream_ == nullptr || buffer == nullptr || n <= 0)
        return nullptr;
    std::size_t room = static_cast<std::size_t>(n) - 1;
    std::size_t count = 0;
    bool readAny = false;
    while (count < room) {
        int lead = std::getc(stream_);
        if (lead == EOF)
            break;
        // A sequence of k bytes never gives more than k units; stop before
        // one that might not fit.
        std::size_t want = SequenceLength(static_cast<unsigned char>(lead));
        // With room for 2 units, a lead byte claiming 4 goes back for the next call.
        if (want > room - count) {
            std::ungetc(lead, stream_);
            break;
        }
        readAny = true;
        char sequence[4] = {static_cast<char>(lead)};
        std::size_t have = 1;
        while (have < want) {
            int next = std::getc(stream_);
            if (next == EOF)
                break;
            // This byte starts the next sequence: C3 41 is decoded as C3 alone, then 41. At most
            // one byte is pushed back before the next read, which is all ungetc guarantees.
            if ((next & 0xC0) != 0x80) {
                std::ungetc(next, stream_);
                break;
            }
            sequence[have++] = static_cast<char>(next);
        }
        count += Utf8ToUtf16(buffer + count, sequence, have, true);
        if (lead == '\n')
            break;
    }
    if (!readAny)
        return nullptr;
    buffer[count] = u'\0';
    return buffer;
}

char* KStdioFile::ReadString(char* buffer, int n)
{
    if (stream_ == nullptr || buffer == nullptr || n <= 0)
        return nullptr;
    return std::fgets(buffer, n, stream_);
}
