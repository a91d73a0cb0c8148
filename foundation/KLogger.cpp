#include "foundation/KLogger.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "foundation/FileSizeSignalBlock.h"
#include "foundation/JobDescriptors.h"
#include "foundation/KFile.h"
#include "foundation/KFileReplacement.h"
#include "foundation/KTime.h"
#include "foundation/ResultCode.h"
#include "foundation/Utf8Codec.h"

namespace {

// The marker of lines the size limit dropped, where they were.
std::string DropText(std::uint64_t lines, std::uint64_t bytes)
{
    return "Log size limit reached: " + std::to_string(lines) + (lines == 1 ? " line (" : " lines (") +
           std::to_string(bytes) + " bytes) were dropped here";
}

// The lines of one entry of the log, up to a limit: the lines past it are
// counted, and told by a marker line at the entry's end.
class EntryLines {
public:
    void Add(std::string line, std::size_t limit)
    {
        if (droppedLines_ == 0 && line.size() <= limit - std::min(limit, lines_.size())) {
            lines_ += line;
            return;
        }
        droppedLines_ += 1;
        droppedBytes_ += line.size();
    }

    // The entry; a marker at depth (of the entry's first line) + 1, or at
    // depth 0 for a single line, closes one that lost lines.
    std::string Finish(int depth);

private:
    std::string lines_;
    std::uint64_t droppedLines_ = 0;
    std::uint64_t droppedBytes_ = 0;
};

// The open blocks of one thread on one logger.
struct ThreadBlocks {
    std::uint64_t logger = 0;
    std::vector<bool> opened;  // per open BeginBlock: true when it was logged
    int depth = 0;             // the logged ones
    EntryLines lines;          // their lines, waiting for the outermost EndBlock
};

thread_local std::vector<ThreadBlocks> t_blocks;

std::atomic<std::uint64_t> g_nextLoggerId{1};

ThreadBlocks* FindThreadBlocks(std::uint64_t logger)
{
    for (ThreadBlocks& blocks : t_blocks) {
        if (blocks.logger == logger)
            return &blocks;
    }
    return nullptr;
}

void DropThreadBlocks(std::uint64_t logger)
{
    std::erase_if(t_blocks, [logger](const ThreadBlocks& blocks) { return blocks.logger == logger; });
}

// The local time of now; empty when it cannot be formatted.
std::string TimePrefix() { return KTime::Now().Format("%H:%M:%S ").ToUtf8(); }

// The first line of every log: the local date, so that the times of the
// lines that follow have a day.
std::string DateLine() { return KTime::Now().Format("%H:%M:%S Date: %Y-%m-%d").ToUtf8() + "\r\n"; }

bool BeginsWith(const KString& text, const char* word)
{
    const std::u16string_view units = text.View();
    for (std::size_t i = 0; word[i] != '\0'; ++i) {
        if (i >= units.size() || units[i] != static_cast<char16_t>(word[i]))
            return false;
    }
    return true;
}

// The text with the word of its level in front, for a level at Warning or
// above whose text does not begin with that word already.
KString Marked(int level, const KString& text)
{
    const char* word = level >= LogLevel::Error ? "Error" : level >= LogLevel::Warning ? "Warning" : nullptr;
    if (word == nullptr || BeginsWith(text, word))
        return text;
    return KString(word) + ": " + text;
}

// A unit that LogLineText writes as "\xNN".
bool IsEscapedInLog(char16_t unit)
{
    return (unit < 0x20 && unit != u'\t') || (unit >= 0x7F && unit <= 0x9F) || IsEscapedByte(unit);
}

// One line: the time stamp at depth 0, else depth TABs; the text as UTF-8
// (LogLineText); CR LF.
std::string MakeLine(int depth, const KString& text)
{
    std::string line = depth == 0 ? TimePrefix() : std::string(static_cast<std::size_t>(depth), '\t');
    const KString shown = LogLineText(text);
    const std::u16string_view units = shown.View();
    const std::size_t start = line.size();
    line.resize(start + Utf8Length(units.data(), units.size()));
    line.resize(start + Utf16ToUtf8(line.data() + start, units.data(), units.size()));
    line += "\r\n";
    return line;
}

std::string EntryLines::Finish(int depth)
{
    if (droppedLines_ != 0)
        lines_ += MakeLine(lines_.empty() ? depth : depth + 1, KString(DropText(droppedLines_, droppedBytes_).c_str()));
    return std::move(lines_);
}

// A descriptor of a job that a forked child will keep: told by the
// descriptors' registry, which sits below the log, from when the library is
// loaded.
void ReportUnheldDescriptor(int descriptor, int capacity)
{
    KLogLevel(LogLevel::Warning, "Descriptor %d stays open in a child forked during its job: %d are held already",
              descriptor, capacity);
}

[[maybe_unused]] const bool g_unheldReported = (JobDescriptors::ReportUnheldTo(&ReportUnheldDescriptor), true);

}  // namespace

KString LogLineText(const KString& text)
{
    const std::u16string_view units = text.View();
    if (std::none_of(units.begin(), units.end(), IsEscapedInLog))
        return text;
    KString shown;
    for (const char16_t unit : units) {
        if (!IsEscapedInLog(unit)) {
            shown += unit;
            continue;
        }
        // A C1 character's UTF-8 form is C2 80..C2 9F; an escaped byte is
        // the byte itself.
        if (unit >= 0x80 && unit <= 0x9F)
            shown += "\\xC2";
        const unsigned byte = IsEscapedByte(unit) ? unit - 0xDC00u : unit;
        shown += KString::FromFormat("\\x%02X", byte);
    }
    return shown;
}

