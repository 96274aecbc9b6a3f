// rurizuvod-pipe: reads one message on standard input and writes it to
// standard output with its X-QV-Bayesian header put in, for procmail,
// maildrop, Exim transport filters and Postfix content filters.
//
// Exit status 0 when the message (or, with -t, its spam probability) was
// written out, also when it could not be scored and went out unchanged; 75
// (EX_TEMPFAIL) when the message could not be read or written, memory ran
// out, or the command line is wrong, so the mail system keeps it and tries
// again (a mistyped mail rule never bounces or loses mail); 1 when -t finds
// no probability to print. A message that could not be scored, and a dictionary
// worth a word (empty, unparsable yet read), give one line on standard error
// and one in syslog (facility mail).
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "hostkit/descriptor.h"
#include "hostkit/spool_file.h"
#include "hostkit/stamped_copy.h"
#include "pipe/engine_session.h"
#include "pipe/pipe_options.h"
#include "pipe/report_redirect.h"
#include "programkit/command_line.h"
#include "programkit/program_log.h"

namespace {

constexpr int kExitWritten = 0;
constexpr int kExitNotScored = 1;
constexpr int kExitTempFail = 75;

using namespace rurizuvod::pipe;
using rurizuvod::hostkit::CopyOutcome;
using rurizuvod::hostkit::SpoolFile;
using rurizuvod::hostkit::SpoolNaming;
using rurizuvod::hostkit::WriteAll;
using rurizuvod::hostkit::WriteMessageUnchanged;
using rurizuvod::hostkit::WriteStampedMessage;
using rurizuvod::programkit::Say;

// The engine takes the spool path from a tagged command text and keeps paths
// below 1024 bytes, so a folder name that is long or could close the tag is
// not used.
std::string SpoolFolder() {
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || folder[0] != '/') return "/tmp";
  std::string_view name(folder);
  if (name.size() > 512 || name.find('<') != std::string_view::npos) return "/tmp";
  return std::string(name);
}

int WriteScoreOnly(const std::string& sp, ReportRedirect* redirect) {
  if (sp.empty()) return kExitNotScored;
  if (WriteAll(redirect->messageOutput(), sp + "\n") != 0) return kExitTempFail;
  return redirect->CloseMessageOutput() == 0 ? kExitWritten : kExitTempFail;
}

int WriteMessage(const std::string& sp, SpoolFile* spool, ReportRedirect* redirect) {
  if (spool->Rewind() != 0) return kExitTempFail;
  CopyOutcome outcome = sp.empty() ? WriteMessageUnchanged(spool->fd(), redirect->messageOutput())
                                   : WriteStampedMessage(spool->fd(), redirect->messageOutput(), sp);
  if (!outcome.ok()) return kExitTempFail;
  return redirect->CloseMessageOutput() == 0 ? kExitWritten : kExitTempFail;
}

int Run(int argc, char** argv) {
  // A reader that goes away must show as a failed write, not end the process.
  ::signal(SIGPIPE, SIG_IGN);

  // Every line goes to standard error (the mail system's log of the
  // delivery) and to syslog.
  rurizuvod::programkit::OpenProgramLog("rurizuvod-pipe", LOG_MAIL,
                                        rurizuvod::programkit::StandardErrorUse::kAlways);
  const ParsedPipeOptions parsed = ParsePipeOptions(std::vector<std::string>(argv + 1, argv + argc));
  // A wrong command line leaves the message unwritten; the mail system keeps it.
  if (const auto answered =
          rurizuvod::programkit::AnswerCommandLine("rurizuvod-pipe", parsed.line, kPipeUsage, kExitTempFail))
    return *answered;
  const PipeOptions& options = parsed.options;

  ReportRedirect redirect;
  if (redirect.KeepMessageOutput() != 0 || redirect.Silence() != 0) return kExitTempFail;

  // A copy in memory, or for a large message an unnamed file in TMPDIR:
  // nothing is left behind however the program ends.
  SpoolFile spool;
  if (spool.Create(SpoolFolder(), "rurizuvod-pipe.", {}, SpoolNaming::kInMemory) != 0 ||
      spool.Fill(STDIN_FILENO) != 0)
    return kExitTempFail;

  const PipeScore score = ScoreWithDictionary(options.dictionary, spool.path());
  if (!score.problem.empty()) {
    Say(LOG_ERR, "cannot score the message: %s%s", score.problem.c_str(),
        options.scoreOnly ? "" : "; it passes unchanged");
  } else if (!score.warning.empty()) {
    Say(LOG_WARNING, "%s", score.warning.c_str());
  }
  return options.scoreOnly ? WriteScoreOnly(score.sp, &redirect) : WriteMessage(score.sp, &spool, &redirect);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& failure) {
    // Memory running out in the program's own work: the mail system keeps
    // the message and tries again.
    Say(LOG_ERR, "stopped: %s; the message is left to the mail system", failure.what());
    return kExitTempFail;
  }
}
