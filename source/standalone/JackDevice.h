#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include "processor/KelvonFMProcessor.h"

namespace standalone
{
// JACK as the standalone's audio device, with a MIDI input of its own: one client ("ZevarAver FM", or
// the name in ZEVARAVER_JACK_CLIENT, which a session manager gives) with the outputs out_1 and out_2
// and the MIDI input midi_in. The framework's JACK device has no MIDI; this one hands each cycle's
// MIDI to the processor at its frames, so notes from JACK are sample-accurate within the block.
//
// The JACK library is loaded at run time: without it, or without a server, the type lists no device
// and opening says why.
class JackDeviceType : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "JACK";

    JackDeviceType();
    ~JackDeviceType() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames(bool wantInputNames = false) const override;
    int getDefaultDeviceIndex(bool forInput) const override;
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice(const juce::String& outputDeviceName,
                                      const juce::String& inputDeviceName) override;

    // The name the client takes on the server: the one in this variable when a session manager gave
    // one, else the instrument's.
    static constexpr const char* clientNameVariable = "ZEVARAVER_JACK_CLIENT";
    static juce::String clientName();
    // Whether the library is there and a server answers.
    static bool serverIsRunning();

private:
    juce::StringArray names;
    // The MIDI of the cycle under way, which every processor of the application reads.
    KelvonFMProcessor::ExternalMidi midi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(JackDeviceType)
};
} // namespace standalone
