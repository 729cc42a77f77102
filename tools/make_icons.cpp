// zevaraver-icons: draws the application icons from the embedded logo, square PNGs at the sizes
// desktop environments ask for. Run by the build; the results are installed, not committed.

#include "files/files.h"

#include <BinaryData.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdio>

// Turns one decoded logo into one PNG per size argument. The logo and the output folder are
// checked once, then each size is drawn, encoded in memory and handed to files::replace. Wrong
// arguments exit with 2, other failures with 1. The first failure ends the run, leaving icons for
// earlier sizes in place.
int main(int argc, char* argv[])
{
    if (argc < 3)
    {
        std::fputs("usage: zevaraver-icons OUTPUT_FOLDER SIZE...\n"
                   "  writes zevaraver-fm-SIZE.png for each size, the logo centred on a transparent square\n",
                   stderr);
        return 2;
    }
    const auto logo = juce::ImageFileFormat::loadFrom(BinaryData::dog_png, BinaryData::dog_pngSize);
    if (!logo.isValid())
    {
        std::fputs("zevaraver-icons: the embedded logo does not decode\n", stderr);
        return 1;
    }
    // An absolute argument is used as it is; a relative one is resolved against the working
    // directory.
    const juce::File folder(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    if (!folder.createDirectory())
    {
        std::fprintf(stderr, "zevaraver-icons: cannot create %s\n", argv[1]);
        return 1;
    }

    for (int i = 2; i < argc; ++i)
    {
        // Text that does not start with a number gives 0, which the range check rejects; "48px"
        // passes as 48.
        const int size = juce::String(argv[i]).getIntValue();
        if (size < 16 || size > 1024)
        {
            std::fprintf(stderr, "zevaraver-icons: size %s is not between 16 and 1024\n", argv[i]);
            return 2;
        }
        // Cleared to transparent, since a logo that is not square leaves margins: 900 x 1017 at
        // size 256 is drawn about 227 wide.
        juce::Image icon(juce::Image::ARGB, size, size, true);
        {
            juce::Graphics g(icon);
            g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
            g.drawImageWithin(logo, 0, 0, size, size, juce::RectanglePlacement::centred);
        }
        const auto file = folder.getChildFile("zevaraver-fm-" + juce::String(size) + ".png");
        juce::MemoryOutputStream stream;
        juce::PNGImageFormat png;
        // An empty string means success, so an encoding failure supplies its own message and never
        // reaches the file.
        const auto error = png.writeImageToStream(icon, stream) ? files::replace(file.getFullPathName().toStdString(),
                                                                                 stream.getData(), stream.getDataSize())
                                                                : "cannot draw " + file.getFullPathName().toStdString();
        if (!error.empty())
        {
            std::fprintf(stderr, "zevaraver-icons: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}
