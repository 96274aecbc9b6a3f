// Made-up mail from fixed vocabularies and a small linear congruential
// generator.
#include "support/synthetic_mail.h"

#include <array>

#include "support/test_support.h"

namespace rurizuvod::testing {
namespace {

constexpr std::array<const char*, 16> kSpamWords = {
    "winner", "prize",   "casino", "viagra",   "offer",  "credit",  "lottery",  "bonus",
    "urgent", "million", "claim",  "cheapest", "refund", "bitcoin", "pharmacy", "guaranteed"};
constexpr std::array<const char*, 16> kHamWords = {
    "meeting", "agenda", "report", "minutes", "project", "review",  "lunch",    "schedule",
    "invoice", "thanks", "draft",  "budget",  "kernel",  "release", "deadline", "attached"};
constexpr std::array<const char*, 12> kSharedWords = {"hello", "please", "today", "about", "would", "there",
                                                      "which", "email",  "their", "other", "these", "first"};

// A linear congruential generator on uint32_t, whose wraparound arithmetic gives the same sequence
// on every platform.
class Draw {
 public:
  explicit Draw(uint32_t seed) : state_(seed * 2654435761u + 1u) {}
  uint32_t Below(uint32_t range) {
    state_ = state_ * 1664525u + 1013904223u;
    // Drops the low 8 bits, which in a power-of-two generator repeat with the shortest periods,
    // before reducing to [0, range).
    return (state_ >> 8) % range;
  }

 private:
  uint32_t state_;
};

}  // namespace

// Draws are taken in a fixed order, so one seed always writes the same files. Each message has 20
// plus Below(61) words, 20 to 80 in all: pick 0–4 takes the kind's own words (50%), 5–8 the shared
// ones (40%), and 9 the other side's (10%).
void WriteSyntheticMail(const std::string& folder, MailKind kind, int count, uint32_t seed,
                        const std::string& prefix) {
  Draw draw(seed);
  const auto& own = kind == MailKind::kSpam ? kSpamWords : kHamWords;
  const auto& other = kind == MailKind::kSpam ? kHamWords : kSpamWords;
  for (int n = 0; n < count; ++n) {
    std::string text = "Subject: message " + std::to_string(n) + "\n\n";
    const uint32_t words = 20 + draw.Below(61);
    for (uint32_t w = 0; w < words; ++w) {
      const uint32_t pick = draw.Below(10);
      if (pick < 5) {
        text += own[draw.Below(own.size())];
      } else if (pick < 9) {
        text += kSharedWords[draw.Below(kSharedWords.size())];
      } else {
        text += other[draw.Below(other.size())];
      }
      text += (w % 12 == 11) ? "\n" : " ";
    }
    std::string number = std::to_string(n);
    // Pads to three digits, so 7 becomes "007", while 1234 stays "1234".
    number.insert(0, number.size() < 3 ? 3 - number.size() : 0, '0');
    WriteFile(folder + "/" + prefix + number + ".eml", text + "\n");
  }
}

}  // namespace rurizuvod::testing
