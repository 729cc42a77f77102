#include "GuiTestHelpers.h"

#include "engine/FactoryPresets.h"
#include "style/retro/PixelText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <set>
#include <vector>

namespace
{
using gui_testing::inkBounds;
using gui_testing::paintInto;

// 'H' fills the whole 5 × 7 cell, so its ink is exactly the cell.
const juce::String fullCell = "H";

juce::Image drawn(const juce::String& text, juce::Rectangle<int> area, int scale,
                  juce::Justification justification = juce::Justification::centredLeft, bool shadow = false,
                  juce::Colour colour = juce::Colours::white, int imageWidth = 200, int imageHeight = 80)
{
    return paintInto(imageWidth, imageHeight,
                     [&](juce::Graphics& g) { retro::drawText(g, text, area, scale, colour, justification, shadow); });
}

bool lit(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getAlpha() > 0;
}

juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

// A glyph's rows as a picture, wherever its rows start: row r of the result is font row r (a capital's
// accent sits at rows -2 and -1, kept here at the front).
std::vector<int> rowsOf(const pixelfont::Glyph& glyph)
{
    return {std::begin(glyph.rows), std::begin(glyph.rows) + glyph.numRows};
}

const pixelfont::Glyph& glyphOf(juce::juce_wchar c)
{
    const auto* glyph = pixelfont::find(c);
    if (glyph == nullptr)
        throw std::runtime_error("no glyph for U+" + juce::String::toHexString((int)c).toStdString());
    return *glyph;
}

// Font rows from..to-1 of a glyph whose first row is font row yOffset (zero where it has no row).
std::vector<int> fontRows(const pixelfont::Glyph& glyph, int from, int to)
{
    std::vector<int> rows;
    for (int r = from; r < to; ++r)
    {
        const int index = r - glyph.yOffset;
        rows.push_back(index >= 0 && index < glyph.numRows ? glyph.rows[index] : 0);
    }
    return rows;
}

int mirrored(int row)
{
    int out = 0;
    for (int bit = 0; bit < 5; ++bit)
        if (row & (1 << bit))
            out |= 1 << (4 - bit);
    return out;
}

std::vector<int> mirroredRows(std::vector<int> rows)
{
    for (auto& row : rows)
        row = mirrored(row);
    return rows;
}

std::vector<int> turnedRows(std::vector<int> rows) // a half turn: upside down and mirrored
{
    std::reverse(rows.begin(), rows.end());
    return mirroredRows(rows);
}

// The first and last font rows that hold ink.
std::pair<int, int> inkRows(const pixelfont::Glyph& glyph)
{
    int first = 99, last = -99;
    for (int r = 0; r < glyph.numRows; ++r)
        if (glyph.rows[r] != 0)
        {
            first = std::min(first, r + glyph.yOffset);
            last = std::max(last, r + glyph.yOffset);
        }
    return {first, last};
}

TEST(PixelFont, RecordsAreWellFormedAndEachCodePointHasOne)
{
    for (const auto& glyph : pixelfont::glyphs)
    {
        SCOPED_TRACE(glyph.codePoint);
        EXPECT_EQ(pixelfont::find(static_cast<juce::juce_wchar>(glyph.codePoint)), &glyph) << "duplicate code point";
        EXPECT_LE(glyph.numRows, 9);
        for (int row = 0; row < 10; ++row)
        {
            EXPECT_LT(glyph.rows[row], 0x20) << "only five columns";
            if (row >= glyph.numRows)
            {
                EXPECT_EQ(glyph.rows[row], 0) << "unused rows are zero";
            }
        }
    }
}

// Every character the instrument draws in the pixel font is in it: printable ASCII, the Spanish
// letters and marks, and every character of the factory names and families in either case.
TEST(PixelFont, CoversEveryCharacterTheInstrumentWrites)
{
    juce::String needed = juce::String::fromUTF8("áéíóúñüÁÉÍÓÚÑÜ¿¡°…");
    for (juce::juce_wchar c = 0x20; c < 0x7f; ++c)
        needed += juce::String::charToString(c);
    for (int p = 0; p < factory::numPresets; ++p)
        for (const auto* text : {factory::presets[p].sound.name.c_str(), factory::presets[p].family})
            needed += juce::String::fromUTF8(text) + retro::upper(juce::String::fromUTF8(text));

    for (const auto c : needed)
        EXPECT_NE(pixelfont::find(c), nullptr) << "U+" << juce::String::toHexString((int)c);
}

// No two characters look alike, except the punctuation that borrows the question mark on purpose:
// a glyph copied over another when the table was edited shows up here.
TEST(PixelFont, EveryDrawnGlyphLooksDifferent)
{
    const std::set<juce::juce_wchar> borrowers{'\\', '^', '`', '{', '|', '}', '~'};
    for (int i = 0; i < pixelfont::numGlyphs; ++i)
        for (int j = i + 1; j < pixelfont::numGlyphs; ++j)
        {
            const auto& a = pixelfont::glyphs[i];
            const auto& b = pixelfont::glyphs[j];
            if (borrowers.count(a.codePoint) + borrowers.count(b.codePoint) > 0)
                continue;
            EXPECT_FALSE(fontRows(a, -2, 8) == fontRows(b, -2, 8))
                << "U+" << juce::String::toHexString(a.codePoint) << " and U+"
                << juce::String::toHexString(b.codePoint);
        }
}

// Capitals and digits stand on the baseline (row 6) and reach the top row; small letters sit on the
// baseline with their x-height at row 2, ascenders and i's dot at row 0, descenders one row below.
TEST(PixelFont, LettersAndDigitsKeepTheirHeights)
{
    struct Case
    {
        const char* letters;
        int top, bottom;
    };
    const Case cases[] = {
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 0, 6},
        {"acemnorsuvwxz", 2, 6},
        {"bdfhiklt", 0, 6},
        {"gpqy", 2, 7},
        {"j", 0, 7},
    };
    for (const auto& c : cases)
        for (const char* p = c.letters; *p != 0; ++p)
        {
            SCOPED_TRACE(std::string(1, *p));
            EXPECT_EQ(inkRows(glyphOf(*p)), std::make_pair(c.top, c.bottom));
        }
}

