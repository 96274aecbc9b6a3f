// The Redis form: every operation is one call of the dictionary script (or
// a SCAN walk), over pooled connections.
#include "persistence/forms/redis/redis_store.h"

#include <charconv>
#include <deque>
#include <limits>
#include <unordered_set>

#include "config/filter_settings.h"
#include "persistence/forms/redis/redis_script.h"
#include "platform/output/console.h"
#include "platform/process/clock.h"

namespace rurizuvod {
namespace {

// Idle connections kept for the next call; more are closed when given back.
constexpr std::size_t kIdleConnections = 16;
constexpr std::string_view kScanBatch = "1000";
constexpr int kLearnAttempts = 8;
// A script reply of ours that is an error says so in this first word.
constexpr std::string_view kOwnError = "RURIZUVOD ";

std::string_view SideField(TrainingSide side) { return side == TrainingSide::kHam ? "h" : "s"; }

std::optional<TrainingSide> SideOfField(std::string_view field) {
  if (field == "s") return TrainingSide::kSpam;
  if (field == "h") return TrainingSide::kHam;
  return std::nullopt;
}

std::string_view FieldOf(const std::optional<TrainingSide>& side) { return side ? SideField(*side) : "-"; }

// A count as the server holds it: a decimal text or an integer; nil is 0.
long long NumberOf(const RedisValue& value) {
  if (value.IsInteger()) return value.Integer();
  const std::string_view text = value.Text();
  long long number = 0;
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

int32_t CountOf(const RedisValue& value) {
  const long long number = NumberOf(value);
  if (number < 0) return 0;
  return number > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                      : static_cast<int32_t>(number);
}

std::string_view TextOf(const TokenItem& item) {
  return std::string_view(item.token.get(), item.token.size());
}

bool OlderGeneration(int64_t generation, int64_t given) { return generation < given; }
bool SameGeneration(int64_t generation, int64_t given) { return generation == given; }

// The generation a key of the dictionary belongs to ("{P}:<g>:..."), or -1.
int64_t GenerationOfKey(std::string_view key, std::string_view tag) {
  if (key.substr(0, tag.size()) != tag) return -1;
  key.remove_prefix(tag.size());
  const std::size_t colon = key.find(':');
  if (colon == 0 || colon == std::string_view::npos) return -1;
  int64_t generation = -1;
  const auto [end, error] = std::from_chars(key.data(), key.data() + colon, generation);
  return error == std::errc() && end == key.data() + colon ? generation : -1;
}

}  // namespace

struct RedisStore::Info {
  std::string generation;
  MessageTotals totals;
  int64_t tokens = 0;
  std::optional<int32_t> tokenizer;
};

RedisStore::RedisStore(const char* path, const StoreTraits& traits) : DictionaryStore(traits, path) {
  lastOpen_.reason = "the dictionary was not opened";
}

RedisStore::~RedisStore() = default;

std::unique_ptr<DictionaryStore> MakeRedisStore(const char* path, TokenDictionary&,
                                                const StoreTraits& traits) {
  return std::make_unique<RedisStore>(path, traits);
}

void RedisStore::Report(const std::string& failure) {
  std::lock_guard<std::mutex> hold(reportGuard_);
  if (failure == lastReported_) return;
  lastReported_ = failure;
  ConsolePrint("Dictionary %s: %s\n", ReportedPath(path()).c_str(), failure.c_str());
}

void RedisStore::Succeeded() {
  std::lock_guard<std::mutex> hold(reportGuard_);
  lastReported_.clear();
}

std::unique_ptr<RedisConnection> RedisStore::Take() {
  {
    std::lock_guard<std::mutex> hold(poolGuard_);
    if (!idle_.empty()) {
      std::unique_ptr<RedisConnection> connection = std::move(idle_.back());
      idle_.pop_back();
      return connection;
    }
  }
  std::string failure;
  std::unique_ptr<RedisConnection> connection = RedisConnection::Open(address_.endpoint, &failure);
  if (!connection) Report(failure);
  return connection;
}

void RedisStore::GiveBack(std::unique_ptr<RedisConnection> connection) {
  if (!connection || connection->broken()) return;
  std::lock_guard<std::mutex> hold(poolGuard_);
  if (idle_.size() < kIdleConnections) idle_.push_back(std::move(connection));
}

RedisReply RedisStore::Run(std::string_view verb, std::vector<std::string_view> arguments) {
  if (mode_ == OpenMode::kCreate && building_.empty()) {
    Report("the create could not begin: nothing is written");
    return RedisReply();
  }
  return Run(verb, std::move(arguments), mode_ == OpenMode::kCreate ? building_ : std::string());
}

RedisReply RedisStore::Run(std::string_view verb, std::vector<std::string_view> arguments,
                           const std::string& generation) {
  if (!addressValid_) return RedisReply();
  std::unique_ptr<RedisConnection> connection = Take();
  if (!connection) return RedisReply();
  std::vector<std::string_view> command = {"EVALSHA", kRedisDictionaryScriptSha1, "1", meta_, verb, tag_,
                                           generation};
  command.insert(command.end(), arguments.begin(), arguments.end());
  RedisReply reply = connection->Command(command);
  // A server that lost its script cache (a restart, SCRIPT FLUSH) is sent
  // the text, which it keeps again.
  if (reply && RedisValue(reply.get()).IsError() && RedisValue(reply.get()).Text().starts_with("NOSCRIPT")) {
    command[0] = "EVAL";
    command[1] = kRedisDictionaryScript;
    reply = connection->Command(command);
  }
  if (!reply) {
    Report(connection->failure());
    return reply;
  }
  const RedisValue value(reply.get());
  GiveBack(std::move(connection));
  if (value.IsError()) {
    std::string_view text = value.Text();
    if (text.starts_with(kOwnError)) text.remove_prefix(kOwnError.size());
    Report(std::string(text));
    return RedisReply();
  }
  Succeeded();
  return reply;
}

std::optional<RedisStore::Info> RedisStore::ReadInfo() {
  const RedisReply reply = Run("info", {});
  const RedisValue value(reply.get());
  if (!reply || value.Size() < 5) return std::nullopt;
  Info info;
  info.generation = std::string(value[0].Text());
  info.totals.spamMessages = CountOf(value[1]);
  info.totals.hamMessages = CountOf(value[2]);
  info.tokens = NumberOf(value[3]);
  if (!value[4].IsNil()) info.tokenizer = static_cast<int32_t>(NumberOf(value[4]));
  return info;
}

void RedisStore::MirrorTotals(long long spam, long long ham) {
  figures_.totals.spamMessages = static_cast<int32_t>(spam);
  figures_.totals.hamMessages = static_cast<int32_t>(ham);
}

void RedisStore::CountCreated(const RedisValue& created) {
  const long long rows = static_cast<long long>(figures_.tokens) + NumberOf(created);
  figures_.tokens = rows > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                               : static_cast<int32_t>(rows);
}

Status RedisStore::Failure(const char* otherwise) {
  std::lock_guard<std::mutex> hold(reportGuard_);
  return Status::IOError(lastReported_.empty() ? std::string(otherwise) : lastReported_);
}

Status RedisStore::FailOpen(std::string reason) {
  lastOpen_.finding = OpenFinding::kUnreadable;
  lastOpen_.reason = std::move(reason);
  return StatusOfFinding(lastOpen_);
}

Status RedisStore::Open(OpenMode mode) {
  {
    std::lock_guard<std::mutex> hold(poolGuard_);
    idle_.clear();  // the path may name another server now
  }
  const long started = MonotonicMillis();
  mode_ = mode;
  building_.clear();
  lastOpen_ = OpenReport();
  figures_ = StoreFigures{};
  std::string reason;
  addressValid_ = ParseRedisAddress(path().c_str(), &address_, &reason);
  if (!addressValid_) {
    Report("malformed address: " + reason);
    return FailOpen("malformed address: " + reason);
  }
  address_.endpoint.timeoutMs = Settings().storeTimeoutMs;
  tag_ = "{" + address_.prefix + "}:";
  meta_ = tag_ + "meta";
  if (mode == OpenMode::kCreate) {
    const RedisReply reply = Run("allocate", {}, std::string());
    if (!reply) return FailOpen("a new dictionary could not be begun");
    building_ = std::string(RedisValue(reply.get()).Text());
    lastOpen_.finding = OpenFinding::kEmpty;
    lastOpen_.tokens = 0;
    return Status::Ok();
  }
  const std::optional<Info> info = ReadInfo();
  if (!info) return FailOpen(Failure("the dictionary could not be read").message());
  MirrorTotals(info->totals.spamMessages, info->totals.hamMessages);
  const bool nothing = info->tokens == 0 && info->totals.spamMessages == 0 && info->totals.hamMessages == 0;
  lastOpen_.finding = nothing ? OpenFinding::kEmpty : OpenFinding::kLoaded;
  lastOpen_.tokens = info->tokens;
  figures_.tokens = info->tokens > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                                       : static_cast<int32_t>(info->tokens);
  // The lines the text form's reader ends with, so reports read alike.
  ConsoleWrite("\nDictionary Load Status:\n");
  ConsolePrint("Time Taken: %ld milliseconds\n", MonotonicMillis() - started);
  ConsolePrint("Dictionary Size: %ld tokens\n\n", static_cast<long>(figures_.tokens));
  return Status::Ok();
}

OpenReport RedisStore::LastOpen() const { return lastOpen_; }

bool RedisStore::Lookup(std::span<const TokenItem> tokens, std::span<TokenCounts> counts,
                        MessageTotals* totals) {
  const std::size_t n = tokens.size() < counts.size() ? tokens.size() : counts.size();
  std::vector<std::string_view> arguments;
  arguments.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    counts[i] = TokenCounts{};
    if (tokens[i].token) arguments.push_back(TextOf(tokens[i]));
  }
  const RedisReply reply = Run("lookup", std::move(arguments));
  const RedisValue value(reply.get());
  if (!reply || value.Size() < 2) return false;
  totals->spamMessages = CountOf(value[0]);
  totals->hamMessages = CountOf(value[1]);
  std::size_t at = 2;
  for (std::size_t i = 0; i < n; ++i) {
    if (!tokens[i].token) continue;
    const RedisValue spam = value[at++];
    const RedisValue ham = value[at++];
    counts[i].found = !spam.IsNil() || !ham.IsNil();
    counts[i].spamCount = CountOf(spam);
    counts[i].hamCount = CountOf(ham);
  }
  return true;
}

ApplyOutcome RedisStore::ApplyMessages(std::span<const MessageCounts> messages) {
  std::deque<std::string> numbers;  // texts the arguments point into; a deque keeps them in place
  std::vector<std::string_view> arguments;
  ApplyOutcome outcome;
  for (const MessageCounts& message : messages) {
    std::size_t withText = 0;
    for (const TokenItem& item : message.tokens) withText += item.token ? 1 : 0;
    arguments.push_back(SideField(message.side));
    arguments.push_back(message.change == CountChange::kAdd ? "+" : "-");
    arguments.push_back(message.countsMessage ? "1" : "0");
    arguments.push_back(numbers.emplace_back(std::to_string(withText)));
    for (const TokenItem& item : message.tokens) {
      if (!item.token) continue;
      arguments.push_back(TextOf(item));
      arguments.push_back(numbers.emplace_back(std::to_string(OccurrencesOn(message.countedOn, item))));
    }
    outcome.done = message.tokens.size();
    outcome.refused = message.tokens.size() - withText;
  }
  const RedisReply reply = Run("apply", std::move(arguments));
  const RedisValue value(reply.get());
  if (!reply || value.Size() < 3) {
    return ApplyOutcome{StoreStatus::kFailed, 0, 0, false, Failure("the message could not be applied")};
  }
  outcome.changed = NumberOf(value[0]) == 1;
  MirrorTotals(NumberOf(value[1]), NumberOf(value[2]));
  CountCreated(value[3]);
  return outcome;
}

ApplyOutcome RedisStore::Apply(const MessageCounts& message) {
  return ApplyMessages(std::span<const MessageCounts>(&message, 1));
}

ApplyOutcome RedisStore::ApplyBatch(std::span<const MessageCounts> messages) {
  if (messages.empty()) return ApplyOutcome{};
  return ApplyMessages(messages);
}

// The dictionary in use (not one a create is building) holds a token, a
// total or a tokenizer record. A server that cannot be asked counts as
// holding one: a create that read nothing then never replaces it.
bool RedisStore::Present() {
  const RedisReply reply = Run("info", {}, std::string());
  const RedisValue value(reply.get());
  if (!reply || value.Size() < 5) return true;
  return CountOf(value[1]) != 0 || CountOf(value[2]) != 0 || NumberOf(value[3]) != 0 || !value[4].IsNil();
}

MessageTotals RedisStore::Totals() {
  const std::optional<Info> info = ReadInfo();
  return info ? info->totals : MessageTotals{};
}

std::optional<int32_t> RedisStore::TrainedTokenizer() {
  const std::optional<Info> info = ReadInfo();
  return info ? info->tokenizer : std::nullopt;
}

Status RedisStore::RecordTokenizer(int32_t tokenizer) {
  const std::string value = std::to_string(tokenizer);
  if (!Run("tokenizer", {value})) return Failure("the tokenizer could not be recorded");
  return Status::Ok();
}

Status RedisStore::ForEachToken(const TokenVisitor& visitor) {
  std::string generation = building_;
  if (mode_ != OpenMode::kCreate) {
    const std::optional<Info> info = ReadInfo();
    if (!info) return Failure("the dictionary could not be read");
    generation = info->generation;
  }
  if (mode_ == OpenMode::kCreate && generation.empty()) {
    return Status::IOError("the create could not begin: there is nothing to read");
  }
  const std::string keyStart = tag_ + generation + ":t:";
  const std::string match = keyStart + "*";
  std::unique_ptr<RedisConnection> connection = Take();
  if (!connection) return Failure("the server could not be reached");
  // SCAN may hand a key out twice; each token is visited once.
  std::unordered_set<std::string> visited;
  const bool walked = ScanPages(*connection, match, [&](RedisValue keys) {
    std::vector<std::vector<std::string_view>> reads;
    for (std::size_t i = 0; i < keys.Size(); ++i) {
      const std::string_view key = keys[i].Text();
      if (visited.insert(std::string(key)).second) reads.push_back({"HMGET", key, "s", "h"});
    }
    const std::vector<RedisReply> counts = connection->Pipeline(reads);
    if (counts.size() != reads.size()) {
      Report(connection->failure());
      return false;
    }
    std::deque<std::string> numbers;
    std::vector<std::string_view> removals = {"unchanged"};
    for (std::size_t i = 0; i < reads.size(); ++i) {
      const RedisValue pair(counts[i].get());
      if (pair.Size() != 2 || (pair[0].IsNil() && pair[1].IsNil())) continue;  // removed meanwhile
      const TokenCounts held{CountOf(pair[0]), CountOf(pair[1]), true};
      const std::string_view token = reads[i][1].substr(keyStart.size());
      if (visitor(token, held) != TokenVisit::kRemove) continue;
      removals.push_back(token);
      removals.push_back(numbers.emplace_back(std::to_string(held.spamCount)));
      removals.push_back(numbers.emplace_back(std::to_string(held.hamCount)));
    }
    return removals.size() == 1 || Run("remove", std::move(removals));
  });
  if (!walked) return Failure("the tokens could not be read whole");
  GiveBack(std::move(connection));
  return Status::Ok();
}

Status RedisStore::RemoveTokens(std::span<const TokenItem> tokens) {
  std::vector<std::string_view> arguments = {"always"};
  for (const TokenItem& item : tokens) {
    if (!item.token) continue;
    arguments.push_back(TextOf(item));
    arguments.push_back("0");
    arguments.push_back("0");
  }
  if (arguments.size() == 1) return Status::Ok();
  if (!Run("remove", std::move(arguments))) return Failure("tokens could not be removed");
  return Status::Ok();
}

DigestAnswer RedisStore::FindDigest(std::string_view digest, TrainingSide* side) {
  const RedisReply reply = Run("seen", {digest});
  if (!reply) return DigestAnswer::kFailed;
  const std::optional<TrainingSide> recorded = SideOfField(RedisValue(reply.get()).Text());
  if (!recorded) return DigestAnswer::kNotLearned;
  *side = *recorded;
  return DigestAnswer::kLearned;
}

LearnResult RedisStore::LearnUnit(const MessageCounts& message, LearnAction action, std::string_view digest,
                                  Status* failure) {
  std::deque<std::string> numbers;
  std::vector<std::string_view> pairs;
  for (const TokenItem& item : message.tokens) {
    if (!item.token) continue;
    pairs.push_back(TextOf(item));
    pairs.push_back(numbers.emplace_back(std::to_string(OccurrencesOn(message.countedOn, item))));
  }
  // The steps are planned from the record as read; the script applies them
  // only while the record is still that, else gives the record back to plan
  // again (another host learned the same message meanwhile).
  TrainingSide held = TrainingSide::kSpam;
  const DigestAnswer answer = FindDigest(digest, &held);
  if (answer == DigestAnswer::kFailed)
    return LearnFailed(failure, Failure("the digest record could not be read"));
  std::optional<TrainingSide> recorded;
  if (answer == DigestAnswer::kLearned) recorded = held;
  for (int attempt = 0; attempt < kLearnAttempts; ++attempt) {
    const LearningSteps steps = PlanLearning(action, message.side, recorded);
    if (!steps.changed() && steps.record == recorded) return LearnResult::kUnchanged;
    std::vector<std::string_view> arguments = {digest, FieldOf(recorded), FieldOf(steps.takeBackFrom),
                                               FieldOf(steps.addTo), FieldOf(steps.record)};
    arguments.insert(arguments.end(), pairs.begin(), pairs.end());
    const RedisReply reply = Run("learn", std::move(arguments));
    const RedisValue value(reply.get());
    if (!reply || value.Size() < 2) return LearnFailed(failure, Failure("the message could not be learned"));
    if (NumberOf(value[0]) == -1) {
      recorded = SideOfField(value[1].Text());
      continue;
    }
    if (value.Size() >= 3) MirrorTotals(NumberOf(value[1]), NumberOf(value[2]));
    CountCreated(value[3]);
    return steps.changed() ? LearnResult::kChanged : LearnResult::kUnchanged;
  }
  Report("the message's digest record kept changing under other learners");
  return LearnFailed(failure,
                     Status::IOError("the message's digest record kept changing under other learners"));
}

bool RedisStore::DropGenerations(const std::string& match, bool (*picks)(int64_t, int64_t), int64_t given) {
  std::unique_ptr<RedisConnection> connection = Take();
  if (!connection) return false;
  const bool walked = ScanPages(*connection, match, [&](RedisValue keys) {
    std::vector<std::string_view> unlink = {"UNLINK"};
    for (std::size_t i = 0; i < keys.Size(); ++i) {
      const std::string_view key = keys[i].Text();
      const int64_t generation = GenerationOfKey(key, tag_);
      if (generation >= 0 && picks(generation, given)) unlink.push_back(key);
    }
    if (unlink.size() == 1) return true;
    const RedisReply removed = connection->Command(unlink);
    if (!removed || RedisValue(removed.get()).IsError()) {
      Report(removed ? std::string(RedisValue(removed.get()).Text()) : connection->failure());
      return false;
    }
    return true;
  });
  if (!walked) return false;
  GiveBack(std::move(connection));
  return true;
}

bool RedisStore::ScanPages(RedisConnection& connection, const std::string& match,
                           const std::function<bool(RedisValue keys)>& page) {
  std::string cursor = "0";
  do {
    const std::vector<std::string_view> scan = {"SCAN", cursor, "MATCH", match, "COUNT", kScanBatch};
    const RedisReply reply = connection.Command(scan);
    const RedisValue value(reply.get());
    if (!reply || value.Size() != 2) {
      Report(reply ? std::string(value.Text()) : connection.failure());
      return false;
    }
    cursor = std::string(value[0].Text());
    if (!page(value[1])) return false;
  } while (cursor != "0");
  return true;
}

Status RedisStore::Commit() {
  if (mode_ != OpenMode::kCreate) return Status::Ok();
  if (building_.empty()) {
    Report("the create could not begin: the dictionary was left as it was");
    return Status::IOError("the create could not begin: the dictionary was left as it was");
  }
  if (!Run("switch", {building_}, std::string()))
    return Failure("the new dictionary could not be put in use");
  const int64_t inUse = GenerationOfKey(tag_ + building_ + ":", tag_);
  mode_ = OpenMode::kWrite;
  building_.clear();
  // The old generations go after the switch: no host reads them any more.
  // Left behind when this fails, they are removed by the next create.
  DropGenerations(tag_ + "*", OlderGeneration, inUse);
  return Status::Ok();
}

void RedisStore::Close() {
  if (mode_ == OpenMode::kCreate && !building_.empty()) {
    const int64_t building = GenerationOfKey(tag_ + building_ + ":", tag_);
    DropGenerations(tag_ + building_ + ":*", SameGeneration, building);
  }
  building_.clear();
  mode_ = OpenMode::kRead;
  std::lock_guard<std::mutex> hold(poolGuard_);
  idle_.clear();
}

}  // namespace rurizuvod
