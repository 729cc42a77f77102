/*
 * Checks layout, mouse and key handling, and painting of the cartridge shelf by calling its event
 * handlers directly and reading pixels from images it paints. Each test builds its own fixture
 * from the factory presets, so the expected numbers depend on the order, family names and sound
 * counts of those presets. The shelf has two views: the overview, where getOpenFamily() is -1, and
 * the list of one opened family. Hover codes depend on the view: 0 to 7 is a cartridge, 1000 + n
 * is the n-th sound counted from zero, -2 the back link, -100 the close mark and -1 nothing. Picks
 * and close requests come back through callbacks that the fixture records.
 */
#include "GuiTestHelpers.h"

#include "engine/FactoryPresets.h"
#include "style/retro/CartridgeShelf.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using gui_testing::paintInto;
using Shelf = retro::CartridgeShelf;
using Lines = std::vector<juce::Rectangle<int>>;

// The families as the editor groups them: consecutive programs with the same family string.
juce::Array<Shelf::Family> factoryFamilies()
{
    // Only neighbours are merged: a family string that came back after a different one would start
    // a second entry. The tests rely on eight entries, with programs 0 to 6 in the first and 7 to
    // 12 in the second.
    juce::Array<Shelf::Family> families;
    for (int p = 0; p < factory::numPresets; ++p)
    {
        const auto family = juce::String::fromUTF8(factory::presets[p].family);
        // The empty check has to come first, because for the first preset there is no last entry
        // to compare with. After this step the list has an entry, so the lookups below it are
        // valid.
        if (families.isEmpty() || families.getReference(families.size() - 1).name != family)
            families.add({family, {}, {}});
        families.getReference(families.size() - 1).programs.add(p);
        families.getReference(families.size() - 1)
            .names.add(juce::String::fromUTF8(factory::presets[p].sound.name.c_str()));
    }
    return families;
}

// Owns a shelf and records what it reports. Both callbacks capture this, so a fixture has to stay
// at one address for as long as its shelf can call back.
struct ShelfFixture
{
    explicit ShelfFixture(int width = 1200, int height = 780)
        : shelf(factoryFamilies(), [this](int program) { picks.push_back(program); })
    {
        shelf.setSize(width, height);
        shelf.onClose = [this] { ++closes; };
    }

    // Coordinates are relative to the shelf. They may lie outside it, as in the tests that pass x
    // = 1300 to mouseExit on a shelf 1200 wide.
    juce::MouseEvent at(int x, int y)
    {
        return gui_testing::clickAt(shelf, {static_cast<float>(x), static_cast<float>(y)});
    }

    void move(int x, int y) { shelf.mouseMove(at(x, y)); }
    // Sends the press alone, with no move before it, so the shelf has to find its target from the
    // event's own position rather than from an earlier hover.
    void click(int x, int y) { shelf.mouseDown(at(x, y)); }
    // Call this from the overview only. Once a family is open, the centre of its box is the big
    // cartridge, and clicking that goes back to the overview instead.
    void open(int family) { click(shelf.boxRect(family).getCentreX(), shelf.boxRect(family).getCentreY()); }

    // The time is passed in rather than read from a clock, so two renders of the same state can be
    // compared pixel by pixel. Tests that don't care about the animation all get time zero.
    juce::Image render(double nowMs = 0.0) const
    {
        return paintInto(shelf.getWidth(), shelf.getHeight(), [&](juce::Graphics& g) { shelf.paintAt(g, nowMs); });
    }

    // These two are declared before the shelf because its callbacks write to them: members are
    // built in order of declaration and destroyed in reverse, so they outlive the shelf.
    std::vector<int> picks;
    int closes = 0;
    Shelf shelf;
};

// Looks at red alone, which white and yellow text both have in plenty. A pure blue or green pixel
// would count as dark.
bool bright(juce::Colour c)
{
    return c.getRed() > 80; // text over the navy band or the black background; grid lines stay near 60
}

