/*
 * Checks the background grid and the CRT overlay by painting each on a small image and sampling
 * single pixels, rows or columns. The grid is painted on a clear image, where any red belongs to a
 * line. The overlay has several layers, so its tests choose the ground and the sample points to
 * tell them apart: white shows the darkening by scanlines and vignette, black shows the glare.
 */
#include "GuiTestHelpers.h"

#include "style/retro/PixelText.h"
#include "style/retro/ScreenEffects.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using gui_testing::paintInto;

// The panel between the lines is black, so red above zero marks a line. The row must avoid the
// horizontal lines, which would light every column they cross.
std::set<int> litColumns(const juce::Image& image, int row)
{
    std::set<int> columns;
    for (int x = 0; x < image.getWidth(); ++x)
        if (image.getPixelAt(x, row).getRed() > 0)
            columns.insert(x);
    return columns;
}

std::set<int> litRows(const juce::Image& image, int column)
{
    std::set<int> rows;
    for (int y = 0; y < image.getHeight(); ++y)
        if (image.getPixelAt(column, y).getRed() > 0)
            rows.insert(y);
    return rows;
}

TEST(PaintGrid, LinesAreCentredInTheArea)
{
    struct Case
    {
        juce::Rectangle<float> area;
        float spacing;
        std::set<int> columns, rows;
        int quietRow, quietColumn; // clear of the other direction's lines
    };
    // The remainder left by the spacing is split between both sides. A width of 100 leaves 12 at a
    // spacing of 22, so the first column is 6; a height of 50 leaves 6, so the first row is 3. The
    // second case adds the area's origin of 10 and 4. In the last case nothing is left over, so
    // lines start on the edge itself, and one at 44 would fall outside.
    const Case cases[] = {
        {{0, 0, 100, 50}, 22, {6, 28, 50, 72, 94}, {3, 25, 47}, 10, 10},
        {{10, 4, 100, 50}, 22, {16, 38, 60, 82, 104}, {7, 29, 51}, 14, 20},
        {{0, 0, 24, 12}, 5, {2, 7, 12, 17, 22}, {1, 6, 11}, 3, 4},
        {{0, 0, 44, 44}, 22, {0, 22}, {0, 22}, 10, 10},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.area.toString().toStdString() + " every " + std::to_string(c.spacing));
        const auto image = paintInto(120, 60, [&](juce::Graphics& g) { retro::paintGrid(g, c.area, c.spacing, 0); });

        // Comparing whole sets also fixes the thickness: a line two pixels wide would add its
        // neighbour to the set.
        EXPECT_EQ(litColumns(image, c.quietRow), c.columns);
        EXPECT_EQ(litRows(image, c.quietColumn), c.rows);

        const auto line = image.getPixelAt(*c.columns.begin(), c.quietRow);
        EXPECT_EQ(line.getAlpha(), 255);
        EXPECT_NEAR(line.getRed(), 51, 1) << "white at 0.2 over black";

        EXPECT_EQ(gui_testing::inkBounds(image), c.area.toNearestInt()) << "an opaque panel, nothing outside";
        // One pixel in from the left edge is never a line column in these cases, even where a line
        // runs along the edge itself.
        EXPECT_EQ(image.getPixelAt(static_cast<int>(c.area.getX()) + 1, c.quietRow), juce::Colours::black);
    }
}

TEST(PaintGrid, RoundedCornersClipTheLines)
{
    const auto image = paintInto(100, 50, [](juce::Graphics& g) { retro::paintGrid(g, {0, 0, 100, 50}, 22, 14); });

    EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(6, 0).getAlpha(), 0) << "vertical line outside the corner";
    EXPECT_EQ(image.getPixelAt(0, 3).getAlpha(), 0) << "horizontal line outside the corner";
    // The same two lines, sampled away from the corners, are still drawn.
    EXPECT_GT(image.getPixelAt(6, 25).getRed(), 40);
    EXPECT_GT(image.getPixelAt(50, 3).getRed(), 40);
    EXPECT_EQ(image.getPixelAt(30, 10), juce::Colours::black);
}

