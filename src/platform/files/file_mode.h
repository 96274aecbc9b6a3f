// How a file's bytes are read or written: as the system's text mode does
// (CR LF read as LF, LF written as CR LF) or byte for byte.
#pragma once

namespace rurizuvod {

enum class FileMode { kText, kBinary };

}  // namespace rurizuvod
