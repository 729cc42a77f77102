// Sound files on the editor: dropped on the window, several voices offered, refusals shown, and
// the keys that open the file chooser.

#include "GuiTestHelpers.h"

#include "editor/KelvonFMEditor.h"
#include "vgm/vgm.h"

namespace
{
struct SoundFileFixture : ::testing::Test
{
    KelvonFMProcessor processor;
    std::unique_ptr<KelvonFMEditor> editor;
    juce::File folder;

    void SetUp() override
    {
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("zevaraver-sound-files-" + juce::Uuid().toString());
        ASSERT_TRUE(folder.createDirectory());
        editor = std::make_unique<KelvonFMEditor>(processor);
    }

    void TearDown() override
    {
        editor.reset();
        folder.deleteRecursively();
    }

    static vgm::ReadResult readLog(const juce::File& file)
    {
        juce::MemoryBlock bytes;
        if (!file.loadFileAsData(bytes))
            return {std::nullopt, "could not read " + file.getFullPathName().toStdString()};
        return vgm::read(static_cast<const uint8_t*>(bytes.getData()), bytes.getSize());
    }

    static juce::KeyPress ctrl(char key) { return juce::KeyPress(key, juce::ModifierKeys::commandModifier, 0); }

    // Ctrl+R, one block of 441 samples at 44100 Hz with a note, Ctrl+R, the block that ends it, and
    // the editor's poll, which offers the log to its chooser.
    void recordOneBlock()
    {
        processor.prepareToPlay(44100.0, 441);
        juce::AudioBuffer<float> buffer(2, 441);
        juce::MidiBuffer midi;
        ASSERT_TRUE(editor->keyPressed(ctrl('r')));
        midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 0);
        processor.processBlock(buffer, midi);
        ASSERT_TRUE(editor->keyPressed(ctrl('r')));
        midi.clear();
        processor.processBlock(buffer, midi);
        editor->timerCallback();
    }

    // The log of recordOneBlock, saved into the folder by the editor and read back whole.
    void expectTheBlockSaved()
    {
        const auto file = folder.getChildFile("take.vgm");
        ASSERT_TRUE(editor->saveRecording(file));
        const auto log = readLog(file);
        ASSERT_TRUE(log.log) << log.error;
        EXPECT_EQ(log.log->endSample, 441u);
    }

    juce::File write(const juce::String& name, const juce::String& text)
    {
        auto file = folder.getChildFile(name);
        EXPECT_TRUE(file.replaceWithText(text));
        return file;
    }

    std::vector<float> values()
    {
        std::vector<float> v;
        for (auto* p : processor.getParameters())
            v.push_back(p->getValue());
        return v;
    }
};

// Two voices in the text form FM musicians trade; operators are listed M1, C1, M2, C2.
const char* const twoVoices = "// two voices\n"
                              "@:0 Soft\n"
                              "LFO: 0 0 0 0 0\n"
                              "CH: 64 2 3 0 0 120 0\n"
                              "M1: 31 0 0 15 0 30 0 1 0 0 0\n"
                              "C1: 31 0 0 15 0 0 0 2 0 0 0\n"
                              "M2: 31 0 0 15 0 40 0 3 0 0 0\n"
                              "C2: 31 0 0 15 0 0 0 4 0 0 0\n"
                              "\n"
                              "@:1 Hard\n"
                              "LFO: 0 0 0 0 0\n"
                              "CH: 64 7 6 0 0 120 0\n"
                              "M1: 20 1 2 3 4 5 1 7 3 0 0\n"
                              "C1: 21 2 3 4 5 6 2 8 2 0 128\n"
                              "M2: 22 3 4 5 6 7 3 9 1 0 0\n"
                              "C2: 23 4 5 6 7 8 0 10 5 0 0\n";
} // namespace

