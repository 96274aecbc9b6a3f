// The libmilter callbacks: each SMTP connection gets its own state; each
// message is spooled, scored by the engine, and tagged (or rejected) through
// the milter protocol.
#pragma once

#include <libmilter/mfapi.h>

#include <optional>
#include <string>

namespace rurizuvod::milter {

class EngineHost;

// What every session needs; set once before smfi_main and never changed.
struct SessionSetup {
  EngineHost* engine = nullptr;
  std::string spoolFolder;
  std::optional<double> rejectAt;
};

// Makes `setup` the one the callbacks use; it must outlive smfi_main.
void InstallSessionSetup(const SessionSetup* setup);

// The filter description to hand to smfi_register.
smfiDesc MilterDescription();

}  // namespace rurizuvod::milter