// One box per run of rows that hold bright pixels inside the region.
std::vector<juce::Rectangle<int>> textLines(const juce::Image& image, juce::Rectangle<int> region)
{
    // Boxes are in image coordinates, not relative to the region. One row without bright pixels
    // ends a line, so an accent separated from its letter by an empty row would be counted as a
    // line of its own.
    std::vector<juce::Rectangle<int>> lines;
    bool inLine = false;
    for (int y = region.getY(); y < region.getBottom(); ++y)
    {
        // -1 means no bright pixel has been seen in this row yet. The first one fixes the left
        // edge and each later one moves the right edge, so gaps between letters don't split a row.
        int left = -1, right = -1;
        for (int x = region.getX(); x < region.getRight(); ++x)
            if (bright(image.getPixelAt(x, y)))
            {
                left = left < 0 ? x : left;
                right = x;
            }
        if (left < 0)
        {
            inLine = false;
            continue;
        }
        const juce::Rectangle<int> row(left, y, right - left + 1, 1);
        if (!inLine)
            lines.push_back(row);
        else
            lines.back() = lines.back().getUnion(row);
        inLine = true;
    }
    return lines;
}

// Smallest rectangle that holds all differing pixels, or an empty one when the images match. The
// loops follow the size of the first image, so both are expected to be equally large.
juce::Rectangle<int> difference(const juce::Image& a, const juce::Image& b)
{
    juce::Rectangle<int> bounds;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                bounds = bounds.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1)
                                          : bounds.getUnion(juce::Rectangle<int>(x, y, 1, 1));
    return bounds;
}
} // namespace

TEST(CartridgeShelf, StartsOnTheShelfWithNothingMarked)
{
    ShelfFixture f;
    EXPECT_EQ(f.shelf.getOpenFamily(), -1);
    EXPECT_EQ(f.shelf.getHover(), -1);
    EXPECT_EQ(f.shelf.current, -1);
    EXPECT_TRUE(f.shelf.getWantsKeyboardFocus());

    // Built without the fixture, which assigns onClose itself, to show that a new shelf has no
    // close handler.
    Shelf bare(factoryFamilies(), [](int) {});
    EXPECT_FALSE(bare.onClose);
}

TEST(CartridgeShelf, ShelfViewPlacesEightCartridgesInTwoRows)
{
    struct Case
    {
        int width, height, family;
        juce::Rectangle<int> box;
    };
    // The boxes are 18 pixels apart in both directions and the four columns are centred. At 1200 x
    // 780 the pitch is 244 + 18 = 262, so family 5, second in the lower row, starts at 85 + 262 =
    // 347 and 58 + 339 + 18 = 415. The margins agree: 4 * 244 + 3 * 18 = 1030 leaves 85 on either
    // side.
    const Case cases[] = {
        {1200, 780, 0, {85, 58, 244, 339}},   {1200, 780, 3, {871, 58, 244, 339}},
        {1200, 780, 5, {347, 415, 244, 339}}, {1200, 780, 7, {871, 415, 244, 339}},
        {800, 600, 0, {33, 70, 170, 237}},    {800, 600, 5, {221, 325, 170, 237}},  // width-bound
        {1200, 500, 0, {287, 58, 143, 199}},  {1200, 500, 5, {448, 275, 143, 199}}, // height-bound
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height) + " family " + juce::String(c.family));
        ShelfFixture f(c.width, c.height);
        EXPECT_EQ(f.shelf.boxRect(c.family), c.box);
    }
}