TEST_F(SoundFileFixture, ADroppedFileLoadsAndSeveralVoicesAreOffered)
{
    const auto file = write("bank.opm", twoVoices);
    EXPECT_TRUE(editor->isInterestedInFileDrag({file.getFullPathName()}));
    EXPECT_FALSE(editor->isInterestedInFileDrag({folder.getChildFile("song.mid").getFullPathName()}));
    EXPECT_FALSE(editor->isInterestedInFileDrag({file.getFullPathName(), file.getFullPathName()}));

    editor->filesDropped({file.getFullPathName()}, 600, 400);
    ASSERT_EQ(editor->openedFile.voices.size(), 2u) << "a menu of the two voices is offered";
    EXPECT_EQ(processor.p("alg"), 0.0f) << "nothing changes before a voice is chosen";

    editor->loadVoice(1);
    EXPECT_EQ(processor.p("alg"), 6.0f);
    EXPECT_EQ(processor.p("fb"), 7.0f);
    EXPECT_EQ(processor.p("op1_ar"), 20.0f);
    EXPECT_EQ(processor.p("op2_ar"), 21.0f) << "C1 is the second operator";
    EXPECT_EQ(processor.p("op3_ar"), 22.0f);
    EXPECT_EQ(processor.p("op2_am"), 1.0f);
    EXPECT_EQ(processor.p("op4_dt"), 5.0f);
    juce::PopupMenu::dismissAllActiveMenus();
}

