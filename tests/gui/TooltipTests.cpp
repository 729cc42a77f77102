#include "GuiTestHelpers.h"

#include "editor/KelvonFMEditor.h"

#include <cstdlib>
#include <iterator>
#include <vector>

namespace
{
// Points the user's application-data folder (~/.config) at a fresh temporary home for one test.
struct TemporaryHome : ::testing::Test
{
    juce::File home;
    juce::String previousHome;

    void SetUp() override
    {
        previousHome = juce::SystemStats::getEnvironmentVariable("HOME", {});
        // A unique name: ctest runs tests in parallel processes that would race for a shared one.
        home = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getChildFile("zevaraver-home-" + juce::Uuid().toString());
        ASSERT_TRUE(home.createDirectory());
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        ASSERT_EQ(KelvoTooltips::settingsFile(), home.getChildFile(".config/zevaraver/suite-settings.txt"));
    }

    void TearDown() override
    {
        setenv("HOME", previousHome.toRawUTF8(), 1);
        home.deleteRecursively();
    }

    juce::File settings() const { return KelvoTooltips::settingsFile(); }

    void writeSettings(const juce::String& text) const
    {
        settings().getParentDirectory().createDirectory();
        settings().replaceWithText(text);
    }

    juce::MemoryBlock settingsBytes() const
    {
        juce::MemoryBlock data;
        settings().loadFileAsData(data);
        return data;
    }
};

struct Tips
{
    KelvonFMProcessor processor;
    std::unique_ptr<KelvonFMEditor> editor = std::make_unique<KelvonFMEditor>(processor);

