#include "editor/KelvoTooltips.h"

#include "files/files.h"

namespace
{
// The file is one short line; anything larger is not ours and is not read.
constexpr juce::int64 maxSettingsBytes = 4096;
} // namespace

KelvoTooltips::KelvoTooltips(juce::Component& parent)
    : window(&parent, 450)
    , language(readLanguage())
{
    window.setName("tooltip");
    showLanguageOnSwitch();
    languageSwitch.onClick = [this] { toggle(); };
    add(languageSwitch, "Language of these hover tips: English / Spanish",
        "Idioma de estos textos de ayuda: inglés / español");
}

juce::File KelvoTooltips::settingsFile()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("zevaraver")
        .getChildFile("suite-settings.txt");
}

int KelvoTooltips::readLanguage()
{
    const auto file = settingsFile();
    // A folder, a link (which could point anywhere) or a huge file in its place is treated as absent.
    if (!file.existsAsFile() || file.isSymbolicLink() || file.getSize() > maxSettingsBytes)
        return 0;

    juce::FileInputStream in(file);
    if (!in.openedOk())
        return 0;
    juce::MemoryBlock data;
    in.readIntoMemoryBlock(data, maxSettingsBytes);
    const auto text = juce::String::fromUTF8(static_cast<const char*>(data.getData()), (int)data.getSize());
    return text.containsIgnoreCase("tooltips=es") ? 1 : 0;
}

void KelvoTooltips::apply(const Item& item) const
{
    item.setter(language == 1 ? item.es : item.en);
}

void KelvoTooltips::showLanguageOnSwitch()
{
    if (languageSwitch.language != language)
    {
        languageSwitch.language = language;
        languageSwitch.repaint();
    }
}

void KelvoTooltips::toggle()
{
    const int previous = language;
    language = 1 - previous;

    // A failed write is not reported: the open editor still changes language, and the old file is
    // left whole.
    const auto file = settingsFile();
    file.getParentDirectory().createDirectory();
    const std::string text = previous == 1 ? "tooltips=en\r\n" : "tooltips=es\r\n";
    files::replace(file.getFullPathName().toStdString(), text.data(), text.size());

    showLanguageOnSwitch();
    for (const auto& item : items)
        apply(item);
}
