/*
 * Checks that RunGuarded turns the outcome of a callable into a status. Success gives 0 and a
 * PluginException gives its own code. bad_alloc, and bad_array_new_length derived from it, give 2.
 * Every other thrown value gives 3, whether a standard exception, an int or a class outside the
 * std::exception tree. A second test checks that PluginException keeps its message apart from the
 * string it was built from, through copies and through its std::exception base.
 */
#include "interface/Status.h"
#include "interface/PluginException.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace
{

TEST(Status, EveryFailureBecomesItsStatus)
{
    // NotStandard derives from nothing, so only a catch-all handler can map it to a status.
    struct NotStandard
    {
    };
    struct Case
    {
        const char* name;
        std::function<void()> run;
        int32_t status;
    };
    const Case cases[] = {
        {"success", [] {}, 0},
        {"plug-in code 4",
         [] { throw PluginException(PLENIO_STATUS_BAD_PARAMETER, "Node is not found: /x"); }, 4},
        {"plug-in code 3", [] { throw PluginException(PLENIO_STATUS_FAILED, "bad tables"); }, 3},
        {"logic_error", [] { throw std::logic_error("not expected"); }, 3},
        {"runtime_error", [] { throw std::runtime_error("parse"); }, 3},
        {"out_of_range", [] { throw std::out_of_range("index"); }, 3},
        {"bad_alloc", [] { throw std::bad_alloc(); }, 2},
        {"bad_array_new_length", [] { throw std::bad_array_new_length(); }, 2},
        {"int", [] { throw 42; }, 3},
        {"non-standard class", [] { throw NotStandard(); }, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunGuarded(c.run), c.status) << c.name;
}

TEST(PluginException, KeepsItsOwnCopyOfTheMessage)
{
    auto make = []
    {
        std::string text = "failed to find /parameter node";
        PluginException e(PLENIO_STATUS_BAD_PARAMETER, text);
        text.assign(text.size(), '#'); // the caller's buffer changes; the exception's copy not
        return e;
    };
    const PluginException e = make();
    // Copying the returned exception checks that the copy, and not only the original, still reads
    // the whole message.
    const PluginException copy = e;
    EXPECT_STREQ(copy.what(), "failed to find /parameter node");
    EXPECT_EQ(copy.Code(), 4);
    const std::exception& base = e;
    EXPECT_STREQ(base.what(), "failed to find /parameter node");
}

} // namespace
