/*
 * Renders controls through the custom look-and-feel into off-screen images and checks sampled
 * pixels, alongside the fonts, colour ids and tooltip bounds it returns. The fixtures own the
 * look-and-feel and the controls, and their draw helpers turn a few parameters into an image that
 * the tests then probe. Building a look-and-feel also writes the accent colours in KelvoColours,
 * state shared by the whole process, so the accents a test sees come from the latest construction.
 * Sample points are chosen to keep clear of neighbouring shapes and soft edges, so moving a drawn
 * element usually means moving its probes too.
 */
#include "GuiTestHelpers.h"

#include "style/KelvoColours.h"
#include "style/KelvoLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using gui_testing::inkBounds;
using gui_testing::near;
using gui_testing::paintInto;

// Pure hues, so a pixel tells which accent painted it.
const KelvoAccentTheme testTheme{juce::Colour(0xff00ff00), juce::Colour(0xff0000ff), juce::Colour(0xffff00ff)};

// Lit by the accents of the test theme: green or blue dominate, the dark palette has neither.
bool isLit(juce::Colour c)
{
    // The alpha limit rejects half-covered edge pixels and the red limit rejects the grey and
    // magenta parts. KelvoColours::textMuted has red 0x7a = 122 and fails, as does the soft accent
    // of the test theme with red 255. Only strong green, strong blue or a blend of the two passes.
    return c.getAlpha() > 200 && std::max(c.getGreen(), c.getBlue()) > 120 && c.getRed() < 60;
}

// googletest builds a new fixture object for each TEST_F, so the test theme is installed again
// before each body runs. That keeps these tests independent of a plain TEST that left other
// accents behind.
class KelvoLookAndFeelTest : public ::testing::Test
{
protected:
    KelvoLookAndFeel lnf{testTheme};
};

TEST(KelvoAccents, EachConstructionInstallsItsThemeAndDestructionKeepsIt)
{
    // These values differ from the test theme in all three accents, so a construction that failed
    // to install one of them would show up.
    const KelvoAccentTheme other{juce::Colour(0xff112233), juce::Colour(0xff445566), juce::Colour(0xff778899)};
    {
        KelvoLookAndFeel first(testTheme);
        EXPECT_EQ(KelvoColours::accentPrimary, testTheme.primary);
        EXPECT_EQ(KelvoColours::accentSecondary, testTheme.secondary);
        EXPECT_EQ(KelvoColours::accentSecondarySoft, testTheme.secondarySoft);

        // Both objects are alive from here on, so the shared accents must switch to the newer
        // theme while the older object still exists.
        KelvoLookAndFeel second(other);
        EXPECT_EQ(KelvoColours::accentPrimary, other.primary);
        EXPECT_EQ(KelvoColours::accentSecondary, other.secondary);
        EXPECT_EQ(KelvoColours::accentSecondarySoft, other.secondarySoft);
        EXPECT_EQ(second.findColour(juce::PopupMenu::highlightedBackgroundColourId), other.secondary);
        // The shared accents now belong to the second theme, yet the first object still answers
        // with its own secondary colour. Colour ids are therefore fixed per object at construction
        // and do not follow KelvoColours afterwards.
        EXPECT_EQ(first.findColour(juce::PopupMenu::highlightedBackgroundColourId), testTheme.secondary);
    }
    // The inner scope has destroyed second and then first. The accents must neither be reset nor
    // return to the theme of the object that went last.
    EXPECT_EQ(KelvoColours::accentPrimary, other.primary) << "destroying a look-and-feel leaves the accents";
}

// The six fixed colours; the accents are whatever the last look-and-feel installed.
TEST(KelvoPalette, FixedColours)
{
    const struct
    {
        const char* name;
        juce::Colour colour;
        juce::uint32 argb;
    } cases[] = {
        {"background", KelvoColours::background, 0xff06070d},
        {"panel", KelvoColours::panel, 0xff0d0f18},
        {"text", KelvoColours::text, 0xffc9d2e0},
        {"textMuted", KelvoColours::textMuted, 0xff7a87a3},
        {"accentRec", KelvoColours::accentRec, 0xffff5a36},
        {"trackFill", KelvoColours::trackFill, 0xff11131a},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.colour.getARGB(), c.argb);
    }
}