TEST(CartridgeShelf, FamilyViewShowsOneCartridgeAndTheList)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> box, backLink, firstSound, thirdSound;
    };
    // Rows are 30 high and 34 apart, so the third sound is at 100 + 2 * 34 = 168. The list is 520
    // wide in the large window, while in the small one it ends 30 pixels before the right edge:
    // 286 + 484 = 770.
    const Case cases[] = {
        {1200, 780, {30, 153, 363, 505}, {414, 66, 520, 30}, {414, 100, 520, 30}, {414, 168, 520, 30}},
        {800, 600, {30, 152, 235, 327}, {286, 66, 484, 30}, {286, 100, 484, 30}, {286, 168, 484, 30}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height));
        ShelfFixture f(c.width, c.height);
        f.open(2);
        ASSERT_EQ(f.shelf.getOpenFamily(), 2);
        EXPECT_EQ(f.shelf.boxRect(2), c.box);
        // Empty boxes keep the hidden cartridges from being hit while the list is shown.
        for (int other : {0, 1, 3, 7})
            EXPECT_TRUE(f.shelf.boxRect(other).isEmpty()) << other;
        EXPECT_EQ(f.shelf.itemRect(0), c.backLink);
        EXPECT_EQ(f.shelf.itemRect(1), c.firstSound);
        EXPECT_EQ(f.shelf.itemRect(3), c.thirdSound);
    }
}

TEST(CartridgeShelf, HoverFollowsTheMouseInBothViews)
{
    struct Case
    {
        int x, y, hover;
    };
    // Right and bottom edges are exclusive. Box 5 is (347, 415, 244, 339), so x = 590 and y = 753
    // are its last column and row and 591 is already in the gap. The close mark takes x 1136 to
    // 1179 and y 14 to 45, which makes it 44 x 32.
    const Case shelfView[] = {
        {200, 200, 0},    {1100, 700, 7},                                   // inside boxes 0 and 7
        {347, 415, 5},    {590, 753, 5},    {590, 396, 1},                  // corners of boxes 5 and 1
        {591, 415, -1},   {590, 397, -1},   {334, 200, -1}, {600, 405, -1}, // the gaps between cartridges
        {1136, 14, -100}, {1179, 45, -100}, {1180, 30, -1}, {1150, 46, -1}, {1135, 30, -1}, // the close "X"
    };
    // Sound n, counted from zero, covers y = 100 + 34 n and the 29 rows after it. The seventh
    // starts at 304, so 330 is still inside it, while 338 would be the start of an eighth row that
    // this family lacks.
    const Case familyView[] = {
        {414, 66, -2},    {933, 95, -2},                      // the back link
        {414, 100, 1000}, {933, 129, 1000}, {934, 110, -1},   // first sound row, right edge exclusive
        {500, 131, -1},   {500, 134, 1001}, {500, 330, 1006}, // gap, second and seventh sounds
        {500, 338, -1},                                       // below the last of seven
        {200, 400, -1},                                       // the big cartridge is no hover target
        {1150, 30, -100},
    };

    ShelfFixture f;
    for (const auto& c : shelfView)
    {
        SCOPED_TRACE("shelf " + juce::String(c.x) + ", " + juce::String(c.y));
        f.move(c.x, c.y);
        EXPECT_EQ(f.shelf.getHover(), c.hover);
    }

    f.open(0); // seven sounds
    for (const auto& c : familyView)
    {
        SCOPED_TRACE("family " + juce::String(c.x) + ", " + juce::String(c.y));
        f.move(c.x, c.y);
        EXPECT_EQ(f.shelf.getHover(), c.hover);
    }

    // Puts the hover on the second sound first, so that the -1 after mouseExit is a real change
    // and not left over from the table.
    f.move(500, 134);
    f.shelf.mouseExit(f.at(1300, 134));
    EXPECT_EQ(f.shelf.getHover(), -1);
}

