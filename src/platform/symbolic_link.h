// Following a path that is itself a symbolic link to the file it names, so
// that a file can be replaced where it really lives instead of replacing the
// link with a copy.
#pragma once

#include <string>

namespace rurizuvod {

// The path of the file that path names: the path itself unless it is a
// symbolic link, else the link's target with every link resolved. A link
// whose target cannot be resolved (dangling, a loop) also gives the path
// itself, so that opening it fails as it would have.
std::string LinkTargetOrSelf(const std::string& path);

}  // namespace rurizuvod
