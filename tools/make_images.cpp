// zevaraver-images: draws the maker's wordmark and dog logo as 16-bit-style pixel art and writes
// them as the PNG files that the plug-in embeds (resources/wordmark.png and resources/dog.png).
//
// Both pictures are composed on a small canvas of "console pixels" and blown up with square blocks,
// so every edge stays on the grid the way a sprite of that era would.

#include "files/files.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
const char* const usage = "usage: zevaraver-images OUTPUT_FOLDER\n"
                          "  writes wordmark.png (895 x 232) and dog.png (900 x 1017) into the folder\n";

// A grid of console pixels; a transparent colour means "nothing here".
class PixelCanvas
{
public:
    PixelCanvas(int w, int h)
        : width(w)
        , height(h)
        , pixels(static_cast<size_t>(w * h), juce::Colours::transparentBlack)
    {
    }

    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }

    juce::Colour at(int x, int y) const
    {
        return contains(x, y) ? pixels[index(x, y)] : juce::Colours::transparentBlack;
    }

    bool isSet(int x, int y) const { return !at(x, y).isTransparent(); }

    void set(int x, int y, juce::Colour c)
    {
        if (contains(x, y))
            pixels[index(x, y)] = c;
    }

    // Every empty pixel that touches a set one (including diagonally when `diagonal`) gets `colour`.
    void outline(juce::Colour colour, bool diagonal, const std::function<bool(int, int)>& keepEmpty = nullptr)
    {
        const auto before = pixels;
        const auto wasSet = [&](int x, int y) { return contains(x, y) && !before[index(x, y)].isTransparent(); };

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                if (wasSet(x, y) || (keepEmpty && keepEmpty(x, y)))
                    continue;
                bool touches = wasSet(x + 1, y) || wasSet(x - 1, y) || wasSet(x, y + 1) || wasSet(x, y - 1);
                if (diagonal)
                    touches = touches || wasSet(x + 1, y + 1) || wasSet(x - 1, y - 1) || wasSet(x + 1, y - 1) ||
                              wasSet(x - 1, y + 1);
                if (touches)
                    set(x, y, colour);
            }
    }

    // The canvas blown up to `pixelSize` blocks, placed at (offsetX, offsetY) in an image of the given size.
    juce::Image toImage(int imageWidth, int imageHeight, int pixelSize, int offsetX, int offsetY) const
    {
        juce::Image image(juce::Image::ARGB, imageWidth, imageHeight, true, juce::SoftwareImageType());
        juce::Graphics g(image);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (isSet(x, y))
                {
                    g.setColour(at(x, y));
                    g.fillRect(offsetX + x * pixelSize, offsetY + y * pixelSize, pixelSize, pixelSize);
                }
        return image;
    }

    const int width;
    const int height;

private:
    size_t index(int x, int y) const { return static_cast<size_t>(y * width + x); }

    std::vector<juce::Colour> pixels;
};

// Coverage of a vector shape on the console-pixel grid: a pixel belongs to it when the shape covers
// at least half of it, which gives the hard edges of hand-placed pixels.
class Mask
{
public:
    Mask(int w, int h, const juce::Path& shape)
        : image(juce::Image::SingleChannel, w, h, true, juce::SoftwareImageType())
    {
        juce::Graphics g(image);
        g.setColour(juce::Colours::white);
        g.fillPath(shape);
    }

    bool operator()(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < image.getWidth() && y < image.getHeight() &&
               image.getPixelAt(x, y).getAlpha() >= 128;
    }

private:
    juce::Image image;
};

juce::Colour rgb(juce::uint32 argb)
{
    return juce::Colour(argb);
}

//==============================================================================
// The wordmark: "ZEVARAVER" in chunky italic letters with a banded sunset face, a bevel, a purple
// extrusion and a black outline, over three speed stripes.

// 6 x 8 cells per letter, strokes two cells thick.
using Glyph = std::array<const char*, 8>;

