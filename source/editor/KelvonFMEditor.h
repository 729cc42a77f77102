#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/AlgorithmSelector.h"
#include "editor/EnvelopeView.h"
#include "editor/KelvoLedButton.h"
#include "editor/PartSelector.h"
#include "editor/KelvoTooltips.h"
#include "editor/KitPanel.h"
#include "editor/RegisterView.h"
#include "processor/KelvonFMProcessor.h"
#include "processor/PatchMapping.h"
#include "style/retro/BootScreen.h"
#include "style/retro/CartridgeShelf.h"
#include "style/retro/FMLookAndFeel.h"
#include "style/retro/PixelText.h"

#include <array>
#include <memory>

// The instrument's window: header with the program list, the algorithm, LFO and register sections,
// and four operator panels, or the drum kit in their place when part 6 plays it. It polls the processor twenty times a
// second to follow program changes made elsewhere and to animate the live views.
class KelvonFMEditor : public juce::AudioProcessorEditor, public juce::FileDragAndDropTarget, private juce::Timer
{
public:
    explicit KelvonFMEditor(KelvonFMProcessor& processor);
    ~KelvonFMEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // A rotary control with a pixel caption above it, bound to one parameter.
    struct Knob
    {
        Knob() = default;
        juce::Slider slider;
        retro::PixelLabel caption;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

        JUCE_DECLARE_NON_COPYABLE(Knob)
    };

    // Everything that belongs to one FM operator.
    struct OpPanel
    {
        OpPanel() = default;
        std::unique_ptr<fmui::EnvelopeView> envelope;
        std::array<Knob, 9> knobs;
        KelvoLedButton amButton;
        juce::Label amLabel;
        retro::PixelLabel roleLabel;
        juce::ComboBox ssgBox;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> amAttachment;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> ssgAttachment;
        juce::Rectangle<int> area;

        JUCE_DECLARE_NON_COPYABLE(OpPanel)
    };

    void addKnob(Knob& knob, const juce::String& parameterId, const juce::String& captionText);
    static void placeKnob(Knob& knob, juce::Rectangle<int> cell);

    // Members are public so that tests and tools can reach the controls they check.
    KelvonFMProcessor& processor;
    retro::FMLookAndFeel retroLookAndFeel;
    juce::Image wordmarkImage;
    juce::Image dogImage;
    juce::Rectangle<int> headerArea, algorithmArea, lfoArea, registerArea, logoArea;
    juce::ComboBox programBox;
    juce::TextButton shelfButton{"CARTUCHOS"};
    std::unique_ptr<retro::CartridgeShelf> shelf;
    std::unique_ptr<retro::BootScreen> bootScreen;
    juce::TextButton prevButton{"<"};
    juce::TextButton nextButton{">"};
    juce::TextButton ladderButton{"MD1 DAC"};
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> ladderAttachment;
    Knob gainKnob, bendKnob, feedbackKnob, amsKnob, pmsKnob;
    std::unique_ptr<fmui::AlgorithmSelector> algorithmSelector;
    retro::PixelLabel algorithmLabel, lfoLabel, registerLabel;
    KelvoLedButton lfoButton;
    juce::Label lfoOnLabel;
    juce::ComboBox lfoRateBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> lfoOnAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> lfoRateAttachment;
    std::unique_ptr<fmui::RegisterView> registerView;
    std::unique_ptr<fmui::PartSelector> partSelector;
    std::array<OpPanel, 4> ops;
    std::unique_ptr<fmui::KitPanel> kitPanel; // over the operators' area, shown by the poll
    int lastProgram = -1;
    KelvoTooltips tooltips{*this};

    // The 50 ms poll; public so tests can run a tick without waiting. It repaints only views whose
    // content is new, and keeps what it asked to repaint (in window coordinates) for tests and tools.
    void timerCallback() override;
    juce::RectangleList<int> lastPollRepaint;

    // Sound files of other FM programs: dropped anywhere on the window, or opened and saved with
    // Ctrl+O and Ctrl+S through the framework's file chooser.
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void openSoundFile(const juce::File& file);
    void saveSoundFile(const juce::File& file);
    void chooseSoundToOpen();
    void chooseFileToSaveSound();
    // Loads one of the voices of the last opened file (the pop-up menu's choice).
    void loadVoice(size_t index);

    std::unique_ptr<juce::FileChooser> fileChooser;
    patchmap::Loaded openedFile; // the voices of a file with several, until one is chosen
    juce::String lastFileError;  // shown in a message box; kept for tests

    // VGM recording with Ctrl+R: a small red "REC" beside the footer shows while it runs; the finished
    // log, which the processor keeps until it is saved or the save is cancelled, is offered to a file
    // chooser of its own, so opening or saving a sound meanwhile cannot drop it. Ctrl+R brings the
    // chooser back while a log waits, and a window opened later offers it again.
    void toggleVgmRecording();
    void chooseFileToSaveRecording();
    bool saveRecording(const juce::File& file);
    juce::Rectangle<int> recordIndicatorArea() const;
    std::unique_ptr<juce::FileChooser> recordingChooser;
    uint32_t recordingOffered = 0; // the number of the last log this window offered to the chooser
    bool recordingShown = false;

private:
    void buildOperatorPanel(int n);
    void buildShelf();
    void startBootScreen();
    void layOutOperatorPanel(OpPanel& panel);
    // The kit panel in place of the operator panels, or the operator panels back.
    void showKitPanel(bool shown);
    int currentAlgorithm() const;
    int restoredProgram() const { return processor.currentProgramNumber(); }
    void paintFmWordmark(juce::Graphics& g, int x0, int y0) const;
    // A small plain caption in the default face ("ON" by the LFO lamp, "AM" in each operator panel).
    static void styleCaption(juce::Label& label, const juce::String& text, juce::Colour colour);
    void showFileError(const juce::String& message, std::function<void()> onDismissed = nullptr);
    void pollRecording();
    void pollRepaint(juce::Component& component, juce::Rectangle<int> area);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KelvonFMEditor)
};
