// The milter's running counts: messages by verdict, scoring failures,
// reloads, and histograms of the time spent at the end of each message and
// of the spam probabilities given. Counting is a few relaxed atomic
// increments, safe from every session thread at once; reading gives the
// Prometheus text exposition format or a one-line summary for syslog.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "rurizuvod/filter.h"

namespace rurizuvod::milter {

// What became of a message. A tagged one is spam, unsure or ham by its SP;
// the others say why it carries no tag.
enum class MessageVerdict {
  kSpam,      // tagged, SP at least kSpamFrom
  kUnsure,    // tagged, SP between
  kHam,       // tagged, SP under kHamBelow
  kRejected,  // refused with 550 (-r)
  kUntagged,  // passed without a tag: not spooled, not scored, or the MTA refused the header
  kDeferred,  // the MTA was asked to try again later
};

// The thresholds the README recommends reading SP by.
inline constexpr double kSpamFrom = 99.0;
inline constexpr double kHamBelow = 45.0;

// The verdict of a tagged message with this SP.
MessageVerdict VerdictOfScore(double spamProbability);

class MilterMetrics {
 public:
  // Upper bounds of the latency buckets in microseconds, and of the SP
  // buckets in millionths of a percent; a last bucket without bound follows.
  static constexpr std::array<std::uint64_t, 13> kLatencyBounds = {
      1000, 2500, 5000, 10000, 25000, 50000, 100000, 250000, 500000, 1000000, 2500000, 5000000, 10000000};
  static constexpr std::array<std::uint64_t, 15> kScoreBounds = {
      1000000,  5000000,  10000000, 20000000, 30000000, 40000000, 45000000, 50000000,
      60000000, 70000000, 80000000, 90000000, 95000000, 99000000, 99900000};

  // Takes the start time the exposition reports.
  MilterMetrics();
  MilterMetrics(const MilterMetrics&) = delete;
  MilterMetrics& operator=(const MilterMetrics&) = delete;

  void CountMessage(MessageVerdict verdict);
  // The time the milter took at the end of one message.
  void ObserveLatency(std::chrono::microseconds took);
  // The SP of a scored message (tagged or rejected), 0 to 100.
  void ObserveScore(double spamProbability);
  // The engine gave no score: its store failed, timed out or is damaged.
  void CountStoreFailure();
  // A reload (signalled or asked for through the registry); one that left
  // the dictionary loaded before in use, or nothing to score with, counts as
  // failed too.
  void CountReload(const FilterLoadReport& report);

  // Every metric in the Prometheus text exposition format (version 0.0.4).
  std::string Exposition() const;
  // "totals: <n> messages (spam <n>, ...), <n> store failures, <n> reloads
  // (<n> failed), latency: half within <n> ms, 99% within <n> ms".
  std::string Summary() const;

 private:
  static constexpr std::size_t kVerdicts = 6;
  std::array<std::atomic<std::uint64_t>, kVerdicts> messages_{};
  std::atomic<std::uint64_t> storeFailures_{0};
  std::atomic<std::uint64_t> takenReloads_{0};
  std::atomic<std::uint64_t> failedReloads_{0};
  std::array<std::atomic<std::uint64_t>, kLatencyBounds.size() + 1> latency_{};
  std::atomic<std::uint64_t> latencySumMicroseconds_{0};
  std::array<std::atomic<std::uint64_t>, kScoreBounds.size() + 1> scores_{};
  std::atomic<std::uint64_t> scoreSumMillionths_{0};
  std::int64_t startSeconds_;  // since the epoch
};

}  // namespace rurizuvod::milter
