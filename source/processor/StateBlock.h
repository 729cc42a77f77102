#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace stateblock
{
// The XML inside a saved state (the framework's binary block), or nullptr for anything else. A block
// whose text is not valid UTF-8 is refused before the framework's XML parser, which can spend minutes
// on such text; so is one with an element naming an attribute twice, which is not XML. rootTag is the
// state's root element ("PARAMS").
std::unique_ptr<juce::XmlElement> parse(const void* data, int sizeInBytes, const juce::String& rootTag);
} // namespace stateblock
