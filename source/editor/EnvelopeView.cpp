/*
 * Turns six parameter values into a five-point line and paints it as a small screen. Each paint
 * takes one snapshot of the values and draws from it; contentIsNew compares a fresh reading with
 * that snapshot, so a poll can skip views that are up to date.
 */
#include "editor/EnvelopeView.h"

#include "processor/ParameterIds.h"
#include "style/retro/PixelText.h"
#include "style/retro/ScreenEffects.h"

namespace fmui
{
EnvelopeView::EnvelopeView(juce::AudioProcessorValueTreeState& s, int index)
    : state(s)
    , operatorIndex(index)
{
}

EnvelopeView::~EnvelopeView() = default;

// An unknown parameter ID reads as 0.
float EnvelopeView::read(const char* key) const
{
    if (auto* value = state.getRawParameterValue(opId(operatorIndex, key)))
        return value->load(std::memory_order_relaxed);
    return 0.0f;
}

// The order is fixed: paint unpacks these values by index.
std::array<float, 6> EnvelopeView::readShown() const
{
    return {read("ar"), read("d1r"), read("d2r"), read("rr"), read("sl"), read("tl")};
}

bool EnvelopeView::contentIsNew() const
{
    return readShown() != painted;
}

EnvelopeView::Shape EnvelopeView::shapeFor(float W, float H, float ar, float d1r, float d2r, float rr, float sl,
                                           float tl)
{
    // Faster rates give narrower segments; three pixels at the least.
    const float r = W / 6.0f;
    // With W = 198, r is 33: rate 1 gives 32 pixels, and rate 31 would give 2 but is held at 3.
    // Rate 0 bypasses this and gets a fixed 44.
    const auto seg = [r](float v) { return juce::jmax((1.0f - v / 33.0f) * r, 3.0f); };

    const float tA = ar > 0.0f ? seg(ar) : W / 4.5f;
    const float tD1 = d1r > 0.0f ? seg(d1r) : W / 4.5f;
    float tD2 = 0.25f * W;
    if (d2r > 0.0f)
    {
        const float u = (1.0f - d2r / 33.0f) * r;
        tD2 = u > 3.0f ? 1.4f * u : 4.2f;
    }
    // The release value is scaled to the other rates' range: 0 counts as 1 and 15 as 31, so there
    // is a slope even at 0.
    const float tR = seg(2.0f * rr + 1.0f);

    Shape s;
    s.yB = H - 4.0f;
    // y grows downwards: level 0 peaks 4 pixels from the top, 127 lies on the baseline.
    s.yP = (tl / 127.0f) * (H - 8.0f) + 4.0f;
    s.yS = s.yP + (sl / 15.0f) * (s.yB - s.yP);
    s.yE = s.yS;
    if (d2r > 0.0f)
    {
        const float f = sl / 15.0f + 0.5f;
        // The second decay falls by a further half of the peak-to-base height, stopping at the
        // base: sl 3 ends at 0.7, sl 8 at the base. At rate 0 the level holds.
        s.yE = f < 1.0f ? s.yP + (s.yB - s.yP) * f : s.yB;
    }
    s.xA = tA;
    s.x1 = tA + tD1;
    s.x2 = s.x1 + tD2;
    s.xR = juce::jmin(s.x2 + tR, W - 2.0f);
    return s;
}

void EnvelopeView::paint(juce::Graphics& g)
{
    painted = readShown();
    const float ar = painted[0], d1r = painted[1], d2r = painted[2], rr = painted[3], sl = painted[4], tl = painted[5];
    const auto W = static_cast<float>(getWidth());
    const auto H = static_cast<float>(getHeight());
    const auto s = shapeFor(W, H, ar, d1r, d2r, rr, sl, tl);

    g.setColour(retro::md9(juce::Colour(0xff003400)).darker(0.5f));
    g.fillRoundedRectangle(0.0f, 0.0f, W, H, 4.0f);
    g.setColour(retro::md9(juce::Colour(0xff005734)));
    g.drawRoundedRectangle(0.5f, 0.5f, juce::jmax(W - 1.0f, 0.0f), juce::jmax(H - 1.0f, 0.0f), 4.0f, 1.0f);

    juce::Path curve;
    curve.startNewSubPath(0.0f, s.yB);
    curve.lineTo(s.xA, s.yP);
    curve.lineTo(s.x1, s.yS);
    curve.lineTo(s.x2, s.yE);
    curve.lineTo(s.xR, s.yB);

    const auto base = retro::md9(juce::Colour(0xff74ffac));
    const auto line = tl >= 127.0f ? base.withAlpha(0.25f) : base; // a silent operator is faded

    // A copy is closed for the fill, so the stroke below does not run along the baseline.
    auto area = curve;
    area.lineTo(0.0f, s.yB);
    area.closeSubPath();
    g.setColour(line.withAlpha(0.18f));
    g.fillPath(area);

    g.setColour(line);
    g.strokePath(curve, juce::PathStrokeType(1.8f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    if (H - 3.0f > 3.0f)
    {
        g.setColour(base.withAlpha(0.3f));
        // Marks where the release begins, cut to a whole pixel to stay sharp.
        g.fillRect(static_cast<float>(static_cast<int>(s.x2)), 3.0f, 1.0f, H - 6.0f);
    }

    retro::paintCrt(g, {0.0f, 0.0f, W, H}, 4.0f);
}
} // namespace fmui
