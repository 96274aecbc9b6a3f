// The calling thread's latest failure reason, kept per thread.
#include "base/thread_failure.h"

#include <utility>

namespace rurizuvod {
namespace {

std::string& Noted() {
  thread_local std::string reason;
  return reason;
}

}  // namespace

void NoteThreadFailure(std::string_view reason) { Noted().assign(reason); }

std::string TakeThreadFailure() {
  std::string reason = std::move(Noted());
  Noted().clear();
  return reason;
}

void ClearThreadFailure() { Noted().clear(); }

}  // namespace rurizuvod
