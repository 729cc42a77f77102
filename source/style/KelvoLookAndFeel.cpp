/*
 * Draws JUCE's buttons, combo boxes, sliders and tooltips in the lit-hardware style. The
 * constructor comes first in the flow: it writes the theme into the shared accents of
 * KelvoColours, loads the embedded typefaces and fills in JUCE's colour ids. The drawing methods
 * read the shared accents each time they paint, whereas the colour ids hold copies taken at
 * construction. Fonts go through makeFont, and both tooltip methods use one text layout, so the
 * box that is measured fits the text that is drawn.
 */
#include "style/KelvoLookAndFeel.h"

#include <BinaryData.h>

#include <algorithm>
#include <cmath>

namespace
{
juce::Font makeFont(const juce::Typeface::Ptr& typeface, float height)
{
    // Without a typeface the text still appears, in the default face at the requested height.
    if (typeface == nullptr)
        return juce::Font(juce::FontOptions(height));
    return juce::Font(juce::FontOptions(typeface).withHeight(height));
}

// Tips use the plain system face: it covers every character a translated tip may contain.
juce::TextLayout layoutTooltipText(const juce::String& text, juce::Colour colour)
{
    juce::AttributedString s;
    s.setJustification(juce::Justification::topLeft);
    s.append(text, juce::Font(juce::FontOptions(13.0f)), colour);

    juce::TextLayout layout;
    // Wraps at 340 pixels at most and evens out the line lengths. getTooltipBounds and drawTooltip
    // both depend on this width: if they wrapped differently, the text would no longer fit its
    // box.
    layout.createLayoutWithBalancedLineLengths(s, 340.0f);
    return layout;
}

// A gradient whose two points coincide (a control of zero size) has no direction, and the renderer
// would divide by its length; its end colour is what such a tiny shape should show.
void setGradient(juce::Graphics& g, const juce::ColourGradient& gradient)
{
    if (gradient.point1 == gradient.point2)
        g.setColour(gradient.getColour(gradient.getNumColours() - 1));
    else
        g.setGradientFill(gradient);
}

juce::Typeface::Ptr loadTypeface(const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor(data, static_cast<size_t>(size));
}

// Angles follow JUCE's rotary convention: 0 points up and they grow clockwise. Since y grows
// downwards, the cosine is subtracted; radius 10 at a quarter turn gives (cx + 10, cy).
juce::Point<float> pointOnCircle(float cx, float cy, float radius, float angle)
{
    return {cx + radius * std::sin(angle), cy - radius * std::cos(angle)};
}
} // namespace

KelvoLookAndFeel::KelvoLookAndFeel(const KelvoAccentTheme& theme)
{
    // The accents must be set before the colour ids below, because the popup highlight copies
    // accentSecondary. Set afterwards, the menu would keep the accent of whatever theme was there
    // before.
    KelvoColours::accentPrimary = theme.primary;
    KelvoColours::accentSecondary = theme.secondary;
    KelvoColours::accentSecondarySoft = theme.secondarySoft;

    regularTypeface = loadTypeface(BinaryData::ChakraPetchRegular_ttf, BinaryData::ChakraPetchRegular_ttfSize);
    boldTypeface = loadTypeface(BinaryData::ChakraPetchBold_ttf, BinaryData::ChakraPetchBold_ttfSize);
    monoTypeface = loadTypeface(BinaryData::VT323Regular_ttf, BinaryData::VT323Regular_ttfSize);

    using namespace KelvoColours;
    setColour(juce::ResizableWindow::backgroundColourId, background);
    setColour(juce::Label::textColourId, text);
    setColour(juce::ComboBox::backgroundColourId, panel);
    setColour(juce::ComboBox::textColourId, text);
    setColour(juce::ComboBox::outlineColourId, textMuted);
    setColour(juce::PopupMenu::backgroundColourId, panel);
    setColour(juce::PopupMenu::textColourId, text);
    // This is a copy: a look-and-feel constructed later changes the accents used in painting, but
    // not this menu highlight.
    setColour(juce::PopupMenu::highlightedBackgroundColourId, accentSecondary);
    setColour(juce::Slider::textBoxTextColourId, text);
    setColour(juce::Slider::textBoxBackgroundColourId, panel);
    setColour(juce::Slider::textBoxOutlineColourId, textMuted);
    setColour(juce::TextButton::textColourOffId, text);
    setColour(juce::TextButton::textColourOnId, background);
}

KelvoLookAndFeel::~KelvoLookAndFeel()
{
    // Gives up this object's references only; a juce::Font that still uses one of the faces keeps
    // it alive.
    monoTypeface = nullptr;
    boldTypeface = nullptr;
    regularTypeface = nullptr;
}

juce::Font KelvoLookAndFeel::displayFont(float height, bool bold) const
{
    return makeFont(bold ? boldTypeface : regularTypeface, height);
}

