// The component library that the XML service once needed on each thread.
// On this platform there is nothing to initialise; the object keeps the
// place of the initialise and release steps so their order stays visible.
#pragma once

namespace rurizuvod {

class ComLibrary {
 public:
  ComLibrary() = default;
  ComLibrary(const ComLibrary&) = delete;
  ComLibrary& operator=(const ComLibrary&) = delete;
  void Release() {}
};

}  // namespace rurizuvod
