/*
 * Draws the eight algorithm cells in a four-by-two grid and turns a click into a change of the
 * algorithm parameter. A click does not set the selection itself: the value goes through the
 * attachment, whose callback stores the new cell and repaints, so clicks and host changes share
 * one path. The arrow in the selected cell blinks by the clock; paint notes the phase it drew, and
 * a poll from outside compares and repaints. The connection table drives the diagrams and also
 * tells the editor which operators are carriers.
 */
#include "editor/AlgorithmSelector.h"

#include "style/KelvoLookAndFeel.h"
#include "style/retro/PixelText.h"

namespace fmui
{
// Indexed by the parameter value, one less than the number on the cell. Edges past edgeCount are
// {0, 0} fillers that are not drawn: index 6 has one real edge and two fillers.
const AlgorithmShape shapes[8] = {
    {{{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {{0, 1}, {1, 2}, {2, 3}}, 3, {0, 0, 0, 1}},
    {{{0, 0}, {0, 1}, {1, 0.5f}, {2, 0.5f}}, {{0, 2}, {1, 2}, {2, 3}}, 3, {0, 0, 0, 1}},
    {{{1, 0}, {0, 1}, {1, 1}, {2, 0.5f}}, {{0, 3}, {1, 2}, {2, 3}}, 3, {0, 0, 0, 1}},
    {{{0, 0}, {1, 0}, {1, 1}, {2, 0.5f}}, {{0, 1}, {1, 3}, {2, 3}}, 3, {0, 0, 0, 1}},
    {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 1}, {2, 3}, {0, 0}}, 2, {0, 1, 0, 1}},
    {{{1, 0}, {0, 1}, {1, 1}, {2, 1}}, {{0, 1}, {0, 2}, {0, 3}}, 3, {0, 1, 1, 1}},
    {{{0, 0}, {0, 1}, {1, 1}, {2, 1}}, {{0, 1}, {0, 0}, {0, 0}}, 1, {0, 1, 1, 1}},
    {{{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {{0, 0}, {0, 0}, {0, 0}}, 0, {1, 1, 1, 1}},
};

namespace
{
// The cells tile the component without gaps, counted row by row. At 400 x 200, cell 5 is column 1,
// row 1: x 100, y 100, 100 x 100.
juce::Rectangle<float> fullCell(int i, float width, float height)
{
    const float cw = width * 0.25f;
    const float ch = height * 0.5f;
    return {static_cast<float>(i % 4) * cw, static_cast<float>(i / 4) * ch, cw, ch};
}
} // namespace

AlgorithmSelector::AlgorithmSelector(juce::RangedAudioParameter& algParameter, const KelvoLookAndFeel& laf)
    : lookAndFeel(laf)
    , attachment(algParameter,
                 [this](float value)
                 {
                     selected = juce::jlimit(0, 7, juce::roundToInt(value));
                     repaint();
                 })
{
    // Runs the callback above once with the current value; without it cell 0 would stay lit until
    // the parameter next changed.
    attachment.sendInitialUpdate();
}

AlgorithmSelector::~AlgorithmSelector() = default;

int AlgorithmSelector::cellAt(juce::Point<float> position) const
{
    const auto width = static_cast<float>(getWidth());
    const auto height = static_cast<float>(getHeight());
    for (int i = 0; i < 8; ++i)
    {
        const auto cell = fullCell(i, width, height);
        // Left and top edges are inside, right and bottom are not, so a point on a shared border
        // belongs to one cell, and a point at x == width to none.
        if (position.x >= cell.getX() && position.x < cell.getRight() && position.y >= cell.getY() &&
            position.y < cell.getBottom())
            return i;
    }
    return -1;
}

// Hits the full cell, including the 3-pixel margin that paint leaves around the drawn box.
void AlgorithmSelector::mouseDown(const juce::MouseEvent& event)
{
    // The click only changes the parameter; the highlight follows when the change comes back.
    if (const int cell = cellAt(event.position); cell >= 0)
        attachment.setValueAsCompleteGesture(static_cast<float>(cell));
}

// The phase comes from the clock alone: on for 350 ms, off for the next 350.
bool AlgorithmSelector::markerOnNow()
{
    return (juce::Time::getMillisecondCounter() / 350) % 2 == 0;
}

bool AlgorithmSelector::contentIsNew() const
{
    return markerOnNow() != paintedMarkerOn;
}

void AlgorithmSelector::paint(juce::Graphics& g)
{
    const auto accent = KelvoColours::accentPrimary;
    const auto width = static_cast<float>(getWidth());
    const auto height = static_cast<float>(getHeight());
    const bool markerOn = markerOnNow();
    // Stores the same reading that is drawn below, so a phase flip during painting still shows up
    // as new afterwards.
    paintedMarkerOn = markerOn;

    for (int i = 0; i < 8; ++i)
    {
        const auto full = fullCell(i, width, height);
        const float x = full.getX() + 3.0f;
        const float y = full.getY() + 3.0f;
        const float w = juce::jmax(full.getWidth() - 6.0f, 0.0f);
        const float h = juce::jmax(full.getHeight() - 6.0f, 0.0f);
        const bool isSelected = i == selected;
        const auto& shape = shapes[i];

        if (isSelected)
        {
            g.setColour(accent.withAlpha(0.14f));
            g.fillRoundedRectangle(x, y, w, h, 5.0f);
            g.setColour(accent);
            g.drawRoundedRectangle(x, y, w, h, 5.0f, 1.6f);
        }
        else
        {
            g.setColour(KelvoColours::trackFill);
            g.fillRoundedRectangle(x, y, w, h, 5.0f);
            g.setColour(KelvoColours::textMuted.withAlpha(0.35f));
            g.drawRoundedRectangle(x, y, w, h, 5.0f, 1.0f);
        }

        const float labelH = juce::jmin(h, 15.0f);
        const juce::Rectangle<int> strip(juce::roundToInt(x), juce::roundToInt(y + h - labelH), juce::roundToInt(w),
                                         juce::roundToInt(labelH));
        retro::drawText(g, juce::String(i + 1), strip, 2,
                        isSelected ? juce::Colours::white : retro::md9(juce::Colour(0xff7474ac)),
                        juce::Justification::centred, true);

        if (isSelected && markerOn)
        {
            // Starts the arrow 26 pixels left of the centred number: a strip 80 wide gives k = 14.
            const int k = strip.getWidth() / 2 - 26;
            const juce::Rectangle<int> markerArea(strip.getX() + k, strip.getY(), juce::jmax(strip.getWidth() - k, 0),
                                                  strip.getHeight());
            retro::drawText(g, ">", markerArea, 2, retro::md9(juce::Colour(0xffffce34)),
                            juce::Justification::centredLeft, true);
        }

        const float avail = h - labelH;
        // Square size and spacing follow the tighter direction. With w = 104 and avail = 52, box
        // is 20, stepX 28 and stepY 24; column 3 then ends at 99.28 of 104 and row 1 at 49 of 52.
        const float box = juce::jmin(w / 5.2f, avail / 2.6f);
        const float stepX = (w - box) / 3.0f;
        const float stepY = avail - 1.4f * box;
        const float originX = x + 0.1f * box;
        const float originY = y + 0.25f * box;
        const auto square = [&](int op)
        {
            return juce::Rectangle<float>(originX + 0.92f * stepX * shape.pos[op].x, originY + stepY * shape.pos[op].y,
                                          box, box);
        };

        // Lines run from centre to centre and are drawn before the squares, which cover their
        // ends.
        g.setColour(KelvoColours::textMuted.withAlpha(0.8f));
        for (int e = 0; e < shape.edgeCount; ++e)
            g.drawLine({square(shape.edges[e].from).getCentre(), square(shape.edges[e].to).getCentre()}, 1.3f);

        // Feedback always acts on operator 1.
        const auto op1 = square(0);
        // From the right side of the square, out, up and back into its top. It rises 0.18 of a
        // box, within the 0.25 that originY keeps free above row 0, where operator 1 sits in all
        // eight shapes.
        juce::Path loop;
        loop.startNewSubPath(op1.getX() + box, op1.getY() + 0.3f * box);
        loop.lineTo(op1.getX() + 1.25f * box, op1.getY() + 0.3f * box);
        loop.lineTo(op1.getX() + 1.25f * box, op1.getY() - 0.18f * box);
        loop.lineTo(op1.getX() + 0.5f * box, op1.getY() - 0.18f * box);
        loop.lineTo(op1.getX() + 0.5f * box, op1.getY());
        g.setColour(KelvoColours::accentSecondarySoft.withAlpha(0.8f));
        g.strokePath(loop, juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

        g.setFont(lookAndFeel.monoFont(box * 0.95f));
        for (int op = 0; op < 4; ++op)
        {
            const auto r = square(op);
            const bool carrier = shape.carrier[op] != 0;
            g.setColour(carrier ? KelvoColours::accentRec.withAlpha(isSelected ? 0.85f : 0.45f)
                                : KelvoColours::panel.brighter(0.2f));
            g.fillRoundedRectangle(r, 2.5f);
            g.setColour(carrier ? KelvoColours::accentRec : KelvoColours::textMuted);
            g.drawRoundedRectangle(r, 2.5f, 1.0f);
            g.setColour(KelvoColours::text);
            g.drawText(juce::String(op + 1), r, juce::Justification::centred, true);
        }
    }
}
} // namespace fmui
