/*
 * Checks that the resources compiled into the test program match the files they came from and can
 * be used. The expected bytes are read from disk at run time: the CMake cache is found by walking
 * up from the executable, and its entries give the folders. One table of names and file names
 * drives the listing and byte tests, while the others probe failed lookups, hash collisions, PNG
 * headers and transparency, and font names.
 */
#include "GuiTestHelpers.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// The build's CMake cache, found above the test program, names the files that were embedded.
juce::String cacheEntry(const juce::String& key)
{
    // Climbs one folder at a time until a folder is its own parent, which is the root; the root
    // itself is not searched.
    auto folder = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory();
    for (; folder.getParentDirectory() != folder; folder = folder.getParentDirectory())
    {
        const auto cache = folder.getChildFile("CMakeCache.txt");
        if (!cache.existsAsFile())
            continue;
        juce::StringArray lines;
        cache.readLines(lines);
        // Cache lines read KEY:TYPE=VALUE. The colon keeps a key from matching a longer one that
        // begins with it, and cutting at the first equals sign leaves any later ones in the value.
        for (const auto& line : lines)
            if (line.startsWith(key + ":"))
                return line.fromFirstOccurrenceOf("=", false, false);
        // The nearest cache decides: a key it lacks gives an empty string, the same as finding no
        // cache, and the climb stops here.
        return {};
    }
    return {};
}

juce::File sourceFileOf(const juce::String& fileName)
{
    if (fileName.endsWith(".ttf"))
        return juce::File(cacheEntry("ZEVARAVER_FONT_DIR")).getChildFile(fileName);
    return juce::File(cacheEntry("CMAKE_HOME_DIRECTORY")).getChildFile("resources").getChildFile(fileName);
}

struct Resource
{
    const char* name;
    const char* fileName;
};

// The order matters: the listing test compares entry i with the embedded lists' entry i.
const Resource resources[] = {
    {"wordmark_png", "wordmark.png"},
    {"dog_png", "dog.png"},
    {"ChakraPetchRegular_ttf", "ChakraPetch-Regular.ttf"},
    {"ChakraPetchBold_ttf", "ChakraPetch-Bold.ttf"},
    {"VT323Regular_ttf", "VT323-Regular.ttf"},
};

TEST(EmbeddedResources, ListsFiveNamesWithTheirFilesInOrder)
{
    // Has to stop the test on a mismatch, since the loop below indexes the lists up to 4.
    ASSERT_EQ(BinaryData::namedResourceListSize, 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_STREQ(BinaryData::namedResourceList[i], resources[i].name);
        EXPECT_STREQ(BinaryData::originalFilenames[i], resources[i].fileName);
    }
}

TEST(EmbeddedResources, LookupByNameYieldsTheFileBytes)
{
    for (const auto& r : resources)
    {
        SCOPED_TRACE(r.name);
        const auto file = sourceFileOf(r.fileName);
        ASSERT_TRUE(file.existsAsFile()) << file.getFullPathName();
        juce::MemoryBlock expected;
        ASSERT_TRUE(file.loadFileAsData(expected));

        // Starts at a value no lookup should leave behind, so a call that failed to write the size
        // would show.
        int size = -1;
        const auto* data = BinaryData::getNamedResource(r.name, size);
        ASSERT_NE(data, nullptr);
        // Equal sizes are required before memcmp, which reads that many bytes from both blocks.
        ASSERT_EQ(static_cast<size_t>(size), expected.getSize());
        EXPECT_EQ(std::memcmp(data, expected.getData(), expected.getSize()), 0);
        EXPECT_STREQ(BinaryData::getNamedResourceOriginalFilename(r.name), r.fileName);
    }
}

TEST(EmbeddedResources, UnknownNamesYieldNullAndZeroBytes)
{
    // Mostly near misses: a cut-off name, a trailing space, other case, the file name and an extra
    // letter. The cast gives the list a single element type.
    for (const char* name : {static_cast<const char*>(nullptr), "", "dog", "dog_png ", "DOG_PNG", "dog.png",
                             "VT323Regular_ttfx", "wordmark"})
    {
        SCOPED_TRACE(name == nullptr ? "(null)" : name);
        int size = -1;
        EXPECT_EQ(BinaryData::getNamedResource(name, size), nullptr);
        EXPECT_EQ(size, 0);
        if (name != nullptr)
        {
            EXPECT_EQ(BinaryData::getNamedResourceOriginalFilename(name), nullptr);
        }
    }
}