// An accented letter is its base letter with the mark above: a small letter keeps rows 2..6 of its base
// and carries the mark in rows 0 and 1; a capital keeps its base whole and carries the same mark as
// its small letter two rows higher.
TEST(PixelFont, AccentedLettersAreTheirBaseLetterUnderTheMark)
{
    const std::pair<const char*, char> letters[] = {{"á", 'a'}, {"é", 'e'}, {"í", 'i'}, {"ó", 'o'},
                                                    {"ú", 'u'}, {"ñ", 'n'}, {"ü", 'u'}};
    for (const auto& [accented, base] : letters)
    {
        const auto small = juce::String::fromUTF8(accented)[0];
        const auto capital = retro::upper(juce::String::fromUTF8(accented))[0];
        SCOPED_TRACE(accented);
        const auto& s = glyphOf(small);
        EXPECT_EQ(fontRows(s, 2, 8), fontRows(glyphOf(base), 2, 8)) << "the small letter";
        EXPECT_NE(fontRows(s, 0, 2), std::vector<int>(2, 0)) << "a mark";

        const auto& cap = glyphOf(capital);
        EXPECT_EQ(fontRows(cap, 0, 8), fontRows(glyphOf(juce::CharacterFunctions::toUpperCase(base)), 0, 8))
            << "the capital";
        EXPECT_EQ(fontRows(cap, -2, 0), fontRows(s, 0, 2)) << "the same mark, two rows higher";
    }
}