// Compares a resting and a hovered render. The cartridge moves up 4 pixels, from y = 58 to 54, its
// border grows from two rows to three and turns from bluish to yellow.
TEST(CartridgeShelf, HoveredCartridgeLiftsWithAYellowBorder)
{
    ShelfFixture f;
    const auto resting = f.render();
    f.move(200, 200);
    const auto lifted = f.render();

    // Box 0 is (85, 58, 244, 339); lifted, its 3-pixel border starts at y = 54.
    for (int y : {54, 55, 56})
    {
        const auto border = lifted.getPixelAt(185, y);
        EXPECT_GT(border.getRed(), border.getBlue() + 60) << y;
    }
    EXPECT_LT(lifted.getPixelAt(185, 57).getRed(), 40) << "inside the border";

    for (int y : {58, 59})
    {
        const auto border = resting.getPixelAt(185, y);
        EXPECT_GT(border.getRed(), 40) << y;
        EXPECT_GE(border.getBlue(), border.getRed()) << y;
    }
    EXPECT_LT(resting.getPixelAt(185, 60).getRed(), 40);
    EXPECT_LT(resting.getPixelAt(185, 55).getRed(), 40) << "nothing above a resting cartridge";

    const auto changed = difference(resting, lifted);
    // The left edge stays at 85, so the lift is purely vertical. The limits below allow changes up
    // to 5 columns past the right edge of the resting box and 6 rows past its bottom.
    EXPECT_EQ(changed.getPosition(), juce::Point<int>(85, 54));
    EXPECT_LE(changed.getRight(), 85 + 244 + 5);
    EXPECT_LE(changed.getBottom(), 58 + 339 + 6);

    f.move(334, 200); // the gap between boxes 0 and 1
    // Leaving the cartridge has to restore the resting picture exactly, with no trace of the
    // hover.
    EXPECT_EQ(difference(resting, f.render()), juce::Rectangle<int>());
}

TEST(CartridgeShelf, OnlyAHoveredIconBounces)
{
    ShelfFixture f;
    // sin(5 t / 1000) is -1 at t = 942.5 ms (no lift) and +1 at t = 314.2 ms (three steps of the 3x zoom).
    EXPECT_EQ(difference(f.render(942.5), f.render(314.2)), juce::Rectangle<int>());

    // Same two moments as above, now with box 0 hovered. They are the extremes of the sine, so the
    // icon is at its lowest in one image and its highest in the other.
    f.move(200, 200);
    const auto changed = difference(f.render(942.5), f.render(314.2));
    ASSERT_FALSE(changed.isEmpty());
    // The icon area of the lifted box 0 is (125, 120, 175, 169); the 144-pixel sprite sits at (140, 132), up to 9
    // higher.
    EXPECT_TRUE(juce::Rectangle<int>(140, 123, 144 + 6, 144 + 9 + 6).contains(changed)) << changed.toString();
}

TEST(CartridgeShelf, LongFamilyNamesTakeTwoLines)
{
    struct Case
    {
        int width, height, family;
        std::vector<juce::Rectangle<int>> lines; // the name's ink, line by line
    };
    // Letters advance 6 pixels per scale step, less the gap after the last one, and are 7 high. At
    // scale 2, CUERDAS Y has 9 characters and measures 9 * 12 - 2 = 106 by 14; the whole name with
    // 19 would need 19 * 12 - 2 = 226.
    const Case cases[] = {
        // CUERDAS Y / COLCHONES: 226 pixels do not fit 221; the space at the middle index 9 is taken.
        {1200, 780, 3, {{945, 329, 106, 14}, {945, 353, 106, 14}}},
        {1200, 780, 0, {{183, 341, 58, 14}}},
        // BRONCES Y VIENTOS: spaces at 7 and 9 are equally near index 8, so the earlier one wins.
        {800, 600, 2, {{456, 258, 82, 14}, {444, 274, 106, 14}}},
        // Too narrow for COLCHONES at scale 2: both lines at scale 1.
        {500, 400, 3, {{395, 171, 53, 7}, {395, 184, 53, 7}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height) + " family " + juce::String(c.family));
        ShelfFixture f(c.width, c.height);
        const auto box = f.shelf.boxRect(c.family);
        // Finds the part of the label that holds the name but not the sound count below it. For
        // family 3 at 1200 x 780 the box is (871, 58, 244, 339): sm = 11, th = 37, lbh = 302 / 4 =
        // 75 and nameHeight = 71 * 7 / 10 = 49. The area is then (882, 324, 233, 49) and ends at y
        // = 373, above the count at 380.
        const int sm = juce::jmax(box.getWidth() / 22, 5);
        const int th = juce::jmax(box.getHeight() / 9, 18);
        const int lbh = juce::jmax((box.getHeight() - th) / 4, 40);
        const int nameHeight = (lbh - 4) * 7 / 10;
        const juce::Rectangle<int> nameArea(box.getX() + sm, box.getBottom() - lbh + 2, box.getWidth() - sm,
                                            nameHeight);

        EXPECT_EQ(textLines(f.render(), nameArea), c.lines);
    }
}