const Glyph& glyphFor(char c)
{
    static const Glyph z{"######", "######", "...###", "..###.", ".###..", "###...", "######", "######"};
    static const Glyph e{"######", "######", "##....", "#####.", "#####.", "##....", "######", "######"};
    static const Glyph v{"##..##", "##..##", "##..##", "##..##", "##..##", "###.##", ".####.", "..##.."};
    static const Glyph a{".####.", "######", "##..##", "##..##", "######", "######", "##..##", "##..##"};
    static const Glyph r{"#####.", "######", "##..##", "##..##", "#####.", "####..", "##.##.", "##..##"};
    switch (c)
    {
        case 'Z':
            return z;
        case 'E':
            return e;
        case 'V':
            return v;
        case 'A':
            return a;
        default:
            return r;
    }
}

juce::Image makeWordmark()
{
    constexpr int pixelSize = 4;
    constexpr int cell = 3; // console pixels per letter cell
    constexpr int glyphW = 6 * cell;
    constexpr int glyphH = 8 * cell;
    constexpr int gap = cell;
    constexpr int depth = 4; // extrusion, down and to the right
    constexpr int lean = glyphH / cell;
    const juce::String word("ZEVARAVER");

    const int textW = word.length() * (glyphW + gap) - gap + lean;
    PixelCanvas canvas(224, 58);
    const int left = (canvas.width - (textW + depth + 2)) / 2 + 1;
    const int top = 9;

    // Letter face mask, leaning to the right by one pixel every cell row.
    std::vector<bool> face(static_cast<size_t>(canvas.width * canvas.height), false);
    const auto faceAt = [&](int x, int y)
    { return canvas.contains(x, y) && face[static_cast<size_t>(y * canvas.width + x)]; };
    for (int i = 0; i < word.length(); ++i)
    {
        const auto& glyph = glyphFor(static_cast<char>(word[i]));
        for (int y = 0; y < glyphH; ++y)
        {
            const int shift = (glyphH - 1 - y) / cell;
            for (int x = 0; x < glyphW; ++x)
                if (glyph[static_cast<size_t>(y / cell)][x / cell] == '#')
                {
                    const int px = left + i * (glyphW + gap) + x + shift;
                    if (canvas.contains(px, top + y))
                        face[static_cast<size_t>((top + y) * canvas.width + px)] = true;
                }
        }
    }

    // Speed stripes under the letters, each starting a little further right, trailing dashes.
    const std::array<juce::Colour, 3> stripeColours{rgb(0xffffac34), rgb(0xffce3457), rgb(0xff7434ac)};
    const int stripeTop = top + glyphH + depth + 4;
    const int textRight = left + textW;
    for (int s = 0; s < 3; ++s)
    {
        const int y0 = stripeTop + s * 3;
        const int solidFrom = left + 40 + s * 10;
        for (int y = y0; y < y0 + 2; ++y)
        {
            for (int x = solidFrom; x < textRight - s * 2; ++x)
                canvas.set(x, y, stripeColours[static_cast<size_t>(s)]);
            // Dashes shrink towards the left, like the stripe is breaking up at speed.
            int x = solidFrom - 3;
            for (int dash = 8; dash > 0 && x - dash >= left; dash -= 2)
            {
                for (int k = 0; k < dash; ++k)
                    canvas.set(x - dash + k, y, stripeColours[static_cast<size_t>(s)]);
                x -= dash + 3;
            }
        }
    }

    // Extrusion: darker the deeper it goes.
    const std::array<juce::Colour, depth> extrusion{rgb(0xff9057ce), rgb(0xff7434ac), rgb(0xff573490), rgb(0xff340057)};
    for (int k = depth; k >= 1; --k)
        for (int y = 0; y < canvas.height; ++y)
            for (int x = 0; x < canvas.width; ++x)
                if (faceAt(x - k, y - k) && !faceAt(x, y))
                    canvas.set(x, y, extrusion[static_cast<size_t>(k - 1)]);

    // Face: a band of colour per cell row, a bright bevel on top and left, a darker one bottom and right.
    const std::array<juce::Colour, 8> bands{rgb(0xffffffce), rgb(0xffffff74), rgb(0xffffce34), rgb(0xffffac34),
                                            rgb(0xffff9034), rgb(0xffff5734), rgb(0xffce3434), rgb(0xffac1a57)};
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x)
        {
            if (!faceAt(x, y))
                continue;
            const int band = juce::jlimit(0, 7, (y - top) / cell);
            auto colour = bands[static_cast<size_t>(band)];
            if (!faceAt(x, y - 1) || !faceAt(x - 1, y))
                colour = colour.interpolatedWith(juce::Colours::white, 0.6f);
            else if (!faceAt(x, y + 1) || !faceAt(x + 1, y))
                colour = colour.darker(0.35f);
            canvas.set(x, y, colour);
        }

    canvas.outline(rgb(0xff0e0a1a), true);

    // Two glints, on the top corners of the first and the last letter.
    const auto sparkle = [&](int cx, int cy)
    {
        canvas.set(cx, cy, juce::Colours::white);
        for (int d = 1; d <= 3; ++d)
        {
            const auto arm = d == 1 ? juce::Colours::white : rgb(0xffffffac);
            canvas.set(cx + d, cy, arm);
            canvas.set(cx - d, cy, arm);
            canvas.set(cx, cy + d, arm);
            canvas.set(cx, cy - d, arm);
        }
    };
    sparkle(left + lean + 2, top + 1);
    sparkle(textRight - 4, top + 2);

    return canvas.toImage(895, 232, pixelSize, 0, 0);
}

