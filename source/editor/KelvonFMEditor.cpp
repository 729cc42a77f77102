/*
 * Builds the editor window, lays it out and keeps it in step with the processor. The constructor
 * creates the controls and ties them to parameters or to program changes; setSize then runs the
 * layout, so the children that resized() uses must exist by then. After that a 50 ms timer
 * compares the processor's state with what was last shown and repaints just the parts that differ.
 * Controls send program changes to the processor and do not update each other: the program box,
 * operator roles and kit panel catch up on the next tick.
 */
#include "editor/KelvonFMEditor.h"

#include "engine/FactoryPresets.h"
#include "style/KelvoColours.h"

#include <BinaryData.h>

namespace
{
// IDs start at 1 because JUCE keeps 0 for "nothing selected". A parameter that is not a choice
// leaves the box empty.
void fillWithChoices(juce::ComboBox& box, juce::RangedAudioParameter* parameter)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter))
        box.addItemList(choice->choices, 1);
}
// Item IDs are program number + 1; a number outside the list selects nothing (ID 0).
int programItemId(int program)
{
    return program >= 0 && program < factory::numPresets ? program + 1 : 0;
}
} // namespace

KelvonFMEditor::KelvonFMEditor(KelvonFMProcessor& p)
    : AudioProcessorEditor(p)
    , processor(p)
{
    setLookAndFeel(&retroLookAndFeel);
    wordmarkImage = juce::ImageFileFormat::loadFrom(BinaryData::wordmark_png, BinaryData::wordmark_pngSize);
    dogImage = juce::ImageFileFormat::loadFrom(BinaryData::dog_png, BinaryData::dog_pngSize);

    auto& state = processor.parameterState;

    programBox.clear(juce::dontSendNotification);
    for (int i = 0; i < factory::numPresets; ++i)
    {
        // A heading is added when the family differs from the preset before, so presets of one
        // family must stand together in the table or its heading appears twice.
        if (i == 0 || std::strcmp(factory::presets[i].family, factory::presets[i - 1].family) != 0)
            programBox.addSectionHeading(juce::String::fromUTF8(factory::presets[i].family));
        const auto name = processor.getProgramName(i);
        // A program without a name is left out, but the IDs still count it, so ID - 1 remains the
        // program number.
        if (name.isNotEmpty())
            programBox.addItem(name, i + 1);
    }
    // Remembered here so that the first timer tick does not take the starting program for a
    // change.
    lastProgram = processor.currentProgramNumber();
    programBox.setSelectedId(programItemId(lastProgram), juce::dontSendNotification);
    programBox.onChange = [this]
    {
        // ID 0 means no selection and must not reach the processor as program -1.
        if (programBox.getSelectedId() >= 1)
            processor.setCurrentProgram(programBox.getSelectedId() - 1);
    };
    addAndMakeVisible(programBox);

    // Stepped from the number as restored, which may lie outside the list.
    prevButton.onClick = [this] { processor.setCurrentProgram(KelvonFMProcessor::stepProgram(restoredProgram(), -1)); };
    nextButton.onClick = [this] { processor.setCurrentProgram(KelvonFMProcessor::stepProgram(restoredProgram(), 1)); };
    addAndMakeVisible(prevButton);
    addAndMakeVisible(nextButton);

    // The attachment below passes on the button's toggle state, so a click has to flip it.
    ladderButton.setClickingTogglesState(true);
    ladderButton.setColour(juce::TextButton::buttonColourId, KelvoColours::trackFill);
    ladderButton.setColour(juce::TextButton::buttonOnColourId, KelvoColours::accentSecondary.withAlpha(0.75f));
    ladderButton.setColour(juce::TextButton::textColourOffId, KelvoColours::textMuted);
    ladderButton.setColour(juce::TextButton::textColourOnId, juce::Colours::white);
    addAndMakeVisible(ladderButton);
    ladderAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(state, "ladder", ladderButton);

    addKnob(gainKnob, "gain", "OUTPUT");
    addKnob(bendKnob, "bendRange", "BEND");

    // The selector takes a reference, so a parameter named "alg" has to exist in the processor's
    // state.
    algorithmSelector = std::make_unique<fmui::AlgorithmSelector>(*state.getParameter("alg"), retroLookAndFeel);
    addAndMakeVisible(*algorithmSelector);
    algorithmLabel.set("ALGORITHM", juce::Colours::white);
    algorithmLabel.justification = juce::Justification::centredLeft;
    addAndMakeVisible(algorithmLabel);

    addKnob(feedbackKnob, "fb", "FEEDBACK");

    lfoLabel.set("LFO", juce::Colours::white);
    lfoLabel.justification = juce::Justification::centredLeft;
    addAndMakeVisible(lfoLabel);
    addAndMakeVisible(lfoButton);
    lfoOnAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(state, "lfoOn", lfoButton);
    styleCaption(lfoOnLabel, "ON", KelvoColours::textMuted);
    addAndMakeVisible(lfoOnLabel);
    // Filled before the attachment is made, because the attachment selects the current item as it
    // is constructed and needs the list to be there.
    fillWithChoices(lfoRateBox, state.getParameter("lfoFreq"));
    addAndMakeVisible(lfoRateBox);
    lfoRateAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(state, "lfoFreq", lfoRateBox);

    addKnob(amsKnob, "ams", "AMS");
    addKnob(pmsKnob, "pms", "PMS");

    registerView = std::make_unique<fmui::RegisterView>(processor, retroLookAndFeel);
    addAndMakeVisible(*registerView);
    partSelector = std::make_unique<fmui::PartSelector>(processor);
    addAndMakeVisible(*partSelector);
    registerLabel.set("CHIP REGISTERS", juce::Colours::white);
    registerLabel.justification = juce::Justification::centredLeft;
    addAndMakeVisible(registerLabel);

    for (int n = 1; n <= 4; ++n)
        buildOperatorPanel(n);
    kitPanel = std::make_unique<fmui::KitPanel>(processor);
    // Added hidden; the next call decides between it and the operator panels.
    addChildComponent(*kitPanel);
    // Goes through the operator panels as well as the kit panel, so it has to come after both are
    // built.
    showKitPanel(fmui::KitPanel::belongsOnScreen(processor));

    addAndMakeVisible(tooltips.languageSwitch);
    // Each add keeps a reference to its control and sets the text at once; switching the language
    // later calls them all again. The controls must therefore exist by now and live as long as the
    // tips are in use.
    tooltips.add(programBox,
                 "Factory sounds, grouped by family. Also selectable from your DAW's program list or with MIDI program "
                 "change.",
                 "Sonidos de fábrica, agrupados por familia. También se eligen desde la lista de programas del DAW o "
                 "con program change MIDI.");
    tooltips.add(*partSelector,
                 "POLY: six voices share one sound. 1-6: Console mode, MIDI channel n plays chip channel n with a "
                 "sound of its own; the knobs edit the part lit. CH3 SP: channel 3's special mode, MIDI channels "
                 "11-13 play its operators 1-3. DAC: part 6 plays the drum kit through the DAC (MIDI CC 78 on "
                 "channel 6).",
                 "POLY: seis voces con un mismo sonido. 1-6: modo consola, el canal MIDI n toca el canal n del chip "
                 "con su propio sonido; los mandos editan la parte encendida. CH3 SP: el modo especial del canal 3, "
                 "los canales MIDI 11-13 tocan sus operadores 1-3. DAC: la parte 6 toca la batería por el DAC (CC 78 "
                 "MIDI en el canal 6).");
    tooltips.add(*kitPanel,
                 "The drum kit part 6 plays: drop a WAV file on a slot to load it; the mouse wheel or a vertical drag "
                 "on KEY or LVL changes the slot's key or level.",
                 "La batería que toca la parte 6: soltá un archivo WAV sobre un casillero para cargarlo; la rueda del "
                 "mouse o arrastrar hacia arriba o abajo sobre KEY o LVL cambia su tecla o su nivel.");
    tooltips.add(prevButton, "Previous sound", "Sonido anterior");
    tooltips.add(nextButton, "Next sound", "Sonido siguiente");
    tooltips.add(ladderButton,
                 "DAC distortion of the first Mega Drive model (the 'ladder effect'): a bit of grit on quiet sounds. "
                 "Off = the cleaner later models.",
                 "Distorsión del DAC de la primera Mega Drive (el 'ladder effect'): un poco de suciedad en los sonidos "
                 "bajos. Apagado = los modelos posteriores, más limpios.");
    tooltips.add(gainKnob.slider, "Output level, -24 to +18 dB.", "Volumen de salida, -24 a +18 dB.");
    tooltips.add(bendKnob.slider, "Pitch bend range in semitones (0 to 12).",
                 "Rango del pitch bend en semitonos (0 a 12).");
    tooltips.add(*algorithmSelector,
                 "Algorithm: how the 4 operators connect. Red boxes are heard; the others change their timbre (FM). "
                 "Algorithm 1 chains everything (brightest), 8 adds the four (organ).",
                 "Algoritmo: cómo se conectan los 4 operadores. Los cuadraditos rojos se escuchan; los otros les "
                 "cambian el timbre (FM). El 1 encadena todo (lo más brillante), el 8 suma los cuatro (órgano).");
    tooltips.add(feedbackKnob.slider,
                 "Feedback of operator 1 on itself, 0 to 7. Turns a pure tone into a saw and, at the top, into noise. "
                 "THE Mega Drive sound.",
                 "Realimentación del operador 1 sobre sí mismo, 0 a 7. Convierte un tono puro en una sierra y, al "
                 "máximo, en ruido. EL sonido de la Mega Drive.");
    tooltips.add(lfoButton, "Turns the chip's single LFO on (shared by the whole chip).",
                 "Prende el único LFO del chip (lo comparte todo el chip).");
    tooltips.add(lfoRateBox, "LFO speed: the 8 rates the chip offers.", "Velocidad del LFO: las 8 que ofrece el chip.");
    tooltips.add(amsKnob.slider, "AMS - tremolo depth: 0, 1.4, 5.9 or 11.8 dB. Only on operators with AM lit.",
                 "AMS - profundidad del trémolo: 0; 1,4; 5,9 u 11,8 dB. Solo en los operadores con AM prendido.");
    tooltips.add(pmsKnob.slider, "PMS - vibrato depth, 0 to 7 (up to about 80 cents).",
                 "PMS - profundidad del vibrato, 0 a 7 (hasta unos 80 centésimos).");
    tooltips.add(*registerView,
                 "The bytes this sound writes into the chip, live (channel 1). The same values a Mega Drive game "
                 "would send.",
                 "Los bytes que este sonido le escribe al chip, en vivo (canal 1). Los mismos valores que mandaría un "
                 "juego de Mega Drive.");

    // The shelf and the boot screen are made before setSize, so that the first layout stretches
    // them over the whole window.
    buildShelf();
    startBootScreen();

    // Runs resized() at once, which uses the selectors, register view and kit panel without
    // checking for null. The size lies within the limits set below, so they do not change it.
    setSize(1200, 780);
    setResizable(true, true);
    setResizeLimits(1100, 740, 1800, 1150);
    // Ctrl+O and Ctrl+S reach the window when nothing inside it takes the keys.
    setWantsKeyboardFocus(true);
    // Started last, since a tick reads nearly all of the components built above. At 50 ms there
    // are about 20 ticks a second.
    startTimer(50);
}

