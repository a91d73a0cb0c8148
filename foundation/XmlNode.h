// XmlNode: one element of a small XML document tree (the project options file).
//
// Names, attribute values and text are byte strings (UTF-8 on this platform),
// held unescaped: WriteXml escapes the markup characters and ReadXml decodes
// them again (see XmlWriter.h and XmlReader.h).
#pragma once

#include <list>
#include <map>
#include <string>

class XmlNode {
public:
    explicit XmlNode(XmlNode* parent = nullptr);
    // A copy keeps the source's parent pointer; the children of the copy
    // point to the copy, never back into the source tree.
    XmlNode(const XmlNode& other);
    XmlNode(XmlNode&& other) noexcept;
    XmlNode& operator=(const XmlNode& other);
    XmlNode& operator=(XmlNode&& other) noexcept;
    ~XmlNode();

    // The first child whose name equals name exactly. When there is none:
    // null, or, with throwIfMissing, a std::string is thrown:
    //   "Empty sub_nodes list in GetSubNode() called for <NAME> node." (no children)
    //   "Node <NAME> has no subnode named <name>."                       (otherwise)
    // The caller that asks for the throw catches it; it never leaves the
    // component that made the tree.
    XmlNode* GetSubNode(const std::string& name, bool throwIfMissing = false);

    // Ascending by unsigned byte comparison (std::string's ordering), which
    // is also the order in which the writer puts them.
    std::map<std::string, std::string> attributes;
    // Held by value, in document order; a std::list so that pointers to
    // children stay valid while more are added.
    std::list<XmlNode> sub_nodes;
    // While reading, a name starting with '/' marks an end tag.
    std::string name;
    std::string text;
    XmlNode* parent = nullptr;  // not owned; null for a root

private:
    void AdoptChildren();
};
