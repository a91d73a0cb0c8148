/*
 * Builds small element trees in memory, writes them to strings, reads documents back, and compares
 * trees and exact output. The helpers at the top hide the streams. Reader cases mostly judge a
 * tree by writing it out again, so a change to the writer's layout breaks them as well. Reads that
 * are expected to fail run with stderr captured, because the reader prints a message there besides
 * returning a status.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "foundation/XmlNode.h"
#include "foundation/XmlReader.h"
#include "foundation/XmlWriter.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

namespace {

// The returned reference must survive later additions to the same parent: the GetSubNode test
// compares the first child's address after adding a second, so sub_nodes has to keep its elements
// in place as it grows.
XmlNode& AddChild(XmlNode& parent, const std::string& name, const std::string& text = {})
{
    XmlNode& child = parent.sub_nodes.emplace_back(&parent);
    child.name = name;
    child.text = text;
    return child;
}

std::string Written(const XmlNode& root)
{
    std::ostringstream out;
    WriteXml(out, root);
    return out.str();
}

XmlStatus Read(const std::string& document, XmlNode& root, int caseFlags = 0)
{
    std::istringstream in(document);
    return ReadXml(in, root, caseFlags);
}

std::string NestedDocument(int depth)
{
    std::string document;
    for (int i = 0; i < depth; ++i)
        document += "<n>";
    for (int i = 0; i < depth; ++i)
        document += "</n>";
    return document;
}

// Follows first children only, so the count is the full depth just for chains such as
// NestedDocument builds. The root counts as 1, even when nothing was read into it.
int NestingDepth(const XmlNode& root)
{
    int depth = 1;
    for (const XmlNode* node = &root; !node->sub_nodes.empty(); node = &node->sub_nodes.front())
        ++depth;
    return depth;
}

}  // namespace

TEST(XmlWriter, Layout)
{
    XmlNode attributeOnly;
    attributeOnly.name = "root";
    attributeOnly.attributes["id"] = "1";
    EXPECT_EQ(Written(attributeOnly), "<root id=\"1\" />\n");

    XmlNode textOnly;
    textOnly.name = "root";
    textOnly.text = "5";
    EXPECT_EQ(Written(textOnly), "<root>5</root>\n");

    XmlNode oneChild;
    oneChild.name = "root";
    AddChild(oneChild, "c", "5");
    EXPECT_EQ(Written(oneChild), "<root>\n  <c>5</c>\n</root>\n");

    // Attributes in unsigned byte order, empty values left out; text after
    // the children on its own line; a childless, textless node as "<x />".
    XmlNode tree;
    tree.name = "a";
    tree.text = "tail";
    // The expected order is B (0x42), z (0x7A), then the two-byte letter starting with 0xC3. A
    // comparison of signed chars would put that letter first.
    tree.attributes = {{"z", "1"}, {"\xC3\xA9", "2"}, {"B", "3"}, {"empty", ""}};
    XmlNode& b = AddChild(tree, "b");
    AddChild(b, "c", "deep");
    AddChild(b, "d");
    AddChild(tree, "e", "x");
    EXPECT_EQ(Written(tree), "<a B=\"3\" z=\"1\" \xC3\xA9=\"2\">\n"
                             "  <b>\n"
                             "    <c>deep</c>\n"
                             "    <d />\n"
                             "  </b>\n"
                             "  <e>x</e>\n"
                             "  tail\n"
                             "</a>\n");
}

TEST(XmlWriter, EscapesMarkupInTextAndValues)
{
    XmlNode root;
    root.name = "r";
    root.text = "a&b<c>d\"e'f";
    root.attributes["v"] = "\"&'<>";
    EXPECT_EQ(Written(root), "<r v=\"&quot;&amp;&apos;&lt;&gt;\">a&amp;b&lt;c&gt;d&quot;e&apos;f</r>\n");
}

// What the writer makes is well-formed XML that outside parsers read as we do.
TEST(XmlRoundTrip, MarkupCharactersSurviveOutsideParsers)
{
    // The output has no XML declaration, so outside parsers take it as UTF-8, the XML default; the
    // bytes C3 BC in the label check that non-ASCII text passes through unchanged.
    const std::string label = "R&D <x> \"q\" it's M\xC3\xBCller";
    XmlNode root;
    root.name = "QuillonProjectOptions";
    AddChild(root, "VolumeLabel", label);
    AddChild(root, "BootImage", "\\boot\\\"x\".img").attributes["path"] = label;
    AddChild(root, "Empty");
    const std::string document = Written(root);
    QLN_REQUIRE_TOOLS("xmllint", "python3");
    ScratchDir dir;
    const std::string file = dir.Write("written.xml", document);
    const qlntest::ToolRun lint = qlntest::RunTool({"xmllint", "--noout", file});
    EXPECT_EQ(lint.status, 0) << lint.Output() << document;

    // None of the fields contains the '|' that joins them. Python gives None for the text of an
    // empty element, so str() is needed before the join, and writing to the byte buffer keeps the
    // result UTF-8 whatever the locale.
    const qlntest::ToolRun parsed =
            qlntest::RunPython("import sys, xml.etree.ElementTree as ET\n"
                               "r = ET.parse(sys.argv[1]).getroot()\n"
                               "out = [r.tag, r.find('VolumeLabel').text, r.find('BootImage').text,\n"
                               "       r.find('BootImage').get('path'), str(r.find('Empty').text)]\n"
                               "sys.stdout.buffer.write('|'.join(out).encode('utf-8'))",
                               {file});
    ASSERT_EQ(parsed.status, 0) << parsed.err;
    EXPECT_EQ(parsed.out, "QuillonProjectOptions|" + label + "|\\boot\\\"x\".img|" + label + "|None");

    XmlNode back;
    ASSERT_EQ(Read(document, back), XmlStatus::Ok);
    EXPECT_EQ(back.name, "QuillonProjectOptions");
    ASSERT_NE(back.GetSubNode("VolumeLabel"), nullptr);
    EXPECT_EQ(back.GetSubNode("VolumeLabel")->text, label);
    ASSERT_NE(back.GetSubNode("BootImage"), nullptr);
    EXPECT_EQ(back.GetSubNode("BootImage")->attributes["path"], label);
    EXPECT_EQ(Written(back), document);
}

TEST(XmlRoundTrip, EmptyAttributeValueDisappears)
{
    XmlNode root;
    root.name = "r";
    root.attributes = {{"kept", "1"}, {"gone", ""}};
    XmlNode back;
    ASSERT_EQ(Read(Written(root), back), XmlStatus::Ok);
    EXPECT_EQ(back.attributes, (std::map<std::string, std::string>{{"kept", "1"}}));
}

// Each document is read and written back; the result shows the tree read.
TEST(XmlReader, Documents)
{
    struct Case {
        const char* document;
        int caseFlags;
        const char* rewritten;
    };
    // Line breaks vanish from text, pieces around a child are joined (one and two give onetwo),
    // and blanks at both ends are cut at the end tag. Of two attributes with one name the last
    // wins, and with both case flags upper case wins. Entities are decoded once, so an escaped
    // ampersand followed by lt; stays literal text. Numeric references are not decoded. The name
    // in an end tag need not match, and what follows the root is ignored.
    const Case cases[] = {
            {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>1</r>", 0, "<r>1</r>\n"},
            {"  \r\n\t<r>\n    indented text  \r\n  </r>", 0, "<r>indented text</r>\n"},
            {"<a><b/>x</a>", 0, "<a>\n  <b />\n  x\n</a>\n"},
            {"<a>one<b/>\ntwo\r</a>", 0, "<a>\n  <b />\n  onetwo\n</a>\n"},
            {"<ROOT MixedCase=\"Value\"/>", kXmlLowerCase, "<root mixedcase=\"Value\" />\n"},
            {"<Root attr=\"v\">t</Root>", kXmlUpperCase | kXmlLowerCase, "<ROOT ATTR=\"v\">t</ROOT>\n"},
            {"<r a = \"1\"\tb=\"2\" a=\"3\" >t</r>", 0, "<r a=\"3\" b=\"2\">t</r>\n"},
            {"<r>&lt;&amp;lt;&gt;&quot;&apos;</r>", 0, "<r>&lt;&amp;lt;&gt;&quot;&apos;</r>\n"},
            // Files written before escaping keep a bare '&' as it stands.
            {"<r v=\"A&B\">R&D &unknown; &#38; &</r>", 0,
             "<r v=\"A&amp;B\">R&amp;D &amp;unknown; &amp;#38; &amp;</r>\n"},
            {"<a><b>1</b></wrong>trailing garbage", 0, "<a>\n  <b>1</b>\n</a>\n"},
    };
    for (const Case& c : cases) {
        XmlNode root;
        EXPECT_EQ(Read(c.document, root, c.caseFlags), XmlStatus::Ok) << c.document;
        EXPECT_EQ(Written(root), c.rewritten) << c.document;
    }
}

TEST(XmlReader, ParentPointersAndReplacedContents)
{
    XmlNode root;
    root.attributes["old"] = "1";
    AddChild(root, "old");
    // Attributes and children are replaced by the read, but this text stays, less the blank that
    // the trim at the end tag cuts.
    root.text = "kept ";
    ASSERT_EQ(Read("<r><a><b/></a></r>", root), XmlStatus::Ok);
    EXPECT_TRUE(root.attributes.empty());
    EXPECT_EQ(root.text, "kept");
    ASSERT_EQ(root.sub_nodes.size(), 1u);
    XmlNode& a = root.sub_nodes.front();
    EXPECT_EQ(a.parent, &root);
    EXPECT_EQ(a.sub_nodes.front().parent, &a);
}

TEST(XmlReader, BadDocumentsGiveAStatusAndKeepWhatWasRead)
{
    struct Case {
        // A std::string because one case holds a NUL byte: a const char* would end there and lose
        // the last three of its six bytes.
        std::string document;
        XmlStatus status;
        const char* message;
        const char* partialTree;  // written back; null: not checked
    };
    // Whatever was read before the error stays in the tree. Blanks are trimmed only at an end tag,
    // so the unfinished root with x keeps two from before its child and two from after it, and the
    // writer's indent of two makes six. In the case with a valueless attribute b, element a is
    // already in the tree when its tag proves bad, but its text is never read. The 65 levels
    // require kXmlMaxDepth to be at most 64.
    const Case cases[] = {
            {"", XmlStatus::BadEndOfFile, "Bad end of file\n", nullptr},
            {"   \n", XmlStatus::BadEndOfFile, "Bad end of file\n", nullptr},
            {"<?xml version", XmlStatus::BadEndOfFile, "Bad end of file\n", nullptr},
            {"<r><a>1</a><b>2", XmlStatus::BadEndOfFile, "Bad end of file\n", "<r>\n  <a>1</a>\n  <b>2</b>\n</r>\n"},
            {"<r a=\"unterminated", XmlStatus::BadEndOfFile, "Bad end of file\n", nullptr},
            {"<r><a>1</a></r", XmlStatus::BadEndOfFile, "Bad end of file\n", nullptr},
            {"garbage", XmlStatus::NoBeginTag, "Bad xml file. Can not find the begin tag g\n", nullptr},
            {"<r>\n  <a>1</a>\n  x", XmlStatus::BadEndOfFile, "Bad end of file\n", "<r>\n  <a>1</a>\n      x\n</r>\n"},
            {"<r a=1>", XmlStatus::MissingQuote, "Missing '\"'\n", nullptr},
            {"<r/x>", XmlStatus::BadEndOfTag, "Bad end of tag\n", nullptr},
            {"<r><a b>x</a></r>", XmlStatus::BadEndOfTag, "Bad end of tag\n", "<r>\n  <a />\n</r>\n"},
            {std::string("<r>\0\x01\xFF", 6), XmlStatus::BadEndOfFile, "Bad end of file\n", nullptr},
            {NestedDocument(65), XmlStatus::TooDeep, "Bad xml file. Elements nested too deeply\n", nullptr},
    };
    for (const Case& c : cases) {
        XmlNode root;
        testing::internal::CaptureStderr();
        XmlStatus status = Read(c.document, root);
        std::string message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status) << c.document;
        EXPECT_EQ(message, c.message) << c.document;
        if (c.partialTree) {
            EXPECT_EQ(Written(root), c.partialTree) << c.document;
        }
    }
}

TEST(XmlReader, NestingDepthLimit)
{
    XmlNode deepest;
    EXPECT_EQ(Read(NestedDocument(kXmlMaxDepth), deepest), XmlStatus::Ok);
    EXPECT_EQ(NestingDepth(deepest), kXmlMaxDepth);

    testing::internal::CaptureStderr();
    XmlNode tooDeep;
    EXPECT_EQ(Read(NestedDocument(kXmlMaxDepth + 1), tooDeep), XmlStatus::TooDeep);
    XmlNode hostile;
    EXPECT_EQ(Read(NestedDocument(10000), hostile), XmlStatus::TooDeep);
    testing::internal::GetCapturedStderr();
    // One more than the limit, as the element that exceeds it may already have been added when
    // reading stops.
    EXPECT_LE(NestingDepth(hostile), kXmlMaxDepth + 1);
}

TEST(XmlReader, StreamExceptionsDoNotEscape)
{
    std::istringstream in("<r><a>");
    // With this mask the stream itself throws when a read fails at the end of the input, so
    // ReadXml has to turn that exception into a status.
    in.exceptions(std::ios::failbit | std::ios::badbit);
    XmlNode root;
    testing::internal::CaptureStderr();
    XmlStatus status = XmlStatus::Ok;
    EXPECT_NO_THROW(status = ReadXml(in, root, 0));
    testing::internal::GetCapturedStderr();
    EXPECT_NE(status, XmlStatus::Ok);
}

TEST(XmlNode, GetSubNode)
{
    XmlNode root;
    root.name = "r";
    EXPECT_EQ(root.GetSubNode("a"), nullptr);
    try {
        // With true as second argument a miss throws a std::string instead of returning null; an
        // empty child list and an unmatched name give different messages.
        root.GetSubNode("a", true);
        ADD_FAILURE() << "no throw";
    } catch (const std::string& message) {
        EXPECT_EQ(message, "Empty sub_nodes list in GetSubNode() called for <r> node.");
    }

    XmlNode& first = AddChild(root, "a", "1");
    AddChild(root, "a", "2");
    EXPECT_EQ(root.GetSubNode("a"), &first);
    EXPECT_EQ(root.GetSubNode("A"), nullptr);
    try {
        root.GetSubNode("b", true);
        ADD_FAILURE() << "no throw";
    } catch (const std::string& message) {
        EXPECT_EQ(message, "Node <r> has no subnode named <b>.");
    }
}

TEST(XmlNode, CopiesAreDeepAndSelfContained)
{
    XmlNode outer;
    XmlNode original(&outer);
    original.name = "r";
    AddChild(AddChild(original, "a", "1"), "b", "2");

    XmlNode copy(original);
    EXPECT_EQ(copy.parent, &outer);
    EXPECT_EQ(Written(copy), Written(original));
    XmlNode& a = copy.sub_nodes.front();
    // Copied children must point into the copy: a plain memberwise copy would leave their parent
    // pointers on the original's nodes.
    EXPECT_EQ(a.parent, &copy);
    EXPECT_EQ(a.sub_nodes.front().parent, &a);

    original.sub_nodes.front().text = "changed";
    EXPECT_EQ(a.text, "1");

    XmlNode assigned;
    assigned = copy;
    EXPECT_EQ(assigned.sub_nodes.front().parent, &assigned);
    XmlNode moved(std::move(assigned));
    // Moving changes the root's address, so its direct children need a new parent pointer even if
    // the list itself is taken over whole.
    EXPECT_EQ(moved.sub_nodes.front().parent, &moved);
    EXPECT_EQ(moved.sub_nodes.front().sub_nodes.front().parent, &moved.sub_nodes.front());
}
