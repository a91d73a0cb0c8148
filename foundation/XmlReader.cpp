/*
 * Parses XML by recursive descent, one byte at a time, straight into the caller's nodes.
 * ReadElement reads a tag through ReadTag, gathers text and calls itself at each '<' for a child.
 * An end tag is read as a child too, named "/", which tells the parent to drop it and finish. Get
 * and Peek serve stepped-back bytes before those of the stream. Errors are thrown as XmlError from
 * any depth and become a status in ReadXml.
 */
#include "foundation/XmlReader.h"

#include <cctype>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/XmlNode.h"

namespace {

// A parse error inside the reader; never leaves ReadXml.
struct XmlError {
    XmlStatus status;
    std::string message;
};

[[noreturn]] void Fail(XmlStatus status, std::string message = {})
{
    if (message.empty())
        message = XmlStatusText(status);
    throw XmlError{status, std::move(message)};
}

bool IsWhiteSpace(int c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

bool StartsEndTag(const XmlNode& node) { return !node.name.empty() && node.name[0] == '/'; }

// Blanks, TABs, CRs and LFs off both ends; 0 bytes off the end.
void TrimText(std::string& text)
{
    // The length is given because a view made from the plain literal would stop at the 0 byte.
    static constexpr std::string_view kRight(" \t\r\n\0", 5);
    std::size_t end = text.find_last_not_of(kRight);
    if (end == std::string::npos) {
        text.clear();
        return;
    }
    text.erase(end + 1);
    text.erase(0, text.find_first_not_of(" \t\r\n"));
}

class XmlReader {
public:
    XmlReader(std::istream& in, int caseFlags) : in_(in), caseFlags_(caseFlags) {}

    void ReadDocument(XmlNode& root)
    {
        SkipWhiteSpace();
        char first = Get();
        char second = Get();
        if (second == '?') {
            while (Get() != '?') {}
            Get();
        } else {
            // pushed_ gives back the last byte first, so second must go in before first.
            Unget(second);
            Unget(first);
        }
        root.sub_nodes.clear();
        root.attributes.clear();
        ReadElement(root, 1);
    }

private:
    static constexpr int kEnd = std::char_traits<char>::eof();

    int Peek()
    {
        // Through unsigned char a byte 0xFF reads as 255 and is not mistaken for kEnd, which is
        // negative.
        if (!pushed_.empty())
            return static_cast<unsigned char>(pushed_.back());
        return in_.peek();
    }

    // The next byte, or kEnd at the end of the input.
    int GetOrEnd()
    {
        if (pushed_.empty())
            return in_.get();
        char c = pushed_.back();
        pushed_.pop_back();
        return static_cast<unsigned char>(c);
    }

    char Get()
    {
        int c = GetOrEnd();
        if (c == kEnd)
            Fail(XmlStatus::BadEndOfFile);
        return static_cast<char>(c);
    }

    void Unget(char c) { pushed_.push_back(c); }

    void SkipWhiteSpace()
    {
        while (IsWhiteSpace(Peek()))
            Get();
    }

    std::string ApplyCase(std::string name) const
    {
        if (caseFlags_ & kXmlUpperCase) {
            for (char& c : name)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        } else if (caseFlags_ & kXmlLowerCase) {
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return name;
    }

    // Reads up to one of > / TAB LF CR blank (and = when stopAtEquals); the
    // stopping character stays unread.
    std::string ReadName(bool stopAtEquals)
    {
        std::string name;
        // An empty name is a valid result: ReadAttributes takes it as the end of the list, and the
        // stopper put back then tells ReadTag how the tag ends.
        for (;;) {
            char c = Get();
            if (c == '>' || c == '/' || IsWhiteSpace(c) || (stopAtEquals && c == '=')) {
                Unget(c);
                return name;
            }
            name += c;
        }
    }

    // Called after '&': a predefined entity (XML 1.0 section 4.6) is decoded;
    // anything else is kept as it stands.
    void AppendReference(std::string& out)
    {
        static constexpr std::pair<std::string_view, char> kEntities[] = {
                {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        std::string name;
        // Four letters cover the longest entity, and the byte after them is only peeked at.
        // "&amp;lt;" gives "&lt;": the ';' goes with "amp", and "lt;" follows as plain characters,
        // not decoded again. In "&amper;" the name stops at "ampe" with no ';' next, so "&ampe" is
        // appended and the caller reads "r;" itself.
        while (name.size() < 4 && std::isalpha(Peek()))
            name += Get();
        if (Peek() == ';') {
            for (const auto& [entity, c] : kEntities) {
                if (name == entity) {
                    Get();
                    out += c;
                    return;
                }
            }
        }
        out += '&';
        out += name;
    }

    void ReadAttributes(XmlNode& node)
    {
        node.attributes.clear();
        for (;;) {
            SkipWhiteSpace();
            std::string key = ReadName(true);
            if (key.empty())
                return;
            SkipWhiteSpace();
            if (Get() != '=')
                return;
            SkipWhiteSpace();
            if (Get() != '"')
                Fail(XmlStatus::MissingQuote);
            std::string value;
            // '>', '/' and line ends are ordinary characters here; only a quote ends the value, so
            // one inside it must be written as &quot;.
            for (char c = Get(); c != '"'; c = Get()) {
                if (c == '&')
                    AppendReference(value);
                else
                    value += c;
            }
            // A repeated key keeps the last value; with a case flag set, "Id" and "ID" are the
            // same key.
            node.attributes[ApplyCase(std::move(key))] = std::move(value);
        }
    }

    // Reads one tag into node; answers whether it closed itself.
    bool ReadTag(XmlNode& node)
    {
        node.attributes.clear();
        node.name.clear();
        SkipWhiteSpace();
        char c = Get();
        if (c != '<')
            Fail(XmlStatus::NoBeginTag, std::string("Bad xml file. Can not find the begin tag ") + c);
        if (Peek() == '/') {
            // Only the mark is kept and the rest of the tag is skipped. No start tag can get this
            // name, since ReadName stops at '/'.
            node.name.assign(1, '/');
            // An end tag cut off by the end of the input is a truncated document.
            while (Get() != '>') {}
            return false;
        }
        node.name = ApplyCase(ReadName(false));
        if (Peek() != '/')
            ReadAttributes(node);
        bool selfClosing = false;
        // For "<a />" ReadAttributes skips the blank and stops at '/', which sets selfClosing; the
        // very next byte must be '>'.
        c = Get();
        if (c == '/') {
            selfClosing = true;
            c = Get();
        }
        if (c != '>')
            Fail(XmlStatus::BadEndOfTag);
        return selfClosing;
    }

    void ReadElement(XmlNode& node, int depth)
    {
        bool selfClosing = ReadTag(node);
        // Tested before the depth, since the end tag of an element at level 64 is read by a call
        // at level 65; a start tag there fails with TooDeep.
        if (StartsEndTag(node))
            return;
        if (depth > kXmlMaxDepth)
            Fail(XmlStatus::TooDeep);
        if (selfClosing)
            return;
        for (;;) {
            char c = Get();
            if (c == '<') {
                Unget(c);
                XmlNode& child = node.sub_nodes.emplace_back(&node);
                ReadElement(child, depth + 1);
                if (StartsEndTag(child)) {
                    node.sub_nodes.pop_back();
                    // Trimming waits for the end tag so that blanks between pieces survive: " x",
                    // a line end and " y " are gathered as " x y " and become "x y".
                    TrimText(node.text);
                    return;
                }
            } else if (c == '&') {
                AppendReference(node.text);
            } else if (c != '\n') {
                node.text += c;
            }
        }
    }

    std::istream& in_;
    std::string pushed_;  // characters stepped back over, the next one last
    int caseFlags_;
};

}  // namespace

XmlStatus ReadXml(std::istream& in, XmlNode& root, int caseFlags)
{
    XmlStatus status = XmlStatus::Ok;
    std::string message;
    try {
        XmlReader(in, caseFlags).ReadDocument(root);
    } catch (XmlError& error) {
        status = error.status;
        message = std::move(error.message);
    } catch (const std::exception&) {
        // Takes std::bad_alloc, and std::ios_base::failure from a stream set to throw; a stream
        // that fails without throwing looks like the end of the input to Get.
        status = XmlStatus::ReadError;
        message = XmlStatusText(status);
    }
    if (status != XmlStatus::Ok)
        std::cerr << message << '\n';
    return status;
}

const char* XmlStatusText(XmlStatus status)
{
    switch (status) {
    case XmlStatus::Ok:
        return "No error";
    case XmlStatus::BadEndOfFile:
        return "Bad end of file";
    case XmlStatus::BadEndOfTag:
        return "Bad end of tag";
    case XmlStatus::NoBeginTag:
        return "Bad xml file. Can not find the begin tag";
    case XmlStatus::MissingQuote:
        return "Missing '\"'";
    case XmlStatus::TooDeep:
        return "Bad xml file. Elements nested too deeply";
    case XmlStatus::ReadError:
        return "Can not read the xml stream";
    }
    // Reached only with a value that is no enumerator, such as a cast int.
    return "Unknown xml error";
}
