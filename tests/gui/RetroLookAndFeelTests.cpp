/*
 * Calls the retro look-and-feel's draw methods directly on small images and compares the pixels
 * with positions worked out from the widget's size and the scale of the pixel font. The fixtures
 * hold the look-and-feel and the label or button it reads; their helpers paint one widget state
 * per call and return the image. Bounding boxes of one exact colour then separate text from fills,
 * shadows and blended edges. The accent colours are read without an instance, so the order in
 * which look-and-feels are built matters.
 */
#include "GuiTestHelpers.h"

#include "style/KelvoColours.h"
#include "style/retro/FMLookAndFeel.h"
#include "style/retro/PixelText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace
{
using gui_testing::inkBounds;
using gui_testing::paintInto;

// Every channel in these five colours is one of the levels 0, 52, 87, 116, 172, 206 or 255. They
// are matched exactly by boundsOf, so a channel that is off by one finds no pixels at all.
const juce::Colour orange(0xffffac57);
const juce::Colour arrowYellow(0xffffce34);
const juce::Colour mint(0xff74ffac);
const juce::Colour greyedOut(0xff7474ac);
const juce::Colour toggledOn(0xffac3400);

// The bounding box of the pixels of exactly this colour.
juce::Rectangle<int> boundsOf(const juce::Image& image, juce::Colour colour)
{
    // Equality includes alpha, so a translucent or blended pixel of nearly this colour is left
    // out. That is what lets a caption be measured without its shadow.
    return gui_testing::boundsWhere(image, [colour](juce::Colour c) { return c == colour; });
}

// GoogleTest builds a new fixture for each test, so every test starts with a newly constructed
// look-and-feel. The label, button and menu fixtures below derive from it and paint through the
// same member.
class FMLookAndFeelTest : public ::testing::Test
{
protected:
    retro::FMLookAndFeel lnf;
};

TEST(FMLookAndFeelAccents, TheOrangeThemeWinsOverEarlierLooks)
{
    // Must be built before the retro one: the test is that green, blue and magenta accents given
    // to an earlier look-and-feel do not survive the later constructor.
    KelvoLookAndFeel earlier({juce::Colour(0xff00ff00), juce::Colour(0xff0000ff), juce::Colour(0xffff00ff)});
    retro::FMLookAndFeel lnf;
    EXPECT_EQ(KelvoColours::accentPrimary, juce::Colour(0xffffac57));
    EXPECT_EQ(KelvoColours::accentSecondary, juce::Colour(0xffce5734));
    EXPECT_EQ(KelvoColours::accentSecondarySoft, juce::Colour(0xffff7434));
    EXPECT_EQ(lnf.findColour(juce::PopupMenu::highlightedBackgroundColourId), juce::Colour(0xffce5734));
    EXPECT_EQ(lnf.findColour(juce::ComboBox::backgroundColourId), KelvoColours::panel) << "the base's colour IDs";
}

TEST_F(FMLookAndFeelTest, KeepsTheBaseFonts)
{
    juce::Label label;
    juce::ComboBox combo;
    EXPECT_EQ(lnf.getLabelFont(label).getTypefaceName(), "Chakra Petch");
    EXPECT_EQ(lnf.getComboBoxFont(combo).getTypefaceName(), "VT323");
    EXPECT_FLOAT_EQ(lnf.getComboBoxFont(combo).getHeight(), 20.0f);
}

//==============================================================================
// Combo boxes

TEST_F(FMLookAndFeelTest, ComboArrowIsATriangleOfSquarePixelsEightFromTheRight)
{
    juce::ComboBox box;
    const struct
    {
        // p is the side of one arrow square. In these cases it equals height / 8 rounded to the
        // nearest whole number: 30 / 8 = 3.75 gives 4, and 6 / 8 = 0.75 gives 1.
        int width, height, p;
    } cases[] = {{200, 24, 3}, {200, 30, 4}, {120, 14, 2}, {80, 6, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height));
        const auto image =
            paintInto(c.width, c.height,
                      [&](juce::Graphics& g) { lnf.drawComboBox(g, c.width, c.height, false, 0, 0, 0, 0, box); });
        const int x0 = c.width - 8 - 5 * c.p;
        const int cy = c.height / 2;
        // Three stacked bars, 5, 3 and 1 squares wide, each indented by one more square. For 200 x
        // 24 with p = 3, x0 is 177 and cy is 12, so the bars are 15 pixels wide at 177 from y = 9,
        // 9 wide at 180 from y = 12, and 3 wide at 183 from y = 15.
        const std::array<juce::Rectangle<int>, 3> rows{
            {{x0, cy - c.p, 5 * c.p, c.p}, {x0 + c.p, cy, 3 * c.p, c.p}, {x0 + 2 * c.p, cy + c.p, c.p, c.p}}};
        for (int y = 0; y < c.height; ++y)
        {
            int first = -1, count = 0;
            for (int x = 0; x < c.width; ++x)
                if (image.getPixelAt(x, y) == arrowYellow)
                {
                    first = first < 0 ? x : first;
                    ++count;
                }
            // Passing the bar's own left edge as x makes contains() depend on y alone, so this
            // finds the bar that covers the row, if there is one.
            const auto row = std::find_if(rows.begin(), rows.end(), [y](auto r) { return r.contains(r.getX(), y); });
            if (row == rows.end())
            {
                EXPECT_EQ(count, 0) << "row " << y;
            }
            else
            {
                EXPECT_EQ(first, row->getX()) << "row " << y;
                EXPECT_EQ(count, row->getWidth()) << "row " << y;
            }
        }
    }
}

