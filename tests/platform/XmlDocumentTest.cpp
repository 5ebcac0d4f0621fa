/*
 * Tests XmlDocument and XmlNode. LoadXml parses UTF-16 text and reports whether it is well formed.
 * Root gives the document element, or a null node after a failed load. SelectSingleNode evaluates
 * an XPath expression to its first match or a null node. Text gives the node's text, or nullopt
 * for a null node. Nodes hold a counted reference to their parsed tree, so they outlive the
 * XmlDocument and any later load. Bad expressions throw XPathError.
 */
#include "platform/XmlDocument.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// One shared document that holds a prolog, a comment, an empty element, a repeated element, an
// attribute, mixed content, and non-ASCII text including a character above U+FFFF. Each selection
// case reaches one of these.
const char16_t* const kParameters =
    u"<?xml version='1.0' encoding='UTF-8'?>\n"
    u"<!-- settings -->\n"
    u"<parameter>\n"
    u"  <audio><numberOfGroups>2</numberOfGroups>"
    u"<numberOfPasses/></audio>\n"
    u"  <normalization><MaxTP>-1.0</MaxTP><MaxTP>-2</MaxTP>"
    u"</normalization>\n"
    u"  <logging><logPath>C:\\Logs\\Gr\u00FC\u00DFe \u65E5\U0001D11E"
    u"</logPath><logEntryName a='v'>x<b>y</b>z</logEntryName>"
    u"</logging>\n"
    u"</parameter>\n";

XmlNode Select(const char16_t* xpath)
{
    // Each call parses anew, so the cases share no tree.
    XmlDocument doc;
    EXPECT_TRUE(doc.LoadXml(kParameters));
    return doc.Root().SelectSingleNode(xpath); // the node keeps the document alive
}

TEST(XmlDocument, ParsesOnlyWellFormedDocuments)
{
    struct Case
    {
        const char16_t* text;
        bool parses;
    };
    // A document needs exactly one root element. A prolog, a DOCTYPE, comments and whitespace may
    // surround it. Text outside the root, a second root, mismatched or unclosed tags, an
    // unterminated attribute, nothing at all, or a null pointer all fail.
    const Case cases[] = {
        {kParameters, true},
        {u"<parameter/>", true},
        {u"<!DOCTYPE parameter><parameter>1</parameter>\n", true},
        {u"", false},
        {u"  \n ", false},
        {u"<!-- only a comment -->", false},
        {u"<parameter>", false},
        {u"<parameter></parametre>", false},
        {u"<parameter><a></parameter>", false},
        {u"<a/><b/>", false},
        {u"text<parameter/>", false},
        {u"<parameter/>text", false},
        {u"<parameter a='1></parameter>", false},
        {nullptr, false},
    };
    for (const Case& c : cases)
    {
        XmlDocument doc;
        EXPECT_EQ(doc.LoadXml(c.text), c.parses)
            << testing::PrintToString(c.text ? std::u16string(c.text) : u"(null)");
        // Root is null exactly when the load failed.
        EXPECT_EQ(doc.Root().IsNull(), !c.parses);
    }
}

TEST(XmlDocument, SelectsTheFirstNodeOrNone)
{
    struct Case
    {
        const char16_t* xpath;
        const char16_t* text; // null: no node selected
    };
    // An element's Text is its text content, which is empty for an empty element. text() on that
    // same element matches no node, so it gives null instead.
    const Case cases[] = {
        {u"/parameter/audio/numberOfGroups", u"2"},
        {u"/parameter/audio/numberOfGroups/text()", u"2"},
        {u"/parameter/normalization/MaxTP/text()", u"-1.0"}, // first in document order
        {u"/parameter/audio/numberOfPasses", u""},           // present, empty
        {u"/parameter/audio/numberOfPasses/text()", nullptr},
        {u"/parameter/audio/firstGroupChannelsFormat", nullptr},
        {u"/parameter/missing/text()", nullptr},
        {u"/parameter/logging/logPath/text()", u"C:\\Logs\\Gr\u00FC\u00DFe \u65E5\U0001D11E"},
        {u"/parameter/logging/logEntryName", u"xyz"}, // text below an element, joined
        {u"/parameter/logging/logEntryName/@a", u"v"},
    };
    for (const Case& c : cases)
    {
        const XmlNode node = Select(c.xpath);
        // ASSERT stops the test on a mismatch, so Text is compared only when the node's presence
        // is right.
        ASSERT_EQ(node.IsNull(), c.text == nullptr) << testing::PrintToString(c.xpath);
        if (c.text != nullptr)
            EXPECT_EQ(node.Text(), std::u16string(c.text)) << testing::PrintToString(c.xpath);
        else
            EXPECT_EQ(node.Text(), std::nullopt);
    }
}

TEST(XmlDocument, AnExpressionThatCannotBeEvaluatedThrows)
{
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadXml(kParameters));
    const XmlNode root = doc.Root();
    // Syntax errors, the empty expression, and expressions that yield a number or use an unbound
    // variable all throw, since only a node-set can give a node.
    for (const char16_t* xpath : {u"/parameter/[", u"", u"/parameter/audio/text(", u"1 + 1",
                                  u"count(/parameter)", u"$undefined", u"/parameter/\u00FC\u00FC("})
        EXPECT_THROW(root.SelectSingleNode(xpath), XPathError) << testing::PrintToString(xpath);
    EXPECT_THROW(root.SelectSingleNode(nullptr), XPathError);
    // A default-constructed XmlNode has no document; selecting from it throws std::runtime_error.
    EXPECT_THROW(XmlNode().SelectSingleNode(u"/parameter"), std::runtime_error);
}

TEST(XmlDocument, NodesAreCountedReferences)
{
    XmlNode kept;
    {
        XmlDocument doc;
        ASSERT_TRUE(doc.LoadXml(u"<parameter><a>first</a></parameter>"));
        const XmlNode root = doc.Root();
        kept = root.SelectSingleNode(u"/parameter/a/text()");
        // Reloading swaps the tree the XmlDocument holds, while kept still refers to the first
        // one.
        ASSERT_TRUE(doc.LoadXml(u"<parameter><a>second</a></parameter>"));
        EXPECT_EQ(doc.Root().SelectSingleNode(u"/parameter/a/text()").Text(), u"second");
        // A failed load leaves no root, not the previous tree.
        EXPECT_FALSE(doc.LoadXml(u"<broken"));
        EXPECT_TRUE(doc.Root().IsNull());
    }
    EXPECT_EQ(kept.Text(), u"first"); // its document outlived the XmlDocument object
}

TEST(XmlDocument, DeeplyNestedTextIsJoinedWithoutRecursion)
{
    // A walk that recursed once per level would need 100000 nested frames for this text.
    const int depth = 100000;
    std::u16string text;
    for (int i = 0; i < depth; ++i)
        text += u"<a>";
    text += u"x";
    // The innermost a holds x, and each closing tag except the outermost is followed by a y inside
    // the next a out. The joined text is x plus depth - 1 y's.
    for (int i = 1; i < depth; ++i)
        text += u"</a>y";
    text += u"</a>";
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadXml(text.c_str()));
    const auto joined = doc.Root().SelectSingleNode(u"/a").Text();
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(joined->size(), static_cast<size_t>(depth)); // x and depth - 1 y's
}

} // namespace