TEST_F(KelvoLookAndFeelTest, SetsThePaletteOnTheStandardColourIds)
{
    // Exactly one entry expects an accent, and it is compared with the theme handed to the
    // constructor; the others use the fixed palette.
    const struct
    {
        int id;
        juce::Colour colour;
    } cases[] = {
        {0x1005700, KelvoColours::background}, {0x1000281, KelvoColours::text},      {0x1000b00, KelvoColours::panel},
        {0x1000a00, KelvoColours::text},       {0x1000c00, KelvoColours::textMuted}, {0x1000700, KelvoColours::panel},
        {0x1000600, KelvoColours::text},       {0x1000900, testTheme.secondary},     {0x1001400, KelvoColours::text},
        {0x1001500, KelvoColours::panel},      {0x1001700, KelvoColours::textMuted}, {0x1000102, KelvoColours::text},
        {0x1000103, KelvoColours::background},
    };
    for (const auto& c : cases)
    {
        // The trace prints the id in hex, the form used in the table, so a failing row can be
        // found by searching for it.
        SCOPED_TRACE(juce::String::toHexString(c.id).toStdString());
        EXPECT_EQ(lnf.findColour(c.id), c.colour);
    }
}

TEST_F(KelvoLookAndFeelTest, ControlsGetTheirEmbeddedFaces)
{
    juce::Label label;
    // The label gets a face, style and height that all differ from the expected ones, which proves
    // that getLabelFont ignores the label's own font.
    label.setFont(juce::Font(juce::FontOptions("Serif", 40.0f, juce::Font::italic)));
    juce::ComboBox combo;
    juce::TextButton button;

    // The two button rows pass heights of 10 and 80 and expect the same 18-unit font, so the text
    // must not scale with the button. The bold row tells the two display weights apart by style,
    // since they share a family name.
    const struct
    {
        const char* what;
        juce::Font font;
        const char* family;
        const char* style;
        float height;
    } cases[] = {
        {"label", lnf.getLabelFont(label), "Chakra Petch", "Regular", 15.0f},
        {"combo box", lnf.getComboBoxFont(combo), "VT323", "Regular", 20.0f},
        {"short button", lnf.getTextButtonFont(button, 10), "VT323", "Regular", 18.0f},
        {"tall button", lnf.getTextButtonFont(button, 80), "VT323", "Regular", 18.0f},
        {"bold display", lnf.displayFont(24.0f, true), "Chakra Petch", "Bold", 24.0f},
        {"mono", lnf.monoFont(11.0f), "VT323", "Regular", 11.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.font.getTypefaceName(), c.family);
        EXPECT_EQ(c.font.getTypefaceStyle(), c.style);
        EXPECT_FLOAT_EQ(c.font.getHeight(), c.height);
    }
}

TEST(KelvoFonts, AMissingTypefaceFallsBackToTheDefaultFaceAtTheSameHeight)
{
    // The base constructor runs first, so the members are cleared in the constructor body, after
    // it has finished. This needs the typeface members to stay accessible to derived classes.
    struct WithoutTypefaces : KelvoLookAndFeel
    {
        WithoutTypefaces()
            : KelvoLookAndFeel(testTheme)
        {
            regularTypeface = nullptr;
            boldTypeface = nullptr;
            monoTypeface = nullptr;
        }
    } lnf;

    // The default face differs between platforms, so its name is asked of JUCE through a font made
    // without a name instead of being written out here.
    const auto defaultName = juce::Font(juce::FontOptions(10.0f)).getTypefaceName();
    for (const auto& font : {lnf.monoFont(20.0f), lnf.displayFont(20.0f, false), lnf.displayFont(20.0f, true)})
    {
        EXPECT_EQ(font.getTypefaceName(), defaultName);
        EXPECT_FLOAT_EQ(font.getHeight(), 20.0f);
    }
}

//==============================================================================
// Tooltips

class TooltipBoundsTest : public KelvoLookAndFeelTest
{
protected:
    void SetUp() override
    {
        // The text's own size, read from a placement that nothing clamps: right of and below the mouse.
        const auto free = lnf.getTooltipBounds(tip, {100, 100}, {0, 0, 4000, 3000});
        // A free placement puts the card 24 right of and 8 below the mouse, so (100, 100) gives
        // (124, 108). The assertion is fatal because the sizes read below would mean nothing
        // otherwise, and a fatal failure in SetUp keeps the test body from running.
        ASSERT_EQ(free.getPosition(), juce::Point<int>(124, 108));
        w = free.getWidth();
        h = free.getHeight();
        // The card is 20 units wider and 14 higher than the text it holds. Expected values are
        // built from these measured sizes, so the tests do not depend on exact font metrics.
        tw = w - 20;
        th = h - 14;
    }

