// An operator new that a test can tell to fail, for programs that check
// what running out of memory does. Include this in exactly one file of a
// test program: it replaces the program's global new and delete (the
// engine's containers, arena and token lists allocate through them). Until
// told otherwise every allocation passes on to malloc.
#pragma once

#include <cstdlib>
#include <new>

namespace rurizuvod::testing {

// Allocations on this thread still to succeed before one fails; -1: none fails.
inline thread_local long allocationsBeforeFailure = -1;
// Set when an allocation was made to fail.
inline thread_local bool allocationFailed = false;

}  // namespace rurizuvod::testing

void* operator new(std::size_t size) {
  using rurizuvod::testing::allocationsBeforeFailure;
  if (allocationsBeforeFailure == 0) {
    allocationsBeforeFailure = -1;
    rurizuvod::testing::allocationFailed = true;
    throw std::bad_alloc();
  }
  if (allocationsBeforeFailure > 0) --allocationsBeforeFailure;
  void* memory = std::malloc(size != 0 ? size : 1);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

// The no-throw form (a temporary buffer of std::stable_sort, for example)
// must come from the same heap as the deletes below.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
