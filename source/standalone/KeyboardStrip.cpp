/*
 * Turns keys of the computer keyboard into notes and draws a five-octave keyboard below a row of
 * octave controls. Computer keys and clicks on the drawn keys both end in one shared
 * MidiKeyboardState, so a note from either lights the same key. ComputerKeyboard holds the octave
 * being played and KeyboardStrip the octaves being shown; followComputerKeys() brings the second
 * in line with the first and has to be called after the octave moves. Key letters are worked out
 * from the playing octave at each paint, so they move only once the keyboard is repainted.
 */
#include "standalone/KeyboardStrip.h"

#include "style/KelvoColours.h"
#include "style/retro/PixelText.h"

#include <algorithm>

namespace standalone
{
namespace
{
// The index in the layout string is the semitone itself, so the order of its characters decides
// the notes: 'h' is at index 9, an A. A character outside the layout gives -1.
int semitoneOf(juce::juce_wchar key)
{
    const auto lower = juce::CharacterFunctions::toLowerCase(key);
    for (int i = 0; ComputerKeyboard::keys[i] != 0; ++i)
        if (ComputerKeyboard::keys[i] == lower)
            return i;
    return -1;
}

// Octaves count from C-1 at note 0: note 61 gives 61 % 12 = 1 and 61 / 12 - 1 = 4, so C#4. The
// note must not be negative, as the remainder indexes the table.
juce::String noteName(int note)
{
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return names[note % 12] + juce::String(note / 12 - 1);
}

const juce::Colour whiteKey{0xffc9d2e0}, whiteKeyDown{0xffffb347}, blackKey{0xff1a1c26}, line{0xff06070d};
} // namespace

ComputerKeyboard::ComputerKeyboard(juce::MidiKeyboardState& s, int midiChannel)
    : state(s)
    , channel(midiChannel)
{
    // -1 marks a key that sounds nothing; 0 could not, being a valid MIDI note.
    held.fill(-1);
}

ComputerKeyboard::~ComputerKeyboard()
{
    // The state is only referenced here and lives on, so a note still held would be left with
    // nothing to end it.
    releaseAll();
}

int ComputerKeyboard::noteFor(juce::juce_wchar key) const
{
    const int semitone = semitoneOf(key);
    if (semitone < 0)
        return -1;
    // Octave 4 and 'k' give 12 * 5 + 12 = 72. The highest octave reaches 12 * 9 + 16 = 124.
    const int note = 12 * (currentOctave + 1) + semitone;
    return note <= 127 ? note : -1;
}

bool ComputerKeyboard::octaveKeyPressed(const juce::KeyPress& key)
{
    if (key.getModifiers().isAnyModifierKeyDown())
        return false;
    // A press without a text character is judged by its key code. Lower case makes a Z typed with
    // caps lock count too.
    const auto c = juce::CharacterFunctions::toLowerCase(
        key.getTextCharacter() != 0 ? key.getTextCharacter() : static_cast<juce::juce_wchar>(key.getKeyCode()));
    if (c != 'z' && c != 'x')
        return false;
    // At either end of the range the octave stays put, yet the key still counts as handled.
    setOctave(currentOctave + (c == 'x' ? 1 : -1));
    return true;
}

void ComputerKeyboard::setOctave(int newOctave)
{
    newOctave = juce::jlimit(lowestOctave, highestOctave, newOctave);
    if (newOctave == currentOctave)
        return;
    // Set before the callback, which may read octave() and must find the new value.
    currentOctave = newOctave;
    if (onOctaveChanged)
        onOctaveChanged();
}

bool ComputerKeyboard::update(const std::function<bool(juce::juce_wchar)>& isDown)
{
    bool any = false;
    for (size_t i = 0; i < held.size(); ++i)
    {
        const bool down = isDown(static_cast<juce::juce_wchar>(keys[i]));
        // A key that stays down already has its note in held, so repeated calls do not strike it
        // again.
        if (down && held[i] < 0)
        {
            const int note = noteFor(static_cast<juce::juce_wchar>(keys[i]));
            if (note >= 0)
            {
                held[i] = note;
                state.noteOn(channel, note, 100.0f / 127.0f);
            }
        }
        else if (!down && held[i] >= 0)
        {
            // Ends the stored note, not noteFor(): an A pressed at octave 4 ends 60 even if it
            // would now start 72.
            state.noteOff(channel, held[i], 0.0f);
            held[i] = -1;
            any = true;
        }
        any = any || down;
    }
    return any;
}

void ComputerKeyboard::releaseAll()
{
    update([](juce::juce_wchar) { return false; });
}

bool ComputerKeyboard::anyHeld() const
{
    return std::any_of(held.begin(), held.end(), [](int note) { return note >= 0; });
}

bool ComputerKeyboard::isKeyDownNow(juce::juce_wchar key)
{
    return juce::KeyPress::isKeyCurrentlyDown(static_cast<int>(key));
}

//==============================================================================
PixelKeyboard::PixelKeyboard(juce::MidiKeyboardState& s, const ComputerKeyboard& keys)
    : juce::MidiKeyboardComponent(s, horizontalKeyboard)
    , computerKeys(keys)
{
    // The window plays the computer keyboard itself, wherever the focus is inside it.
    clearKeyMappings();
    setWantsKeyboardFocus(false);
    setScrollButtonsVisible(false);
    // The same fixed velocity as the computer keyboard's; false keeps the mouse position on the
    // key from changing it.
    setVelocity(100.0f / 127.0f, false);
    // The draw methods below show the pressed and hovered states themselves, so the base class's
    // overlays are made invisible.
    setColour(keyDownOverlayColourId, juce::Colours::transparentBlack);
    setColour(mouseOverKeyOverlayColourId, juce::Colours::transparentBlack);
}

void PixelKeyboard::drawKeyLetter(int note, juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    // The reverse of noteFor(): at octave 4, note 64 gives 64 - 60 = 4, which is 'd'.
    const int semitone = note - 12 * (computerKeys.octave() + 1);
    if (semitone < 0 || semitone > 16)
        return;
    const auto letter = juce::String::charToString(ComputerKeyboard::keys[semitone]).toUpperCase();
    retro::drawText(g, letter, area.toNearestInt().removeFromBottom(18), 2, colour, juce::Justification::centred,
                    false);
}

void PixelKeyboard::drawWhiteNote(int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                                  juce::Colour, juce::Colour)
{
    g.setColour(isDown ? whiteKeyDown : isOver ? whiteKey.brighter(0.15f) : whiteKey);
    g.fillRect(area);
    g.setColour(line);
    // This also takes the separator's pixel off the area, so the texts below are centred on what
    // remains.
    g.fillRect(area.removeFromRight(1.0f));

    // Only the Cs are named. The name ends 20 pixels above the bottom edge, clear of the letter in
    // the lowest 18.
    if (note % 12 == 0)
        retro::drawText(g, noteName(note), area.toNearestInt().removeFromBottom(36).removeFromTop(16), 1,
                        juce::Colour(0xff5a6280), juce::Justification::centred, false);
    drawKeyLetter(note, g, area, juce::Colour(0xff0d0f18));
}

void PixelKeyboard::drawBlackNote(int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                                  juce::Colour)
{
    g.setColour(isDown ? whiteKeyDown.darker(0.2f) : isOver ? blackKey.brighter(0.3f) : blackKey);
    g.fillRect(area);
    g.setColour(line);
    g.drawRect(area, 1.0f);
    drawKeyLetter(note, g, area.reduced(1.0f, 2.0f), KelvoColours::text);
}

//==============================================================================
KeyboardStrip::KeyboardStrip(juce::MidiKeyboardState& state, ComputerKeyboard& keys)
    : keyboard(state, keys)
    , computerKeys(keys)
{
    addAndMakeVisible(keyboard);
    for (auto* button : {&octaveDown, &octaveUp})
    {
        addAndMakeVisible(*button);
        button->setWantsKeyboardFocus(false);
    }
    octaveDown.setTooltip("Show an octave lower");
    octaveUp.setTooltip("Show an octave higher");
    octaveDown.onClick = [this] { showOctaves(firstOctave - 1); };
    octaveUp.onClick = [this] { showOctaves(firstOctave + 1); };
    showOctaves(firstOctave);
}

KeyboardStrip::~KeyboardStrip() = default;

void KeyboardStrip::showOctaves(int lowestC)
{
    // With five octaves shown the lowest C can be 0 to 5; at 5 the range is notes 60 to 120.
    firstOctave = juce::jlimit(0, 10 - octavesShown, lowestC);
    keyboard.setAvailableRange(12 * firstOctave, 12 * (firstOctave + octavesShown));
    octaveDown.setEnabled(firstOctave > 0);
    octaveUp.setEnabled(firstOctave < 10 - octavesShown);
    // Called by hand because the strip's size has not changed, so no resize would come to lay the
    // new range out.
    resized();
    repaint();
}

void KeyboardStrip::followComputerKeys()
{
    const int lowest = computerKeys.octave() + 1; // in octaves from C-1
    // Octave 7 gives lowest 8, and 8 + 2 > 3 + 5, so the strip moves to 8 + 2 - 5 = 5, the
    // smallest move that brings the keys in.
    if (lowest < firstOctave)
        showOctaves(lowest);
    else if (lowest + 2 > firstOctave + octavesShown) // its 17 keys reach into the octave above
        showOctaves(lowest + 2 - octavesShown);
    keyboard.repaint();
    repaint(buttonRow());
}

void KeyboardStrip::setMessage(const juce::String& text)
{
    if (text == messageText)
        return;
    messageText = text;
    repaint(buttonRow());
}

juce::Rectangle<int> KeyboardStrip::buttonRow() const
{
    return getLocalBounds().removeFromTop(26);
}

void KeyboardStrip::resized()
{
    auto area = getLocalBounds();
    auto row = area.removeFromTop(26).reduced(8, 3);
    octaveDown.setBounds(row.removeFromLeft(28));
    row.removeFromLeft(4);
    octaveUp.setBounds(row.removeFromLeft(28));

    // White keys fill the width exactly: 7 per octave and the top C.
    area = area.reduced(8, 0).withTrimmedBottom(6);
    keyboard.setBounds(area);
    // Five octaves make 36 white keys: a strip 736 wide leaves 720 inside its margins, 20 for each
    // key.
    keyboard.setKeyWidth(static_cast<float>(area.getWidth()) / static_cast<float>(7 * octavesShown + 1));
    keyboard.setLowestVisibleKey(12 * firstOctave);
}

void KeyboardStrip::paint(juce::Graphics& g)
{
    g.fillAll(KelvoColours::background);
    g.setColour(juce::Colours::white.withAlpha(0.22f));
    g.fillRect(getLocalBounds().removeFromTop(1));

    auto row = buttonRow().reduced(8, 3);
    // Skips both buttons, the gap between them and 12 more pixels, matching the layout in
    // resized().
    row.removeFromLeft(28 + 4 + 28 + 12);
    const auto range = noteName(12 * firstOctave) + "-" + noteName(12 * (firstOctave + octavesShown));
    retro::drawText(g, range, row.removeFromLeft(110), 2, KelvoColours::textMuted, juce::Justification::centredLeft,
                    false);
    retro::drawText(g, "Z X OCTAVE " + juce::String(computerKeys.octave()), row.removeFromLeft(200), 2,
                    KelvoColours::text, juce::Justification::centredLeft, false);
    if (messageText.isNotEmpty())
        retro::drawText(g, messageText, row, 2, KelvoColours::accentRec, juce::Justification::centredRight, false);
}
} // namespace standalone