// Pairs drawn as each other's mirror image or half turn, and shapes that are their own mirror image.
TEST(PixelFont, MirroredAndTurnedPairsMatch)
{
    const std::pair<const char*, const char*> mirrors[] = {{"(", ")"}, {"[", "]"}, {"<", ">"}, {"b", "d"}, {"p", "q"}};
    for (const auto& [a, b] : mirrors)
        EXPECT_EQ(mirroredRows(rowsOf(glyphOf(*a))), rowsOf(glyphOf(*b))) << a << " " << b;

    // A half turn within the rows the pair fills: 0..6, or the x-height rows 2..6 for n and u.
    const struct
    {
        const char *a, *b;
        int top;
    } turns[] = {{"6", "9", 0}, {"?", "¿", 0}, {"!", "¡", 0}, {"n", "u", 2}};
    for (const auto& t : turns)
        EXPECT_EQ(turnedRows(fontRows(glyphOf(juce::String::fromUTF8(t.a)[0]), t.top, 7)),
                  fontRows(glyphOf(juce::String::fromUTF8(t.b)[0]), t.top, 7))
            << t.a << " " << t.b;

    for (const char c : std::string("AHIMOTUVWXYovwx8\"#*+-=:.!'"))
        EXPECT_EQ(mirroredRows(rowsOf(glyphOf(c))), rowsOf(glyphOf(c))) << c;
}

TEST(PixelFont, AccentedCapitalsStartTwoRowsHigh)
{
    int accentedCapitals = 0;
    for (const auto& glyph : pixelfont::glyphs)
        if (glyph.yOffset != 0)
        {
            ++accentedCapitals;
            EXPECT_EQ(glyph.yOffset, -2);
            EXPECT_EQ(glyph.numRows, 9);
        }
    EXPECT_EQ(accentedCapitals, 7);
}

TEST(PixelFont, UndrawnPunctuationBorrowsTheQuestionMark)
{
    const auto* question = pixelfont::find('?');
    ASSERT_NE(question, nullptr);
    for (juce::juce_wchar c : {'\\', '^', '`', '{', '|', '}', '~'})
    {
        SCOPED_TRACE(static_cast<char>(c));
        const auto* glyph = pixelfont::find(c);
        ASSERT_NE(glyph, nullptr);
        EXPECT_NE(glyph, question);
        EXPECT_EQ(glyph->numRows, question->numRows);
        EXPECT_TRUE(std::equal(std::begin(glyph->rows), std::end(glyph->rows), std::begin(question->rows)));
    }
}

TEST(PixelFont, UnknownCodePointsAreNotFound)
{
    for (juce::juce_wchar c : {0x1f, 0x7f, 0xe0, 0x4e00})
        EXPECT_EQ(pixelfont::find(c), nullptr) << c;
}

TEST(DrawText, TwoLettersAtScaleTwoLeftJustified)
{
    const auto image =
        drawn("AB", {0, 0, 100, 20}, 2, juce::Justification::centredLeft, false, juce::Colours::white, 100, 20);

    EXPECT_EQ(inkBounds(image), juce::Rectangle<int>(0, 3, 22, 14));

    // A's top row is .XXX. and B's is XXXX. ; rows are two pixels tall from y = 3.
    EXPECT_FALSE(lit(image, 0, 3));
    EXPECT_TRUE(lit(image, 2, 3));
    EXPECT_TRUE(lit(image, 0, 5));
    EXPECT_TRUE(lit(image, 12, 3));
    EXPECT_TRUE(lit(image, 19, 4));
    EXPECT_FALSE(lit(image, 20, 3));
    EXPECT_TRUE(lit(image, 21, 5));
    for (int y = 0; y < 20; ++y)
        EXPECT_FALSE(lit(image, 10, y) || lit(image, 11, y)) << "the blank column between letters, y " << y;

    EXPECT_EQ(image.getPixelAt(2, 3), juce::Colours::white);
}

