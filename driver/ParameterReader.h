#pragma once

#include "platform/XmlDocument.h"

#include <cstdint>
#include <memory>
#include <string>

// Reading one value of the parameter document, and the UTF-8 <-> UTF-16 conversions it needs.
//
//     XmlNode root = document.Root();
//     float target = GetNodeFloat(root, u"/parameter/normalization/Loudness/text()");
//
// The context node is passed by value: each reader holds its own reference to the document.
// Expressions are NUL-terminated UTF-16; messages carry them in UTF-8.
//
// Failures, all PluginException with code 4 (PLENIO_STATUS_BAD_PARAMETER):
//   "failed to find <expr> node"     the expression cannot be evaluated (cut to 259 bytes)
//   "Node is not found: <expr>"      the expression selects no node
//   "Failed to read text value: <expr>"  the selected node has no readable text
//   "Not a finite number: <expr>"    GetNodeFiniteFloat only: the text holds no usable number
// Any other failure of the XML layer leaves as its own std::exception (status 3), running out
// of memory as std::bad_alloc.

// The first node in document order that expression selects from context, or a null node.
XmlNode SelectNode(XmlNode context, const char16_t* expression);

// The text of the node that expression selects, in UTF-8; an empty text reads as "".
std::string GetNodeText(XmlNode context, const char16_t* expression);

// The node's text read as atoi reads it in the C locale: optional white space, optional sign,
// decimal digits up to the first other character; 0 when no digit comes first ("59,94" gives
// 59, "abc" 0). A number beyond the 32-bit range saturates to INT32_MIN or INT32_MAX.
int32_t GetNodeInt(XmlNode context, const char16_t* expression);

// The node's text read as atof reads it in the C locale (the full stop is the only decimal
// separator, whatever the process locale), then rounded to single precision; 0 when no number
// comes first.
float GetNodeFloat(XmlNode context, const char16_t* expression);

// The node's text read as GetNodeFloat reads it, for a value that must be a number: fails with
// "Not a finite number: <expr>" (code 4) when no number comes first ("abc", "", a Unicode minus
// sign before 16) or when the value is not finite in single precision ("nan", "inf", "1e39").
// Text after a leading number is ignored, as GetNodeFloat ignores it ("-16 LUFS" reads -16).
float GetNodeFiniteFloat(XmlNode context, const char16_t* expression);

// A UTF-8 text converted to UTF-16, terminator included: `length` is the number of UTF-16
// units of the whole text with its terminator, `text` holds length + 1 units and is always
// NUL-terminated. Ill-formed UTF-8 converts without error (U+FFFD); conversion stops at the
// first NUL byte of input.
class WideFromUtf8
{
public:
    explicit WideFromUtf8(const std::string& input);

    std::unique_ptr<char16_t[]> text;
    int32_t length = 0;
};

// A NUL-terminated UTF-16 text converted to UTF-8: `text` holds the converted bytes with their
// terminator, plus one byte, and is always NUL-terminated. Unpaired surrogates become U+FFFD.
// The caller guarantees that input is NUL-terminated (a null input gives "").
class Utf8FromWide
{
public:
    explicit Utf8FromWide(const char16_t* input);

    std::unique_ptr<char[]> text;
};
