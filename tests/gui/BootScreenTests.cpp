/*
 * Renders retro::BootScreen into images at chosen times and measures the pixels, then drives its
 * life cycle through advanceTo and mouseDown without waiting for real time. The comments give time
 * as t, the fraction of the 2000 ms run, so 1400 ms is t = 0.7. Layout tests cut the image into
 * slices with bandsFor and box the bright pixels with inkWithin; their coordinates hold only for
 * the 1200 x 780 size. Tests that end or fade the splash hold a ScopedFreshRun, because
 * alreadyShown is shared by the whole test program.
 */
#include "GuiTestHelpers.h"

#include "style/retro/BootScreen.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

namespace
{
using gui_testing::clickAt;
using gui_testing::paintInto;

constexpr int editorWidth = 1200, editorHeight = 780;

juce::Image solidLogo()
{
    // The image is 64 pixels wide but is expected to cover 140 on screen, so the layout test also
    // covers the scaling.
    juce::Image logo(juce::Image::ARGB, 64, 64, true);
    logo.clear(logo.getBounds(), juce::Colours::red); // only the alpha counts
    return logo;
}

// Every pixel either fully opaque or fully clear at random, so each cell of a coarse copy is one or the other.
juce::Image speckledLogo()
{
    // The size matches the logo's size on screen, so once it is sharp one source pixel lands on
    // one screen pixel. The fixed seed below gives the same speckle on every run.
    juce::Image logo(juce::Image::ARGB, 140, 140, true);
    juce::Random random(2612);
    for (int y = 0; y < 140; ++y)
        for (int x = 0; x < 140; ++x)
            logo.setPixelAt(x, y, random.nextBool() ? juce::Colours::white : juce::Colours::transparentBlack);
    return logo;
}

juce::Image renderAt(const retro::BootScreen& screen, double elapsedMs)
{
    // The image takes the component's size, so setSize has to come before any call.
    return paintInto(screen.getWidth(), screen.getHeight(), [&](juce::Graphics& g) { screen.paintAt(g, elapsedMs); });
}

// Text and logo stand well above the grid (white at 0.2, about 0.36 where two lines cross), even under
// scanlines and vignette.
bool isInk(juce::Colour c)
{
    // Taking the brightest channel lets orange count as well as white. The limit of 110 leaves
    // room above the grid's brightest points, about 0.36 * 255 = 92.
    return juce::jmax(c.getRed(), c.getGreen(), c.getBlue()) > 110;
}

bool isLavender(juce::Colour c)
{
    // The margin over red keeps white text out, since its red and blue are nearly equal.
    return c.getBlue() > 110 && c.getBlue() > c.getRed() + 25;
}

juce::Rectangle<int> inkWithin(const juce::Image& image, juce::Rectangle<int> region)
{
    juce::Rectangle<int> bounds;
    // The first bright pixel starts the box and later ones widen it. With no ink the result stays
    // empty, which callers use as the sign that an element is not drawn.
    for (int y = region.getY(); y < region.getBottom(); ++y)
        for (int x = region.getX(); x < region.getRight(); ++x)
            if (isInk(image.getPixelAt(x, y)))
                bounds = bounds.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1)
                                          : bounds.getUnion(juce::Rectangle<int>(x, y, 1, 1));
    return bounds;
}

// Horizontal slices of the 1200 x 780 splash that each hold one element, given the top of the text block.
struct Bands
{
    juce::Rectangle<int> logo, brand, title, features;
};

Bands bandsFor(int textTop)
{
    // The three text slices touch without overlapping: for textTop 380 they cover rows 385 to 441,
    // 442 to 484 and 485 to 519. The logo slice is fixed, and without a logo the text moves up
    // into it, so it is only of use when there is one.
    return {{0, 225, editorWidth, 160},
            {0, textTop + 5, editorWidth, 57},
            {0, textTop + 62, editorWidth, 43},
            {0, textTop + 105, editorWidth, 35}};
}

