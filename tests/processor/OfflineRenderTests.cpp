/*
 * Runs offline::render on a processor that makes no sound and only writes down what it receives.
 * The plan's callbacks note the sample at which they are called, and after the render these lists
 * are compared with the expected blocks. The processor also leaves a mark in each buffer, which
 * ties what afterBlock sees to the block just processed. All callbacks work on locals of the test
 * by reference, so those must outlive the render call.
 */
#include "processor/OfflineRender.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
// Notes what each block brings: its length and its events as "position:note", e.g. "4 | 0:61 3:62".
class RecordingProcessor final : public juce::AudioProcessor
{
public:
    // One text per processBlock call in call order, so its size is also the number of blocks
    // processed so far.
    std::vector<std::string> blocks;
    // Goes up once for each channel that arrives with sound in it, so a stereo block can add 2;
    // the test accepts only 0.
    int blocksNotClear = 0;

    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        const int n = buffer.getNumSamples();
        // Has to run before the mark is set below. That mark is also what makes a buffer reused
        // without clearing show up here.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            if (buffer.getMagnitude(ch, 0, n) > 0.0f)
                ++blocksNotClear;
        std::string text = std::to_string(n) + " |";
        // data[1] is the note number, which holds because the test adds nothing but three-byte
        // note-ons.
        for (const auto event : midi)
            text += " " + std::to_string(event.samplePosition) + ":" + std::to_string(event.data[1]);
        blocks.push_back(text);
        // Marks the block, so what afterBlock gets can be told to be this very buffer.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample(ch, n - 1, static_cast<float>(blocks.size()));
    }
    using AudioProcessor::processBlock;

    const juce::String getName() const override { return "recording"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};
} // namespace

// Each event lands in the block that holds its sample, at its place in it; the blocks are the sizes
// the plan asks for, each asked at the sample where it starts, the last one cut to what is left.
TEST(OfflineRender, EventsLandInTheirBlocksAtTheSizesAskedFor)
{
    const struct
    {
        const char* name;
        int64_t totalSamples;
        int channels;
        // Used in rotation: {1, 3, 2} over 9 samples gives 1, 3, 2, 1 and then 3 again, cut to the
        // 2 that are left.
        std::vector<int> sizes;                      // given in turn by the blockSize callback
        std::vector<std::pair<int64_t, int>> events; // sample and note, in the order added
        std::vector<std::string> blocks;
    } cases[] = {
        {"an event on a boundary opens the next block; the last block is what is left",
         10,
         2,
         {4},
         {{3, 60}, {4, 61}, {7, 62}, {8, 63}, {9, 64}},
         {"4 | 3:60", "4 | 0:61 3:62", "2 | 0:63 1:64"}},
        {"an event before the start plays first, in the order added",
         4,
         1,
         {4},
         {{2, 60}, {-5, 61}, {0, 62}},
         {"4 | 0:61 0:62 2:60"}},
        {"sizes that change from block to block",
         9,
         2,
         {1, 3, 2},
         {{0, 60}, {1, 61}, {4, 62}, {5, 63}, {6, 64}, {8, 65}},
         {"1 | 0:60", "3 | 0:61", "2 | 0:62 1:63", "1 | 0:64", "2 | 1:65"}},
        {"events added out of order play in time order, those at one sample in the order added",
         8,
         2,
         {8},
         {{6, 60}, {1, 61}, {6, 62}},
         {"8 | 1:61 6:60 6:62"}},
        {"a size past the end is cut; an event at the end is not played",
         6,
         2,
         {5},
         {{5, 60}, {6, 61}},
         {"5 |", "1 | 0:60"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        offline::EventList events;
        for (const auto& [sample, note] : c.events)
        {
            const uint8_t bytes[] = {0x90, static_cast<uint8_t>(note), 100};
            events.add(sample, bytes, 3);
        }

        RecordingProcessor processor;
        std::vector<int64_t> asked, before, ends;
        offline::Plan plan;
        plan.totalSamples = c.totalSamples;
        plan.channels = c.channels;
        plan.blockSize = [&](int64_t done)
        {
            asked.push_back(done);
            // This call was just added to asked, so its index is the size less one; the remainder
            // starts the list over.
            return c.sizes[(asked.size() - 1) % c.sizes.size()];
        };
        plan.beforeBlock = [&](int64_t start)
        {
            // Holds only if beforeBlock is called once for each block and ahead of its
            // processBlock.
            EXPECT_EQ(processor.blocks.size(), before.size());
            before.push_back(start);
        };
        plan.midi = [&](int64_t start, int n, juce::MidiBuffer& midi) { events.fill(start, n, midi); };
        plan.afterBlock = [&](const juce::AudioBuffer<float>& buffer, int64_t start, int n)
        {
            EXPECT_EQ(buffer.getNumChannels(), c.channels);
            EXPECT_EQ(buffer.getNumSamples(), n);
            // The last sample of the last channel must carry the newest mark: this is the buffer
            // just processed, and no later block has run yet.
            EXPECT_EQ(buffer.getSample(c.channels - 1, n - 1), static_cast<float>(processor.blocks.size()));
            ends.push_back(start + n);
        };
        offline::render(processor, std::move(plan));

        EXPECT_EQ(processor.blocks, c.blocks);
        EXPECT_EQ(processor.blocksNotClear, 0);
        // Must stop the test here, because back() and end() - 1 below need at least one element.
        ASSERT_FALSE(ends.empty());
        EXPECT_EQ(ends.back(), c.totalSamples);
        std::vector<int64_t> starts{0}; // each block starts where the one before it ended
        // The final end is left out since no block starts there: ends of 4, 8 and 10 give starts
        // of 0, 4 and 8.
        starts.insert(starts.end(), ends.begin(), ends.end() - 1);
        EXPECT_EQ(asked, starts);
        EXPECT_EQ(before, starts);
    }
}
