// The program's entry: banner, the one command named on the command line,
// usage text. Every path ends with exit status 1.
#pragma once

namespace rurizuvod {

void PrintUsage();

// Runs one command line (argc counts the program name) and returns the exit
// status, which is always 1.
int RunCommandLine(int argc, const char* const* argv);

}  // namespace rurizuvod
