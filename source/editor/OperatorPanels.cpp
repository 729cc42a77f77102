/*
 * Builds and lays out the editor's operator panels. buildOperatorPanel sets up one operator: it
 * makes the envelope view, fills nine knobs through addKnob and ties the knobs, the AM button and
 * the SSG box to parameters, after which values travel both ways through the attachments.
 * layOutOperatorPanel cuts the panel's area into strips and hands the knob cells to placeKnob. It
 * dereferences the envelope view, so a panel has to be built before it is laid out.
 */
#include "editor/KelvonFMEditor.h"

#include "processor/ParameterIds.h"
#include "style/KelvoColours.h"

void KelvonFMEditor::styleCaption(juce::Label& label, const juce::String& text, juce::Colour colour)
{
    label.setText(text, juce::dontSendNotification);
    label.setColour(juce::Label::textColourId, colour);
    label.setFont(juce::Font(juce::FontOptions(12.0f)));
}

namespace
{
// The nine knobs of an operator panel, in grid order: AR D1R SL / D2R RR TL / KS MUL DT.
constexpr const char* keys[9] = {"ar", "d1r", "sl", "d2r", "rr", "tl", "ks", "mul", "dt"};
// Index k means the same knob here as in keys, tipEn and tipEs, and its place in the grid is row k
// / 3, column k % 3. For example 5 is TL: the key "tl", the third knob of the second row. A
// reordering has to touch all four tables.
constexpr const char* caps[9] = {"AR", "D1R", "SL", "D2R", "RR", "TL", "KS", "MUL", "DT"};

// Hover tips of the nine knobs, shared by the four operators.
constexpr const char* tipEn[9] = {
    "AR - attack rate, 0 to 31: how fast the sound appears. 31 = instant, low values = slow fade-in (strings, pads).",
    "D1R - first decay, 0 to 31: how fast it falls after the attack, down to SL.",
    "SL - sustain level, 0 to 15: where the first decay stops. 0 = stays at full level, 15 = falls almost to "
    "silence.",
    "D2R - second decay, 0 to 31: keeps falling while the key is held. 0 = holds forever (organ).",
    "RR - release, 0 to 15: how long it rings after you let go of the key. Low = long tail.",
    "TL - total level, 0 to 127: 0 is loudest, 127 is silent. On an operator that modulates, this is the brightness.",
    "KS - key scale, 0 to 3: higher notes get faster envelopes, like a real piano.",
    "MUL - frequency multiplier, 0 to 15 (0 = half). On modulators: 1 warm, 2 hollow, odd values like 7 or 11 give "
    "bells and metal.",
    "DT - detune, -3 to +3: a tiny pitch shift. Detuning two operators against each other makes the sound wider.",
};
constexpr const char* tipEs[9] = {
    "AR - ataque, 0 a 31: qué tan rápido aparece el sonido. 31 = instantáneo, valores bajos = entra despacio "
    "(cuerdas, colchones).",
    "D1R - primera caída, 0 a 31: qué tan rápido baja después del ataque, hasta el nivel SL.",
    "SL - nivel de sostén, 0 a 15: dónde se frena la primera caída. 0 = queda al máximo, 15 = cae casi al silencio.",
    "D2R - segunda caída, 0 a 31: sigue bajando mientras tenés la tecla apretada. 0 = se mantiene para siempre "
    "(órgano).",
    "RR - suelta, 0 a 15: cuánto sigue sonando al soltar la tecla. Bajo = cola larga.",
    "TL - volumen, 0 a 127: 0 es lo más fuerte, 127 es mudo. En un operador que modula, esto es el brillo.",
    "KS - escala de teclado, 0 a 3: las notas agudas tienen envolventes más rápidas, como un piano de verdad.",
    "MUL - multiplicador de frecuencia, 0 a 15 (0 = la mitad). En los que modulan: 1 cálido, 2 hueco, impares como 7 "
    "u 11 dan campanas y metal.",
    "DT - desafinado, -3 a +3: corre apenas la afinación. Desafinar dos operadores entre sí ensancha el sonido.",
};

void setTextBoxBelow(juce::Slider& slider, int width, int height)
{
    // Only when it differs: a new style makes the slider lay its text box out again.
    if (slider.getTextBoxPosition() != juce::Slider::TextBoxBelow || slider.isTextBoxEditable() ||
        slider.getTextBoxWidth() != width || slider.getTextBoxHeight() != height)
        slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, width, height);
}
} // namespace

void KelvonFMEditor::addKnob(Knob& knob, const juce::String& parameterId, const juce::String& captionText)
{
    if (knob.slider.getSliderStyle() != juce::Slider::RotaryHorizontalVerticalDrag)
        knob.slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxBelow(knob.slider, 48, 15);
    addAndMakeVisible(knob.slider);

    knob.caption.set(captionText, retro::md9(juce::Colour(0xffceceff)));
    addAndMakeVisible(knob.caption);

    // Made last, since the attachment gives the slider the parameter's range and current value as
    // it is created. It holds a reference to the slider, so it has to be destroyed before the
    // slider is.
    knob.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(processor.parameterState,
                                                                                             parameterId, knob.slider);
}