TEST_F(FMLookAndFeelTest, TwentyFourPixelComboStartsItsArrow23FromTheRight)
{
    juce::ComboBox box;
    const auto image =
        paintInto(150, 24, [&](juce::Graphics& g) { lnf.drawComboBox(g, 150, 24, false, 0, 0, 0, 0, box); });
    // The right margin of 8 plus five squares of 3 pixels makes 23. The top is 12 - 3 = 9, and
    // three bars of 3 pixels give the height of 9.
    EXPECT_EQ(boundsOf(image, arrowYellow), juce::Rectangle<int>(150 - 23, 9, 15, 9));
    EXPECT_EQ(image.getPixelAt(60, 12), juce::Colours::black) << "black box";
    EXPECT_GT(image.getPixelAt(60, 1).getBrightness(), 0.08f) << "with a faint white rim";
}

class RetroLabelTest : public FMLookAndFeelTest
{
protected:
    // The kind of parent is what varies between the tests: the same label is drawn in pixel text
    // under a combo box or a slider and in the smooth font under a plain component.
    juce::Image draw(juce::Component& parent, int width, int height, const juce::String& text = "AB")
    {
        parent.setSize(400, 100);
        // Adding the label to a new parent takes it away from the previous one, so a test may call
        // draw twice. The parent does not own the label: it is a fixture member and outlives the
        // test's local parent.
        parent.addChildComponent(label);
        label.setBounds(0, 0, width, height);
        label.setText(text, juce::dontSendNotification);
        return paintInto(width, height, [&](juce::Graphics& g) { lnf.drawLabel(g, label); });
    }

    juce::Label label;
};

TEST_F(RetroLabelTest, ComboTextScaleFollowsTheRoomItHas)
{
    juce::ComboBox box;
    const struct
    {
        int width, height, scale;
    } cases[] = {{200, 15, 1}, {200, 16, 2}, {30, 30, 2}, {29, 30, 1}, {200, 10, 1}};
    // Scale 2 needs both directions to fit. AB is then 22 pixels wide, so with the margin of 8 a
    // width of 30 just fits and 29 does not; a height of 16 is enough for the 14-pixel glyphs and
    // 15 is not. The height of 10 shows that text stays at scale 1 in a very low box.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height));
        // The captions measured in these tests advance 6 columns per character, and the gap after
        // the last one carries no ink, so n characters span 6n - 1 columns: 11 for AB, 29 for
        // BAJOS, 53 for CARTUCHOS.
        const auto ink = boundsOf(draw(box, c.width, c.height), juce::Colours::white);
        EXPECT_EQ(ink.getX(), 8) << "left, after an 8-pixel margin";
        EXPECT_EQ(ink.getWidth(), 11 * c.scale) << "AB is 11 columns wide";
        EXPECT_EQ(ink.getHeight(), 7 * c.scale);
        EXPECT_EQ(ink.getY(), (c.height - 7 * c.scale) / 2);
    }
}