TEST_F(SoundFileFixture, ARefusedFileShowsItsReasonAndChangesNothing)
{
    const auto file = folder.getChildFile("broken.tfi");
    ASSERT_TRUE(file.replaceWithData("\x07\x07\x01", 3));
    const auto before = values();
    editor->filesDropped({file.getFullPathName()}, 10, 10);
    EXPECT_EQ(values(), before);
    EXPECT_TRUE(editor->lastFileError.isNotEmpty());
    EXPECT_EQ(editor->lastFileError.indexOfChar('\n'), -1) << editor->lastFileError;

    // The message box is up until dismissed.
    ASSERT_TRUE(gui_testing::runMessagesUntil([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
    juce::Component::getCurrentlyModalComponent()->exitModalState(0);
    EXPECT_TRUE(gui_testing::runMessagesUntil([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
}

TEST_F(SoundFileFixture, SavedSoundOpensToTheSameValues)
{
    processor.setCurrentProgram(23);
    const auto file = folder.getChildFile("waves.opni");
    editor->saveSoundFile(file);
    ASSERT_TRUE(file.existsAsFile());
    const auto saved = values();

    processor.setCurrentProgram(3);
    ASSERT_NE(values(), saved);
    editor->openSoundFile(file);
    EXPECT_EQ(values(), saved);
}

TEST_F(SoundFileFixture, ControlOAndControlSOpenTheFileChooser)
{
    const std::pair<char, const char*> keys[] = {{'o', "Open a sound"}, {'s', "Save the sound"}};
    for (const auto& [key, title] : keys)
    {
        SCOPED_TRACE(title);
        EXPECT_TRUE(editor->keyPressed(juce::KeyPress(key, juce::ModifierKeys::commandModifier, 0)));
        ASSERT_NE(editor->fileChooser, nullptr);
        EXPECT_EQ(editor->fileChooser->getResult(), juce::File());
        editor->fileChooser.reset(); // closes the dialog
    }
    EXPECT_FALSE(editor->keyPressed(juce::KeyPress('o', juce::ModifierKeys(), 0)));
}

// Ctrl+R records what the chip is told: "REC" shows in red beside the footer while it runs, and the
// finished log goes to the file chooser, then to the file chosen.
TEST_F(SoundFileFixture, ControlRRecordsAVgmLogShownByARedRec)
{
    processor.prepareToPlay(44100.0, 441);
    editor->setSize(1200, 780);
    const auto redPixels = [this]
    {
        // The editor's own painting: a boot screen left over from another test may cover it.
        const auto image = editor->createComponentSnapshot(editor->recordIndicatorArea(), false, 1.0f);
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt(x, y);
                count += c.getRed() > 200 && c.getGreen() < 90 && c.getBlue() < 90 ? 1 : 0;
            }
        return count;
    };
    const auto play = [this](int note)
    {
        juce::AudioBuffer<float> buffer(2, 441);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, note, (juce::uint8)100), 0);
        processor.processBlock(buffer, midi);
    };

    EXPECT_EQ(redPixels(), 0);
    ASSERT_TRUE(editor->keyPressed(juce::KeyPress('r', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE(processor.isVgmRecording());
    EXPECT_GT(redPixels(), 20);

    play(60);
    play(64);
    ASSERT_TRUE(editor->keyPressed(juce::KeyPress('r', juce::ModifierKeys::commandModifier, 0)));
    play(67); // the audio thread ends the recording as this block starts: the note is not in it
    editor->timerCallback();
    EXPECT_FALSE(processor.isVgmRecording());
    EXPECT_EQ(redPixels(), 0);
    ASSERT_NE(editor->recordingChooser, nullptr) << "the chooser is offered";
    editor->recordingChooser.reset(); // closes the dialog

    const auto file = folder.getChildFile("take.vgm");
    ASSERT_TRUE(editor->saveRecording(file));
    const auto log = readLog(file);
    ASSERT_TRUE(log.log) << log.error;
    EXPECT_EQ(log.log->endSample, 882u) << "two blocks of 441 at 44100 Hz";
    int keyOns = 0;
    for (const auto& e : vgm::eventsOf(*log.log))
        keyOns += e.reg == 0x28 && (e.value & 0xF0) != 0 ? 1 : 0;
    EXPECT_EQ(keyOns, 2) << "the two notes played while recording";
    EXPECT_FALSE(editor->saveRecording(file)) << "saved once";
}

// A recording that cannot be written is kept: the warning says so, and once it is dismissed the
// file chooser comes back for another place; a later save still writes the whole log.
TEST_F(SoundFileFixture, ARecordingThatCannotBeWrittenIsKeptAndTheChooserComesBack)
{
    recordOneBlock();
    ASSERT_NE(editor->recordingChooser, nullptr);
    editor->recordingChooser.reset();

    const auto unwritable = folder.getChildFile("no such folder").getChildFile("take.vgm");
    EXPECT_FALSE(editor->saveRecording(unwritable));
    EXPECT_TRUE(editor->lastFileError.startsWith("Cannot write '" + unwritable.getFullPathName() + "'"))
        << editor->lastFileError;
    ASSERT_TRUE(gui_testing::runMessagesUntil([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
    juce::Component::getCurrentlyModalComponent()->exitModalState(0);
    EXPECT_TRUE(gui_testing::runMessagesUntil([this] { return editor->recordingChooser != nullptr; }))
        << "the chooser is offered again";
    editor->recordingChooser.reset();
    expectTheBlockSaved();
}

// A finished recording cannot be stranded: opening a sound while its save dialog is up leaves that
// dialog alone, Ctrl+R brings the dialog back while the log waits, and the log outlives the window, so
// a window opened later offers it again and saves it whole.
TEST_F(SoundFileFixture, AFinishedRecordingWaitsInTheProcessorUntilItIsSaved)
{
    recordOneBlock();
    ASSERT_NE(editor->recordingChooser, nullptr);

    ASSERT_TRUE(editor->keyPressed(ctrl('o')));
    EXPECT_NE(editor->fileChooser, nullptr);
    EXPECT_NE(editor->recordingChooser, nullptr) << "the save dialog is still there";
    editor->fileChooser.reset();

    editor->recordingChooser.reset(); // a dialog gone without an answer
    editor->timerCallback();
    EXPECT_EQ(editor->recordingChooser, nullptr) << "offered once by itself";
    ASSERT_TRUE(editor->keyPressed(ctrl('r')));
    EXPECT_NE(editor->recordingChooser, nullptr) << "Ctrl+R brings it back";
    EXPECT_FALSE(processor.isVgmRecording()) << "and starts no new recording over it";

    editor.reset(); // the plug-in's window closed: the log stays with the processor
    ASSERT_NE(processor.unsavedRecording(), nullptr);
    EXPECT_FALSE(processor.startVgmRecording()) << "one log waits at a time";
    editor = std::make_unique<KelvonFMEditor>(processor);
    editor->timerCallback();
    ASSERT_NE(editor->recordingChooser, nullptr) << "the new window offers it";
    editor->recordingChooser.reset();
    expectTheBlockSaved();
    EXPECT_EQ(processor.unsavedRecording(), nullptr) << "saved, it is let go";
    EXPECT_TRUE(processor.startVgmRecording());
    processor.stopVgmRecording();
}
