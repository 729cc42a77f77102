// Pictures of the whole window for a person to look at, written under the build folder.

#include "GuiTestHelpers.h"

#include "editor/KelvonFMEditor.h"

using gui_testing::writeSnapshot;

TEST(EditorScreenshots, WholeWindowAtThreeSizes)
{
    KelvonFMProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    KelvonFMEditor editor(processor);
    editor.timerCallback();

    for (const auto& [w, h] : {std::pair{1200, 780}, {1100, 740}, {1800, 1150}})
    {
        editor.setSize(w, h);
        const auto image = editor.createComponentSnapshot(editor.getLocalBounds());
        ASSERT_EQ(image.getWidth(), w);
        writeSnapshot(image, "editor-" + juce::String(w) + "x" + juce::String(h) + ".png");
    }
}

// The program list opened, as the combo box opens it (current sound ticked), but inside the editor
// so that one picture holds both.
TEST(EditorScreenshots, ProgramListOpen)
{
    KelvonFMProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    processor.setCurrentProgram(9);
    KelvonFMEditor editor(processor);
    editor.timerCallback();

    auto menu = *editor.programBox.getRootMenu();
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        if (it.getItem().itemID != 0)
            it.getItem().isTicked = it.getItem().itemID == editor.programBox.getSelectedId();

    const int childrenBefore = editor.getNumChildComponents();
    menu.showMenuAsync(juce::PopupMenu::Options()
                           .withParentComponent(&editor)
                           .withTargetComponent(&editor.programBox)
                           .withItemThatMustBeVisible(editor.programBox.getSelectedId())
                           .withMinimumWidth(editor.programBox.getWidth())
                           .withMaximumNumColumns(1));
    ASSERT_GT(editor.getNumChildComponents(), childrenBefore) << "the list opens inside the editor";

    writeSnapshot(editor.createComponentSnapshot(editor.getLocalBounds()), "editor-program-list.png");
    juce::PopupMenu::dismissAllActiveMenus();
}
