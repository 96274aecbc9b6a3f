// The open-addressing table of gathered token counts.
#include "persistence/forms/lmdb/token_count_table.h"

#include <algorithm>

namespace rurizuvod {

// Linear probing from hash & mask, which needs a power-of-two slot count (1024, then doubled). The
// loop ends only because FindOrAdd keeps an empty slot free. Removed entries keep their slots, so
// probe chains past them stay whole.
std::size_t TokenCountTable::SlotOf(std::string_view token, uint32_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const uint32_t held = slots_[slot];
    if (held == 0) return slot;
    const Entry& entry = entries_[held - 1];
    if (entry.hash == hash && TextOf(entry) == token) return slot;
  }
}

void TokenCountTable::Grow() {
  // Every entry is placed again, removed ones included, so a removed token still has its slot and
  // FindOrAdd can revive it in place.
  std::vector<uint32_t> slots(slots_.empty() ? 1024 : slots_.size() * 2, 0);
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::size_t slot = entries_[i].hash & mask;
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    slots[slot] = static_cast<uint32_t>(i + 1);
  }
  slots_.swap(slots);
}

TokenCounts& TokenCountTable::FindOrAdd(std::string_view token, uint32_t hash, bool* added) {
  *added = false;
  // Kept at most half full, so probes stay short.
  if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
  const std::size_t slot = SlotOf(token, hash);
  if (slots_[slot] != 0) {
    Entry& entry = entries_[slots_[slot] - 1];
    // A removed token comes back here with zero counts, not its old ones, and counts as added.
    if (!entry.counts.found) {
      entry.counts = TokenCounts{0, 0, true};
      *added = true;
    }
    return entry.counts;
  }
  // The text first: when the entry cannot be had, the table only holds a
  // few bytes of text more.
  const uint64_t offset = texts_.size();
  texts_.append(token);
  entries_.push_back(Entry{offset, static_cast<uint32_t>(token.size()), hash, TokenCounts{0, 0, true}});
  // The slot holds the entry's number plus one, because 0 marks an empty slot.
  slots_[slot] = static_cast<uint32_t>(entries_.size());
  *added = true;
  return entries_.back().counts;
}

TokenCounts* TokenCountTable::Find(std::string_view token, uint32_t hash) {
  if (slots_.empty()) return nullptr;
  const uint32_t held = slots_[SlotOf(token, hash)];
  if (held == 0 || !entries_[held - 1].counts.found) return nullptr;
  return &entries_[held - 1].counts;
}

std::vector<std::pair<std::string_view, TokenCounts>> TokenCountTable::Sorted() const {
  std::vector<std::pair<std::string_view, TokenCounts>> sorted;
  sorted.reserve(entries_.size());
  for (const Entry& entry : entries_) {
    if (entry.counts.found) sorted.emplace_back(TextOf(entry), entry.counts);
  }
  // std::string_view compares bytes as unsigned char, which gives memcmp order. The views point
  // into texts_, so a later FindOrAdd or Clear can leave them dangling.
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return sorted;
}

void TokenCountTable::Clear() {
  // Assigning new objects also frees their memory, so the next FindOrAdd starts over at 1024
  // slots.
  entries_ = std::vector<Entry>();
  slots_ = std::vector<uint32_t>();
  texts_ = std::string();
}

}  // namespace rurizuvod