KLogger* KLogger::Instance()
{
    static KLogger* const instance = new KLogger();
    return instance;
}

KLogger::KLogger(std::size_t sizeLimit, std::size_t memoryLimit)
    : id_(g_nextLoggerId.fetch_add(1)), entryLimit_(BoundedLog::SegmentSize(sizeLimit)), headLimit_(sizeLimit / 8),
      store_(sizeLimit, memoryLimit)
{
}

KLogger::~KLogger() { DropThreadBlocks(id_); }

int KLogger::GetLevel() const { return level_.load(); }

void KLogger::SetLevel(int level) { level_.store(level); }

void KLogger::Clear()
{
    KScopedLock guard(lock_);
    store_.Clear();
    lastDrop_.clear();
    headKept_ = false;
}

void KLogger::KeepLinesAtHead()
{
    KScopedLock guard(lock_);
    if (!headKept_)
        store_.KeepHead(headLimit_);
    headKept_ = true;
}

void KLogger::Append(const std::string& entry)
{
    KScopedLock guard(lock_);
    try {
        if (store_.Empty()) {
            store_.Append(DateLine());
            store_.KeepHead(std::numeric_limits<std::uint64_t>::max());
        }
        const std::uint64_t dropped = store_.DroppedBytes();
        store_.Append(entry);
        if (store_.DroppedBytes() != dropped)
            lastDrop_ = TimePrefix();
    } catch (const std::bad_alloc&) {
        // The buffer cannot grow: the lines are not written.
    }
}

void KLogger::BeginBlock(int level, const KString& text)
{
    ThreadBlocks* blocks = FindThreadBlocks(id_);
    if (level < GetLevel()) {
        // Remembered only inside an open block, so that its EndBlock closes
        // it and not the block around it.
        if (blocks != nullptr)
            blocks->opened.push_back(false);
        return;
    }
    if (blocks == nullptr)
        blocks = &t_blocks.emplace_back(ThreadBlocks{id_, {}, 0, {}});
    blocks->lines.Add(MakeLine(blocks->depth, Marked(level, text)), entryLimit_);
    blocks->opened.push_back(true);
    blocks->depth += 1;
}

void KLogger::EndBlock(int /*level*/)
{
    ThreadBlocks* blocks = FindThreadBlocks(id_);
    if (blocks == nullptr || blocks->opened.empty())
        return;
    if (blocks->opened.back())
        blocks->depth -= 1;
    blocks->opened.pop_back();
    if (!blocks->opened.empty())
        return;
    const std::string entry = blocks->lines.Finish(0);
    DropThreadBlocks(id_);
    Append(entry);
}

void KLogger::Log(int level, const KString& text) { LogLine(level, Marked(level, text)); }

void KLogger::LogLine(int level, const KString& text)
{
    if (level < GetLevel())
        return;
    ThreadBlocks* blocks = FindThreadBlocks(id_);
    if (blocks == nullptr || blocks->depth == 0) {
        EntryLines entry;
        entry.Add(MakeLine(0, text), entryLimit_);
        Append(entry.Finish(0));
        return;
    }
    blocks->lines.Add(MakeLine(blocks->depth, text), entryLimit_);
}

void KLogger::LogFormatV(int level, const char* format, va_list args)
{
    if (level < GetLevel())
        return;
    KString text;
    text.FormatV(format, args);
    Log(level, text);
}

void KLogger::HexDump(int level, const KString& title, const std::uint8_t* data, unsigned length)
{
    static const char kDigits[] = "0123456789ABCDEF";
    if (level < GetLevel())
        return;
    BeginBlock(level, title);
    if (data == nullptr)
        length = 0;
    for (unsigned row = 0; row < length; row += 16) {
        const unsigned count = std::min(16u, length - row);
        char digits[33];
        for (unsigned i = 0; i < count; ++i) {
            digits[2 * i] = kDigits[data[row + i] >> 4];
            digits[2 * i + 1] = kDigits[data[row + i] & 0x0F];
        }
        LogLine(level, KString(digits, static_cast<int>(2 * count)));
    }
    EndBlock(level);
}

int KLogger::SaveToFile(const KString& path)
{
    // Written under a temporary name and renamed over the path: a named
    // pipe, a device or a folder there is refused at once, a link there is
    // replaced, not followed, and a save that fails leaves no file of its
    // own (and an earlier file at the path as it was).
    KFileReplacement file;
    if (file.Begin(path, true) != KFileReplacement::Begun::Ok)
        return Result::CouldNotOpenFile;
    const FileSizeSignalBlock noSignal;
    bool whole;
    {
        KScopedLock guard(lock_);
        whole = store_.WriteTo(file, lastDrop_ + DropText(store_.DroppedLines(), store_.DroppedBytes()) + "\r\n");
    }
    // Buffered bytes reach the file only at its end: a failing end is a
    // short write too.
    return whole && file.Commit() == 0 ? 0 : Result::WriteError;
}

void KLog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    KLogger::Instance()->LogFormatV(LogLevel::Hidden, format, args);
    va_end(args);
}

void KLogLevel(int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    KLogger::Instance()->LogFormatV(level, format, args);
    va_end(args);
}

void KLogText(int level, const KString& text) { KLogger::Instance()->Log(level, text); }
