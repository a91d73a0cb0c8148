// ReadXml: reads one element tree from a stream into an XmlNode.
//
// The accepted form is what WriteXml produces, plus an optional leading
// declaration ("<?...?>", skipped unread). Text and attribute values are byte
// strings; the predefined entities &amp; &lt; &gt; &quot; &apos; (XML 1.0
// section 4.6) are decoded, any other '&' is kept as it stands. Comments,
// character references and CDATA sections are not known. White space is TAB,
// LF, CR and blank; LF is dropped from text, text between children is joined,
// and an element's text is trimmed at both ends. End tags are not compared
// with their start tags. Input after the root element is not read.
#pragma once

#include <iosfwd>

class XmlNode;

// Case flags: applied to element and attribute names, never to values or text.
constexpr int kXmlUpperCase = 1;  // wins when both are set
constexpr int kXmlLowerCase = 2;

// Deepest nesting of elements accepted (the root is level 1).
constexpr int kXmlMaxDepth = 64;

enum class XmlStatus {
    Ok = 0,
    BadEndOfFile,  // the input ended where a character was still needed
    BadEndOfTag,   // a tag does not end in '>' or "/>"
    NoBeginTag,    // an element does not start with '<'
    MissingQuote,  // an attribute value does not start with '"'
    TooDeep,       // elements nested deeper than kXmlMaxDepth
    ReadError,     // the stream failed, or memory ran out
};

// Empties root's children and attributes (not its text: text read is added
// to it), then reads the tree. On an error the message and a line end go to
// the standard error stream, the tree keeps what was read before the error,
// and the status tells what went wrong. Nothing is thrown.
XmlStatus ReadXml(std::istream& in, XmlNode& root, int caseFlags);

// A short English text for a status ("Bad end of file", ...).
const char* XmlStatusText(XmlStatus status);