// A first start of the program for the length of a test; afterwards the other tests' editors open
// without the splash again, as the test program set them up.
struct ScopedFreshRun
{
    ScopedFreshRun() { retro::BootScreen::alreadyShown = false; }
    ~ScopedFreshRun() { retro::BootScreen::alreadyShown = previous; }
    // Members are initialised before the constructor's body runs, so this holds the old flag
    // before the body clears it.
    const bool previous = retro::BootScreen::alreadyShown;
};
} // namespace

TEST(BootScreen, LaysOutLogoAndTextAt1200x780)
{
    struct Case
    {
        const char* name;
        juce::Image logo;
        int textTop; // where the column continues below the logo
        juce::Rectangle<int> logoInk;
    };
    // The logo is centred at (1200 - 140) / 2 = 530, and its bottom edge, 240 + 140 = 380, is
    // where the text begins. Without a logo the text starts at 240 instead.
    const Case cases[] = {
        {"with logo", solidLogo(), 380, {530, 240, 140, 140}},
        {"without logo", juce::Image(), 240, {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        retro::BootScreen screen(c.logo);
        screen.setSize(editorWidth, editorHeight);
        const auto image = renderAt(screen, 1400.0); // t = 0.7: everything shown, logo sharp, features lit

        const auto bands = bandsFor(c.textTop);
        // At t = 0.64 the lilac features line is blinked off, so lavender can only be the logo.
        const auto blinkedOff = renderAt(screen, 1280.0);
        int lavender = 0;
        // The whole image is searched, not just the logo's slice, so a stray logo pixel anywhere
        // fails the case without a logo.
        for (int y = 0; y < editorHeight; ++y)
            for (int x = 0; x < editorWidth; ++x)
                lavender += isLavender(blinkedOff.getPixelAt(x, y)) ? 1 : 0;
        if (c.logoInk.isEmpty())
            EXPECT_EQ(lavender, 0);
        else
            EXPECT_EQ(inkWithin(image, bands.logo), c.logoInk);

        // Centred in the 520-wide column at x = 340; the brand box starts 14 below the logo.
        EXPECT_EQ(inkWithin(image, bands.brand), juce::Rectangle<int>(441, c.textTop + 17, 318, 42));
        // The boxes are centred in the editor: 484 + 231 / 2 = 599.5 here, and 379 + 442 / 2 = 600
        // for the features.
        EXPECT_EQ(inkWithin(image, bands.title), juce::Rectangle<int>(484, c.textTop + 76, 231, 21));
        EXPECT_EQ(inkWithin(image, bands.features), juce::Rectangle<int>(379, c.textTop + 110, 442, 14));
    }

    retro::BootScreen screen(solidLogo());
    screen.setSize(editorWidth, editorHeight);
    const auto image = renderAt(screen, 1400.0);
    // The brand and title points lie just inside the top left corners of their ink, (441, 397) and
    // (484, 456), where a stroke is expected. A change of font or layout means choosing them
    // again.
    const auto logo = image.getPixelAt(600, 300), brand = image.getPixelAt(443, 399),
               title = image.getPixelAt(485, 458);
    EXPECT_TRUE(isLavender(logo));
    EXPECT_NEAR(brand.getRed(), brand.getBlue(), 4) << "white";
    EXPECT_GT(title.getRed(), title.getBlue() + 80) << "orange";
    EXPECT_EQ(image.getPixelAt(5, 5).getAlpha(), 255) << "the splash covers everything";
}

TEST(BootScreen, LogoSharpensFromCoarseBlocks)
{
    struct Case
    {
        double elapsedMs;
        int cell; // pixels per block of the 140 x 140 logo
    };
    // Each cell size divides 140, giving 5, 10 and 28 blocks a side, so the loops below never meet
    // a partial block.
    const Case cases[] = {{0.0, 28}, {400.0, 14}, {700.0, 5}};

    retro::BootScreen screen(speckledLogo());
    screen.setSize(editorWidth, editorHeight);
    const auto lit = [](juce::Colour c) { return c.getBlue() > 110; };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.elapsedMs);
        const auto image = renderAt(screen, c.elapsedMs);
        int litBlocks = 0, darkBlocks = 0, mixedBlocks = 0;
        for (int by = 0; by < 140; by += c.cell)
            for (int bx = 0; bx < 140; bx += c.cell)
            {
                // A block with no lit pixel is dark, one with all cell * cell lit is lit, and
                // anything between is mixed, which would mean that the blocks are smaller than
                // expected or out of line with (530, 240).
                int count = 0;
                for (int y = 0; y < c.cell; ++y)
                    for (int x = 0; x < c.cell; ++x)
                        count += lit(image.getPixelAt(530 + bx + x, 240 + by + y)) ? 1 : 0;
                (count == 0 ? darkBlocks : count == c.cell * c.cell ? litBlocks : mixedBlocks)++;
            }
        EXPECT_EQ(mixedBlocks, 0);
        // Both kinds must occur, because a blank or a solid logo would also have no mixed blocks.
        EXPECT_GT(litBlocks, 0);
        EXPECT_GT(darkBlocks, 0);
    }

    // From t = 0.45 on the logo is drawn pixel for pixel: most 2 x 2 blocks of a speckle are mixed.
    const auto sharp = renderAt(screen, 1000.0);
    // Four random pixels are all alike in 2 of 16 cases, so about 7/8 of the 4900 blocks should be
    // mixed, some 4290. The limit of 2450 leaves a wide margin.
    int mixed = 0;
    for (int y = 0; y < 140; y += 2)
        for (int x = 0; x < 140; x += 2)
        {
            const int count =
                (lit(sharp.getPixelAt(530 + x, 240 + y)) ? 1 : 0) + (lit(sharp.getPixelAt(531 + x, 240 + y)) ? 1 : 0) +
                (lit(sharp.getPixelAt(530 + x, 241 + y)) ? 1 : 0) + (lit(sharp.getPixelAt(531 + x, 241 + y)) ? 1 : 0);
            mixed += (count != 0 && count != 4) ? 1 : 0;
        }
    EXPECT_GT(mixed, 70 * 70 / 2);
}

