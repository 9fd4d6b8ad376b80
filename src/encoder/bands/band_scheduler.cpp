#include "encoder/bands/band_scheduler.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <new>

namespace veldrin::bands {
namespace {

// The fewest lines a thread left without a band takes from another's: a share pays only
// where it is well more than the lines its warm-up repeats.
constexpr std::size_t kFewestLinesToTake = kWarmUpLines / 2;
// A band's pace is taken as the sharing thread's own until it has run this long.
constexpr double kShortestPacedSeconds = 200e-6;

double secondsSince(Clock::time_point start, Clock::time_point now) {
  return std::chrono::duration<double>(now - start).count();
}

// Encodes a band taken, and returns the lines a second its thread encoded them at (0 when
// too few to tell).
double encodeTaken(const BandWork& s, Band& band) {
  band.begin = band.first - std::min(band.first, kWarmUpLines);
  band.at = band.begin;
  band.began = Clock::now();
  band.running.store(true, std::memory_order_release);
  runBandOrNot(s, band, nullptr, nullptr);
  band.running.store(false, std::memory_order_release);
  const double seconds = secondsSince(band.began, Clock::now());
  const std::size_t lines = band.last > band.begin ? band.last - band.begin : 0;
  return seconds > 0 && lines != 0 ? static_cast<double>(lines) / seconds : 0;
}

// A running band's lines left after the one it is at, and the paces to share them by, in
// lines a second: the band's so far, once it has run long enough to tell, else the sharing
// thread's; the thread's own once it has encoded a band, else the band's. Under the band's
// lock.
struct Progress {
  std::size_t left = 0;
  double pace = 0;
  double ownPace = 0;
  std::size_t take() const { return shareOfLines(left, pace, ownPace); }
};

Progress progressOf(const Band& band, Clock::time_point now, double ownPace) {
  Progress progress;
  progress.left = band.end - std::max(band.at + 1, band.first);
  const double seconds = secondsSince(band.began, now);
  if (seconds < kShortestPacedSeconds) {
    progress.pace = ownPace > 0 ? ownPace : 1;
    progress.ownPace = progress.pace;
  } else {
    progress.pace = static_cast<double>(band.at - band.begin) / seconds;
    progress.ownPace = ownPace > 0 ? ownPace : progress.pace;
  }
  return progress;
}

// Splits off the end of the band that will take longest to finish at its pace, and encodes
// it, keeping the pace this thread encoded it at; false when no band has a share worth
// taking (or no room for another band is left).
bool shareBand(BandWork& s, double& ownPace) {
  const std::size_t made = std::min(s.made.load(std::memory_order_acquire), s.bands.size());
  const Clock::time_point now = Clock::now();
  Band* slowest = nullptr;
  double longest = 0;
  for (std::size_t b = 0; b < made; ++b) {
    Band& band = s.bands[b];
    if (!band.running.load(std::memory_order_acquire)) continue;
    const std::lock_guard<std::mutex> hold(band.mutex);
    const Progress progress = progressOf(band, now, ownPace);
    if (progress.take() == 0) continue;
    const double time = progress.pace > 0 ? static_cast<double>(progress.left) / progress.pace
                                          : std::numeric_limits<double>::infinity();
    if (slowest == nullptr || time > longest) {
      slowest = &band;
      longest = time;
    }
  }
  if (slowest == nullptr) return false;
  Band* split = nullptr;
  {
    const std::lock_guard<std::mutex> hold(slowest->mutex);
    const std::size_t take = progressOf(*slowest, Clock::now(), ownPace).take();
    if (take == 0) return true;  // it went on meanwhile: look again
    const std::size_t index = s.made.fetch_add(1, std::memory_order_acq_rel);
    if (index >= s.bands.size()) return false;
    split = &s.bands[index];
    const std::size_t middle = slowest->end - take;
    try {
      makeBand(s, *split, middle, slowest->end);
    } catch (const std::bad_alloc&) {
      return false;  // the band's own thread goes on with the lines
    }
    slowest->end = middle;
  }
  const double pace = encodeTaken(s, *split);
  if (pace > 0) ownPace = pace;
  return true;
}

}  // namespace

std::size_t shareOfLines(std::size_t left, double victimPace, double ownPace) {
  if (left < 2) return 0;
  double take = static_cast<double>(left - 1);  // the band keeps a line at least
  if (victimPace > 0) {
    const double own = ownPace > 0 ? ownPace : victimPace;
    // Both done at once: (left - take) / victim = (warm-up + take) / own.
    take = std::min(
        take, (static_cast<double>(left) * own - static_cast<double>(kWarmUpLines) * victimPace) /
                  (victimPace + own));
  }
  return take >= static_cast<double>(kFewestLinesToTake) ? static_cast<std::size_t>(take) : 0;
}

void takeBands(BandWork& s) {
  double pace = 0;  // this thread's, in lines a second: 0 until it has encoded a band
  for (;;) {
    const std::size_t b = s.next.fetch_add(1, std::memory_order_relaxed);
    if (b >= s.firstBands) break;
    const double measured = encodeTaken(s, s.bands[b]);
    if (measured > 0) pace = measured;
  }
  while (shareBand(s, pace)) {
  }
}

}  // namespace veldrin::bands