juce::Font KelvoLookAndFeel::monoFont(float height) const
{
    return makeFont(monoTypeface, height);
}

void KelvoLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                            bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto bounds = button.getLocalBounds().toFloat();
    // Pressed wins over hovered. The background colour JUCE passes in is ignored, so a colour set
    // on a single button does not show here.
    if (shouldDrawButtonAsDown)
        g.setColour(KelvoColours::accentSecondary);
    else if (shouldDrawButtonAsHighlighted)
        g.setColour(KelvoColours::panel.brighter(0.2f));
    else
        g.setColour(KelvoColours::panel);
    g.fillRect(bounds);

    g.setColour(KelvoColours::textMuted);
    g.drawRect(bounds, 1.0f);
}

juce::Font KelvoLookAndFeel::getTextButtonFont(juce::TextButton&, int)
{
    // The size is fixed, whatever the height of the button.
    return monoFont(18.0f);
}

void KelvoLookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const auto b = button.getLocalBounds().toFloat();
    // The lamp sits in a strip at the left, as wide as the button's shorter side, with 5 pixels
    // trimmed all round. An 80 x 24 button gets a 14 x 14 lamp.
    const auto s = std::min(b.getWidth(), b.getHeight());
    const auto lamp = juce::Rectangle<float>(b.getX(), b.getY(), s, b.getHeight()).reduced(5.0f);

    juce::Colour captionColour;
    juce::String caption;
    // On means bypassed, shown grey and steady; off shows the pulsing lamp. The captions are fixed
    // here, so the button's own text is not drawn.
    if (button.getToggleState())
    {
        g.setColour(KelvoColours::textMuted);
        captionColour = KelvoColours::textMuted;
        caption = "BYPASS";
    }
    else
    {
        // The pulse is sampled at paint time, so it moves only as often as the button repaints.
        const auto t = juce::Time::getMillisecondCounterHiRes();
        // The opacity swings between 0.1 and 1.0, so the lamp never goes fully dark. At 0.003
        // radians per millisecond one pulse takes about 2.1 seconds.
        const auto alpha = static_cast<float>(0.55 + 0.45 * std::sin(0.003 * t));
        g.setColour(KelvoColours::accentRec.withAlpha(alpha));
        captionColour = KelvoColours::text;
        caption = "REC";
    }
    g.fillEllipse(lamp);

    g.setColour(captionColour);
    g.setFont(monoFont(18.0f));
    // The caption keeps 4 pixels clear on both sides: in an 80 x 24 button it runs from 28 to 76.
    // Text that is too long ends in an ellipsis.
    g.drawText(
        caption,
        juce::Rectangle<float>(b.getX() + s + 4.0f, b.getY(), std::max(0.0f, b.getWidth() - s - 8.0f), b.getHeight()),
        juce::Justification::centredLeft, true);
}

void KelvoLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                    juce::ComboBox& box)
{
    const juce::Rectangle<float> bounds(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
    g.setColour(KelvoColours::panel);
    g.fillRect(bounds);
    g.setColour(box.isMouseOver() ? KelvoColours::accentSecondarySoft : KelvoColours::textMuted);
    g.drawRect(bounds, 1.0f);

    // The arrow is centred in the last 18 pixels, or in the whole box if that is narrower. A width
    // of 120 puts its centre at x = 111. The button rectangle JUCE passes in is not used.
    const auto zone = width < 18 ? bounds : bounds.withLeft(bounds.getRight() - 18.0f);
    const auto ax = zone.getCentreX();
    const auto ay = zone.getCentreY();
    juce::Path arrow;
    arrow.addTriangle(ax - 4.0f, ay - 3.0f, ax + 4.0f, ay - 3.0f, ax, ay + 4.0f);
    g.setColour(KelvoColours::accentPrimary);
    g.fillPath(arrow);
}

juce::Font KelvoLookAndFeel::getComboBoxFont(juce::ComboBox&)
{
    return monoFont(20.0f);
}

juce::Font KelvoLookAndFeel::getLabelFont(juce::Label&)
{
    // The label is not asked for its own font, so one set on it does not change this result.
    return displayFont(15.0f, false);
}

void KelvoLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                        float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                                        juce::Slider& slider)
{
    using namespace KelvoColours;
    const auto fx = static_cast<float>(x);
    const auto fy = static_cast<float>(y);
    const auto fw = static_cast<float>(width);
    const auto fh = static_cast<float>(height);

    // The style argument is ignored and the slider is drawn upright: positions are y coordinates,
    // and the 6-pixel track is centred in the width.
    const auto tx = fx + (fw - 6.0f) / 2.0f;
    const juce::Rectangle<float> track(tx, fy, 6.0f, fh);
    g.setColour(trackFill);
    g.fillRect(track);
    g.setColour(textMuted.withAlpha(0.5f));
    g.drawRect(track, 1.0f);

    // The lit part runs from the bottom up to the value and never leaves the track.
    const auto lo = std::min(minSliderPos, maxSliderPos);
    // Sorted because y grows downwards, so the minimum normally has the larger coordinate. With lo
    // 10, hi 110 and sliderPos 40, the lit part covers 40 to 110.
    const auto hi = std::max(minSliderPos, maxSliderPos);
    const auto p = juce::jlimit(lo, hi, sliderPos);
    if (hi > p)
    {
        // The gradient spans lo to hi and not just the lit part, so a given height keeps its
        // colour while the value moves.
        setGradient(g, juce::ColourGradient(accentSecondary, tx, hi, accentPrimary, tx, lo, false));
        g.fillRect(juce::Rectangle<float>(tx, p, 6.0f, hi - p));
    }

    // Only a range with values on both sides of zero gets a zero mark. The proportion comes from
    // the slider, so a skewed range is marked correctly too. For -12 to 12 without skew it is 0.5,
    // which between lo 10 and hi 110 puts the line at 60.
    if (slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0)
    {
        const auto q = static_cast<float>(slider.valueToProportionOfLength(0.0));
        const auto zy = hi + (lo - hi) * q;
        g.setColour(textMuted.withAlpha(0.8f));
        g.drawLine(fx, zy, fx + fw, zy, 1.0f);
    }

    // The thumb is 11 pixels high and centred on the unclamped position. It is drawn after the
    // track and the zero mark so that it covers them.
    const auto thumbTop = sliderPos - 5.5f;
    juce::Path thumb;
    thumb.addRoundedRectangle(fx, thumbTop, fw, 11.0f, 2.0f);
    juce::DropShadow(juce::Colours::black.withAlpha(0.55f), 5, {0, 2}).drawForPath(g, thumb);

    const auto thumbBottom = slider.isMouseOverOrDragging() ? accentSecondarySoft : juce::Colour(0xff5a6280);
    juce::ColourGradient metal(juce::Colours::white, fx, thumbTop, thumbBottom, fx, thumbTop + 11.0f, false);
    // The stops darken, then brighten again at 0.58, which reads as a reflection across the metal.
    // The last colour is the one that changes on hover or drag.
    metal.addColour(0.18, juce::Colour(0xffd7dce6));
    metal.addColour(0.46, juce::Colour(0xff98a3ba));
    metal.addColour(0.58, juce::Colour(0xffb7c0d4));
    g.setGradientFill(metal);
    g.fillPath(thumb);
    g.setColour(juce::Colours::black.withAlpha(0.7f));
    g.strokePath(thumb, juce::PathStrokeType(1.0f));

    // A thin line through the middle of the thumb marks the exact position of the value.
    g.setColour(background.withAlpha(0.6f));
    g.drawLine(fx + 2.0f, sliderPos, fx + fw - 2.0f, sliderPos, 1.5f);
}

void KelvoLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                        float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    using namespace KelvoColours;
    // A margin of 3 pixels on each side, clamped so that a tiny control gives a radius of 0 and
    // not a negative one. A 60 x 60 control gives r = 27; the parts below are fractions of r and
    // scale with it.
    const juce::Rectangle<float> bounds(static_cast<float>(x) + 3.0f, static_cast<float>(y) + 3.0f,
                                        std::max(0.0f, static_cast<float>(width) - 6.0f),
                                        std::max(0.0f, static_cast<float>(height) - 6.0f));
    const auto r = std::min(bounds.getWidth(), bounds.getHeight()) / 2.0f;
    const auto cx = bounds.getCentreX();
    const auto cy = bounds.getCentreY();
    const auto sweep = rotaryEndAngle - rotaryStartAngle;
    // sliderPos is a proportion from 0 to 1, so 0.5 points halfway through the sweep.
    const auto angle = rotaryStartAngle + sliderPos * sweep;

    g.setColour(textMuted.withAlpha(0.5f));
    // 21 ticks for 20 steps, so that both ends of the sweep get one.
    for (int i = 0; i <= 20; ++i)
    {
        const auto a = rotaryStartAngle + (static_cast<float>(i) / 20.0f) * sweep;
        g.drawLine({pointOnCircle(cx, cy, 0.86f * r, a), pointOnCircle(cx, cy, 0.98f * r, a)}, 1.0f);
    }

    juce::Path arc;
    arc.addCentredArc(cx, cy, 0.78f * r, 0.78f * r, 0.0f, rotaryStartAngle, angle, true);
    // The colours run from left to right across the whole knob and not along the arc, so
    // lengthening the arc does not shift them.
    setGradient(g, juce::ColourGradient(accentSecondary, cx - r, cy, accentPrimary, cx + r, cy, false));
    g.strokePath(arc, juce::PathStrokeType(3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // Trimming 0.34 r leaves a body of radius 0.66 r, inside the value arc at 0.78 r. For r = 27
    // that is about 17.8 against 21.1.
    const auto body = juce::Rectangle<float>(cx - r, cy - r, 2.0f * r, 2.0f * r).reduced(0.34f * r);
    const auto bx = body.getX();
    const auto by = body.getY();
    const auto d = body.getWidth();
    juce::Path bodyPath;
    bodyPath.addEllipse(body);
    juce::DropShadow(juce::Colours::black.withAlpha(0.6f), 8, {0, 3}).drawForPath(g, bodyPath);
    setGradient(
        g, juce::ColourGradient(juce::Colour(0xff454b60), bx, by, juce::Colour(0xff1a1c26), bx + d, by + d, false));
    g.fillPath(bodyPath);
    // A second, translucent fill over the same shape adds a soft highlight at the upper left; it
    // fades out at about half the body's width.
    setGradient(g, juce::ColourGradient(juce::Colours::white.withAlpha(0.35f), bx + 0.32f * d, by + 0.26f * d,
                                        juce::Colours::transparentWhite, bx + 0.32f * d, by + 0.75f * d, true));
    g.fillPath(bodyPath);
    g.setColour(juce::Colours::black.withAlpha(0.8f));
    g.strokePath(bodyPath, juce::PathStrokeType(1.0f));

    const juce::Point<float> centre(cx, cy);
    const auto tip = pointOnCircle(cx, cy, 0.6f * r, angle);
    // The pointer is drawn twice, a wide faint line first as a glow and then the thin bright one
    // on top. Its tip at 0.6 r stays within the body.
    g.setColour(accentPrimary.withAlpha(0.4f));
    g.drawLine({centre, tip}, 4.0f);
    setGradient(g, juce::ColourGradient(accentPrimary, centre, accentSecondarySoft, tip, false));
    g.drawLine({centre, tip}, 2.0f);
}

juce::Rectangle<int> KelvoLookAndFeel::getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                                        juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltipText(tipText, KelvoColours::text);
    // Rounded up so that a fraction of a pixel never cuts off text. The padding added below must
    // stay at least as large as the margins drawTooltip takes off.
    const auto tw = static_cast<int>(std::ceil(layout.getWidth()));
    const auto th = static_cast<int>(std::ceil(layout.getHeight()));
    const auto w = tw + 20;
    const auto h = th + 14;

    // Away from the mouse, towards the middle of the screen.
    const auto cx = parentArea.getX() + parentArea.getWidth() / 2;
    const auto cy = parentArea.getY() + parentArea.getHeight() / 2;
    // The larger offsets allow for the tip's own size. With tw = 100 and the mouse at x = 900 in
    // the right half, the tip starts at 768, is 120 wide and ends at 888, 12 pixels short of the
    // mouse.
    auto tipX = screenPos.x <= cx ? screenPos.x + 24 : screenPos.x - tw - 32;
    auto tipY = screenPos.y <= cy ? screenPos.y + 8 : screenPos.y - th - 20;

    // Pulled back inside the parent area. If the tip is wider than the area, the inner maximum
    // makes the limit the left edge, so the start of the text stays visible; the vertical case
    // works the same way.
    tipX = tipX >= parentArea.getX() ? std::min(tipX, parentArea.getX() + std::max(0, parentArea.getWidth() - w))
                                     : parentArea.getX();
    tipY = tipY >= parentArea.getY() ? std::min(tipY, parentArea.getY() + std::max(0, parentArea.getHeight() - h))
                                     : parentArea.getY();

    // The size is capped as well, so an oversized tip loses its right or bottom part and does not
    // leave the area.
    return {tipX, tipY, std::min(w, parentArea.getWidth()), std::min(h, parentArea.getHeight())};
}

void KelvoLookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto fw = static_cast<float>(width);
    const auto fh = static_cast<float>(height);
    g.setColour(KelvoColours::background.withAlpha(0.98f));
    g.fillRoundedRectangle(0.0f, 0.0f, fw, fh, 5.0f);
    g.setColour(KelvoColours::accentPrimary.withAlpha(0.75f));
    g.drawRoundedRectangle(0.5f, 0.5f, std::max(0.0f, fw - 1.0f), std::max(0.0f, fh - 1.0f), 5.0f, 1.0f);

    // Takes off slightly less than getTooltipBounds added, 18 of 20 across and 12 of 14 down. A
    // 121 x 31 text gets a 141 x 45 box and is drawn into 123 x 33, with 2 pixels to spare each
    // way.
    layoutTooltipText(text, KelvoColours::text)
        .draw(g, {9.0f, 6.0f, std::max(0.0f, fw - 18.0f), std::max(0.0f, fh - 12.0f)});
}
