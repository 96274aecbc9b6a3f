// Copies a dictionary from one form into another through the store
// interface, for benchmarks that need the same large dictionary in several
// forms (a generated text file into Redis or LMDB): every token with its two
// counts, and both totals. The engine's console output goes to /dev/null.
//
// Usage: store_copy FROM TO
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "config/filter_settings.h"
#include "dictionary/token_dictionary.h"
#include "persistence/dictionary_store.h"

namespace {

using namespace rurizuvod;

constexpr std::size_t kChunk = 400;

struct Row {
  std::string token;
  TokenCounts counts;
};

// One side's counts of the rows [first, last) as one message that counts no
// total.
ApplyOutcome ApplySide(DictionaryStore& store, const std::vector<Row>& rows, std::size_t first,
                       std::size_t last, TrainingSide side) {
  std::vector<TokenItem> items(last - first);
  for (std::size_t i = first; i < last; ++i) {
    TokenItem& item = items[i - first];
    item.token.Assign(rows[i].token.data(), rows[i].token.size());
    item.spamCount = rows[i].counts.spamCount;
    item.hamCount = rows[i].counts.hamCount;
    item.state = 1;
  }
  MessageCounts message;
  message.tokens = items;
  message.countedOn = side;
  message.side = side;
  message.countsMessage = false;
  return store.Apply(message);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: store_copy FROM TO\n");
    return 2;
  }
  const int quiet = ::open("/dev/null", O_WRONLY);
  const int terminal = ::dup(STDOUT_FILENO);
  ::dup2(quiet, STDOUT_FILENO);
  LoadFilterSettings();

  auto from = std::make_unique<TokenDictionary>();
  StoreDictionaryPath(*from, argv[1]);
  DictionaryStore& source = StoreOf(*from);
  if (!source.Open(OpenMode::kRead).ok()) return 1;
  const MessageTotals totals = source.Totals();
  std::vector<Row> rows;
  source.ForEachToken([&](std::string_view token, const TokenCounts& counts) {
    rows.push_back({std::string(token), counts});
    return TokenVisit::kKeep;
  });

  auto to = std::make_unique<TokenDictionary>();
  StoreDictionaryPath(*to, argv[2]);
  DictionaryStore& target = StoreOf(*to);
  if (!target.Open(OpenMode::kCreate).ok()) return 1;
  bool failed = false;
  for (std::size_t first = 0; first < rows.size() && !failed; first += kChunk) {
    const std::size_t last = std::min(rows.size(), first + kChunk);
    failed = ApplySide(target, rows, first, last, TrainingSide::kSpam).status != StoreStatus::kDone ||
             ApplySide(target, rows, first, last, TrainingSide::kHam).status != StoreStatus::kDone;
  }
  // The totals, as many empty messages as each counts.
  for (TrainingSide side : {TrainingSide::kSpam, TrainingSide::kHam}) {
    const int32_t count = side == TrainingSide::kSpam ? totals.spamMessages : totals.hamMessages;
    std::vector<MessageCounts> empty(1000);
    for (MessageCounts& message : empty) message.side = side;
    for (int32_t done = 0; done < count && !failed;) {
      const std::size_t now = static_cast<std::size_t>(std::min<int32_t>(1000, count - done));
      failed =
          target.ApplyBatch(std::span<const MessageCounts>(empty.data(), now)).status != StoreStatus::kDone;
      done += static_cast<int32_t>(now);
    }
  }
  failed = failed || !target.Commit().ok();
  target.Close();
  source.Close();
  ::dup2(terminal, STDOUT_FILENO);
  std::printf("%s: %zu tokens, %d spam and %d ham messages%s\n", argv[2], rows.size(), totals.spamMessages,
              totals.hamMessages, failed ? " (FAILED)" : "");
  return failed ? 1 : 0;
}
