#pragma once

#include "interface/PlenioInterface.h"
#include "interface/PluginException.h"

#include <cstdint>
#include <exception>
#include <new>
#include <utility>

// Runs f and turns its outcome into the status an export returns: PLENIO_STATUS_OK when it
// returns; a PluginException's own code; PLENIO_STATUS_OUT_OF_MEMORY for std::bad_alloc;
// PLENIO_STATUS_FAILED for any other exception, standard or not. Nothing escapes.
//
//     return RunGuarded([&] { instance->SetParameter(xml); });
template <typename F> int32_t RunGuarded(F&& f) noexcept
{
    try
    {
        std::forward<F>(f)();
        return PLENIO_STATUS_OK;
    }
    catch (const PluginException& e)
    {
        return e.Code();
    }
    catch (const std::bad_alloc&)
    {
        return PLENIO_STATUS_OUT_OF_MEMORY;
    }
    catch (...)
    {
        return PLENIO_STATUS_FAILED;
    }
}
