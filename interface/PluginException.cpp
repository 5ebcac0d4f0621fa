/*
 * Copies the message once into shared storage, so copying the exception never allocates.
 */
#include "interface/PluginException.h"

PluginException::PluginException(PlenioStatus code, const std::string& message)
    : message(std::make_shared<const std::string>(message)), code(code)
{
}

const char* PluginException::what() const noexcept
{
    return message->c_str();
}
