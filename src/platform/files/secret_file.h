// Reading a secret (a server password) from a file of its own, so that it
// never has to stand on a command line.
#pragma once

#include <string>

namespace rurizuvod {

// Reads the first line of the file at `path` (without its line end) into
// *secret. False, with *why, when the file cannot be read, is not a regular
// file, is readable by every user (a secret must not be), is larger than a
// password, or its first line is empty. *why never holds the secret.
bool ReadSecretFile(const std::string& path, std::string* secret, std::string* why);

}  // namespace rurizuvod
