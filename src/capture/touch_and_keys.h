#pragma once
// The decisions of two small engine threads, kept apart from their threads so that they read as rules:
// the key buttons of a TUMAR are reported once they have been read the same on three polls running, and the
// analog touch sensor of a ZEPH-7 is calibrated again every five minutes, or sooner when it seems stuck.
// Nothing here talks to a device or includes a system header.

#include <array>
#include <cstdint>

namespace vx::capture {

class KeyButtonDebounce
{
public:
    // The state of a key-state reply: 1 the first key, 2 the second, above 2 both; 0 for a reply that is
    // not two bytes long.
    static int StateOf(const uint8_t* reply, int bytes) { return bytes == 2 ? reply[0] + 2 * reply[1] : 0; }

    struct Outcome
    {
        int report = 0;          // the key state to post (1 or 2), 0 for none
        bool pollAtOnce = false; // both keys: the debounce starts over without the pause
    };

    // One poll. kindIdle: no key event of the device is being delivered now (else nothing is reported yet).
    Outcome Sample(int state, bool kindIdle)
    {
        if (state > 2) {
            m_stable = -3;
            return {0, true};
        }
        if (state == m_previous)
            ++m_stable;
        m_previous = state;
        if (!kindIdle || state == m_lastReported || m_stable <= 1)
            return {};
        m_stable = 0;
        m_lastReported = state;
        return {state, false}; // a release (0) is recorded but not reported
    }

private:
    int m_lastReported = -1;
    int m_stable = 0;
    int m_previous = 0;
};

class AtofRecalibrationRing
{
public:
    static constexpr int kSamples = 10;
    static constexpr int kEmpty = -100;
    static constexpr long kIntervalSeconds = 300;

    AtofRecalibrationRing() { Clear(); }

    // Every slot empty; the position stays where it was.
    void Clear() { m_samples.fill(kEmpty); }

    void Record(int reading)
    {
        m_samples[static_cast<std::size_t>(m_position)] = reading;
        m_position = (m_position + 1) % kSamples;
    }

    // Ten equal readings: the sensor no longer follows the finger.
    bool Stuck() const
    {
        for (int sample : m_samples)
            if (sample == kEmpty || sample != m_samples[0])
                return false;
        return true;
    }

    bool IntervalPassed(long nowSeconds, long calibratedAtSeconds) const
    {
        return nowSeconds - calibratedAtSeconds >= kIntervalSeconds;
    }

private:
    std::array<int, kSamples> m_samples{};
    int m_position = 0;
};

} // namespace vx::capture
