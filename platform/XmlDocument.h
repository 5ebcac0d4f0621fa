#pragma once

#include <pugixml.hpp>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

// An XML document read through XPath, with UTF-16 text at its boundary.
//
//     XmlDocument doc;
//     bool parsed = doc.LoadXml(u"<parameter><groups>2</groups></parameter>");
//     XmlNode n = doc.Root().SelectSingleNode(u"/parameter/groups/text()");
//     std::optional<std::u16string> value = n.Text();   // u"2"; none for a null node
//
// Failures: an expression that cannot be compiled, or that yields no node set, throws
// XPathError; selecting from a null node throws std::runtime_error; running out of memory
// throws std::bad_alloc. Nothing else throws.

// An XPath expression that cannot be evaluated.
class XPathError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A counted reference to one node of a loaded document, or to none. A copy is a further
// reference: the document lives as long as any reference to it.
class XmlNode
{
public:
    XmlNode() = default; // refers to no node

    bool IsNull() const { return !node; }

    // The first node in document order that the NUL-terminated expression selects with this
    // node as its context, or a null node when it selects none.
    XmlNode SelectSingleNode(const char16_t* xpath) const;

    // The node's text: a text node's content; for an element or the document, the content of
    // every text node below it, joined in document order; for an attribute, its value; for a
    // null node, none.
    std::optional<std::u16string> Text() const;

private:
    friend class XmlDocument;
    XmlNode(std::shared_ptr<const pugi::xml_document> document, pugi::xpath_node node);

    std::shared_ptr<const pugi::xml_document> document;
    pugi::xpath_node node;
};

class XmlDocument
{
public:
    // Parses NUL-terminated UTF-16 text (a null text parses as nothing). Returns whether it
    // holds a well-formed document: exactly one root element, no text outside it, tags that
    // match. Comments, processing instructions and a document type are skipped. A text that
    // does not parse leaves the document empty; nodes taken earlier stay valid. Throws
    // std::bad_alloc when memory runs out while parsing, which is no verdict on the text.
    bool LoadXml(const char16_t* text);

    // The document node, the context of absolute paths; a null node while nothing is loaded.
    XmlNode Root() const;

private:
    std::shared_ptr<const pugi::xml_document> document;
};
