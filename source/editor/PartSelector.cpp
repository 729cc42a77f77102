/*
 * Draws a strip of nine cells and turns a click on one into a parameter change or a request to the
 * processor. Painting and clicking both take their geometry from cellBounds, so a cell is hit
 * exactly where it is drawn. The state shown lives in the processor; paint keeps a copy of what it
 * drew, and contentIsNew compares the two so that a caller can tell when a repaint is due.
 */
#include "editor/PartSelector.h"

#include "processor/KelvonFMProcessor.h"
#include "style/KelvoColours.h"
#include "style/retro/PixelText.h"

namespace fmui
{
namespace
{
juce::String cellText(int cell)
{
    if (cell == 0)
        return "POLY";
    if (cell == PartSelector::specialCell)
        return "CH3 SP";
    if (cell == PartSelector::drumCell)
        return "DAC";
    return juce::String(cell);
}

// Pixel-font width of a text at scale 1: five columns and a blank per letter, the last blank dropped.
int textWidth(const juce::String& text)
{
    return 6 * text.length() - 1;
}

// Space after each cell: a gap sets POLY, the parts and the two switches apart.
constexpr int gapAfter[PartSelector::numCells - 1] = {4, 3, 3, 3, 3, 3, 12, 4};
} // namespace

PartSelector::PartSelector(KelvonFMProcessor& p)
    : processor(p)
{
}

PartSelector::~PartSelector() = default;

// Each cell is as wide as its text and a little room, scaled to the width: at the narrowest window
// every text still fits at the larger scale.
juce::Rectangle<int> PartSelector::cellBounds(int cell) const
{
    int natural = 0, gaps = 0;
    for (int c = 0; c < numCells; ++c)
        natural += textWidth(cellText(c)) + 3;
    for (const int gap : gapAfter)
        gaps += gap;
    // The texts and their room add up to 132 units and the gaps to 35 pixels, so a width of 299
    // gives (299 - 35) / 132 = 2 pixels per unit: POLY spans 0 to 52 and cell 1 starts at 56.
    // Below 35 pixels the factor is held at zero and the cells have no width.
    const double pixelsPerUnit = juce::jmax(0.0, (getWidth() - gaps) / static_cast<double>(natural));

    double x = 0.0;
    for (int c = 0; c < cell; ++c)
        x += (textWidth(cellText(c)) + 3) * pixelsPerUnit + gapAfter[c];
    const double right = x + (textWidth(cellText(cell)) + 3) * pixelsPerUnit;
    // Both edges are rounded and then subtracted, so rounding errors do not add up along the
    // strip.
    return {juce::roundToInt(x), 0, juce::roundToInt(right) - juce::roundToInt(x), getHeight()};
}

int PartSelector::selectedCell() const
{
    if (processor.p(params::modeId) < 0.5f)
        return 0;
    return juce::jlimit(1, 6, static_cast<int>(processor.p(params::partId)));
}

bool PartSelector::specialIsOn() const
{
    return processor.channel3SpecialNow();
}

bool PartSelector::drumsAreOn() const
{
    return processor.drumPartNow();
}

bool PartSelector::contentIsNew() const
{
    // paintedSelection starts at -1, which selectedCell does not return, so this is true until the
    // first paint.
    return selectedCell() != paintedSelection || specialIsOn() != paintedSpecial || drumsAreOn() != paintedDrums;
}

void PartSelector::paint(juce::Graphics& g)
{
    paintedSelection = selectedCell();
    paintedSpecial = specialIsOn();
    paintedDrums = drumsAreOn();
    const bool console = paintedSelection != 0;

    for (int cell = 0; cell < numCells; ++cell)
    {
        const auto area = cellBounds(cell);
        const bool isSwitch = cell >= specialCell;
        const bool switchOn = cell == specialCell ? paintedSpecial : paintedDrums;
        // A switch that is on stays unlit in Poly mode, where a click on it has no effect either.
        const bool lit = isSwitch ? switchOn && console : cell == paintedSelection;
        const bool usable = !isSwitch || console;
        const auto accent = isSwitch ? KelvoColours::accentRec : KelvoColours::accentPrimary;
        g.setColour(retro::md9(lit ? accent : KelvoColours::panel));
        g.fillRect(area);
        g.setColour(retro::md9(usable ? accent.withAlpha(0.8f) : KelvoColours::textMuted.withAlpha(0.4f)));
        g.drawRect(area, 1);
        const auto text = cellText(cell);
        const auto colour = lit ? KelvoColours::background : (usable ? KelvoColours::text : KelvoColours::textMuted);
        const int scale = area.getHeight() >= 16 && 2 * textWidth(text) + 2 <= area.getWidth() ? 2 : 1;
        retro::drawText(g, text, area, scale, retro::md9(colour), juce::Justification::centred, false);
    }
}

void PartSelector::setParameter(const char* id, float plain)
{
    if (auto* parameter = processor.parameterState.getParameter(id))
    {
        // The gesture lets the host record the click as one edit, and the plain value is mapped to
        // the 0 to 1 range that hosts work in.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
        parameter->endChangeGesture();
    }
}

void PartSelector::mouseDown(const juce::MouseEvent& event)
{
    for (int cell = 0; cell < numCells; ++cell)
    {
        if (!cellBounds(cell).contains(event.getPosition()))
            continue;
        if (cell == 0)
            setParameter(params::modeId, 0.0f);
        else if (cell < specialCell)
        {
            // The part goes first, so that whatever reacts to the switch to Console mode already
            // finds the chosen part.
            setParameter(params::partId, static_cast<float>(cell));
            setParameter(params::modeId, 1.0f);
        }
        else if (selectedCell() == 0)
            return; // the switches belong to Console mode
        else if (cell == specialCell)
            processor.requestChannel3Special(!specialIsOn());
        else
            processor.requestDrumPart(!drumsAreOn());
        repaint();
        return;
    }
}
} // namespace fmui
