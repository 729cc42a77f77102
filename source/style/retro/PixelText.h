#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

// The built-in 5 × 7 pixel font: 113 glyphs of 16 bytes, looked up by linear search.
namespace pixelfont
{
struct Glyph
{
    int32_t codePoint;
    int8_t yOffset;   // in font rows: 0, or -2 for accented capitals
    uint8_t numRows;  // rows used, 0..9
    uint8_t rows[10]; // top row first; bit 4 is the leftmost of five columns
};
static_assert(sizeof(Glyph) == 16, "glyph records are 16 bytes");

constexpr int numGlyphs = 113;
extern const Glyph glyphs[numGlyphs];

// The first record for a code point, or nullptr when the font has none.
const Glyph* find(juce::juce_wchar codePoint);
} // namespace pixelfont

// The retro console style: pixel text, the nine-bit palette, the cartridge colours.
namespace retro
{
// Paints text in the pixel font as solid squares of `scale` pixels, with an optional drop shadow.
void drawText(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, int scale, juce::Colour colour,
              juce::Justification justification, bool shadow);

// Upper case that also covers the Spanish accented letters.
juce::String upper(const juce::String& s);

// Snaps red, green and blue to the console's eight levels per channel; ties go to the lower level.
juce::Colour md9(juce::Colour c);

// The opaque cartridge colour of family `index` (clamped to 0..7).
juce::Colour familyColour(int index);

// One line of pixel text that shrinks its scale until it fits its width.
class PixelLabel : public juce::Component
{
public:
    PixelLabel();
    ~PixelLabel() override;

    // Stores and repaints only when the text or the colour differs.
    void set(const juce::String& newText, juce::Colour newColour);

    void paint(juce::Graphics& g) override;

    juce::String text;
    juce::Colour colour = juce::Colours::white;
    int scale = 2;
    juce::Justification justification = juce::Justification::centred;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PixelLabel)
};
} // namespace retro