KelvonFMEditor::~KelvonFMEditor()
{
    // Stopped first, so that no tick reaches an editor being taken apart.
    stopTimer();
    // Lets go of the look-and-feel before it can be destroyed; JUCE requires that no component
    // still uses it then.
    setLookAndFeel(nullptr);
}

void KelvonFMEditor::buildShelf()
{
    juce::Array<retro::CartridgeShelf::Family> families;
    for (int i = 0; i < factory::numPresets; ++i)
    {
        const auto family = juce::String::fromUTF8(factory::presets[i].family);
        // Compared with the last family alone: presets of families A, A, B give A with programs 0
        // and 1, and B with program 2.
        if (families.isEmpty() || families.getReference(families.size() - 1).name != family)
            families.add({family, {}, {}});
        // Fetched again after the add, which may have moved the array's elements.
        auto& last = families.getReference(families.size() - 1);
        last.programs.add(i);
        // Unnamed programs are kept here, unlike in the program box, so the two lists stay the
        // same length and share an index.
        last.names.add(processor.getProgramName(i));
    }

    shelf = std::make_unique<retro::CartridgeShelf>(families,
                                                    [this](int program) { processor.setCurrentProgram(program); });
    // Hidden rather than deleted: this runs from the shelf itself, and the button below shows the
    // same one again.
    shelf->onClose = [this] { shelf->setVisible(false); };
    addChildComponent(*shelf);

    shelfButton.onClick = [this]
    {
        const int program = restoredProgram();
        // Set on each opening, since the timer does not update the shelf. A restored number
        // outside the list becomes -1.
        shelf->current = program >= 0 && program < factory::numPresets ? program : -1;
        shelf->repaint();
        // Must be visible before it asks for the keyboard; JUCE gives focus to components that are
        // showing.
        shelf->setVisible(true);
        shelf->toFront(true);
        shelf->grabKeyboardFocus();
    };
    shelfButton.setColour(juce::TextButton::buttonColourId, retro::md9(juce::Colour(0xff343457)));
    addAndMakeVisible(shelfButton);
    tooltips.add(shelfButton, "Browse the factory sounds as a shelf of cartridges, one per family.",
                 "Recorrer los sonidos de fábrica como una góndola de cartuchos, uno por familia.");
}

