#pragma once

#include "host/ParameterScheme.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The parameter document of a job, as the host hands it to xSetParameter:
//
//     <parameter><audio><numberOfPasses>2</numberOfPasses>...</audio>...</parameter>
//
// one element per group holding one element per parameter, whose text is the value. Values
// are escaped, so no value can change the document's structure; group and key names must be
// XML names, and values may hold no control characters (XML cannot carry them).
class ParameterDocument
{
public:
    // Every parameter of a parameter scheme at its default: a choice at its default item (its
    // first item when it names none), a float at its range's default, a string empty.
    static ParameterDocument FromScheme(const ParameterScheme& scheme);

    // Sets a parameter, adding its group and key in order when they are new.
    // Throws HostError for a name that is not an XML name or a value with a control character.
    void Set(const std::string& group, const std::string& key, const std::string& value);

    // The value of a parameter, or null when the document has none.
    const std::string* Find(const std::string& group, const std::string& key) const;

    // The document text, UTF-8.
    std::string Text() const;

private:
    struct Group
    {
        std::string name;
        std::vector<std::pair<std::string, std::string>> values; // key, value
    };

    std::vector<Group> groups;
};

// The text with & < > ' " replaced by their entities.
std::string EscapeXml(std::string_view text);

// True for a name an element can carry: a letter or '_', then letters, digits, '_', '-', '.'.
bool IsXmlName(std::string_view name);

// True for the characters no value may hold: the C0 controls and DEL.
bool IsControlCharacter(char c);
