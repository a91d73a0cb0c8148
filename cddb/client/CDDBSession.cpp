/*
 * Holds the CDDB dialogue over a connection that is already open, turning numeric answer codes
 * into return values or FDBException. Command sends a line and reads the whole answer;
 * ParseResponseCode then deals with the codes that mean the same everywhere, and the caller's
 * switch handles the rest. The greeting must be read before the first command, or it would be
 * taken for that command's answer. Query and Read loop, because a 409 leads through Rehandshake
 * back to the request.
 */
#include "cddb/client/CDDBSession.h"

#include <string>

#include "cddb/client/FreeDBError.h"
#include "cddb/parser/EntryParser.h"
#include "cddb/parser/TextOperations.h"

namespace {

// The noreturn mark lets a switch case end in Fail without a break: control cannot run on into the
// next case, and no return is needed after it.
[[noreturn]] void Fail(int code) { throw FDBException(code); }

// " N o1 ... oN length": the table of contents of the discid and query
// commands.
std::string TocArguments(const std::vector<std::int32_t>& frameOffsets, std::int32_t discLength)
{
    // Offsets 150 and 20000 with length 400 give " 2 150 20000 400". The leading blank lets
    // callers append the result straight to a command word or disc id.
    std::string text(1, ' ');
    text += std::to_string(frameOffsets.size());
    for (std::int32_t offset : frameOffsets)
        text.append(" ").append(std::to_string(offset));
    text.append(" ").append(std::to_string(discLength));
    return text;
}

bool IsHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// One word that can stand in a command line: not empty, no blank, no
// control character.
bool IsCommandWord(const KString& word)
{
    if (word.IsEmpty())
        return false;
    for (char16_t c : word.View()) {
        // A blank would split the word into two arguments, and a line feed would end the command
        // line early.
        if (c <= u' ' || c == u'\x7F')
            return false;
    }
    return true;
}

// text up to its first blank, and the rest after that blank.
KString TakeWord(KString* text)
{
    const int blank = text->Find(u' ');
    if (blank < 0) {
        KString word = *text;
        *text = KString("");
        return word;
    }
    // Only one blank is dropped, so two in a row make the next word empty.
    KString word = text->Left(blank);
    *text = text->Mid(blank + 1);
    return word;
}

}  // namespace

// Builds the code digit by digit: "210" goes through 2 and 21 to 210. An answer shorter than three
// characters, or with another character among them, throws 4.
int ParseResponseCode(const KString& answer)
{
    int code = 0;
    for (int i = 0; i < 3; ++i) {
        const char16_t c = answer.UnitAt(i);
        if (i >= answer.GetLength() || c < u'0' || c > u'9')
            Fail(FreeDBErrorCode::AnswerWithoutCode);
        code = code * 10 + (c - u'0');
    }
    switch (code) {
    case 402:
        Fail(FreeDBErrorCode::ServerInternalError);
    case 408:
        Fail(FreeDBErrorCode::CgiError);
    case 500:
        Fail(FreeDBErrorCode::CommandSyntaxError);
    case 530:
        Fail(FreeDBErrorCode::Timeout);
    default:
        return code;
    }
}

// In "rock 0c07ce02 Artist / Title" the first two words are cut off rest one after the other, and
// what remains goes to SplitArtistTitle. The order matters, since each TakeWord shortens rest.
MatchEntry ReadMatchLine(const KString& line)
{
    MatchEntry match;
    KString rest = line;
    match.category = TakeWord(&rest);
    match.discId = TakeWord(&rest);
    SplitArtistTitle(rest, &match.title, &match.artist);
    return match;
}

CDDBSession::CDDBSession(IFreeDBServer& server, const Identity& identity, int answerTimeoutMs, FreeDBDeadline deadline)
    : server_(server), identity_(identity), reader_(server, answerTimeoutMs, deadline)
{
    if (!server_.IsConnected())
        Fail(FreeDBErrorCode::NoConnection);
}

KString CDDBSession::Command(const KString& line)
{
    if (!server_.IsConnected())
        Fail(FreeDBErrorCode::NoConnection);
    if (!server_.Send(line, reader_.DeadlineFromNow()))
        Fail(FreeDBErrorCode::SendFailed);
    return reader_.ReadAnswer();
}

bool CDDBSession::ReadGreeting()
{
    if (!server_.IsConnected())
        Fail(FreeDBErrorCode::NoConnection);
    switch (ParseResponseCode(reader_.ReadAnswer())) {
    case 200:
        return true;
    case 201:
        greetedWith201_ = true;
        return true;
    case 432:
        Fail(FreeDBErrorCode::PermissionDenied);
    case 433:
        Fail(FreeDBErrorCode::TooManyUsers);
    case 434:
        Fail(FreeDBErrorCode::ServerLoadTooHigh);
    default:
        Fail(FreeDBErrorCode::IllegalAnswer);
    }
}

