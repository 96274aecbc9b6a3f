// Creating a file under a name no other caller can take: the name is the
// given prefix followed by six random characters, and the file is created
// exclusively, so an existing entry of any kind is never opened or removed.
#pragma once

#include <string>

namespace rurizuvod {

// Creates an empty file, readable and writable by its owner only, named
// prefix + six characters, and closes it. On success stores its path in *path
// and returns 0; otherwise returns the errno value (the prefix's folder is
// missing or not writable, for example).
int CreateUniqueFile(const std::string& prefix, std::string* path);

}  // namespace rurizuvod
