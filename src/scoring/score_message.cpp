// ScoreMessage: read, tokenize and combine into the message's score.
#include "scoring/score_message.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "base/fixed_text.h"
#include "base/thread_failure.h"
#include "config/filter_settings.h"
#include "dictionary/filter_host_context.h"
#include "message/message_reader.h"
#include "message/message_source.h"
#include "message/message_tokenizer.h"
#include "message/score_result.h"
#include "scoring/score_record.h"
#include "scoring/token_probability.h"
#include "scoring/tokenizer_calibration.h"

namespace rurizuvod {

MessageScore ScoreMessage(TokenDictionary& dictionary, const char* path) {
  auto source = std::make_unique<MessageSource>();
  return ScoreMessage(dictionary, path, *source);
}

MessageScore ScoreMessage(TokenDictionary& dictionary, const char* path, MessageSource& source) {
  ScoreResult result;  // no words, no ratios, the neutral 0.4
  ClearThreadFailure();

  // A path that does not fit the source's path field is not read at all.
  if (!CopyBounded(source.path, sizeof source.path, path)) {
    NoteThreadFailure("the message path is too long");
    return MessageScore();
  }
  const MessageReadSettings reading{Settings().processHtml == 1, Settings().headerTokens == 1,
                                    ScoringTokenizer(dictionary)};
  errno = 0;
  if (!ReadMessage(source, reading)) {
    const int error = errno;
    NoteThreadFailure(error != 0 ? std::string("the message file cannot be read: ") + std::strerror(error)
                                 : std::string("the message file cannot be read"));
    return MessageScore();
  }

  TokenizeForScoring(source, dictionary, result);

  // Wait for any holder of the host's dictionary mutex, then go on without it;
  // the command-line utility has no such mutex and passes at once.
  PassDictionaryGate();

  bool looked = true;
  {
    // Scoring threads share the dictionary; a reload or training step of the
    // filter host takes it alone. Taken only after the gate, so this thread
    // never waits on the host's mutex while holding it.
    std::shared_lock<std::shared_mutex> reading(DictionaryGuard());
    if (dictionary.loaded == 1) looked = ComputeTokenProbabilities(dictionary, source.tokens, &result) == 1;
  }
  ReleaseTokenList(source.tokens);
  // A store that could not be read gives no score, not the neutral one: the
  // message fails open as any message that cannot be scored.
  if (!looked) {
    // The store noted why on this thread; a form that did not still gets a cause.
    std::string why = TakeThreadFailure();
    NoteThreadFailure(why.empty() ? std::string("the dictionary's store cannot be read") : why);
    return MessageScore();
  }
  ClearThreadFailure();  // a step that failed and was tried again on the way
  return ScoreOf(result);
}

}  // namespace rurizuvod