TEST(CartridgeShelf, CountsTheSoundsUnderEachName)
{
    ShelfFixture f;
    const auto image = f.render();
    // "7 SONIDOS" and "6 SONIDOS" at scale 1, 53 pixels wide, centred under the names of boxes 0 and 3.
    EXPECT_EQ(textLines(image, {102, 375, 221, 20}), (Lines{{186, 380, 53, 7}}));
    EXPECT_EQ(textLines(image, {888, 375, 221, 20}), (Lines{{972, 380, 53, 7}}));
}

TEST(CartridgeShelf, TitleAndCloseButton)
{
    ShelfFixture f;
    // The region ends at x = 1120, before the close mark that starts at 1136. Nine letters at
    // scale 4 give 9 * 24 - 4 = 212 pixels, and the 19 of the longer title further down give 452.
    const auto shelfTitle = textLines(f.render(), {20, 10, 1100, 40});
    EXPECT_EQ(shelfTitle, (Lines{{30, 16, 212, 28}})); // CARTUCHOS at scale 4

    // Paints anew on each call, so it shows the hover state of that moment. The mark is 15 x 21,
    // one letter at scale 3.
    const auto closeMark = [&] { return textLines(f.render(), {1130, 10, 60, 40}); };
    EXPECT_EQ(closeMark(), (Lines{{1150, 19, 15, 21}}));
    const auto idle = f.render().getPixelAt(1151, 20);
    EXPECT_GT(idle.getBlue(), idle.getRed());
    f.move(1150, 30);
    const auto hot = f.render().getPixelAt(1151, 20);
    EXPECT_GT(hot.getRed(), hot.getBlue() + 80);

    f.move(0, 0);
    f.open(3);
    EXPECT_EQ(textLines(f.render(), {20, 10, 1100, 40}), (Lines{{30, 16, 452, 28}})); // CUERDAS Y COLCHONES, upper case
}

TEST(CartridgeShelf, ClickingACartridgeOpensIt)
{
    ShelfFixture f;
    f.click(1100, 700);
    EXPECT_EQ(f.shelf.getOpenFamily(), 7);
    // The click has replaced what lies under the pointer, so no hover is reported until the mouse
    // moves again.
    EXPECT_EQ(f.shelf.getHover(), -1);
    EXPECT_TRUE(f.picks.empty());

    ShelfFixture g;
    g.click(600, 405); // a gap
    EXPECT_EQ(g.shelf.getOpenFamily(), -1);
}

TEST(CartridgeShelf, PickingASoundKeepsTheListOpen)
{
    ShelfFixture f;
    f.open(1); // Teclados: programs 7..12
    // y = 183 is in the third row, and the family starts at program 7, so the callback has to get
    // 7 + 2 = 9: the program number, not the row. The shelf also updates current by itself.
    f.click(600, 168 + 15);

    EXPECT_EQ(f.picks, std::vector<int>{9});
    EXPECT_EQ(f.shelf.current, 9);
    EXPECT_EQ(f.shelf.getOpenFamily(), 1);
    EXPECT_EQ(f.closes, 0);

    f.click(600, 100 + 34 * 5 + 2);
    EXPECT_EQ(f.picks, (std::vector<int>{9, 12}));
    EXPECT_EQ(f.shelf.current, 12);
    EXPECT_EQ(f.shelf.getOpenFamily(), 1);

    // y = 306 would be a seventh row, but this family has six sounds. The click must not run on
    // into program 13, which belongs to the next family.
    f.click(600, 100 + 34 * 6 + 2); // below the last sound
    EXPECT_EQ(f.picks.size(), 2u);
}

