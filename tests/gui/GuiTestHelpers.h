#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>

namespace gui_testing
{
// Paints into a fresh ARGB image cleared to transparent (or to a given colour) and returns it.
inline juce::Image paintInto(int width, int height, const std::function<void(juce::Graphics&)>& painter,
                             juce::Colour background = juce::Colours::transparentBlack)
{
    juce::Image image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    if (!background.isTransparent())
        g.fillAll(background);
    painter(g);
    return image;
}

// The bounding box of every pixel whose alpha is above the threshold (empty when none).
inline juce::Rectangle<int> inkBounds(const juce::Image& image, int alphaThreshold = 0)
{
    int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > alphaThreshold)
            {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>(left, top, right - left + 1, bottom - top + 1);
}

// Where tests may write pictures for a person to look at.
inline juce::File snapshotFolder()
{
    auto folder = juce::File::getCurrentWorkingDirectory().getChildFile("snapshots");
    folder.createDirectory();
    return folder;
}
} // namespace gui_testing
