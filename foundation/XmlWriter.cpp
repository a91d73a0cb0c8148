/*
 * Writes a tree by recursion, a node's start tag before its children and its end tag after them.
 * XmlEscape is applied to values and text on their way out, not to names.
 */
#include "foundation/XmlWriter.h"

#include <ostream>

#include "foundation/XmlNode.h"

namespace {

void Indent(std::ostream& out, std::size_t blanks)
{
    for (std::size_t i = 0; i < blanks; ++i)
        out.put(' ');
}

// The recursion sets no depth limit, but a node at depth 64 here is level 65 to ReadXml, which
// refuses it.
void WriteNode(std::ostream& out, const XmlNode& node, std::size_t depth)
{
    Indent(out, 2 * depth);
    out << '<' << node.name;
    for (const auto& [key, value] : node.attributes) {
        if (!value.empty())
            out << ' ' << key << "=\"" << XmlEscape(value) << '"';
    }
    if (node.text.empty() && node.sub_nodes.empty()) {
        out << " />\n";
        return;
    }
    out << '>';
    if (node.sub_nodes.empty()) {
        out << XmlEscape(node.text);
    } else {
        out << '\n';
        for (const XmlNode& child : node.sub_nodes)
            WriteNode(out, child, depth + 1);
        // The place of text among the children is not kept. For "x" after one child of the root,
        // ReadXml gathers both indents and the text, then trims them to "x".
        if (!node.text.empty()) {
            Indent(out, 2 * depth + 2);
            out << XmlEscape(node.text) << '\n';
        }
        Indent(out, 2 * depth);
    }
    out << "</" << node.name << ">\n";
}

}  // namespace

std::string XmlEscape(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    // A single pass, so the '&' of a written entity is not escaped again: "<" gives "&lt;", while
    // "&lt;" gives "&amp;lt;".
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&apos;";
            break;
        default:
            escaped += c;
            break;
        }
    }
    return escaped;
}

void WriteXml(std::ostream& out, const XmlNode& root, int) { WriteNode(out, root, 0); }
