/*
 * Opens and saves sounds and recordings from the editor, by drag and drop, shortcut keys and file
 * choosers. Choosers, menus and message boxes run asynchronously: the function that opens one
 * returns at once and the work goes on in a callback, which holds a SafePointer where it needs the
 * editor, as that may be closed meanwhile. openSoundFile keeps the voices it read in openedFile
 * until loadVoice applies one. A finished recording stays with the processor until
 * forgetRecording, so a failed save can be tried again.
 */
#include "editor/KelvonFMEditor.h"

#include "files/files.h"

namespace
{
bool isSoundFile(const juce::File& file)
{
    // Judged by the extension alone; the contents are not looked at until openSoundFile.
    return patches::formatFromExtension(file.getFileExtension().toStdString()).has_value();
}
} // namespace

bool KelvonFMEditor::isInterestedInFileDrag(const juce::StringArray& files)
{
    return files.size() == 1 && isSoundFile(juce::File(files[0]));
}

void KelvonFMEditor::filesDropped(const juce::StringArray& files, int, int)
{
    if (files.size() == 1)
        openSoundFile(juce::File(files[0]));
}

bool KelvonFMEditor::keyPressed(const juce::KeyPress& key)
{
    // commandModifier is Cmd on macOS and Ctrl elsewhere. Returning true marks the key as used;
    // with false it goes on to the parent component.
    if (key == juce::KeyPress('o', juce::ModifierKeys::commandModifier, 0))
    {
        chooseSoundToOpen();
        return true;
    }
    if (key == juce::KeyPress('s', juce::ModifierKeys::commandModifier, 0))
    {
        chooseFileToSaveSound();
        return true;
    }
    if (key == juce::KeyPress('r', juce::ModifierKeys::commandModifier, 0))
    {
        toggleVgmRecording();
        return true;
    }
    return false;
}

void KelvonFMEditor::openSoundFile(const juce::File& file)
{
    auto loaded = patchmap::readFile(file);
    if (!loaded.error.empty())
    {
        showFileError(juce::String(loaded.error));
        return;
    }
    openedFile = std::move(loaded);
    if (openedFile.voices.size() == 1)
    {
        loadVoice(0);
        return;
    }

    juce::PopupMenu menu;
    for (size_t i = 0; i < openedFile.voices.size(); ++i)
    {
        const auto& name = openedFile.voices[i].name;
        // Ids run from 1, since the menu reports 0 when it is dismissed. The callback takes the 1
        // off again, so the second voice has id 2 and index 1.
        menu.addItem(static_cast<int>(i) + 1, juce::String(static_cast<int>(i) + 1) + "  " +
                                                  (name.empty() ? juce::String("(no name)") : juce::String(name)));
    }
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(programBox),
                       [safeThis = juce::Component::SafePointer<KelvonFMEditor>(this)](int chosen)
                       {
                           if (safeThis != nullptr && chosen > 0)
                               safeThis->loadVoice(static_cast<size_t>(chosen - 1));
                       });
}

void KelvonFMEditor::loadVoice(size_t index)
{
    // openedFile may have changed while the menu was open: loading a voice empties it, and another
    // file may hold fewer voices.
    if (index >= openedFile.voices.size())
        return;
    patchmap::applyToParameters(processor, openedFile.voices[index], patches::fieldsOf(openedFile.format));
    openedFile = {};
}

void KelvonFMEditor::saveSoundFile(const juce::File& file)
{
    if (const auto error = patchmap::writeFile(processor, file); !error.empty())
        showFileError(juce::String(error));
}

void KelvonFMEditor::chooseSoundToOpen()
{
    // Kept in a member because a FileChooser has to outlive its launchAsync call; destroying it
    // closes the dialog.
    fileChooser = std::make_unique<juce::FileChooser>("Open a sound", juce::File(), patchmap::wildcard());
    fileChooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                             [safeThis = juce::Component::SafePointer<KelvonFMEditor>(this)](const juce::FileChooser& c)
                             {
                                 if (safeThis != nullptr && c.getResult() != juce::File())
                                     safeThis->openSoundFile(c.getResult());
                             });
}

void KelvonFMEditor::chooseFileToSaveSound()
{
    // TFI unless the name typed has another known extension: the commonest single-sound format.
    fileChooser = std::make_unique<juce::FileChooser>("Save the sound", juce::File(), patchmap::wildcard());
    fileChooser->launchAsync(juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                                 juce::FileBrowserComponent::warnAboutOverwriting,
                             [safeThis = juce::Component::SafePointer<KelvonFMEditor>(this)](const juce::FileChooser& c)
                             {
                                 auto file = c.getResult();
                                 if (safeThis == nullptr || file == juce::File())
                                     return;
                                 // An unknown ending is replaced, not added to: if .xyz is
                                 // unknown, "lead.xyz" becomes "lead.tfi", just as a bare "lead"
                                 // does.
                                 if (!isSoundFile(file))
                                     file = file.withFileExtension("tfi");
                                 safeThis->saveSoundFile(file);
                             });
}

