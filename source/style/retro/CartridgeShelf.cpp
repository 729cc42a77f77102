/*
 * Browses presets in two views that share one component: openFamily below 0 means the grid of
 * cartridges, otherwise it is the index of the family whose sounds are listed. The mouse handlers
 * turn a position into a single hover code, and both clicking and painting act on that code.
 * boxRect and itemRect compute the layout afresh from the current size, for hit tests and drawing
 * alike. While the component is visible a timer repaints the hovered cartridge so that its icon
 * bounces.
 */
#include "style/retro/CartridgeShelf.h"

#include "style/retro/PixelText.h"
#include "style/retro/ScreenEffects.h"
#include "style/retro/Sprites.h"

#include <cmath>

namespace retro
{
namespace
{
constexpr int contentLeft = 30;
constexpr int contentTop = 58;
constexpr int gap = 18;
constexpr float aspect = 0.72f; // cartridge width : height
constexpr int rowPitch = 34;
constexpr int rowHeight = 30;
constexpr int maxRowWidth = 520;

const juce::Colour highlight{0xffffce34};
const juce::Colour muted{0xffacacce};

int truncated(float value)
{
    return static_cast<int>(value);
}

// Six columns per character less the blank one after the last: "FM" at scale 2 is (12 - 1) * 2 =
// 22 pixels. Empty text would give -1 columns, hence the clamp to 0.
int pixelWidth(const juce::String& text, int scale)
{
    return juce::jmax(0, 6 * text.length() - 1) * scale;
}

// The space nearest the middle (the earlier on a tie), or -1 when there is none.
int middleSpace(const juce::String& text)
{
    const int middle = text.length() / 2;
    int best = -1;
    for (int i = 0; i < text.length(); ++i)
        if (text[i] == ' ' && (best < 0 || std::abs(i - middle) < std::abs(best - middle)))
            best = i;
    return best;
}
} // namespace

CartridgeShelf::CartridgeShelf(juce::Array<Family> familiesToShow, std::function<void(int)> pick)
    : families(std::move(familiesToShow))
    , onPick(std::move(pick))
{
    // Without keyboard focus keyPressed would not receive Escape.
    setWantsKeyboardFocus(true);
}

CartridgeShelf::~CartridgeShelf()
{
    stopTimer();
}

int CartridgeShelf::contentWidth() const
{
    return juce::jmax(0, getWidth() - 60);
}

// With contentTop at 58, taking off 84 leaves 26 pixels free at the bottom: a height of 600 gives
// 516, from 58 to 574.
int CartridgeShelf::contentHeight() const
{
    return juce::jmax(0, getHeight() - 20 - 48 - 16);
}

// Measured from contentLeft, which callers must add. It is 32 % of the width for the open
// cartridge plus a gap of 20: a content width of 1000 gives 340. The cap at w keeps the width left
// for the rows from going negative.
int CartridgeShelf::listLeft() const
{
    const int w = contentWidth();
    return juce::jmin(w * 32 / 100 + 20, w);
}

juce::Rectangle<int> CartridgeShelf::boxRect(int i) const
{
    const int w = contentWidth(), h = contentHeight();

    if (openFamily < 0)
    {
        // Eight slots in two rows of four, sized by whichever of width and height is tighter. For
        // a content area of 1000 x 516 the width allows 236 / 0.72 = 327 pixels of height but two
        // rows allow only (516 - 18) / 2 = 249, so each box is 179 x 249. The grid is then
        // centred, and index 5 lands in the second column of the second row.
        const int bh = juce::jmin(truncated(static_cast<float>((w - 3 * gap) / 4) / aspect), (h - gap) / 2);
        const int bw = truncated(static_cast<float>(bh) * aspect);
        const int x = (w - (4 * bw + 3 * gap)) / 2 + (i % 4) * (bw + gap) + contentLeft;
        const int y = (h - (2 * bh + gap)) / 2 + (i / 4) * (bh + gap) + contentTop;
        return {x, y, bw, bh};
    }

    if (i != openFamily)
        return {};

    // The open cartridge stands in the left 32 % of the content area.
    const auto cw = static_cast<int>(juce::jmin(static_cast<unsigned>(w) * 32u / 100u, static_cast<unsigned>(w)));
    // A content width of 1000 gives 320 / 0.72 = 444 pixels of height. In a lower window the
    // height is cut to h, and the width is derived from it again to keep the aspect.
    const int ch = juce::jmin(truncated(static_cast<float>(cw) / aspect), h);
    const int bw = truncated(static_cast<float>(ch) * aspect);
    return {contentLeft + (cw - bw) / 2, contentTop + (h - ch) / 2, bw, ch};
}

juce::Rectangle<int> CartridgeShelf::itemRect(int row) const
{
    const int c = listLeft();
    // Row 0 covers y 66 to 96 and row 1 starts at 100. mouseMove repeats the 100 and 130 for the
    // sound rows by hand, so the two must change together.
    return {c + contentLeft, 66 + rowPitch * row, juce::jmin(contentWidth() - c, maxRowWidth), rowHeight};
}

void CartridgeShelf::mouseMove(const juce::MouseEvent& event)
{
    const auto pos = event.getPosition();
    const int x = pos.x, y = pos.y;
    int newHover = noHover;

    // The same 44 x 32 area in which paintAt draws the X. It is tested first because it works in
    // both views.
    if (x >= getWidth() - 64 && x < getWidth() - 20 && y >= 14 && y <= 45)
    {
        newHover = closeHover;
    }
    else if (openFamily < 0)
    {
        for (int i = 0; i < families.size(); ++i)
            if (boxRect(i).contains(pos))
                newHover = i;
    }
    else
    {
        if (itemRect(0).contains(pos))
            newHover = backLinkHover;

        // Whole rows, so the gaps between them do not flicker the highlight.
        const int left = listLeft() + contentLeft;
        const int width = juce::jmin(contentWidth() - listLeft(), maxRowWidth);
        const int sounds = families.getReference(openFamily).programs.size();
        for (int k = 0; k < sounds; ++k)
            if (x >= left && x < left + width && y >= 100 + rowPitch * k && y < 130 + rowPitch * k)
                newHover = soundHover + k;
    }

    // Repainting only on a change keeps plain mouse movement from redrawing the whole window.
    if (newHover != hover)
    {
        hover = newHover;
        repaint();
    }
}

void CartridgeShelf::mouseExit(const juce::MouseEvent&)
{
    hover = noHover;
    repaint();
}

// hover is left alone here. A code from the list, such as 1002, matches no cartridge and is
// replaced at the next mouse event.
void CartridgeShelf::showShelf()
{
    openFamily = -1;
    repaint();
}

void CartridgeShelf::mouseDown(const juce::MouseEvent& event)
{
    // Brings hover up to date with the click position, since the view may have changed under a
    // still mouse or no move may have come before the press.
    mouseMove(event);

    if (hover == closeHover)
    {
        if (onClose)
            onClose();
        return;
    }

    if (openFamily < 0)
    {
        if (hover >= 0)
        {
            openFamily = hover;
            // The family index has no meaning as a hover code in the list view, so it is cleared
            // with the switch.
            hover = noHover;
            repaint();
        }
        return;
    }

    // The open cartridge itself also serves as a way back.
    if (hover == backLinkHover || boxRect(openFamily).contains(event.getPosition()))
    {
        hover = noHover;
        showShelf();
        return;
    }

    if (hover >= soundHover)
    {
        const auto& programs = families.getReference(openFamily).programs;
        const int k = hover - soundHover;
        // current is updated before the callback, so the owner already sees the new selection when
        // onPick runs. The list stays open.
        current = juce::isPositiveAndBelow(k, programs.size()) ? programs[k] : 0;
        onPick(current);
        repaint();
    }
}

bool CartridgeShelf::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Only a plain Escape is handled; returning false lets other keys travel on to the parent
    // components.
    if (key.getKeyCode() != juce::KeyPress::escapeKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    // Escape goes back one level at a time: from the list to the shelf, then from the shelf to
    // onClose.
    if (openFamily >= 0)
        showShelf();
    else if (onClose)
        onClose();
    return true;
}

// The constructor starts no timer, so the bounce costs nothing until the shelf is shown.
void CartridgeShelf::visibilityChanged()
{
    if (isVisible())
        startTimer(bounceIntervalMs);
    else
        stopTimer();
}

// Nothing to do, as no layout is stored.
void CartridgeShelf::resized() {}

void CartridgeShelf::timerCallback()
{
    // The range check rejects the negative codes and the sound codes. The margin of 12 takes in
    // the 4-pixel lift and the shadow, which reaches 6 pixels past the box.
    if (openFamily < 0 && juce::isPositiveAndBelow(hover, families.size()))
        repaint(boxRect(hover).expanded(12));
}

void CartridgeShelf::paint(juce::Graphics& g)
{
    paintAt(g, juce::Time::getMillisecondCounter());
}

void CartridgeShelf::paintAt(juce::Graphics& g, double nowMs) const
{
    const auto bounds = getLocalBounds().toFloat();
    const int width = getWidth(), height = getHeight();

    paintGrid(g, bounds, 22.0f, 0.0f);

    const auto title = openFamily < 0 ? juce::String("CARTUCHOS") : upper(families[openFamily].name);
    drawText(g, title, {30, 14, juce::jmax(0, width - 60), juce::jmin(juce::jmax(0, height - 28), 32)}, 4,
             juce::Colours::white, juce::Justification::centredLeft, true);

    drawText(g, "X", {width - 64, 14, 44, 32}, 3, md9(hover == closeHover ? highlight : muted),
             juce::Justification::centred, true);

    // In the list view boxRect is empty for all but the open family, so this loop then draws a
    // single cartridge.
    for (int i = 0; i < families.size(); ++i)
        if (!boxRect(i).isEmpty())
            paintCartridge(g, i, nowMs);

    if (openFamily >= 0)
        paintList(g);

    paintCrt(g, bounds, 0.0f);
}

void CartridgeShelf::paintList(juce::Graphics& g) const
{
    drawText(g, "< VOLVER A LOS CARTUCHOS", itemRect(0), 2, md9(hover == backLinkHover ? highlight : muted),
             juce::Justification::centredLeft, true);

    const auto& family = families.getReference(openFamily);
    const auto selectedFill = md9(familyColour(juce::jlimit(0, 7, openFamily))).withAlpha(0.55f);

    for (int k = 0; k < family.programs.size(); ++k)
    {
        const auto row = itemRect(k + 1);
        const bool selected = current == family.programs[k];
        const bool hovered = hover == soundHover + k;

        // Selection wins over hover for the row fill, while the hover colour still applies to the
        // text of a selected row.
        if (selected)
        {
            g.setColour(selectedFill);
            g.fillRect(row);
        }
        else if (hovered)
        {
            g.setColour(juce::Colours::white.withAlpha(0.1f));
            g.fillRect(row);
        }

        // The two blanks take the place of the marker, so the names stay aligned whether selected
        // or not.
        drawText(g, (selected ? "> " : "  ") + family.names[k],
                 {row.getX() + 8, row.getY(), juce::jmax(0, row.getWidth() - 16), rowHeight}, 2,
                 hovered ? md9(highlight) : juce::Colours::white, juce::Justification::centredLeft, true);
    }
}

void CartridgeShelf::paintCartridge(juce::Graphics& g, int i, double nowMs) const
{
    const bool lifted = openFamily < 0 && hover == i;
    // The lift moves everything drawn below, shadow included, because all positions come from this
    // box. boxRect stays put, so hit testing does not follow the lift.
    const auto box = boxRect(i).translated(0, lifted ? -4 : 0);
    const int x = box.getX(), y = box.getY(), w = box.getWidth(), h = box.getHeight();
    const int border = lifted ? 3 : 2;
    const auto base = md9(familyColour(juce::jmin(i, 7)));

    g.setColour(juce::Colours::black.withAlpha(0.6f));
    g.fillRect(x + 5, y + 6, w, h);
    g.setColour(juce::Colours::black);
    g.fillRect(x, y, w, h);

    // The box is cut into a top strip, a left edge, a bottom band and the label that remains. For
    // 179 x 249 the strip is 249 / 9 = 27 high, the edge 179 / 22 = 8 wide and the band (249 - 27)
    // / 4 = 55 high, leaving a label of 171 x 167. The outer minimums stop a part from outgrowing
    // a very small box.
    const int th = juce::jmin(juce::jmax(h / 9, 18), h);
    paintGrid(g, juce::Rectangle<int>(x, y, w, th).toFloat(), 5.0f, 0.0f);
    const juce::Rectangle<int> strip(x + 6, y, juce::jmax(0, w - 12), th);
    const int stripScale = th > 25 ? 2 : 1;
    drawText(g, "ZEVARAVER", strip, stripScale, juce::Colours::white, juce::Justification::centredLeft, true);
    drawText(g, "FM", strip, stripScale, md9(juce::Colour(0xffffac57u)), juce::Justification::centredRight, true);

    const int sm = juce::jmin(juce::jmax(w / 22, 5), w);
    g.setColour(base.brighter(0.3f));
    g.fillRect(x, y + th, sm, h - th);

    const int lbh = juce::jmin(juce::jmax((h - th) / 4, 40), h - th);
    g.setColour(md9(juce::Colour(0xff000034u)));
    g.fillRect(x + sm, y + h - lbh, w - sm, lbh);

    const juce::Rectangle<int> label(x + sm, y + th, w - sm, h - th - lbh);
    const int lx = label.getX(), ly = label.getY(), lw = label.getWidth(), lh = label.getHeight();
    g.setGradientFill(juce::ColourGradient::vertical(base.brighter(0.4f), base.darker(0.7f), label));
    g.fillRect(label);

    {
        juce::Graphics::ScopedSaveState state(g);
        // Twelve rays, one every 30 degrees, run 1.5 label widths out from the centre. The clip
        // trims them to the label and ends with this block.
        g.reduceClipRegion(label);
        g.setColour(juce::Colours::white.withAlpha(0.08f));
        const auto cx = static_cast<float>(lx + lw / 2), cy = static_cast<float>(ly + lh / 2);
        const float radius = 1.5f * static_cast<float>(lw);
        for (int j = 0; j < 12; ++j)
        {
            const float a = static_cast<float>(j) * juce::MathConstants<float>::twoPi / 12.0f;
            juce::Path ray;
            ray.addTriangle(cx, cy, cx + radius * std::cos(a), cy + radius * std::sin(a),
                            cx + radius * std::cos(a + 0.22f), cy + radius * std::sin(a + 0.22f));
            g.fillPath(ray);
        }
    }

    const int m = lw / 8;
    juce::Rectangle<int> iconArea(lx + m, ly + m, juce::jmax(0, lw - 2 * m), juce::jmax(0, lh - 2 * m));
    if (lifted)
    {
        // The sine is mapped to whole steps from 0 to 3 with a period of about 1.26 s. Multiplying
        // by zoom scales the hop with the icon: a 129 x 125 area gives 125 / 48 = 2, so it rises
        // by up to 6 pixels.
        const auto bounce = static_cast<int>(std::lround(std::sin(5.0 * nowMs / 1000.0) * 1.5 + 1.5));
        const int zoom = juce::jmax(1, juce::jmin(iconArea.getWidth(), iconArea.getHeight()) / 48);
        iconArea.translate(0, -zoom * bounce);
    }
    drawSprite(g, juce::jmin(i, 7), iconArea, juce::Colours::black.withAlpha(0.45f));

    const auto& family = families.getReference(i);
    const int tx = lx + 6, ty = y + h - lbh + 2;
    // The name gets 70 % of the band and the sound count the rest: of 51 pixels, 35 and 16.
    const int tw = juce::jmax(0, lw - 12), tb = juce::jmax(0, lbh - 4), nh = tb * 7 / 10;
    const auto name = upper(family.name);
    const int space = middleSpace(name);

    // A name too wide at scale 2 is split at its middle space, which is dropped. With 159 pixels
    // free, "ELECTRIC PIANOS" needs 178, but its halves need 94 and 70 and so keep scale 2. Both
    // halves share one scale, and a name without a space stays on one line.
    if (pixelWidth(name, 2) > tw && space >= 0)
    {
        const auto first = name.substring(0, space), second = name.substring(space + 1);
        const int scale = juce::jmax(pixelWidth(first, 2), pixelWidth(second, 2)) <= tw ? 2 : 1;
        drawText(g, first, {tx, ty, tw, nh / 2}, scale, juce::Colours::white, juce::Justification::centred, true);
        drawText(g, second, {tx, ty + nh / 2, tw, nh - nh / 2}, scale, juce::Colours::white,
                 juce::Justification::centred, true);
    }
    else
    {
        drawText(g, name, {tx, ty, tw, nh}, pixelWidth(name, 2) <= tw ? 2 : 1, juce::Colours::white,
                 juce::Justification::centred, true);
    }

    drawText(g, juce::String(family.programs.size()) + " SONIDOS", {tx, ty + nh, tw, tb - nh}, 1, md9(muted),
             juce::Justification::centred, true);

    g.setColour(md9(lifted ? highlight : juce::Colour(0xff575774u)));
    // Drawn last so that the fills above do not cover the frame.
    g.drawRect(box, border);
}
} // namespace retro
