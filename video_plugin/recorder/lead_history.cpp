#include "recorder/lead_history.h"

#include <cmath>

namespace omvia {
namespace {

// Pictures kept: the sound of a moment is placed at most the hold
// (sound_pump.h) and a lead after its picture was written.
constexpr int64_t kKeptNs = 4'000'000'000;
// How far beyond the pictures kept the nearest one's lead still holds.
constexpr int64_t kNearNs = 100'000'000;

}  // namespace

void LeadHistory::Add(int64_t dueNs, int64_t leadNs) {
  std::lock_guard lock(mutex_);
  leads_.emplace_back(dueNs, leadNs);
  while (!leads_.empty() && leads_.front().first < dueNs - kKeptNs) leads_.pop_front();
}

void LeadHistory::Clear() {
  std::lock_guard lock(mutex_);
  leads_.clear();
}

std::optional<int64_t> LeadHistory::At(int64_t heardNs) const {
  std::lock_guard lock(mutex_);
  // The pictures due nearest before and after, wherever a late one was
  // written.
  const std::pair<int64_t, int64_t>* before = nullptr;
  const std::pair<int64_t, int64_t>* after = nullptr;
  for (const auto& entry : leads_) {
    if (entry.first <= heardNs && (before == nullptr || entry.first > before->first)) before = &entry;
    if (entry.first >= heardNs && (after == nullptr || entry.first < after->first)) after = &entry;
  }
  if (before != nullptr && after != nullptr) {
    if (after->first == before->first) return before->second;
    const double part = double(heardNs - before->first) / double(after->first - before->first);
    return before->second + std::llround(part * double(after->second - before->second));
  }
  if (before != nullptr && heardNs - before->first <= kNearNs) return before->second;
  if (after != nullptr && after->first - heardNs <= kNearNs) return after->second;
  return std::nullopt;
}

}  // namespace omvia