    KelvoTooltips& tips() { return editor->tooltips; }
    void click() { tips().languageSwitch.onClick(); }
};

struct Tip
{
    const char* en;
    const char* es;
};

// The nine knobs of an operator panel, in grid order; all four panels share them.
const Tip knobTips[9] = {
    {"AR - attack rate, 0 to 31: how fast the sound appears. 31 = instant, low values = slow fade-in (strings, pads).",
     "AR - ataque, 0 a 31: qué tan rápido aparece el sonido. 31 = instantáneo, valores bajos = entra despacio "
     "(cuerdas, colchones)."},
    {"D1R - first decay, 0 to 31: how fast it falls after the attack, down to SL.",
     "D1R - primera caída, 0 a 31: qué tan rápido baja después del ataque, hasta el nivel SL."},
    {"SL - sustain level, 0 to 15: where the first decay stops. 0 = stays at full level, 15 = falls almost to silence.",
     "SL - nivel de sostén, 0 a 15: dónde se frena la primera caída. 0 = queda al máximo, 15 = cae casi al silencio."},
    {"D2R - second decay, 0 to 31: keeps falling while the key is held. 0 = holds forever (organ).",
     "D2R - segunda caída, 0 a 31: sigue bajando mientras tenés la tecla apretada. 0 = se mantiene para siempre "
     "(órgano)."},
    {"RR - release, 0 to 15: how long it rings after you let go of the key. Low = long tail.",
     "RR - suelta, 0 a 15: cuánto sigue sonando al soltar la tecla. Bajo = cola larga."},
    {"TL - total level, 0 to 127: 0 is loudest, 127 is silent. On an operator that modulates, this is the brightness.",
     "TL - volumen, 0 a 127: 0 es lo más fuerte, 127 es mudo. En un operador que modula, esto es el brillo."},
    {"KS - key scale, 0 to 3: higher notes get faster envelopes, like a real piano.",
     "KS - escala de teclado, 0 a 3: las notas agudas tienen envolventes más rápidas, como un piano de verdad."},
    {"MUL - frequency multiplier, 0 to 15 (0 = half). On modulators: 1 warm, 2 hollow, odd values like 7 or 11 give "
     "bells and metal.",
     "MUL - multiplicador de frecuencia, 0 a 15 (0 = la mitad). En los que modulan: 1 cálido, 2 hueco, impares como 7 "
     "u 11 dan campanas y metal."},
    {"DT - detune, -3 to +3: a tiny pitch shift. Detuning two operators against each other makes the sound wider.",
     "DT - desafinado, -3 a +3: corre apenas la afinación. Desafinar dos operadores entre sí ensancha el sonido."},
};
const Tip envelopeTip{"Envelope of this operator: how its level moves in time (attack, decays, release). The higher it "
                      "starts, the louder (TL).",
                      "Envolvente de este operador: cómo se mueve su nivel en el tiempo (ataque, caídas, suelta). Más "
                      "arriba empieza, más fuerte (TL)."};
const Tip amTip{"AM: this operator follows the LFO tremolo (set its depth with AMS).",
                "AM: este operador sigue el trémolo del LFO (la profundidad se elige con AMS)."};
const Tip ssgTip{
    "SSG-EG: repeating envelopes of the chip (saw, triangle, one-shot). Great for pulsing pads and weird textures.",
    "SSG-EG: envolventes que se repiten, propias del chip (sierra, triángulo, una vez). Sirven para colchones que "
    "laten y texturas raras."};

struct ExpectedTip
{
    juce::TooltipClient* control;
    Tip tip;
};

// Every control with its two texts, in the order the editor registers them.
std::vector<ExpectedTip> expectedTips(KelvonFMEditor& e)
{
    std::vector<ExpectedTip> tips{
        {&e.tooltips.languageSwitch,
         {"Language of these hover tips: English / Spanish", "Idioma de estos textos de ayuda: inglés / español"}}};
    for (auto& panel : e.ops)
    {
        for (size_t k = 0; k < 9; ++k)
            tips.push_back({&panel.knobs[k].slider, knobTips[k]});
        tips.push_back({panel.envelope.get(), envelopeTip});
        tips.push_back({&panel.amButton, amTip});
        tips.push_back({&panel.ssgBox, ssgTip});
    }
    const ExpectedTip sections[] = {
        {&e.programBox,
         {"Factory sounds, grouped by family. Also selectable from your DAW's program list or with MIDI program "
          "change.",
          "Sonidos de fábrica, agrupados por familia. También se eligen desde la lista de programas del DAW o con "
          "program change MIDI."}},
        {&e.prevButton, {"Previous sound", "Sonido anterior"}},
        {&e.nextButton, {"Next sound", "Sonido siguiente"}},
        {&e.ladderButton,
         {"DAC distortion of the first Mega Drive model (the 'ladder effect'): a bit of grit on quiet sounds. Off = "
          "the cleaner later models.",
          "Distorsión del DAC de la primera Mega Drive (el 'ladder effect'): un poco de suciedad en los sonidos bajos. "
          "Apagado = los modelos posteriores, más limpios."}},
        {&e.gainKnob.slider, {"Output level, -24 to +18 dB.", "Volumen de salida, -24 a +18 dB."}},
        {&e.bendKnob.slider,
         {"Pitch bend range in semitones (0 to 12).", "Rango del pitch bend en semitonos (0 a 12)."}},
        {e.algorithmSelector.get(),
         {"Algorithm: how the 4 operators connect. Red boxes are heard; the others change their timbre (FM). Algorithm "
          "1 chains everything (brightest), 8 adds the four (organ).",
          "Algoritmo: cómo se conectan los 4 operadores. Los cuadraditos rojos se escuchan; los otros les cambian el "
          "timbre (FM). El 1 encadena todo (lo más brillante), el 8 suma los cuatro (órgano)."}},
        {&e.feedbackKnob.slider,
         {"Feedback of operator 1 on itself, 0 to 7. Turns a pure tone into a saw and, at the top, into noise. THE "
          "Mega Drive sound.",
          "Realimentación del operador 1 sobre sí mismo, 0 a 7. Convierte un tono puro en una sierra y, al máximo, en "
          "ruido. EL sonido de la Mega Drive."}},
        {&e.lfoButton,
         {"Turns the chip's single LFO on (shared by the whole chip).",
          "Prende el único LFO del chip (lo comparte todo el chip)."}},
        {&e.lfoRateBox, {"LFO speed: the 8 rates the chip offers.", "Velocidad del LFO: las 8 que ofrece el chip."}},
        {&e.amsKnob.slider,
         {"AMS - tremolo depth: 0, 1.4, 5.9 or 11.8 dB. Only on operators with AM lit.",
          "AMS - profundidad del trémolo: 0; 1,4; 5,9 u 11,8 dB. Solo en los operadores con AM prendido."}},
        {&e.pmsKnob.slider,
         {"PMS - vibrato depth, 0 to 7 (up to about 80 cents).",
          "PMS - profundidad del vibrato, 0 a 7 (hasta unos 80 centésimos)."}},
        {e.registerView.get(),
         {"The bytes this sound writes into the chip, live (channel 1). The same values a Mega Drive game would send.",
          "Los bytes que este sonido le escribe al chip, en vivo (canal 1). Los mismos valores que mandaría un juego "
          "de Mega Drive."}},
        {&e.shelfButton,
         {"Browse the factory sounds as a shelf of cartridges, one per family.",
          "Recorrer los sonidos de fábrica como una góndola de cartuchos, uno por familia."}},
    };
    tips.insert(tips.end(), std::begin(sections), std::end(sections));
    return tips;
}
} // namespace

// Each registered tip holds both texts in registration order, and each control shows the text of the
// current language: a tip on the wrong control, a wrong word or a missing Spanish text fails here.
TEST_F(TemporaryHome, SixtyThreeTipsInRegistrationOrderInEnglishByDefault)
{
    Tips t;
    const auto& items = t.tips().items;
    const auto expected = expectedTips(*t.editor);
    ASSERT_EQ(expected.size(), 63u);
    ASSERT_EQ(items.size(), 63u);
    EXPECT_EQ(t.tips().language, 0);
    EXPECT_EQ(t.tips().languageSwitch.language, 0);
    EXPECT_FALSE(settings().getParentDirectory().exists()) << "nothing written before the first click";

    for (size_t i = 0; i < items.size(); ++i)
    {
        SCOPED_TRACE("tip " + std::to_string(i));
        EXPECT_EQ(items[i].en, juce::String::fromUTF8(expected[i].tip.en));
        EXPECT_EQ(items[i].es, juce::String::fromUTF8(expected[i].tip.es));
        EXPECT_EQ(expected[i].control->getTooltip(), juce::String::fromUTF8(expected[i].tip.en));
    }
}