    const juce::String tip{"Attack rate of the operator"};
    int w = 0, h = 0, tw = 0, th = 0;
};

TEST_F(TooltipBoundsTest, OneShortLineIsPaddedAroundTheText)
{
    EXPECT_GT(tw, 60);
    EXPECT_LT(tw, 340);
    EXPECT_GE(th, 13);
    EXPECT_LT(th, 20) << "one line of 13-unit text";
}

TEST_F(TooltipBoundsTest, GoesAwayFromTheMouseTowardsTheMiddleAndStaysInside)
{
    // Past the parent's centre the card flips to the other side of the mouse, separately for x and
    // y. A width of 1001 has its centre at 500: mouse x = 500 still goes right to 524, while 501
    // goes left to 501 - tw - 32, which is 12 units of gap plus the full card width. The result is
    // then pushed into the parent; with width w + 40 the largest x that fits is 40. A card larger
    // than the parent in both directions becomes the parent's own rectangle.
    const struct
    {
        const char* what;
        juce::Point<int> mouse;
        juce::Rectangle<int> parent;
        juce::Rectangle<int> expected;
    } cases[] = {
        {"top left quarter", {100, 100}, {0, 0, 1000, 800}, {124, 108, w, h}},
        {"exactly at the centre", {500, 400}, {0, 0, 1001, 801}, {524, 408, w, h}},
        {"just past the centre", {501, 401}, {0, 0, 1001, 801}, {501 - tw - 32, 401 - th - 20, w, h}},
        {"offset parent", {2600, 150}, {2000, 100, 1000, 800}, {2600 - tw - 32, 158, w, h}},
        {"pushed back from the right", {(w + 40) / 2, 10}, {0, 0, w + 40, 800}, {40, 18, w, h}},
        {"pushed back from the bottom", {10, (h + 10) / 2}, {0, 0, 1000, h + 10}, {34, 10, w, h}},
        {"held at the left edge", {101 + (w + 10) / 2, 300}, {100, 0, w + 10, 800}, {100, 308, w, h}},
        {"held at the top edge", {300, 51 + (h + 2) / 2}, {0, 50, 1000, h + 2}, {324, 50, w, h}},
        {"cut to a small parent", {60, 60}, {50, 60, 40, 10}, {50, 60, 40, 10}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lnf.getTooltipBounds(tip, c.mouse, c.parent), c.expected);
    }
}

TEST_F(TooltipBoundsTest, LongTextWrapsOntoBalancedLines)
{
    const juce::String longTip =
        "Decay 1 rate: how fast the level falls from the peak to the sustain level after the "
        "attack. Higher values fall faster; zero holds the peak for as long as the key is down.";
    // The parent is large enough that nothing is clamped, so the size comes from the text layout
    // alone. The text may be at most 340 wide, to which the padding adds 20.
    const auto bounds = lnf.getTooltipBounds(longTip, {10, 10}, {0, 0, 4000, 3000});
    EXPECT_LE(bounds.getWidth(), 340 + 20);
    // th is the height of one line as measured in SetUp, and the 2 units of slack absorb rounding
    // when several lines are laid out together.
    EXPECT_GE(bounds.getHeight() - 14, 3 * th - 2) << "three lines or more";
    EXPECT_GT(bounds.getWidth(), 300) << "balanced lines still use most of the width";
}

