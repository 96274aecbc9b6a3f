// The size of an open file, for sizing what is built from it.
#pragma once

namespace rurizuvod {

// The size in bytes of the file open on `fd`, or -1 when it cannot be told.
long long FileSize(int fd);

// The size in bytes of the file at `path` (followed through links) into
// *bytes: 0, or the errno of the failed look.
int FileSizeAt(const char* path, unsigned long long* bytes);

}  // namespace rurizuvod