TEST(DrawText, JustificationPlacesTheTextBox)
{
    using J = juce::Justification;
    struct Case
    {
        const char* name;
        J justification;
        juce::Rectangle<int> area;
        int scale;
        juce::Point<int> expectedTopLeft;
    };
    const Case cases[] = {
        {"left, centred vertically", J::centredLeft, {10, 5, 100, 40}, 1, {10, 5 + 33 / 2}},
        {"centred", J::centred, {10, 5, 100, 40}, 1, {10 + 95 / 2, 21}},
        {"right", J::centredRight, {10, 5, 100, 40}, 1, {105, 21}},
        {"top left", J::topLeft, {10, 5, 100, 40}, 1, {10, 7}},
        {"top, scale 3", J::centredTop, {10, 5, 100, 40}, 3, {10 + 85 / 2, 11}},
        {"bottom is centred", J::bottomRight, {10, 5, 100, 40}, 1, {105, 21}},
        {"centring truncates toward zero", J::centred, {10, 0, 21, 20}, 2, {10, 3}},
        {"oversized text overhangs upwards", J::centredLeft, {10, 20, 40, 10}, 3, {10, 20 + (10 - 21) / 2}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto text = c.area.getWidth() == 21 ? juce::String("HH") : fullCell;
        const auto image = drawn(text, c.area, c.scale, c.justification);
        const int width = (6 * text.length() - 1) * c.scale;
        EXPECT_EQ(inkBounds(image), juce::Rectangle<int>(c.expectedTopLeft.x, c.expectedTopLeft.y, width, 7 * c.scale));
    }
}

TEST(DrawText, AccentedCapitalRisesTwoScaledRows)
{
    const int scale = 3;
    const auto plain = inkBounds(drawn("A", {0, 20, 60, 40}, scale));
    const auto accented = inkBounds(drawn(utf8("Á"), {0, 20, 60, 40}, scale));

    EXPECT_EQ(accented.getY(), plain.getY() - 2 * scale);
    EXPECT_EQ(accented.getBottom(), plain.getBottom());
}

TEST(DrawText, DescenderDropsOneRowBelowTheBaseline)
{
    const int scale = 2;
    const auto baseline = inkBounds(drawn("a", {0, 20, 60, 40}, scale)).getBottom();

    EXPECT_EQ(inkBounds(drawn("g", {0, 20, 60, 40}, scale)).getBottom(), baseline + scale);
    EXPECT_EQ(inkBounds(drawn("_", {0, 20, 60, 40}, scale)).getBottom(), baseline + scale);
}

TEST(DrawText, ShadowOffsetGrowsWithScale)
{
    const std::pair<int, int> scaleToOffset[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}};

    for (const auto& [scale, offset] : scaleToOffset)
    {
        SCOPED_TRACE(scale);
        const auto image = drawn(fullCell, {10, 10, 100, 60}, scale, juce::Justification::topLeft, true);
        const juce::Rectangle<int> cell(10, 10 + 2 * scale, 5 * scale, 7 * scale);

        EXPECT_EQ(inkBounds(image), cell.withSize(cell.getWidth() + offset, cell.getHeight() + offset));

        // Where the shadow runs under the text, the text stays on top.
        const auto plain = drawn(fullCell, {10, 10, 100, 60}, scale, juce::Justification::topLeft, false);
        for (int y = cell.getY(); y < cell.getBottom(); ++y)
            for (int x = cell.getX(); x < cell.getRight(); ++x)
                if (lit(plain, x, y))
                {
                    ASSERT_EQ(image.getPixelAt(x, y), juce::Colours::white) << x << ", " << y;
                }

        const auto shadow = image.getPixelAt(cell.getRight() + offset - 1, cell.getBottom() + offset - 1);
        EXPECT_NEAR(shadow.getAlpha(), 204, 1);
        EXPECT_EQ(shadow.getRed(), 0);
    }
}

TEST(DrawText, ShadowFadesWithTheTextColour)
{
    const auto image =
        drawn(fullCell, {0, 0, 40, 20}, 1, juce::Justification::topLeft, true, juce::Colours::white.withAlpha(0.5f));
    // Bottom-right corner of the shadow, clear of the text.
    EXPECT_NEAR(image.getPixelAt(5, 2 + 7).getAlpha(), 102, 2);
}