TEST_F(KelvoLookAndFeelTest, TooltipIsAFramedDarkCardWithTextInsideItsMargins)
{
    const auto image = paintInto(220, 40, [&](juce::Graphics& g) { lnf.drawTooltip(g, "Feedback", 220, 40); });

    EXPECT_LT(image.getPixelAt(0, 0).getAlpha(), 128) << "rounded corner";
    // This point lies right of the short text and away from the border, so only the card's nearly
    // opaque fill is seen.
    EXPECT_TRUE(near(image.getPixelAt(150, 30), KelvoColours::background.withAlpha(0.98f), 4));
    const auto edge = image.getPixelAt(110, 0);
    // The primary accent of the test theme is pure green, so high green with low red identifies
    // the outline even where its edge is blended.
    EXPECT_GT(edge.getGreen(), 100) << "outline in the primary accent";
    EXPECT_LT(edge.getRed(), 60);

    // Text ink: pixels brighter than the card that are not on the outline.
    int left = 220, top = 40, right = -1, bottom = -1;
    // The scan skips a 4-pixel border to leave out the outline. The limits start inverted, so an
    // image without text leaves right at -1 and is caught by the assertion below before the
    // margins are judged.
    for (int y = 4; y < 36; ++y)
        for (int x = 4; x < 216; ++x)
            if (image.getPixelAt(x, y).getBrightness() > 0.3f)
            {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, 0) << "the text is drawn";
    EXPECT_GE(left, 9);
    EXPECT_LE(left, 11);
    EXPECT_GE(top, 6);
    EXPECT_LE(bottom, 34);
}

//==============================================================================
// Faders: a 40 x 200 fader at (10, 100) of a larger image, its ends at y = 290 (minimum) and 110; the
// track runs down x = 27..32.

class FaderTest : public KelvoLookAndFeelTest
{
protected:
    // A column inside the track, away from its left and right edges, so the samples there are not
    // blended with the background.
    static constexpr int trackX = 29;

    // sliderPos is a y position in the image and is passed on untouched, so it may lie outside the
    // track; 200 is half way between 290 and 110. The range is set on the slider itself because
    // the zero line depends on it.
    juce::Image draw(float sliderPos, double minimum = 0.0, double maximum = 127.0)
    {
        slider.setRange(minimum, maximum);
        return paintInto(60, 400,
                         [&](juce::Graphics& g) {
                             lnf.drawLinearSlider(g, 10, 100, 40, 200, sliderPos, 290.0f, 110.0f,
                                                  juce::Slider::LinearVertical, slider);
                         });
    }

    // Counts lit rows from from up to but not including to, so a result of to - from means the
    // stretch is lit without a gap.
    static int litRows(const juce::Image& image, int from, int to)
    {
        int n = 0;
        for (int y = from; y < to; ++y)
            n += isLit(image.getPixelAt(trackX, y)) ? 1 : 0;
        return n;
    }

    juce::Slider slider{juce::Slider::LinearVertical, juce::Slider::NoTextBox};
};

TEST_F(FaderTest, LightsTheTrackFromTheBottomUpToTheValue)
{
    const auto image = draw(200.0f);
    EXPECT_TRUE(near(image.getPixelAt(trackX, 150), KelvoColours::trackFill));
    // Counting starts at 215 to stay clear of the thumb centred on y = 200. All 75 rows down to
    // the end of the track must be lit.
    EXPECT_EQ(litRows(image, 215, 290), 75);
    EXPECT_TRUE(near(image.getPixelAt(trackX, 289), testTheme.secondary, 12)) << "secondary accent at the bottom";
    EXPECT_GT(image.getPixelAt(trackX, 215).getGreen(), image.getPixelAt(trackX, 285).getGreen())
        << "towards the primary accent upwards";
    EXPECT_EQ(litRows(image, 290, 300), 0);
    EXPECT_EQ(image.getPixelAt(24, 250).getAlpha(), 0) << "the track is 6 pixels wide";
}

TEST_F(FaderTest, ThumbFollowsAValueOutsideTheTrackButTheLightStaysOnIt)
{
    {
        SCOPED_TRACE("above the top end");
        const auto image = draw(40.0f);
        EXPECT_EQ(litRows(image, 100, 110), 0) << "nothing lit above the top end";
        EXPECT_EQ(litRows(image, 112, 290), 178);
        // Sampled 3 rows above the thumb's centre, since the dark grip lies on the centre row
        // itself. The clear pixel at y = 75 then shows that the track does not stretch to meet the
        // thumb.
        EXPECT_GT(image.getPixelAt(trackX, 37).getBrightness(), 0.5f) << "the thumb sits at the unclamped position";
        EXPECT_EQ(image.getPixelAt(trackX, 75).getAlpha(), 0);
    }
    {
        SCOPED_TRACE("below the bottom end");
        const auto image = draw(360.0f);
        // A position below the minimum end must light nothing, rather than produce a strip of
        // negative height or one that runs past y = 290.
        EXPECT_EQ(litRows(image, 100, 300), 0);
        EXPECT_GT(image.getPixelAt(trackX, 357).getBrightness(), 0.5f);
        EXPECT_EQ(image.getPixelAt(trackX, 330).getAlpha(), 0);
    }
}

