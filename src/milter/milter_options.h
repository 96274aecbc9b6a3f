// Command-line options of rurizuvod-milter: what the daemon listens on, which
// dictionary it loads, where it spools, and when it rejects.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rurizuvod::milter {

struct MilterOptions {
  std::string socket;                                // -p, e.g. inet:8890@127.0.0.1 or unix:/run/x.sock
  std::string dictionary;                            // -d, a text or XML dictionary, or an XML address
  bool foreground = false;                           // -f
  std::optional<double> rejectAt;                    // -r: reject when SP >= this
  std::string spoolFolder = "/var/spool/rurizuvod";  // -s
  std::string pidFile;                               // -P
  std::string user;                                  // -u
  bool keepReports = false;                          // -v: the engine's report lines stay on standard output
  bool quiet = false;                                // -q: no syslog line per message that went well
  std::string metricsFile;                           // -m: counts in the Prometheus text format
  bool help = false;                                 // -h
};

struct ParsedOptions {
  MilterOptions options;
  std::string error;  // empty when the command line was accepted
};

// Reads argv[1..]; a missing -p or -d (without -h), an unknown option, a
// missing value or a REJECT_SP outside 0..100 is an error.
ParsedOptions ParseMilterOptions(const std::vector<std::string>& arguments);

// Whether the socket is a TCP one (inet: or inet6:).
bool IsTcpSocket(const std::string& socket);

// The usage text printed by -h and after an error.
const char* MilterUsage();

}  // namespace rurizuvod::milter
