#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "style/retro/BootScreen.h"

// Drawing tests render into images; the framework's GUI machinery is started once for them all.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Run as the framework's applications run, so its X11 code calls XInitThreads and installs its
    // error handlers: without them the first harmless X error of a pop-up window ends the process.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI juce;
    // Editors under test start without the boot screen over them; its own tests turn it back on.
    retro::BootScreen::alreadyShown = true;
    return RUN_ALL_TESTS();
}
