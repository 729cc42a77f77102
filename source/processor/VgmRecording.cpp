/*
 * Runs a VGM recording from start to a finished log that waits to be saved. Stopping only asks the
 * recorder to end; collectRecording picks up the result, at once if it is ready or else from a 20
 * Hz timer. The finished log stays in finishedRecording, and blocks a new start, until it is taken
 * or forgotten.
 */
#include "processor/KelvonFMProcessor.h"

bool KelvonFMProcessor::startVgmRecording()
{
    // One log at a time: the last one is kept until it is saved or let go.
    if (unsavedRecording() != nullptr || !engine.recorder().start())
        return false;
    if (recordingTimer == nullptr)
        recordingTimer = std::make_unique<juce::TimedCallback>([this] { collectRecording(); });
    recordingTimer->startTimerHz(20);
    return true;
}

void KelvonFMProcessor::stopVgmRecording()
{
    engine.recorder().stop();
    collectRecording();
}

void KelvonFMProcessor::collectRecording()
{
    if (!engine.recorder().collect())
    {
        // While a recording still runs, the timer goes on polling.
        if (!engine.recorder().isRecording() && recordingTimer != nullptr)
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
    const bool filled = engine.recorder().overflowed();
    finishedRecording = FinishedRecording{engine.recorder().finish(tag), filled, ++recordingsFinished};
}

const KelvonFMProcessor::FinishedRecording* KelvonFMProcessor::unsavedRecording()
{
    if (!finishedRecording.has_value())
        collectRecording(); // an ended recording is ready now, not at the timer's next tick
    return finishedRecording.has_value() ? &*finishedRecording : nullptr;
}

// The number must match, so a late call for an earlier log cannot drop a newer one.
void KelvonFMProcessor::forgetRecording(uint32_t number)
{
    if (finishedRecording.has_value() && finishedRecording->number == number)
        finishedRecording.reset();
}

std::optional<KelvonFMProcessor::FinishedRecording> KelvonFMProcessor::takeFinishedRecording()
{
    unsavedRecording();
    auto taken = std::move(finishedRecording);
    // A moved-from optional still holds a value, so it is reset to allow the next start.
    finishedRecording.reset();
    return taken;
}

// Ends and returns the log in one call, without the timer and without storing it in
// finishedRecording.
KelvonFMProcessor::FinishedRecording KelvonFMProcessor::endVgmRecordingNow(const vgm::Tag& tag)
{
    auto& recorder = engine.recorder();
    recorder.stop();
    recorder.startOfBlock(engine.chipSamples());
    recorder.collect();
    const bool filled = recorder.overflowed();
    return {recorder.finish(tag), filled};
}