TEST(CartridgeShelf, MarksTheCurrentProgramInTheList)
{
    ShelfFixture f;
    f.shelf.current = 9;            // as the owner does before showing the shelf
    f.open(1);                      // Teclados: programs 7..12
    f.move(600, 100 + 34 * 5 + 10); // hover the sixth sound, "Clave"
    const auto image = f.render();

    // Clears the hover without touching current, so the two images differ only by the hover and
    // the sixth row can be compared with itself.
    f.shelf.mouseExit(f.at(1300, 0));
    const auto unhovered = f.render();

    // Averaged over three rows, so that every row sees one scanline.
    const auto level = [](const juce::Image& im, int x, int y, int channel)
    {
        int sum = 0;
        for (int dy = 0; dy < 3; ++dy)
        {
            const auto c = im.getPixelAt(x, y + dy);
            sum += channel == 0 ? c.getRed() : channel == 1 ? c.getGreen() : c.getBlue();
        }
        return sum / 3;
    };
    // Tops of the third, first and sixth rows: 100 + 2 * 34 = 168, 100, and 100 + 5 * 34 = 270.
    // The samples at x = 914 lie near the right end of the rows, which stop at 934, away from the
    // text.
    const int selectedRow = 168, plainRow = 100, hoveredRow = 270;

    EXPECT_GT(level(image, 914, selectedRow + 2, 0), level(image, 914, selectedRow + 2, 1) + 40)
        << "the family's red at 0.55";
    EXPECT_LT(level(image, 914, plainRow + 2, 0), 25);
    EXPECT_GT(level(image, 914, hoveredRow + 2, 0), level(unhovered, 914, hoveredRow + 2, 0) + 12)
        << "a faint white wash";
    EXPECT_NEAR(level(image, 914, hoveredRow + 2, 0), level(image, 914, hoveredRow + 2, 2), 3);

    // Rows start at x = 414 and their text at 422; "> " or two spaces come before the name.
    const auto textAt = [&](int x, int y) { return image.getPixelAt(x, y).getGreen() > 120; };
    EXPECT_TRUE(textAt(424, selectedRow + 8)) << "the > marker";
    EXPECT_FALSE(textAt(424, plainRow + 8));
    EXPECT_FALSE(textAt(424, hoveredRow + 8));

    // "Piano eléctrico" as stored: in capitals its É would rise two rows above the line.
    const auto lines = textLines(image, {440, plainRow, 300, 30});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].getPosition(), juce::Point<int>(446, plainRow + 8));
    EXPECT_EQ(lines[0].getHeight(), 14);

    const auto hoveredText = image.getPixelAt(446, hoveredRow + 8 + 3); // the C's left column
    EXPECT_GT(hoveredText.getRed(), hoveredText.getBlue() + 80) << "yellow while hovered";
    const auto plainText = image.getPixelAt(446, plainRow + 8 + 3);
    EXPECT_NEAR(plainText.getRed(), plainText.getBlue(), 4) << "white otherwise";
}

TEST(CartridgeShelf, BackLinkOrOpenCartridgeReturnsToTheShelf)
{
    struct Case
    {
        const char* what;
        int x, y, openAfter;
    };
    // (200, 400) lies in the big cartridge, which takes clicks although it never shows as hovered.
    // (1000, 700) is right of the list, which ends at x = 934, so family 4 stays open.
    const Case cases[] = {
        {"back link", 420, 80, -1},
        {"open cartridge", 200, 400, -1},
        {"empty space", 1000, 700, 4},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ShelfFixture f;
        f.open(4);
        f.click(c.x, c.y);
        EXPECT_EQ(f.shelf.getOpenFamily(), c.openAfter);
        EXPECT_TRUE(f.picks.empty());
        EXPECT_EQ(f.closes, 0);
    }
}