// Once per run: the first editor opened greets with the boot screen, which removes itself.
void KelvonFMEditor::startBootScreen()
{
    // Leaves bootScreen null, which resized() allows for.
    if (retro::BootScreen::alreadyShown)
        return;

    bootScreen = std::make_unique<retro::BootScreen>(dogImage);
    bootScreen->onDone = [this]
    {
        // Not from inside the boot screen's own callback, and only if this editor still exists.
        juce::MessageManager::callAsync(
            [safeThis = juce::Component::SafePointer<KelvonFMEditor>(this)]
            {
                if (safeThis != nullptr)
                    safeThis->bootScreen.reset();
            });
    };
    addAndMakeVisible(*bootScreen);
    // Brought above the other children without taking the keyboard focus.
    bootScreen->toFront(false);
}

// The result indexes the eight-entry shapes table in paint and in the timer, so it is clamped to
// 0..7 after the fraction is cut off.
int KelvonFMEditor::currentAlgorithm() const
{
    const float raw = processor.parameterState.getRawParameterValue("alg")->load(std::memory_order_relaxed);
    return juce::jlimit(0, 7, static_cast<int>(raw));
}

// Works by cutting strips off shrinking rectangles, so the order of the cuts is the layout: each
// takes its share of what the earlier ones left. The rectangles kept in members are used again by
// paint. A cut larger than the remainder takes just the remainder.
void KelvonFMEditor::resized()
{
    tooltips.languageSwitch.setBounds(getLocalBounds().removeFromBottom(22).withSizeKeepingCentre(60, 17));

    auto area = getLocalBounds().reduced(22, 18);
    area.removeFromBottom(10);

    headerArea = area.removeFromTop(86);
    area.removeFromTop(8);

    auto inner = headerArea.reduced(10, 4);
    logoArea = inner.removeFromLeft(juce::jmin(330, inner.getWidth() / 3));
    inner.removeFromLeft(10);
    placeKnob(gainKnob, inner.removeFromRight(70));
    inner.removeFromRight(4);
    placeKnob(bendKnob, inner.removeFromRight(62));
    inner.removeFromRight(10);
    ladderButton.setBounds(inner.removeFromRight(104).withSizeKeepingCentre(104, 30));
    inner.removeFromRight(12);
    shelfButton.setBounds(inner.removeFromLeft(132).withSizeKeepingCentre(132, 30));
    inner.removeFromLeft(10);
    // The navigation row gives way first when the window narrows: 380 pixels are free for it at a
    // width of 1200, but 292 at the minimum of 1100.
    auto nav = inner.removeFromLeft(380);
    nav = nav.withSizeKeepingCentre(nav.getWidth(), 30);
    // The part selector under the program row, in the header's lower margin.
    const int selectorTop = nav.getBottom() + 4;
    // Placed before the buttons are cut from nav, so it spans the full row. In the 78-pixel header
    // interior, 20 pixels remain below the row and the selector takes 18.
    partSelector->setBounds(nav.getX(), selectorTop, nav.getWidth(), juce::jmin(18, inner.getBottom() - selectorTop));
    nextButton.setBounds(nav.removeFromRight(30));
    nav.removeFromRight(4);
    prevButton.setBounds(nav.removeFromLeft(30));
    nav.removeFromLeft(4);
    programBox.setBounds(nav);

    // Both overlays cover the whole window. The boot screen is null once it has finished, and in
    // editors opened after it was shown.
    if (shelf != nullptr)
        shelf->setBounds(getLocalBounds());
    if (bootScreen != nullptr)
        bootScreen->setBounds(getLocalBounds());

    // At 1200 x 780 the space left is 640 high, so this row gets 230 and the operators 402; the
    // floor of 200 applies when 36 percent would be less.
    auto topRow = area.removeFromTop(juce::jmax(200, area.getHeight() * 36 / 100));
    area.removeFromTop(8);
    // Percentages are of what is left at that point. From a width of 1156 the registers get 330
    // (30 percent would be 346), the LFO 28 percent of 818, which is 229, and the algorithm the
    // last 581.
    registerArea = topRow.removeFromRight(juce::jmin(330, topRow.getWidth() * 30 / 100));
    topRow.removeFromRight(8);
    lfoArea = topRow.removeFromRight(juce::jmin(230, topRow.getWidth() * 28 / 100));
    topRow.removeFromRight(8);
    algorithmArea = topRow;

    auto algInner = algorithmArea.reduced(12, 8);
    algorithmLabel.setBounds(algInner.removeFromTop(18));
    const auto fbCell = algInner.removeFromRight(86);
    placeKnob(feedbackKnob, fbCell.withSizeKeepingCentre(86, juce::jmin(110, fbCell.getHeight())));
    algInner.removeFromRight(6);
    algorithmSelector->setBounds(algInner);

    auto lfoInner = lfoArea.reduced(12, 8);
    lfoLabel.setBounds(lfoInner.removeFromTop(18));
    auto lfoRow = lfoInner.removeFromTop(30);
    lfoButton.setBounds(lfoRow.removeFromLeft(18).withSizeKeepingCentre(16, 16));
    lfoOnLabel.setBounds(lfoRow.removeFromLeft(30));
    lfoRateBox.setBounds(lfoRow.reduced(0, 2));
    lfoInner.removeFromTop(6);
    auto knobRow = lfoInner.withSizeKeepingCentre(lfoInner.getWidth(), juce::jmin(110, lfoInner.getHeight()));
    placeKnob(amsKnob, knobRow.removeFromLeft(knobRow.getWidth() / 2).reduced(4, 0));
    placeKnob(pmsKnob, knobRow.reduced(4, 0));

    auto regInner = registerArea.reduced(12, 8);
    registerLabel.setBounds(regInner.removeFromTop(18));
    registerView->setBounds(regInner);

    // Takes the operators' whole area, so it has to be read before the loop below uses area up.
    kitPanel->setBounds(area);
    // The 24 is three gaps of 8 between four panels: a width of 1156 gives 283 each.
    const int panelWidth = (area.getWidth() - 24) / 4;
    for (auto& panel : ops)
    {
        panel.area = area.removeFromLeft(panelWidth);
        area.removeFromLeft(8);
        layOutOperatorPanel(panel);
    }
}