// Rows of the given column that a CRT overlay darkens sharply against white.
std::set<int> scanlineRows(const juce::Image& image, int column)
{
    // The cut-off of 205 is for a white ground and a column near the middle, where the vignette
    // has to be weak enough to leave the rows between scanlines above it.
    std::set<int> rows;
    for (int y = 0; y < image.getHeight(); ++y)
        if (image.getPixelAt(column, y).getRed() < 205)
            rows.insert(y);
    return rows;
}

TEST(PaintCrt, ScanlinesEveryThirdRowFromTheSecond)
{
    // Rows count from the top of the area, not of the image: an area starting at 5 has its first
    // scanline at 6. The last area covers rows 2 to 4, so only 3 fits.
    const std::pair<juce::Rectangle<float>, std::set<int>> cases[] = {
        {{0, 0, 40, 10}, {1, 4, 7}},
        {{0, 5, 40, 10}, {6, 9, 12}},
        {{0, 2, 40, 3}, {3}},
    };

    for (const auto& [area, rows] : cases)
    {
        SCOPED_TRACE(area.toString().toStdString());
        const auto image = paintInto(
            40, 20, [&](juce::Graphics& g) { retro::paintCrt(g, area, 0); }, juce::Colours::white);
        EXPECT_EQ(scanlineRows(image, 20), rows);
    }
}

TEST(PaintCrt, VignetteDarkensTheCornersAndLeavesTheCentre)
{
    const auto image = paintInto(
        60, 60,
        [](juce::Graphics& g) {
            retro::paintCrt(g, {0, 0, 60, 60}, 0);
        },
        juce::Colours::white);

    // Row 30 is not a scanline and lies below the glare.
    EXPECT_NEAR(image.getPixelAt(30, 30).getRed(), 255, 2);
    // 0.45 black at the corner, lifted a little by the glare at the top.
    EXPECT_NEAR(image.getPixelAt(0, 0).getRed(), 147, 6);
    // Without glare at the bottom, the corner shows the vignette alone: 255 x 0.55 is about 140.
    // Row 59 is not a scanline either.
    EXPECT_NEAR(image.getPixelAt(59, 59).getRed(), 140, 6);
}

TEST(PaintCrt, GlareFadesOverTheTopFortyFivePercent)
{
    const auto image = paintInto(
        60, 60,
        [](juce::Graphics& g) {
            retro::paintCrt(g, {0, 0, 60, 60}, 0);
        },
        juce::Colours::black);

    // On black only a lightening layer can raise the red. The glare covers 0.45 x 60 = 27 rows, so
    // row 13, about halfway down, has roughly half the value of the top row.
    EXPECT_NEAR(image.getPixelAt(30, 0).getRed(), 15, 2);
    EXPECT_NEAR(image.getPixelAt(30, 13).getRed(), 8, 2);
    for (int y = 28; y < 60; ++y)
        EXPECT_EQ(image.getPixelAt(30, y).getRed(), 0) << y;
}

TEST(PaintCrt, StaysInsideTheRoundedArea)
{
    const auto image = paintInto(
        60, 30,
        [](juce::Graphics& g) {
            retro::paintCrt(g, {5, 5, 40, 20}, 8);
        },
        juce::Colours::white);

    // Row 6 is the area's second row and so a scanline. It must leave the pixel in the rounded
    // corner untouched but darken the middle; the last two points lie above and to the right of
    // the area.
    EXPECT_EQ(image.getPixelAt(5, 6), juce::Colours::white) << "scanline cut off by the corner";
    EXPECT_LT(image.getPixelAt(25, 6).getRed(), 205);
    EXPECT_EQ(image.getPixelAt(25, 3), juce::Colours::white);
    EXPECT_EQ(image.getPixelAt(50, 15), juce::Colours::white);
}

} // namespace
