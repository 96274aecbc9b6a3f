// rurizuvod-milter: a milter daemon that scores every message with the
// engine's filter library and stamps X-QV-Bayesian into it through the
// milter protocol.
//
// Exit status: 0 after a stop asked for with SIGTERM or SIGINT (libmilter's
// own handling of them); 1 when the daemon cannot start (a line on standard
// error and in syslog says why) or libmilter stopped by itself; 2 for a
// wrong command line.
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

namespace {

using rurizuvod::milter::MilterOptions;

constexpr int kExitStopped = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Spool paths go into the engine's command text, whose values stay under 1024 bytes.
constexpr std::size_t kLongestSpoolFolder = 1000;

// How often -m replaces the metrics file: well inside a collector's usual
// scrape interval (15 s and more).
constexpr std::chrono::seconds kMetricsPeriod{5};

// A start-up failure: one line on standard error and one in syslog.
int Fail(const std::string& what) {
  syslog(LOG_ERR, "cannot start: %s", what.c_str());
  std::fprintf(stderr, "rurizuvod-milter: cannot start: %s\n", what.c_str());
  return kExitFailed;
}

std::string SpoolFolderProblem(const MilterOptions& options, int error) {
  if (error == ELOOP) {
    return "spool folder " + options.spoolFolder +
           " is a symbolic link; with -u it must be the folder itself";
  }
  return "cannot make spool folder " + options.spoolFolder + ": " + std::strerror(error);
}

// Removes what a daemon that ended in the middle of a message left in the
// spool folder, and spools in memory (up to a bound, then in unnamed files)
// when the system allows it.
rurizuvod::hostkit::SpoolNaming PrepareSpool(const MilterOptions& options, int folder) {
  int error = 0;
  const int removed = rurizuvod::hostkit::SweepStaleSpoolFiles(folder, &error);
  if (removed > 0)
    syslog(LOG_INFO, "removed %d spool file(s) left in %s", removed, options.spoolFolder.c_str());
  if (error != 0) {
    syslog(LOG_WARNING, "cannot remove every spool file left in %s: %s", options.spoolFolder.c_str(),
           std::strerror(error));
  }
  const rurizuvod::hostkit::SpoolNaming naming = rurizuvod::hostkit::SpoolNamingThatWorks(
      options.spoolFolder, rurizuvod::hostkit::SpoolNaming::kInMemory);
  if (naming == rurizuvod::hostkit::SpoolNaming::kNamed) {
    syslog(LOG_NOTICE, "no /proc/self/fd: spool files in %s keep a name while a message is scored",
           options.spoolFolder.c_str());
  }
  return naming;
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

int Run(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  const auto parsed = rurizuvod::milter::ParseMilterOptions(std::vector<std::string>(argv + 1, argv + argc));
  const MilterOptions& options = parsed.options;
  if (options.help) {
    std::fputs(rurizuvod::milter::MilterUsage(), stdout);
    return kExitStopped;
  }
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "rurizuvod-milter: %s\n%s", parsed.error.c_str(), rurizuvod::milter::MilterUsage());
    return kExitUsage;
  }
  ::openlog("rurizuvod-milter", LOG_PID, LOG_MAIL);

