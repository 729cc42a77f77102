#include "GuiTestHelpers.h"

#include "style/retro/PixelText.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <vector>

namespace
{
using gui_testing::inkBounds;
using gui_testing::paintInto;
using gui_testing::writeSnapshot;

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

TEST(PixelFont, TableHoldsEveryRecordInOrder)
{
    EXPECT_EQ(pixelfont::numGlyphs, 113);
    EXPECT_EQ(sizeof(pixelfont::glyphs), 113u * 16u);
    EXPECT_EQ(pixelfont::glyphs[0].codePoint, 0x20);
    EXPECT_EQ(pixelfont::glyphs[33].codePoint, 'A');
    EXPECT_EQ(pixelfont::glyphs[94].codePoint, '~');
    EXPECT_EQ(pixelfont::glyphs[95].codePoint, 0xe1);
    EXPECT_EQ(pixelfont::glyphs[112].codePoint, 0x2026);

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

// One FNV-1a hash per 16-byte record (code point little-endian, y offset, row count, ten row bytes), so
// that a typo in any glyph fails and names its record.
TEST(PixelFont, EveryRecordMatchesItsHash)
{
    const uint32_t expected[pixelfont::numGlyphs] = {
        0xf4d96125, 0x0b9fcfc9, 0xd88b34a5, 0xff0cde51, 0x9134f20c, 0x1002ac36, 0x8f325a56, 0xad6900b4, // 0..7
        0x1a1fc2a8, 0xc06c506b, 0x05e4a4d8, 0x898fcd81, 0x73766541, 0x215a0cc6, 0xf1242346, 0xe0fc35eb, // 8..15
        0x08813e15, 0xcccd4b57, 0xdd6fdaa7, 0x3be5bffc, 0xa7343097, 0xbae4c047, 0xab982fb2, 0x2a68e719, // 16..23
        0x63e1fc3e, 0xee8c2ab7, 0x5d3d467e, 0x02a38eaa, 0x30f2cd24, 0xba242b77, 0x1a2dd2c1, 0xec960d81, // 24..31
        0x3c15f015, 0x660bf337, 0x46d36f18, 0xbf9c3407, 0x66cb9f77, 0x0b74188f, 0x9f260a93, 0xa7eae27a, // 32..39
        0x800bfc15, 0x40cae61d, 0x58431f97, 0x28074c6f, 0xd97e4cbb, 0xa6df67e8, 0x7c630467, 0x4a6d9d38, // 40..47
        0x043207c2, 0x9c2ccff0, 0x934e7e6b, 0x09cde6de, 0xd1c93833, 0xc19a7705, 0x487b7429, 0x1cf0cd87, // 48..55
        0x4a0e3b0c, 0x99f544a1, 0xb42e9def, 0x8f117df7, 0x2c3b0ef2, 0x5d414a6f, 0xe9977eb8, 0x13a1f953, // 56..63
        0x6e89ff7e, 0xc86f7f57, 0xf617d1f3, 0x5e727cc7, 0xe9ad1647, 0x4de08f11, 0x4496c89a, 0x42c69905, // 64..71
        0x2854d232, 0x164d2213, 0xde58fa37, 0x89fcd877, 0xe3787a7a, 0xbd6dc123, 0xa673cbd0, 0x5e45fba6, // 72..79
        0xe348fd5f, 0x66ca0ce2, 0xbbb51f53, 0x5f3d45c7, 0x8a10682b, 0x6a6d67de, 0xa0798fef, 0xe57dff8d, // 80..87
        0x3505e994, 0xee577c15, 0xf27921c8, 0x68b35f05, 0xb7ab5712, 0x32ed7d13, 0x7507c6d8, 0xc0d68039, // 88..95
        0x606965bf, 0x79a7932d, 0x7afae28c, 0xe4eace43, 0x0cb75690, 0xe7de9321, 0x3e13d5a1, 0x2893859b, // 96..103
        0x74a0bf12, 0xed79368c, 0x138c0be3, 0x85a1f185, 0x1dff8e4e, 0x23e80346, 0x528f0129, 0xcdf0a28a, // 104..111
        0x6f548a9f,                                                                                     // 112..112
    };

    for (int i = 0; i < pixelfont::numGlyphs; ++i)
    {
        const auto& glyph = pixelfont::glyphs[i];
        const auto codePoint = static_cast<uint32_t>(glyph.codePoint);
        std::vector<uint8_t> record{static_cast<uint8_t>(codePoint),       static_cast<uint8_t>(codePoint >> 8),
                                    static_cast<uint8_t>(codePoint >> 16), static_cast<uint8_t>(codePoint >> 24),
                                    static_cast<uint8_t>(glyph.yOffset),   glyph.numRows};
        record.insert(record.end(), std::begin(glyph.rows), std::end(glyph.rows));

        uint32_t hash = 2166136261u;
        for (const auto byte : record)
        {
            hash ^= byte;
            hash *= 16777619u;
        }
        EXPECT_EQ(hash, expected[i]) << "glyph " << i << ", U+" << juce::String::toHexString(glyph.codePoint);
    }
}

TEST(PixelFont, SampledRecordsMatchTheirBitmaps)
{
    struct Case
    {
        juce::juce_wchar codePoint;
        int yOffset;
        std::vector<int> rows;
    };
    const Case cases[] = {
        {' ', 0, {}},
        {'"', 0, {0x0a, 0x0a}},
        {'0', 0, {0x0e, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0e}},
        {'@', 0, {0x0e, 0x11, 0x17, 0x15, 0x17, 0x10, 0x0f}},
        {'W', 0, {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0a}},
        {'_', 0, {0, 0, 0, 0, 0, 0, 0, 0x1f}},
        {'g', 0, {0x00, 0x00, 0x0f, 0x11, 0x11, 0x0f, 0x01, 0x0e}},
        {'j', 0, {0x02, 0x00, 0x06, 0x02, 0x02, 0x02, 0x12, 0x0c}},
        {0xf1, 0, {0x0d, 0x12, 0x1e, 0x11, 0x11, 0x11, 0x11}},
        {0xd1, -2, {0x0d, 0x12, 0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
        {0xdc, -2, {0x0a, 0x00, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0e}},
        {0xbf, 0, {0x04, 0x00, 0x04, 0x08, 0x10, 0x11, 0x0e}},
        {0xb0, 0, {0x04, 0x0a, 0x04}},
        {0x2026, 0, {0, 0, 0, 0, 0, 0, 0x15}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.codePoint));
        const auto* glyph = pixelfont::find(c.codePoint);
        ASSERT_NE(glyph, nullptr);
        EXPECT_EQ(glyph->yOffset, c.yOffset);
        ASSERT_EQ(glyph->numRows, c.rows.size());
        for (size_t row = 0; row < c.rows.size(); ++row)
            EXPECT_EQ(glyph->rows[row], c.rows[row]) << "row " << row;
    }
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
TEST(PixelTextSnapshots, WritesEveryGlyphAtSeveralScalesForReview)
{
    juce::String all;
    for (const auto& glyph : pixelfont::glyphs)
        all += juce::String::charToString(static_cast<juce::juce_wchar>(glyph.codePoint));

    const auto image = paintInto(
        6 * 3 * 40 + 20, 420,
        [&](juce::Graphics& g)
        {
            int y = 10;
            for (int scale : {1, 2, 3})
                for (int start = 0; start < all.length(); start += 40, y += 12 * scale)
                    retro::drawText(g, all.substring(start, start + 40), {10, y, 800, 12 * scale}, scale,
                                    juce::Colours::white, juce::Justification::topLeft, true);
            retro::drawText(g, retro::upper(utf8("Bajo ácido - Campana única - ñandú")), {10, y + 10, 800, 40}, 3,
                            retro::familyColour(2), juce::Justification::topLeft, true);
        },
        juce::Colour(0xff3457ce));

    writeSnapshot(image, "pixel_text.png");
}
} // namespace