TEST(BootScreen, GridFadesInOverTheFirstThird)
{
    struct Case
    {
        double elapsedMs;
        double opacity;
    };
    // The opacity rises as 3 * t up to 1: at 200 ms t is 0.1, which gives 0.3, and 667 ms is just
    // past the third.
    const Case cases[] = {{0.0, 0.0}, {200.0, 0.3}, {400.0, 0.6}, {667.0, 1.0}, {1200.0, 1.0}};

    retro::BootScreen screen(juce::Image{});
    screen.setSize(editorWidth, editorHeight);
    // A vertical grid line at x = 226 (6 + 22 k) against its dark neighbour, on a row clear of scanlines.
    const auto contrast = [&](double elapsedMs)
    {
        const auto image = renderAt(screen, elapsedMs);
        return image.getPixelAt(226, 102).getRed() - image.getPixelAt(227, 102).getRed();
    };
    // Dividing by the contrast of the finished grid at the same two pixels cancels the dimming
    // there, so the cases can state plain opacities. It is asserted to be well above zero because
    // it is the divisor.
    const double full = contrast(1999.0);
    ASSERT_GT(full, 30.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.elapsedMs);
        EXPECT_NEAR(contrast(c.elapsedMs) / full, c.opacity, 0.06);
    }
}

TEST(BootScreen, PaintShowsTheTimeSinceConstruction)
{
    retro::BootScreen screen(speckledLogo());
    screen.setSize(editorWidth, editorHeight);
    // The snapshot goes through the component's own paint and so depends on the real clock. It is
    // taken before the other rendering so that as little time as possible has passed since
    // construction.
    const auto now = screen.createComponentSnapshot(screen.getLocalBounds(), false);
    const auto start = renderAt(screen, 0.0);

    const auto lit = [](const juce::Image& image, int x, int y) { return image.getPixelAt(x, y).getBlue() > 110; };
    // Lit states are compared instead of exact colours, since the grid may already have brightened
    // a little in the snapshot.
    int differing = 0;
    for (int y = 240; y < 380; ++y)
        for (int x = 530; x < 670; ++x)
            differing += lit(now, x, y) != lit(start, x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0) << "still the coarsest logo";
    EXPECT_TRUE(inkWithin(now, bandsFor(380).brand).isEmpty()) << "no brand yet";
}