TEST_F(TemporaryHome, AClickSwitchesEveryTipAndWritesOneLine)
{
    Tips t;
    const auto expected = expectedTips(*t.editor);
    const auto showsEverywhere = [&](int language)
    {
        for (size_t i = 0; i < expected.size(); ++i)
        {
            SCOPED_TRACE("tip " + std::to_string(i));
            const auto* text = language == 1 ? expected[i].tip.es : expected[i].tip.en;
            EXPECT_EQ(expected[i].control->getTooltip(), juce::String::fromUTF8(text));
        }
    };

    t.click();
    EXPECT_EQ(t.tips().language, 1);
    EXPECT_EQ(t.tips().languageSwitch.language, 1);
    EXPECT_EQ(settingsBytes(), juce::MemoryBlock("tooltips=es\r\n", 13));
    showsEverywhere(1);

    t.click();
    EXPECT_EQ(settingsBytes(), juce::MemoryBlock("tooltips=en\r\n", 13));
    showsEverywhere(0);
}

TEST_F(TemporaryHome, ReadingRules)
{
    const std::pair<const char*, int> cases[] = {
        {"tooltips=es", 1},
        {"TOOLTIPS=ES\r\n", 1},
        {"# settings\nvolume=3\nTooltips=Es\n", 1},
        {"tooltips=en\ntooltips=es\n", 1},
        {"tooltips=en\r\n", 0},
        {"tooltips = es", 0},
        {"", 0},
    };
    for (const auto& [text, language] : cases)
    {
        SCOPED_TRACE(text);
        writeSettings(text);
        EXPECT_EQ(KelvoTooltips::readLanguage(), language);
    }
}

TEST_F(TemporaryHome, OddSettingsPathsMeanEnglish)
{
    // A folder where the file should be.
    ASSERT_TRUE(settings().createDirectory());
    EXPECT_EQ(KelvoTooltips::readLanguage(), 0);
    settings().deleteRecursively();

    // A link, even to a file that says Spanish.
    const auto elsewhere = home.getChildFile("elsewhere.txt");
    elsewhere.replaceWithText("tooltips=es");
    settings().getParentDirectory().createDirectory();
    ASSERT_TRUE(elsewhere.createSymbolicLink(settings(), true));
    EXPECT_EQ(KelvoTooltips::readLanguage(), 0);
    settings().deleteFile();

    // A huge file is not read.
    juce::String big = "tooltips=es\n";
    while (big.length() < 100000)
        big << "padding padding padding padding padding padding padding padding\n";
    writeSettings(big);
    EXPECT_EQ(KelvoTooltips::readLanguage(), 0);
}

TEST_F(TemporaryHome, AFailedWriteStillChangesTheOpenEditor)
{
    // A folder with something in it where the file should be: the write fails and loses nothing.
    ASSERT_TRUE(settings().createDirectory());
    ASSERT_TRUE(settings().getChildFile("keep.txt").replaceWithText("keep"));
    Tips t;
    t.click();
    EXPECT_EQ(t.tips().language, 1);
    EXPECT_EQ(t.editor->nextButton.getTooltip(), "Sonido siguiente");
    EXPECT_EQ(settings().getChildFile("keep.txt").loadFileAsString(), "keep");
}

TEST_F(TemporaryHome, TwoEditorsKeepSeparateLanguages)
{
    Tips first;
    Tips second;
    first.click();
    EXPECT_EQ(first.editor->nextButton.getTooltip(), "Sonido siguiente");
    EXPECT_EQ(second.editor->nextButton.getTooltip(), "Next sound");

    Tips third; // a new editor reads the file the click wrote
    EXPECT_EQ(third.tips().language, 1);
    EXPECT_EQ(third.editor->nextButton.getTooltip(), "Sonido siguiente");
}

// A hover tip as the tip window shows it, in each language, for a person to look at.
TEST_F(TemporaryHome, WritesTipPicturesInBothLanguages)
{
    Tips t;
    auto& laf = t.editor->retroLookAndFeel;
    const auto render = [&](const juce::String& name)
    {
        const auto text = t.editor->feedbackKnob.slider.getTooltip();
        const auto bounds = laf.getTooltipBounds(text, {100, 100}, {0, 0, 1200, 780});
        EXPECT_GT(bounds.getHeight(), 30) << "a long tip wraps onto several lines";
        const auto image = gui_testing::paintInto(bounds.getWidth(), bounds.getHeight(),
                                                  [&](juce::Graphics& g)
                                                  { laf.drawTooltip(g, text, bounds.getWidth(), bounds.getHeight()); });
        gui_testing::writeSnapshot(image, name);
    };
    render("tooltip-en.png");
    t.click();
    render("tooltip-es.png");
}
