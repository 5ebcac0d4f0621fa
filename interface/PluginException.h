#pragma once

#include "interface/PlenioInterface.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

// The plug-in's own failure: a message for the plug-in and the status code that the exports
// return for it (PLENIO_STATUS_FAILED or PLENIO_STATUS_BAD_PARAMETER). The code is the
// interface's own type, so that no bare number can stand for a status.
//
// The message is copied when the exception is made; copies of the exception share that copy,
// so copying one never throws.
class PluginException : public std::exception
{
public:
    PluginException(PlenioStatus code, const std::string& message);

    const char* what() const noexcept override;
    int32_t Code() const noexcept { return code; }

private:
    std::shared_ptr<const std::string> message;
    int32_t code;
};