TEST(BootScreen, BrandWipesDownward)
{
    struct Case
    {
        double elapsedMs;
        int lastRow; // bottom row of the brand's ink, -1 for none
    };
    // The rows count from 394, so 25 of them end at 394 + 25 - 1 = 418. The counts fit a wipe from
    // t = 0.3 to 0.45: at 0.38, 0.08 / 0.15 * 48 is 25.6, cut to 25.
    const Case cases[] = {
        {600.0, -1},   // t = 0.3: not started
        {760.0, 418},  // 25 of 48 rows uncovered from y = 394
        {840.0, 431},  // 38 rows
        {1000.0, 438}, // complete: the glyphs end at 397 + 42 - 1
    };

    retro::BootScreen screen(solidLogo());
    screen.setSize(editorWidth, editorHeight);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.elapsedMs);
        const auto ink = inkWithin(renderAt(screen, c.elapsedMs), bandsFor(380).brand);
        if (c.lastRow < 0)
        {
            EXPECT_TRUE(ink.isEmpty());
            continue;
        }
        // A fixed top edge and the full width at every stage show that the text is uncovered in
        // place and does not slide or grow.
        EXPECT_EQ(ink.getY(), 397);
        EXPECT_EQ(ink.getBottom() - 1, c.lastRow);
        EXPECT_EQ(ink.getWidth(), 318);
    }
}

TEST(BootScreen, SecondLineAppearsAndFeaturesBlink)
{
    struct Case
    {
        double elapsedMs;
        bool title, features;
    };
    // The blink's phase is the fraction of 6 * t: at 0.78 that is 4.68, so 0.68. Lit cases go up
    // to 0.4 and dark ones start at 0.68, so the switch may lie anywhere between. The title's
    // start is exclusive, as it is still absent at exactly 0.5.
    const Case cases[] = {
        {1000.0, false, false}, // t = 0.5
        {1020.0, true, false},  // 0.51
        {1240.0, true, false},  // 0.62: not yet
        {1280.0, true, false},  // 0.64: fmod(3.84, 1) = 0.84, in the dark part of the blink
        {1360.0, true, true},   // 0.68: 0.08
        {1400.0, true, true},   // 0.7: 0.2
        {1560.0, true, false},  // 0.78: 0.68
        {1800.0, true, true},   // 0.9: 0.4
        {1900.0, true, false},  // 0.95: 0.7
    };

    retro::BootScreen screen(solidLogo());
    screen.setSize(editorWidth, editorHeight);
    const auto bands = bandsFor(380);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.elapsedMs);
        const auto image = renderAt(screen, c.elapsedMs);
        EXPECT_EQ(!inkWithin(image, bands.title).isEmpty(), c.title);
        EXPECT_EQ(!inkWithin(image, bands.features).isEmpty(), c.features);
    }
}

