// The Redis form: every operation is one call of the dictionary script (or
// a SCAN walk), over pooled connections.
#include "persistence/forms/redis/redis_store.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "base/thread_failure.h"
#include "config/filter_settings.h"
#include "persistence/forms/redis/redis_script.h"
#include "platform/files/secret_file.h"
#include "platform/output/console.h"
#include "platform/process/clock.h"

namespace rurizuvod {
namespace {

// Idle connections kept for the next call; more are closed when given back.
constexpr std::size_t kIdleConnections = 16;
constexpr std::string_view kScanBatch = "1000";
constexpr int kLearnAttempts = 8;
// Calls sent again after a redirection, a failover or a lost connection.
constexpr int kRouteAttempts = 4;
// How long the totals and tokenizer an info call read answer for the calls
// right after it (an open's caller asks for both at once).
constexpr long kFreshInfoMs = 1000;
// A create sends the counts it summed when this many tokens wait (about
// 100 MB; a purge of a create that never sent any runs here), this many to
// a script call.
constexpr std::size_t kSummedTokens = 1000000;
constexpr std::size_t kTokensPerCall = 1000;
constexpr std::size_t kCallsPerTrip = 8;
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

RedisStore::RedisStore(const char* path, const StoreTraits& traits) : DictionaryStore(traits, path) {
  lastOpen_.reason = "the dictionary was not opened";
}

RedisStore::~RedisStore() = default;

std::unique_ptr<DictionaryStore> MakeRedisStore(const char* path, TokenDictionary&,
                                                const StoreTraits& traits) {
  return std::make_unique<RedisStore>(path, traits);
}

void RedisStore::Report(const std::string& failure) {
  // Noted on every failure, printed only when it differs from the last line.
  NoteThreadFailure(failure);
  std::lock_guard<std::mutex> hold(reportGuard_);
  // A create missing any part of what it was given is never put in use.
  if (mode_ == OpenMode::kCreate) createFailed_ = true;
  if (failure == lastReported_) return;
  lastReported_ = failure;
  ConsolePrint("Dictionary %s: %s\n", ReportedPath(path()).c_str(), failure.c_str());
}

void RedisStore::Succeeded() {
  std::lock_guard<std::mutex> hold(reportGuard_);
  lastReported_.clear();
}

RedisStore::Lease RedisStore::Take(bool reader) {
  if (reader && nodes_.ReplicaWanted()) FindReplicas();
  const std::optional<RedisEndpoint> replica = reader ? nodes_.Replica() : std::nullopt;
  Lease lease;
  lease.replica = replica.has_value();
  lease.generation = nodes_.generation();
  {
    std::lock_guard<std::mutex> hold(poolGuard_);
    for (auto idle = idle_.begin(); idle != idle_.end();) {
      if (idle->generation != lease.generation) {
        idle = idle_.erase(idle);  // made for servers no longer in use
      } else if (idle->replica == lease.replica) {
        lease.connection = std::move(idle->connection);
        idle_.erase(idle);
        return lease;
      } else {
        ++idle;
      }
    }
  }
  RedisEndpoint endpoint;
  std::string failure;
  if (replica) {
    endpoint = *replica;
  } else if (!nodes_.Primary(&endpoint, &failure)) {
    Report(failure);
    return lease;
  }
  lease.connection = RedisConnection::Open(endpoint, &failure);
  if (!lease.connection && lease.replica) {
    // A replica that cannot serve: the lookups go to the master.
    nodes_.ReplicaFailed();
    return Take(false);
  }
  if (!lease.connection) Report(failure);
  return lease;
}

void RedisStore::GiveBack(Lease lease) {
  if (!lease.connection || lease.connection->broken() || lease.generation != nodes_.generation()) return;
  std::lock_guard<std::mutex> hold(poolGuard_);
  if (idle_.size() < kIdleConnections) {
    idle_.push_back(Idle{lease.generation, lease.replica, std::move(lease.connection)});
  }
}

void RedisStore::FindReplicas() {
  Lease lease = Take(false);
  if (!lease.connection) return;
  const std::vector<std::string_view> role = {"ROLE"};
  const RedisReply reply = lease.connection->Command(role);
  const RedisValue value(reply.get());
  std::vector<RedisHostPort> replicas;
  // ["master", offset, [[host, port, offset], ...]]
  for (std::size_t i = 0; value[0].Text() == "master" && i < value[2].Size(); ++i) {
    const RedisValue replica = value[2][i];
    int port = 0;
    const std::string_view text = replica[1].Text();
    std::from_chars(text.data(), text.data() + text.size(), port);
    if (port > 0) replicas.push_back({std::string(replica[0].Text()), port});
  }
  nodes_.FoundReplicas(replicas);
  GiveBack(std::move(lease));
}

RedisReply RedisStore::Run(std::string_view verb, std::vector<std::string_view> arguments) {
  if (mode_ == OpenMode::kCreate && building_.empty()) {
    Report("the create could not begin: nothing is written");
    return RedisReply();
  }
  // Every other call sees the messages queued before it.
  if (!SendQueued()) return RedisReply();
  return Run(verb, std::move(arguments), mode_ == OpenMode::kCreate ? building_ : std::string());
}

RedisReply RedisStore::Run(std::string_view verb, std::vector<std::string_view> arguments,
                           const std::string& generation) {
  if (!addressValid_) {
    NoteThreadFailure("the dictionary address cannot be used");
    return RedisReply();
  }
  {
    // Any other call may change what the last info said.
    std::lock_guard<std::mutex> hold(freshGuard_);
    fresh_.reset();
  }
  std::vector<std::string_view> command = {"EVALSHA", kRedisDictionaryScriptSha1, "1", meta_, verb, tag_,
                                           generation};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const bool reads = verb == "lookup" || (verb == "info" && mode_ == OpenMode::kRead);
  const bool writes = !reads && verb != "seen" && verb != "info" && verb != "allocate";
  // A lost answer to a batch cannot be told from a lost request: sent again
  // it could count twice. Every other verb is safe to send again (a learn
  // checks its digest record first).
  const bool resendable = verb != "apply";
  const std::string waitFor = std::to_string(address_.waitReplicas);
  const std::string waitMs = std::to_string(address_.endpoint.timeoutMs / 2);
  for (int attempt = 0; attempt < kRouteAttempts; ++attempt) {
    Lease lease = Take(reads);
    if (!lease.connection) {
      if (nodes_.CanFailOver() && attempt + 1 < kRouteAttempts) {
        nodes_.Forget();
        continue;
      }
      return RedisReply();
    }
    RedisConnection& connection = *lease.connection;
    RedisReply waited;
    RedisReply reply = Send(connection, command, writes ? waitFor : std::string(), waitMs, &waited);
    // A server that lost its script cache (a restart, SCRIPT FLUSH) is sent
    // the text, which it keeps again.
    if (reply && RedisValue(reply.get()).IsError() &&
        RedisValue(reply.get()).Text().starts_with("NOSCRIPT")) {
      command[0] = "EVAL";
      command[1] = kRedisDictionaryScript;
      reply = Send(connection, command, writes ? waitFor : std::string(), waitMs, &waited);
    }
    if (!reply) {
      if (lease.replica) {
        nodes_.ReplicaFailed();  // the lookup goes to the master instead
        continue;
      }
      if (resendable && nodes_.CanFailOver() && attempt + 1 < kRouteAttempts) {
        nodes_.Forget();
        continue;
      }
      Report(connection.failure());
      return reply;
    }
    const RedisValue value(reply.get());
    const std::string_view text = value.IsError() ? value.Text() : std::string_view();
    if (text.starts_with("MOVED ") || text.starts_with("ASK ")) {
      const std::optional<RedisHostPort> node = RedirectTarget(text);
      if (!node) break;
      if (text.starts_with("ASK ")) {
        reply = AskElsewhere(*node, command);
        if (!reply) return reply;
      } else {
        if (lease.replica) {
          nodes_.ReplicaFailed();
        } else {
          nodes_.Moved(*node);
        }
        continue;
      }
    } else if (text.starts_with("READONLY") || text.starts_with("MASTERDOWN") ||
               text.starts_with("LOADING")) {
      // The server changed role (a failover): find the master again.
      if (lease.replica) {
        nodes_.ReplicaFailed();
      } else {
        nodes_.Forget();
      }
      continue;
    } else {
      GiveBack(std::move(lease));
    }
    return Checked(std::move(reply), waited);
  }
  Report("the servers kept sending the dictionary's calls elsewhere");
  return RedisReply();
}

RedisReply RedisStore::Send(RedisConnection& connection, const std::vector<std::string_view>& command,
                            const std::string& waitFor, const std::string& waitMs, RedisReply* waited) {
  if (waitFor.empty() || waitFor == "0") return connection.Command(command);
  // The change and the wait for its replicas in one round trip.
  const std::vector<std::vector<std::string_view>> both = {command, {"WAIT", waitFor, waitMs}};
  std::vector<RedisReply> replies = connection.Pipeline(both);
  if (replies.size() != 2) return RedisReply();
  *waited = std::move(replies[1]);
  return std::move(replies[0]);
}

RedisReply RedisStore::AskElsewhere(const RedisHostPort& node, const std::vector<std::string_view>& command) {
  RedisEndpoint endpoint;
  std::string failure;
  if (!nodes_.Primary(&endpoint, &failure)) {
    Report(failure);
    return RedisReply();
  }
  endpoint.host = node.host.empty() ? endpoint.host : node.host;
  endpoint.port = node.port;
  endpoint.socketPath.clear();
  endpoint.role = RedisEndpoint::Role::kAny;
  endpoint.readOnlyInCluster = false;
  const std::unique_ptr<RedisConnection> connection = RedisConnection::Open(endpoint, &failure);
  if (!connection) {
    Report(failure);
    return RedisReply();
  }
  // The slot is moving: this one call goes to the node it moves to.
  const std::vector<std::vector<std::string_view>> asked = {{"ASKING"}, command};
  std::vector<RedisReply> replies = connection->Pipeline(asked);
  if (replies.size() != 2) {
    Report(connection->failure());
    return RedisReply();
  }
  return std::move(replies[1]);
}

RedisReply RedisStore::Checked(RedisReply reply, const RedisReply& waited) {
  const RedisValue value(reply.get());
  if (value.IsError()) {
    std::string_view text = value.Text();
    if (text.starts_with(kOwnError)) text.remove_prefix(kOwnError.size());
    Report(std::string(text));
    return RedisReply();
  }
  if (waited) {
    const long long acknowledged = RedisValue(waited.get()).Integer();
    if (acknowledged < address_.waitReplicas) {
      Report("the change is on the master, but only " + std::to_string(acknowledged) + " of " +
             std::to_string(address_.waitReplicas) + " replicas acknowledged it in time");
      return RedisReply();
    }
  }
  Succeeded();
  return reply;
}

std::optional<RedisStore::Info> RedisStore::ReadInfo(bool withPolicy) {
  const RedisReply reply = withPolicy ? Run("info", {"policy"}) : Run("info", {});
  const RedisValue value(reply.get());
  if (!reply || value.Size() < 5) return std::nullopt;
  Info info;
  info.generation = std::string(value[0].Text());
  info.totals.spamMessages = CountOf(value[1]);
  info.totals.hamMessages = CountOf(value[2]);
  info.tokens = NumberOf(value[3]);
  if (!value[4].IsNil()) info.tokenizer = static_cast<int32_t>(NumberOf(value[4]));
  info.policy = std::string(value[5].Text());
  std::lock_guard<std::mutex> hold(freshGuard_);
  fresh_ = info;
  freshAt_ = MonotonicMillis();
  return info;
}

std::optional<RedisStore::Info> RedisStore::FreshInfo() {
  {
    std::lock_guard<std::mutex> hold(freshGuard_);
    if (fresh_ && MonotonicMillis() - freshAt_ < kFreshInfoMs) return fresh_;
  }
  return ReadInfo(false);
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
  createFailed_ = false;
  sentSums_ = false;
  summed_.clear();
  lastOpen_ = OpenReport();
  figures_ = StoreFigures{};
  std::string reason;
  addressValid_ = ParseRedisAddress(path().c_str(), &address_, &reason);
  if (!addressValid_) {
    Report("malformed address: " + reason);
    return FailOpen("malformed address: " + reason);
  }
  if (!address_.passwordFile.empty() &&
      !ReadSecretFile(address_.passwordFile, &address_.endpoint.password, &reason)) {
    addressValid_ = false;
    Report("the password file " + address_.passwordFile + " " + reason);
    return FailOpen("the password file " + address_.passwordFile + " " + reason);
  }
  address_.endpoint.timeoutMs = Settings().storeTimeoutMs;
  nodes_.Reset(address_);
  tag_ = "{" + address_.prefix + "}:";
  meta_ = tag_ + "meta";
  if (mode == OpenMode::kCreate) {
    // The dictionary in use, asked only for the server's eviction policy.
    const RedisReply inUse = Run("info", {"policy"}, std::string());
    if (!inUse || !EvictionIsSafe(std::string(RedisValue(inUse.get())[5].Text()))) {
      return FailOpen(Failure("the dictionary could not be read").message());
    }
    const RedisReply reply = Run("allocate", {}, std::string());
    if (!reply) return FailOpen("a new dictionary could not be begun");
    building_ = std::string(RedisValue(reply.get()).Text());
    lastOpen_.finding = OpenFinding::kEmpty;
    lastOpen_.tokens = 0;
    return Status::Ok();
  }
  // A writer learns the server's eviction policy in the same call.
  const std::optional<Info> info = ReadInfo(mode == OpenMode::kWrite);
  if (!info || (mode == OpenMode::kWrite && !EvictionIsSafe(info->policy))) {
    return FailOpen(Failure("the dictionary could not be read").message());
  }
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

bool RedisStore::EvictionIsSafe(const std::string& policy) {
  // A user the server does not let run INFO cannot tell (""): the learning goes on.
  if (!policy.starts_with("allkeys-")) return true;
  Report("the server's maxmemory-policy is " + policy +
         ": it may drop dictionary keys when memory runs short; set it to noeviction");
  addressValid_ = false;  // nothing is written through this store
  return false;
}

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

ApplyOutcome RedisStore::QueueMessages(std::span<const MessageCounts> messages) {
  ApplyOutcome outcome;
  for (const MessageCounts& message : messages) {
    std::size_t withText = 0;
    const bool spam = message.side == TrainingSide::kSpam;
    for (const TokenItem& item : message.tokens) {
      if (!item.token) continue;
      ++withText;
      const auto [sums, inserted] = summed_.try_emplace(std::string(TextOf(item)));
      (spam ? sums->second.spam : sums->second.ham) += OccurrencesOn(message.countedOn, item);
      // Until counts were sent, every token of the fresh generation is new.
      if (inserted && !sentSums_ && figures_.tokens < std::numeric_limits<int32_t>::max()) {
        ++figures_.tokens;
      }
    }
    outcome.done = message.tokens.size();
    outcome.refused = message.tokens.size() - withText;
    // What the server will do, told now: an added message always changes
    // the dictionary; its totals are mirrored as the replies will give them.
    outcome.changed = outcome.changed || message.countsMessage || withText > 0;
    if (message.countsMessage) {
      (spam ? summedSpam_ : summedHam_) += 1;
      MirrorTotals(static_cast<long long>(figures_.totals.spamMessages) + (spam ? 1 : 0),
                   static_cast<long long>(figures_.totals.hamMessages) + (spam ? 0 : 1));
    }
  }
  if (summed_.size() >= kSummedTokens && !SendQueued())
    return ApplyOutcome{StoreStatus::kFailed, 0, 0, false, Failure("the messages could not be sent")};
  return outcome;
}

bool RedisStore::SendQueued() {
  if (summed_.empty() && summedSpam_ == 0 && summedHam_ == 0) return true;
  // The sums go in calls of kTokensPerCall tokens (each script stays short
  // for the other hosts' calls between them), pipelined.
  std::vector<std::vector<std::string>> calls;
  for (auto sums = summed_.begin(); sums != summed_.end() || calls.empty();) {
    std::vector<std::string> call = {
        "EVALSHA", std::string(kRedisDictionaryScriptSha1), "1", meta_, "bulk", tag_, building_};
    call.push_back(std::to_string(calls.empty() ? summedSpam_ : 0));
    call.push_back(std::to_string(calls.empty() ? summedHam_ : 0));
    for (std::size_t n = 0; n < kTokensPerCall && sums != summed_.end(); ++n, ++sums) {
      call.push_back(sums->first);
      call.push_back(std::to_string(sums->second.spam));
      call.push_back(std::to_string(sums->second.ham));
    }
    calls.push_back(std::move(call));
  }
  summed_.clear();
  summedSpam_ = 0;
  summedHam_ = 0;
  // The tokens of a first send were counted as they came; later sends count
  // what the server says it created.
  const bool countedAlready = !sentSums_;
  sentSums_ = true;
  Lease lease = Take(false);
  if (!lease.connection) return false;
  // A few calls per round trip, so each round trip stays well inside the
  // store timeout however many tokens wait.
  for (std::size_t first = 0; first < calls.size(); first += kCallsPerTrip) {
    std::vector<std::vector<std::string_view>> commands;
    for (std::size_t i = first; i < calls.size() && i < first + kCallsPerTrip; ++i) {
      commands.emplace_back(calls[i].begin(), calls[i].end());
    }
    std::vector<RedisReply> replies = lease.connection->Pipeline(commands);
    // A server without the script refused every call: it is given the
    // script and the calls again.
    if (!replies.empty() && RedisValue(replies.front().get()).Text().starts_with("NOSCRIPT")) {
      const std::vector<std::string_view> load = {"SCRIPT", "LOAD", kRedisDictionaryScript};
      if (lease.connection->Command(load)) replies = lease.connection->Pipeline(commands);
    }
    if (replies.size() != commands.size()) {
      Report(lease.connection->failure());
      return false;
    }
    for (const RedisReply& reply : replies) {
      const RedisValue value(reply.get());
      if (value.IsError() || value.Size() < 4) {
        std::string_view text = value.Text();
        if (text.starts_with(kOwnError)) text.remove_prefix(kOwnError.size());
        Report(std::string(text));
        return false;
      }
      MirrorTotals(NumberOf(value[1]), NumberOf(value[2]));
      if (!countedAlready) CountCreated(value[3]);
    }
  }
  GiveBack(std::move(lease));
  return true;
}

bool RedisStore::HoldsAllSums() const {
  return mode_ == OpenMode::kCreate && !building_.empty() && !sentSums_;
}

ApplyOutcome RedisStore::ApplyMessages(std::span<const MessageCounts> messages) {
  // A create's generation is seen by no one until Commit: its added
  // messages are summed here and sent in pipelined batches.
  if (mode_ == OpenMode::kCreate && !building_.empty()) {
    bool adds = true;
    for (const MessageCounts& message : messages) adds = adds && message.change == CountChange::kAdd;
    if (adds) return QueueMessages(messages);
    if (!SendQueued()) {
      return ApplyOutcome{StoreStatus::kFailed, 0, 0, false, Failure("the messages could not be sent")};
    }
  }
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
  // A create whose counts are all still here holds only its own messages.
  if (HoldsAllSums()) return figures_.totals;
  const std::optional<Info> info = FreshInfo();
  return info ? info->totals : MessageTotals{};
}

std::optional<int32_t> RedisStore::TrainedTokenizer() {
  const std::optional<Info> info = FreshInfo();
  return info ? info->tokenizer : std::nullopt;
}

Status RedisStore::RecordTokenizer(int32_t tokenizer) {
  const std::string value = std::to_string(tokenizer);
  if (!Run("tokenizer", {value})) return Failure("the tokenizer could not be recorded");
  return Status::Ok();
}

Status RedisStore::ForEachToken(const TokenVisitor& visitor) {
  if (HoldsAllSums()) {
    // Nothing of the create was sent yet: its tokens are all here, and a
    // purge drops them before they ever reach the server.
    for (auto sums = summed_.begin(); sums != summed_.end();) {
      const auto clamp = [](int64_t count) {
        return static_cast<int32_t>(std::min<int64_t>(count, std::numeric_limits<int32_t>::max()));
      };
      const TokenCounts held{clamp(sums->second.spam), clamp(sums->second.ham), true};
      sums = visitor(sums->first, held) == TokenVisit::kRemove ? summed_.erase(sums) : std::next(sums);
    }
    return Status::Ok();
  }
  if (!SendQueued()) return Failure("the counts could not be sent");
  std::string generation = building_;
  if (mode_ != OpenMode::kCreate) {
    const std::optional<Info> info = ReadInfo(false);
    if (!info) return Failure("the dictionary could not be read");
    generation = info->generation;
  }
  if (mode_ == OpenMode::kCreate && generation.empty()) {
    return Status::IOError("the create could not begin: there is nothing to read");
  }
  const std::string keyStart = tag_ + generation + ":t:";
  const std::string match = keyStart + "*";
  Lease lease = Take(false);
  if (!lease.connection) return Failure("the server could not be reached");
  RedisConnection* connection = lease.connection.get();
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
  GiveBack(std::move(lease));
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
  std::size_t which = 0;
  return FindAnyDigest(std::span<const std::string_view>(&digest, 1), side, &which);
}

DigestAnswer RedisStore::FindAnyDigest(std::span<const std::string_view> digests, TrainingSide* side,
                                       std::size_t* which) {
  *which = 0;
  if (digests.empty()) return DigestAnswer::kNotLearned;
  if (mode_ == OpenMode::kCreate) {
    // A create's record is all here until Commit sends it.
    for (std::size_t i = 0; i < digests.size(); ++i) {
      const auto found = createdDigests_.find(std::string(digests[i]));
      if (found == createdDigests_.end()) continue;
      *which = i;
      *side = found->second;
      return DigestAnswer::kLearned;
    }
    return DigestAnswer::kNotLearned;
  }
  const RedisReply reply = Run("seen", std::vector<std::string_view>(digests.begin(), digests.end()));
  const RedisValue value(reply.get());
  if (!reply || value.Size() < 2) return DigestAnswer::kFailed;
  const long long place = NumberOf(value[0]);
  if (place < 0 || static_cast<std::size_t>(place) > digests.size()) return DigestAnswer::kFailed;
  const std::optional<TrainingSide> recorded = place == 0 ? std::nullopt : SideOfField(value[1].Text());
  if (place > 0) *which = static_cast<std::size_t>(place - 1);
  {
    // A message found under none of its digests is learned under the first.
    std::lock_guard<std::mutex> hold(freshGuard_);
    seenDigest_ = std::string(digests[*which]);
    seenSide_ = recorded;
  }
  if (!recorded) return DigestAnswer::kNotLearned;
  *side = *recorded;
  return DigestAnswer::kLearned;
}

LearnResult RedisStore::LearnUnit(const MessageCounts& message, LearnAction action, std::string_view digest,
                                  Status* failure) {
  if (mode_ == OpenMode::kCreate) return LearnCreated(message, action, digest, failure);
  std::deque<std::string> numbers;
  std::vector<std::string_view> pairs;
  for (const TokenItem& item : message.tokens) {
    if (!item.token) continue;
    pairs.push_back(TextOf(item));
    pairs.push_back(numbers.emplace_back(std::to_string(OccurrencesOn(message.countedOn, item))));
  }
  // The steps are planned from the record as the caller just read it, or
  // else the one the message most likely has (none for a learn, the side
  // named for an unlearn), and sent in one call; the script applies them
  // only while the record is that, else gives the record back to plan again
  // (another host learned the same message meanwhile).
  std::optional<TrainingSide> recorded;
  if (action == LearnAction::kUnlearn) recorded = message.side;
  {
    std::lock_guard<std::mutex> hold(freshGuard_);
    if (seenDigest_ && *seenDigest_ == digest) recorded = seenSide_;
    seenDigest_.reset();
  }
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

LearnResult RedisStore::LearnCreated(const MessageCounts& message, LearnAction action,
                                     std::string_view digest, Status* failure) {
  return LearnIntoRecord(
      message, action, digest, createdDigests_,
      [this](const MessageCounts& whole) { return ApplyMessages(std::span<const MessageCounts>(&whole, 1)); },
      failure);
}

bool RedisStore::SendCreatedDigests() {
  if (createdDigests_.empty()) return true;
  Lease lease = Take(false);
  if (!lease.connection) return false;
  const std::string seen = tag_ + building_ + ":seen:";
  std::vector<std::string> keys;
  std::vector<std::vector<std::string_view>> commands;
  for (auto next = createdDigests_.begin(); next != createdDigests_.end();) {
    keys.clear();
    commands.clear();
    std::vector<TrainingSide> sides;
    for (std::size_t n = 0; n < kTokensPerCall && next != createdDigests_.end(); ++n, ++next) {
      keys.push_back(seen + next->first);
      sides.push_back(next->second);
    }
    for (std::size_t i = 0; i < keys.size(); ++i) commands.push_back({"SET", keys[i], SideField(sides[i])});
    const std::vector<RedisReply> replies = lease.connection->Pipeline(commands);
    if (replies.size() != commands.size()) {
      Report(lease.connection->failure());
      return false;
    }
    for (const RedisReply& reply : replies) {
      const RedisValue value(reply.get());
      if (value.IsError()) {
        Report(std::string(value.Text()));
        return false;
      }
    }
  }
  createdDigests_.clear();
  GiveBack(std::move(lease));
  return true;
}

bool RedisStore::DropGenerations(const std::string& match, bool (*picks)(int64_t, int64_t), int64_t given) {
  Lease lease = Take(false);
  if (!lease.connection) return false;
  RedisConnection* connection = lease.connection.get();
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
  GiveBack(std::move(lease));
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
  // A failure is said, and refuses the commit below.
  if (SendQueued()) SendCreatedDigests();
  if (building_.empty()) {
    Report("the create could not begin: the dictionary was left as it was");
    return Status::IOError("the create could not begin: the dictionary was left as it was");
  }
  if (createFailed_) {
    ConsolePrint("Dictionary %s: the create failed part way: the dictionary was left as it was\n",
                 ReportedPath(path()).c_str());
    return Status::IOError("the create failed part way: the dictionary was left as it was");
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
  sentSums_ = false;
  summed_.clear();  // a create never committed: its messages are not sent
  createdDigests_.clear();
  summedSpam_ = 0;
  summedHam_ = 0;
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