TEST_F(RetroLabelTest, SliderTextIsMintGreenAndCentredInADarkField)
{
    juce::Slider slider;
    const auto image = draw(slider, 100, 24, "AB");
    // The inset field is 96 pixels wide from x = 2, so text of 22 pixels starts at 2 + 37 = 39.
    // Vertically, (24 - 14) / 2 gives 5.
    EXPECT_EQ(boundsOf(image, mint), juce::Rectangle<int>(2 + (96 - 22) / 2, 5, 22, 14));
    // Left of the text and inside the outline, so this pixel holds the field's fill alone.
    const auto field = image.getPixelAt(6, 12);
    EXPECT_NEAR(field.getAlpha(), 0.55 * 255.0, 2.0);
    EXPECT_EQ(image.getPixelAt(0, 12).getAlpha(), 0) << "the field is inset 2 pixels";
    EXPECT_GT(image.getPixelAt(2, 12).getAlpha(), field.getAlpha()) << "its faint outline";
}

TEST_F(RetroLabelTest, OtherLabelsKeepTheSmoothFont)
{
    juce::Component plain;
    const auto smooth = draw(plain, 100, 24, "AB");
    juce::ComboBox box;
    const auto pixel = draw(box, 100, 24, "AB");

    const auto hasPartialAlpha = [](const juce::Image& image)
    {
        // Looks for any pixel that is neither clear nor solid. Smooth glyph edges leave such
        // pixels, whereas whole squares do not.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto a = image.getPixelAt(x, y).getAlpha(); a > 0 && a < 255)
                    return true;
        return false;
    };
    EXPECT_FALSE(inkBounds(smooth).isEmpty());
    EXPECT_TRUE(hasPartialAlpha(smooth)) << "anti-aliased outline text";
    EXPECT_FALSE(hasPartialAlpha(pixel)) << "solid pixel squares";
}

//==============================================================================
// Buttons

class RetroButtonTest : public FMLookAndFeelTest
{
protected:
    juce::Image background(bool on, bool highlighted)
    {
        button.setToggleState(on, juce::dontSendNotification);
        // Red is passed as the background colour although no expected face is red: the face has to
        // come from the toggle and hover states, not from this argument.
        return paintInto(100, 30,
                         [&](juce::Graphics& g)
                         { lnf.drawButtonBackground(g, button, juce::Colours::red, highlighted, false); });
    }

    // Matches the 100 x 30 image that background() paints. The caption test sets its own sizes
    // afterwards.
    void SetUp() override { button.setSize(100, 30); }

    juce::TextButton button{"Cartuchos"};
};

TEST_F(RetroButtonTest, HoverBrightensTheRimButAnOnButtonKeepsItsOrangeFace)
{
    const struct
    {
        bool on, highlighted;
        juce::Colour face;
    } cases[] = {{false, false, juce::Colours::black},
                 {false, true, juce::Colour(0xff1a1a1a)},
                 {true, false, toggledOn},
                 {true, true, toggledOn}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(int(c.on)) + juce::String(int(c.highlighted)));
        const auto image = background(c.on, c.highlighted);
        EXPECT_EQ(image.getPixelAt(50, 15), c.face);
        // A second point away from the centre must match it, which rules out a gradient between
        // the two.
        EXPECT_EQ(image.getPixelAt(50, 15), image.getPixelAt(20, 8));
    }

    for (const bool on : {false, true})
    {
        SCOPED_TRACE(on);
        // Row 1 lies on the top rim. The toggle state is the same in both images, so hovering
        // alone has to account for the difference of more than 15 levels.
        const auto plain = background(on, false).getPixelAt(50, 1);
        const auto hovered = background(on, true).getPixelAt(50, 1);
        EXPECT_GT(hovered.getGreen(), plain.getGreen() + 15);
    }
}

