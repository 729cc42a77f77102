#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/KelvoLangSwitch.h"

#include <functional>
#include <vector>

// Hover tips in English and Spanish for every control, the EN/ES switch that changes them all at
// once, and the one-line settings file that remembers the choice for the next editor.
class KelvoTooltips
{
public:
    struct Item
    {
        std::function<void(const juce::String&)> setter;
        juce::String en;
        juce::String es; // the English text when no Spanish one was given
    };

    explicit KelvoTooltips(juce::Component& parent);

    template <typename T> void add(T& component, const juce::String& en, const juce::String& es)
    {
        items.push_back(
            {[&component](const juce::String& text) { component.setTooltip(text); }, en, es.isEmpty() ? en : es});
        apply(items.back());
    }

    // Texts written in UTF-8 in the source.
    template <typename T> void add(T& component, const char* en, const char* es)
    {
        add(component, juce::String::fromUTF8(en), juce::String::fromUTF8(es));
    }

    void apply(const Item& item) const;

    // "suite-settings.txt" in the folder "zevaraver" of the user's application-data folder.
    static juce::File settingsFile();

    // Spanish when the settings file asks for it; anything odd about the file means English.
    static int readLanguage();

    juce::TooltipWindow window;
    int language = 0; // 0 English, 1 Spanish
    KelvoLangSwitch languageSwitch;
    std::vector<Item> items;

private:
    void toggle();
    void showLanguageOnSwitch();

    JUCE_DECLARE_NON_COPYABLE(KelvoTooltips)
};
