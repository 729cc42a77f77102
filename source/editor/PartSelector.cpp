#include "editor/PartSelector.h"

#include "processor/KelvonFMProcessor.h"
#include "style/KelvoColours.h"
#include "style/retro/PixelText.h"

namespace fmui
{
PartSelector::PartSelector(KelvonFMProcessor& p)
    : processor(p)
{
}

PartSelector::~PartSelector() = default;

// POLY is wider than a part's digit, and a gap sets the switch apart from the parts.
juce::Rectangle<int> PartSelector::cellBounds(int cell) const
{
    const int h = getHeight();
    const int unit = juce::jmax(1, (getWidth() - 12) / 14); // POLY 3, parts 1 each with a gap, switch 3
    const int polyWidth = 3 * unit;
    if (cell == 0)
        return {0, 0, polyWidth, h};
    if (cell < specialCell)
        return {polyWidth + 4 + (cell - 1) * (unit + unit / 3), 0, unit, h};
    return {getWidth() - 3 * unit, 0, 3 * unit, h};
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

bool PartSelector::contentIsNew() const
{
    return selectedCell() != paintedSelection || specialIsOn() != paintedSpecial;
}

void PartSelector::paint(juce::Graphics& g)
{
    paintedSelection = selectedCell();
    paintedSpecial = specialIsOn();
    const bool console = paintedSelection != 0;

    for (int cell = 0; cell < numCells; ++cell)
    {
        const auto area = cellBounds(cell);
        const bool lit = cell == specialCell ? paintedSpecial && console : cell == paintedSelection;
        const bool usable = cell != specialCell || console;
        const auto accent = cell == specialCell ? KelvoColours::accentRec : KelvoColours::accentPrimary;
        g.setColour(retro::md9(lit ? accent : KelvoColours::panel));
        g.fillRect(area);
        g.setColour(retro::md9(usable ? accent.withAlpha(0.8f) : KelvoColours::textMuted.withAlpha(0.4f)));
        g.drawRect(area, 1);
        const auto text = cell == 0             ? juce::String("POLY")
                          : cell == specialCell ? juce::String("CH3 SP")
                                                : juce::String(cell);
        const auto colour = lit ? KelvoColours::background : (usable ? KelvoColours::text : KelvoColours::textMuted);
        const int scale = area.getHeight() >= 16 ? 2 : 1;
        retro::drawText(g, text, area, scale, retro::md9(colour), juce::Justification::centred, false);
    }
}

void PartSelector::setParameter(const char* id, float plain)
{
    if (auto* parameter = processor.parameterState.getParameter(id))
    {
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
            setParameter(params::partId, static_cast<float>(cell));
            setParameter(params::modeId, 1.0f);
        }
        else if (selectedCell() != 0)
            processor.requestChannel3Special(!specialIsOn());
        repaint();
        return;
    }
}
} // namespace fmui
