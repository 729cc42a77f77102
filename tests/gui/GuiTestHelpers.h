#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

// JUCE's step of its Linux message loop. This build has no modal loops, so the public
// runDispatchLoopUntil is not compiled in; tests drive the loop one message at a time instead.
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce::detail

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

// The bounding box of every pixel the predicate picks (empty when none).
template <typename PixelPredicate> juce::Rectangle<int> boundsWhere(const juce::Image& image, PixelPredicate picks)
{
    int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (picks(image.getPixelAt(x, y)))
            {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>(left, top, right - left + 1, bottom - top + 1);
}

// The bounding box of every pixel whose alpha is above the threshold (empty when none).
inline juce::Rectangle<int> inkBounds(const juce::Image& image, int alphaThreshold = 0)
{
    return boundsWhere(image, [alphaThreshold](juce::Colour c) { return c.getAlpha() > alphaThreshold; });
}

// The largest difference in any one channel, alpha included.
inline int channelDistance(juce::Colour a, juce::Colour b)
{
    return std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                     std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha())});
}

// Colour equality with room for antialiasing and gradient rounding; a failure names both colours.
inline ::testing::AssertionResult near(juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    if (channelDistance(actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.toDisplayString(true) << " is not "
                                         << expected.toDisplayString(true);
}

// A left-button mouse event at the given point, as if the component itself had received it.
inline juce::MouseEvent clickAt(juce::Component& component, juce::Point<float> position)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return {source,     position, juce::ModifierKeys::leftButtonModifier,
            1.0f,       0.0f,     0.0f,
            0.0f,       0.0f,     &component,
            &component, now,      position,
            now,        1,        false};
}

// Runs the message loop (posted calls, timers) until the condition holds. False when it still does not
// after the deadline, which only keeps a broken path from hanging the run.
inline bool runMessagesUntil(const std::function<bool()>& condition, int deadlineMs = 10000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(deadlineMs);
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        if (!juce::detail::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    return true;
}

// Runs the message loop until everything posted before this call has been delivered.
inline bool runPostedMessages()
{
    auto delivered = std::make_shared<bool>(false);
    juce::MessageManager::callAsync([delivered] { *delivered = true; });
    return runMessagesUntil([delivered] { return *delivered; });
}

} // namespace gui_testing