TEST(DrawText, MissingGlyphStillAdvancesOneCell)
{
    const int scale = 2;
    const auto gap = drawn("H" + juce::String::charToString(0x4e00) + "H", {0, 0, 100, 20}, scale);
    EXPECT_EQ(inkBounds(gap), juce::Rectangle<int>(0, 3, (12 + 5) * scale, 14));
    for (int x = 5 * scale; x < 12 * scale; ++x)
        EXPECT_FALSE(lit(gap, x, 10)) << x;

    const auto leading = drawn(juce::String::charToString(0x4e00) + "H", {0, 0, 100, 20}, scale);
    EXPECT_EQ(inkBounds(leading).getX(), 6 * scale);
}

TEST(DrawText, EmptyTextDrawsNothing)
{
    EXPECT_TRUE(inkBounds(drawn({}, {0, 0, 100, 20}, 2, juce::Justification::centred, true)).isEmpty());
}

TEST(Upper, CoversSpanishLetters)
{
    EXPECT_EQ(retro::upper(utf8("Bajo ácido")), utf8("BAJO ÁCIDO"));
    EXPECT_EQ(retro::upper(utf8("éxito íntimo único")), utf8("ÉXITO ÍNTIMO ÚNICO"));
    EXPECT_EQ(retro::upper(utf8("ñandú pingüino ¿qué?")), utf8("ÑANDÚ PINGÜINO ¿QUÉ?"));
}

TEST(Upper, UpperCasedTitleDrawsTheCapitalAccentGlyph)
{
    const int scale = 2;
    const auto image = drawn(retro::upper(utf8("Bajo ácido")), {0, 20, 200, 20}, scale);
    const int y0 = 20 + (20 - 7 * scale) / 2;

    // Á is the sixth character; its accent's top row is ...X. two rows above the cell.
    const int accentX = 5 * 6 * scale + 3 * scale;
    EXPECT_TRUE(lit(image, accentX, y0 - 2 * scale));
    EXPECT_EQ(inkBounds(image).getY(), y0 - 2 * scale);
}

TEST(Md9, SnapsEachChannelToTheNearestLevelWithTiesGoingDown)
{
    const std::pair<juce::uint32, juce::uint32> cases[] = {
        {0xff1a1a1a, 0xff000000},                           // 26: halfway between 0 and 52
        {0xff1b1b1b, 0xff343434}, {0x80ffffff, 0x80ffffff}, // alpha is kept
        {0x00123456, 0x00003457}, {0xff456789, 0xff347490}, // channels snap independently
        {0xff829ebd, 0xff7490ac},                           // 130, 158, 189: ties
        {0xff839fbe, 0xff90acce},                           // one above each tie
        {0xffe6e7e8, 0xffceffff},                           // 230 stays low, 231 goes up
        {0xff3457ce, 0xff3457ce},
    };
    for (const auto& [in, out] : cases)
    {
        SCOPED_TRACE(juce::String::toHexString(static_cast<juce::int64>(in)).toStdString());
        EXPECT_EQ(retro::md9(juce::Colour(in)).getARGB(), out);
    }
}

TEST(Md9, KeepsEveryLevelAndOnlyProducesLevels)
{
    const std::set<int> levels{0, 52, 87, 116, 144, 172, 206, 255};
    for (int v = 0; v < 256; ++v)
    {
        const auto snapped =
            retro::md9(juce::Colour(static_cast<juce::uint8>(v), 0, static_cast<juce::uint8>(255 - v)));
        EXPECT_EQ(levels.count(snapped.getRed()), 1u) << v;
        EXPECT_EQ(levels.count(snapped.getBlue()), 1u) << v;
        if (levels.count(v) != 0)
        {
            EXPECT_EQ(snapped.getRed(), v);
        }
    }
}

