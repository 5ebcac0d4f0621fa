#include "driver/ParameterReader.h"

#include "interface/PluginException.h"
#include "platform/TextConversion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <new>
#include <optional>
#include <utility>

namespace
{

// Numbers in the document use the full stop whatever locale the host process has set, so
// they are read through a C locale of our own rather than the process locale.
locale_t CLocale()
{
    struct Holder
    {
        // A failed creation throws, so the next call tries again.
        Holder() : handle(newlocale(LC_ALL_MASK, "C", locale_t{}))
        {
            if (handle == locale_t{})
                throw std::bad_alloc();
        }
        ~Holder() { freelocale(handle); }
        Holder(const Holder&) = delete;
        Holder& operator=(const Holder&) = delete;

        locale_t handle;
    };
    static const Holder holder;
    return holder.handle;
}

std::string Utf8(const char16_t* text)
{
    return Utf8FromWide(text).text.get();
}

// The number at the start of text as atof reads it in the C locale; none when no number comes
// first.
std::optional<double> LeadingNumber(const std::string& text)
{
    char* end = nullptr;
    const double value = strtod_l(text.c_str(), &end, CLocale());
    if (end == text.c_str())
        return std::nullopt;
    return value;
}

} // namespace

WideFromUtf8::WideFromUtf8(const std::string& input)
{
    length = Utf16FromUtf8(input.c_str(), nullptr, 0);
    // One unit more than the converter asks for, zeroed: the text is terminated even when the
    // converter reports a failure (length 0).
    text = std::make_unique<char16_t[]>(static_cast<size_t>(std::max(length, 0)) + 1);
    Utf16FromUtf8(input.c_str(), text.get(), length);
}

Utf8FromWide::Utf8FromWide(const char16_t* input)
{
    const int32_t size = Utf8FromUtf16(input, nullptr, 0);
    text = std::make_unique<char[]>(static_cast<size_t>(std::max(size, 0)) + 1);
    Utf8FromUtf16(input, text.get(), size);
}

XmlNode SelectNode(XmlNode context, const char16_t* expression)
{
    try
    {
        return context.SelectSingleNode(expression);
    }
    catch (const XPathError&)
    {
        // snprintf cuts a longer expression to the buffer; every expression we use fits.
        char message[260];
        std::snprintf(message, sizeof message, "failed to find %s node", Utf8(expression).c_str());
        throw PluginException(PLENIO_STATUS_BAD_PARAMETER, message);
    }
}

std::string GetNodeText(XmlNode context, const char16_t* expression)
{
    const XmlNode node = SelectNode(std::move(context), expression);
    if (node.IsNull())
        throw PluginException(PLENIO_STATUS_BAD_PARAMETER,
                              "Node is not found: " + Utf8(expression));
    const std::optional<std::u16string> text = node.Text();
    if (!text)
        throw PluginException(PLENIO_STATUS_BAD_PARAMETER,
                              "Failed to read text value: " + Utf8(expression));
    return Utf8(text->c_str());
}

int32_t GetNodeInt(XmlNode context, const char16_t* expression)
{
    const std::string text = GetNodeText(std::move(context), expression);
    // strtol saturates at the range of long; narrowing clamps again to the range of int32_t.
    const long value = strtol_l(text.c_str(), nullptr, 10, CLocale());
    return static_cast<int32_t>(std::clamp<long>(value, std::numeric_limits<int32_t>::min(),
                                                 std::numeric_limits<int32_t>::max()));
}

float GetNodeFloat(XmlNode context, const char16_t* expression)
{
    const std::string text = GetNodeText(std::move(context), expression);
    return static_cast<float>(LeadingNumber(text).value_or(0.0));
}

float GetNodeFiniteFloat(XmlNode context, const char16_t* expression)
{
    const std::string text = GetNodeText(std::move(context), expression);
    const std::optional<double> number = LeadingNumber(text);
    // A value too large for single precision becomes infinite here and is refused with NaN and
    // infinity.
    const auto value = static_cast<float>(number.value_or(0.0));
    if (!number || !std::isfinite(value))
        throw PluginException(PLENIO_STATUS_BAD_PARAMETER,
                              "Not a finite number: " + Utf8(expression));
    return value;
}