TEST_F(FaderTest, ThumbSpansTheWidthWithADarkGripAtTheValue)
{
    const auto image = draw(200.0f);
    // The strip starts at x = 0, so x positions in it equal those in the whole image. The expected
    // span of 10 to 50 is the full width of the fader.
    const auto thumb = inkBounds(image.getClippedImage({0, 190, 60, 20}), 200);
    EXPECT_EQ(thumb.getX(), 10);
    EXPECT_EQ(thumb.getRight(), 50);
    EXPECT_LT(image.getPixelAt(trackX, 200).getBrightness(), image.getPixelAt(trackX, 197).getBrightness() - 0.15f);
}

TEST_F(FaderTest, ZeroLineOnlyForRangesThatSpanZero)
{
    // The line's place follows from the range: for -6..18, zero is 6 / 24 = 0.25 of the way up, so
    // y = 290 - 0.25 * 180 = 245. Ranges that only touch zero at one end get no line.
    const struct
    {
        double minimum, maximum;
        float zeroY; // < 0: no line
    } cases[] = {
        {-12.0, 12.0, 200.0f}, {-6.0, 18.0, 245.0f}, {0.0, 127.0, -1.0f}, {-12.0, 0.0, -1.0f}, {1.0, 24.0, -1.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.minimum) + ".." + juce::String(c.maximum));
        // The position 130 keeps the thumb, which spans the full width, above the rows scanned
        // below.
        const auto image = draw(130.0f, c.minimum, c.maximum);
        // The line lies beside the track, where nothing else is drawn.
        double alphaSum = 0.0, weightedY = 0.0;
        // The line may fall between two pixel rows, so its total alpha and its centre of weight
        // are measured instead of one row. Centred on 245, it covers half of rows 244 and 245: the
        // alphas add up to about 204, and the centres 244.5 and 245.5 average to 245.
        for (int y = 150; y < 300; ++y)
        {
            const auto p = image.getPixelAt(13, y);
            alphaSum += p.getAlpha();
            weightedY += (y + 0.5) * p.getAlpha();
            // Fainter pixels are skipped because their colour, recovered from premultiplied 8-bit
            // values, is too coarse to compare.
            if (p.getAlpha() > 40)
            {
                EXPECT_TRUE(near(p.withAlpha(1.0f), KelvoColours::textMuted, 8));
            }
        }
        if (c.zeroY < 0.0f)
        {
            EXPECT_EQ(alphaSum, 0.0);
        }
        else
        {
            EXPECT_NEAR(alphaSum, 0.8 * 255.0, 12.0) << "one pixel of textMuted at alpha 0.8";
            EXPECT_NEAR(weightedY / alphaSum, c.zeroY, 0.2);
        }
    }
}

//==============================================================================
// Rotary knobs

class KnobTest : public KelvoLookAndFeelTest
{
protected:
    // Angles are in radians, clockwise from the top. The two are symmetric, so a position of 0.5
    // points straight up, and the part of the circle they leave out is centred on the bottom.
    static constexpr float start = -2.4f;
    static constexpr float end = 2.4f;

    juce::Image draw(float position, int x, int y, int w, int h, int imageSize = 120)
    {
        return paintInto(imageSize, imageSize,
                         [&](juce::Graphics& g) { lnf.drawRotarySlider(g, x, y, w, h, position, start, end, slider); });
    }

    juce::Slider slider{juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox};
};

TEST_F(KnobTest, AnEmptyOrNegativeAreaCollapsesOnItsCentre)
{
    // The permitted square covers 47 to 58 on both axes and is centred on 53, the middle of the 6
    // x 6 area. Drawing nothing at all is accepted too.
    for (const auto& size : {juce::Point<int>(0, 0), juce::Point<int>(-20, -30), juce::Point<int>(6, 6)})
    {
        SCOPED_TRACE(size.toString());
        const auto image = draw(0.7f, 50, 50, size.x, size.y);
        const auto ink = inkBounds(image, 8);
        EXPECT_TRUE(ink.isEmpty() || juce::Rectangle<int>(47, 47, 12, 12).contains(ink)) << ink.toString();
    }
}