// A refusal (431) comes back as false, so the caller picks the error: Rehandshake throws 14,
// NetworkTagProvider::RunOperation 15.
bool CDDBSession::Hello()
{
    const KString line = "cddb hello " + identity_.userName + " " + identity_.clientHost + " " + identity_.clientName +
                         " " + identity_.clientVersion + "\n";
    switch (ParseResponseCode(Command(line))) {
    case 200:
        return true;
    case 431:
        return false;
    default:
        Fail(FreeDBErrorCode::IllegalAnswer);
    }
}

bool CDDBSession::SetProtocolLevel()
{
    switch (ParseResponseCode(Command("proto 6\n"))) {
    case 200:
    case 201:
    // 502 says that the level is already in force, so it counts as success.
    case 502:
        protocolLevel6_ = true;
        return true;
    case 501:
        Fail(FreeDBErrorCode::NoProtocolLevel6);
    default:
        Fail(FreeDBErrorCode::IllegalAnswer);
    }
}

KString CDDBSession::DiscId(const std::vector<std::int32_t>& frameOffsets, std::int32_t discLength)
{
    const KString answer = Command(KString("discid") + TocArguments(frameOffsets, discLength).c_str() + "\n");
    if (ParseResponseCode(answer) != 200)
        Fail(FreeDBErrorCode::IllegalAnswer);
    // "200 Disc ID is 0c07ce02": the id closes the status line.
    std::vector<KString> lines;
    SplitLines(answer, &lines);
    const KString status = TrimBlanks(lines.front());
    const KString id = status.Right(8);
    // "200 Disc ID is 0c07ce02" has 23 units, so index 14 must be the blank before the id; a
    // longer last word is refused. Twelve is the least, "200 " plus eight digits, and testing it
    // first keeps the index from going negative.
    if (status.GetLength() < 12 || status.UnitAt(status.GetLength() - 9) != u' ')
        Fail(FreeDBErrorCode::DiscIdRequestFailed);
    for (char16_t c : id.View()) {
        if (!IsHexDigit(c))
            Fail(FreeDBErrorCode::DiscIdRequestFailed);
    }
    return id;
}

void CDDBSession::Rehandshake(int* retries)
{
    // The counter belongs to the caller and covers one Query or Read. With a limit of 3, the first
    // three calls send a hello and the fourth throws 5.
    if (++*retries > kMaxHandshakeRetries)
        Fail(FreeDBErrorCode::IllegalAnswer);
    if (!Hello())
        Fail(FreeDBErrorCode::ConnectionError);
}

bool CDDBSession::Query(const std::vector<std::int32_t>& frameOffsets, std::int32_t discLength,
                        std::vector<MatchEntry>* matches, bool* multiple)
{
    int retries = 0;
    for (;;) {
        // Asked for inside the loop, so a retry fetches the id again too. Only a 409 to the query
        // itself is retried; DiscId throws 5 for any code but 200 that reaches it.
        const KString id = DiscId(frameOffsets, discLength);
        const KString line = "cddb query " + id + TocArguments(frameOffsets, discLength).c_str() + "\n";
        const KString answer = Command(line);
        const int code = ParseResponseCode(answer);
        if (code == 409) {
            Rehandshake(&retries);
            continue;
        }
        std::vector<KString> lines;
        switch (code) {
        case 200:
            *multiple = false;
            // A single match stands on the status line itself, after the four units of "200 ".
            SplitLines(answer.Mid(4), &lines);
            if (!lines.empty())
                matches->push_back(ReadMatchLine(lines.front()));
            return true;
        case 210:
        case 211:
            *multiple = true;
            // With a status line, two matches and ".", i takes the values 1 and 2. An empty line
            // ends the list early.
            SplitLines(answer, &lines);
            matches->clear();
            // The status line first, the closing "." last.
            for (std::size_t i = 1; i + 1 < lines.size() && !lines[i].IsEmpty(); ++i)
                matches->push_back(ReadMatchLine(lines[i]));
            return true;
        case 202:
            return false;
        case 403:
            Fail(FreeDBErrorCode::CorruptedEntry);
        default:
            Fail(FreeDBErrorCode::IllegalAnswer);
        }
    }
}

bool CDDBSession::Read(const KString& category, const KString& discId, DiscEntry* entry)
{
    if (!IsCommandWord(category) || !IsCommandWord(discId))
        Fail(FreeDBErrorCode::InternalError);
    const KString line = "cddb read " + category + " " + discId + "\n";
    int retries = 0;
    for (;;) {
        const KString answer = Command(line);
        switch (ParseResponseCode(answer)) {
        case 210:
            return ParseEntry(answer, entry);
        case 401:
            Fail(FreeDBErrorCode::EntryNotFound);
        case 409:
            Rehandshake(&retries);
            // Leaves the switch and restarts the for loop, which sends the same line again.
            continue;
        default:
            Fail(FreeDBErrorCode::IllegalAnswer);
        }
    }
}
