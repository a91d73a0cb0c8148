/*
 * Keeps parent pointers right while nodes are copied and moved, and finds direct children by name.
 * Children carried over by a list copy or move still point to the source node, so the copy and
 * move constructors and the move assignment end with AdoptChildren.
 */
#include "foundation/XmlNode.h"

#include <utility>

XmlNode::XmlNode(XmlNode* parentNode) : parent(parentNode) {}

XmlNode::XmlNode(const XmlNode& other)
    : attributes(other.attributes), sub_nodes(other.sub_nodes), name(other.name), text(other.text), parent(other.parent)
{
    AdoptChildren();
}

XmlNode::XmlNode(XmlNode&& other) noexcept
    : attributes(std::move(other.attributes)), sub_nodes(std::move(other.sub_nodes)), name(std::move(other.name)),
      text(std::move(other.text)), parent(other.parent)
{
    AdoptChildren();
}

XmlNode& XmlNode::operator=(const XmlNode& other)
{
    if (this != &other) {
        // The copy is complete before this node changes, so running out of memory leaves it as it
        // was.
        XmlNode copy(other);
        *this = std::move(copy);
    }
    return *this;
}

XmlNode& XmlNode::operator=(XmlNode&& other) noexcept
{
    if (this != &other) {
        attributes = std::move(other.attributes);
        sub_nodes = std::move(other.sub_nodes);
        name = std::move(other.name);
        text = std::move(other.text);
        parent = other.parent;
        AdoptChildren();
    }
    return *this;
}

XmlNode::~XmlNode() = default;

// One level is enough: a copied child has already adopted its own children, and a moved list keeps
// its elements in place.
void XmlNode::AdoptChildren()
{
    for (XmlNode& child : sub_nodes)
        child.parent = this;
}

XmlNode* XmlNode::GetSubNode(const std::string& subName, bool throwIfMissing)
{
    for (XmlNode& child : sub_nodes) {
        if (child.name == subName)
            return &child;
    }
    if (!throwIfMissing)
        return nullptr;
    if (sub_nodes.empty())
        throw std::string("Empty sub_nodes list in GetSubNode() called for <" + name + "> node.");
    throw std::string("Node <" + name + "> has no subnode named <" + subName + ">.");
}
