/*
 * Draws buttons, popup menus, combo boxes and value labels as pixel text on black boxes. JUCE
 * calls each method with the widget or the area to paint, and nothing is remembered between calls.
 * Text that has to fit a given width is measured with pixelTextWidth first and drops from scale 2
 * to scale 1 when it is too wide. Popup items instead report the width they want in
 * getIdealPopupMenuItemSize and are drawn at scale 2.
 */
#include "style/retro/FMLookAndFeel.h"

#include "style/retro/PixelText.h"

#include <algorithm>

namespace retro
{
namespace
{
const KelvoAccentTheme orangeTheme{juce::Colour(0xffffac57), juce::Colour(0xffce5734), juce::Colour(0xffff7434)};

// Width of a line of pixel text: six columns per character, less the trailing blank one.
int pixelTextWidth(const juce::String& text, int scale)
{
    // "MENU" at scale 2 is (24 - 1) * 2 = 46 pixels; the clamp gives 0 for empty text.
    return std::max(0, 6 * text.length() - 1) * scale;
}

// Black console box with a faint white rim.
void outlineBox(juce::Graphics& g, juce::Rectangle<float> box, bool highlighted)
{
    g.setColour(juce::Colours::white.withAlpha(highlighted ? 0.5f : 0.25f));
    g.drawRoundedRectangle(box, 4.0f, 1.0f);
}

juce::Rectangle<float> insetBox(int width, int height)
{
    // One pixel is left free on each side so that the rim, centred on the box edge, is not cut
    // off: 80 x 24 gives 78 x 22. A size below 2 gives an empty box, not a negative one.
    return {1.0f, 1.0f, static_cast<float>(std::max(0, width - 2)), static_cast<float>(std::max(0, height - 2))};
}
} // namespace

FMLookAndFeel::FMLookAndFeel()
    : KelvoLookAndFeel(orangeTheme)
{
}

FMLookAndFeel::~FMLookAndFeel() = default;

void FMLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                         bool shouldDrawButtonAsHighlighted, bool)
{
    const auto box = insetBox(button.getWidth(), button.getHeight());
    // A switched-on button keeps its orange face when hovered; only the rim brightens.
    if (button.getToggleState())
        g.setColour(md9(juce::Colour(0xffac3400)));
    else
        g.setColour(shouldDrawButtonAsHighlighted ? juce::Colour(0xff1a1a1a) : juce::Colours::black);
    g.fillRoundedRectangle(box, 4.0f);
    outlineBox(g, box, shouldDrawButtonAsHighlighted);
}

void FMLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                                   bool)
{
    const auto w = button.getWidth();
    const auto text = upper(button.getButtonText());
    // A button 80 wide has 68 pixels for text: five characters take 58 and stay at scale 2, six
    // take 70 and drop to scale 1.
    const auto scale = pixelTextWidth(text, 2) <= w - 12 ? 2 : 1;
    const auto colour = shouldDrawButtonAsHighlighted ? md9(juce::Colour(0xffffffac)) : juce::Colours::white;
    drawText(g, text, {6, 0, std::max(0, w - 12), std::max(0, button.getHeight())}, scale, colour,
             juce::Justification::centred, true);
}

void FMLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    g.fillAll(juce::Colours::black);
    // The cast selects the 8-bit overload of withAlpha, where 0x40 is about a quarter; a plain int
    // would be ambiguous between that one and the float overload.
    g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x40)));
    g.drawRect(0, 0, width, height, 1);
}

// Draws only the separator, bar, tick and text; the submenu flag, shortcut text, icon and supplied
// text colour are ignored.
void FMLookAndFeel::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                      bool isActive, bool isHighlighted, bool isTicked, bool, const juce::String& text,
                                      const juce::String&, const juce::Drawable*, const juce::Colour*)
{
    const auto x = area.getX();
    const auto y = area.getY();
    const auto w = area.getWidth();
    const auto h = area.getHeight();

    if (isSeparator)
    {
        g.setColour(md9(juce::Colour(0xff7474ce)));
        g.fillRect(x + 5, y + (h - 1) / 2, std::max(0, w - 10), 1);
        return;
    }

    const auto accent = md9(juce::Colour(0xffffac57));
    const auto inactive = md9(juce::Colour(0xff7474ac));
    juce::Colour textColour;
    // The bar needs both flags, so an inactive item gets none and keeps its dim colour under the
    // mouse.
    if (isHighlighted && isActive)
    {
        g.setColour(accent);
        g.fillRect(x + 5, y + 1, std::max(0, w - 10), std::max(0, h - 2));
        textColour = juce::Colours::black;
    }
    else if (isHighlighted)
        textColour = inactive;
    else
        textColour = isActive ? juce::Colours::white : inactive;

    if (isTicked)
        drawText(g, ">", {x + 9, y, std::max(0, w - 14), std::max(0, h)}, 2,
                 isHighlighted ? juce::Colours::black : accent, juce::Justification::centredLeft, false);

    // The text starts at 25 whether or not there is a tick, so the items line up. The tick, at 9
    // and 10 pixels wide, ends before it.
    drawText(g, text, {x + 25, y, std::max(0, w - 30), std::max(0, h)}, 2, textColour, juce::Justification::centredLeft,
             !isHighlighted);
}

