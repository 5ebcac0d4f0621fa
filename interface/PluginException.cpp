#include "interface/PluginException.h"

PluginException::PluginException(int32_t code, const std::string& message)
    : message(std::make_shared<const std::string>(message)), code(code)
{
}

const char* PluginException::what() const noexcept
{
    return message->c_str();
}
