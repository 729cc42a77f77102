/*
 * Draws small icons as vector art, turns them into palette pixel art and paints them enlarged.
 * drawSprite looks for the icon in its cache; on a miss render16 runs the matching picture
 * function on a blank image and passes it to quantiseSprite, which dithers the colours and adds
 * the outline. The picture functions paint back to front in the coordinates of a 48-pixel square,
 * so the order of their fills decides what covers what.
 */
#include "style/retro/Sprites.h"
#include "style/retro/PixelText.h"

#include <array>
#include <cmath>
#include <vector>

// Replaces the current fill of g, so it holds for the shapes that follow until the next grad or
// setColour. The points are in drawing coordinates, not relative to the shape being filled.
void grad(juce::Graphics& g, juce::Colour c1, juce::Colour c2, juce::Point<float> p1, juce::Point<float> p2)
{
    g.setGradientFill(juce::ColourGradient(c1, p1, c2, p2, false));
}

namespace retro
{
namespace
{
using C = juce::Colour;
using P = juce::Point<float>;

// The transform stays on g for the whole picture, so the coordinates below are those of an upright
// instrument and may leave the square: the centre of the head, (24, -3), lands near (8, 2) once
// tilted.
void drawBass(juce::Graphics& g)
{
    // Tilted so the long neck fits the square.
    g.addTransform(juce::AffineTransform::rotation(-0.62f, 24.0f, 24.0f));

    // The neck goes first, so that the body painted later covers its lower end.
    grad(g, C(0xffce9057), C(0xff743400), P(22, 0), P(27, 0));
    g.fillRect(22.0f, 0.0f, 4.0f, 28.0f);

    g.setColour(C(0xb2ffce90));
    for (int k = 0; k < 8; ++k)
        g.fillRect(22.0f, 4.0f + 3.2f * static_cast<float>(k), 4.0f, 0.8f);

    grad(g, C(0xff573434), C(0xff340000), P(19, -7), P(29, 0));
    g.fillRoundedRectangle(19.5f, -7.0f, 9.0f, 8.0f, 2.0f);

    g.setColour(C(0xffe6e6ff));
    g.fillEllipse(17.0f, -6.0f, 3.0f, 3.0f);
    g.fillEllipse(28.0f, -6.0f, 3.0f, 3.0f);
    g.fillEllipse(17.0f, -2.0f, 3.0f, 3.0f);
    g.fillEllipse(28.0f, -2.0f, 3.0f, 3.0f);

    // The three ovals form one path, so a single gradient runs across the whole body.
    juce::Path body;
    body.addEllipse(11.0f, 25.0f, 26.0f, 20.0f);
    body.addEllipse(10.0f, 19.0f, 9.0f, 12.0f);
    body.addEllipse(28.0f, 17.0f, 8.0f, 13.0f);
    grad(g, C(0xffff7457), C(0xff740000), P(12, 18), P(36, 46));
    g.fillPath(body);

    g.setColour(C(0x8cffceac));
    g.fillEllipse(14.0f, 27.0f, 6.0f, 10.0f);

    grad(g, C(0xffffffff), C(0xffacacce), P(16, 28), P(30, 40));
    g.fillEllipse(16.5f, 29.0f, 13.0f, 10.0f);

    g.setColour(C(0xff14141e));
    g.fillRoundedRectangle(19.5f, 30.5f, 9.0f, 2.4f, 1.0f);
    g.fillRoundedRectangle(19.5f, 35.0f, 9.0f, 2.4f, 1.0f);

    g.setColour(C(0xffcecee6));
    g.fillRect(19.5f, 40.0f, 9.0f, 2.0f);

    g.setColour(C(0xccffffe6));
    for (int k = 0; k < 4; ++k)
        g.fillRect(22.5f + 1.2f * static_cast<float>(k), 0.0f, 0.5f, 41.0f);
}

// Ten white keys stand 4 pixels apart from x = 4, each 3.2 wide, and the dark gaps between them
// are the case showing through.
void drawKeys(juce::Graphics& g)
{
    // White-key boundaries that carry a black key: two, then three, then two again.
    static constexpr int bk[] = {1, 2, 4, 5, 6, 8, 9};

    grad(g, C(0xff9090ac), C(0xff282846), P(0, 13), P(0, 40));
    g.fillRoundedRectangle(2.0f, 13.0f, 44.0f, 26.0f, 3.0f);

    g.setColour(C(0xff141428));
    g.fillRect(5.0f, 16.0f, 38.0f, 6.0f);

    g.setColour(C(0xffff3434));
    g.fillEllipse(7.0f, 17.5f, 3.0f, 3.0f);
    g.setColour(C(0xff34ff74));
    g.fillEllipse(11.0f, 17.5f, 3.0f, 3.0f);

    for (float k : {0.0f, 5.0f, 10.0f})
    {
        // Set again for each knob, because the highlight has to move along with it.
        grad(g, C(0xffe6e6ff), C(0xff575774), P(k + 28, 16), P(k + 31, 21));
        g.fillEllipse(k + 27.0f, 16.5f, 4.0f, 4.0f);
    }

    grad(g, C(0xffffffff), C(0xffacacce), P(0, 24), P(0, 37));
    for (int j = 0; j < 10; ++j)
        g.fillRect(4.0f * static_cast<float>(j) + 4.4f, 24.0f, 3.2f, 13.0f);

    for (int b : bk)
    {
        // Boundary b lies at 4b + 4: for b = 1 that is x = 8, midway between the first key, ending
        // at 7.6, and the second, starting at 8.4. The black key then spans 6.7 to 9.3.
        const float bx = 4.0f * static_cast<float>(b) + 4.0f;
        // Must be inside the loop, since the highlight's setColour below replaces the gradient.
        grad(g, C(0xff46465a), C(0xff000000), P(0, 24), P(0, 31));
        g.fillRect(bx - 1.3f, 24.0f, 2.6f, 7.5f);
        g.setColour(C(0xccacacce));
        g.fillRect(bx - 0.8f, 24.5f, 0.6f, 6.0f);
    }
}

void drawTrumpet(juce::Graphics& g)
{
    g.setColour(C(0xffce9000));
    g.drawRoundedRectangle(10.0f, 23.0f, 20.0f, 10.0f, 4.0f, 2.6f);

    grad(g, C(0xfffff090), C(0xffac7400), P(0, 20), P(0, 25));
    g.fillRect(6.0f, 20.0f, 25.0f, 4.0f);
    g.fillRect(1.0f, 20.5f, 6.0f, 3.0f);
    g.fillEllipse(0.0f, 19.5f, 3.0f, 5.0f);

    juce::Path bell;
    bell.startNewSubPath(29.0f, 19.5f);
    bell.cubicTo(36.0f, 19.0f, 41.0f, 14.0f, 46.0f, 8.0f);
    bell.lineTo(46.0f, 36.0f);
    bell.cubicTo(41.0f, 30.0f, 36.0f, 25.0f, 29.0f, 24.5f);
    bell.closeSubPath();
    grad(g, C(0xfffff090), C(0xffac7400), P(30, 10), P(40, 34));
    g.fillPath(bell);

    // An ellipse over the straight right edge of the bell at x = 46 makes it look like a round
    // opening.
    grad(g, C(0xffffffce), C(0xffce9000), P(44, 8), P(47, 36));
    g.fillEllipse(43.5f, 7.5f, 4.0f, 29.0f);

    // Painted after the tube, so the valves at x = 12, 17.5 and 23 overlap its top edge at y = 20.
    for (int i = 0; i < 3; ++i)
    {
        const float vx = 12.0f + 5.5f * static_cast<float>(i);
        grad(g, C(0xfffff090), C(0xffac7400), P(vx, 0), P(vx + 3, 0));
        g.fillRect(vx, 12.0f, 3.2f, 9.0f);
        grad(g, C(0xffffffff), C(0xff747490), P(vx - 1, 9), P(vx + 4, 12));
        g.fillRoundedRectangle(vx - 0.8f, 9.0f, 4.8f, 3.2f, 1.2f);
    }

    g.setColour(C(0xb2ffffe6));
    g.fillRect(6.0f, 20.6f, 24.0f, 0.8f);
}

void drawViolin(juce::Graphics& g)
{
    juce::Path body;
    body.addEllipse(14.0f, 12.0f, 20.0f, 15.0f);
    body.addEllipse(11.0f, 24.0f, 26.0f, 21.0f);
    // Fills the waist between the upper and lower ovals, which alone would meet in a narrow pinch.
    body.addRectangle(17.0f, 20.0f, 14.0f, 10.0f);
    grad(g, C(0xffe69034), C(0xff571e00), P(12, 12), P(36, 46));
    g.fillPath(body);

    g.setColour(C(0x73ffe6ac));
    g.fillEllipse(15.0f, 14.0f, 5.0f, 9.0f);
    g.fillEllipse(13.5f, 27.0f, 5.0f, 12.0f);

    g.setColour(C(0xff280a00));
    g.drawLine(17.5f, 27.0f, 18.5f, 35.0f, 1.2f);
    g.drawLine(30.5f, 27.0f, 29.5f, 35.0f, 1.2f);

    grad(g, C(0xff46465a), C(0xff000000), P(22, 0), P(26, 0));
    g.fillRect(22.0f, 3.0f, 4.0f, 28.0f);
    g.fillRoundedRectangle(21.0f, 37.0f, 6.0f, 7.0f, 2.0f);

    g.setColour(C(0xffffe6ac));
    g.fillRect(18.5f, 33.5f, 11.0f, 1.8f);

    grad(g, C(0xffce7434), C(0xff571e00), P(21, 0), P(27, 6));
    g.fillEllipse(21.0f, -1.0f, 6.0f, 6.0f);

    // The strings come last, so they run over the fingerboard and the bridge down to y = 38, just
    // inside the tailpiece.
    g.setColour(C(0xd9e6e6ff));
    for (int k = 0; k < 4; ++k)
        g.fillRect(22.6f + 0.9f * static_cast<float>(k), 3.0f, 0.35f, 35.0f);
}

void notes(juce::Graphics& g)
{
    juce::Path path;
    path.addRectangle(16.0f, 8.0f, 3.0f, 26.0f);
    path.addRectangle(37.0f, 4.0f, 3.0f, 26.0f);
    path.startNewSubPath(16.0f, 8.0f);
    path.lineTo(40.0f, 3.0f);
    path.lineTo(40.0f, 10.0f);
    path.lineTo(16.0f, 15.0f);
    path.closeSubPath();

    // The pivot passed in is the centre of the head, so it tilts in place: a 14 by 10 ellipse at
    // (5, 30) has its centre at (12, 35). Moving a head means moving its pivot by the same amount.
    const auto addHead = [&path](float x, float y, float pivotX, float pivotY)
    {
        juce::Path head;
        head.addEllipse(x, y, 14.0f, 10.0f);
        path.addPath(head, juce::AffineTransform::rotation(-0.35f, pivotX, pivotY));
    };
    addHead(5.0f, 30.0f, 12.0f, 35.0f);
    addHead(26.0f, 26.0f, 33.0f, 31.0f);

    grad(g, C(0xffacffff), C(0xff0057ac), P(6, 4), P(40, 44));
    g.fillPath(path);

    g.setColour(C(0xb2ffffff));
    g.fillEllipse(8.0f, 31.5f, 4.0f, 2.5f);
    g.fillEllipse(29.0f, 27.5f, 4.0f, 2.5f);
    g.fillRect(16.6f, 15.0f, 0.8f, 16.0f);
}

void drawBell(juce::Graphics& g)
{
    juce::Path bell;
    bell.startNewSubPath(24.0f, 7.0f);
    bell.cubicTo(15.0f, 7.0f, 13.0f, 14.0f, 13.0f, 24.0f);
    bell.cubicTo(13.0f, 32.0f, 9.0f, 35.0f, 5.0f, 38.0f);
    bell.lineTo(43.0f, 38.0f);
    bell.cubicTo(39.0f, 35.0f, 35.0f, 32.0f, 35.0f, 24.0f);
    bell.cubicTo(35.0f, 14.0f, 33.0f, 7.0f, 24.0f, 7.0f);
    bell.closeSubPath();
    grad(g, C(0xfffff0ac), C(0xff905700), P(10, 8), P(40, 40));
    g.fillPath(bell);

    juce::Path shine;
    shine.startNewSubPath(18.0f, 12.0f);
    shine.cubicTo(16.0f, 18.0f, 16.0f, 28.0f, 13.0f, 34.0f);
    g.setColour(C(0xa6ffffff));
    g.strokePath(shine, juce::PathStrokeType(2.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    grad(g, C(0xffce9000), C(0xff743400), P(0, 36), P(0, 41));
    g.fillEllipse(5.0f, 35.5f, 38.0f, 5.0f);

    g.setColour(C(0xff341e00));
    g.fillEllipse(21.0f, 38.5f, 6.0f, 6.0f);

    // Both triangles meet at (24, 6), and the knot is centred there too. It is filled separately
    // but with the same gradient, which is still set.
    juce::Path bow;
    bow.addTriangle(24.0f, 6.0f, 14.0f, 1.0f, 14.0f, 10.0f);
    bow.addTriangle(24.0f, 6.0f, 34.0f, 1.0f, 34.0f, 10.0f);
    grad(g, C(0xffff5757), C(0xff900000), P(14, 2), P(34, 9));
    g.fillPath(bow);
    g.fillEllipse(22.0f, 4.0f, 4.0f, 4.0f);
}

void drawDrum(juce::Graphics& g)
{
    // The sticks end at y = 17 and are painted first, so the drum head hides their lower ends.
    g.setColour(C(0xffce9057));
    g.drawLine(12.0f, 1.0f, 30.0f, 17.0f, 2.6f);
    g.drawLine(36.0f, 1.0f, 18.0f, 17.0f, 2.6f);
    g.setColour(C(0xffffe6ac));
    g.fillEllipse(10.5f, 0.0f, 3.0f, 3.0f);
    g.fillEllipse(34.5f, 0.0f, 3.0f, 3.0f);

    // A bright band off centre makes the shell read as a cylinder.
    juce::ColourGradient shell(C(0xff740000), 5.0f, 0.0f, C(0xff740000), 43.0f, 0.0f, false);
    shell.addColour(0.35, C(0xffff5757));
    shell.addColour(0.5, C(0xffffacac));
    g.setGradientFill(shell);
    g.fillRect(5.0f, 22.0f, 38.0f, 15.0f);
    // Centred on the lower edge of the rectangle at y = 37, this rounds off the bottom of the
    // shell.
    g.fillEllipse(5.0f, 31.0f, 38.0f, 12.0f);

    for (int k = 0; k < 5; ++k)
    {
        const float rx = 8.0f + 8.0f * static_cast<float>(k);
        grad(g, C(0xffffffff), C(0xff747490), P(rx, 0), P(rx + 2.5f, 0));
        g.fillRect(rx, 24.0f, 2.4f, 13.0f);
    }

    g.setColour(C(0xffcecee6));
    g.drawEllipse(5.0f, 31.0f, 38.0f, 12.0f, 1.8f);

    // The head is centred on the shell's straight top edge at y = 22, which it covers.
    grad(g, C(0xffffffff), C(0xffacacce), P(0, 15), P(0, 28));
    g.fillEllipse(5.0f, 16.0f, 38.0f, 12.0f);
    g.setColour(C(0xffe6e6ff));
    g.drawEllipse(5.0f, 16.0f, 38.0f, 12.0f, 2.0f);
}

void drawBolt(juce::Graphics& g)
{
    juce::Path bolt;
    bolt.startNewSubPath(30.0f, 1.0f);
    bolt.lineTo(11.0f, 26.0f);
    bolt.lineTo(22.0f, 26.0f);
    bolt.lineTo(15.0f, 47.0f);
    bolt.lineTo(39.0f, 17.0f);
    bolt.lineTo(27.0f, 17.0f);
    bolt.lineTo(35.0f, 1.0f);
    bolt.closeSubPath();
    grad(g, C(0xffffffce), C(0xffff7400), P(14, 2), P(34, 46));
    g.fillPath(bolt);

    g.setColour(C(0xccffffff));
    g.drawLine(29.0f, 3.0f, 15.0f, 24.0f, 1.2f);

    g.setColour(juce::Colours::white);
    // Each entry is centre x, centre y and radius. Only the first names its type, which settles
    // the type of the whole list.
    for (const auto& star : {std::array<float, 3>{7, 9, 5}, {41, 33, 4}, {41, 7, 3}, {8, 38, 3}})
    {
        // The inner corners sit a quarter of the radius out on both axes, which gives four slim
        // points: radius 5 puts them 1.25 from the centre lines.
        const float sx = star[0], sy = star[1], r = star[2], q = 0.25f * r;
        juce::Path sparkle;
        sparkle.startNewSubPath(sx, sy - r);
        sparkle.lineTo(sx + q, sy - q);
        sparkle.lineTo(sx + r, sy);
        sparkle.lineTo(sx + q, sy + q);
        sparkle.lineTo(sx, sy + r);
        sparkle.lineTo(sx - q, sy + q);
        sparkle.lineTo(sx - r, sy);
        sparkle.lineTo(sx - q, sy - q);
        sparkle.closeSubPath();
        g.fillPath(sparkle);
    }
}

// Must equal the side of the image render16 creates, because drawSprite copies a square of this
// size from it.
constexpr int spriteSize = 48;
// Counts the bolt, which holds the last slot.
constexpr int numSprites = 8;
} // namespace

// Works in whole multiples of the sprite size and centres the result. An area of 100 by 150 gives
// zoom 2, a 96-pixel sprite and a left margin of 2. An area under 48 pixels still gets zoom 1, so
// the sprite then sticks out of it.
void drawSprite(juce::Graphics& g, int index, juce::Rectangle<int> area, juce::Colour shadowColour)
{
    // Filled on first use and without a lock, so callers have to stay on one thread.
    static std::array<juce::Image, numSprites> cache;

    // Every index outside 0..6 is the bolt, so they share its slot.
    const auto slot = static_cast<size_t>(index >= 0 && index < numSprites - 1 ? index : numSprites - 1);
    if (cache[slot].isNull())
        cache[slot] = render16(index);

    const int z = juce::jmax(1, juce::jmin(area.getWidth(), area.getHeight()) / spriteSize);
    const int size = spriteSize * z;
    const int px = area.getX() + (area.getWidth() - size) / 2;
    const int py = area.getY() + (area.getHeight() - size) / 2;

    juce::Graphics::ScopedSaveState state(g);
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality); // keeps the pixels square

    // The final true makes drawImage use only the sprite's alpha, as a stencil for the current
    // colour.
    g.setColour(shadowColour);
    g.drawImage(cache[slot], px + 2 * z, py + 2 * z, size, size, 0, 0, spriteSize, spriteSize, true);

    // Images are drawn with the opacity of the current fill, so without this a translucent shadow
    // colour would fade the sprite as well.
    g.setOpacity(1.0f);
    g.drawImage(cache[slot], px, py, size, size, 0, 0, spriteSize, spriteSize, false);
}
} // namespace retro

// Works in two passes. The first writes the kept pixels as opaque palette colours and marks them
// in mask; the second gives an outline to unmarked pixels beside a marked one. The rest stay
// transparent, because result starts out cleared.
juce::Image quantiseSprite(const juce::Image& vector)
{
    // Thresholds for the position within each 2 by 2 cell. A value halfway between two levels
    // passes 0.125 and 0.375 but not 0.625 and 0.875, so half the cell gets the upper level.
    static constexpr float bayer[2][2] = {{0.125f, 0.625f}, {0.875f, 0.375f}};
    static constexpr int minAlpha = 110;
    // The same levels as in retro::md9, which colours the outline; change both together or the
    // fill and the outline use different palettes.
    static constexpr int levels[] = {0, 52, 87, 116, 144, 172, 206, 255};

    const int width = vector.getWidth(), height = vector.getHeight();
    juce::Image result(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    std::vector<bool> mask(static_cast<size_t>(width * height), false);
    const auto maskAt = [&mask, width](int x, int y) { return mask[static_cast<size_t>(y * width + x)]; };

    const juce::Image::BitmapData source(vector, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out(result, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto colour = source.getPixelColour(x, y);
            // Also keeps the division by alpha below away from zero.
            if (colour.getAlpha() < minAlpha)
                continue;

            const float a = colour.getFloatAlpha();
            const float t = bayer[y & 1][x & 1];

            // The accessor has already un-premultiplied; dividing by alpha once more lifts soft edges, so
            // anti-aliased rims come out light against the dark outline instead of muddy.
            const auto quantise = [a, t](juce::uint8 channel)
            {
                // May go beyond 255: channel 200 at alpha 110 gives 464. The search for the level
                // pair uses v and stops at the top pair, while the fraction uses the limited c and
                // so stays within 0 to 1.
                const int v = static_cast<int>(std::round(static_cast<float>(channel) / a));
                const int c = juce::jlimit(0, 255, v);
                int i = 1;
                while (i < 7 && v > levels[i])
                    ++i;
                const int lower = levels[i - 1], upper = levels[i];
                // An opaque 100 lies between 87 and 116, so f = 13 / 29, about 0.45, and the pixel
                // becomes 116 at thresholds 0.125 and 0.375, otherwise 87. A value equal to a
                // level comes out unchanged, since f is then 0 or 1 and every threshold lies
                // between.
                const float f = static_cast<float>(c - lower) / static_cast<float>(upper - lower);
                return static_cast<juce::uint8>(f <= t ? lower : upper);
            };

            out.setPixelColour(x, y,
                               juce::Colour(quantise(colour.getRed()), quantise(colour.getGreen()),
                                            quantise(colour.getBlue()), static_cast<juce::uint8>(255)));
            mask[static_cast<size_t>(y * width + x)] = true;
        }

    // Diagonal neighbours do not count, so the outline steps around corners. The first marked
    // neighbour in the order right, left, below, above supplies the colour.
    static constexpr int neighbours[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            if (maskAt(x, y))
                continue;
            for (const auto& n : neighbours)
            {
                const int nx = x + n[0], ny = y + n[1];
                // Testing mask rather than the pixels of out keeps the outline one pixel wide, as
                // outline pixels are never marked. A kept pixel on the image border gets no
                // outline on that side.
                if (nx < 0 || ny < 0 || nx >= width || ny >= height || !maskAt(nx, ny))
                    continue;
                // Darkening leaves the palette, so md9 snaps the result back to it.
                const auto edge = retro::md9(out.getPixelColour(nx, ny).darker(2.2f).withMultipliedBrightness(0.6f));
                out.setPixelColour(x, y, edge.withAlpha(static_cast<juce::uint8>(255)));
                break;
            }
        }

    return result;
}

// Draws afresh on every call; the caching is done in drawSprite.
juce::Image render16(int index)
{
    // The position in this table is the sprite index, and the bolt must stay last, at 7, as the
    // fallback.
    static constexpr void (*pictures[])(juce::Graphics&) = {retro::drawBass,   retro::drawKeys, retro::drawTrumpet,
                                                            retro::drawViolin, retro::notes,    retro::drawBell,
                                                            retro::drawDrum,   retro::drawBolt};

    juce::Image vector(juce::Image::ARGB, 48, 48, true, juce::SoftwareImageType());
    {
        // Lives in its own block, so drawing has ended before quantiseSprite reads the pixels.
        juce::Graphics g(vector);
        pictures[index >= 0 && index < 7 ? index : 7](g);
    }
    return quantiseSprite(vector);
}
