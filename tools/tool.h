// What the subcommands of the vak command share: their entry points, the usage failure, number
// arguments and the message handler that sends the library's messages to stderr.
#ifndef VAK_TOOL_H
#define VAK_TOOL_H

#include "vak.h"

#include <string>
#include <vector>

namespace vaktool {

// Exit statuses: done, a model that could not be read or written, a command line that is wrong.
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// A subcommand: its name, one line for vak help, its full help text, and its entry, which gets
// the arguments after the name and returns the exit status.
struct Command {
    const char* name;
    const char* summary;
    const char* help;
    int (*run)(const std::vector<std::string>& arguments);
};
extern const Command kInfo, kConvert, kRender;

// Thrown for a wrong command line: the message, after "vak NAME: ", then a pointer to the help;
// the command ends with kUsage.
struct UsageError {
    std::string message;
};

// The number text gives, whole; a usage error naming what otherwise.
float numberArgument(const std::string& text, const char* what);

// Whether the argument asks for help.
bool asksForHelp(const std::string& argument);

// Installs, on the calling thread, a message handler that prints every message of the library
// on stderr (the library prints its warnings on stdout, where a command's output goes); or,
// when warnings is not null, one that keeps the warnings there and leaves the failure to
// vakLastError.
void sendMessagesToStderr(std::vector<std::string>* warnings = nullptr);

// Reads the OBJ file path under the handler, with a progress bar on stderr when that is a
// terminal and the read takes more than a second: the model, or null after the failure's
// message.
Model* readModel(const char* path);

// Writes model to the OBJ file path in mode as readModel reads; false after the failure's
// message.
bool writeModel(const Model* model, const char* path, uint32_t mode);

} // namespace vaktool

#endif
