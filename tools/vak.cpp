// The vak command: looks into models, converts them and draws them to pictures, from the shell.
//   vak help [COMMAND]    vak info FILE...    vak convert IN OUT [OPTION]...
//   vak render IN OUT.png [--size WxH]
// Output goes to stdout, messages to stderr; the exit status is 0 when everything was done, 1
// when a model could not be read or written and 2 for a wrong command line.
#include "tool.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace vaktool {

namespace {

const Command* const kCommands[] = {&kInfo, &kConvert, &kRender};

void printOverview(FILE* out) {
    fprintf(out, "usage: vak COMMAND [ARGUMENT]...\n\nCommands:\n");
    for (const Command* command : kCommands)
        fprintf(out, "  %-8s %s\n", command->name, command->summary);
    fprintf(out, "  %-8s %s\n", "help", "this text, or with a COMMAND that command's");
    fprintf(out, "\nvak COMMAND --help describes each. Exit status: 0 done, 1 a model could not "
                 "be read or\nwritten, 2 a wrong command line.\n");
}

const Command* findCommand(const std::string& name) {
    for (const Command* command : kCommands)
        if (name == command->name)
            return command;
    return nullptr;
}

int help(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        printOverview(stdout);
        return kDone;
    }
    const Command* command = findCommand(arguments[0]);
    if (!command || arguments.size() > 1) {
        fprintf(stderr, "vak help: no command \"%s\"; see vak help\n", arguments[0].c_str());
        return kUsage;
    }
    fputs(command->help, stdout);
    return kDone;
}

// Runs the command on the arguments after its name: its help where they ask for it anywhere.
int run(const Command& command, const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments)
        if (asksForHelp(argument)) {
            fputs(command.help, stdout);
            return kDone;
        }
    try {
        return command.run(arguments);
    } catch (const UsageError& error) {
        fprintf(stderr, "vak %s: %s\nSee vak %s --help.\n", command.name, error.message.c_str(),
                command.name);
        return kUsage;
    }
}

} // namespace

float numberArgument(const std::string& text, const char* what) {
    char* end = nullptr;
    float value = strtof(text.c_str(), &end);
    if (text.empty() || *end != '\0')
        throw UsageError{std::string(what) + " \"" + text + "\" is not a number"};
    return value;
}

bool asksForHelp(const std::string& argument) {
    return argument == "--help" || argument == "-h";
}

} // namespace vaktool

int main(int argc, char** argv) {
    using namespace vaktool;
    if (argc < 2) {
        printOverview(stderr);
        return kUsage;
    }
    std::string name = argv[1];
    std::vector<std::string> arguments(argv + 2, argv + argc);
    if (name == "help" || asksForHelp(name))
        return help(arguments);
    if (const Command* command = findCommand(name))
        return run(*command, arguments);
    fprintf(stderr, "vak: no command \"%s\"; see vak help\n", name.c_str());
    return kUsage;
}
