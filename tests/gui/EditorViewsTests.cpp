#include "GuiTestHelpers.h"

#include "editor/AlgorithmSelector.h"
#include "editor/EnvelopeView.h"
#include "editor/KelvoLangSwitch.h"
#include "editor/KelvoLedButton.h"
#include "editor/RegisterView.h"
#include "processor/KelvonFMProcessor.h"
#include "style/KelvoColours.h"
#include "style/retro/FMLookAndFeel.h"

using gui_testing::clickAt;
using gui_testing::paintInto;

namespace
{
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    int changes = 0, gestures = 0;
    void parameterValueChanged(int, float) override { ++changes; }
    void parameterGestureChanged(int, bool starting) override { gestures += starting ? 1 : 0; }
};
} // namespace

TEST(AlgorithmSelector, ShapesMatchTheChipsRouting)
{
    // Carriers per algorithm, as the chip sums them.
    const char* carriers[8] = {"0001", "0001", "0001", "0001", "0101", "0111", "0111", "1111"};
    for (int a = 0; a < 8; ++a)
        for (int op = 0; op < 4; ++op)
            EXPECT_EQ(fmui::shapes[a].carrier[op] != 0, carriers[a][op] == '1') << a << " " << op;
    EXPECT_EQ(fmui::shapes[7].edgeCount, 0);
    EXPECT_EQ(fmui::shapes[5].edgeCount, 3);
    EXPECT_EQ(fmui::shapes[5].edges[2].from, 0);
    EXPECT_EQ(fmui::shapes[5].edges[2].to, 3);
    EXPECT_EQ(fmui::shapes[2].edges[0].to, 3) << "1 -> 4 in algorithm 3";
}

