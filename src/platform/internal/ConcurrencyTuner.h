#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

// Chooses how many threads a walk should keep busy, between the number of
// cores and a maximum, by whether the walk waits for the disk.
//
// A walk whose folders are in the cache is bound by the processors: more
// threads than cores only take turns and get in each other's way. A walk that
// has to read from storage wants many requests in flight. The tuner starts at
// the number of cores; as soon as the process reads from storage it asks for
// the maximum, and after a few stretches without such reads it goes back to
// the number of cores. Thread-safe.
class CConcurrencyTuner {
  public:
    // apply is called with each new target (and never by two threads at once).
    // startWide: start at the maximum, as a walk that reads from storage
    // would soon be (a fixed width for tests and measurements). sequential:
    // the disk is a rotating one, which many requests in flight only make
    // seek back and forth: while it is read the walk goes on one thread
    // (in the inode order each folder's reads are taken in), and at the
    // cores again once the cache answers.
    CConcurrencyTuner(unsigned cores, unsigned maximum, std::function<void(unsigned)> apply,
                      bool startWide = false, bool sequential = false);

    // Called by a walking thread after each piece of work; now and then
    // looks at what the process has read from storage and re-tunes.
    void Notice();

    unsigned Target() const;

    // Re-tunes from the bytes the process read from storage over the last
    // stretch; nullopt when that cannot be known (the target then goes to the
    // maximum, which costs little where the cache is warm and saves much
    // where it is not).
    void Tune(std::optional<std::uint64_t> bytesRead);

  private:
    const unsigned m_nCores;
    const unsigned m_nMaximum;
    const unsigned m_nReading; // the target while storage is read
    std::function<void(unsigned)> m_apply;

    mutable std::mutex m_lock;
    unsigned m_nTarget;
    unsigned m_nQuietStretches = 0;
    std::chrono::steady_clock::time_point m_lastTuning;
    std::optional<std::uint64_t> m_lastBytesRead;
};

// The "read_bytes" figure of text in the form of /proc/self/io; nullopt when
// it is missing.
std::optional<std::uint64_t> ParseReadBytes(std::string_view text);
