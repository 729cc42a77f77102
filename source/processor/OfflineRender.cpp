#include "processor/OfflineRender.h"

#include <algorithm>
#include <utility>

namespace offline
{
void EventList::add(int64_t sample, const uint8_t* bytes, int size)
{
    jassert(size > 0);
    sample = std::max<int64_t>(0, sample);
    // After every event at the same sample or earlier: events come mostly in order, so this appends.
    const auto at = std::upper_bound(entries.begin(), entries.end(), sample,
                                     [](int64_t s, const Entry& e) { return s < e.sample; });
    entries.insert(at, {sample, data.size(), size});
    data.insert(data.end(), bytes, bytes + size);
}

void EventList::fill(int64_t start, int n, juce::MidiBuffer& midi) const
{
    const auto before = [](const Entry& e, int64_t s) { return e.sample < s; };
    const auto first = std::lower_bound(entries.begin(), entries.end(), start, before);
    const auto last = std::lower_bound(first, entries.end(), start + n, before);
    for (auto e = first; e != last; ++e)
        midi.addEvent(data.data() + e->offset, e->size, static_cast<int>(e->sample - start));
}

Renderer::Renderer(juce::AudioProcessor& processor_, Plan plan_)
    : processor(processor_)
    , plan(std::move(plan_))
    , buffer(plan.channels, 0)
{
    jassert(plan.blockSize != nullptr);
}

bool Renderer::next()
{
    if (done >= plan.totalSamples)
        return false;
    const int size = plan.blockSize(done);
    jassert(size > 0);
    // A size below one would never finish the render.
    const int n = static_cast<int>(std::min<int64_t>(std::max(1, size), plan.totalSamples - done));

    if (plan.beforeBlock)
        plan.beforeBlock(done);
    buffer.setSize(plan.channels, n, false, false, true);
    buffer.clear();
    midi.clear();
    // The events last, just before the call: a caller may time processBlock from its midi callback.
    if (plan.midi)
        plan.midi(done, n, midi);
    processor.processBlock(buffer, midi);
    if (plan.afterBlock)
        plan.afterBlock(buffer, done, n);
    done += n;
    return true;
}

void render(juce::AudioProcessor& processor, Plan plan)
{
    Renderer renderer(processor, std::move(plan));
    while (renderer.next())
    {
    }
}
} // namespace offline
