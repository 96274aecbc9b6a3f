// rurizuvod-milter: a milter daemon that scores every message with the
// engine's filter library and stamps X-QV-Bayesian into it through the
// milter protocol.
#include <libmilter/mfapi.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hostkit/command_text.h"
#include "hostkit/spool_file.h"
#include "milter/daemon_process.h"
#include "milter/engine_host.h"
#include "milter/milter_options.h"
#include "milter/milter_session.h"
#include "milter/signal_loop.h"

namespace {

using rurizuvod::milter::MilterOptions;

// Spool paths go into the engine's command text, whose values stay under 1024 bytes.
constexpr std::size_t kLongestSpoolFolder = 1000;

// A start-up failure: one syslog line and one line on standard output.
int Fail(const std::string& what) {
  syslog(LOG_ERR, "%s", what.c_str());
  std::printf("rurizuvod-milter: %s\n", what.c_str());
  std::fflush(stdout);
  return 1;
}

bool IsAddress(const std::string& dictionary) { return dictionary.find("://") != std::string::npos; }

// The file a dictionary path stands for: the path itself, or for an lmdb:
// store (the prefix in any letter case) the data file in its folder.
std::string FileOfDictionary(const std::string& dictionary) {
  constexpr std::string_view kStore = "lmdb:";
  const bool store = dictionary.size() > kStore.size() &&
                     std::equal(kStore.begin(), kStore.end(), dictionary.begin(), [](char a, char b) {
                       return a == std::tolower(static_cast<unsigned char>(b));
                     });
  return store ? dictionary.substr(kStore.size()) + "/data.mdb" : dictionary;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  const auto parsed = rurizuvod::milter::ParseMilterOptions(std::vector<std::string>(argv + 1, argv + argc));
  const MilterOptions& options = parsed.options;
  if (options.help) {
    std::fputs(rurizuvod::milter::MilterUsage(), stdout);
    return 0;
  }
  if (!parsed.error.empty()) {
    std::printf("rurizuvod-milter: %s\n%s", parsed.error.c_str(), rurizuvod::milter::MilterUsage());
    return 2;
  }
  ::openlog("rurizuvod-milter", LOG_PID, LOG_MAIL);

  if (options.spoolFolder.size() > kLongestSpoolFolder) return Fail("spool folder path too long");
  if (!rurizuvod::hostkit::LoadCommand(options.dictionary)) {
    return Fail("dictionary path too long, or holding </FILENAME>");
  }
  if (const int error = rurizuvod::hostkit::MakeSpoolFolder(options.spoolFolder); error != 0) {
    return Fail("cannot make spool folder " + options.spoolFolder + ": " + std::strerror(error));
  }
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
  if (!options.pidFile.empty()) {
    if (const int error = rurizuvod::milter::WritePidFile(options.pidFile); error != 0) {
      return Fail("cannot write pid file " + options.pidFile + ": " + std::strerror(error));
    }
  }
  if (!options.user.empty()) {
    std::string reason;
    if (!rurizuvod::milter::DropPrivileges(options.user, options.spoolFolder, &reason)) return Fail(reason);
  }
  if (!IsAddress(options.dictionary) && ::access(FileOfDictionary(options.dictionary).c_str(), R_OK) != 0) {
    return Fail("cannot read dictionary " + options.dictionary + ": " + std::strerror(errno));
  }
  // The engine prints one line per token on load and release; keep that out
  // of the journal unless asked.
  std::fflush(stdout);
  if (!options.keepReports && !rurizuvod::milter::SilenceStandardOutput()) {
    return Fail(std::string("cannot redirect standard output: ") + std::strerror(errno));
  }

  // Before the first thread: every thread then leaves these signals to the loop.
  rurizuvod::milter::BlockControlSignals();
  rurizuvod::milter::EngineHost engine(options.dictionary);
  rurizuvod::milter::SessionSetup setup;
  setup.engine = &engine;
  setup.spoolFolder = options.spoolFolder;
  setup.rejectAt = options.rejectAt;
  rurizuvod::milter::InstallSessionSetup(&setup);
  syslog(LOG_INFO, "listening on %s with dictionary %s", options.socket.c_str(),
         engine.ReportedDictionary().c_str());

  int served = MI_FAILURE;
  std::atomic<bool> milterEnded{false};
  const pthread_t mainThread = ::pthread_self();
  std::thread milter([&served, &milterEnded, mainThread] {
    served = smfi_main();
    milterEnded.store(true);
    ::pthread_kill(mainThread, SIGTERM);  // wakes the signal loop when libmilter stops by itself
  });
  rurizuvod::milter::RunSignalLoop([&engine] {
    syslog(LOG_INFO, "reloading the dictionary");
    engine.Reload();
  });
  if (!milterEnded.load()) rurizuvod::milter::PassStopToLibmilter();
  milter.join();
  engine.Unload();
  if (!options.pidFile.empty()) ::unlink(options.pidFile.c_str());
  syslog(LOG_INFO, "stopped");
  return served == MI_SUCCESS ? 0 : 1;
}