TEST(BootScreen, FadesOutOverTheLastStretch)
{
    struct Case
    {
        double elapsedMs;
        float alpha;
    };
    // The fade runs over the last 0.18 of t, with alpha (1 - t) / 0.18: at 1820 ms, 0.09 / 0.18 =
    // 0.5, and at 1982 ms, 0.009 / 0.18 = 0.05.
    const Case cases[] = {{0.0, 1.0f}, {1000.0, 1.0f}, {1640.0, 1.0f}, {1820.0, 0.5f}, {1982.0, 0.05f}};

    ScopedFreshRun run;
    retro::BootScreen screen(solidLogo());
    // Components start out hidden, and a hidden splash does not run to its end. No size is needed,
    // since only the alpha is read.
    screen.setVisible(true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.elapsedMs);
        screen.advanceTo(c.elapsedMs);
        EXPECT_NEAR(screen.getAlpha(), c.alpha, 0.01f);
        EXPECT_TRUE(screen.isVisible());
    }
}

TEST(BootScreen, StartsItsSixteenMillisecondTimer)
{
    ScopedFreshRun run;
    retro::BootScreen screen(solidLogo());
    // The timer has to run from construction, before the splash is given a size or made visible.
    EXPECT_TRUE(screen.isTimerRunning());
    EXPECT_EQ(screen.getTimerInterval(), 16);
    EXPECT_FALSE(screen.onDone);
}

TEST(BootScreen, EndsAfterTwoSecondsAndReportsOnce)
{
    ScopedFreshRun run;
    retro::BootScreen screen(solidLogo());
    int done = 0;
    screen.onDone = [&] { ++done; };
    screen.setVisible(true);

    // One millisecond short of the end nothing may have happened yet, neither the callback nor the
    // shared flag; 2000 itself already counts as the end.
    screen.advanceTo(1999.0);
    EXPECT_TRUE(screen.isVisible());
    EXPECT_EQ(done, 0);
    EXPECT_FALSE(retro::BootScreen::alreadyShown);

    screen.advanceTo(2000.0);
    EXPECT_FALSE(screen.isVisible());
    EXPECT_FALSE(screen.isTimerRunning());
    EXPECT_TRUE(retro::BootScreen::alreadyShown);
    EXPECT_EQ(done, 1);

    // Once it has ended, a late timer step and a late click must both be ignored, or the owner
    // would be told twice.
    screen.advanceTo(2100.0);
    screen.mouseDown(clickAt(screen, {10, 10}));
    EXPECT_EQ(done, 1);
}

TEST(BootScreen, ClickSkipsAtOnceAndOnlyOnce)
{
    ScopedFreshRun run;
    retro::BootScreen screen(solidLogo());
    screen.setSize(editorWidth, editorHeight);
    int done = 0;
    screen.onDone = [&]
    {
        ++done;
        // Checked inside the callback, because a check after the click could not tell whether
        // hiding came before or after the call.
        EXPECT_FALSE(screen.isVisible()) << "hidden before the owner hears of it";
    };
    screen.setVisible(true);

    // No time has been advanced, so this shows that a click works without waiting for any stage of
    // the animation.
    screen.mouseDown(clickAt(screen, {600, 390}));
    EXPECT_FALSE(screen.isVisible());
    EXPECT_FALSE(screen.isTimerRunning());
    EXPECT_TRUE(retro::BootScreen::alreadyShown);
    EXPECT_EQ(done, 1);

    screen.mouseDown(clickAt(screen, {600, 390}));
    screen.advanceTo(2500.0);
    EXPECT_EQ(done, 1);
}

TEST(BootScreen, EndsQuietlyWithoutCallbackAndOnlyWhileVisible)
{
    ScopedFreshRun run;
    retro::BootScreen hidden(solidLogo());
    hidden.advanceTo(2000.0);
    // This has to be checked before the second splash ends, because that one sets the same shared
    // flag.
    EXPECT_FALSE(retro::BootScreen::alreadyShown) << "a splash nobody saw has not been shown";

    retro::BootScreen shown(solidLogo());
    shown.setVisible(true);
    // onDone is left empty here, and calling an empty std::function throws, so the splash has to
    // test it before the call.
    shown.mouseDown(clickAt(shown, {1, 1}));
    EXPECT_FALSE(shown.isVisible());
    EXPECT_TRUE(retro::BootScreen::alreadyShown);
}
