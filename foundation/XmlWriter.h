// WriteXml: writes an XmlNode tree as indented XML, without a declaration.
//
// Layout of a node at depth d (the root has depth 0):
//   2*d blanks, "<" and the name; " name=\"value\"" for each attribute whose
//   value is not empty, in map order;
//   no text and no children: " />\n";
//   text only:               ">" text "</name>\n";
//   children:                ">\n", the children at depth d+1, then (when
//                            there is text) 2*d+2 blanks, the text and "\n",
//                            then 2*d blanks and "</name>\n".
// Text and attribute values are escaped (& < > " ' as the predefined entities
// of XML 1.0 section 4.6), so any byte string survives a write and a read;
// names are written as they stand. A write failure shows in out's state.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

class XmlNode;

void WriteXml(std::ostream& out, const XmlNode& root, int unused = 0);

// The text with & < > " ' replaced by &amp; &lt; &gt; &quot; &apos;.
std::string XmlEscape(std::string_view text);
