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

// One parameter the user set, by its place in the parameter document, and the option that set
// it as the user wrote it (a long value cut short), for messages.
struct ParameterSetting
{
    std::string group;
    std::string key;
    std::string value;
    std::string option;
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
    bool layoutChosen = false; // --layout, --groups or a --param of either
};

// The parameter keys of the four groups' channel layouts, first group first.
extern const char* const kLayoutKeys[4];

// The number text holds when it is an integer from low to high (at most 99) written as plain
// digits, else -1.
int PlainInteger(const std::string& text, int low, int high);

// Throws UsageError with a message for the user when the arguments are not a valid command. An
// argument "--" ends the options: every argument after it is a file.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The --help text.
const char* UsageText();