//==============================================================================
// The logo: a panting dog's head in profile, facing right, with a collar and a tag. The eye and the
// open mouth are holes, so the silhouette alone still reads as a dog.

juce::Path polygon(std::initializer_list<juce::Point<float>> points)
{
    juce::Path p;
    bool first = true;
    for (const auto& pt : points)
    {
        if (first)
            p.startNewSubPath(pt);
        else
            p.lineTo(pt);
        first = false;
    }
    p.closeSubPath();
    return p;
}

juce::Path ellipse(float cx, float cy, float rx, float ry)
{
    juce::Path p;
    p.addEllipse(cx - rx, cy - ry, 2.0f * rx, 2.0f * ry);
    return p;
}

juce::Path joined(std::initializer_list<juce::Path> parts)
{
    juce::Path p;
    for (const auto& part : parts)
        p.addPath(part);
    p.setUsingNonZeroWinding(true);
    return p;
}

juce::Image makeDog()
{
    constexpr int pixelSize = 15;
    constexpr int w = 60;
    constexpr int h = 67;

    const auto skull = ellipse(25.0f, 27.0f, 14.5f, 12.5f);
    const auto frontEar = polygon({{15.0f, 21.0f}, {19.5f, 2.5f}, {22.5f, 3.5f}, {31.0f, 17.0f}});
    const auto backEar = polygon({{9.5f, 24.0f}, {11.0f, 5.0f}, {13.5f, 5.0f}, {20.0f, 17.0f}});
    const auto snout = polygon({{31.0f, 20.0f},
                                {44.0f, 24.0f},
                                {52.0f, 26.0f},
                                {55.5f, 28.5f},
                                {55.5f, 33.5f},
                                {52.0f, 36.0f},
                                {34.0f, 37.0f},
                                {30.0f, 36.0f}});
    const auto jaw = polygon({{31.0f, 38.0f}, {48.0f, 39.0f}, {47.0f, 42.0f}, {40.0f, 44.0f}, {32.0f, 44.0f}});
    const auto neck =
        polygon({{11.0f, 30.0f}, {30.0f, 38.0f}, {34.0f, 44.0f}, {38.0f, 63.0f}, {6.0f, 63.0f}, {4.0f, 45.0f}});
    const auto body = joined({skull, frontEar, backEar, snout, jaw, neck});

    const Mask bodyMask(w, h, body);
    const Mask backEarMask(w, h, backEar);
    const Mask frontEarMask(w, h, frontEar);
    const Mask innerEar(w, h, polygon({{19.0f, 17.0f}, {20.5f, 7.0f}, {26.5f, 15.5f}}));
    const Mask muzzle(
        w, h,
        polygon({{33.0f, 30.0f}, {46.0f, 30.0f}, {54.0f, 31.5f}, {52.0f, 36.0f}, {34.0f, 37.0f}, {29.0f, 35.0f}}));
    const Mask jawMask(w, h, jaw);
    const Mask chest(w, h, polygon({{27.0f, 40.0f}, {34.0f, 44.0f}, {38.0f, 63.0f}, {26.0f, 63.0f}, {24.0f, 50.0f}}));
    const Mask collar(w, h, polygon({{2.0f, 47.5f}, {40.0f, 43.5f}, {40.5f, 48.5f}, {2.5f, 52.5f}}));
    const Mask tag(w, h, ellipse(26.0f, 54.0f, 3.0f, 3.0f));
    const Mask nose(w, h, ellipse(53.5f, 29.5f, 3.2f, 2.8f));
    const Mask tongue(w, h, ellipse(42.5f, 42.5f, 3.5f, 5.0f));
    const Mask shade(w, h, ellipse(6.0f, 46.0f, 8.0f, 20.0f));
    const Mask rim(w, h, ellipse(27.0f, 20.0f, 12.0f, 6.5f));

    const auto fur = rgb(0xffce7434);
    const auto furLight = rgb(0xffffac57);
    const auto furShade = rgb(0xff905734);
    const auto earShade = rgb(0xff743434);
    const auto cream = rgb(0xffffe6bc);
    const auto pink = rgb(0xffff7490);

    PixelCanvas canvas(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            if (!bodyMask(x, y) && !tongue(x, y))
                continue;
            auto c = fur;
            if (shade(x, y))
                c = furShade;
            if (rim(x, y))
                c = furLight;
            if (backEarMask(x, y) && !frontEarMask(x, y))
                c = furShade;
            if (innerEar(x, y))
                c = earShade;
            if (muzzle(x, y) || jawMask(x, y) || chest(x, y))
                c = cream;
            if (collar(x, y))
                c = rgb(0xff3457ce);
            if (tag(x, y))
                c = rgb(0xffffce34);
            if (nose(x, y))
                c = rgb(0xff1a1a24);
            if (tongue(x, y))
                c = pink;
            canvas.set(x, y, c);
        }

    // The mouth: a dark gap between snout and jaw that opens towards the back, the tongue in front.
    for (int x = 33; x <= 50; ++x)
        for (int y = 37; y <= 38; ++y)
            if (!tongue(x, y) && (y == 37 || x < 40))
                canvas.set(x, y, juce::Colours::transparentBlack);

    // Details on top of the flat colours: collar highlight, tag ring, tongue crease, nose shine.
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            if (collar(x, y) && !collar(x, y - 1) && canvas.isSet(x, y))
                canvas.set(x, y, rgb(0xff74acff));
    canvas.set(26, 54, rgb(0xffac7400));
    for (int y = 41; y <= 45; ++y)
        canvas.set(42, y, rgb(0xffce3457));
    canvas.set(52, 28, rgb(0xff9090ce));
    canvas.set(53, 28, rgb(0xff5a5a80));

    // The eye: a hole with a brow above it and a glint, so it reads both in colour and as a shape.
    for (int y = 23; y <= 26; ++y)
        for (int x = 35; x <= 37; ++x)
            if (!((y == 23 || y == 26) && x == 35))
                canvas.set(x, y, juce::Colours::transparentBlack);
    canvas.set(37, 23, juce::Colours::white);
    for (int x = 34; x <= 38; ++x)
        canvas.set(x, 21 + (x == 34 ? 1 : 0), rgb(0xff573434));

    const auto isHole = [&](int x, int y) { return bodyMask(x, y) || tongue(x, y); };
    canvas.outline(rgb(0xff1c1424), false, isHole);

    return canvas.toImage(900, 1017, pixelSize, 0, (1017 - h * pixelSize) / 2);
}

bool writePng(const juce::Image& image, const juce::File& file)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat png;
    return png.writeImageToStream(image, out) &&
           files::replace(file.getFullPathName().toStdString(), out.getData(), out.getDataSize()).empty();
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fputs(usage, stderr);
        return 2;
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    if (!folder.isDirectory())
    {
        std::fprintf(stderr, "zevaraver-images: %s is not a folder\n", argv[1]);
        return 1;
    }

    const std::array<std::pair<const char*, juce::Image>, 2> pictures{
        {{"wordmark.png", makeWordmark()}, {"dog.png", makeDog()}}};
    for (const auto& [name, image] : pictures)
    {
        const auto file = folder.getChildFile(name);
        if (!writePng(image, file))
        {
            std::fprintf(stderr, "zevaraver-images: could not write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
        std::printf("%s  %d x %d\n", file.getFullPathName().toRawUTF8(), image.getWidth(), image.getHeight());
    }
    return 0;
}
