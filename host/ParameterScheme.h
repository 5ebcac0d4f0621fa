#pragma once

#include <string>
#include <vector>

struct ParameterSetting;

// One parameter of the plug-in's parameter scheme: its place in the parameter document, its
// kind (choice, float or string) and what the scheme offers for it.
struct SchemeParameter
{
    std::string group;
    std::string key;
    std::string kind;
    std::string defaultValue;       // a choice's default item (its first without one), a
                                    // float's default, a string's empty text
    std::vector<std::string> items; // a choice's values
    std::string minimum, maximum;   // a float's range, as the scheme writes it
};

// The plug-in's parameter scheme, as a host reads it to offer the parameters to its user:
//
//     const ParameterScheme scheme = ParameterScheme::Parse(text);
//     scheme.Check(setting); // throws UsageError naming the option when the value is not one
//                            // the scheme offers
class ParameterScheme
{
public:
    // Throws HostError when the text does not parse.
    static ParameterScheme Parse(const std::string& text);

    const std::vector<SchemeParameter>& Parameters() const { return parameters; }

    // Throws UsageError, naming the setting's option, when the scheme holds no such parameter
    // (with the list of those it holds), when a float is not a plain decimal number or lies
    // outside its range, or when a choice is not one of its items. Strings are not checked.
    void Check(const ParameterSetting& setting) const;

private:
    const SchemeParameter* Find(const std::string& group, const std::string& key) const;

    std::vector<SchemeParameter> parameters;
};

// True for a plain decimal number: an optional sign, ASCII digits and at most one point.
bool IsPlainDecimal(const std::string& text);
