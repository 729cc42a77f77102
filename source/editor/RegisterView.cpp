/*
 * Paints the edited channel's register bytes as rows of text on a screen-like background. rowTexts
 * formats the bytes, while readShown collects the same ones as plain numbers; contentIsNew sets a
 * fresh collection against the one paint kept. The two functions have to cover the same registers:
 * one added to rowTexts alone would be shown but would not count as new content when it changes.
 */
#include "editor/RegisterView.h"

#include "chip/ym2612.h"
#include "processor/KelvonFMProcessor.h"
#include "style/KelvoLookAndFeel.h"
#include "style/retro/PixelText.h"
#include "style/retro/ScreenEffects.h"

namespace fmui
{
namespace
{
juce::String hex(uint8_t v)
{
    return juce::String::toHexString(static_cast<int>(v)).toUpperCase().paddedLeft('0', 2);
}
} // namespace

RegisterView::RegisterView(KelvonFMProcessor& p, const KelvoLookAndFeel& laf)
    : processor(p)
    , lookAndFeel(laf)
{
    painted.fill(-1); // no byte reads as -1: the first poll paints
}

RegisterView::~RegisterView() = default;

std::vector<std::pair<juce::String, juce::String>> RegisterView::rowTexts() const
{
    static const char* const names[7] = {"DT/MUL", "TL", "KS/AR", "AM/D1R", "D2R", "SL/RR", "SSG-EG"};
    const int channel = processor.editedChannel();
    // Channels come in two groups of three, one per port. Channel index 4, shown as CH5, gives
    // port 1 and c = 1, so its $B0 byte is read from register 0xB1 of port 1.
    const int port = channel / 3;
    const int c = channel % 3;
    // The channel's own registers; the LFO's is the chip's, on port 0.
    const auto mirror = [&](int reg)
    { return processor.registerByte(reg == 0x22 ? 0 : port, reg < 0x30 ? reg : reg + c); };

    std::vector<std::pair<juce::String, juce::String>> rows;
    rows.emplace_back("YM2612  CH" + juce::String(channel + 1), "OP1 OP2 OP3 OP4");
    for (int group = 0; group < 7; ++group)
    {
        const int block = 0x30 + 16 * group;
        juce::String values;
        for (const int offset : YM_OPERATOR_OFFSET)
            values << hex(mirror(block + offset)) << "  ";
        rows.emplace_back("$" + juce::String::toHexString(block >> 4).toUpperCase() + "x " + names[group], values);
    }
    rows.emplace_back("$B0 ALG/FB  " + hex(mirror(0xB0)), "$B4 LR/LFO " + hex(mirror(0xB4)));
    rows.emplace_back("$22 LFO     " + hex(mirror(0x22)), juce::String());
    return rows;
}

std::array<int, RegisterView::numShown> RegisterView::readShown() const
{
    std::array<int, numShown> shown{};
    const int channel = processor.editedChannel();
    const int port = channel / 3;
    const int c = channel % 3;
    // Seven groups of four operators make 28 bytes; with $B0, $B4, $22 and the channel number that
    // fills the 32 entries of numShown.
    size_t i = 0;
    for (int group = 0; group < 7; ++group)
        for (const int offset : YM_OPERATOR_OFFSET)
            shown[i++] = processor.registerByte(port, 0x30 + 16 * group + offset + c);
    for (const int reg : {0xB0, 0xB4})
        shown[i++] = processor.registerByte(port, reg + c);
    shown[i++] = processor.registerByte(0x22);
    // Without the channel, a change to another one with equal bytes would leave the old title on
    // the screen.
    shown[i] = channel;
    return shown;
}

bool RegisterView::contentIsNew() const
{
    return readShown() != painted;
}

void RegisterView::paint(juce::Graphics& g)
{
    // Taken before the texts are read: a byte written in between then differs from this copy and
    // counts as new at the next check. Taken afterwards, such a change could be missed.
    painted = readShown();

    const auto bounds = getLocalBounds().toFloat();
    const float W = bounds.getWidth();
    const float H = bounds.getHeight();

    g.setColour(retro::md9(juce::Colour(0xff003400)).darker(0.5f));
    g.fillRoundedRectangle(bounds, 4.0f);
    g.setColour(retro::md9(juce::Colour(0xff005734)));
    g.drawRoundedRectangle(bounds.getX() + 0.5f, bounds.getY() + 0.5f, juce::jmax(W - 1.0f, 0.0f),
                           juce::jmax(H - 1.0f, 0.0f), 4.0f, 1.0f);

    const float rowH = juce::jmin((H - 8.0f) / 10.0f, 16.0f);
    g.setFont(lookAndFeel.monoFont(1.05f * rowH));
    juce::Rectangle<float> textArea(bounds.getX() + 10.0f, bounds.getY() + 5.0f, juce::jmax(W - 20.0f, 0.0f),
                                    juce::jmax(H - 10.0f, 0.0f));
    const auto colour = retro::md9(juce::Colour(0xff74ffac));

    const auto drawRow = [&](const juce::String& left, const juce::String& right, juce::Colour col)
    {
        // The rows can need slightly more than the area holds, so the last is cut to what is left:
        // at H = 108 rows are 10 high, the area is 98, and the tenth row gets 8.
        const float e = juce::jmin(textArea.getHeight(), rowH);
        const auto row = textArea.removeFromTop(e);
        const float x = row.getX(), y = row.getY(), w = row.getWidth();
        const float labelW = juce::jmin(w, 0.42f * w);
        const auto draw = [&](float dx, float dy)
        {
            g.drawText(left, juce::Rectangle<float>(x + dx, y + dy, labelW, e), juce::Justification::centredLeft, true);
            g.drawText(right, juce::Rectangle<float>(x + labelW + dx, y + dy, w - labelW, e),
                       juce::Justification::centredLeft, true);
        };
        g.setColour(col.withAlpha(0.25f)); // glow
        draw(0.8f, 0.6f);
        g.setColour(col);
        draw(0.0f, 0.0f);
    };

    const auto rows = rowTexts();
    for (size_t i = 0; i < rows.size(); ++i)
        drawRow(rows[i].first, rows[i].second, i == 0 ? colour.withAlpha(0.5f) : colour);

    // Comes last, so that the effect covers the text as well.
    retro::paintCrt(g, bounds, 4.0f);
}
} // namespace fmui
