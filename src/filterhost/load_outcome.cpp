// The outcome of a dictionary load, per dictionary form.
#include "filterhost/load_outcome.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "base/fixed_text.h"
#include "persistence/dictionary_store.h"
#include "persistence/forms/lmdb/lmdb_store.h"
#include "persistence/forms/redis/redis_address.h"
#include "persistence/forms/redis/redis_store.h"
#include "persistence/forms/xml/xml_dictionary.h"
#include "persistence/forms/xml/xml_document.h"
#include "persistence/forms/xml/xml_error.h"
#include "platform/files/text_file.h"

namespace rurizuvod {
namespace {

constexpr std::string_view kTextHeader = "Token\t";

// A second look at a file the load has just read.
struct FileLook {
  int openError = 0;  // errno of the open; 0 when it opened
  bool holdsBytes = false;
  bool startsWithHeader = false;
};

FileLook LookAtFile(const char* path) {
  FileLook look;
  UniqueFd fd = OpenRegularFile(path);
  if (!fd.valid()) {
    look.openError = errno;
    return look;
  }
  char start[kTextHeader.size()];
  std::size_t got = 0;
  for (long n; got < sizeof start && (n = ReadSome(fd.get(), start + got, sizeof start - got)) > 0;) {
    got += static_cast<std::size_t>(n);
  }
  look.holdsBytes = got > 0;
  look.startsWithHeader = std::string_view(start, got) == kTextHeader;
  return look;
}

bool IsMissingFileError(int error) { return error == ENOENT || error == ENOTDIR; }

// The errno inside a document service code of the system facility, else 0.
int SystemErrorOf(uint32_t code) {
  const uint32_t systemFacility = XmlCodeFromSystemError(ENOENT) & 0xFFFF0000u;
  return (code & 0xFFFF0000u) == systemFacility ? static_cast<int>(code & 0xFFFFu) : 0;
}

// A dictionary the reader went through: loaded, empty, or a full table.
int32_t OutcomeOfRowsRead(const TokenDictionary& dictionary) {
  if (dictionary.rowsUsed >= kDictionaryRows) return FILTER_LOAD_FULL;
  return dictionary.rowsUsed > 0 ? FILTER_LOAD_LOADED : FILTER_LOAD_EMPTY;
}

void Tell(LoadOutcome* outcome, int32_t kind, int error, std::string reason) {
  outcome->outcome = kind;
  outcome->systemError = error;
  outcome->reason = std::move(reason);
}

void TextOutcome(const TokenDictionary& dictionary, LoadOutcome* outcome) {
  const FileLook look = LookAtFile(dictionary.path);
  const bool nothingRead =
      dictionary.rowsUsed == 0 && dictionary.spamMessages == 0 && dictionary.hamMessages == 0;
  if (dictionary.loadFailed) {
    // The reader marks a file that is there but could not be opened, and one
    // whose read broke off.
    if (look.openError != 0) {
      return Tell(outcome, FILTER_LOAD_UNREADABLE, look.openError, SystemErrorText(look.openError));
    }
    FixedText<96> reason;
    reason.Format("a read failed after %ld tokens", static_cast<long>(dictionary.rowsUsed));
    return Tell(outcome, FILTER_LOAD_PARTIAL, 0, std::string(reason.view()));
  }
  if (look.openError != 0 && nothingRead) {
    // An open the reader let pass unmarked failed on a missing file.
    const int32_t kind = IsMissingFileError(look.openError) ? FILTER_LOAD_MISSING : FILTER_LOAD_UNREADABLE;
    return Tell(outcome, kind, look.openError, SystemErrorText(look.openError));
  }
  if (look.holdsBytes && !look.startsWithHeader) {
    return Tell(outcome, FILTER_LOAD_NO_HEADER, 0, "the first line is not a Token<TAB>spam<TAB>ham header");
  }
  outcome->outcome = OutcomeOfRowsRead(dictionary);
}

// Only a failed load keeps its document (with the reason in ParseError);
// one that went well lets it go.
void XmlOutcome(const TokenDictionary& dictionary, LoadOutcome* outcome) {
  if (const int32_t version = XmlServiceVersion(); version != 3) {
    FixedText<96> reason;
    reason.Format("no XML document service for XML Version %ld", static_cast<long>(version));
    return Tell(outcome, FILTER_LOAD_UNREADABLE, 0, std::string(reason.view()));
  }
  const XmlDocument* kept = KeptXmlDocument(dictionary);
  if (kept == nullptr) {
    outcome->outcome = OutcomeOfRowsRead(dictionary);
    return;
  }
  const XmlParseError& error = kept->ParseError();
  if (error.errorCode == 0) {
    return Tell(outcome, FILTER_LOAD_UNPARSABLE, 0, "the document holds no ELEMENTS/ENTRIES element");
  }
  if (error.errorCode == kXmlUnspecifiedFailure) {
    FixedText<512> reason;
    reason.Format("line %ld, char %ld: %s", static_cast<long>(error.line), static_cast<long>(error.linepos),
                  error.reason.c_str());
    return Tell(outcome, FILTER_LOAD_UNPARSABLE, 0, std::string(reason.view()));
  }
  // A file that could not be read, or an address that could not be fetched.
  const int systemError = SystemErrorOf(error.errorCode);
  Tell(outcome, IsMissingFileError(systemError) ? FILTER_LOAD_MISSING : FILTER_LOAD_UNREADABLE, systemError,
       error.reason.empty() ? XmlErrorMeaning(error.errorCode) : error.reason);
}

void RemoteOutcome(const TokenDictionary&, LoadOutcome* outcome) {
  Tell(outcome, FILTER_LOAD_REMOTE, 0, "the remote dictionary service form reads no tokens");
}

// The store's own account of its open: nothing is read at load, so the
// tokens are those the store holds.
void LmdbOutcome(const TokenDictionary& dictionary, LoadOutcome* outcome) {
  const LmdbOpenState state = LmdbStateOf(dictionary);
  if (!state.isLmdb) return Tell(outcome, FILTER_LOAD_UNREADABLE, 0, "the store was never opened");
  if (state.error != 0) {
    const int systemError = state.error > 0 ? state.error : 0;
    return Tell(outcome, state.missing ? FILTER_LOAD_MISSING : FILTER_LOAD_UNREADABLE, systemError,
                state.reason);
  }
  outcome->tokens = state.tokens > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
                        ? std::numeric_limits<int32_t>::max()
                        : static_cast<int32_t>(state.tokens);
  outcome->outcome = state.tokens > 0 ? FILTER_LOAD_LOADED : FILTER_LOAD_EMPTY;
}

// What the Redis store's open found: the server's answer, not a file.
void RedisOutcome(const TokenDictionary& dictionary, LoadOutcome* outcome) {
  const auto* store = dynamic_cast<const RedisStore*>(dictionary.store.get());
  if (store == nullptr) return Tell(outcome, FILTER_LOAD_UNREADABLE, 0, "the dictionary was not opened");
  const RedisOpenReport open = store->LastOpen();
  if (!open.reached) return Tell(outcome, FILTER_LOAD_UNREADABLE, 0, open.failure);
  outcome->tokens = open.tokens > INT32_MAX ? INT32_MAX : static_cast<int32_t>(open.tokens);
  const bool nothing = open.tokens == 0 && dictionary.spamMessages == 0 && dictionary.hamMessages == 0;
  outcome->outcome = nothing ? FILTER_LOAD_EMPTY : FILTER_LOAD_LOADED;
}

// One entry per dictionary form, in the order of persistence's own table.
struct FormOutcome {
  DictionaryForm form;
  void (*tell)(const TokenDictionary&, LoadOutcome*);
};

constexpr FormOutcome kFormOutcomes[] = {
    {DictionaryForm::kLmdb, LmdbOutcome}, {DictionaryForm::kRedis, RedisOutcome},
    {DictionaryForm::kXml, XmlOutcome},   {DictionaryForm::kRemote, RemoteOutcome},
    {DictionaryForm::kText, TextOutcome},
};

}  // namespace

LoadOutcome OutcomeOfLoad(const TokenDictionary& dictionary) {
  LoadOutcome outcome;
  outcome.tokens = dictionary.rowsUsed;
  outcome.spamMessages = dictionary.spamMessages;
  outcome.hamMessages = dictionary.hamMessages;
  outcome.dictionary = ReportedPath(dictionary.path);
  const DictionaryForm form = SelectDictionaryForm(dictionary.path);
  for (const FormOutcome& entry : kFormOutcomes) {
    if (entry.form == form) entry.tell(dictionary, &outcome);
  }
  return outcome;
}

void FillLoadReport(const LoadOutcome& outcome, FilterLoadReport* report) {
  report->outcome = outcome.outcome;
  report->tokens = outcome.tokens;
  report->spamMessages = outcome.spamMessages;
  report->hamMessages = outcome.hamMessages;
  report->systemError = outcome.systemError;
  CopyBounded(report->reason, sizeof report->reason, outcome.reason);
  CopyBounded(report->dictionary, sizeof report->dictionary, outcome.dictionary);
}

}  // namespace rurizuvod
