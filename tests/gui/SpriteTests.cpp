/*
 * Checks the sprites from the pixel level up. First the quantiser gets tiny hand-made images that
 * isolate its alpha cut-off, dithering and outline; then the eight rendered pictures are tested
 * for the properties the quantiser should give them; finally drawSprite's output is compared pixel
 * by pixel with a zoomed sprite over its shifted shadow. The expected channel levels are 0, 52,
 * 87, 116, 144, 172, 206 and 255.
 */
#include "GuiTestHelpers.h"

#include "style/retro/PixelText.h"
#include "style/retro/Sprites.h"

#include <gtest/gtest.h>

namespace
{
using gui_testing::paintInto;

// At 0.45 the alpha is about 115 of 255, the value the drawing test looks for wherever only shadow
// is visible.
const juce::Colour shelfShadow = juce::Colours::black.withAlpha(0.45f);

// A transparent image with a few pixels set, for driving the quantiser directly.
using Pixels = std::vector<std::pair<juce::Point<int>, juce::Colour>>;

juce::Image canvas(int width, int height, const Pixels& pixels)
{
    // The image is created cleared, so every pixel that is not listed is transparent and can
    // receive an outline.
    juce::Image image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    for (const auto& [position, colour] : pixels)
        image.setPixelAt(position.x, position.y, colour);
    return image;
}

juce::Image filled(int width, int height, juce::Colour colour)
{
    // With no clear pixel anywhere in the image there is no place for an outline, so these images
    // show the dithering alone.
    juce::Image image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    image.clear(image.getBounds(), colour);
    return image;
}

bool isClear(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getAlpha() == 0;
}

TEST(SpriteQuantiser, KeepsOnlyPixelsFromAlpha110)
{
    const std::pair<juce::uint8, bool> cases[] = {{0, false}, {60, false}, {109, false}, {110, true}, {255, true}};

    for (const auto& [alpha, kept] : cases)
    {
        SCOPED_TRACE(static_cast<int>(alpha));
        const auto result = quantiseSprite(canvas(5, 5, {{{2, 2}, juce::Colour(0xff3457ce).withAlpha(alpha)}}));

        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x)
            {
                // The pixel itself and its four direct neighbours. A kept pixel gives five opaque
                // ones, body and outline; a dropped pixel must leave no outline behind either.
                const bool centreOrRing = std::abs(x - 2) + std::abs(y - 2) <= 1;
                EXPECT_EQ(result.getPixelAt(x, y).getAlpha(), kept && centreOrRing ? 255 : 0) << x << ", " << y;
            }
    }
}

