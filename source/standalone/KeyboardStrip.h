#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <functional>

// The standalone's way to play without a MIDI keyboard: the computer keyboard and on-screen keys.
namespace standalone
{
// Notes from the computer keyboard in the layout common in sequencers: A S D F G H J K L ; are the
// white keys from C upward, W E T Y U O P the black keys between them; Z and X move the octave.
// Notes go into a MidiKeyboardState, which lights the on-screen keys and passes them on as MIDI.
class ComputerKeyboard
{
public:
    static constexpr const char* keys = "awsedftgyhujkolp;"; // semitones 0..16 above the octave's C
    static constexpr int lowestOctave = 0, highestOctave = 8;

    ComputerKeyboard(juce::MidiKeyboardState& state, int midiChannel = 1);
    ~ComputerKeyboard();

    // The note a key plays at the current octave, or -1 for a key that plays none.
    int noteFor(juce::juce_wchar key) const;

    // Z and X (without modifiers) move the octave; true when the key was one of them.
    bool octaveKeyPressed(const juce::KeyPress& key);

    // Brings the notes in line with the keys down, as reported by isDown for each key of the layout;
    // true when any key of the layout is down or was released. A key keeps the note it started, even
    // if the octave has moved since.
    bool update(const std::function<bool(juce::juce_wchar)>& isDown);
    void releaseAll();
    bool anyHeld() const;

    // Whether a key is down now, by its key code alone: the modifiers held with it do not matter, so
    // a Ctrl shortcut pressed while a note is held leaves the note sounding.
    static bool isKeyDownNow(juce::juce_wchar key);

    int octave() const { return currentOctave; }
    void setOctave(int newOctave);
    std::function<void()> onOctaveChanged;

private:
    juce::MidiKeyboardState& state;
    int channel;
    int currentOctave = 4; // A plays C4, MIDI note 60
    std::array<int, 17> held;
};

// The framework's keyboard drawn with the instrument's palette and pixel font. The keys the computer
// keyboard plays carry their letters.
class PixelKeyboard : public juce::MidiKeyboardComponent
{
public:
    PixelKeyboard(juce::MidiKeyboardState& state, const ComputerKeyboard& computerKeys);

    void drawWhiteNote(int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                       juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote(int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                       juce::Colour noteFillColour) override;

private:
    void drawKeyLetter(int note, juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour);

    const ComputerKeyboard& computerKeys;
};

// The strip under the editor: five octaves of keys, a row with the octave buttons, the computer
// keyboard's octave and any message about the audio device.
class KeyboardStrip : public juce::Component
{
public:
    static constexpr int height = 124;
    static constexpr int octavesShown = 5;

    KeyboardStrip(juce::MidiKeyboardState& state, ComputerKeyboard& computerKeys);
    ~KeyboardStrip() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // The lowest C shown, in octaves (C-1 is 0); the buttons move it by one.
    int lowestOctaveShown() const { return firstOctave; }
    void showOctaves(int lowestC);
    // Moves the keys shown so that the computer keyboard's notes are among them.
    void followComputerKeys();

    // A line shown in the button row (empty for none), e.g. that there is no audio device.
    void setMessage(const juce::String& text);
    const juce::String& message() const { return messageText; }

    PixelKeyboard keyboard;
    juce::TextButton octaveDown{"<"}, octaveUp{">"};

private:
    juce::Rectangle<int> buttonRow() const;

    ComputerKeyboard& computerKeys;
    int firstOctave = 3; // C2 to C7
    juce::String messageText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KeyboardStrip)
};
} // namespace standalone
