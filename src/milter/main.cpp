// rurizuvod-milter: a milter daemon that scores every message with the
// engine's filter library and stamps X-QV-Bayesian into it through the
// milter protocol.
//
// Exit status: 0 after a stop asked for with SIGTERM or SIGINT (libmilter's
// own handling of them), and for -h/--help and --version; 1 when the daemon
// cannot start (a line on standard error and in syslog says why) or
// libmilter stopped by itself; 2 for a wrong command line. Log lines go to
// syslog, and to standard error too in the foreground (-f) or when there is
// no /dev/log.
#include <libmilter/mfapi.h>
#include <signal.h>
#include <sys/stat.h>
#include <syslog.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hostkit/argument_secret.h"
#include "hostkit/command_text.h"
#include "hostkit/filter_calls.h"
#include "hostkit/spool_file.h"
#include "hostkit/spooled_message.h"
#include "milter/daemon_process.h"
#include "milter/engine_host.h"
#include "milter/load_log.h"
#include "milter/metrics_file.h"
#include "milter/milter_metrics.h"
#include "milter/milter_options.h"
#include "milter/milter_session.h"
#include "milter/pid_file.h"
#include "milter/signal_loop.h"
#include "programkit/command_line.h"
#include "programkit/program_log.h"

namespace {

using rurizuvod::hostkit::OpenedFolder;
using rurizuvod::hostkit::SpoolNaming;
using rurizuvod::milter::EngineHost;
using rurizuvod::milter::MetricsFile;
using rurizuvod::milter::MilterMetrics;
using rurizuvod::milter::MilterOptions;
using rurizuvod::programkit::Say;

constexpr int kExitStopped = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Spool paths go into the engine's command text, whose values stay under 1024 bytes.
constexpr std::size_t kLongestSpoolFolder = 1000;

// How often -m replaces the metrics file: well inside a collector's usual
// scrape interval (15 s and more).
constexpr std::chrono::seconds kMetricsPeriod{5};

// What a start-up step found wrong; nothing when it worked.
using StepFailure = std::optional<std::string>;

// A start-up failure: one line on standard error and one in syslog.
int Fail(const std::string& what) {
  rurizuvod::programkit::SayWhyItStops(LOG_ERR, "cannot start: %s", what.c_str());
  return kExitFailed;
}

StepFailure SystemFailure(const std::string& what) { return what + ": " + std::strerror(errno); }

// Paths the engine takes in its command texts must fit them.
StepFailure CheckPaths(const MilterOptions& options) {
  if (options.spoolFolder.size() > kLongestSpoolFolder) return "spool folder path too long";
  if (!rurizuvod::hostkit::LoadCommand(options.dictionary)) {
    return "dictionary path too long, or holding </FILENAME>";
  }
  return std::nullopt;
}

// Under -u the folder is handed to the user: it is opened without following
// a link, and handed over through that descriptor.
StepFailure OpenSpool(const MilterOptions& options, OpenedFolder* spool) {
  *spool = rurizuvod::hostkit::OpenSpoolFolder(options.spoolFolder, !options.user.empty());
  if (spool->error == 0) return std::nullopt;
  if (spool->error == ELOOP) {
    return "spool folder " + options.spoolFolder +
           " is a symbolic link; with -u it must be the folder itself";
  }
  return "cannot make spool folder " + options.spoolFolder + ": " + std::strerror(spool->error);
}

// Registers with libmilter and opens its socket.
StepFailure OpenMilterSocket(const MilterOptions& options) {
  smfiDesc description = rurizuvod::milter::MilterDescription();
  if (smfi_register(description) != MI_SUCCESS) return "cannot register with libmilter";
  std::string socket = options.socket;
  // A unix socket opens to its group whatever the umask keeps from files: its
  // folder decides who connects (Postfix through a set-group-id folder).
  const mode_t fileMask = ::umask(0);
  ::umask(fileMask & ~S_IRWXG);
  const bool opened = smfi_setconn(socket.data()) == MI_SUCCESS && smfi_opensocket(true) == MI_SUCCESS;
  ::umask(fileMask);
  if (!opened) return "cannot open milter socket " + options.socket;
  rurizuvod::milter::SetNoDelayOnListeningSockets();
  return std::nullopt;
}

// Leaves the terminal (unless -f), writes the pid file while the process has
// one thread, then gives up root.
StepFailure BecomeDaemon(const MilterOptions& options, const OpenedFolder& spool,
                         const std::string& madeFolder, rurizuvod::milter::PidFile* pidFile, int* started) {
  if (!options.foreground && !rurizuvod::milter::DetachFromTerminal(madeFolder, started))
    return SystemFailure("cannot detach");
  if (!options.pidFile.empty()) {
    if (const int error = pidFile->Write(options.pidFile); error != 0) {
      return "cannot write pid file " + options.pidFile + ": " + std::strerror(error);
    }
  }
  std::string reason;
  if (!options.user.empty() &&
      !rurizuvod::milter::DropPrivileges(options.user, spool.fd.get(), options.spoolFolder, &reason)) {
    return reason;
  }
  return std::nullopt;
}

// Removes what a daemon that ended in the middle of a message left in the
// spool folder, and spools in memory (up to a bound, then in unnamed files)
// when the system allows it.
SpoolNaming PrepareSpool(const MilterOptions& options, int folder) {
  int error = 0;
  const int removed = rurizuvod::hostkit::SweepStaleSpoolFiles(folder, &error);
  if (removed > 0) Say(LOG_INFO, "removed %d spool file(s) left in %s", removed, options.spoolFolder.c_str());
  if (error != 0) {
    Say(LOG_WARNING, "cannot remove every spool file left in %s: %s", options.spoolFolder.c_str(),
        std::strerror(error));
  }
  const SpoolNaming naming =
      rurizuvod::hostkit::SpoolNamingThatWorks(options.spoolFolder, SpoolNaming::kInMemory);
  if (naming == SpoolNaming::kNamed) {
    Say(LOG_NOTICE, "no /proc/self/fd: spool files in %s keep a name while a message is scored",
        options.spoolFolder.c_str());
  }
  return naming;
}

// The engine prints one line per token on load and release; keep that out of
// the journal unless asked.
StepFailure SilenceReports(const MilterOptions& options) {
  std::fflush(stdout);
  if (options.keepReports || rurizuvod::milter::SilenceStandardOutput()) return std::nullopt;
  return SystemFailure("cannot redirect standard output");
}

// The first load, which must give a dictionary to score with.
StepFailure LoadDictionary(const MilterOptions& options, EngineHost* engine) {
  const std::optional<FilterLoadReport> loaded = engine->Load();
  if (!loaded || rurizuvod::hostkit::StandingOf(*loaded) == rurizuvod::hostkit::LoadStanding::kCannotScore) {
    return "dictionary " + (loaded ? rurizuvod::hostkit::DescribeLoad(*loaded) : options.dictionary);
  }
  rurizuvod::milter::LogLoad("dictionary", *loaded);
  return std::nullopt;
}

// With -m: the metrics file, written once as the user the daemon runs as
// before mail comes (a file that cannot be written stops the start instead of
// going unnoticed), then every kMetricsPeriod.
StepFailure StartMetricsFile(const MilterOptions& options, const MilterMetrics& metrics,
                             std::optional<MetricsFile>* file) {
  if (options.metricsFile.empty()) return std::nullopt;
  file->emplace(options.metricsFile, metrics, kMetricsPeriod);
  if (const int error = (*file)->WriteNow(); error != 0) {
    return "cannot write metrics file " + options.metricsFile + ": " + std::strerror(error);
  }
  (*file)->Start();
  return std::nullopt;
}

rurizuvod::milter::SessionSetup SetupFor(const MilterOptions& options, EngineHost* engine,
                                         MilterMetrics* metrics, SpoolNaming naming) {
  rurizuvod::milter::SessionSetup setup;
  setup.engine = engine;
  setup.metrics = metrics;
  setup.spoolFolder = options.spoolFolder;
  setup.naming = naming;
  setup.rejectAt = options.rejectAt;
  setup.quiet = options.quiet;
  setup.answerData = rurizuvod::milter::IsTcpSocket(options.socket);
  return setup;
}

// A reload on SIGUSR1: a failed one keeps the dictionary loaded before. The
// totals so far follow its line.
void Reload(EngineHost* engine, MilterMetrics* metrics) {
  try {
    if (const std::optional<FilterLoadReport> report = engine->Load()) {
      rurizuvod::milter::LogLoad("reload", *report);
      metrics->CountReload(*report);
      Say(LOG_INFO, "%s", metrics->Summary().c_str());
    }
  } catch (const std::exception& failure) {
    Say(LOG_ERR, "reload stopped: %s; the dictionary loaded before stays in use", failure.what());
  }
}

// smfi_main on a thread of its own. Leaving the scope any other way than
// through Join (a thread that could not be started on the way) stops libmilter
// and waits for it, so no thread is left running.
class LibmilterThread {
 public:
  explicit LibmilterThread(std::atomic<bool>* stopped)
      : thread_([this, stopped] {
          served_ = smfi_main();
          stopped->store(true);
          rurizuvod::milter::WakeReloadLoop();
        }) {}
  ~LibmilterThread() {
    if (!thread_.joinable()) return;
    smfi_stop();
    thread_.join();
  }
  LibmilterThread(const LibmilterThread&) = delete;
  LibmilterThread& operator=(const LibmilterThread&) = delete;