TEST(AlgorithmSelector, ClicksSelectThroughTheParameter)
{
    KelvonFMProcessor processor;
    retro::FMLookAndFeel lookAndFeel;
    auto& alg = *processor.parameterState.getParameter("alg");
    fmui::AlgorithmSelector selector(alg, lookAndFeel);
    selector.setSize(400, 200);
    EXPECT_EQ(selector.selected, 0) << "program 0 uses algorithm 1";

    struct Case
    {
        float x, y;
        int cell;
    };
    const Case cases[] = {{0, 0, 0},     {99.9f, 50, 0}, {100, 50, 1},  {399.9f, 99.9f, 3}, {0, 100, 4},
                          {399, 199, 7}, {400, 50, -1},  {10, 200, -1}, {-1, 10, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(selector.cellAt({c.x, c.y}), c.cell) << c.x << "," << c.y;

    GestureCounter counter;
    alg.addListener(&counter);
    selector.mouseDown(clickAt(selector, {150, 150})); // bottom row, second cell: algorithm 6
    EXPECT_EQ(processor.p("alg"), 5.0f);
    EXPECT_EQ(selector.selected, 5) << "the highlight comes back from the parameter";
    EXPECT_EQ(counter.gestures, 1);

    selector.mouseDown(clickAt(selector, {150, 150}));
    EXPECT_EQ(counter.changes, 1) << "clicking the selected algorithm changes nothing";
    selector.mouseDown(clickAt(selector, {450, 150}));
    EXPECT_EQ(counter.changes, 1);
    alg.removeListener(&counter);

    alg.setValueNotifyingHost(alg.convertTo0to1(7.0f)); // the host picks "8"
    EXPECT_EQ(selector.selected, 7);
}

TEST(AlgorithmSelector, PaintsTheSelectedCellAndTinyCells)
{
    KelvonFMProcessor processor;
    retro::FMLookAndFeel lookAndFeel;
    auto& alg = *processor.parameterState.getParameter("alg");
    alg.setValueNotifyingHost(alg.convertTo0to1(7.0f));
    fmui::AlgorithmSelector selector(alg, lookAndFeel);

    selector.setSize(400, 200);
    const auto image = paintInto(400, 200, [&](juce::Graphics& g) { selector.paint(g); });
    // The selected (bottom-right) cell is tinted with the accent; an unselected one is not.
    const auto selectedBg = image.getPixelAt(390, 175);
    const auto otherBg = image.getPixelAt(90, 75);
    EXPECT_GT(selectedBg.getRed(), otherBg.getRed());

    selector.setSize(40, 20); // cells shorter than the number strip: nothing may fail
    paintInto(40, 20, [&](juce::Graphics& g) { selector.paint(g); });
}

TEST(EnvelopeView, SegmentGeometry)
{
    using V = fmui::EnvelopeView;
    // ar 31 on a view 180 wide hits the 3-pixel floor.
    auto s = V::shapeFor(180, 60, 31, 10, 0, 8, 4, 0);
    EXPECT_FLOAT_EQ(s.xA, 3.0f);
    EXPECT_FLOAT_EQ(s.yP, 4.0f) << "tl 0 peaks 4 below the top";
    EXPECT_FLOAT_EQ(s.yB, 56.0f);

    // ar 0 and d1r 0 give W / 4.5; d2r 0 a flat quarter-width segment at the sustain level.
    s = V::shapeFor(180, 60, 0, 0, 0, 8, 6, 20);
    EXPECT_FLOAT_EQ(s.xA, 40.0f);
    EXPECT_FLOAT_EQ(s.x1, 80.0f);
    EXPECT_FLOAT_EQ(s.x2, 125.0f);
    EXPECT_FLOAT_EQ(s.yE, s.yS);

    // d2r with sl >= 8 ends on the bottom line; with sl 0 halfway between peak and bottom.
    s = V::shapeFor(180, 60, 20, 10, 5, 8, 8, 0);
    EXPECT_FLOAT_EQ(s.yE, s.yB);
    s = V::shapeFor(180, 60, 20, 10, 5, 8, 0, 0);
    EXPECT_FLOAT_EQ(s.yE, (s.yP + s.yB) / 2.0f);

    // tl 127 lies on the bottom line; the release never passes W - 2 (here the slow segments and the
    // three-pixel floor of the release would end at 9.9 in a view 10 wide).
    s = V::shapeFor(10, 60, 0, 0, 0, 0, 15, 127);
    EXPECT_FLOAT_EQ(s.yP, s.yB);
    EXPECT_FLOAT_EQ(s.xR, 8.0f);
}

TEST(EnvelopeView, PaintsTheOperatorsParameters)
{
    KelvonFMProcessor processor;
    fmui::EnvelopeView view(processor.parameterState, 3);
    view.setSize(180, 60);
    // Bright green pixels in the upper third of the screen, where a loud operator's curve runs.
    const auto litHigh = [&]
    {
        const auto image = paintInto(180, 60, [&](juce::Graphics& g) { view.paint(g); });
        int count = 0;
        for (int y = 3; y < 20; ++y)
            for (int x = 0; x < 180; ++x)
                count += image.getPixelAt(x, y).getGreen() > 90 ? 1 : 0;
        return count;
    };
    const int loud = litHigh(); // operator 4 of program 0: tl 0, sustain level 2
    auto* tl = processor.parameterState.getParameter("op4_tl");
    tl->setValueNotifyingHost(tl->convertTo0to1(127.0f));
    EXPECT_GT(loud, 60);
    EXPECT_LT(litHigh(), 5) << "a silent operator lies on the bottom line";

    fmui::EnvelopeView tiny(processor.parameterState, 0);
    tiny.setSize(50, 6); // too low for the release tick; must still paint
    paintInto(50, 6, [&](juce::Graphics& g) { tiny.paint(g); });
}

TEST(RegisterView, ShowsTheMirrorInHex)
{
    KelvonFMProcessor processor;
    retro::FMLookAndFeel lookAndFeel;
    fmui::RegisterView view(processor, lookAndFeel);

    auto rows = view.rowTexts();
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[0].first, "YM2612  CH1");
    EXPECT_EQ(rows[0].second, "OP1 OP2 OP3 OP4");
    EXPECT_EQ(rows[1].second, "00  00  00  00  ") << "nothing written before the first block";

    processor.prepareToPlay(48000.0, 512); // program 0 written to the chip
    rows = view.rowTexts();
    EXPECT_EQ(rows[1].first, "$3x DT/MUL");
    EXPECT_EQ(rows[1].second, "01  03  01  01  ");
    EXPECT_EQ(rows[2].first, "$4x TL");
    EXPECT_EQ(rows[2].second, "1C  1E  18  00  ") << "operator 2 from 0x48, operator 3 from 0x44";
    EXPECT_EQ(rows[7].first, "$9x SSG-EG");
    EXPECT_EQ(rows[8].first, "$B0 ALG/FB  30");
    EXPECT_EQ(rows[8].second, "$B4 LR/LFO C0");
    EXPECT_EQ(rows[9].first, "$22 LFO     00");
    EXPECT_EQ(rows[9].second, "");

    view.setSize(330, 196);
    const auto image = paintInto(330, 196, [&](juce::Graphics& g) { view.paint(g); });
    EXPECT_GT(gui_testing::inkBounds(image).getWidth(), 300);
    view.setSize(100, 30); // rows that do not fit get no height
    paintInto(100, 30, [&](juce::Graphics& g) { view.paint(g); });
}

TEST(LedButton, LampColourFollowsStateAndHover)
{
    retro::FMLookAndFeel lookAndFeel; // sets the accents
    KelvoLedButton led;
    led.setSize(16, 16);
    EXPECT_TRUE(led.getClickingTogglesState());

    const auto centre = [&](bool highlighted) {
        return paintInto(16, 16, [&](juce::Graphics& g) { led.paintButton(g, highlighted, false); }).getPixelAt(11, 11);
    };
    const auto dim = centre(false), hover = centre(true);
    EXPECT_GT(hover.getAlpha(), dim.getAlpha());

    led.setToggleState(true, juce::dontSendNotification);
    const auto lit = centre(false);
    EXPECT_EQ(lit, centre(true)) << "a lit lamp looks the same hovered";
    EXPECT_GT(lit.getRed(), lit.getBlue());
}

TEST(LangSwitch, LightsTheActiveSegment)
{
    retro::FMLookAndFeel lookAndFeel;
    KelvoLangSwitch sw;
    EXPECT_EQ(sw.getName(), "language");
    EXPECT_FALSE(sw.getClickingTogglesState());
    sw.setLookAndFeel(&lookAndFeel);
    sw.setSize(60, 17);

    const auto tint = [&](int x)
    {
        const auto image = paintInto(60, 17, [&](juce::Graphics& g) { sw.paintButton(g, false, false); });
        return image.getPixelAt(x, 3);
    };
    const auto enLit = tint(4), esDark = tint(40);
    sw.language = 1;
    const auto enDark = tint(4), esLit = tint(40);
    EXPECT_GT(enLit.getRed(), enDark.getRed());
    EXPECT_GT(esLit.getRed(), esDark.getRed());
    sw.setLookAndFeel(nullptr);

    // Under another look-and-feel, and when too narrow for the highlights, it still paints.
    juce::LookAndFeel_V4 plain;
    sw.setLookAndFeel(&plain);
    sw.setSize(2, 17);
    paintInto(2, 17, [&](juce::Graphics& g) { sw.paintButton(g, true, false); });
    sw.setLookAndFeel(nullptr);
}
