// The libmilter callbacks: each SMTP connection gets its own state; each
// message is spooled, scored by the engine, and tagged (or rejected) through
// the milter protocol, with one syslog line (facility mail):
//
//   <queue id>: SP <sp>, <action>, <n> ms
//
// action "tagged" or "rejected (SP at least <n>)" at info level (left out
// with -q), "passed untagged: <why>" at error level, "deferred: <why>" (the
// MTA is asked to try again later) at warning or error level; n is the
// milliseconds the milter took at the end of the message.
#pragma once

#include <libmilter/mfapi.h>

#include <optional>
#include <string>

#include "hostkit/spool_file.h"

namespace rurizuvod::milter {

class EngineHost;
class MilterMetrics;

// What every session needs; set once before smfi_main and never changed.
struct SessionSetup {
  EngineHost* engine = nullptr;
  MilterMetrics* metrics = nullptr;  // counts every message, failure and reload
  std::string spoolFolder;
  hostkit::SpoolNaming naming = hostkit::SpoolNaming::kNamed;
  std::optional<double> rejectAt;
  bool quiet = false;       // no line for messages tagged or rejected
  bool answerData = false;  // a TCP socket: the DATA step is taken and answered
};

// Makes `setup` the one the callbacks use; it must outlive smfi_main.
void InstallSessionSetup(const SessionSetup* setup);

// The filter description to hand to smfi_register.
smfiDesc MilterDescription();

}  // namespace rurizuvod::milter
