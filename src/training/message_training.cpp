// One message file into the dictionary.
#include "training/message_training.h"

#include <limits>

#include "base/fixed_text.h"
#include "config/filter_settings.h"
#include "message/message_reader.h"
#include "message/message_tokenizer.h"
#include "training/token_adding.h"

namespace rurizuvod {

int32_t TrainMessageFile(TokenDictionary& dictionary, MessageSource& source, const char* path) {
  CopyBounded(source.path, sizeof source.path, path);
  source.tokens.itemCount = 0;
  source.tokens.countSide = dictionary.trainingSide;
  const MessageReadSettings reading{Settings().processHtml == 1, Settings().headerTokens == 1,
                                    Settings().tokenizer};
  if (!ReadMessage(source, reading)) return 0;
  // Counted before the tokens go in, so a cleanse started while they are
  // added saves totals that already include this message. A total at the
  // int32 limit stays there.
  int32_t& total =
      dictionary.trainingSide == TrainingSide::kSpam ? dictionary.spamMessages : dictionary.hamMessages;
  if (total < std::numeric_limits<int32_t>::max()) ++total;
  TokenizeForTraining(source, dictionary);
  AddTokenList(source.tokens, dictionary);
  ReleaseTokenList(source.tokens);
  return 1;
}

}  // namespace rurizuvod
