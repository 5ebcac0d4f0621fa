#include "tests/plugin/PluginTestSupport.h"

#include <cstdlib>
#include <stdexcept>

PluginTest::PluginTest() : logFolder(temporary.Path() / "logs")
{
    setenv("HOME", (temporary.Path() / "home").c_str(), 1);
    Releases() = HandedInReleases{};
    const char* plugin = std::getenv("PLENIO_PLUGIN");
    if (plugin == nullptr)
        throw std::runtime_error("PLENIO_PLUGIN names no plug-in");
    library = std::make_unique<PluginLibrary>(plugin);
}

DelayAudio* PluginTest::Open()
{
    DelayAudio* instance = nullptr;
    EXPECT_EQ(X().xOpen(&instance), PLENIO_STATUS_OK);
    EXPECT_NE(instance, nullptr);
    opened.push_back(instance);
    return instance;
}

void PluginTest::Unload()
{
    if (library)
        for (DelayAudio* instance : opened)
            X().xClose(instance);
    opened.clear();
    library.reset();
}

PluginTest::~PluginTest()
{
    Unload();
}
