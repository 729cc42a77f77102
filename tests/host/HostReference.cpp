// Writes what the processor does in-process, for the host test to compare the built plug-ins with:
// the rendered scenarios at each rate and a description of parameters and programs.

#include "HostScenarios.h"
#include "processor/KelvonFMProcessor.h"

#include <cstdio>

namespace
{
// Parameter name, default, steps and value texts across the range, then the program names.
juce::String describe(juce::AudioProcessor& processor)
{
    juce::String text;
    for (auto* parameter : processor.getParameters())
    {
        text << "param\t" << parameter->getName(1024) << "\t" << juce::String(parameter->getDefaultValue(), 6) << "\t"
             << parameter->getNumSteps();
        for (const float v : hostcheck::textProbes(*parameter))
            text << "\t" << juce::String(v, 9) << "=" << parameter->getText(v, 1024);
        text << "\n";
    }
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        text << "program\t" << processor.getProgramName(i) << "\n";
    return text;
}

// ID, name, and the plain minimum, maximum and default: what an LV2 bundle must publish.
juce::String ranges(juce::AudioProcessor& processor)
{
    juce::String text;
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;
        const auto& range = ranged->getNormalisableRange();
        text << ranged->getParameterID() << "\t" << ranged->getName(1024) << "\t" << range.start << "\t" << range.end
             << "\t" << range.convertFrom0to1(ranged->getDefaultValue()) << "\n";
    }
    return text;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fputs("usage: zevaraver-host-reference FOLDER\n", stderr);
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    if (!folder.createDirectory())
        return 1;

    {
        KelvonFMProcessor processor;
        if (!folder.getChildFile("description.txt").replaceWithText(describe(processor)) ||
            !folder.getChildFile("ranges.txt").replaceWithText(ranges(processor)))
            return 1;
    }
    for (const auto& scenario : hostcheck::scenarios())
    {
        for (const double rate : hostcheck::rates)
        {
            KelvonFMProcessor processor;
            const auto out = hostcheck::render(processor, scenario, rate, 1234);
            if (!hostcheck::writeRaw(folder.getChildFile(hostcheck::fileName(scenario, rate)), out))
                return 1;
        }
    }
    return 0;
}
