// Feeds arbitrary bytes to ReadXml (the first byte picks the case flags) and
// checks that a tree read whole survives a write and a second read unchanged,
// that its children are found by name and that a copy writes the same.
// Seeds (testdata/fuzz/fuzz_xml/): options files and documents with entities
// and deep nesting (testdata/fuzz/make_seeds.sh).
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

#include "foundation/XmlNode.h"
#include "foundation/XmlReader.h"
#include "foundation/XmlWriter.h"

namespace {

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
};

std::string Written(const XmlNode& root)
{
    std::ostringstream out;
    WriteXml(out, root);
    return out.str();
}

bool IsPlainName(const std::string& name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.' && c != ':')
            return false;
    }
    return true;
}

// The writer puts names as they stand, so only trees with plain names can be
// expected to read back the same.
bool HasPlainNames(const XmlNode& node)
{
    if (!IsPlainName(node.name))
        return false;
    for (const auto& attribute : node.attributes) {
        if (!IsPlainName(attribute.first))
            return false;
    }
    for (const XmlNode& child : node.sub_nodes) {
        if (!HasPlainNames(child))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The reader reports every parse error on std::cerr; keep the fuzzer's
    // own reports on stderr readable.
    static NullBuffer discarded;
    std::cerr.rdbuf(&discarded);
    return 0;
}

// GetSubNode finds the first child of every name, and a name no child has
// only with an exception when one is asked for; a copy of the tree writes
// the same text.
void CheckNodes(XmlNode& root)
{
    for (XmlNode& child : root.sub_nodes)
        if (root.GetSubNode(child.name) == nullptr || root.GetSubNode(child.name)->name != child.name)
            std::abort();
    const std::string missing = "no such name <>";
    if (root.GetSubNode(missing) != nullptr)
        std::abort();
    try {
        root.GetSubNode(missing, true);
        std::abort();
    } catch (const std::string&) {
    }
    const XmlNode copy(root);
    if (Written(copy) != Written(root))
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int caseFlags = data[0] % 4;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    XmlNode root;
    const XmlStatus status = ReadXml(in, root, caseFlags);
    if (XmlStatusText(status) == nullptr)
        std::abort();
    if (status != XmlStatus::Ok || !HasPlainNames(root))
        return 0;
    CheckNodes(root);

    const std::string first = Written(root);
    std::istringstream written(first);
    XmlNode again;
    if (ReadXml(written, again, caseFlags) != XmlStatus::Ok || Written(again) != first)
        std::abort();
    return 0;
}