  // Waits for libmilter to stop; gives what smfi_main gave.
  int Join() {
    thread_.join();
    return served_;
  }

 private:
  int served_ = MI_FAILURE;
  std::thread thread_;  // last: starts once the members above exist
};

// Serves mail until libmilter stops, reloading on SIGUSR1; gives the exit status.
int Serve(const MilterOptions& options, EngineHost* engine, MilterMetrics* metrics) {
  Say(LOG_INFO, "listening on %s", options.socket.c_str());
  std::atomic<bool> stopped{false};
  LibmilterThread milter(&stopped);
  rurizuvod::milter::RunReloadLoop([engine, metrics] { Reload(engine, metrics); }, stopped);
  const int served = milter.Join();
  engine->Unload();
  Say(LOG_INFO, "%s", metrics->Summary().c_str());
  if (served != MI_SUCCESS) {
    Say(LOG_ERR, "libmilter stopped by itself; exiting with status %d", kExitFailed);
    return kExitFailed;
  }
  Say(LOG_INFO, "stopped");
  return kExitStopped;
}

int Run(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  const auto parsed = rurizuvod::milter::ParseMilterOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (const auto answered = rurizuvod::programkit::AnswerCommandLine(
          "rurizuvod-milter", parsed.line, rurizuvod::milter::MilterUsage(), kExitUsage))
    return *answered;
  const MilterOptions& options = parsed.options;
  // The options hold their own copies: the password leaves the process listing.
  for (int i = 1; i < argc; ++i) rurizuvod::hostkit::HideAddressPassword(argv[i]);
  rurizuvod::programkit::OpenProgramLog("rurizuvod-milter", LOG_MAIL,
                                        options.foreground
                                            ? rurizuvod::programkit::StandardErrorUse::kAlways
                                            : rurizuvod::programkit::StandardErrorUse::kWhenNoSystemLog);

  OpenedFolder spool;
  rurizuvod::milter::PidFile pidFile;
  // A start that fails leaves no spool folder it made behind.
  struct stat before;
  const std::string madeFolder =
      ::lstat(options.spoolFolder.c_str(), &before) != 0 ? options.spoolFolder : "";
  int started = -1;
  StepFailure failure = CheckPaths(options);
  if (!failure) failure = OpenSpool(options, &spool);
  if (!failure) failure = OpenMilterSocket(options);
  if (failure && !madeFolder.empty()) ::rmdir(madeFolder.c_str());
  if (!failure) failure = BecomeDaemon(options, spool, madeFolder, &pidFile, &started);
  if (failure) return Fail(*failure);
  // Past this point a daemon's waiting parent removes the folder it made.
  auto failStart = [&options, &madeFolder](const std::string& what) {
    if (options.foreground && !madeFolder.empty()) ::rmdir(madeFolder.c_str());
    return Fail(what);
  };
  const SpoolNaming naming = PrepareSpool(options, spool.fd.get());
  if (const StepFailure silenced = SilenceReports(options)) return failStart(*silenced);

  // Before the first thread: every thread then leaves the signals to their
  // takers (see signal_loop.h).
  rurizuvod::milter::SetUpControlSignals();
  EngineHost engine(options.dictionary);
  if (const StepFailure loaded = LoadDictionary(options, &engine)) return failStart(*loaded);
  MilterMetrics metrics;
  std::optional<MetricsFile> metricsFile;
  if (const StepFailure metricsStarted = StartMetricsFile(options, metrics, &metricsFile))
    return failStart(*metricsStarted);
  rurizuvod::milter::SessionSetup setup = SetupFor(options, &engine, &metrics, naming);
  rurizuvod::milter::InstallSessionSetup(&setup);
  rurizuvod::milter::ReportStarted(started);
  return Serve(options, &engine, &metrics);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& failure) {
    // Memory running out on the main thread, at start or at the end.
    rurizuvod::programkit::SayWhyItStops(LOG_ERR, "stopped: %s", failure.what());
    return kExitFailed;
  }
}
