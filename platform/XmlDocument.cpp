/*
 * Wraps pugixml behind UTF-16 text. LoadXml parses a UTF-16 fragment into a shared document and
 * keeps it only when it has one root element and no top-level text. Root and SelectSingleNode hand
 * out XmlNodes that share that document, so nodes outlive later loads. Text and expressions cross
 * the boundary through the two-call conversions of TextConversion.
 */
#include "platform/XmlDocument.h"

#include "platform/TextConversion.h"

#include <new>
#include <vector>

namespace
{

std::string Utf8(const char16_t* text)
{
    // The first call sizes the buffer, terminator included; a null text gives 0, so the empty
    // vector throws on the next line.
    std::vector<char> utf8(static_cast<size_t>(Utf8FromUtf16(text, nullptr, 0)));
    if (utf8.empty() || Utf8FromUtf16(text, utf8.data(), static_cast<int32_t>(utf8.size())) == 0)
        throw std::runtime_error("text cannot be converted to UTF-8");
    return std::string(utf8.data());
}

std::u16string Utf16(const char* text)
{
    std::vector<char16_t> utf16(static_cast<size_t>(Utf16FromUtf8(text, nullptr, 0)));
    if (utf16.empty() || Utf16FromUtf8(text, utf16.data(), static_cast<int32_t>(utf16.size())) == 0)
        throw std::runtime_error("text cannot be converted to UTF-16");
    return std::u16string(utf16.data());
}

bool IsText(pugi::xml_node n)
{
    return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

// The text nodes below root joined in document order; iterative, so deep nesting is harmless.
std::string JoinedText(pugi::xml_node root)
{
    std::string text;
    for (pugi::xml_node n = root.first_child(); n;)
    {
        if (IsText(n))
            text += n.value();
        if (n.first_child())
        {
            n = n.first_child();
            continue;
        }
        // Climb to the nearest ancestor that has a next sibling; reaching root ends the walk, so
        // root's own siblings are never visited.
        while (n != root && !n.next_sibling())
            n = n.parent();
        n = n == root ? pugi::xml_node() : n.next_sibling();
    }
    return text;
}

bool HasSingleRoot(const pugi::xml_document& doc)
{
    int elements = 0;
    // Only elements are counted, so '<a/><b/>' gives 2 and fails; any top-level text fails at
    // once.
    for (pugi::xml_node n : doc.children())
    {
        if (IsText(n))
            return false;
        if (n.type() == pugi::node_element)
            ++elements;
    }
    return elements == 1;
}

} // namespace

XmlNode::XmlNode(std::shared_ptr<const pugi::xml_document> document, pugi::xpath_node node)
    : document(std::move(document)), node(node)
{
}

XmlNode XmlNode::SelectSingleNode(const char16_t* xpath) const
{
    if (IsNull())
        throw std::runtime_error("XPath selection from a null node");
    if (xpath == nullptr)
        throw XPathError("null XPath expression");

    std::optional<pugi::xpath_query> query;
    try
    {
        // The query is built inside the try so that a compile failure becomes XPathError; optional
        // lets the query outlive the block.
        query.emplace(Utf8(xpath).c_str());
    }
    catch (const pugi::xpath_exception& e)
    {
        throw XPathError(e.what());
    }
    // Expressions that yield a number, string or boolean, such as count(/a), are refused rather
    // than evaluated.
    if (query->return_type() != pugi::xpath_type_node_set)
        throw XPathError("XPath expression does not select nodes");
    return XmlNode(document, query->evaluate_node(node));
}

std::optional<std::u16string> XmlNode::Text() const
{
    if (IsNull())
        return std::nullopt;
    // An attribute's xpath_node is tested first, since its node() part is empty.
    if (node.attribute())
        return Utf16(node.attribute().value());
    const pugi::xml_node n = node.node();
    if (n.type() == pugi::node_element || n.type() == pugi::node_document)
        return Utf16(JoinedText(n).c_str());
    return Utf16(n.value());
}

bool XmlDocument::LoadXml(const char16_t* text)
{
    // Cleared first, so a failed or null load leaves nothing loaded, while earlier nodes keep
    // their shares.
    document.reset();
    if (text == nullptr)
        return false;
    auto doc = std::make_shared<pugi::xml_document>();
    // load_buffer wants a byte length without the terminator, hence the unit count times the unit
    // size.
    const size_t bytes = std::char_traits<char16_t>::length(text) * sizeof(char16_t);
    const pugi::xml_parse_result result = doc->load_buffer(
        text, bytes, pugi::parse_default | pugi::parse_fragment, pugi::encoding_utf16);
    if (result.status == pugi::status_out_of_memory)
        throw std::bad_alloc();
    // parse_fragment accepts text without a single root, so that rule is checked here.
    if (!result || !HasSingleRoot(*doc))
        return false;
    document = std::move(doc);
    return true;
}

XmlNode XmlDocument::Root() const
{
    if (!document)
        return XmlNode();
    return XmlNode(document, pugi::xpath_node(*document));
}
