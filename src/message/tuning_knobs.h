// TEMPORARY tuning knobs (not for commit).
#pragma once
#include <cstdlib>
namespace rurizuvod {
inline int Knob(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : fallback;
}
}