TEST_F(RetroButtonTest, CaptionIsUpperCaseAndDropsToScaleOneWhenItDoesNotFit)
{
    // "CARTUCHOS" is 53 columns: 106 pixels at scale 2, which needs a button of 118.
    const struct
    {
        int width, scale;
    } cases[] = {{118, 2}, {117, 1}, {300, 2}};
    // The text area is the button less 6 pixels at each side. At 118 it is exactly the 106 needed,
    // so the text starts at 6; at 117 it is 105, so scale 1 is used and the text starts at 6 +
    // (105 - 53) / 2 = 32.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        button.setSize(c.width, 30);
        const auto image =
            paintInto(c.width, 30, [&](juce::Graphics& g) { lnf.drawButtonText(g, button, false, false); });
        const auto ink = boundsOf(image, juce::Colours::white);
        EXPECT_EQ(ink.getWidth(), 53 * c.scale);
        EXPECT_EQ(ink.getHeight(), 7 * c.scale);
        EXPECT_EQ(ink.getX(), 6 + (c.width - 12 - 53 * c.scale) / 2);

        // The white bounds above ignore the shadow. Painting the same caption through drawText
        // with its shadow switched on gives a reference whose full ink, shadow included, has to
        // cover the same box.
        const auto expected = paintInto(c.width, 30,
                                        [&](juce::Graphics& g)
                                        {
                                            retro::drawText(g, "CARTUCHOS", {6, 0, c.width - 12, 30}, c.scale,
                                                            juce::Colours::white, juce::Justification::centred, true);
                                        });
        EXPECT_EQ(inkBounds(image), inkBounds(expected)) << "with its shadow";
    }
}

TEST_F(RetroButtonTest, HoveredCaptionTurnsPaleYellow)
{
    const auto image = paintInto(100, 30, [&](juce::Graphics& g) { lnf.drawButtonText(g, button, true, false); });
    EXPECT_TRUE(boundsOf(image, juce::Colours::white).isEmpty());
    EXPECT_FALSE(boundsOf(image, juce::Colour(0xffffffac)).isEmpty());
}

//==============================================================================
// Pop-up menus