TEST(SpriteQuantiser, DithersEachChannelWithTheTwoByTwoMatrix)
{
    struct Case
    {
        int value;
        int expected[2][2]; // [y & 1][x & 1]
    };
    // A value between two levels goes up or down depending on its position. 60 rises to 87 only at
    // x = 0, y = 0; 100 rises to 116 there and at 1, 1; 200 falls to 172 only at x = 0, y = 1.
    // Exact levels such as 52 come back unchanged, as do both ends of the range.
    const Case cases[] = {
        {0, {{0, 0}, {0, 0}}},           {52, {{52, 52}, {52, 52}}},      {53, {{52, 52}, {52, 52}}},
        {60, {{87, 52}, {52, 52}}},      {100, {{116, 87}, {87, 116}}},   {130, {{144, 116}, {116, 144}}},
        {200, {{206, 206}, {172, 206}}}, {230, {{255, 206}, {206, 255}}}, {255, {{255, 255}, {255, 255}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        const auto v = static_cast<juce::uint8>(c.value);
        // Four by four pixels repeat the pattern twice each way, so the loop also checks that it
        // depends only on the lowest bit of x and y.
        const auto result = quantiseSprite(filled(4, 4, juce::Colour(v, v, v)));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
            {
                const auto level = static_cast<juce::uint8>(c.expected[y & 1][x & 1]);
                EXPECT_EQ(result.getPixelAt(x, y), juce::Colour(level, level, level)) << x << ", " << y;
            }
    }
}

TEST(SpriteQuantiser, ChannelsAreDitheredIndependently)
{
    // These are the values 60, 100 and 200 of the table above, one per channel, and each must give
    // the same level as it did in grey.
    const auto result = quantiseSprite(filled(2, 2, juce::Colour(60, 100, 200)));
    EXPECT_EQ(result.getPixelAt(0, 0), juce::Colour(87, 116, 206));
    EXPECT_EQ(result.getPixelAt(1, 0), juce::Colour(52, 87, 206));
    EXPECT_EQ(result.getPixelAt(0, 1), juce::Colour(52, 87, 172));
}

TEST(SpriteQuantiser, SoftPixelsAreBrightenedByTheirAlphaThenMadeOpaque)
{
    // Grey 100 at two-thirds alpha counts as 150.
    const auto result =
        quantiseSprite(filled(2, 2, juce::Colour(100, 100, 100).withAlpha(static_cast<juce::uint8>(170))));
    // 150 lies between 144 and 172 and rises only at 0, 0. Without the brightening, grey 100 would
    // give 116 here and 87 beside it.
    EXPECT_EQ(result.getPixelAt(0, 0), juce::Colour(172, 172, 172));
    EXPECT_EQ(result.getPixelAt(1, 0), juce::Colour(144, 144, 144));
    EXPECT_EQ(result.getPixelAt(1, 1), juce::Colour(144, 144, 144));
}

TEST(SpriteQuantiser, OutlineTakesItsColourFromTheFirstNeighbourFound)
{
    const juce::Colour red(0xffce3434), blue(0xff3434ce), green(0xff34ce34), white(0xffffffff);
    struct Case
    {
        const char* name;
        Pixels pixels;
        juce::uint32 expected;
    };
    // Darkened by 1 / 3.2, brightness × 0.6, then snapped: these all land on 0 or 52 per channel.
    const Case cases[] = {
        {"right before left", {{{3, 2}, red}, {{1, 2}, blue}}, 0xff340000},
        {"left before below", {{{1, 2}, blue}, {{2, 3}, green}}, 0xff000034},
        {"below before above", {{{2, 3}, green}, {{2, 1}, white}}, 0xff003400},
        {"above alone", {{{2, 1}, white}}, 0xff343434},
        {"diagonal does not count", {{{3, 3}, red}}, 0x00000000},
    };

    // Each of the first three cases sets two neighbours that are adjacent in the search order, so
    // together they fix it as right, left, below, above. For red, 206 / 3.2 x 0.6 is about 39 and
    // snaps to 52, while 52 becomes about 10 and snaps to 0.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto result = quantiseSprite(canvas(5, 5, c.pixels));
        EXPECT_EQ(result.getPixelAt(2, 2).getARGB(), c.expected);
    }
}

TEST(SpriteQuantiser, OutlineIsOnePixelWideAndStopsAtTheEdges)
{
    // The body touches the top and left edges, so part of its ring would lie outside the image.
    // Outline pixels must not grow outlines of their own, or 3, 0 and 0, 2 would be filled as
    // well.
    const auto result = quantiseSprite(canvas(6, 6, {{{0, 0}, juce::Colours::white}, {{1, 0}, juce::Colours::white}}));

    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
        {
            const bool body = y == 0 && x <= 1;
            const bool ring = (y == 0 && x == 2) || (y == 1 && x <= 1);
            const juce::uint32 expected = body ? 0xffffffff : ring ? 0xff343434 : 0;
            EXPECT_EQ(result.getPixelAt(x, y).getARGB(), expected) << x << ", " << y;
        }
}

// The order has to match the indices of render16. The names also become test names, so they must
// stay unique and made of plain letters.
const char* const spriteNames[] = {"bass", "keys", "trumpet", "violin", "notes", "bell", "drum", "bolt"};

bool sameImage(const juce::Image& a, const juce::Image& b)
{
    // Comparing the sizes first lets the loops use a's dimensions for both images.
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

class EverySprite : public ::testing::TestWithParam<int>
{
};

TEST_P(EverySprite, IsOpaquePaletteArtWithADarkRimOnAClearGround)
{
    // The parameter is the sprite's index.
    const auto sprite = render16(GetParam());
    ASSERT_EQ(sprite.getWidth(), 48);
    ASSERT_EQ(sprite.getHeight(), 48);

    int opaque = 0, clear = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
        {
            const auto colour = sprite.getPixelAt(x, y);
            if (colour.getAlpha() == 0)
            {
                ++clear;
                continue;
            }
            ++opaque;
            ASSERT_EQ(colour.getAlpha(), 255) << x << ", " << y;
            // Snapping a colour that is already in the palette must return it unchanged, so this
            // holds only for palette colours.
            ASSERT_EQ(retro::md9(colour), colour) << x << ", " << y;

            // A pixel touching the clear ground can only be outline, which is always dark.
            const bool onRim = (x > 0 && isClear(sprite, x - 1, y)) || (x < 47 && isClear(sprite, x + 1, y)) ||
                               (y > 0 && isClear(sprite, x, y - 1)) || (y < 47 && isClear(sprite, x, y + 1));
            if (onRim)
            {
                EXPECT_TRUE(colour.getRed() <= 52 && colour.getGreen() <= 52 && colour.getBlue() <= 52)
                    << x << ", " << y << " is " << colour.toDisplayString(true);
            }
        }

    // More than 460 of the 2304 pixels must be opaque and as many clear, so neither an empty
    // picture nor a filled square passes.
    EXPECT_GT(opaque, 48 * 48 / 5);
    EXPECT_GT(clear, 48 * 48 / 5);
}

// The end of the range is exclusive, giving indices 0 to 7, one for each name.
INSTANTIATE_TEST_SUITE_P(Sprites, EverySprite, ::testing::Range(0, 8),
                         [](const auto& test) { return std::string(spriteNames[test.param]); });

TEST(Sprites, EachIndexHasItsOwnPictureAndOthersAreTheBolt)
{
    std::vector<juce::Image> sprites;
    for (int i = 0; i < 8; ++i)
        sprites.push_back(render16(i));

    // Starting j after i compares each pair once, 28 in all.
    for (int i = 0; i < 8; ++i)
        for (int j = i + 1; j < 8; ++j)
            EXPECT_FALSE(sameImage(sprites[(size_t)i], sprites[(size_t)j]))
                << spriteNames[i] << " vs " << spriteNames[j];

    // Indices on both sides of the valid range fall back to the last picture instead of failing.
    for (int other : {-1, 8, 42})
        EXPECT_TRUE(sameImage(render16(other), sprites[7])) << other;
}

TEST(DrawSprite, CentresTheLargestWholeZoomOverAFlatShadow)
{
    struct Case
    {
        int index;
        juce::Rectangle<int> area;
        int imageSize;
        int zoom;
        juce::Point<int> origin;
    };
    // The zoom is the shorter side divided by 48, rounded down but at least 1. In the third case
    // 100 / 48 gives 2, so the picture is 96 wide and starts at x = 10 + (150 - 96) / 2 = 37 and y
    // = 20 + 2 = 22. In the last case half of the spare 47 rows rounds down to 23.
    const Case cases[] = {
        {0, {0, 0, 100, 100}, 100, 2, {2, 2}},
        {3, {0, 0, 40, 40}, 40, 1, {-4, -4}}, // too small: 1× and overhanging
        {5, {10, 20, 150, 100}, 170, 2, {37, 22}},
        {7, {5, 5, 200, 200}, 210, 4, {9, 9}},
        {6, {0, 0, 48, 95}, 100, 1, {0, 23}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(spriteNames[c.index]);
        const auto sprite = render16(c.index);
        const auto image = paintInto(c.imageSize, c.imageSize,
                                     [&](juce::Graphics& g) { retro::drawSprite(g, c.index, c.area, shelfShadow); });

        const int size = 48 * c.zoom;
        // Gives the sprite's colour at a position relative to its drawn corner, each source pixel
        // filling a block of zoom x zoom. The bounds test must come before the division, which
        // would round small negative positions to 0.
        const auto spriteAt = [&](int sx, int sy)
        {
            const bool inside = sx >= 0 && sy >= 0 && sx < size && sy < size;
            return inside ? sprite.getPixelAt(sx / c.zoom, sy / c.zoom) : juce::Colours::transparentBlack;
        };

        int shadowPixels = 0;
        for (int y = 0; y < c.imageSize; ++y)
            for (int x = 0; x < c.imageSize; ++x)
            {
                const auto actual = image.getPixelAt(x, y);
                const auto front = spriteAt(x - c.origin.x, y - c.origin.y);
                // The shadow is the same silhouette moved two sprite pixels right and down, so its
                // offset grows with the zoom: 2 pixels at zoom 1, 8 at zoom 4.
                const auto behind = spriteAt(x - c.origin.x - 2 * c.zoom, y - c.origin.y - 2 * c.zoom);
                // The picture lies over its shadow, so it is tested first; shadow is expected only
                // where the picture is clear.
                if (front.getAlpha() == 255)
                {
                    ASSERT_EQ(actual, front) << x << ", " << y;
                }
                else if (behind.getAlpha() == 255)
                {
                    ++shadowPixels;
                    ASSERT_NEAR(actual.getAlpha(), 115, 2) << x << ", " << y;
                    ASSERT_EQ(actual.getRed(), 0) << x << ", " << y;
                }
                else
                {
                    ASSERT_EQ(actual.getAlpha(), 0) << x << ", " << y;
                }
            }
        // Makes sure that the shadow branch was reached, since the loop alone would pass if no
        // pixel called for it.
        EXPECT_GT(shadowPixels, 0);
    }
}

TEST(DrawSprite, PaintsTheSameCachedPictureEveryTime)
{
    const auto paintOnce = [] {
        return paintInto(60, 60, [](juce::Graphics& g) { retro::drawSprite(g, 2, {0, 0, 60, 60}, shelfShadow); });
    };
    // Each call paints on a new image, so the second must reproduce the first exactly, with
    // nothing carried over from the earlier drawing.
    EXPECT_TRUE(sameImage(paintOnce(), paintOnce()));
}

} // namespace
