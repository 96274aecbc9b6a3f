// Turns a SIGSEGV or SIGBUS met inside a short run of C code into an error
// code, for reading a file mapped into memory that may be damaged.
//
// Contract: CatchMemoryFaults runs `call(context)` on the calling thread;
// when that touches memory that is not there (a page past the end of a
// truncated file, a pointer read from a damaged page) the run is left at
// once and `faultCode` is returned instead. The run is left with a
// siglongjmp: it must hold nothing with a destructor and take no lock (C
// calls that only read, and plain values). A fault outside any run goes to
// whatever handled it before (the default: the process dies). Runs nest
// and may run on many threads at once.
#pragma once

#include <cstddef>

namespace rurizuvod {

int CatchMemoryFaults(int (*call)(void* context), void* context, int faultCode);

// The same for a callable of the caller's (a lambda with captures by
// reference over plain values).
template <typename Call>
int CatchMemoryFaultsIn(Call& call, int faultCode) {
  return CatchMemoryFaults([](void* context) { return (*static_cast<Call*>(context))(); }, &call, faultCode);
}

// Leaves the innermost guarded run of this thread as a fault would (for a
// library's failed assertion inside a run); returns when there is none.
void LeaveGuardedRun();

// Reads one byte of every page of [data, data + size), so that a fault
// there comes while a guard is up rather than later.
void TouchEveryPage(const void* data, std::size_t size);

}  // namespace rurizuvod
