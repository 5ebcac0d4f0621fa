/*
 * Keeps a job's parameters as named groups of key and value pairs, both in the order first set,
 * and writes them out as an XML text. FromScheme fills each scheme parameter with its default
 * through Set, so a later Set of the same key replaces that value where it stands. Set refuses
 * non-XML names and values with control characters before storing, so Text writes names as tags
 * unescaped and escapes only values.
 */
#include "host/ParameterDocument.h"

#include "host/HostError.h"

#include <algorithm>

namespace
{

bool IsNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsNameChar(char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool HasControlCharacter(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), IsControlCharacter);
}

} // namespace

ParameterDocument ParameterDocument::FromScheme(const ParameterScheme& scheme)
{
    ParameterDocument document;
    for (const SchemeParameter& parameter : scheme.Parameters())
        document.Set(parameter.group, parameter.key, parameter.defaultValue);
    return document;
}

void ParameterDocument::Set(const std::string& group, const std::string& key,
                            const std::string& value)
{
    if (!IsXmlName(group) || !IsXmlName(key))
        throw HostError("not a parameter name: " + group + "/" + key);
    if (HasControlCharacter(value))
        throw HostError("the value of " + group + "/" + key + " holds a control character");

    // Groups are searched linearly; a new one is appended, so Text prints groups in the order they
    // were first set.
    auto found =
        std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.name == group; });
    if (found == groups.end())
        found = groups.insert(groups.end(), Group{group, {}});
    // A repeated key overwrites and returns, so each key appears once in its group.
    for (auto& entry : found->values)
        if (entry.first == key)
        {
            entry.second = value;
            return;
        }
    found->values.emplace_back(key, value);
}

const std::string* ParameterDocument::Find(const std::string& group, const std::string& key) const
{
    for (const Group& g : groups)
        if (g.name == group)
            for (const auto& entry : g.values)
                if (entry.first == key)
                    return &entry.second;
    // Null when either the group or the key is absent.
    return nullptr;
}

std::string ParameterDocument::Text() const
{
    std::string text = "<parameter>\n";
    for (const Group& group : groups)
    {
        text += "  <" + group.name + ">\n";
        for (const auto& [key, value] : group.values)
            text += "    <" + key + ">" + EscapeXml(value) + "</" + key + ">\n";
        text += "  </" + group.name + ">\n";
    }
    return text + "</parameter>\n";
}

std::string EscapeXml(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text)
    {
        // Both quote kinds are escaped as well, so the text could also stand inside an attribute
        // value.
        switch (c)
        {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '\'':
            escaped += "&apos;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

bool IsXmlName(std::string_view name)
{
    // "xml" in any case starts the names XML reserves for itself.
    if (name.empty() || !IsNameStart(name.front()))
        return false;
    // ORing with 0x20 folds ASCII upper case to lower, so "XML", "Xml" and "xmlData" are refused
    // while "xm" passes.
    if (name.size() >= 3 && (name[0] | 0x20) == 'x' && (name[1] | 0x20) == 'm' &&
        (name[2] | 0x20) == 'l')
        return false;
    return std::all_of(name.begin(), name.end(), IsNameChar);
}

bool IsControlCharacter(char c)
{
    // The cast keeps UTF-8 bytes (0x80 and up) from counting, so non-ASCII text passes; tab, 0x0A
    // and 0x0D count.
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}