TEST(CartridgeShelf, CloseButtonOnlyReportsAndKeepsTheView)
{
    // -1 stands for the overview, so the close mark is tried in both views. Hiding the shelf is
    // left to the owner, which is why the open family must survive the click.
    for (int family : {-1, 6})
    {
        SCOPED_TRACE(family);
        ShelfFixture f;
        if (family >= 0)
            f.open(family);
        f.click(1150, 30);
        EXPECT_EQ(f.closes, 1);
        EXPECT_EQ(f.shelf.getOpenFamily(), family);
        // No move came before the click, so the press itself has to update the hover.
        EXPECT_EQ(f.shelf.getHover(), -100);
    }

    ShelfFixture quiet;
    // A shelf without a handler has to accept the click and simply stay as it is.
    quiet.shelf.onClose = nullptr;
    quiet.click(1150, 30);
    EXPECT_EQ(quiet.shelf.getOpenFamily(), -1);
}

TEST(CartridgeShelf, EscapeStepsBackThenCloses)
{
    const juce::KeyPress escape(juce::KeyPress::escapeKey);
    ShelfFixture f;
    f.open(5);
    f.move(500, 110);
    ASSERT_EQ(f.shelf.getHover(), 1000);

    // The return value tells JUCE that the key was used. The first Escape only leaves the family
    // and must not report a close; the second, from the overview, does.
    EXPECT_TRUE(f.shelf.keyPressed(escape));
    EXPECT_EQ(f.shelf.getOpenFamily(), -1);
    EXPECT_EQ(f.shelf.getHover(), 1000) << "hover is left for the next mouse move";
    EXPECT_EQ(f.closes, 0);

    EXPECT_TRUE(f.shelf.keyPressed(escape));
    EXPECT_EQ(f.closes, 1);

    // Escape still counts as used when there is no handler to call, so it isn't passed on to other
    // components.
    f.shelf.onClose = nullptr;
    EXPECT_TRUE(f.shelf.keyPressed(escape));
}

TEST(CartridgeShelf, IgnoresOtherKeys)
{
    // Escape works only without modifiers. The last entry carries a text character as well, as a
    // typed letter does.
    const juce::KeyPress ignored[] = {
        {juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0},
        {juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0},
        {juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0},
        juce::KeyPress(juce::KeyPress::returnKey),
        juce::KeyPress(juce::KeyPress::backspaceKey),
        {'q', juce::ModifierKeys(), 'q'},
    };

    for (const auto& key : ignored)
    {
        SCOPED_TRACE(key.getTextDescription());
        ShelfFixture f;
        f.open(2);
        EXPECT_FALSE(f.shelf.keyPressed(key));
        EXPECT_EQ(f.shelf.getOpenFamily(), 2);
        // A plain Escape goes back to the overview without closing, so the same key can be tried
        // in the second view. Had the shelf reacted to it there, closes would no longer be 0.
        f.shelf.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
        EXPECT_FALSE(f.shelf.keyPressed(key));
        EXPECT_EQ(f.closes, 0);
    }
}

TEST(CartridgeShelf, AnimatesOnlyWhileVisible)
{
    ShelfFixture f;
    // JUCE components start out invisible, so no timer may run yet. The 33 ms interval gives about
    // 30 repaints a second, and stopping on hide keeps an unseen shelf from using processor time.
    EXPECT_FALSE(f.shelf.isTimerRunning());
    f.shelf.setVisible(true);
    EXPECT_TRUE(f.shelf.isTimerRunning());
    EXPECT_EQ(f.shelf.getTimerInterval(), 33);
    f.shelf.setVisible(false);
    EXPECT_FALSE(f.shelf.isTimerRunning());
}