void KelvonFMEditor::showFileError(const juce::String& text, std::function<void()> onDismissed)
{
    // The file layer's lines start in lower case, as a command line prints them; a box starts a sentence.
    const auto message = text.substring(0, 1).toUpperCase() + text.substring(1);
    lastFileError = message;
    // onDismissed may be empty; it runs when the box is closed, after this function has returned.
    juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                     .withIconType(juce::MessageBoxIconType::WarningIcon)
                                     .withTitle("ZevarAver FM")
                                     .withMessage(message)
                                     .withButton("OK")
                                     .withAssociatedComponent(this),
                                 [onDismissed = std::move(onDismissed)](int)
                                 {
                                     if (onDismissed != nullptr)
                                         onDismissed();
                                 });
}

void KelvonFMEditor::toggleVgmRecording()
{
    if (processor.isVgmRecording())
        processor.stopVgmRecording();
    else if (processor.unsavedRecording() != nullptr)
        chooseFileToSaveRecording(); // the log waiting to be saved comes first
    else
        processor.startVgmRecording();
    // Run at once, so the indicator follows the click and a recording that is ready is offered
    // without waiting for the next poll.
    pollRecording();
}

juce::Rectangle<int> KelvonFMEditor::recordIndicatorArea() const
{
    // Bottom left, level with the language switch and the maker's address.
    return getLocalBounds().removeFromBottom(22).reduced(28, 0).removeFromLeft(40);
}

// A recording can also end by itself when its buffer is full, so this has to be called regularly.
// The number kept in recordingOffered stops later calls from bringing the same recording up again
// after its first offer.
void KelvonFMEditor::pollRecording()
{
    const bool recording = processor.isVgmRecording();
    if (recording != recordingShown)
    {
        recordingShown = recording;
        repaint(recordIndicatorArea());
    }

    const auto* finished = processor.unsavedRecording();
    if (finished == nullptr || finished->number == recordingOffered)
        return;
    recordingOffered = finished->number;
    // The box does not block, so the chooser below opens without waiting for OK.
    if (finished->bufferFilled)
        showFileError("The recording stopped early: its buffer was full. Everything up to then is kept.");
    chooseFileToSaveRecording();
}

void KelvonFMEditor::chooseFileToSaveRecording()
{
    const auto* finished = processor.unsavedRecording();
    if (finished == nullptr)
        return;
    // toggleVgmRecording can open the chooser and then get here again through pollRecording;
    // replacing the chooser would close the one on screen.
    if (recordingChooser != nullptr)
        return; // already open
    // Copied for the callback, because the processor may hold a different recording, or none, by
    // the time the user answers.
    const uint32_t number = finished->number;
    const auto name = "ZevarAver FM " + juce::Time::getCurrentTime().formatted("%Y-%m-%d %H%M") + ".vgm";
    recordingChooser = std::make_unique<juce::FileChooser>(
        "Save the VGM recording", juce::File::getSpecialLocation(juce::File::userMusicDirectory).getChildFile(name),
        "*.vgm");
    recordingChooser->launchAsync(
        juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
            juce::FileBrowserComponent::warnAboutOverwriting,
        [safeThis = juce::Component::SafePointer<KelvonFMEditor>(this), number](const juce::FileChooser& c)
        {
            if (safeThis == nullptr)
                return;
            auto file = c.getResult();
            // The result is copied before the reset, which destroys the chooser that c refers to.
            // Clearing the member lets chooseFileToSaveRecording open a new one if the save fails.
            safeThis->recordingChooser.reset();
            if (file == juce::File())
            {
                safeThis->processor.forgetRecording(number); // cancelled: the user let it go
                return;
            }
            if (!file.hasFileExtension("vgm"))
                file = file.withFileExtension("vgm");
            safeThis->saveRecording(file);
        });
}

// False means that the recording was not saved, either because none was waiting or because the
// write failed.
bool KelvonFMEditor::saveRecording(const juce::File& file)
{
    const auto* finished = processor.unsavedRecording();
    if (finished == nullptr)
        return false;
    if (const auto error = files::replace(file.getFullPathName().toStdString(), finished->file); !error.empty())
    {
        // The recording is kept and the chooser comes back, so nothing is lost to a full disk.
        showFileError(juce::String::fromUTF8(error.c_str()) + ". Choose another place for the recording.",
                      [safeThis = juce::Component::SafePointer<KelvonFMEditor>(this)]
                      {
                          if (safeThis != nullptr)
                              safeThis->chooseFileToSaveRecording();
                      });
        return false;
    }
    // Dropped only now that the file is written; until then a retry needs the processor's copy.
    processor.forgetRecording(finished->number);
    return true;
}