TEST(FamilyColour, EightCartridgeColoursClampedAndOnThePalette)
{
    const juce::uint32 expected[] = {0xff3457ce, 0xffce3434, 0xffce7400, 0xff9034ac,
                                     0xff009074, 0xffac9000, 0xffac3400, 0xff3490ce};
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(retro::familyColour(i).getARGB(), expected[i]) << i;
        EXPECT_EQ(retro::md9(retro::familyColour(i)), retro::familyColour(i)) << i;
    }
    EXPECT_EQ(retro::familyColour(-3).getARGB(), expected[0]);
    EXPECT_EQ(retro::familyColour(8).getARGB(), expected[7]);
    EXPECT_EQ(retro::familyColour(100).getARGB(), expected[7]);
}

juce::Image snapshot(retro::PixelLabel& label, int width, int height)
{
    label.setBounds(0, 0, width, height);
    return label.createComponentSnapshot(label.getLocalBounds());
}

TEST(PixelLabel, ShrinksItsScaleUntilTheTextFits)
{
    struct Case
    {
        int maxScale;
        int labelWidth;
        int expectedScale;
    };
    // Twenty characters are 119 pixels wide at scale 1.
    const Case cases[] = {{2, 200, 1}, {2, 238, 2}, {2, 237, 1}, {3, 300, 2}, {3, 357, 3}, {2, 50, 1}, {1, 500, 1}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.maxScale) + " in " + std::to_string(c.labelWidth));
        retro::PixelLabel label;
        label.scale = c.maxScale;
        label.set(juce::String::repeatedString(fullCell, 20), juce::Colours::white);
        const auto image = snapshot(label, c.labelWidth, 40);

        const int s = c.expectedScale, width = 119 * s, shadow = std::max(1, s / 2);
        const juce::Rectangle<int> text((c.labelWidth - width) / 2, (40 - 7 * s) / 2, width, 7 * s);
        EXPECT_EQ(inkBounds(image),
                  text.withSize(width + shadow, 7 * s + shadow).getIntersection({0, 0, c.labelWidth, 40}));
    }
}

TEST(PixelLabel, UsesItsJustificationAndColour)
{
    retro::PixelLabel label;
    label.justification = juce::Justification::topLeft;
    label.set(fullCell, juce::Colour(0xffce3434));
    const auto image = snapshot(label, 60, 30);

    EXPECT_EQ(inkBounds(image), juce::Rectangle<int>(0, 4, 10 + 1, 14 + 1));
    EXPECT_EQ(image.getPixelAt(0, 4), juce::Colour(0xffce3434));
}

TEST(PixelLabel, SetStoresTextAndColourAndLetsClicksThrough)
{
    retro::PixelLabel label;
    label.set("OP1", juce::Colours::red);
    EXPECT_EQ(label.text, "OP1");
    EXPECT_EQ(label.colour, juce::Colours::red);

    bool self = true, children = true;
    label.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_FALSE(children);
}
// Text drawn at any scale is each glyph's bitmap in squares of that scale, one cell of six columns
// a character, for every glyph of the font.
TEST(DrawText, EveryGlyphIsItsBitmapInSquaresOfTheScale)
{
    for (const int scale : {1, 2, 3})
        for (const auto& glyph : pixelfont::glyphs)
        {
            SCOPED_TRACE("U+" + juce::String::toHexString(glyph.codePoint) + " at " + juce::String(scale));
            const auto text = "H" + juce::String::charToString(static_cast<juce::juce_wchar>(glyph.codePoint));
            const juce::Point<int> origin{4, 4 + 2 * scale}; // where the cell's top row lands
            const auto image = drawn(text, {4, 4, 100, 60}, scale, juce::Justification::topLeft, false,
                                     juce::Colours::white, 6 * 2 * scale + 8, 14 * scale);
            for (int row = -2; row < 8; ++row)
                for (int column = -1; column < 6; ++column)
                {
                    const auto bits = fontRows(glyph, row, row + 1)[0];
                    const bool ink = column >= 0 && column < 5 && (bits & (0x10 >> column)) != 0;
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx)
                        {
                            const int x = origin.x + (6 + column) * scale + dx, y = origin.y + row * scale + dy;
                            ASSERT_EQ(lit(image, x, y), ink) << "row " << row << " column " << column;
                        }
                }
        }
}
} // namespace
