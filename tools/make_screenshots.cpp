// zevaraver-screenshots: pictures of the window and its parts for a person to look at after a change
// to the drawing: the editor at its three sizes, in Console mode and with the drum kit, the program
// list, a recording, the cartridge shelf, the boot screen, the tips, the look-and-feels, the sprites,
// the pixel font and the standalone.
// Needs a display (xvfb-run -a). The checks of what these pictures must show are in tests/gui.

#include "editor/KelvonFMEditor.h"
#include "files/files.h"
#include "engine/FactoryPresets.h"
#include "standalone/StandaloneApp.h"
#include "style/KelvoChrome.h"
#include "style/KelvoColours.h"
#include "style/KelvoLookAndFeel.h"
#include "style/retro/BootScreen.h"
#include "style/retro/CartridgeShelf.h"
#include "style/retro/FMLookAndFeel.h"
#include "style/retro/PixelText.h"
#include "style/retro/ScreenEffects.h"
#include "style/retro/Sprites.h"

#include <BinaryData.h>

#include <array>
#include <cstdio>
#include <functional>

// JUCE's step of its Linux message loop; this build has no modal loops to run it for us.
namespace juce::detail
{
// Declared by hand rather than through a header, so only the linker ties it to the library:
// namespace, name and signature must match the definition there exactly. With true it returns
// false at once when nothing is waiting, which is what runPostedMessages relies on.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace
{
// Shared by all the picture functions. A picture either adds to written or sets failed, and
// nothing clears failed again, so one bad picture lets the rest go on while main still ends with
// 1.
struct Writer
{
    juce::File folder;
    int written = 0;
    bool failed = false;

    void write(const juce::Image& image, const juce::String& name)
    {
        // The PNG is encoded in memory first, so the file on disk is touched only once the
        // encoding has succeeded. Both branches give a text, and an empty one means the picture
        // was written.
        const auto file = folder.getChildFile(name);
        juce::MemoryOutputStream out;
        const auto error = juce::PNGImageFormat().writeImageToStream(image, out)
                               ? files::replace(file.getFullPathName().toStdString(), out.getData(), out.getDataSize())
                               : "cannot draw " + file.getFullPathName().toStdString();
        if (!error.empty())
        {
            std::fprintf(stderr, "zevaraver-screenshots: %s\n", error.c_str());
            failed = true;
            return;
        }
        ++written;
    }
};

// Paints without any component or window: the image is cleared when made, the background goes on
// only if it is not fully transparent, and then the painter runs. With the default background,
// whatever the painter leaves alone stays transparent in the PNG.
juce::Image paintInto(int width, int height, const std::function<void(juce::Graphics&)>& painter,
                      juce::Colour background = juce::Colours::transparentBlack)
{
    juce::Image image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    if (!background.isTransparent())
        g.fillAll(background);
    painter(g);
    return image;
}

// Builds a mouse event to hand straight to a component's mouse methods, past the real pointer. The
// position is in that component's own coordinates, the component is both receiver and originator,
// and the modifiers are empty, so no button is reported as held, even for mouseDown.
juce::MouseEvent mouseAt(juce::Component& component, juce::Point<float> position)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return {source, position, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, position, now, 1, false};
}

// Delivers what has been posted (a window's first layout, the editor's removal of its boot screen).
void runPostedMessages()
{
    // The marker is posted behind whatever is already waiting, so once it has run, the messages
    // before it have been delivered. Messages which those post in turn may still be waiting, and
    // need another call.
    bool delivered = false;
    juce::MessageManager::callAsync([&delivered] { delivered = true; });
    // Bounds the wait to 5000 ms. An empty queue makes the loop sleep for 1 ms instead of
    // spinning, and the caller is not told whether the marker or the deadline ended the wait.
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (!delivered && juce::Time::getMillisecondCounter() < deadline)
        if (!juce::detail::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

juce::Image snapshotOf(juce::Component& component)
{
    // Draws the component with its children into an image of its own size, so nothing has to be
    // visible on the screen.
    return component.createComponentSnapshot(component.getLocalBounds());
}

// One processor serves the plain, program-list, recording and tip pictures, so program 9, chosen
// on the way, holds for the later ones too. The Console and drum blocks make processors of their
// own, which keeps their mode and part out of the other pictures. Each editor sits in a block of
// its own and is gone before its processor.
void editorPictures(Writer& out)
{
    KelvonFMProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    {
        KelvonFMEditor editor(processor);
        // No messages are dispatched between building the editor and taking its picture, so its
        // timer cannot fire by itself. Each block here makes one tick by hand before the snapshot.
        editor.timerCallback();
        for (const auto& [w, h] : {std::pair{1200, 780}, {1100, 740}, {1800, 1150}})
        {
            // setSize lays the editor out again before it returns, so a single editor can serve
            // all the sizes and the snapshot can follow at once.
            editor.setSize(w, h);
            out.write(snapshotOf(editor), "editor-" + juce::String(w) + "x" + juce::String(h) + ".png");
        }
    }

    // Console mode: six parts on programs of their own, each playing, part 3 chosen for editing and
    // channel 3's special mode on.
    {
        KelvonFMProcessor console;
        for (const auto& [id, plain] : {std::pair{params::modeId, 1.0f}, {params::partId, 3.0f}})
        {
            auto* parameter = console.parameterState.getParameter(id);
            // The parameter takes a value normalised to 0 to 1, so the plain one (1 for the mode,
            // 3 for the part) goes through the parameter's own range first. Passing 3 directly
            // would be outside what it accepts.
            parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
        }
        console.prepareToPlay(48000.0, 512);
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        for (int channel = 1; channel <= 6; ++channel)
        {
            // Gives the six channels the programs 3, 10, 17, 24, 31 and 38. The change is at
            // sample 0 and the note at sample 1, so each note starts on its channel's new program.
            midi.addEvent(juce::MidiMessage::programChange(channel, 7 * channel - 4), 0);
            // The notes rise by five semitones a channel, from 48 on channel 1 to 73 on channel 6,
            // so the six parts differ in pitch as well as in program.
            midi.addEvent(juce::MidiMessage::noteOn(channel, 43 + 5 * channel, (juce::uint8)100), 1);
        }
        midi.addEvent(juce::MidiMessage::controllerEvent(3, 80, 127), 2);
        // Channel 11 lies outside the six of the loop and is given no program change here.
        midi.addEvent(juce::MidiMessage::noteOn(11, 72, (juce::uint8)100), 3);
        console.processBlock(buffer, midi);
        // The same buffer goes into the second block, so it is emptied first; events left in it
        // would be played twice. After both blocks the notes have run for 1024 samples, about 21
        // ms at 48 kHz, and are still held when the pictures are taken.
        midi.clear();
        console.processBlock(buffer, midi);
        // The program changes arrived through processBlock, so this has to follow it, and the
        // editor is built only afterwards.
        console.announceProgramChange();
        KelvonFMEditor editor(console);
        editor.timerCallback();
        for (const auto& [w, h] : {std::pair{1200, 780}, {1800, 1150}})
        {
            editor.setSize(w, h);
            out.write(snapshotOf(editor), "editor-console-" + juce::String(w) + "x" + juce::String(h) + ".png");
        }
    }

    // Part 6 playing the drum kit, chosen for editing: the kit in the operator panels' place.
    {
        KelvonFMProcessor drums;
        for (const auto& [id, plain] : {std::pair{params::modeId, 1.0f}, {params::partId, 6.0f}})
        {
            auto* parameter = drums.parameterState.getParameter(id);
            parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
        }
        drums.prepareToPlay(48000.0, 512);
        drums.requestDrumPart(true);
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        // A block without events, run between the drum request and the building of the editor, so
        // that the processor has had one pass with the request pending.
        drums.processBlock(buffer, midi);
        KelvonFMEditor editor(drums);
        editor.timerCallback();
        for (const auto& [w, h] : {std::pair{1200, 780}, {1800, 1150}})
        {
            editor.setSize(w, h);
            out.write(snapshotOf(editor), "editor-drums-" + juce::String(w) + "x" + juce::String(h) + ".png");
        }
    }

    // The program list opened as the combo box opens it (current sound ticked), inside the editor so
    // that one picture holds both.
    processor.setCurrentProgram(9);
    {
        KelvonFMEditor editor(processor);
        editor.timerCallback();
        // A copy of the combo box's menu, so the ticks set below do not alter the box's own list.
        auto menu = *editor.programBox.getRootMenu();
        // The iterator is told to go into submenus as well. Separators and headings have the ID 0,
        // which is also what getSelectedId gives when nothing is selected, so without the check
        // for 0 they could be ticked.
        for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
            if (it.getItem().itemID != 0)
                it.getItem().isTicked = it.getItem().itemID == editor.programBox.getSelectedId();
        // The parent component makes the menu a child of the editor instead of a window on the
        // desktop, and only for that reason does the editor's snapshot contain it. The call
        // returns without waiting for a choice, so the picture is taken while the menu is open.
        menu.showMenuAsync(juce::PopupMenu::Options()
                               .withParentComponent(&editor)
                               .withTargetComponent(&editor.programBox)
                               .withItemThatMustBeVisible(editor.programBox.getSelectedId())
                               .withMinimumWidth(editor.programBox.getWidth())
                               .withMaximumNumColumns(1));
        out.write(snapshotOf(editor), "editor-program-list.png");
        // The menu must go while the editor still exists, since it is a child of the editor and
        // aims at its combo box.
        juce::PopupMenu::dismissAllActiveMenus();
    }

    // A VGM recording running: the red REC beside the footer.
    {
        KelvonFMEditor editor(processor);
        // The command modifier is Ctrl on Linux. The press is handed directly to the editor, so no
        // window needs the keyboard focus, and the same press is sent again after the picture,
        // before the editor goes.
        const juce::KeyPress controlR('r', juce::ModifierKeys::commandModifier, 0);
        editor.keyPressed(controlR);
        editor.timerCallback();
        out.write(snapshotOf(editor), "editor-recording.png");
        editor.keyPressed(controlR);
    }

    // A hover tip as the tip window shows it, in each language. The language is set on this editor
    // alone: its switch would also write the user's settings.
    {
        KelvonFMEditor editor(processor);
        auto& tips = editor.tooltips;
        auto& laf = editor.retroLookAndFeel;
        for (const auto& [language, name] : {std::pair{0, "tooltip-en.png"}, {1, "tooltip-es.png"}})
        {
            // Setting the language comes first, then every item is applied again, and only then is
            // the knob's tip read; read earlier, it would still hold the text of the language
            // before.
            tips.language = language;
            for (const auto& item : tips.items)
                tips.apply(item);
            const auto text = editor.feedbackKnob.slider.getTooltip();
            // Only the width and height are used. The pointer position and the area are there
            // because the method asks for them; the tip is drawn at the origin of an image of
            // exactly its size.
            const auto bounds = laf.getTooltipBounds(text, {100, 100}, {0, 0, 1200, 780});
            out.write(paintInto(bounds.getWidth(), bounds.getHeight(),
                                [&](juce::Graphics& g)
                                { laf.drawTooltip(g, text, bounds.getWidth(), bounds.getHeight()); }),
                      name);
        }
    }
}

void shelfPictures(Writer& out)
{
    juce::Array<retro::CartridgeShelf::Family> families;
    // Groups the presets by runs: a new family begins whenever the name differs from that of the
    // last one. Presets named A, A, B give A with programs 0 and 1, and B with program 2. The
    // table therefore has to keep each family together; a family split in two would appear as two
    // entries.
    for (int p = 0; p < factory::numPresets; ++p)
    {
        const auto family = juce::String::fromUTF8(factory::presets[p].family);
        // The test for an empty list must come first, since there is no last family to compare
        // with at program 0.
        if (families.isEmpty() || families.getReference(families.size() - 1).name != family)
            families.add({family, {}, {}});
        families.getReference(families.size() - 1).programs.add(p);
        families.getReference(families.size() - 1)
            .names.add(juce::String::fromUTF8(factory::presets[p].sound.name.c_str()));
    }
    // The callback does nothing, so a choice made on the shelf has no effect outside it.
    retro::CartridgeShelf shelf(families, [](int) {});
    shelf.setSize(1200, 780);
    // The time is passed in rather than read from a clock, so the animation stands at the same
    // moment in every run and two pictures can be compared.
    const auto render = [&](double nowMs)
    { return paintInto(shelf.getWidth(), shelf.getHeight(), [&](juce::Graphics& g) { shelf.paintAt(g, nowMs); }); };

    shelf.mouseMove(mouseAt(shelf, {590.0f, 200.0f})); // lift the second cartridge
    out.write(render(314.2), "cartridge-shelf.png");

    // Goes on with the shelf of the first picture. The press on the box has to come before the
    // move, because the move is aimed at a row of the list that the press opens.
    shelf.current = 20;
    // Index 3 is the fourth box, counted from 0. The move after it goes to y = 100 + 34 * 3 + 10 =
    // 212, ten pixels into the row with index 3 when rows are 34 high and start at 100.
    const auto box = shelf.boxRect(3).getCentre().toFloat();
    shelf.mouseDown(mouseAt(shelf, box));
    shelf.mouseMove(mouseAt(shelf, {600.0f, 100.0f + 34.0f * 3.0f + 10.0f})); // the fourth sound
    out.write(render(0.0), "cartridge-shelf-family.png");
}

void bootScreenPictures(Writer& out)
{
    const auto dog = juce::ImageFileFormat::loadFrom(BinaryData::dog_png, BinaryData::dog_pngSize);
    // Read before the screen is built and put back at the end, so whatever the screen does to this
    // shared flag, the standalone's editor made later still finds the value main set.
    const bool wasShown = retro::BootScreen::alreadyShown;
    retro::BootScreen screen(dog);
    screen.setSize(1200, 780);
    // The times painted are 400, 1000 and 1500 ms, in files numbered 20, 50 and 75. Rounding keeps
    // a product such as 0.2 * 100 from being cut down to the number below.
    for (const double fraction : {0.2, 0.5, 0.75})
        out.write(paintInto(screen.getWidth(), screen.getHeight(),
                            [&](juce::Graphics& g) { screen.paintAt(g, fraction * 2000.0); }),
                  "boot-screen-" + juce::String(juce::roundToInt(fraction * 100)) + ".png");
    retro::BootScreen::alreadyShown = wasShown;
}

void retroLookAndFeelPicture(Writer& out)
{
    // The drawing methods are called directly on controls that have no window. They draw at the
    // origin of the graphics context, so each control is placed with setOrigin between saveState
    // and restoreState. The controls still need their sizes and texts, since the methods are
    // handed the control itself.
    retro::FMLookAndFeel lnf;
    juce::TextButton button("Cartuchos");
    button.setSize(150, 34);
    juce::ComboBox combo;
    juce::Label comboLabel;
    combo.setSize(240, 30);
    // The label is put inside its combo box, and the other one inside its slider, so that
    // drawLabel, which is given nothing but the label, can still reach the control it belongs to.
    combo.addChildComponent(comboLabel);
    comboLabel.setBounds(0, 0, 210, 30);
    comboLabel.setText("Bajo slap", juce::dontSendNotification);
    juce::Slider slider;
    juce::Label valueLabel;
    slider.setSize(80, 24);
    slider.addChildComponent(valueLabel);
    valueLabel.setBounds(0, 0, 80, 24);
    valueLabel.setText("127", juce::dontSendNotification);

    const auto image = paintInto(
        540, 290,
        [&](juce::Graphics& g)
        {
            // Each pair is toggled on, then pointer over. The four buttons stand in a column 44
            // pixels apart, at y = 10, 54, 98 and 142.
            const std::array<std::pair<bool, bool>, 4> states{
                {{false, false}, {false, true}, {true, false}, {true, true}}};
            for (size_t i = 0; i < states.size(); ++i)
            {
                button.setToggleState(states[i].first, juce::dontSendNotification);
                g.saveState();
                g.setOrigin(10, 10 + 44 * static_cast<int>(i));
                lnf.drawButtonBackground(g, button, {}, states[i].second, false);
                lnf.drawButtonText(g, button, states[i].second, false);
                g.restoreState();
            }

            g.saveState();
            g.setOrigin(10, 200);
            lnf.drawComboBox(g, 240, 30, false, 0, 0, 0, 0, combo);
            lnf.drawLabel(g, comboLabel);
            // The origin moves relative to the one before, so the slider's label lands at y = 244
            // of the picture, not at 44.
            g.setOrigin(0, 44);
            lnf.drawLabel(g, valueLabel);
            g.restoreState();

            // A menu window paints its whole clip, which is its own size.
            g.saveState();
            g.setOrigin(300, 10);
            // Has to follow setOrigin, because the clip is given in the moved coordinates: it
            // covers x from 300 to 520 and y from 10 to 156 of the picture.
            g.reduceClipRegion(0, 0, 220, 146);
            lnf.drawPopupMenuBackground(g, 220, 146);
            g.setOrigin(0, 4);
            lnf.drawPopupMenuSectionHeader(g, {0, 0, 220, 30}, "bajos");
            // The five flags are separator, active, highlighted, ticked and submenu. The rows show
            // an active ticked item, a highlighted one, a disabled one, a separator, and one both
            // highlighted and ticked.
            lnf.drawPopupMenuItem(g, {0, 30, 220, 24}, false, true, false, true, false, "Bajo slap", {}, nullptr,
                                  nullptr);
            // The literal is split after the accented letter because a hexadecimal escape takes
            // every hexadecimal digit that follows, and the c of the next part is one. In the last
            // item the next letter is r, which ends the escape by itself.
            lnf.drawPopupMenuItem(g, {0, 54, 220, 24}, false, true, true, false, false,
                                  juce::String::fromUTF8("Bajo \xc3\xa1"
                                                         "cido"),
                                  {}, nullptr, nullptr);
            lnf.drawPopupMenuItem(g, {0, 78, 220, 24}, false, false, false, false, false, "Bajo mudo", {}, nullptr,
                                  nullptr);
            lnf.drawPopupMenuItem(g, {0, 102, 220, 8}, true, true, false, false, false, {}, {}, nullptr, nullptr);
            lnf.drawPopupMenuItem(g, {0, 110, 220, 24}, false, true, true, true, false,
                                  juce::String::fromUTF8("\xc3\x93rgano"), {}, nullptr, nullptr);
            g.restoreState();
        },
        juce::Colour(0xff202434));
    out.write(image, "retro-look-and-feel.png");
}

void algorithmSelectorPicture(Writer& out)
{
    KelvonFMProcessor processor;
    retro::FMLookAndFeel lookAndFeel;
    auto& alg = *processor.parameterState.getParameter("alg");
    // The plain value 7 is normalised through the parameter's range and set before the selector is
    // built, so the selector starts out on it.
    alg.setValueNotifyingHost(alg.convertTo0to1(7.0f));
    fmui::AlgorithmSelector selector(alg, lookAndFeel);
    selector.setSize(400, 200);
    // Calls paint directly, so only what the selector itself draws is in the picture; child
    // components would not be, unlike in a snapshot.
    out.write(paintInto(400, 200, [&](juce::Graphics& g) { selector.paint(g); }), "algorithm-selector.png");
}

void spritePictures(Writer& out)
{
    // The position in this list is the sprite number that drawSprite takes, so the order must
    // follow the sprites'. The names only label the sheet and the single files, and both loops
    // count to 8 by hand.
    const char* const names[] = {"bass", "keys", "trumpet", "violin", "notes", "bell", "drum", "bolt"};
    const auto shadow = juce::Colours::black.withAlpha(0.45f);
    // 208 pixels: the 192 that a sprite has in its single picture below, and 16 more for margin.
    // The sheet is then 8 * 208 = 1664 wide and 208 + 24 = 232 high, with the names in the lowest
    // 24.
    constexpr int cell = 4 * 48 + 16;
    out.write(paintInto(
                  8 * cell, cell + 24,
                  [&](juce::Graphics& g)
                  {
                      for (int i = 0; i < 8; ++i)
                      {
                          retro::drawSprite(g, i, {i * cell, 0, cell, cell}, shadow);
                          retro::drawText(g, retro::upper(names[i]), {i * cell, cell, cell, 24}, 2,
                                          juce::Colours::white, juce::Justification::centred, true);
                      }
                  },
                  juce::Colour(0xff343457)),
              "sprites.png");

    // The single sprites are painted without a shadow: an empty colour is fully transparent. Each
    // file carries the number and the name, as in sprite_0_bass.png.
    for (int i = 0; i < 8; ++i)
        out.write(paintInto(
                      4 * 48, 4 * 48,
                      [i](juce::Graphics& g) {
                          retro::drawSprite(g, i, {0, 0, 4 * 48, 4 * 48}, {});
                      },
                      juce::Colour(0xff575774)),
                  juce::String("sprite_") + juce::String(i) + "_" + names[i] + ".png");
}

void pixelTextPicture(Writer& out)
{
    juce::String all;
    // Takes the characters from the font's own table, so a glyph added there turns up in the
    // picture without a change here.
    for (const auto& glyph : pixelfont::glyphs)
        all += juce::String::charToString(static_cast<juce::juce_wchar>(glyph.codePoint));

    // The width is 40 characters a row at 6 * 3 pixels each in the largest scale, plus 10 at
    // either side: 740. The height holds five rows in each scale: 10 + 5 * (12 + 24 + 36) for the
    // rows and 10 + 40 for the phrase below make 420. More than 200 glyphs would need a taller
    // image.
    out.write(paintInto(
                  6 * 3 * 40 + 20, 420,
                  [&](juce::Graphics& g)
                  {
                      // Runs on through all three scales, moving down by 12, 24 or 36 pixels a
                      // row, so each scale starts where the last one ended and the phrase stands
                      // below them all.
                      int y = 10;
                      for (int scale : {1, 2, 3})
                          for (int start = 0; start < all.length(); start += 40, y += 12 * scale)
                              retro::drawText(g, all.substring(start, start + 40), {10, y, 800, 12 * scale}, scale,
                                              juce::Colours::white, juce::Justification::topLeft, true);
                      retro::drawText(g, retro::upper(juce::String::fromUTF8("Bajo ácido - Campana única - ñandú")),
                                      {10, y + 10, 800, 40}, 3, retro::familyColour(2), juce::Justification::topLeft,
                                      true);
                  },
                  juce::Colour(0xff3457ce)),
              "pixel_text.png");
}

void screenEffectsPicture(Writer& out)
{
    out.write(paintInto(
                  480, 300,
                  [](juce::Graphics& g)
                  {
                      // Inset by 10 pixels from the 480 by 300 image, so the background shows as a
                      // frame and the edge of the effect can be seen.
                      const juce::Rectangle<float> screen(10, 10, 460, 280);
                      retro::paintGrid(g, screen, 22, 14);
                      retro::drawText(g, "ZEVARAVER FM", {10, 60, 460, 40}, 4, retro::md9(juce::Colour(0xff34ff74)),
                                      juce::Justification::centred, true);
                      retro::drawText(g, "PRESS START", {10, 140, 460, 30}, 2, juce::Colours::white,
                                      juce::Justification::centred, true);
                      g.setColour(retro::md9(juce::Colour(0xff3490ce)));
                      g.fillRect(160, 200, 160, 60);
                      // Painted last, since the screen effect has to lie over the grid, the texts
                      // and the filled box.
                      retro::paintCrt(g, screen, 14);
                  },
                  juce::Colour(0xff575774)),
              "grid_crt.png");
}

void chromePicture(Writer& out)
{
    // The accent is shared by everything that draws with these colours, so it is put back once the
    // picture is painted. The painter runs inside the write call, so the restoring can follow
    // directly after it.
    const auto saved = KelvoColours::accentSecondary;
    KelvoColours::accentSecondary = juce::Colour(0xffce5734);
    out.write(
        paintInto(
            600, 320,
            [](juce::Graphics& g)
            {
                const juce::Rectangle<float> all(0.0f, 0.0f, 600.0f, 320.0f);
                KelvoChrome::paintChassisBackground(g, all, 10.0f);
                KelvoChrome::paintRackHandles(g, all);
                KelvoChrome::paintCornerScrews(g, all, 12.0f);
                KelvoChrome::paintCompartment(g, {40.0f, 40.0f, 250.0f, 240.0f}, true, 6.0f);
                KelvoChrome::paintCompartment(g, {310.0f, 40.0f, 250.0f, 240.0f}, false, 6.0f);
                const juce::Colour lamps[] = {juce::Colour(0xffff5a36), juce::Colour(0xff40ff70),
                                              juce::Colour(0xffffac57)};
                // The three lamps stand at x = 70, 110 and 150, all inside the left compartment,
                // which runs from 40 to 290.
                for (int i = 0; i < 3; ++i)
                    KelvoChrome::paintLed(g, {70.0f + 40.0f * static_cast<float>(i), 70.0f, 16.0f, 16.0f}, lamps[i]);
            }),
        "chrome.png");
    KelvoColours::accentSecondary = saved;
}

void kelvoLookAndFeelPictures(Writer& out)
{
    const struct
    {
        const char* file;
        KelvoAccentTheme theme;
    } themes[] = {
        {"look-and-feel-blue.png", {juce::Colour(0xffa6f0ff), juce::Colour(0xff3d7bff), juce::Colour(0xff7fa8ff)}},
        {"look-and-feel-orange.png", {juce::Colour(0xffffac57), juce::Colour(0xffce5734), juce::Colour(0xffff7434)}}};
    for (const auto& t : themes)
    {
        // A new look-and-feel for each theme, with new controls, so nothing set up for the blue
        // picture is left over in the orange one.
        KelvoLookAndFeel lnf(t.theme);
        juce::Slider fader(juce::Slider::LinearVertical, juce::Slider::NoTextBox);
        fader.setRange(-12.0, 12.0);
        juce::Slider knob(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        juce::ComboBox combo;
        juce::TextButton button("Go");
        button.setSize(90, 32);
        juce::ToggleButton toggle;
        toggle.setSize(130, 32);

        out.write(
            paintInto(
                760, 300,
                [&](juce::Graphics& g)
                {
                    // The handle's place is passed as a y coordinate, not taken from the fader's
                    // value: 40, 110 and 180, with 210 as the minimum position and 30 as the
                    // maximum. The minimum is the larger number because y grows downwards.
                    for (int i = 0; i < 3; ++i)
                        lnf.drawLinearSlider(g, 20 + 50 * i, 20, 36, 200, 40.0f + 70.0f * static_cast<float>(i), 210.0f,
                                             30.0f, juce::Slider::LinearVertical, fader);
                    // The proportions 0, 0.5 and 1 of the sweep from -2.4 to 2.4 radians put the
                    // pointers at the left stop, straight up and at the right stop.
                    for (int i = 0; i < 3; ++i)
                        lnf.drawRotarySlider(g, 180 + 90 * i, 20, 84, 84, 0.5f * static_cast<float>(i), -2.4f, 2.4f,
                                             knob);

                    g.saveState();
                    g.setOrigin(180, 130);
                    lnf.drawComboBox(g, 180, 30, false, 0, 0, 180, 30, combo);
                    // drawComboBox draws the box alone, as a combo box's text belongs to its
                    // label, so the text is drawn here in the font the look-and-feel gives for it.
                    g.setColour(KelvoColours::text);
                    g.setFont(lnf.getComboBoxFont(combo));
                    g.drawText("Bajo slap", 8, 0, 150, 30, juce::Justification::centredLeft);
                    g.restoreState();

                    // Here each pair is pointer over, then pressed: idle, hovered and held down.
                    // The pressed button gets its text in the background colour, the other two in
                    // the normal text colour.
                    const std::array<std::pair<bool, bool>, 3> states{{{false, false}, {true, false}, {false, true}}};
                    for (size_t i = 0; i < states.size(); ++i)
                    {
                        g.saveState();
                        g.setOrigin(180 + 100 * static_cast<int>(i), 180);
                        lnf.drawButtonBackground(g, button, {}, states[i].first, states[i].second);
                        g.setColour(states[i].second ? KelvoColours::background : KelvoColours::text);
                        g.setFont(lnf.getTextButtonFont(button, 32));
                        g.drawText("PROG", 0, 0, 90, 32, juce::Justification::centred);
                        g.restoreState();
                    }

                    for (int i = 0; i < 2; ++i)
                    {
                        toggle.setToggleState(i == 1, juce::dontSendNotification);
                        g.saveState();
                        g.setOrigin(180 + 140 * i, 230);
                        lnf.drawToggleButton(g, toggle, false, false);
                        g.restoreState();
                    }

                    g.saveState();
                    const auto tip = "Feedback: how much of operator 1 feeds back into itself";
                    // Only the size is used; the tip's place in the picture comes from setOrigin.
                    const auto bounds = lnf.getTooltipBounds(tip, {0, 0}, {0, 0, 1000, 1000});
                    g.setOrigin(390, 130);
                    lnf.drawTooltip(g, tip, bounds.getWidth(), bounds.getHeight());
                    g.restoreState();
                },
                juce::Colour(0xff14161f)),
            t.file);
    }
}

// The standalone window with three keys held on the strip, at the default size and at the largest.
// Its settings go to a folder of their own, so the user's are neither read nor written.
void standalonePictures(Writer& out)
{
    // The random part of the name gives each run a folder of its own, so two runs at once do not
    // share settings.
    const auto settingsFolder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                    .getChildFile("zevaraver-screenshots-" + juce::Uuid().toString());
    settingsFolder.createDirectory();
    {
        auto options = standalone::Application::defaultSettings();
        options.folderName = settingsFolder.getFullPathName();
        // Lives in an inner block so that it is destroyed before its settings folder is deleted.
        standalone::Application app(options);
        app.initialise({});
        // initialise only posts part of the window's work, so the messages have to run before the
        // window is looked at.
        runPostedMessages();
        if (auto* window = app.mainWindow.get())
        {
            window->content()->computerKeys.setOctave(4);
            // Middle C with the E and G above it, on channel 1 at full velocity. They are held
            // through both pictures and released on the same channel afterwards.
            for (const int note : {60, 64, 67})
                window->content()->keyState.noteOn(1, note, 1.0f);
            out.write(snapshotOf(*window->content()), "standalone-1200x780.png");

            // setSize counts the whole window, so the frame and the keyboard strip are added for
            // 1800 by 1150 to remain for the editor. This second picture is of the window with its
            // frame; the first was of the content alone.
            window->setSize(1800 + window->getContentComponentBorder().getLeftAndRight(),
                            1150 + window->getContentComponentBorder().getTopAndBottom() +
                                standalone::KeyboardStrip::height);
            out.write(snapshotOf(*window), "standalone-largest.png");
            window->content()->keyState.allNotesOff(1);
        }
        else
        {
            std::fputs("zevaraver-screenshots: the standalone window did not open\n", stderr);
            out.failed = true;
        }
        // Cancelling only marks the modal components; their end is delivered as a message. So the
        // queue is run once more before shutdown, also when no window opened.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        runPostedMessages();
        app.shutdown();
    }
    settingsFolder.deleteRecursively();
}
} // namespace

// Ends with 2 for wrong arguments, 1 when the folder cannot be made or a picture failed, and 0
// otherwise. The picture functions share only the writer and a few static settings, which they put
// back.
int main(int argc, char* argv[])
{
    // Any argument with a leading dash, --help included, prints the usage and ends with 2. A
    // folder whose name begins with one can be given as ./-name.
    if (argc != 2 || juce::String(argv[1]).startsWith("-"))
    {
        std::fputs("usage: zevaraver-screenshots OUTPUT_FOLDER\n"
                   "  writes PNG pictures of the window and its parts (needs a display: xvfb-run -a)\n",
                   stderr);
        return 2;
    }
    // Run as the framework's applications run, so its X11 code sets up threads and error handlers.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    // Must be created after createInstance is set and before the first component, and it lives to
    // the end of main. Its name does not get in the way of juce:: further down, because a name in
    // front of :: is looked up only among namespaces and types.
    juce::ScopedJuceInitialiser_GUI juce;
    // The editors' pictures are of the instrument, not of its greeting; the boot screen has its own.
    retro::BootScreen::alreadyShown = true;

    Writer out;
    out.folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    // A folder that already exists counts as success, and pictures of the same name in it are
    // replaced.
    if (!out.folder.createDirectory())
    {
        std::fprintf(stderr, "zevaraver-screenshots: cannot create %s\n", argv[1]);
        return 1;
    }

    editorPictures(out);
    shelfPictures(out);
    bootScreenPictures(out);
    retroLookAndFeelPicture(out);
    algorithmSelectorPicture(out);
    spritePictures(out);
    pixelTextPicture(out);
    screenEffectsPicture(out);
    chromePicture(out);
    kelvoLookAndFeelPictures(out);
    standalonePictures(out);

    // Printed after a failure too: the count covers only the pictures that were written, and the
    // exit code tells whether any went wrong.
    std::printf("%d pictures in %s\n", out.written, out.folder.getFullPathName().toRawUTF8());
    return out.failed ? 1 : 0;
}