TEST(EmbeddedResources, LookupGoesByTheNamesHashWhileFileNamesNeedTheExactName)
{
    // "ePg_png" hashes like "dog_png": 31 * 'e' + 'P' == 31 * 'd' + 'o'.
    const char* twin = "ePg_png";
    const auto hash = [](const char* s)
    {
        // Unsigned arithmetic wraps modulo 2^32, and the cast below keeps the result independent
        // of whether char is signed.
        juce::uint32 h = 0;
        for (; *s != 0; ++s)
            h = 31u * h + static_cast<juce::uint8>(*s);
        return h;
    };
    ASSERT_EQ(hash(twin), hash("dog_png"));

    int dogSize = 0, twinSize = 0;
    const auto* dog = BinaryData::getNamedResource("dog_png", dogSize);
    // Compares addresses, not contents: the twin must reach the very same embedded block.
    EXPECT_EQ(BinaryData::getNamedResource(twin, twinSize), dog);
    EXPECT_EQ(twinSize, dogSize);
    EXPECT_EQ(BinaryData::getNamedResourceOriginalFilename(twin), nullptr);
    EXPECT_STREQ(BinaryData::getNamedResourceOriginalFilename("dog_png"), "dog.png");
}

TEST(EmbeddedResources, ImagesAreEightBitRgbaPngsWithAnAlphaShape)
{
    const struct
    {
        const char* name;
        int width, height;
    } cases[] = {{"wordmark_png", 895, 232}, {"dog_png", 900, 1017}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        int size = 0;
        const auto* data = reinterpret_cast<const juce::uint8*>(BinaryData::getNamedResource(c.name, size));
        // A PNG's 8-byte signature and 25-byte IHDR chunk make 33 bytes, so the fixed offsets
        // below stay inside the data.
        ASSERT_GT(size, 33);
        // The IHDR chunk: bit depth 8 and colour type 6 (RGBA).
        EXPECT_EQ(std::memcmp(data + 12, "IHDR", 4), 0);
        EXPECT_EQ(data[24], 8);
        EXPECT_EQ(data[25], 6);

        const auto image = juce::ImageFileFormat::loadFrom(data, static_cast<size_t>(size));
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getWidth(), c.width);
        EXPECT_EQ(image.getHeight(), c.height);
        ASSERT_TRUE(image.hasAlphaChannel());

        int clear = 0, solid = 0;
        for (int y = 0; y < image.getHeight(); y += 3)
            for (int x = 0; x < image.getWidth(); x += 3)
            {
                const auto alpha = image.getPixelAt(x, y).getAlpha();
                clear += alpha == 0 ? 1 : 0;
                solid += alpha == 255 ? 1 : 0;
            }
        // Counts the sampled pixels, rounding up because the loops start at 0: 895 × 232 gives 299
        // × 78 = 23322, so more than 4664 must be clear and as many solid.
        const auto sampled = ((image.getWidth() + 2) / 3) * ((image.getHeight() + 2) / 3);
        EXPECT_GT(clear, sampled / 5) << "a transparent background";
        EXPECT_GT(solid, sampled / 5) << "an opaque figure";
        EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0);
        EXPECT_EQ(image.getPixelAt(image.getWidth() - 1, image.getHeight() - 1).getAlpha(), 0);
    }
}

TEST(EmbeddedResources, FontsLoadAsTheirFamilies)
{
    const struct
    {
        const char* name;
        const char* family;
        const char* style;
    } cases[] = {{"ChakraPetchRegular_ttf", "Chakra Petch", "Regular"},
                 {"ChakraPetchBold_ttf", "Chakra Petch", "Bold"},
                 {"VT323Regular_ttf", "VT323", "Regular"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        int size = 0;
        const auto* data = BinaryData::getNamedResource(c.name, size);
        const auto typeface = juce::Typeface::createSystemTypefaceFor(data, static_cast<size_t>(size));
        ASSERT_NE(typeface, nullptr);
        EXPECT_EQ(typeface->getName(), c.family);
        // The style tells the two Chakra Petch files apart, as they share a family name.
        EXPECT_EQ(typeface->getStyle(), c.style);
    }
}
} // namespace
