// rurizuvod-pipe: reads one message on standard input and writes it to
// standard output with its X-QV-Bayesian header put in, for procmail,
// maildrop, Exim transport filters and Postfix content filters.
//
// Exit status 0 when the message (or, with -t, its spam probability) was
// written out; 75 (EX_TEMPFAIL) when the message could not be read or
// written, so the mail system keeps it and tries again; 1 when -t finds no
// probability to print. A message that cannot be scored is written out
// unchanged.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "hostkit/descriptor.h"
#include "hostkit/spool_file.h"
#include "hostkit/stamped_copy.h"
#include "pipe/engine_session.h"
#include "pipe/pipe_options.h"
#include "pipe/report_redirect.h"

namespace {

constexpr int kExitWritten = 0;
constexpr int kExitNotScored = 1;
constexpr int kExitTempFail = 75;

using namespace rurizuvod::pipe;
using rurizuvod::hostkit::CopyOutcome;
using rurizuvod::hostkit::SpoolFile;
using rurizuvod::hostkit::WriteAll;
using rurizuvod::hostkit::WriteMessageUnchanged;
using rurizuvod::hostkit::WriteStampedMessage;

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

  PipeOptions options;
  bool parsed = ParsePipeOptions(argc, argv, &options);
  if (!parsed || options.help) {
    WriteAll(STDOUT_FILENO, kPipeUsage);
    // Bad options leave the message unwritten; the mail system keeps it.
    return parsed ? kExitWritten : kExitTempFail;
  }

  ReportRedirect redirect;
  if (redirect.KeepMessageOutput() != 0 || redirect.Silence() != 0) return kExitTempFail;

  SpoolFile spool;
  if (spool.Create(SpoolFolder(), "rurizuvod-pipe.") != 0 || spool.Fill(STDIN_FILENO) != 0)
    return kExitTempFail;

  std::string sp;
  if (LoadDictionaryForPipe(options.dictionary)) sp = ScoreSpooledMessage(spool.path());

  // The dictionary is not released: nothing this run does needs saving, and
  // the release would only print one line per token into /dev/null.
  return options.scoreOnly ? WriteScoreOnly(sp, &redirect) : WriteMessage(sp, &spool, &redirect);
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
