// Matching the envelope's sender and recipients against the address lists.
#include "filterhost/address_lists.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/text_search.h"
#include "config/filter_settings.h"
#include "config/registry_read.h"
#include "platform/files/text_file.h"

namespace rurizuvod {
namespace {

constexpr std::size_t kListSize = 2048;
constexpr std::size_t kLineSize = 25000;  // also the size of one list item
constexpr const char* kDelimiters = "\r\n,;";
constexpr std::string_view kSenderKey = "Sender=";
constexpr std::string_view kRecipientsKey = "Recipients=";
constexpr std::string_view kStatusKey = "AuthenticationStatus=";

// An address list from the filter key; empty when missing or too long.
std::unique_ptr<char[]> ReadAddressList(const char* valueName) {
  auto list = std::make_unique<char[]>(kListSize);
  if (ReadRegistryStringAsIs(kFilterKey, valueName, list.get(), kListSize) != 1) list[0] = '\0';
  return list;
}

// Whether some item of the list matches the subject.
bool AnyItemMatches(const char* list, int itemCount, const char* subject, char* item) {
  for (int i = 1; i <= itemCount; ++i) {
    item[0] = '\0';
    if (GetField(list, ",", i, item, kLineSize, 0) != 1) continue;
    if (MatchPattern(subject, item, kDelimiters) == 1) return true;
  }
  return false;
}

// The value of `key` when the line begins with it (the whole key, with its
// letter case), else nullptr. A key further on in the line is the text of an
// address, not a key: the milter writes each key at the start of its line.
const char* KeyValue(const char* line, std::string_view key) {
  return std::strncmp(line, key.data(), key.size()) == 0 ? line + key.size() : nullptr;
}

// Reads the envelope line by line, the line end removed, and hands each
// line that begins a line of the file to examine until it answers true. A
// line longer than the buffer arrives in pieces; the pieces after the first
// are passed over, so no text inside a line can pose as a key. False when
// the file cannot be opened. The buffers live on the heap: filter-host
// threads may have small stacks.
template <typename Examine>
bool ReadEnvelope(const char* envelopePath, Examine examine) {
  auto reader = std::make_unique<LineReader>();
  if (envelopePath == nullptr || !reader->Open(envelopePath, FileMode::kText)) return false;
  auto line = std::make_unique<char[]>(kLineSize);
  bool atLineStart = true;
  while (!reader->AtEnd()) {
    std::size_t length = 0;
    if (!reader->ReadLine(line.get(), kLineSize, &length)) continue;
    const bool startsLine = atLineStart;
    atLineStart = length > 0 && line[length - 1] == '\n';
    if (!startsLine || line[0] == '\0') continue;
    if (atLineStart) line[length - 1] = '\0';
    if (examine(line.get())) break;
  }
  return true;
}

}  // namespace

int32_t MatchGoodSender(const char* addressList, const char* envelopePath) {
  if (addressList == nullptr) addressList = "";
  int itemCount = CountPieces(addressList, ",");
  auto item = std::make_unique<char[]>(kLineSize);
  bool senderMatched = false;
  long status = 0;
  ReadEnvelope(envelopePath, [&](const char* line) {
    const char* sender = KeyValue(line, kSenderKey);
    if (sender != nullptr && !senderMatched) {
      senderMatched = AnyItemMatches(addressList, itemCount, sender, item.get());
    }
    const char* statusText = KeyValue(line, kStatusKey);
    if (statusText != nullptr) {
      // Leading blanks and a sign are allowed; no digits give 0.
      status = std::strtol(statusText, nullptr, 10);
    }
    return senderMatched && status == 1;
  });
  return senderMatched && status == 1 ? 1 : 0;
}

int32_t MatchSpamRecipient(const char* addressList, const char* envelopePath) {
  if (addressList == nullptr) addressList = "";
  int itemCount = CountPieces(addressList, ",");
  auto item = std::make_unique<char[]>(kLineSize);
  bool matched = false;
  ReadEnvelope(envelopePath, [&](const char* line) {
    const char* recipients = KeyValue(line, kRecipientsKey);
    if (recipients != nullptr) matched = AnyItemMatches(addressList, itemCount, recipients, item.get());
    return matched;
  });
  return matched ? 1 : 0;
}

int32_t IsGoodSender(const char* envelopePath) {
  return MatchGoodSender(ReadAddressList("Good Mail Addresses").get(), envelopePath);
}

int32_t IsKnownSpamRecipient(const char* envelopePath) {
  return MatchSpamRecipient(ReadAddressList("Known Spammer Addresses").get(), envelopePath);
}

int32_t HamTrainingAllowed(const TokenDictionary& dictionary) {
  uint32_t limit =
      static_cast<uint32_t>(dictionary.spamMessages) + static_cast<uint32_t>(Settings().hamTolerance);
  return static_cast<uint32_t>(dictionary.hamMessages) <= limit ? 1 : 0;
}

int32_t SpamTrainingAllowed(const TokenDictionary& dictionary) {
  uint32_t limit =
      static_cast<uint32_t>(dictionary.hamMessages) + static_cast<uint32_t>(Settings().spamTolerance);
  return static_cast<uint32_t>(dictionary.spamMessages) <= limit ? 1 : 0;
}

}  // namespace rurizuvod
