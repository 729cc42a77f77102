/*
 * Offers a JACK server as an audio output device with two output ports and one MIDI input. The
 * library is loaded at run time, so the program also starts on a machine without it.
 * JackDeviceType lists one device and owns the MIDI buffer that it registers with the processor. A
 * JackDevice opens the client, and the server then calls process() for each cycle, which fills
 * that buffer before it runs the audio callback. The callback pointer is shared between the
 * controlling thread and the JACK thread under a spin lock.
 */
#include "standalone/JackDevice.h"

#include "standalone/StandaloneApp.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <dlfcn.h>

namespace standalone
{
namespace
{
// The functions of the JACK library this device calls, looked up once; all null when the library
// is missing, which then reads as no server.
struct JackLibrary
{
    decltype(&::jack_client_open) clientOpen = nullptr;
    decltype(&::jack_client_close) clientClose = nullptr;
    decltype(&::jack_activate) activate = nullptr;
    decltype(&::jack_deactivate) deactivate = nullptr;
    decltype(&::jack_port_register) portRegister = nullptr;
    decltype(&::jack_port_get_buffer) portBuffer = nullptr;
    decltype(&::jack_port_name) portName = nullptr;
    decltype(&::jack_set_process_callback) setProcess = nullptr;
    decltype(&::jack_on_shutdown) onShutdown = nullptr;
    decltype(&::jack_get_sample_rate) sampleRate = nullptr;
    decltype(&::jack_get_buffer_size) bufferSize = nullptr;
    decltype(&::jack_get_ports) getPorts = nullptr;
    decltype(&::jack_connect) connect = nullptr;
    decltype(&::jack_free) free = nullptr;
    decltype(&::jack_set_error_function) setErrorFunction = nullptr;
    decltype(&::jack_set_info_function) setInfoFunction = nullptr;
    decltype(&::jack_midi_get_event_count) midiEventCount = nullptr;
    decltype(&::jack_midi_event_get) midiEvent = nullptr;

    // The constructor clears clientOpen when a required function is missing, so these two checks
    // stand for the whole set.
    bool loaded() const { return clientOpen != nullptr && midiEvent != nullptr; }

    static const JackLibrary& get()
    {
        // Built on the first call. open() calls this before it activates a client, so the JACK
        // thread never has to load the library itself.
        static const JackLibrary library;
        return library;
    }

private:
    JackLibrary()
    {
        // The versioned name comes first because the plain one is often installed only with
        // development packages. The handle is never closed, which keeps the function pointers
        // valid until the program ends.
        void* handle = dlopen("libjack.so.0", RTLD_LAZY | RTLD_LOCAL);
        if (handle == nullptr)
            handle = dlopen("libjack.so", RTLD_LAZY | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        // The parameter is a reference, so its type is stripped to the plain pointer type for the
        // cast. A name that dlsym does not find leaves the pointer null.
        const auto find = [handle](auto& function, const char* name)
        { function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name)); };
        find(clientOpen, "jack_client_open");
        find(clientClose, "jack_client_close");
        find(activate, "jack_activate");
        find(deactivate, "jack_deactivate");
        find(portRegister, "jack_port_register");
        find(portBuffer, "jack_port_get_buffer");
        find(portName, "jack_port_name");
        find(setProcess, "jack_set_process_callback");
        find(onShutdown, "jack_on_shutdown");
        find(sampleRate, "jack_get_sample_rate");
        find(bufferSize, "jack_get_buffer_size");
        find(getPorts, "jack_get_ports");
        find(connect, "jack_connect");
        find(free, "jack_free");
        find(setErrorFunction, "jack_set_error_function");
        find(setInfoFunction, "jack_set_info_function");
        find(midiEventCount, "jack_midi_get_event_count");
        find(midiEvent, "jack_midi_event_get");
        // The two message setters are left out of this test: a library without them still works,
        // it just keeps printing.
        const bool whole = clientOpen && clientClose && activate && deactivate && portRegister && portBuffer &&
                           portName && setProcess && onShutdown && sampleRate && bufferSize && getPorts && connect &&
                           free && midiEventCount && midiEvent;
        if (!whole)
            clientOpen = nullptr;
        // The library prints every failed connection attempt; the device says it once, its own way.
        if (setErrorFunction != nullptr)
            setErrorFunction([](const char*) {});
        if (setInfoFunction != nullptr)
            setInfoFunction([](const char*) {});
    }
};

class JackDevice : public juce::AudioIODevice
{
public:
    JackDevice(const juce::String& deviceName, KelvonFMProcessor::ExternalMidi& midiOfCycle)
        : AudioIODevice(deviceName, JackDeviceType::typeName)
        , midi(midiOfCycle)
    {
    }

