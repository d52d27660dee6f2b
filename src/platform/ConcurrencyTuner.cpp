#include "platform/internal/ConcurrencyTuner.h"

#include "platform/internal/SystemText.h"

#include <algorithm>
#include <charconv>

namespace {

// Long enough to see whether the disk is being read, short enough that a
// cold walk of a second widens within its first hundredth.
constexpr auto kTuningStretch = std::chrono::milliseconds(10);

// Stretches without reads from storage before the walk narrows again: one
// may fall between two reads of a slow disk.
constexpr unsigned kQuietStretchesToNarrow = 3;

// What the process has read from storage (not from the cache) so far.
std::optional<std::uint64_t> ReadBytesSoFar() {
    const std::optional<std::string> text = ReadTextFile("/proc/self/io");
    return text ? ParseReadBytes(*text) : std::nullopt;
}

} // namespace

std::optional<std::uint64_t> ParseReadBytes(std::string_view text) {
    constexpr std::string_view kKey = "read_bytes:";
    std::size_t at = 0;
    // The key at the start of a line, not "cancelled_write_bytes:" or the like.
    for (;; ++at) {
        at = text.find(kKey, at);
        if (at == std::string_view::npos)
            return std::nullopt;
        if (at == 0 || text[at - 1] == '\n')
            break;
    }
    std::string_view rest = text.substr(at + kKey.size());
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc() || end == rest.data())
        return std::nullopt;
    return value;
}

CConcurrencyTuner::CConcurrencyTuner(unsigned cores, unsigned maximum, std::function<void(unsigned)> apply,
                                     bool startWide, bool sequential)
    : m_nCores(std::max(1u, std::min(cores, maximum))), m_nMaximum(std::max(1u, maximum)),
      m_nReading(sequential ? 1u : m_nMaximum), m_apply(std::move(apply)),
      m_nTarget(startWide ? m_nMaximum : m_nCores), m_lastTuning(std::chrono::steady_clock::now()),
      m_lastBytesRead(ReadBytesSoFar()) {
    if (m_apply)
        m_apply(m_nTarget);
}

unsigned CConcurrencyTuner::Target() const {
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_nTarget;
}

void CConcurrencyTuner::Tune(std::optional<std::uint64_t> bytesRead) {
    const std::lock_guard<std::mutex> lock(m_lock);
    unsigned target = m_nTarget;
    if (!bytesRead || *bytesRead > 0) {
        m_nQuietStretches = 0;
        target = m_nReading;
    } else if (++m_nQuietStretches >= kQuietStretchesToNarrow) {
        target = m_nCores;
    }
    if (target != m_nTarget) {
        m_nTarget = target;
        if (m_apply)
            m_apply(target);
    }
}

void CConcurrencyTuner::Notice() {
    const auto now = std::chrono::steady_clock::now();
    std::optional<std::uint64_t> stretch;
    {
        std::unique_lock<std::mutex> lock(m_lock, std::try_to_lock);
        if (!lock.owns_lock() || now - m_lastTuning < kTuningStretch)
            return;
        m_lastTuning = now;
        const std::optional<std::uint64_t> total = ReadBytesSoFar();
        if (total && m_lastBytesRead)
            stretch = *total - std::min(*total, *m_lastBytesRead);
        m_lastBytesRead = total;
    }
    Tune(stretch);
}
