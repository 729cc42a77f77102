/*
 * Checks the drawn metalwork of the editor (rack handles, screws, lamps, chassis and compartments)
 * by painting each piece into an image and comparing pixels and ink bounds with expected values.
 * The handle and screw tests for the full editor size share one cached image, and the others paint
 * small images of their own. Comparisons allow a tolerance where antialiasing or gradients blur
 * the exact colour. The last test changes a global accent colour and has to put it back for
 * whatever runs after it.
 */
#include "GuiTestHelpers.h"

#include "style/KelvoChrome.h"
#include "style/KelvoColours.h"

#include <gtest/gtest.h>

namespace
{
using gui_testing::inkBounds;
using gui_testing::near;
using gui_testing::paintInto;

const juce::Colour handleFill(0xff0a0b10);
const juce::Colour groove(0xff1c1f2b);

// Painted on the first call and kept for the rest of the run, since several tests read this large
// image. It is handed out as const because a change made by one test would show up in the others.
const juce::Image& editorChrome()
{
    static const auto image = paintInto(1200, 780,
                                        [](juce::Graphics& g)
                                        {
                                            KelvoChrome::paintRackHandles(g, {0.0f, 0.0f, 1200.0f, 780.0f});
                                            KelvoChrome::paintCornerScrews(g, {0.0f, 0.0f, 1200.0f, 780.0f}, 12.0f);
                                        });
    return image;
}

TEST(KelvoChromeTest, HandlesShowTheirInnerHalfOnEachEdge)
{
    const auto& image = editorChrome();
    // Strips beside the edges, clear of the screws.
    const auto left = inkBounds(image.getClippedImage({0, 0, 11, 780}));
    EXPECT_EQ(left.getX(), 0);
    EXPECT_EQ(left.getRight(), 9) << "8 pixels and the outline's half pixel";
    EXPECT_EQ(left.getY(), 9);
    EXPECT_EQ(left.getBottom(), 772) << "the last groove hangs one row past the outline";

    // Bounds are relative to the clipped strip, so they are moved back by 1189 to compare in
    // editor coordinates. The right handle mirrors the left: 1200 - 9 = 1191.
    const auto right = inkBounds(image.getClippedImage({1189, 0, 11, 780})).translated(1189, 0);
    EXPECT_EQ(right.getX(), 1191);
    EXPECT_EQ(right.getRight(), 1200);
    EXPECT_EQ(right.getY(), left.getY());
    EXPECT_EQ(right.getBottom(), left.getBottom());

    // Row 12 is just above the first groove at 13, so it shows the plain fill.
    EXPECT_TRUE(near(image.getPixelAt(2, 12), handleFill));
    EXPECT_TRUE(near(image.getPixelAt(1197, 12), handleFill));
}

TEST(KelvoChromeTest, HandleCarries127GroovesEverySixPixels)
{
    const auto& image = editorChrome();
    // Two columns from each handle, at its outer and inner side, show that the grooves run across
    // its width.
    for (const auto x : {0, 4, 1195, 1199})
    {
        SCOPED_TRACE(x);
        int grooves = 0;
        // Each period is three groove rows and three fill rows. The loop covers (769 - 13) / 6 =
        // 126 full periods; the last groove, rows 769 to 771, is checked separately because no
        // fill follows it.
        for (int gy = 13; gy < 769; gy += 6)
        {
            for (int y = gy; y < gy + 3; ++y)
                EXPECT_TRUE(near(image.getPixelAt(x, y), groove)) << y;
            for (int y = gy + 3; y < gy + 6; ++y)
                EXPECT_TRUE(near(image.getPixelAt(x, y), handleFill)) << y;
            ++grooves;
        }
        EXPECT_EQ(grooves, 126);
        EXPECT_TRUE(near(image.getPixelAt(x, 771), groove)) << "the 127th groove, at 769";
        EXPECT_EQ(image.getPixelAt(x, 775).getAlpha(), 0) << "no groove at 775";
    }
}

TEST(KelvoChromeTest, ScrewsSitAtTheInsetCorners)
{
    const auto& image = editorChrome();
    // Upper left corners of the heads. A head is 13 pixels wide, so at the far side it starts at
    // 1200 - 12 - 13 = 1175, and at the bottom at 780 - 12 - 13 = 755.
    for (const auto corner :
         {juce::Point<int>(12, 12), juce::Point<int>(1175, 12), juce::Point<int>(12, 755), juce::Point<int>(1175, 755)})
    {
        SCOPED_TRACE(corner.toString());
        // Wide enough for the head and its outline, clear of the rack handles.
        const auto region = juce::Rectangle<int>(corner.x - 3, corner.y - 3, 19, 19);
        const auto head = inkBounds(image.getClippedImage(region), 100).translated(region.getX(), region.getY());
        EXPECT_EQ(head, juce::Rectangle<int>(corner.x, corner.y, 13, 13));

        // Lit from the upper left, with a dark cross slot through the middle.
        const auto upperLeft = image.getPixelAt(corner.x + 4, corner.y + 2);
        const auto lowerRight = image.getPixelAt(corner.x + 10, corner.y + 8);
        EXPECT_GT(upperLeft.getBrightness(), lowerRight.getBrightness() + 0.1f);
        EXPECT_LT(image.getPixelAt(corner.x + 6, corner.y + 6).getBrightness(),
                  image.getPixelAt(corner.x + 6, corner.y + 2).getBrightness());
    }
    EXPECT_EQ(inkBounds(image.getClippedImage({30, 30, 1140, 720})), juce::Rectangle<int>()) << "nothing else";
}

// Uses an area that doesn't start at the origin, which the editor-sized image can't test. The
// first head starts at (20 + 5, 10 + 5) and the last ends at (170 - 5, 90 - 5), so the ink spans
// 140 x 70.
TEST(KelvoChromeTest, ScrewInsetIsMeasuredFromTheAreaCorner)
{
    const auto image = paintInto(200, 100,
                                 [](juce::Graphics& g) {
                                     KelvoChrome::paintCornerScrews(g, {20.0f, 10.0f, 150.0f, 80.0f}, 5.0f);
                                 });
    EXPECT_EQ(inkBounds(image, 100), juce::Rectangle<int>(25, 15, 140, 70));
}

TEST(KelvoChromeTest, LedOfZeroSizeDrawsOnlyItsHalo)
{
    const auto colour = juce::Colour(0xffff2020);
    const auto image = paintInto(100, 100,
                                 [&](juce::Graphics& g) {
                                     KelvoChrome::paintLed(g, {50.0f, 50.0f, 0.0f, 0.0f}, colour);
                                 });
    const auto ink = inkBounds(image);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_TRUE(juce::Rectangle<int>(48, 48, 4, 4).contains(ink)) << ink.toString();
    for (int y = ink.getY(); y < ink.getBottom(); ++y)
        for (int x = ink.getX(); x < ink.getRight(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 30)
            {
                EXPECT_TRUE(near(image.getPixelAt(x, y).withAlpha(1.0f), colour, 10));
            }
}

// The lamp is 40 wide with its centre at (30, 30), so the highlight is expected at 10 + 0.35 * 40
// = 24 and 10 + 0.3 * 40 = 22. The sample at (43, 43) is about 18 pixels from the centre, close to
// the rim at 20. The halo adds 2 pixels on each side, hence 44 x 44.
TEST(KelvoChromeTest, LedIsAGlassBeadInsideAThinHalo)
{
    const auto colour = juce::Colour(0xff20ff40);
    const auto image = paintInto(60, 60,
                                 [&](juce::Graphics& g) {
                                     KelvoChrome::paintLed(g, {10.0f, 10.0f, 40.0f, 40.0f}, colour);
                                 });

    EXPECT_GT(image.getPixelAt(24, 22).getBrightness(), 0.9f) << "white highlight near (x + 0.35 w, y + 0.3 h)";
    EXPECT_LT(image.getPixelAt(24, 22).getSaturation(), 0.3f);
    EXPECT_TRUE(near(image.getPixelAt(35, 34), colour, 16)) << "the lamp colour itself 0.45 of the way out";
    EXPECT_LT(image.getPixelAt(43, 43).getBrightness(), image.getPixelAt(38, 38).getBrightness() - 0.05f)
        << "darkening towards the rim";
    EXPECT_TRUE(near(image.getPixelAt(30, 8).withAlpha(1.0f), colour, 6)) << "halo 1.5 px outside the lamp";
    EXPECT_EQ(image.getPixelAt(30, 5).getAlpha(), 0);
    EXPECT_EQ(inkBounds(image), juce::Rectangle<int>(8, 8, 44, 44));
}

TEST(KelvoChromeTest, ChassisIsDarkMetalWithAnEdge)
{
    const auto image = paintInto(300, 200,
                                 [](juce::Graphics& g) {
                                     KelvoChrome::paintChassisBackground(g, {0.0f, 0.0f, 300.0f, 200.0f}, 8.0f);
                                 });
    EXPECT_TRUE(near(image.getPixelAt(150, 0), juce::Colour(0xff2a2e3d), 10)) << "edge";
    EXPECT_TRUE(near(image.getPixelAt(20, 190), juce::Colour(0xff14161f), 3)) << "bottom, away from the sheen";
    EXPECT_GT(image.getPixelAt(20, 10).getBrightness(), image.getPixelAt(20, 190).getBrightness())
        << "lighter at the top";
    // Both samples are in the same row, so the change from top to bottom can't explain the
    // difference; only something that varies across the width can.
    EXPECT_GT(image.getPixelAt(130, 130).getBrightness(), image.getPixelAt(40, 130).getBrightness() + 0.02f)
        << "a sheen along the diagonal";
    EXPECT_LT(image.getPixelAt(0, 0).getAlpha(), 100) << "rounded corner";
}

TEST(KelvoChromeTest, ActiveCompartmentIsTintedWithTheAccent)
{
    // The accent is shared by the whole program and is read while painting, so it is set before
    // either image is drawn. Pure blue makes the tint easy to tell from the grey metal.
    const auto saved = KelvoColours::accentSecondary;
    KelvoColours::accentSecondary = juce::Colour(0xff0000ff);
    const auto draw = [](bool active)
    {
        return paintInto(
            200, 100,
            [&](juce::Graphics& g) {
                KelvoChrome::paintCompartment(g, {0.0f, 0.0f, 200.0f, 100.0f}, active, 6.0f);
            },
            juce::Colour(0xff14161f));
    };
    const auto active = draw(true);
    const auto idle = draw(false);
    // These checks are EXPECT and not ASSERT on purpose of the last line: a failed ASSERT would
    // return from the test at once and leave the blue accent in place for later tests.
    EXPECT_GT(active.getPixelAt(100, 50).getBlue(), idle.getPixelAt(100, 50).getBlue() + 15);
    EXPECT_GT(active.getPixelAt(100, 0).getBlue(), active.getPixelAt(100, 0).getRed() + 30) << "accent edge";
    EXPECT_TRUE(near(idle.getPixelAt(100, 99), juce::Colour(0xff2a2e3d), 12)) << "plain edge";
    KelvoColours::accentSecondary = saved;
}

} // namespace
