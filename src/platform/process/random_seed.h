// Unpredictable bytes from the operating system, for seeding keyed hashes.
#pragma once

#include <cstddef>

namespace rurizuvod {

// Fills `size` bytes with random bytes from the kernel (getrandom). Never
// blocks and never fails: should the kernel's generator not be ready yet
// (early at boot) or the call be missing, the bytes come from
// /dev/urandom, and failing that from the clocks, the process id and the
// addresses this run was given, which still differ from run to run.
void FillRandomSeed(void* out, std::size_t size);

}  // namespace rurizuvod
