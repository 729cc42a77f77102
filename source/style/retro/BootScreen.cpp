/*
 * Plays the splash as a function of one number, t, the elapsed time divided by durationMs. The
 * timer calls advanceTo, which sets the component's alpha and asks for a repaint, and paintAt then
 * draws the whole frame for its moment from scratch. A click and t reaching 1 both end in finish.
 */
#include "style/retro/BootScreen.h"

#include "style/retro/PixelText.h"
#include "style/retro/ScreenEffects.h"

#include <cmath>

namespace retro
{
namespace
{
constexpr int logoSize = 140;
constexpr int coarsestBlock = 24; // the logo starts as 140 / 24 = 5 cells across
constexpr double logoSharpTime = 0.45;
constexpr double fadeOutStart = 0.82;
} // namespace

BootScreen::BootScreen(juce::Image logo)
    : logoImage(std::move(logo))
    , startMs(juce::Time::getMillisecondCounterHiRes())
{
    startTimer(timerIntervalMs);
}

BootScreen::~BootScreen()
{
    stopTimer();
}

double BootScreen::elapsedMs() const
{
    return juce::Time::getMillisecondCounterHiRes() - startMs;
}

void BootScreen::paint(juce::Graphics& g)
{
    paintAt(g, elapsedMs());
}

void BootScreen::timerCallback()
{
    advanceTo(elapsedMs());
}

void BootScreen::mouseDown(const juce::MouseEvent&)
{
    if (isVisible())
        finish();
}

void BootScreen::advanceTo(double elapsed)
{
    const double t = elapsed / durationMs;
    if (t >= 1.0)
    {
        // Visibility doubles as the not-yet-finished flag: finish hides the component, so a later
        // tick or click cannot call onDone again.
        if (isVisible())
            finish();
        return;
    }

    // The whole component fades over the last 18 %: at 1820 ms t is 0.91 and alpha is 0.09 / 0.18
    // = 0.5.
    setAlpha(t <= fadeOutStart ? 1.0f : static_cast<float>((1.0 - t) / (1.0 - fadeOutStart)));
    repaint();
}

void BootScreen::finish()
{
    alreadyShown = true;
    stopTimer();
    setVisible(false);
    if (onDone)
        onDone();
}

void BootScreen::paintAt(juce::Graphics& g, double elapsed) const
{
    const double t = elapsed / durationMs;
    const int w = getWidth(), h = getHeight();
    const auto bounds = getLocalBounds().toFloat();

    g.fillAll(juce::Colours::black);
    g.setOpacity(1.0f);

    // A layer rather than setOpacity: paintGrid sets its own colours, which would drop the opacity.
    g.beginTransparencyLayer(static_cast<float>(juce::jmin(1.0, 3.0 * t)));
    paintGrid(g, bounds, 22.0f, 0.0f);
    g.endTransparencyLayer();

    const int cw = juce::jmin(w - 40, 520);
    const int x0 = (w - cw) / 2;
    int y = (h - 300) / 2;

    if (logoImage.isValid())
    {
        // At 450 ms u is 0.5, so the block is 12 and the logo 140 / 12 = 11 cells across; from 900
        // ms on it has all 140.
        const double u = t / logoSharpTime;
        const int block = u < 1.0 ? static_cast<int>(std::lround((1.0 - u) * coarsestBlock)) : 0;
        const int cells = juce::jmax(1, logoSize / juce::jmax(1, block));

        // Drawing a tiny copy back at full size with nearest-neighbour sampling gives the chunky blocks.
        const auto coarse = logoImage.rescaled(cells, cells, juce::Graphics::lowResamplingQuality);
        juce::Graphics::ScopedSaveState state(g);
        g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
        // The last argument of drawImage makes the image's alpha a stencil for this colour, so the
        // logo's own colours do not show.
        g.setColour(md9(juce::Colour(0xffceceffu)));
        g.drawImage(coarse, juce::Rectangle<int>(x0 + (cw - logoSize) / 2, y, logoSize, logoSize).toFloat(),
                    juce::RectanglePlacement::centred, true);
        y += logoSize;
    }

    if (t > 0.3)
    {
        const double r = (t - 0.3) / 0.15;
        const int visibleHeight = r >= 1.0 ? 48 : juce::jmax(0, static_cast<int>(r * 48.0));
        juce::Graphics::ScopedSaveState state(g);
        // The clip uncovers the title from the top: at t = 0.36 r is 0.4 and 19 of its 48 rows
        // show.
        g.reduceClipRegion(x0, y + 14, cw, visibleHeight);
        drawText(g, "ZEVARAVER", {x0, y + 14, cw, 48}, 6, juce::Colours::white, juce::Justification::centred, true);
    }

    if (t > 0.5)
        drawText(g, "FM  -  YM2612", {x0, y + 72, cw, 30}, 3, md9(juce::Colour(0xffffac57u)),
                 juce::Justification::centred, true);

    // One blink cycle is a sixth of the run, 333 ms, lit for its first 200 ms. At t = 0.62 the
    // cycle stands at 0.72, so the line first appears at about t = 0.667.
    if (t > 0.62 && std::fmod(6.0 * t, 1.0) < 0.6)
        drawText(g, "6 VOICES - 4 OPERATORS - 8 ALGORITHMS", {x0, y + 102, cw, 30}, 2, md9(juce::Colour(0xffacacceu)),
                 juce::Justification::centred, true);

    paintCrt(g, bounds, 0.0f);
}
} // namespace retro
