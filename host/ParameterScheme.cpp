/*
 * Reads the plug-in's parameter scheme with pugixml into a flat list of parameters in document
 * order, then checks user settings against it. Parse turns every named element of each group under
 * scheme/master into a SchemeParameter through ParameterOf. Check then finds the setting's group
 * and key by a linear search and validates the value by kind: a float numerically against its
 * range, a choice by exact text against its items.
 */
#include "host/ParameterScheme.h"

#include "host/CommandLine.h"
#include "host/HostError.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdlib>

namespace
{

// The element's own name is the kind, and absent attributes or children read as empty text, so a
// parameter without a range keeps an empty minimum and maximum. The default comes from the range
// for a float, else from a default child, else from the first item: items "1" and "2" with no
// default child give "1".
SchemeParameter ParameterOf(const std::string& group, const pugi::xml_node& node)
{
    SchemeParameter parameter;
    parameter.group = group;
    parameter.key = node.attribute("name").value();
    parameter.kind = node.name();
    for (const pugi::xml_node& item : node.children("item"))
        parameter.items.push_back(item.attribute("name").value());
    const pugi::xml_node range = node.child("range");
    parameter.minimum = range.attribute("min").value();
    parameter.maximum = range.attribute("max").value();
    if (parameter.kind == "float")
        parameter.defaultValue = range.attribute("default").value();
    else if (const pugi::xml_node fallback = node.child("default"))
        parameter.defaultValue = fallback.text().get();
    else if (!parameter.items.empty())
        parameter.defaultValue = parameter.items.front();
    return parameter;
}

// A plain decimal, read in the C locale (the host never sets another).
double DecimalValue(const std::string& text)
{
    // The end pointer is ignored because a setting reaches this only after IsPlainDecimal has
    // accepted its whole text.
    return std::strtod(text.c_str(), nullptr);
}

std::string Joined(const std::vector<std::string>& texts)
{
    std::string joined;
    // The separator goes only between texts: {"a", "b"} gives "a, b", and no texts give an empty
    // string.
    for (const std::string& text : texts)
        joined += (joined.empty() ? "" : ", ") + text;
    return joined;
}

} // namespace

ParameterScheme ParameterScheme::Parse(const std::string& text)
{
    pugi::xml_document scheme;
    if (!scheme.load_string(text.c_str()))
        throw HostError("the plug-in's parameter scheme does not parse");

    ParameterScheme parsed;
    // A missing scheme or master element yields a null node without children, so such a document
    // parses to no parameters instead of failing.
    for (const pugi::xml_node& group : scheme.child("scheme").child("master").children("group"))
        for (const pugi::xml_node& node : group.children())
            if (node.type() == pugi::node_element && node.attribute("name"))
                parsed.parameters.push_back(ParameterOf(group.attribute("name").value(), node));
    return parsed;
}

void ParameterScheme::Check(const ParameterSetting& setting) const
{
    const SchemeParameter* parameter = Find(setting.group, setting.key);
    const std::string refused = setting.option + ": ";
    if (parameter == nullptr)
    {
        std::vector<std::string> names;
        for (const SchemeParameter& p : parameters)
            names.push_back(p.group + "/" + p.key);
        throw UsageError(refused + "the plug-in has no parameter " + setting.group + "/" +
                         setting.key + "; its parameters are " + Joined(names));
    }
    if (parameter->kind == "float")
    {
        if (!IsPlainDecimal(setting.value))
            throw UsageError(refused + "not a decimal number");
        const double value = DecimalValue(setting.value);
        // Both bounds are inclusive: with a range of -70 to 0, "-23.5" and "0" pass and "5" is
        // refused.
        if (value < DecimalValue(parameter->minimum) || value > DecimalValue(parameter->maximum))
            throw UsageError(refused + "outside the plug-in's range of " + setting.group + "/" +
                             setting.key + ", " + parameter->minimum + " to " + parameter->maximum);
    }
    if (parameter->kind == "choice" && std::find(parameter->items.begin(), parameter->items.end(),
                                                 setting.value) == parameter->items.end())
        throw UsageError(refused + "the plug-in takes " + setting.group + "/" + setting.key +
                         " as one of " + Joined(parameter->items));
}

const SchemeParameter* ParameterScheme::Find(const std::string& group, const std::string& key) const
{
    for (const SchemeParameter& parameter : parameters)
        if (parameter.group == group && parameter.key == key)
            return &parameter;
    return nullptr;
}

// A plain scan: a value of any length is checked in one pass, with no recursion to run out of
// stack.
bool IsPlainDecimal(const std::string& text)
{
    // A leading sign is stepped over before the scan: "-1.5" passes, while "-", "." and "1.2.3"
    // fail.
    size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
    size_t digits = 0;
    bool point = false;
    for (; i < text.size(); ++i)
    {
        if (text[i] >= '0' && text[i] <= '9')
            ++digits;
        else if (text[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digits > 0;
}
