#include "processor/KelvonFMProcessor.h"

namespace
{
// Channel code of register 0x28 for a voice, as the key writes use it.
int keyCode(int voice)
{
    return voice < 3 ? voice : voice + 1;
}
} // namespace

void KelvonFMProcessor::writeChip(int port, int reg, int v)
{
    ym2612_write(chip, port, reg, v);
    chipRegisters[(size_t)(port * 256 + reg)] = static_cast<int16_t>(v & 0xFF);
    if (vgmRecorder.isLogging())
        vgmRecorder.log(chipSamplesMade, port, reg, v);
}

// A player starts from a reset chip: give it every register written since the reset, then key on the
// voices that are held. Each frequency's high byte goes first, as the chip latches it.
void KelvonFMProcessor::logChipState()
{
    const auto logIfWritten = [this](int port, int reg)
    {
        const int v = chipRegisters[(size_t)(port * 256 + reg)];
        if (v >= 0)
            vgmRecorder.log(chipSamplesMade, port, reg, v);
    };
    const auto written = [this](int port, int reg) { return chipRegisters[(size_t)(port * 256 + reg)] >= 0; };

    for (int port = 0; port < 2; ++port)
        for (int reg = 0x21; reg < 0xB8; ++reg)
        {
            if (reg == 0x28)
                continue;
            if (reg >= 0xA0 && reg <= 0xA2 && written(port, reg + 4))
                continue; // follows its high byte below
            logIfWritten(port, reg);
            if (reg >= 0xA4 && reg <= 0xA6)
                logIfWritten(port, reg - 4);
        }

    for (int i = 0; i < numVoices; ++i)
        if (voices[(size_t)i].note >= 0)
            vgmRecorder.log(chipSamplesMade, 0, 0x28, 0xF0 | keyCode(i));
}

// The chip is about to be reset, which silences it: a recording running on must say so, or a player
// keeps the held notes sounding. The rest of the state is written again by the sync after the reset.
void KelvonFMProcessor::logKeyOffsBeforeReset()
{
    if (!vgmRecorder.isLogging())
        return;
    for (int i = 0; i < numVoices; ++i)
        if (voices[(size_t)i].note >= 0)
            vgmRecorder.log(chipSamplesMade, 0, 0x28, keyCode(i));
}

bool KelvonFMProcessor::startVgmRecording()
{
    // One log at a time: the last one is kept until it is saved or let go.
    if (unsavedRecording() != nullptr || !vgmRecorder.start())
        return false;
    if (recordingTimer == nullptr)
        recordingTimer = std::make_unique<juce::TimedCallback>([this] { collectRecording(); });
    recordingTimer->startTimerHz(20);
    return true;
}

void KelvonFMProcessor::stopVgmRecording()
{
    vgmRecorder.stop();
    collectRecording();
}

void KelvonFMProcessor::collectRecording()
{
    if (!vgmRecorder.collect())
    {
        if (!vgmRecorder.isRecording() && recordingTimer != nullptr)
            recordingTimer->stopTimer(); // stopped before the audio thread began
        return;
    }
    if (recordingTimer != nullptr)
        recordingTimer->stopTimer();

    vgm::Tag tag;
    const auto now = juce::Time::getCurrentTime();
    tag.title = ("Recorded " + now.formatted("%Y-%m-%d %H:%M")).toStdString();
    tag.program = getProgramName(getCurrentProgram()).toStdString();
    tag.date = now.formatted("%Y/%m/%d").toStdString();
    const bool filled = vgmRecorder.overflowed();
    finishedRecording = FinishedRecording{vgmRecorder.finish(tag), filled, ++recordingsFinished};
}

const KelvonFMProcessor::FinishedRecording* KelvonFMProcessor::unsavedRecording()
{
    if (!finishedRecording.has_value())
        collectRecording(); // an ended recording is ready now, not at the timer's next tick
    return finishedRecording.has_value() ? &*finishedRecording : nullptr;
}

void KelvonFMProcessor::forgetRecording(uint32_t number)
{
    if (finishedRecording.has_value() && finishedRecording->number == number)
        finishedRecording.reset();
}

std::optional<KelvonFMProcessor::FinishedRecording> KelvonFMProcessor::takeFinishedRecording()
{
    unsavedRecording();
    auto taken = std::move(finishedRecording);
    finishedRecording.reset();
    return taken;
}

KelvonFMProcessor::FinishedRecording KelvonFMProcessor::endVgmRecordingNow(const vgm::Tag& tag)
{
    vgmRecorder.stop();
    vgmRecorder.startOfBlock(chipSamplesMade);
    vgmRecorder.collect();
    const bool filled = vgmRecorder.overflowed();
    return {vgmRecorder.finish(tag), filled};
}