TEST_F(KnobTest, ArcScaleAndPointerFollowTheValue)
{
    // Bounds (13, 13, 94, 94): r = 47 around (60, 60).
    const auto image = draw(0.5f, 10, 10, 100, 100);
    // Maps a radius and a clockwise angle from the top to a pixel, hence sine for x and negative
    // cosine for y. For 0.78 * 47 = 36.66 at -1.2 this gives (26, 47), on the upper left.
    const auto at = [&](float radius, float angle)
    {
        return image.getPixelAt(juce::roundToInt(60.0f + radius * std::sin(angle)),
                                juce::roundToInt(60.0f - radius * std::cos(angle)));
    };
    const float r = 47.0f;

    EXPECT_TRUE(isLit(at(0.78f * r, -1.2f))) << "the arc runs from the start";
    EXPECT_TRUE(isLit(at(0.78f * r, -0.2f))) << "up to the value";
    EXPECT_FALSE(isLit(at(0.78f * r, 1.2f))) << "and not beyond";

    // The pointer runs straight up at half way, from the primary accent at the centre to the soft one at
    // its tip; the grey body shows below the centre.
    const auto nearCentre = image.getPixelAt(60, 60 - 5);
    const auto nearTip = image.getPixelAt(60, 60 - 26);
    // The primary accent is green and the soft one magenta, so comparing green with red tells
    // which end of the pointer's gradient was hit.
    EXPECT_GT(nearCentre.getGreen(), nearCentre.getRed() + 100);
    EXPECT_GT(nearTip.getRed(), nearTip.getGreen() + 100);
    EXPECT_GT(nearTip.getBlue(), nearTip.getGreen() + 100);
    EXPECT_LT(image.getPixelAt(60, 60 + 5).getSaturation(), 0.4f);
    EXPECT_LT(image.getPixelAt(60, 60 + 26).getSaturation(), 0.4f);

    // A tick at each end of the scale, none in the gap at the bottom.
    const auto strongestAround = [&](float radius, float angle)
    {
        const auto cx = juce::roundToInt(60.0f + radius * std::sin(angle));
        const auto cy = juce::roundToInt(60.0f - radius * std::cos(angle));
        int alpha = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                alpha = std::max(alpha, static_cast<int>(image.getPixelAt(cx + dx, cy + dy).getAlpha()));
        return alpha;
    };
    EXPECT_GT(strongestAround(0.92f * r, start), 60);
    EXPECT_GT(strongestAround(0.92f * r, end), 60);
    EXPECT_LT(strongestAround(0.92f * r, juce::MathConstants<float>::pi), 10);
}

//==============================================================================
// Combo boxes, buttons, toggle buttons

