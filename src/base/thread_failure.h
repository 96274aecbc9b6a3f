// Why the calling thread's latest engine step failed, for steps whose callers
// get only "it failed" back (a store's Lookup gives a bool, a score a failed
// record): the place that fails notes its reason here, on its own thread, and
// the caller that reports the failure takes it.
//
// Contract: per thread; nothing is shared between threads, so no lock. A note
// replaces the one before; TakeThreadFailure gives the latest note and clears
// it ("" when none was made since the last take or clear).
#pragma once

#include <string>
#include <string_view>

namespace rurizuvod {

void NoteThreadFailure(std::string_view reason);
std::string TakeThreadFailure();
void ClearThreadFailure();

}  // namespace rurizuvod
