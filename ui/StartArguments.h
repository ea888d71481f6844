#pragma once

#include <string>
#include <vector>

namespace mollwick {

// What the window's command line asks for:
//   mollwick [--help | --version] [--] [FOLDER...]
// Each folder goes into the source list as if chosen; no search starts. This
// is how a desktop's "Open with" hands folders over.
struct StartRequest {
    bool showHelp = false;
    bool showVersion = false;
    // Absolute, as the file system's bytes, in the order given.
    std::vector<std::string> folders;
    // Arguments left out of the source list, one line each, with the reason.
    std::vector<std::string> notes;
    // Bad usage: the window does not open.
    std::string error;
};

// args: the arguments after the program's name, once Qt has taken its own
// (-platform and the like). Relative folders are taken from workingFolder.
// --help and --version are looked for first, so they answer before anything
// is checked, and before Qt needs a display.
StartRequest ParseStartArguments(const std::vector<std::string>& args,
                                 const std::string& workingFolder);

std::string StartUsageText();

}  // namespace mollwick
