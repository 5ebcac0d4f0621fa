#pragma once

#include <string>
#include <vector>

enum class Command
{
    Help,
    Analyse,   // one pass: measure only
    Normalise, // two passes: measure, then process and write the output
    Scheme,    // print the parameter scheme
};

// One parameter the user set, by its place in the parameter document.
struct ParameterSetting
{
    std::string group;
    std::string key;
    std::string value;
};

// What the user asked for. Options become parameter settings in the order given, so a later
// one wins.
struct CommandLine
{
    Command command = Command::Help;
    std::string input;
    std::string output;
    std::string pluginPath; // empty: the plug-in beside the executable
    std::vector<ParameterSetting> settings;
};

// Throws HostError with a message for the user when the arguments are not a valid command.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The --help text.
const char* UsageText();