    // The server holds a raw pointer to this object, so the client must be closed before the
    // members go.
    ~JackDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return {"out_1", "out_2"}; }
    juce::StringArray getInputChannelNames() override { return {}; }
    // The server sets the rate, so there is one choice: the rate read at the last successful open,
    // or 48000 as a placeholder before that. The buffer size works the same way, with 256.
    juce::Array<double> getAvailableSampleRates() override { return {rate > 0.0 ? rate : 48000.0}; }
    juce::Array<int> getAvailableBufferSizes() override { return {blockSize > 0 ? blockSize : 256}; }
    int getDefaultBufferSize() override { return blockSize > 0 ? blockSize : 256; }

    // The requested channels, rate and buffer size are ignored because the server decides them. An
    // empty string means success; a failure returns its message and also keeps it in lastError.
    juce::String open(const juce::BigInteger&, const juce::BigInteger&, double, int) override
    {
        close();
        const auto& jack = JackLibrary::get();
        if (!jack.loaded())
            return lastError = "JACK: the JACK library is not installed";
        jack_status_t status{};
        // JackNoStartServer makes this fail when no server runs, rather than launch one.
        client = jack.clientOpen(JackDeviceType::clientName().toRawUTF8(), JackNoStartServer, &status);
        if (client == nullptr)
            return lastError = noJackServerMessage;

        outputs[0] = jack.portRegister(client, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        outputs[1] = jack.portRegister(client, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        midiIn = jack.portRegister(client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (outputs[0] == nullptr || outputs[1] == nullptr || midiIn == nullptr)
        {
            close();
            return lastError = "JACK: the ports could not be made";
        }
        rate = static_cast<double>(jack.sampleRate(client));
        blockSize = static_cast<int>(jack.bufferSize(client));
        // JACK wants its callbacks set before activation, since cycles can begin as soon as the
        // client is active. The ports, rate and block size are in place by then for the same
        // reason.
        jack.setProcess(client, processCallback, this);
        jack.onShutdown(client, shutdownCallback, this);
        if (jack.activate(client) != 0)
        {
            close();
            return lastError = "JACK: the client could not be started";
        }

        // Heard at once: the outputs go to the first two playback ports of the machine.
        if (const char** playback =
                jack.getPorts(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput))
        {
            // The list ends with a null pointer, so a machine with one playback port gets only
            // out_1. A failed connection is not an error: the device stays open and can be
            // connected by hand.
            for (int i = 0; i < 2 && playback[i] != nullptr; ++i)
                jack.connect(client, jack.portName(outputs[(size_t)i]), playback[i]);
            // JACK allocated the list, so its own free function must release it.
            jack.free(playback);
        }
        lastError.clear();
        return {};
    }

    void close() override
    {
        // The callback is told to stop while the client still exists. Deactivating then ends the
        // process calls before the ports are cleared. With no client open, the rest only resets
        // fields, so open() can call this first.
        stop();
        if (client != nullptr)
        {
            const auto& jack = JackLibrary::get();
            jack.deactivate(client);
            jack.clientClose(client);
            client = nullptr;
        }
        outputs = {};
        midiIn = nullptr;
    }

    bool isOpen() override { return client != nullptr; }

    void start(juce::AudioIODeviceCallback* newCallback) override
    {
        if (client == nullptr || newCallback == nullptr)
            return;
        // The callback prepares itself before it is published below, so process() cannot call it
        // unprepared. This also keeps slow preparation outside the spin lock.
        newCallback->audioDeviceAboutToStart(this);
        const juce::SpinLock::ScopedLockType lock(callbackLock);
        callback = newCallback;
    }

    void stop() override
    {
        juce::AudioIODeviceCallback* old = nullptr;
        {
            const juce::SpinLock::ScopedLockType lock(callbackLock);
            // Holding the lock means no cycle is inside the callback, and later cycles find null
            // and play silence. audioDeviceStopped() can therefore run after the lock is released.
            std::swap(old, callback);
        }
        if (old != nullptr)
            old->audioDeviceStopped();
    }

    bool isPlaying() override
    {
        const juce::SpinLock::ScopedLockType lock(callbackLock);
        return callback != nullptr;
    }
    juce::String getLastError() override
    {
        return serverGone.load() ? juce::String("JACK: the server stopped") : lastError;
    }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override
    {
        juce::BigInteger channels;
        // Sets bits 0 and 1 while open, and none when closed.
        channels.setRange(0, client != nullptr ? 2 : 0, true);
        return channels;
    }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    static int processCallback(jack_nframes_t frames, void* self)
    {
        static_cast<JackDevice*>(self)->process(static_cast<int>(frames));
        // Zero keeps the client running; JACK drops a client whose process callback returns
        // anything else.
        return 0;
    }

    static void shutdownCallback(void* self)
    {
        // The server went away: the client is only closed now, and the device says why it is silent.
        static_cast<JackDevice*>(self)->serverGone.store(true);
    }

    // The cycle's MIDI is handed over first, so the block it plays in sees it at its frames.
    void process(int frames)
    {
        const auto& jack = JackLibrary::get();
        // Fetched anew each cycle, because JACK does not promise the same buffer address in the
        // next one.
        float* out[2] = {static_cast<float*>(jack.portBuffer(outputs[0], static_cast<jack_nframes_t>(frames))),
                         static_cast<float*>(jack.portBuffer(outputs[1], static_cast<jack_nframes_t>(frames)))};

        midi.count = 0;
        if (void* buffer = jack.portBuffer(midiIn, static_cast<jack_nframes_t>(frames)))
        {
            const auto count = jack.midiEventCount(buffer);
            // Events past the capacity are dropped for this cycle.
            for (uint32_t i = 0; i < count && midi.count < KelvonFMProcessor::ExternalMidi::capacity; ++i)
            {
                jack_midi_event_t event;
                // An unreadable, empty or oversized event is skipped before count grows, so it
                // takes no slot.
                if (jack.midiEvent(&event, buffer, i) != 0 || event.size == 0 ||
                    event.size > KelvonFMProcessor::ExternalMidi::maxBytes)
                    continue;
                auto& e = midi.events[(size_t)midi.count++];
                e.position = static_cast<int>(event.time);
                e.size = static_cast<int>(event.size);
                // The bytes are copied because JACK's event data is valid only during this cycle.
                std::copy(event.buffer, event.buffer + event.size, e.bytes);
            }
        }

        // The audio thread only tries the lock and never waits. If start(), stop() or isPlaying()
        // holds it, this cycle is silent and its MIDI is discarded.
        const juce::SpinLock::ScopedTryLockType lock(callbackLock);
        if (lock.isLocked() && callback != nullptr)
            callback->audioDeviceIOCallbackWithContext(nullptr, 0, out, 2, frames, {});
        else
            for (auto* channel : out)
                std::fill(channel, channel + frames, 0.0f);
        // Leaves no events behind once the cycle they belong to is over.
        midi.count = 0;
    }

    // Belongs to the JackDeviceType, which must outlive the device.
    KelvonFMProcessor::ExternalMidi& midi;
    jack_client_t* client = nullptr;
    std::array<jack_port_t*, 2> outputs{};
    jack_port_t* midiIn = nullptr;
    double rate = 0.0;
    int blockSize = 0;
    juce::String lastError;
    std::atomic<bool> serverGone{false};
    // Guards callback, the pointer below, and nothing else.
    juce::SpinLock callbackLock;
    juce::AudioIODeviceCallback* callback = nullptr;
};
} // namespace

JackDeviceType::JackDeviceType()
    : AudioIODeviceType(typeName)
    , names{clientName()} // a type added after the manager's first scan is not scanned before use
{
    KelvonFMProcessor::setExternalMidi(&midi);
}

JackDeviceType::~JackDeviceType()
{
    // Withdraws the pointer before the buffer it points to is destroyed.
    KelvonFMProcessor::setExternalMidi(nullptr);
}

juce::String JackDeviceType::clientName()
{
    // An environment variable can replace the name; an empty one counts as unset. The result is
    // both the listed device name and the JACK client name.
    const auto given = juce::SystemStats::getEnvironmentVariable(clientNameVariable, {});
    return given.isNotEmpty() ? given : juce::String(juce::CharPointer_UTF8(JucePlugin_Name));
}

bool JackDeviceType::serverIsRunning()
{
    const auto& jack = JackLibrary::get();
    if (!jack.loaded())
        return false;
    jack_status_t status{};
    // Opening a client is the test itself, so a running server briefly sees this one before it is
    // closed.
    auto* probe = jack.clientOpen("zevaraver-probe", JackNoStartServer, &status);
    if (probe == nullptr)
        return false;
    jack.clientClose(probe);
    return true;
}

// One device, the client itself, listed whether or not a server runs now: a chosen JACK is kept
// and says why it cannot open rather than vanishing from the settings.
void JackDeviceType::scanForDevices()
{
    names = {clientName()};
}

juce::StringArray JackDeviceType::getDeviceNames(bool wantInputNames) const
{
    return wantInputNames ? juce::StringArray{} : names;
}

int JackDeviceType::getDefaultDeviceIndex(bool forInput) const
{
    // There are no input devices, so input has no default index.
    return forInput ? -1 : 0;
}

int JackDeviceType::getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const
{
    return device != nullptr && !asInput ? names.indexOf(device->getName()) : -1;
}

juce::AudioIODevice* JackDeviceType::createDevice(const juce::String& outputDeviceName, const juce::String&)
{
    // An empty name means the default device. The caller owns the result, and an unknown name
    // gives nullptr.
    return outputDeviceName.isEmpty() || names.contains(outputDeviceName) ? new JackDevice(clientName(), midi)
                                                                          : nullptr;
}
} // namespace standalone