// Stacks the caption, the dial and a 19-pixel text box in the cell. A cell of 60 by 100 gives a
// 16-pixel caption and leaves 84; the dial takes min(60, 65) = 60, and the 5 pixels to spare are
// halved, so the slider starts 18 below the cell's top and is 79 high.
void KelvonFMEditor::placeKnob(Knob& knob, juce::Rectangle<int> cell)
{
    const int captionHeight = juce::jmin(cell.getHeight(), 16);
    knob.caption.setBounds(cell.getX(), cell.getY(), cell.getWidth(), captionHeight);

    const int rest = cell.getHeight() - captionHeight;
    // In a low cell the dial can come out negative, but dial + 19 is then exactly the height left
    // under the caption, so the slider's height does not fall below zero.
    const int dial = juce::jmin(cell.getWidth(), rest - 19);
    const int boxWidth = juce::jmax(40, cell.getWidth() - 2);
    setTextBoxBelow(knob.slider, boxWidth, 19);
    knob.slider.setBounds(cell.getX(), cell.getY() + captionHeight + (rest - dial - 19) / 2, cell.getWidth(),
                          dial + 19);
}

// n counts operators from 1, while ops, opId and EnvelopeView are given the index from 0, so n
// must lie between 1 and the size of ops.
void KelvonFMEditor::buildOperatorPanel(int n)
{
    auto& panel = ops[(size_t)(n - 1)];
    auto& state = processor.parameterState;
    const auto prefix = opId(n - 1, "");

    panel.envelope = std::make_unique<fmui::EnvelopeView>(state, n - 1);
    addAndMakeVisible(*panel.envelope);

    for (size_t k = 0; k < panel.knobs.size(); ++k)
    {
        addKnob(panel.knobs[k], prefix + keys[k], caps[k]);
        tooltips.add(panel.knobs[k].slider, tipEn[k], tipEs[k]);
    }

    addAndMakeVisible(panel.amButton);
    panel.amAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(state, prefix + "am", panel.amButton);

    styleCaption(panel.amLabel, "AM", KelvoColours::textMuted);
    addAndMakeVisible(panel.amLabel);

    // Item ids start at 1 because a combo box reads id 0 as no selection. If the parameter is
    // missing or is not a choice, the cast gives null and no items are added.
    if (auto* ssg = dynamic_cast<juce::AudioParameterChoice*>(state.getParameter(prefix + "ssg")))
        panel.ssgBox.addItemList(ssg->choices, 1);
    addAndMakeVisible(panel.ssgBox);
    // After the items exist, so the current shape shows at once.
    panel.ssgAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(state, prefix + "ssg", panel.ssgBox);

    panel.roleLabel.justification = juce::Justification::centredRight;
    addAndMakeVisible(panel.roleLabel);

    tooltips.add(*panel.envelope,
                 "Envelope of this operator: how its level moves in time (attack, decays, release). The higher it "
                 "starts, the louder (TL).",
                 "Envolvente de este operador: cómo se mueve su nivel en el tiempo (ataque, caídas, suelta). Más "
                 "arriba empieza, más fuerte (TL).");
    tooltips.add(panel.amButton, "AM: this operator follows the LFO tremolo (set its depth with AMS).",
                 "AM: este operador sigue el trémolo del LFO (la profundidad se elige con AMS).");
    tooltips.add(panel.ssgBox,
                 "SSG-EG: repeating envelopes of the chip (saw, triangle, one-shot). Great for pulsing pads and weird "
                 "textures.",
                 "SSG-EG: envolventes que se repiten, propias del chip (sierra, triángulo, una vez). Sirven para "
                 "colchones que laten y texturas raras.");
}

// Fixed strips come off the top and bottom first and the knobs share what remains. An area of 200
// by 320 leaves 176 by 308 inside the margins; the envelope gets 284 / 5 = 56, and after the
// bottom row and the gaps 194 remain, so rows are 64 high and cells 58 wide.
void KelvonFMEditor::layOutOperatorPanel(OpPanel& panel)
{
    auto inner = panel.area.reduced(12, 6);
    panel.roleLabel.setBounds(inner.removeFromTop(22));
    inner.removeFromTop(2);
    panel.envelope->setBounds(inner.removeFromTop(juce::jmax(44, inner.getHeight() / 5)));
    inner.removeFromTop(4);

    auto bottomRow = inner.removeFromBottom(26);
    panel.amButton.setBounds(bottomRow.removeFromLeft(18).withSizeKeepingCentre(16, 16));
    panel.amLabel.setBounds(bottomRow.removeFromLeft(30));
    panel.ssgBox.setBounds(bottomRow.reduced(0, 1));
    inner.removeFromBottom(4);

    // Whole-number division leaves up to two pixels unused at the bottom and at the right edge.
    const int rowHeight = inner.getHeight() / 3;
    const int cellWidth = inner.getWidth() / 3;
    for (int r = 0; r < 3; ++r)
    {
        auto rowArea = inner.removeFromTop(rowHeight);
        for (int c = 0; c < 3; ++c)
            placeKnob(panel.knobs[(size_t)(3 * r + c)], rowArea.removeFromLeft(cellWidth).reduced(3, 1));
    }
}