  if (options.spoolFolder.size() > kLongestSpoolFolder) return Fail("spool folder path too long");
  if (!rurizuvod::hostkit::LoadCommand(options.dictionary)) {
    return Fail("dictionary path too long, or holding </FILENAME>");
  }
  // Under -u the folder is handed to the user: it is opened without
  // following a link, and handed over through that descriptor.
  const rurizuvod::hostkit::OpenedFolder spool =
      rurizuvod::hostkit::OpenSpoolFolder(options.spoolFolder, !options.user.empty());
  if (spool.error != 0) return Fail(SpoolFolderProblem(options, spool.error));
  smfiDesc description = rurizuvod::milter::MilterDescription();
  if (smfi_register(description) != MI_SUCCESS) return Fail("cannot register with libmilter");
  std::string socket = options.socket;
  // A unix socket opens to its group whatever the umask keeps from files: its
  // folder decides who connects (Postfix through a set-group-id folder).
  const mode_t fileMask = ::umask(0);
  ::umask(fileMask & ~S_IRWXG);
  const bool opened = smfi_setconn(socket.data()) == MI_SUCCESS && smfi_opensocket(true) == MI_SUCCESS;
  ::umask(fileMask);
  if (!opened) return Fail("cannot open milter socket " + options.socket);
  rurizuvod::milter::SetNoDelayOnListeningSockets();
  if (!options.foreground && !rurizuvod::milter::DetachFromTerminal()) {
    return Fail(std::string("cannot detach: ") + std::strerror(errno));
  }
  // Written while the process has one thread, before root is given up.
  rurizuvod::milter::PidFile pidFile;
  if (!options.pidFile.empty()) {
    if (const int error = pidFile.Write(options.pidFile); error != 0) {
      return Fail("cannot write pid file " + options.pidFile + ": " + std::strerror(error));
    }
  }
  if (!options.user.empty()) {
    std::string reason;
    if (!rurizuvod::milter::DropPrivileges(options.user, spool.fd.get(), options.spoolFolder, &reason)) {
      return Fail(reason);
    }
  }
  const rurizuvod::hostkit::SpoolNaming naming = PrepareSpool(options, spool.fd.get());
  // The engine prints one line per token on load and release; keep that out
  // of the journal unless asked.
  std::fflush(stdout);
  if (!options.keepReports && !rurizuvod::milter::SilenceStandardOutput()) {
    return Fail(std::string("cannot redirect standard output: ") + std::strerror(errno));
  }

  // Before the first thread: every thread then leaves the signals to their
  // takers (see signal_loop.h).
  rurizuvod::milter::SetUpControlSignals();
  rurizuvod::milter::EngineHost engine(options.dictionary);
  const std::optional<FilterLoadReport> loaded = engine.Load();
  if (!loaded || rurizuvod::hostkit::StandingOf(*loaded) == rurizuvod::hostkit::LoadStanding::kCannotScore) {
    return Fail("dictionary " + (loaded ? rurizuvod::hostkit::DescribeLoad(*loaded) : options.dictionary));
  }
  rurizuvod::milter::LogLoad("dictionary", *loaded);
  // Written once as the user the daemon runs as before mail comes, so a file
  // that cannot be written stops the start instead of going unnoticed.
  rurizuvod::milter::MilterMetrics metrics;
  std::optional<rurizuvod::milter::MetricsFile> metricsFile;
  if (!options.metricsFile.empty()) {
    metricsFile.emplace(options.metricsFile, metrics, kMetricsPeriod);
    if (const int error = metricsFile->WriteNow(); error != 0) {
      return Fail("cannot write metrics file " + options.metricsFile + ": " + std::strerror(error));
    }
    metricsFile->Start();
  }
  rurizuvod::milter::SessionSetup setup;
  setup.engine = &engine;
  setup.metrics = &metrics;
  setup.spoolFolder = options.spoolFolder;
  setup.naming = naming;
  setup.rejectAt = options.rejectAt;
  setup.quiet = options.quiet;
  setup.answerData = rurizuvod::milter::IsTcpSocket(options.socket);
  rurizuvod::milter::InstallSessionSetup(&setup);
  syslog(LOG_INFO, "listening on %s", options.socket.c_str());

  std::atomic<bool> stopped{false};
  LibmilterThread milter(&stopped);
  rurizuvod::milter::RunReloadLoop(
      [&engine, &metrics] {
        try {
          if (const std::optional<FilterLoadReport> report = engine.Load()) {
            rurizuvod::milter::LogLoad("reload", *report);
            metrics.CountReload(*report);
            syslog(LOG_INFO, "%s", metrics.Summary().c_str());
          }
        } catch (const std::exception& failure) {
          syslog(LOG_ERR, "reload stopped: %s; the dictionary loaded before stays in use", failure.what());
        }
      },
      stopped);
  const int served = milter.Join();
  engine.Unload();
  syslog(LOG_INFO, "%s", metrics.Summary().c_str());
  if (served != MI_SUCCESS) {
    syslog(LOG_ERR, "libmilter stopped by itself; exiting with status %d", kExitFailed);
    return kExitFailed;
  }
  syslog(LOG_INFO, "stopped");
  return kExitStopped;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& failure) {
    // Memory running out on the main thread, at start or at the end.
    syslog(LOG_ERR, "stopped: %s", failure.what());
    std::fprintf(stderr, "rurizuvod-milter: stopped: %s\n", failure.what());
    return kExitFailed;
  }
}
