#include "engine/VgmRecorder.h"

namespace
{
// A stop that no audio block acknowledges within this time (the device stopped) ends on the message thread.
constexpr auto unacknowledgedStop = std::chrono::milliseconds(250);
} // namespace

VgmRecorder::VgmRecorder(size_t capacity_)
    : ring(new Write[capacity_ + 1])
    , capacity(capacity_ + 1) // one slot stays empty to tell a full ring from an empty one
{
}

bool VgmRecorder::start(uint32_t clock)
{
    if (state.load(std::memory_order_acquire) != off)
        return false;
    writer = std::make_unique<vgm::Writer>(clock);
    collected = 0;
    overflow.store(false, std::memory_order_relaxed);
    tail.store(head.load(std::memory_order_acquire), std::memory_order_release);
    awaitingBegin = true;
    state.store(starting, std::memory_order_release);
    return true;
}

void VgmRecorder::stop()
{
    int expected = starting;
    if (state.compare_exchange_strong(expected, off, std::memory_order_acq_rel))
    {
        writer.reset(); // the audio thread never began: nothing was logged
        return;
    }
    expected = on;
    if (state.compare_exchange_strong(expected, stopping, std::memory_order_acq_rel))
        stopAsked = std::chrono::steady_clock::now();
}

bool VgmRecorder::isRecording() const
{
    const int s = state.load(std::memory_order_acquire);
    return s == starting || s == on || s == stopping;
}

bool VgmRecorder::begin(uint64_t chipSampleNow) noexcept
{
    // Written before the state says on, so the message thread sees them once it does.
    origin = chipSampleNow;
    lastBlockEnd.store(0, std::memory_order_relaxed);
    firstEntry.store(head.load(std::memory_order_relaxed), std::memory_order_relaxed);
    int expected = starting;
    return state.compare_exchange_strong(expected, on, std::memory_order_acq_rel);
}

void VgmRecorder::log(uint64_t chipSampleNow, int port, int reg, int value) noexcept
{
    const uint64_t stamp = chipSampleNow - origin;
    const size_t h = head.load(std::memory_order_relaxed);
    const size_t next = h + 1 == capacity ? 0 : h + 1;
    if (next == tail.load(std::memory_order_acquire))
    {
        overflow.store(true, std::memory_order_relaxed);
        end(stamp);
        return;
    }
    ring[h] = {stamp, uint8_t(port), uint8_t(reg), uint8_t(value)};
    head.store(next, std::memory_order_release);
}

void VgmRecorder::startOfBlock(uint64_t chipSampleNow) noexcept
{
    if (state.load(std::memory_order_acquire) == stopping)
        end(chipSampleNow - origin);
}

void VgmRecorder::endOfBlock(uint64_t chipSampleNow) noexcept
{
    if (isLogging())
        lastBlockEnd.store(chipSampleNow - origin, std::memory_order_relaxed);
}

void VgmRecorder::end(uint64_t chipSample) noexcept
{
    int current = state.load(std::memory_order_acquire);
    if (beforeEnding != nullptr)
        beforeEnding(*this);
    // A stop may turn on into stopping meanwhile: try again from there, or a full ring would leave the
    // recording running past a write it dropped.
    do
    {
        if (current != on && current != stopping)
            return; // already ended: the first end holds
        endSample.store(chipSample, std::memory_order_relaxed);
    } while (!state.compare_exchange_weak(current, ended, std::memory_order_acq_rel));
}

bool VgmRecorder::collect()
{
    int s = state.load(std::memory_order_acquire);
    if (s == stopping && std::chrono::steady_clock::now() - stopAsked > unacknowledgedStop)
    {
        // No block has run since the stop: the recording ends where the last block did.
        endSample.store(lastBlockEnd.load(std::memory_order_relaxed), std::memory_order_relaxed);
        if (state.compare_exchange_strong(s, ended, std::memory_order_acq_rel))
            s = ended;
    }
    if (writer == nullptr || s == starting)
        return false;
    if (awaitingBegin)
    {
        // The recording starts where the audio thread began it: a write of an earlier recording that
        // a stalled audio thread finished after that one was ended here is not part of this one.
        tail.store(firstEntry.load(std::memory_order_relaxed), std::memory_order_release);
        awaitingBegin = false;
    }

    // Read after the state, so that once it says ended every write before the end is in view.
    const size_t h = head.load(std::memory_order_acquire);
    size_t t = tail.load(std::memory_order_relaxed);
    while (t != h)
    {
        const auto& w = ring[t];
        writer->write(w.chipSample, w.port, w.reg, w.value);
        ++collected;
        t = t + 1 == capacity ? 0 : t + 1;
    }
    tail.store(t, std::memory_order_release);
    return s == ended;
}

std::vector<uint8_t> VgmRecorder::finish(const vgm::Tag& tag)
{
    if (writer == nullptr || state.load(std::memory_order_acquire) != ended)
        return {};
    auto file = writer->finish(endSample.load(std::memory_order_relaxed), tag);
    writer.reset();
    state.store(off, std::memory_order_release);
    return file;
}
