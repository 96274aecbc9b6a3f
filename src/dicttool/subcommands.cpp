// copy, dump, stats, compact and check over the dictionary forms.
#include "dicttool/subcommands.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <string_view>

#include "base/printable_text.h"
#include "dicttool/dictionary_contents.h"
#include "dicttool/score_explanation_report.h"
#include "persistence/form_table.h"
#include "persistence/forms/redis/redis_address.h"

namespace rurizuvod::dicttool {
namespace {

int Copy(const DictOptions& options) {
  const std::vector<std::string>& arguments = options.arguments;
  OpenedDictionary source;
  DictionaryContents contents;
  // The whole source is read into memory before anything is written to the target.
  if (!source.Open(arguments[0], OpenMode::kRead) || !ReadContents(source, &contents)) return kExitFailed;
  CopyReport report;
  if (!WriteContents(arguments[1], contents, &report)) return kExitFailed;
  // Tokens that WriteContents reports as unwritable are taken off the count, so the number is what
  // the target holds.
  std::printf("copied %zu tokens, %" PRId32 " spam and %" PRId32 " ham messages from %s to %s\n",
              contents.tokens.size() - static_cast<std::size_t>(report.unwritable),
              contents.totals.spamMessages, contents.totals.hamMessages, ReportedPath(arguments[0]).c_str(),
              ReportedPath(arguments[1]).c_str());
  if (report.unwritable > 0) {
    std::printf("left out %" PRId64 " tokens the %s form cannot hold\n", report.unwritable,
                FormForPath(arguments[1].c_str()).traits.name);
  }
  return kExitDone;
}

// The text form, byte for byte as the text form's save writes it (CR LF);
// on a terminal the tokens are escaped (base/printable_text.h), since they
// are bytes of the mail the dictionary was trained on.
int Dump(const DictOptions& options) {
  const std::vector<std::string>& arguments = options.arguments;
  OpenedDictionary source;
  DictionaryContents contents;
  if (!source.Open(arguments[0], OpenMode::kRead) || !ReadContents(source, &contents)) return kExitFailed;
  // Only a terminal gets escaped tokens; redirected output keeps the raw bytes, so a dump to a
  // file is the text form as it stands.
  const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  std::printf("Token\t%" PRId32 "\t%" PRId32 "\r\n", contents.totals.spamMessages,
              contents.totals.hamMessages);
  long leftOut = 0;
  for (const TokenRow& row : contents.tokens) {
    // The string_view carries length 4 so the NUL is one of the searched bytes; a bare literal
    // would stop at it. A tab, CR, LF or NUL would break the tab-separated CR LF line, so such
    // tokens and empty ones are skipped and counted.
    if (row.token.empty() || row.token.find_first_of(std::string_view("\t\r\n\0", 4)) != std::string::npos) {
      ++leftOut;
      continue;
    }
    std::printf("%s\t%" PRId32 "\t%" PRId32 "\r\n",
                terminal ? PrintableText(row.token).c_str() : row.token.c_str(), row.counts.spamCount,
                row.counts.hamCount);
  }
  // Goes to stderr so stdout stays pure text form.
  if (leftOut > 0)
    std::fprintf(stderr, "rurizuvod-dict: left out %ld tokens a text line cannot hold\n", leftOut);
  // The flush result decides the exit, so a failed write of buffered output gives 1.
  return std::fflush(stdout) == 0 ? kExitDone : kExitFailed;
}

int Stats(const DictOptions& options) {
  const std::vector<std::string>& arguments = options.arguments;
  const std::string& path = arguments[0];
  OpenedDictionary source;
  DictionaryContents contents;
  if (!source.Open(path, OpenMode::kRead) || !ReadContents(source, &contents)) return kExitFailed;
  std::printf("dictionary: %s\n", ReportedPath(path).c_str());
  std::printf("form: %s\n", contents.form.c_str());
  std::printf("tokens: %zu\n", contents.tokens.size());
  std::printf("spam messages: %" PRId32 "\n", contents.totals.spamMessages);
  std::printf("ham messages: %" PRId32 "\n", contents.totals.hamMessages);
  // A form that gives no size prints "-" rather than failing.
  if (const std::optional<uint64_t> bytes = source.store().SizeOnDisk()) {
    std::printf("size on disk: %" PRIu64 " bytes\n", *bytes);
  } else {
    std::printf("size on disk: -\n");
  }
  if (contents.tokenizer) {
    std::printf("tokenizer: %" PRId32 "\n", *contents.tokenizer);
  } else {
    std::printf("tokenizer: not recorded\n");
  }
  return kExitDone;
}

int Compact(const DictOptions& options) {
  const std::vector<std::string>& arguments = options.arguments;
  const std::string& path = arguments[0];
  OpenedDictionary dictionary;
  // The dictionary is only selected, not opened for reading, and no tokens are read before
  // compacting.
  if (!dictionary.Select(path)) return kExitFailed;
  uint64_t before = 0;
  uint64_t after = 0;
  const Status compacted = dictionary.store().Compact(&before, &after);
  // kNotSupported is taken to mean the form is not lmdb, and is reported as such.
  if (compacted.code() == Status::Code::kNotSupported) {
    std::fprintf(stderr, "rurizuvod-dict: %s: only an lmdb: dictionary is compacted\n",
                 ReportedPath(path).c_str());
    return kExitFailed;
  }
  if (!compacted.ok()) {
    std::fprintf(stderr, "rurizuvod-dict: %s could not be compacted: %s\n", path.c_str(),
                 compacted.message().c_str());
    return kExitFailed;
  }
  std::printf("compacted %s: %" PRIu64 " bytes before, %" PRIu64 " after\n", path.c_str(), before, after);
  return kExitDone;
}

// Reads every token of any form and says what does not hold together; for
// lmdb: every page, the digest record and the stored values too. Exit 0
// when nothing was found, 1 when something was (or the dictionary could not
// be read whole).
int Check(const DictOptions& options) {
  const std::vector<std::string>& arguments = options.arguments;
  const std::string& path = arguments[0];
  const std::string shown = ReportedPath(path);
  std::vector<std::string> damage;
  {
    // What the form itself can tell (an lmdb: store: every page, its values
    // and its record of learned messages), before its tokens are read.
    OpenedDictionary selected;
    // This store lives only in this block, so it is gone before the dictionary is opened again for
    // reading below.
    if (!selected.Select(path)) return kExitFailed;
    CheckReport report;
    const Status checked = selected.store().Check(&report);
    // kNotSupported is not a failure: forms without their own check add no damage and go on to the
    // token checks.
    if (!checked.ok() && checked.code() != Status::Code::kNotSupported) {
      std::fprintf(stderr, "rurizuvod-dict: %s could not be checked: %s\n", shown.c_str(),
                   checked.message().c_str());
      return kExitFailed;
    }
    damage = report.damage;
  }
  DictionaryContents contents;
  // Tokens are read only when the form's own check found nothing, so only the form's findings are
  // reported for a damaged store.
  if (damage.empty()) {
    OpenedDictionary source;
    if (!source.Open(path, OpenMode::kRead) || !ReadContents(source, &contents)) {
      damage.push_back("the dictionary could not be read whole");
    } else {
      uint64_t negative = 0;
      uint64_t empty = 0;
      for (const TokenRow& row : contents.tokens) {
        // A row with both counts negative is counted once.
        negative += row.counts.spamCount < 0 || row.counts.hamCount < 0 ? 1 : 0;
        empty += row.token.empty() ? 1 : 0;
      }
      if (negative > 0) damage.push_back(std::to_string(negative) + " tokens have a negative count");
      if (empty > 0) damage.push_back(std::to_string(empty) + " tokens are empty");
      if (contents.totals.spamMessages < 0 || contents.totals.hamMessages < 0)
        damage.push_back("a message total is negative");
    }
  }
  // Every problem is listed on stdout before the exit of 1, and the output is flushed so the lines
  // are not lost.
  for (const std::string& problem : damage) std::printf("%s: damaged: %s\n", shown.c_str(), problem.c_str());
  if (!damage.empty()) {
    std::fflush(stdout);
    return kExitFailed;
  }
  std::printf("%s: %zu tokens, %" PRId32 " spam and %" PRId32 " ham messages: no damage found\n",
              shown.c_str(), contents.tokens.size(), contents.totals.spamMessages,
              contents.totals.hamMessages);
  return std::fflush(stdout) == 0 ? kExitDone : kExitFailed;
}

}  // namespace

// Built once on first call; its order is the order of the usage text. The argument count must
// match exactly, so "explain" counts 2, and "--all" is taken as an option, not an argument.
const std::vector<Subcommand>& Subcommands() {
  static const std::vector<Subcommand> table = {
      {"copy", 2, "FROM TO", Copy},      {"dump", 1, "DICTIONARY", Dump},
      {"stats", 1, "DICTIONARY", Stats}, {"compact", 1, "lmdb:FOLDER", Compact},
      {"check", 1, "DICTIONARY", Check}, {"explain", 2, "DICTIONARY MESSAGE [--all]", ExplainMessage},
  };
  return table;
}

// One line per table entry, e.g. "  rurizuvod-dict copy FROM TO".
std::string DictUsage() {
  std::string usage = "usage:\n";
  for (const Subcommand& subcommand : Subcommands()) {
    usage += "  rurizuvod-dict ";
    usage += subcommand.name;
    usage += " ";
    usage += subcommand.usage;
    usage += "\n";
  }
  return usage;
}

}  // namespace rurizuvod::dicttool
