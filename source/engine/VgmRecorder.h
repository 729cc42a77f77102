#pragma once

#include "vgm/vgm.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

// Logs the chip's register writes while the instrument plays, for a VGM file.
//
// The audio thread only appends to a ring allocated up front (no allocation, lock or I/O there); the
// message thread moves what is logged into the file as it goes. A full ring ends the recording at
// that point, reported by overflowed(), rather than losing writes. Times are chip samples counted from
// the start of the recording.
//
// States: off -> starting (start) -> on (audio: begin) -> stopping (stop) -> ended (audio: startOfBlock,
// a full ring, or the message thread once no audio has run for a while) -> off (finish); a stop while
// starting goes straight back to off. Each step of either thread is a compare-and-swap from the state it
// expects, so no interleaving of the two can leave a state that neither will move on from.
class VgmRecorder
{
public:
    static constexpr size_t defaultCapacity = size_t{1} << 17;

    explicit VgmRecorder(size_t capacity = defaultCapacity);

    // ---- message thread ----
    // Asks the audio thread to start at its next block; false if a recording is already under way.
    bool start(uint32_t clock = vgm::defaultClock);
    // Asks the audio thread to end the recording at its next block.
    void stop();
    // Moves what was logged into the file. True once the recording has ended and all of it is moved:
    // then finish() gives the file. Also ends a stop that no audio block is left to acknowledge.
    bool collect();
    std::vector<uint8_t> finish(const vgm::Tag& tag);
    bool isRecording() const;
    bool overflowed() const { return overflow.load(std::memory_order_acquire); }
    uint64_t loggedWrites() const { return collected; }

    // ---- audio thread ----
    bool isStarting() const noexcept { return state.load(std::memory_order_acquire) == starting; }
    // Begins a recording that was asked for, with the clock at the chip sample counter's current value;
    // true if it began, and the caller then logs the chip's state. A stop that came first wins.
    bool begin(uint64_t chipSampleNow) noexcept;
    bool isLogging() const noexcept
    {
        const int s = state.load(std::memory_order_relaxed);
        return s == on || s == stopping;
    }
    void log(uint64_t chipSampleNow, int port, int reg, int value) noexcept;
    // A stop asked for ends the recording at the start of the next block, so the block that was under
    // way when the user stopped is the last one logged.
    void startOfBlock(uint64_t chipSampleNow) noexcept;
    void endOfBlock(uint64_t chipSampleNow) noexcept; // how far it got, for a stop no block acknowledges

    // Tests only: called on the audio side between reading the state and ending the recording, so a
    // test can put a message-thread call in exactly that gap.
    static inline void (*beforeEnding)(VgmRecorder&) = nullptr;

private:
    enum : int
    {
        off,
        starting,
        on,
        stopping,
        ended
    };

    struct Write
    {
        uint64_t chipSample;
        uint8_t port, reg, value;
    };

    void end(uint64_t chipSample) noexcept;

    std::unique_ptr<Write[]> ring;
    const size_t capacity;
    std::atomic<size_t> head{0}, tail{0}; // written by the audio thread / the message thread
    std::atomic<int> state{off};
    std::atomic<bool> overflow{false};
    std::atomic<uint64_t> endSample{0}, lastBlockEnd{0};
    std::atomic<size_t> firstEntry{0}; // the ring position where the audio thread began the recording
    uint64_t origin = 0;               // audio thread

    // message thread
    std::unique_ptr<vgm::Writer> writer;
    uint64_t collected = 0;
    bool awaitingBegin = false; // the first collect of a recording starts at firstEntry
    std::chrono::steady_clock::time_point stopAsked;
};
