// Counting with relaxed atomics, and the two ways of reading the counts.
#include "milter/milter_metrics.h"

#include <cmath>
#include <cstddef>

#include "hostkit/filter_calls.h"

namespace rurizuvod::milter {
namespace {

// A latency of 2.5 ms is kept as 2500 and printed as 2500 / 1000000 = 0.0025 seconds.
constexpr std::uint64_t kMicroseconds = 1000000;  // in a second
// An SP of 99.9 is kept as the integer 99900000.
constexpr std::uint64_t kMillionths = 1000000;    // of a percent

struct VerdictName {
  MessageVerdict verdict;
  const char* name;
};

// In the order of MessageVerdict.
constexpr VerdictName kVerdictNames[] = {
    {MessageVerdict::kSpam, "spam"},         {MessageVerdict::kUnsure, "unsure"},
    {MessageVerdict::kHam, "ham"},           {MessageVerdict::kRejected, "rejected"},
    {MessageVerdict::kUntagged, "untagged"}, {MessageVerdict::kDeferred, "deferred"},
};

// Relaxed order: each counter is exact on its own, but a reader may see one counter already
// increased and a related one not yet.
std::uint64_t Read(const std::atomic<std::uint64_t>& counter) {
  return counter.load(std::memory_order_relaxed);
}

void Add(std::atomic<std::uint64_t>& counter, std::uint64_t amount = 1) {
  counter.fetch_add(amount, std::memory_order_relaxed);
}

// units / scale as a decimal without trailing zeros ("0.0025", "99.9", "3").
std::string Decimal(std::uint64_t units, std::uint64_t scale) {
  // Every caller passes a power of ten, so each fraction / place below is a single digit. For
  // example, Decimal(2500, 1000000) gives "0", then the digits "002500", then "0025", then
  // "0.0025"; Decimal(3000000, 1000000) stops early at "3".
  std::string text = std::to_string(units / scale);
  std::uint64_t fraction = units % scale;
  if (fraction == 0) return text;
  std::string digits;
  for (std::uint64_t place = scale / 10; place > 0; place /= 10) {
    digits.push_back(static_cast<char>('0' + fraction / place));
    fraction %= place;
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return text + "." + digits;
}

// The HELP and TYPE lines of one metric family, written before its samples.
void Header(std::string& out, const char* name, const char* type, const char* help) {
  out += "# HELP ";
  out += name;
  out += ' ';
  out += help;
  out += "\n# TYPE ";
  out += name;
  out += ' ';
  out += type;
  out += '\n';
}

// With empty labels the sample has no braces, as in "name 5".
void Sample(std::string& out, const std::string& name, const std::string& labels, const std::string& value) {
  out += name;
  if (!labels.empty()) out += "{" + labels + "}";
  out += ' ';
  out += value;
  out += '\n';
}

// A histogram from per-bucket counts: cumulative buckets, then the sum and
// the count, which always equals the last bucket's.
template <std::size_t N>
void Histogram(std::string& out, const std::string& name, const std::array<std::uint64_t, N>& bounds,
               const std::array<std::atomic<std::uint64_t>, N + 1>& buckets, std::uint64_t scale,
               std::uint64_t sum) {
  // The buckets and the sum are read one at a time while sessions keep counting, so the sum may
  // not match the counts exactly; the count is still the total of the buckets as read.
  std::uint64_t cumulative = 0;
  for (std::size_t i = 0; i <= N; ++i) {
    cumulative += Read(buckets[i]);
    // A bound is printed in the metric's base unit: 2500 µs with scale 1000000 gives le="0.0025".
    const std::string bound = i < N ? Decimal(bounds[i], scale) : "+Inf";
    Sample(out, name + "_bucket", "le=\"" + bound + "\"", std::to_string(cumulative));
  }
  Sample(out, name + "_sum", "", Decimal(sum, scale));
  Sample(out, name + "_count", "", std::to_string(cumulative));
}

// Gives the first bucket whose bound is at least the value, since le is inclusive. A latency of
// 2500 µs lands in bucket 1, 2501 µs in bucket 2, and anything over the last bound in bucket N,
// the one without a bound.
template <std::size_t N>
std::size_t BucketOf(const std::array<std::uint64_t, N>& bounds, std::uint64_t value) {
  std::size_t i = 0;
  while (i < N && value > bounds[i]) ++i;
  return i;
}

// "within <bound> ms" for the share q of the observations, or "over <last
// bound> ms" when it lies in the bucket without bound.
template <std::size_t N>
std::string LatencyQuantile(const std::array<std::uint64_t, N>& bounds,
                            const std::array<std::uint64_t, N + 1>& counts, std::uint64_t total, double q) {
  // With total 200 and q 0.99, wanted is 198, so the answer is the first bucket where the running
  // count reaches 198. The bounds are in µs and printed with scale 1000, so 2500 reads "2.5 ms".
  const auto wanted = static_cast<std::uint64_t>(std::ceil(q * static_cast<double>(total)));
  std::uint64_t cumulative = 0;
  for (std::size_t i = 0; i < N; ++i) {
    cumulative += counts[i];
    if (cumulative >= wanted) return "within " + Decimal(bounds[i], 1000) + " ms";
  }
  // Reached only when the observations up to wanted spill into the bucket without a bound.
  return "over " + Decimal(bounds[N - 1], 1000) + " ms";
}

}  // namespace

// 99.0 is spam, 45.0 is unsure and 44.99 is ham.
MessageVerdict VerdictOfScore(double spamProbability) {
  if (spamProbability >= kSpamFrom) return MessageVerdict::kSpam;
  if (spamProbability < kHamBelow) return MessageVerdict::kHam;
  return MessageVerdict::kUnsure;
}

// The wall clock is used, because the gauge is reported in seconds since the epoch.
MilterMetrics::MilterMetrics()
    : startSeconds_(std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count()) {}

void MilterMetrics::CountMessage(MessageVerdict verdict) {
  // The enumerator is used as an index; messages_ has six entries, one for each of the six
  // verdicts.
  Add(messages_[static_cast<std::size_t>(verdict)]);
}

void MilterMetrics::ObserveLatency(std::chrono::microseconds took) {
  // A negative duration is clamped to 0, so the cast to unsigned cannot wrap into a huge value; it
  // falls in the first bucket.
  const auto micros = static_cast<std::uint64_t>(took.count() < 0 ? 0 : took.count());
  Add(latency_[BucketOf(kLatencyBounds, micros)]);
  Add(latencySumMicroseconds_, micros);
}

void MilterMetrics::ObserveScore(double spamProbability) {
  // NaN and infinities are dropped whole: no bucket and no sum.
  if (!std::isfinite(spamProbability)) return;
  const double clamped = spamProbability < 0.0 ? 0.0 : spamProbability > 100.0 ? 100.0 : spamProbability;
  // An SP of 45.0 becomes 45000000, equal to a bound, so it counts in le="45" even though its
  // verdict is unsure.
  const auto millionths = static_cast<std::uint64_t>(std::llround(clamped * kMillionths));
  Add(scores_[BucketOf(kScoreBounds, millionths)]);
  Add(scoreSumMillionths_, millionths);
}

void MilterMetrics::CountStoreFailure() { Add(storeFailures_); }

void MilterMetrics::CountReload(const FilterLoadReport& report) {
  const hostkit::LoadStanding standing = hostkit::StandingOf(report);
  // Only these two standings count as failed; every other standing counts as taken.
  const bool failed = standing == hostkit::LoadStanding::kScoresWithTheOldOne ||
                      standing == hostkit::LoadStanding::kCannotScore;
  Add(failed ? failedReloads_ : takenReloads_);
}

std::string MilterMetrics::Exposition() const {
  std::string out;
  Header(out, "rurizuvod_milter_messages_total", "counter",
         "Messages finished, by verdict: tagged spam (SP at least 99), unsure, or ham (SP under 45); "
         "rejected (-r); passed untagged; deferred (the MTA tries again later).");
  // Samples come out in the order of kVerdictNames.
  for (const VerdictName& entry : kVerdictNames) {
    Sample(out, "rurizuvod_milter_messages_total", std::string("verdict=\"") + entry.name + "\"",
           std::to_string(Read(messages_[static_cast<std::size_t>(entry.verdict)])));
  }
  Header(out, "rurizuvod_milter_store_failures_total", "counter",
         "Messages the engine gave no score for (the dictionary's store failed, timed out or is damaged); "
         "each passed untagged.");
  Sample(out, "rurizuvod_milter_store_failures_total", "", std::to_string(Read(storeFailures_)));
  Header(out, "rurizuvod_milter_reloads_total", "counter",
         "Dictionary reloads (SIGUSR1 or the registry's reload flag), and those that failed and kept the "
         "dictionary loaded before.");
  Sample(out, "rurizuvod_milter_reloads_total", "result=\"taken\"", std::to_string(Read(takenReloads_)));
  Sample(out, "rurizuvod_milter_reloads_total", "result=\"failed\"", std::to_string(Read(failedReloads_)));
  Header(out, "rurizuvod_milter_end_of_message_seconds", "histogram",
         "Time the milter took at the end of each message: scoring and tagging.");
  Histogram(out, "rurizuvod_milter_end_of_message_seconds", kLatencyBounds, latency_, kMicroseconds,
            Read(latencySumMicroseconds_));
  Header(out, "rurizuvod_milter_spam_probability", "histogram",
         "SP (0 to 100) of every scored message, tagged or rejected.");
  Histogram(out, "rurizuvod_milter_spam_probability", kScoreBounds, scores_, kMillionths,
            Read(scoreSumMillionths_));
  Header(out, "rurizuvod_milter_start_time_seconds", "gauge",
         "Start of the milter process, in seconds since the epoch.");
  Sample(out, "rurizuvod_milter_start_time_seconds", "", std::to_string(startSeconds_));
  return out;
}

std::string MilterMetrics::Summary() const {
  std::uint64_t total = 0;
  std::string verdicts;
  for (const VerdictName& entry : kVerdictNames) {
    const std::uint64_t count = Read(messages_[static_cast<std::size_t>(entry.verdict)]);
    total += count;
    verdicts += (verdicts.empty() ? "" : ", ") + std::string(entry.name) + " " + std::to_string(count);
  }
  const std::uint64_t failedReloads = Read(failedReloads_);
  // The reload total is taken plus failed, read once each.
  std::string line = "totals: " + std::to_string(total) + " messages (" + verdicts + "), " +
                     std::to_string(Read(storeFailures_)) + " store failures, " +
                     std::to_string(Read(takenReloads_) + failedReloads) + " reloads (" +
                     std::to_string(failedReloads) + " failed), latency: ";
  // A single snapshot makes both quantiles and their total come from the same counts.
  std::array<std::uint64_t, kLatencyBounds.size() + 1> counts{};
  std::uint64_t observed = 0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    counts[i] = Read(latency_[i]);
    observed += counts[i];
  }
  // Without this, a total of 0 would give a wanted of 0, and the first bucket would be reported.
  if (observed == 0) return line + "none yet";
  return line + "half " + LatencyQuantile(kLatencyBounds, counts, observed, 0.5) + ", 99% " +
         LatencyQuantile(kLatencyBounds, counts, observed, 0.99);
}

}  // namespace rurizuvod::milter