TEST_F(FMLookAndFeelTest, IdealMenuItemSizeCountsCharactersOfTheText)
{
    const struct
    {
        const char* text;
        bool separator;
        int width, height;
    } cases[] = {{"Bajo slap", false, 156, 24},
                 {"X", false, 60, 24},
                 {"", true, 50, 8},
                 {"\xc3\x93rgano", false, 120, 24}}; // "Órgano": six characters in seven bytes
    // The expected text widths are 12 pixels per character plus 48: 9 characters give 156, and 6
    // give 120. Counting the bytes of the accented word would give 132 instead.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        int width = -1, height = -1;
        // The standard height of 40 passed here must not show in the result. Starting both outputs
        // at -1 reveals a call that leaves one unset.
        lnf.getIdealPopupMenuItemSize(juce::String::fromUTF8(c.text), c.separator, 40, width, height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

class MenuItemTest : public FMLookAndFeelTest
{
protected:
    juce::Image item(bool active, bool highlighted, bool ticked, bool separator = false)
    {
        return paintInto(200, 24,
                         [&](juce::Graphics& g)
                         {
                             lnf.drawPopupMenuItem(g, {0, 0, 200, 24}, separator, active, highlighted, ticked, false,
                                                   "Bajo slap", {}, nullptr, nullptr);
                         });
    }

    // The tick column: ">" is drawn at scale 2 from x = 9, its ink in columns 1..4 of the glyph.
    const juce::Rectangle<int> tickArea{9, 0, 14, 24};
    // From the tick's origin at x = 9, skipping one empty column at scale 2 gives 11, and four
    // inked columns give a width of 8. Seven rows make 14, centred in 24 from y = 5.
    const juce::Rectangle<int> tickInk{11, 5, 8, 14};
};

TEST_F(MenuItemTest, TickedItemShowsAnOrangeMarkOrABlackOneOnTheHoverBar)
{
    {
        SCOPED_TRACE("resting");
        const auto image = item(true, false, true);
        // A clipped image counts from its own corner, so the result is moved back by 9. Clipping
        // also keeps the item's text, which begins at 25, out of the box; the hovered case needs
        // this because mark and text are both black.
        EXPECT_EQ(boundsOf(image.getClippedImage(tickArea), orange).translated(9, 0), tickInk);
        EXPECT_EQ(boundsOf(image, juce::Colours::white).getX(), 25) << "the item text";
    }
    {
        SCOPED_TRACE("hovered");
        const auto image = item(true, true, true);
        // Row 2 is above the glyphs, which begin at row 5, so the text cannot hide the bar here.
        EXPECT_EQ(image.getPixelAt(100, 2), orange) << "the hover bar";
        EXPECT_EQ(image.getPixelAt(3, 12).getAlpha(), 0) << "the bar is inset by 5";
        EXPECT_EQ(boundsOf(image.getClippedImage(tickArea), juce::Colours::black).translated(9, 0), tickInk);
        EXPECT_EQ(boundsOf(image, juce::Colours::black).getRight(), 25 + 53 * 2) << "black text, no shadow";
    }
    {
        SCOPED_TRACE("not ticked");
        EXPECT_TRUE(inkBounds(item(true, false, false).getClippedImage(tickArea)).isEmpty());
    }
}

TEST_F(MenuItemTest, InactiveItemsAreGreyedAndGetNoBar)
{
    for (const bool highlighted : {false, true})
    {
        SCOPED_TRACE(highlighted);
        const auto image = item(false, highlighted, false);
        // Checked with and without the highlight flag: an inactive item must ignore it, while its
        // text still starts at the same x as an active one.
        EXPECT_EQ(image.getPixelAt(100, 2).getAlpha(), 0);
        EXPECT_EQ(boundsOf(image, greyedOut).getX(), 25);
    }
}

TEST_F(MenuItemTest, SeparatorIsOneLineAcrossTheMiddle)
{
    const auto image = paintInto(
        200, 8,
        [&](juce::Graphics& g) {
            lnf.drawPopupMenuItem(g, {0, 0, 200, 8}, true, true, false, false, false, {}, {}, nullptr, nullptr);
        });
    // The line is inset by 5 at both ends, leaving 190 of 200 pixels, and takes one row, 3, of the
    // eight.
    EXPECT_EQ(inkBounds(image), juce::Rectangle<int>(5, 3, 190, 1));
    EXPECT_EQ(image.getPixelAt(100, 3), juce::Colour(0xff7474ce));
}

TEST_F(FMLookAndFeelTest, SectionHeaderIsUpperCaseOrangeWithAnUnderline)
{
    const auto image = paintInto(200, 30,
                                 [&](juce::Graphics& g) {
                                     lnf.drawPopupMenuSectionHeader(g, {0, 0, 200, 30}, "bajos");
                                 });
    const auto text = boundsOf(image, orange);
    EXPECT_EQ(text.getX(), 8);
    EXPECT_EQ(text.getWidth(), 29 * 2) << "BAJOS at scale 2";
    const auto underline = image.getPixelAt(100, 28);
    // The underline is half transparent. JUCE stores ARGB pixels premultiplied by alpha, so
    // reading the colour back loses some precision; the three channel differences together may
    // reach 6.
    EXPECT_LE(std::abs(underline.getRed() - orange.getRed()) + std::abs(underline.getGreen() - orange.getGreen()) +
                  std::abs(underline.getBlue() - orange.getBlue()),
              6);
    EXPECT_NEAR(underline.getAlpha(), 128, 2);
}

TEST_F(FMLookAndFeelTest, MenuBackgroundIsBlackWithAFaintFrame)
{
    const auto image = paintInto(120, 80, [&](juce::Graphics& g) { lnf.drawPopupMenuBackground(g, 120, 80); });
    EXPECT_EQ(image.getPixelAt(60, 40), juce::Colours::black);
    // The frame is a faint light line over the black fill, so the pixel is opaque and dark grey,
    // not translucent.
    const auto frame = image.getPixelAt(0, 40);
    EXPECT_EQ(frame.getAlpha(), 255);
    EXPECT_NEAR(frame.getRed(), 0x40, 2);
}

} // namespace
