// The program's entry: banner, the one command named on the command line,
// usage text. Every path ends with exit status 1.
#pragma once

namespace rurizuvod {

void PrintUsage();

// Runs one command line (argc counts the program name) and returns the exit
// status, which is always 1. An exception that stops the command (memory
// running out, for one) ends it with one printed line, never an abort.
int RunCommandLine(int argc, const char* const* argv);

}  // namespace rurizuvod