// Shows either the kit panel or the operator controls, which share one area. The visibility set
// here is also the state others read: paint asks the kit panel, the timer asks the kit panel and
// each envelope.
void KelvonFMEditor::showKitPanel(bool shown)
{
    for (auto& panel : ops)
    {
        panel.envelope->setVisible(!shown);
        for (auto& knob : panel.knobs)
        {
            knob.slider.setVisible(!shown);
            knob.caption.setVisible(!shown);
        }
        panel.amButton.setVisible(!shown);
        panel.amLabel.setVisible(!shown);
        panel.roleLabel.setVisible(!shown);
        panel.ssgBox.setVisible(!shown);
    }
    // Refreshed before it appears, so that its first paint has current contents.
    if (shown)
        kitPanel->refresh();
    kitPanel->setVisible(shown);
}

// Repaints part of a component and adds the same area, in editor coordinates, to lastPollRepaint.
// The timer clears that list at the start of a tick, so it holds what the latest tick asked for.
void KelvonFMEditor::pollRepaint(juce::Component& component, juce::Rectangle<int> area)
{
    component.repaint(area);
    lastPollRepaint.add(getLocalArea(&component, area));
}

void KelvonFMEditor::timerCallback()
{
    lastPollRepaint.clear();

    const int program = restoredProgram();
    if (program != lastProgram)
    {
        // Stored before the box is updated. The selection is silent because onChange would load
        // the program again, over any edits restored with it.
        lastProgram = program;
        programBox.setSelectedId(programItemId(program), juce::dontSendNotification);
    }

    const auto& shape = fmui::shapes[currentAlgorithm()];
    for (size_t i = 0; i < ops.size(); ++i)
    {
        auto& panel = ops[i];
        const bool carrier = shape.carrier[i] != 0;
        if (carrier)
            panel.roleLabel.set("CARRIER", retro::md9(juce::Colour(0xffff5734)));
        else
            panel.roleLabel.set("MODULATOR", retro::md9(juce::Colour(0xff7474ac)));

        // The frame colour follows the role: repaint the panel only when the role flips, and only when
        // the kit panel does not cover it.
        const bool shown = panel.envelope->isVisible();
        if (panel.envelope->carrier != carrier)
        {
            // Stored even while the kit panel covers the operators. The repaint skipped then is
            // made up for when the kit panel goes, as the whole shared area is repainted.
            panel.envelope->carrier = carrier;
            if (shown)
                pollRepaint(*this, panel.area);
        }
        // A hidden envelope is not painted, so its snapshot stays old and it would ask for a
        // repaint on tick after tick.
        if (shown && panel.envelope->contentIsNew())
            pollRepaint(*panel.envelope, panel.envelope->getLocalBounds());
    }

    if (registerView->contentIsNew())
        pollRepaint(*registerView, registerView->getLocalBounds());
    if (partSelector->contentIsNew())
        pollRepaint(*partSelector, partSelector->getLocalBounds());
    const bool drums = fmui::KitPanel::belongsOnScreen(processor);
    // A switch repaints the editor itself over the shared area, because the operator frames are
    // painted by the editor and not by the children. showKitPanel refreshes the contents on the
    // way in, so the other branch refreshes just a panel that was already showing.
    if (drums != kitPanel->isVisible())
    {
        showKitPanel(drums);
        pollRepaint(*this, kitPanel->getBounds());
    }
    else if (drums && kitPanel->refresh())
        pollRepaint(*kitPanel, kitPanel->getLocalBounds());
    // True when the arrow's 350 ms phase has flipped, about every seventh tick; a new selection
    // repaints through the attachment without waiting for this.
    if (algorithmSelector->contentIsNew())
        pollRepaint(*algorithmSelector, algorithmSelector->getLocalBounds());
    pollRecording();
}
