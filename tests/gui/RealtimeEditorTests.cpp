// A MIDI program change with the editor open: the audio thread sets the values without taking a
// lock or allocating, and the host and the editor hear of it from the message thread. Every
// operator new and every mutex lock in this test program is counted while a block is processed.

#include "CountingNew.h"
#include "GuiTestHelpers.h"

#include "editor/KelvonFMEditor.h"

#include <dlfcn.h>
#include <pthread.h>
#include <thread>

namespace
{
using counting_new::allocations;
thread_local int locks = 0;

struct CountOnThisThread
{
    CountOnThisThread()
    {
        allocations = 0;
        locks = 0;
        counting_new::counting = true;
    }
    ~CountOnThisThread() { counting_new::counting = false; }
};
} // namespace

// Every lock in the program comes here first, then goes to the C library's own.
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    using Lock = int (*)(pthread_mutex_t*);
    static const auto real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (counting_new::counting)
        ++locks;
    return real(mutex);
}

namespace
{
// Who told the host of a parameter change, and from which thread.
struct HostSide : juce::AudioProcessorListener
{
    std::thread::id messageThread = std::this_thread::get_id();
    int changes = 0, offTheMessageThread = 0;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override
    {
        ++changes;
        offTheMessageThread += std::this_thread::get_id() == messageThread ? 0 : 1;
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
};
} // namespace

TEST(RealtimeEditor, AProgramChangeWithTheEditorOpenTakesNoLockAndAllocatesNothing)
{
    {
        CountOnThisThread scope; // the counters themselves see what they count
        int* volatile probe = new int(1);
        delete probe;
        pthread_mutex_t mutex;
        pthread_mutex_init(&mutex, nullptr);
        pthread_mutex_lock(&mutex);
        pthread_mutex_unlock(&mutex);
        pthread_mutex_destroy(&mutex);
        EXPECT_EQ(allocations, 1);
        EXPECT_EQ(locks, 1);
    }

    KelvonFMProcessor processor;
    processor.prepareToPlay(48000.0, 256);
    KelvonFMEditor editor(processor);
    editor.setSize(1200, 780);
    HostSide host;
    processor.addListener(&host);
    juce::AudioBuffer<float> buffer(2, 256);

    for (const int program : {13, 20, 45, 0})
    {
        SCOPED_TRACE(program);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 0);
        midi.addEvent(juce::MidiMessage::programChange(1, program), 100);
        const int changesBefore = host.changes;
        {
            CountOnThisThread scope;
            processor.processBlock(buffer, midi);
        }
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(locks, 0);
        EXPECT_EQ(processor.getCurrentProgram(), program);

        // The values are the program's at once, for the sound and for a host that reads them; the
        // host and the editor are told on the message thread.
        KelvonFMProcessor reference;
        reference.setCurrentProgram(program);
        for (auto* parameter : reference.getParameters())
            EXPECT_EQ(processor.getParameters()[parameter->getParameterIndex()]->getValue(), parameter->getValue());
        const auto attack = static_cast<double>(reference.p(opId(0, "ar")));
        EXPECT_TRUE(gui_testing::runMessagesUntil(
            [&] {
                return host.changes > changesBefore &&
                       juce::exactlyEqual(editor.ops[0].knobs[0].slider.getValue(), attack);
            },
            3000))
            << host.changes << " changes told, the editor shows " << editor.ops[0].knobs[0].slider.getValue();
        EXPECT_EQ(host.offTheMessageThread, 0);
    }
    processor.removeListener(&host);
}