TEST_F(KelvoLookAndFeelTest, ComboArrowSitsInTheRightmostEighteenPixelsOrTheWholeNarrowBox)
{
    juce::ComboBox box;
    // The arrow is centred in a zone of min(18, width) pixels at the right edge: 200 - 18 + 9 =
    // 191, while a box 12 wide has its centre at 6.
    const struct
    {
        int width;
        float centreX;
    } cases[] = {{200, 191.0f}, {40, 31.0f}, {18, 9.0f}, {12, 6.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        const auto image = paintInto(
            c.width, 30, [&](juce::Graphics& g) { lnf.drawComboBox(g, c.width, 30, false, 0, 0, c.width, 30, box); });
        double sumX = 0.0, weight = 0.0;
        int top = 30, bottom = -1;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < c.width; ++x)
            {
                const auto p = image.getPixelAt(x, y);
                // Green minus red isolates the accent-coloured arrow. The muted outline reaches
                // only 0x87 - 0x7a = 13 and the panel 2, both below the limit of 30.
                const auto green = std::max(0, p.getGreen() - p.getRed());
                if (green > 30)
                {
                    sumX += (x + 0.5) * green;
                    weight += green;
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        // Fatal, since the division below needs a weight above zero.
        ASSERT_GT(weight, 0.0);
        EXPECT_NEAR(sumX / weight, c.centreX, 0.35);
        EXPECT_EQ(top, 12);
        EXPECT_GE(bottom, 17);
        EXPECT_LE(bottom, 18);
        EXPECT_TRUE(near(image.getPixelAt(0, 3), KelvoColours::textMuted)) << "outline";
    }
}

TEST_F(KelvoLookAndFeelTest, ButtonFaceShowsPressedAndHoverButIgnoresTheGivenColour)
{
    juce::TextButton button("Go");
    button.setSize(80, 30);
    // Pressed wins over hover, as the last row shows. Red is passed as the button's colour below
    // and must not appear in any of the faces.
    const struct
    {
        bool highlighted, down;
        juce::Colour face;
    } cases[] = {{false, false, KelvoColours::panel},
                 {true, false, KelvoColours::panel.brighter(0.2f)},
                 {false, true, testTheme.secondary},
                 {true, true, testTheme.secondary}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(int(c.highlighted)) + juce::String(int(c.down)));
        const auto image = paintInto(
            80, 30,
            [&](juce::Graphics& g) { lnf.drawButtonBackground(g, button, juce::Colours::red, c.highlighted, c.down); });
        EXPECT_TRUE(near(image.getPixelAt(40, 15), c.face));
        EXPECT_TRUE(near(image.getPixelAt(0, 15), KelvoColours::textMuted));
        EXPECT_TRUE(near(image.getPixelAt(79, 29), KelvoColours::textMuted));
    }
}

class ToggleTest : public KelvoLookAndFeelTest
{
protected:
    juce::Image draw(bool on)
    {
        // Sets the state without telling listeners; drawing reads it from the toggle, as no state
        // is passed for it.
        toggle.setToggleState(on, juce::dontSendNotification);
        return paintInto(120, 30, [&](juce::Graphics& g) { lnf.drawToggleButton(g, toggle, false, false); });
    }

    // The caption's ink and its most opaque pixel.
    static std::pair<juce::Rectangle<int>, juce::Colour> caption(const juce::Image& image)
    {
        // The lamp fills the left 30 pixels, so cutting them off leaves the caption alone; the ink
        // is shifted back by 30 to give image coordinates again. The most opaque pixel shows the
        // text colour with the least blending, and the search starts from a transparent colour.
        const auto area = image.getClippedImage({30, 0, 90, 30});
        juce::Colour strongest;
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                if (area.getPixelAt(x, y).getAlpha() > strongest.getAlpha())
                    strongest = area.getPixelAt(x, y);
        return {inkBounds(area, 60).translated(30, 0), strongest};
    }

    // drawToggleButton receives no size and takes it from the component, so this must match the
    // image made in draw.
    void SetUp() override { toggle.setSize(120, 30); }

    juce::ToggleButton toggle;
};

TEST_F(ToggleTest, OnShowsAGreyLampAndBypass)
{
    // On means bypassed, so the lit lamp belongs to the off state. With a height of 30 and an
    // inset of 5 the lamp covers x = 5 to 25, which puts its centre at (15, 15).
    const auto image = draw(true);
    EXPECT_TRUE(near(image.getPixelAt(15, 15), KelvoColours::textMuted));
    EXPECT_EQ(image.getPixelAt(3, 15).getAlpha(), 0) << "lamp is inset by 5";
    const auto [ink, colour] = caption(image);
    EXPECT_GE(ink.getX(), 34);
    EXPECT_LE(ink.getX(), 36);
    EXPECT_TRUE(near(colour, KelvoColours::textMuted, 8));

    // Drawing again flips the toggle's state, but the first image is already finished and is not
    // affected.
    const auto rec = caption(draw(false)).first;
    EXPECT_GT(ink.getWidth(), rec.getWidth() + 10) << "BYPASS is longer than REC";
}

TEST_F(ToggleTest, OffShowsAPulsingRecLamp)
{
    const auto image = draw(false);
    const auto lamp = image.getPixelAt(15, 15);
    // The lamp can be caught at any point of its pulse, so only a lower limit on alpha is checked
    // and the hue is compared as if opaque. At alpha 24 one premultiplied step is worth about 255
    // / 24 = 10.6 in a channel, hence the wide tolerance.
    EXPECT_GE(lamp.getAlpha(), 24);
    EXPECT_TRUE(near(lamp.withAlpha(1.0f), KelvoColours::accentRec, 12));
    const auto [ink, colour] = caption(image);
    EXPECT_GE(ink.getX(), 34);
    EXPECT_TRUE(near(colour, KelvoColours::text, 8));
}

} // namespace
