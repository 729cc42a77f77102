/*
 * Draws a drum kit as a grid of slots and lets the user edit it: a dropped file fills a slot, and
 * a drag or the wheel over a number changes the slot's key or level. The panel works on its own
 * copy of the kit, which refresh() renews when the processor's version number differs. A number is
 * changed in the copy first and then the whole kit is handed to the processor; a file goes to the
 * processor first and comes back through refresh(). Painting and hit tests share slotBounds() and
 * rowsOf(), which rest on the grid that resized() sets.
 */
#include "editor/KitPanel.h"

#include "processor/KelvonFMProcessor.h"
#include "style/KelvoColours.h"
#include "style/retro/PixelText.h"

namespace fmui
{
namespace
{
constexpr int gap = 6;
constexpr int pixelsPerStep = 4; // of a vertical drag on a number
constexpr int minKey = -1;       // no key: the slot is not played
constexpr int maxKey = 127;
constexpr int maxLevel = 127;

// A letter takes a cell of six pixels times the scale, and the blank column after the last letter
// is not counted: four letters at scale 2 are (24 - 1) * 2 = 46 pixels wide. Empty text has width
// 0, not a negative one.
int textWidth(const juce::String& text, int scale)
{
    return juce::jmax(0, 6 * text.length() - 1) * scale;
}

// The text cut to the letters that fit, an ellipsis marking the cut.
juce::String fitted(const juce::String& text, int width, int scale)
{
    if (textWidth(text, scale) <= width)
        return text;
    // Counts the letters that fit and gives one of them up for the ellipsis. At width 100 and
    // scale 2 that is (50 + 1) / 6 = 8, so 7 letters and the ellipsis, 94 pixels in all.
    const int letters = juce::jmax(0, (width / scale + 1) / 6 - 1);
    return text.substring(0, letters) + juce::String::charToString(0x2026);
}

juce::Rectangle<int> sliceTop(juce::Rectangle<int>& area, int height)
{
    return area.removeFromTop(juce::jmin(height, area.getHeight()));
}
} // namespace

// The kit is not copied here; the first refresh() does that.
KitPanel::KitPanel(KelvonFMProcessor& p)
    : processor(p)
{
}

KitPanel::~KitPanel() = default;

// The mode parameter is a float used as a switch, hence the comparison with 0.5. Part 6 must also
// be playing drums at this moment, so the answer can change without the user selecting another
// part.
bool KitPanel::belongsOnScreen(const KelvonFMProcessor& p)
{
    return p.p(params::modeId) > 0.5f && static_cast<int>(p.p(params::partId)) == 6 && p.drumPartNow();
}

// Middle C is named with octave 3, so key 60 reads "60 C3". A key outside the MIDI range, such as
// the -1 of a slot that is not played, reads "--".
juce::String KitPanel::keyText(int key)
{
    if (key < 0 || key > 127)
        return "--";
    return juce::String(key) + " " + juce::MidiMessage::getMidiNoteName(key, true, true, 3);
}

juce::Colour KitPanel::waveformColour()
{
    return retro::md9(juce::Colour(0xff74ffac));
}

void KitPanel::resized()
{
    auto inner = getLocalBounds().reduced(12, 6);
    // These strips are each 4 pixels taller than what is drawn in them (22 for the title, 16 for
    // the status line), which keeps the grid clear of the text.
    inner.removeFromTop(26);    // the title
    inner.removeFromBottom(20); // the status line
    grid = inner;
}

// An index outside the kit gives an empty rectangle, which setHoveredSlot() relies on when no slot
// is hovered.
juce::Rectangle<int> KitPanel::slotBounds(int slot) const
{
    if (slot < 0 || slot >= drums::numSlots)
        return {};
    const int column = slot % columns, row = slot / columns;
    // Edges from the running total, so the grid fills its area without a stray pixel.
    const auto edge = [](int start, int length, int count, int index)
    { return start + (length - (count - 1) * gap) * index / count + index * gap; };
    // Each slot ends one gap before the next one's edge. For a length of 200 and a count of 4, 182
    // pixels are shared out: the slots start at 0, 51, 103 and 154 and are 45, 46, 45 and 46 wide,
    // ending exactly at 200.
    const int x0 = edge(grid.getX(), grid.getWidth(), columns, column);
    const int x1 = edge(grid.getX(), grid.getWidth(), columns, column + 1) - gap;
    const int y0 = edge(grid.getY(), grid.getHeight(), rows, row);
    const int y1 = edge(grid.getY(), grid.getHeight(), rows, row + 1) - gap;
    return {x0, y0, juce::jmax(0, x1 - x0), juce::jmax(0, y1 - y0)};
}

namespace
{
// A slot's inside: the name row, the waveform, then the key and level row.
struct SlotRows
{
    juce::Rectangle<int> name, waveform, numbers;
    int scale;
};

SlotRows rowsOf(juce::Rectangle<int> slot)
{
    auto inner = slot.reduced(5, 4);
    SlotRows r;
    // Double-size text needs a slot at least 64 pixels high, 56 after the margins. Two rows of 16
    // then leave 24 pixels, and the waveform gets 18 of them.
    r.scale = inner.getHeight() >= 56 ? 2 : 1;
    const int rowHeight = 8 * r.scale;
    r.name = sliceTop(inner, rowHeight);
    r.numbers = inner.removeFromBottom(juce::jmin(rowHeight, inner.getHeight()));
    r.waveform = inner.reduced(0, 3);
    return r;
}
} // namespace

juce::Rectangle<int> KitPanel::nameBounds(int slot) const
{
    return rowsOf(slotBounds(slot)).name;
}

juce::Rectangle<int> KitPanel::waveformBounds(int slot) const
{
    return rowsOf(slotBounds(slot)).waveform;
}

// The key takes the left half of the bottom row and levelBounds() the rest, so the two meet
// without overlapping and an odd pixel goes to the level.
juce::Rectangle<int> KitPanel::keyBounds(int slot) const
{
    const auto numbers = rowsOf(slotBounds(slot)).numbers;
    return numbers.withWidth(numbers.getWidth() / 2);
}

juce::Rectangle<int> KitPanel::levelBounds(int slot) const
{
    const auto numbers = rowsOf(slotBounds(slot)).numbers;
    return numbers.withTrimmedLeft(numbers.getWidth() / 2);
}

juce::Rectangle<int> KitPanel::statusBounds() const
{
    return getLocalBounds().reduced(12, 6).removeFromBottom(16);
}

// The gaps between slots belong to none of them, so a position there gives -1, as does one outside
// the grid.
int KitPanel::slotAt(juce::Point<int> position) const
{
    for (int slot = 0; slot < drums::numSlots; ++slot)
        if (slotBounds(slot).contains(position))
            return slot;
    return -1;
}

// Only the two numbers can be changed by mouse. Over the name, the waveform or a gap the result is
// a default Target, which callers recognise by its negative slot.
KitPanel::Target KitPanel::targetAt(juce::Point<int> position) const
{
    const int slot = slotAt(position);
    if (slot < 0)
        return {};
    if (keyBounds(slot).contains(position))
        return {slot, Field::key};
    if (levelBounds(slot).contains(position))
        return {slot, Field::level};
    return {};
}

// Returns true when a new copy was taken, which tells the caller that the panel needs repainting.
// The copied flag forces the first copy whatever the version number is.
bool KitPanel::refresh()
{
    // The version before the copy: a kit given meanwhile is copied again at the next poll.
    const auto version = processor.kitVersion();
    if (copied && version == shownVersion)
        return false;
    kit = processor.kit();
    shownVersion = version;
    copied = true;
    return true;
}

// The new value counts from startValue, not from the current one, so a drag can pass its total
// distance on every move without the steps adding up twice.
void KitPanel::step(Target target, int startValue, int steps)
{
    if (target.slot < 0 || target.field == Field::none)
        return;
    auto& slot = kit.slots[(size_t)target.slot];
    int& value = target.field == Field::key ? slot.key : slot.level;
    const int wanted = target.field == Field::key ? juce::jlimit(minKey, maxKey, startValue + steps)
                                                  : juce::jlimit(0, maxLevel, startValue + steps);
    // At a limit, or while a drag stays within the same step, nothing is sent to the processor or
    // repainted.
    if (wanted == value)
        return;
    // value refers into the panel's kit, so this must come before setKit() for the change to be
    // part of what is sent.
    value = wanted;
    processor.setKit(kit);
    repaint(slotBounds(target.slot));
}

// The numbers that a drag changes show a vertical-resize cursor.
void KitPanel::mouseMove(const juce::MouseEvent& event)
{
    const bool overNumber = targetAt(event.getPosition()).slot >= 0;
    setMouseCursor(overNumber ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
}

void KitPanel::mouseDown(const juce::MouseEvent& event)
{
    dragged = targetAt(event.getPosition());
    if (dragged.slot >= 0)
    {
        const auto& slot = kit.slots[(size_t)dragged.slot];
        dragStartValue = dragged.field == Field::key ? slot.key : slot.level;
    }
}

void KitPanel::mouseDrag(const juce::MouseEvent& event)
{
    // Upward distance is negative in window coordinates, hence the minus sign. The division drops
    // the remainder: 10 pixels up from level 100 gives 2 steps and 102, and 3 pixels change
    // nothing.
    step(dragged, dragStartValue, -event.getDistanceFromDragStartY() / pixelsPerStep);
}

void KitPanel::mouseUp(const juce::MouseEvent&)
{
    dragged = {};
}

void KitPanel::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    const auto target = targetAt(event.getPosition());
    // A purely horizontal scroll has no vertical delta and must not count as a step down.
    if (target.slot < 0 || juce::exactlyEqual(wheel.deltaY, 0.0f))
        return;
    // A reversed wheel setting is undone here, so the same physical turn raises the number either
    // way. Each event is one step, however large its delta.
    const bool up = (wheel.deltaY > 0.0f) != wheel.isReversed;
    const auto& slot = kit.slots[(size_t)target.slot];
    step(target, target.field == Field::key ? slot.key : slot.level, up ? 1 : -1);
}

// Every file is taken over the panel: a file that is not a WAV is told so here rather than opened as
// a sound for a part that plays drums.
bool KitPanel::isInterestedInFileDrag(const juce::StringArray& files)
{
    return !files.isEmpty();
}

void KitPanel::setHoveredSlot(int slot)
{
    if (slot == hoveredSlot)
        return;
    // Both the slot losing the highlight and the one gaining it are redrawn; with -1 on either
    // side the rectangle is empty.
    repaint(slotBounds(hoveredSlot));
    hoveredSlot = slot;
    repaint(slotBounds(hoveredSlot));
}

void KitPanel::fileDragEnter(const juce::StringArray&, int x, int y)
{
    setHoveredSlot(slotAt({x, y}));
}

void KitPanel::fileDragMove(const juce::StringArray&, int x, int y)
{
    setHoveredSlot(slotAt({x, y}));
}

void KitPanel::fileDragExit(const juce::StringArray&)
{
    setHoveredSlot(-1);
}

void KitPanel::filesDropped(const juce::StringArray& files, int x, int y)
{
    // The drag ends with the drop, so the highlight is taken off before anything else, even if the
    // drop misses the slots.
    setHoveredSlot(-1);
    const int slot = slotAt({x, y});
    if (slot < 0)
    {
        status = "Drop the file on one of the sixteen slots.";
        repaint(statusBounds());
        return;
    }
    loadFiles(files, slot);
}

// Files fill consecutive slots from the given one. A refused file does not stop the rest or shift
// them, and the status line keeps the first problem met.
void KitPanel::loadFiles(const juce::StringArray& files, int slot)
{
    status.clear();
    for (int i = 0; i < files.size(); ++i)
    {
        const juce::File file(files[i]);
        // Four files dropped on the slot with index 14 fill 14 and 15; at i = 2 the index reaches
        // 16 and the message counts 4 - 2 = 2 files left over.
        if (slot + i >= drums::numSlots)
        {
            if (status.isEmpty())
                status = juce::String(files.size() - i) + " files left over: no slot after 16.";
            break;
        }

        juce::String reason;
        juce::MemoryBlock data;
        // The size is checked before reading, so an oversized file is never loaded into memory. An
        // empty reason from the processor counts as success.
        if (!file.existsAsFile())
            reason = "not a file";
        else if (file.getSize() > maxFileBytes)
            reason = "too large for a drum sample";
        else if (!file.loadFileAsData(data))
            reason = "cannot be read";
        else
            reason = juce::String(processor.loadSlotSample(slot + i, static_cast<const uint8_t*>(data.getData()),
                                                           data.getSize(),
                                                           file.getFileNameWithoutExtension().toStdString()));
        if (reason.isNotEmpty() && status.isEmpty())
            status = file.getFileName() + ": " + reason;
    }
    // One line whatever the reason says.
    status = status.replaceCharacters("\r\n\t", "   ");
    // Shows the new samples without waiting for a poll. The repaint does not depend on the result,
    // because the status line may have changed while the kit did not.
    refresh();
    repaint();
}

void KitPanel::paint(juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat();
    g.setColour(juce::Colours::black.withAlpha(0.8f));
    g.fillRoundedRectangle(r, 8.0f);
    g.setColour(KelvoColours::accentPrimary.withAlpha(0.7f));
    g.drawRoundedRectangle(r.reduced(0.5f), 8.0f, 1.0f);

    auto title = getLocalBounds().reduced(12, 6).removeFromTop(22);
    retro::drawText(g, "DRUM KIT", title, 3, KelvoColours::accentPrimary, juce::Justification::centredLeft, true);
    retro::drawText(g, "PART 6 - DAC", title, 2, retro::md9(KelvoColours::textMuted), juce::Justification::centredRight,
                    false);

    for (int slot = 0; slot < drums::numSlots; ++slot)
        paintSlot(g, slot);

    const auto line = statusBounds();
    const bool refused = status.isNotEmpty();
    const auto text = refused ? status : juce::String("Drop a WAV file on a slot. Wheel or drag KEY and LVL.");
    // Double size is used only where the line is high and wide enough; the 53-letter hint needs (6
    // * 53 - 1) * 2 = 634 pixels. Otherwise the text is drawn at single size and cut if still too
    // long.
    const int scale = line.getHeight() >= 14 && textWidth(text, 2) <= line.getWidth() ? 2 : 1;
    retro::drawText(g, fitted(text, line.getWidth(), scale), line, scale,
                    retro::md9(refused ? KelvoColours::accentRec : KelvoColours::textMuted),
                    juce::Justification::centredLeft, false);
}

void KitPanel::paintSlot(juce::Graphics& g, int index) const
{
    const auto area = slotBounds(index);
    if (area.isEmpty())
        return;
    const auto& slot = kit.slots[(size_t)index];
    const bool filled = !slot.sample.empty();

    g.setColour(retro::md9(KelvoColours::panel));
    g.fillRect(area);
    g.setColour(index == hoveredSlot ? retro::md9(KelvoColours::accentPrimary)
                                     : retro::md9(KelvoColours::textMuted.withAlpha(filled ? 0.6f : 0.3f)));
    g.drawRect(area, index == hoveredSlot ? 2 : 1);

    const auto parts = rowsOf(area);
    const int scale = parts.scale;
    const auto text = retro::md9(KelvoColours::text);
    const auto muted = retro::md9(KelvoColours::textMuted);

    auto nameRow = parts.name;
    const auto number = juce::String(index + 1);
    retro::drawText(g, number, nameRow, scale, retro::md9(KelvoColours::accentPrimary),
                    juce::Justification::centredLeft, false);
    // Three letter cells are kept for the slot number, two digits and a space, so names line up
    // whether the number has one digit or two.
    nameRow.removeFromLeft(3 * 6 * scale);
    const auto name = filled ? retro::upper(juce::String::fromUTF8(slot.name.c_str())) : juce::String("empty");
    retro::drawText(g, fitted(name, nameRow.getWidth(), scale), nameRow, scale, filled ? text : muted,
                    juce::Justification::centredLeft, false);

    paintWaveform(g, slot.sample, parts.waveform);

    auto keyArea = keyBounds(index);
    retro::drawText(g, "KEY", keyArea, scale, muted, juce::Justification::centredLeft, false);
    keyArea.removeFromLeft(4 * 6 * scale);
    retro::drawText(g, fitted(keyText(slot.key), keyArea.getWidth(), scale), keyArea, scale, text,
                    juce::Justification::centredLeft, false);

    const auto levelArea = levelBounds(index);
    const auto level = juce::String(slot.level);
    // The level is right-aligned, so its caption ends one letter cell before it and moves with its
    // digits: "100" at scale 2 trims 34 + 12 = 46 pixels.
    retro::drawText(g, "LVL", levelArea.withTrimmedRight(textWidth(level, scale) + 6 * scale), scale, muted,
                    juce::Justification::centredRight, false);
    retro::drawText(g, level, levelArea, scale, text, juce::Justification::centredRight, false);
}

// A small screen with the sample's lowest and highest byte in each pixel column, the middle line
// where it is silent.
void KitPanel::paintWaveform(juce::Graphics& g, const std::vector<uint8_t>& sample, juce::Rectangle<int> area) const
{
    // The frame takes a pixel on each side, so anything smaller than 3 would leave no room for the
    // trace.
    if (area.getWidth() < 3 || area.getHeight() < 3)
        return;
    g.setColour(retro::md9(juce::Colour(0xff003400)).darker(0.5f));
    g.fillRect(area);
    g.setColour(retro::md9(juce::Colour(0xff005734)));
    g.drawRect(area, 1);

    const auto inside = area.reduced(1);
    const int w = inside.getWidth(), h = inside.getHeight();
    const size_t n = sample.size();
    if (n == 0 || w <= 0 || h <= 0)
        return;

    // Maps byte 255 to the top row and 0 to the bottom one. With 18 rows, byte 128 lands on 127 *
    // 17 / 255 = 8, the middle.
    const auto yOf = [&](int byte) { return inside.getY() + (255 - byte) * (h - 1) / 255; };
    g.setColour(waveformColour());
    for (int x = 0; x < w; ++x)
    {
        const size_t from = n * (size_t)x / (size_t)w;
        // Each column covers at least one byte, so a sample shorter than the width is stretched
        // instead of leaving holes: 10 bytes over 40 columns give each byte 4 columns. It also
        // ensures that low and high are replaced by real values.
        const size_t to = juce::jmax(from + 1, n * (size_t)(x + 1) / (size_t)w);
        uint8_t low = 255, high = 0;
        for (size_t i = from; i < to && i < n; ++i)
        {
            low = juce::jmin(low, sample[i]);
            high = juce::jmax(high, sample[i]);
        }
        const int top = yOf(high), bottom = yOf(low);
        // The extra pixel keeps a column visible when its lowest and highest bytes fall on the
        // same row.
        g.fillRect(inside.getX() + x, top, 1, bottom - top + 1);
    }
}
} // namespace fmui
