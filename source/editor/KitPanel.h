#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/DrumKit.h"

#include <cstdint>

class KelvonFMProcessor;

namespace fmui
{
// The drum kit of part 6 in place of the operator panels: sixteen slots, each with its name, key,
// level and a sketch of its sample. A WAV file dropped on a slot loads into it; the mouse wheel or a
// vertical drag on a key or a level changes it. The panel shows a copy of the processor's kit, taken
// only when the kit has changed.
class KitPanel : public juce::Component, public juce::FileDragAndDropTarget, public juce::SettableTooltipClient
{
public:
    static constexpr int columns = 4;
    static constexpr int rows = drums::numSlots / columns;
    // Files larger than this are not read: a four-second sample is a few megabytes at most.
    static constexpr juce::int64 maxFileBytes = 64 * 1024 * 1024;

    explicit KitPanel(KelvonFMProcessor& processor);
    ~KitPanel() override;

    // Console mode, part 6 chosen for editing and playing the drum kit.
    static bool belongsOnScreen(const KelvonFMProcessor& processor);

    juce::Rectangle<int> slotBounds(int slot) const;
    juce::Rectangle<int> nameBounds(int slot) const;
    juce::Rectangle<int> waveformBounds(int slot) const;
    juce::Rectangle<int> keyBounds(int slot) const;
    juce::Rectangle<int> levelBounds(int slot) const;
    juce::Rectangle<int> statusBounds() const;
    int slotAt(juce::Point<int> position) const; // -1 outside every slot

    // Copies the processor's kit when it has changed since the last copy; true when it did.
    bool refresh();
    const drums::Kit& shownKit() const { return kit; }

    // The files into the slot and those after it, one each; the first refusal goes on the status line.
    void loadFiles(const juce::StringArray& files, int slot);
    // The last refusal, one line; empty when the last drop went well.
    juce::String status;

    // "36 C1": the note number and its name, middle C (60) being C3.
    static juce::String keyText(int key);
    static juce::Colour waveformColour();

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragMove(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

private:
    enum class Field
    {
        none,
        key,
        level
    };
    struct Target
    {
        int slot = -1;
        Field field = Field::none;
    };
    Target targetAt(juce::Point<int> position) const;
    // A field of a slot moved by whole steps, clamped to its range, and handed over as a new kit.
    void step(Target target, int startValue, int steps);
    void paintSlot(juce::Graphics& g, int slot) const;
    void paintWaveform(juce::Graphics& g, const std::vector<uint8_t>& sample, juce::Rectangle<int> area) const;
    void setHoveredSlot(int slot);

    KelvonFMProcessor& processor;
    drums::Kit kit;
    uint32_t shownVersion = 0;
    bool copied = false;
    juce::Rectangle<int> grid;
    int hoveredSlot = -1; // under a file being dragged
    Target dragged;
    int dragStartValue = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KitPanel)
};
} // namespace fmui