void FMLookAndFeel::drawPopupMenuSectionHeader(juce::Graphics& g, const juce::Rectangle<int>& area,
                                               const juce::String& sectionName)
{
    const auto accent = md9(juce::Colour(0xffffac57));
    drawText(g, upper(sectionName),
             {area.getX() + 8, area.getY() + 4, std::max(0, area.getWidth() - 16), std::max(0, area.getHeight() - 4)},
             2, accent, juce::Justification::centredLeft, true);

    // The rule sits one pixel above the bottom edge of the header, with the same side margins of 8
    // as the text.
    g.setColour(accent.withAlpha(0.5f));
    g.fillRect(area.getX() + 8, area.getY() + area.getHeight() - 2, std::max(0, area.getWidth() - 16), 1);
}

void FMLookAndFeel::getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int, int& idealWidth,
                                              int& idealHeight)
{
    idealHeight = isSeparator ? 8 : 24;
    // drawPopupMenuItem takes 30 of the 50 extra pixels, 25 on the left and 5 on the right, and 20
    // remain as slack. "FM" asks for 22 + 50 = 72. If the scale or the margins change there, this
    // must follow.
    idealWidth = pixelTextWidth(text, 2) + 50;
}

void FMLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                 juce::ComboBox& box)
{
    const auto frame = insetBox(width, height);
    g.setColour(box.isMouseOver() ? juce::Colour(0xff1a1a1a) : juce::Colours::black);
    g.fillRoundedRectangle(frame, 4.0f);
    outlineBox(g, frame, false);

    // A downward triangle of square pixels whose size follows the box height.
    const auto p = std::max(1, height / 7);
    // The triangle is five blocks wide and ends 8 pixels from the right edge. A height of 24 gives
    // p = 3 and rows of 15, 9 and 3 pixels, the middle one starting at half the height.
    const auto x0 = width - 8 - 5 * p;
    const auto cy = height / 2;
    g.setColour(md9(juce::Colour(0xffffce34)));
    g.fillRect(x0, cy - p, 5 * p, p);
    g.fillRect(x0 + p, cy, 3 * p, p);
    g.fillRect(x0 + 2 * p, cy + p, p, p);
}

void FMLookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label)
{
    auto* parent = label.getParentComponent();
    // A label is recognised by its parent: a slider's value box or a combo box's text. A label
    // without a parent fails both casts, as a cast of null yields null.
    const auto isSliderText = dynamic_cast<juce::Slider*>(parent) != nullptr;
    const auto isComboText = dynamic_cast<juce::ComboBox*>(parent) != nullptr;
    if ((!isSliderText && !isComboText) || label.isBeingEdited())
    {
        // Other labels, and those being edited, take the stock drawing, which still asks
        // getLabelFont for its font.
        juce::LookAndFeel_V2::drawLabel(g, label);
        return;
    }

    const auto b = label.getLocalBounds();
    const auto x = b.getX();
    const auto y = b.getY();
    const auto w = b.getWidth();
    const auto h = b.getHeight();

    if (isSliderText)
    {
        // The value field is inset by 2 pixels at the sides and 1 at top and bottom. Combo text
        // gets no field of its own, since drawComboBox has already painted the box.
        const juce::Rectangle<float> field(static_cast<float>(x + 2), static_cast<float>(y + 1),
                                           static_cast<float>(std::max(0, w - 4)),
                                           static_cast<float>(std::max(0, h - 2)));
        g.setColour(juce::Colours::black.withAlpha(0.55f));
        g.fillRect(field);
        g.setColour(juce::Colours::white.withAlpha(0.2f));
        g.drawRect(field, 1.0f);
    }

    const auto text = label.getText();
    // Scale 2 needs a height of at least 16 as well as room. In a slider field 60 wide the limit
    // is 53: four characters take 46 and fit, five take 58 and drop to scale 1.
    const auto scale = (h > 15 && w - 7 > pixelTextWidth(text, 2)) ? 2 : 1;
    if (isComboText)
        drawText(g, text, {x + 8, y, std::max(0, w - 16), std::max(0, h)}, scale, juce::Colours::white,
                 juce::Justification::centredLeft, false);
    else
        drawText(g, text, {x + 2, y, std::max(0, w - 4), std::max(0, h)}, scale, md9(juce::Colour(0xff74ffac)),
                 juce::Justification::centred, false);
}
} // namespace retro
