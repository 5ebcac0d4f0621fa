/*
 * Creates a uniquely named empty folder under the system temporary folder on construction, and
 * deletes it with its contents on destruction.
 */
#include "tests/support/TemporaryFolder.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

TemporaryFolder::TemporaryFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "plenio-test-XXXXXX").string();
    // mkdtemp fills in the six X characters in place, so the final name is read back from pattern.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    path = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}
