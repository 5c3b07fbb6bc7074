/*
 * Helpers that draw into plain software images, compare the pixels, and check how a component lays
 * out its children. The image comparisons all rest on channelDistance, which reduces two colours
 * to one number that pixelNear tests against a tolerance and differenceOf gathers over a region.
 * The fixture shares one look and feel with a root component, and its paint methods call the
 * drawing functions directly with a widget's own state, so a test can choose the highlighted or
 * pressed state without mouse input.
 */
#include "LookTestSupport.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <typeinfo>
#include <vector>

namespace ovrex::test
{

juce::Image makeImage (int width, int height, juce::Colour fill)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());

    // The image starts cleared, so a fully transparent fill needs no work. clear sets the pixels
    // without blending, so a half transparent fill is stored as given.
    if (! fill.isTransparent())
        image.clear (image.getBounds(), fill);

    return image;
}

int channelDistance (juce::Colour a, juce::Colour b)
{
    // Premultiplied channels make the hidden colour of a transparent pixel irrelevant: transparent
    // white and transparent black have distance 0, while opaque white and transparent white have
    // distance 255.
    const auto pa = a.getPixelARGB();
    const auto pb = b.getPixelARGB();
    return std::max ({ std::abs (pa.getAlpha() - pb.getAlpha()), std::abs (pa.getRed() - pb.getRed()),
                       std::abs (pa.getGreen() - pb.getGreen()), std::abs (pa.getBlue() - pb.getBlue()) });
}

::testing::AssertionResult pixelNear (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance)
{
    // A position outside the image reads as transparent black, so it fails against an opaque
    // colour instead of crashing.
    const auto actual = image.getPixelAt (x, y);
    const int distance = channelDistance (actual, expected);

    if (distance <= tolerance)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is "
                                         << actual.toDisplayString (true) << ", expected "
                                         << expected.toDisplayString (true) << " (distance " << distance
                                         << ", tolerance " << tolerance << ")";
}

// Walks the region pixel by pixel, right and bottom edges excluded. The mean is taken over each
// pixel's largest channel difference, not over all channels: two pixels with distances 0 and 10
// give maximum 10 and mean 5.
ImageDifference differenceOf (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> region)
{
    ImageDifference result;
    double sum = 0.0;
    int count = 0;

    for (int y = region.getY(); y < region.getBottom(); ++y)
    {
        for (int x = region.getX(); x < region.getRight(); ++x)
        {
            const int d = channelDistance (a.getPixelAt (x, y), b.getPixelAt (x, y));
            result.maximum = std::max (result.maximum, d);
            sum += d;
            ++count;
        }
    }

    // An empty region has no pixels to divide by and reports no difference.
    result.mean = count > 0 ? sum / count : 0.0;
    return result;
}

bool sameImages (const juce::Image& a, const juce::Image& b)
{
    // The bounds are compared first, because differenceOf would read pixels outside a smaller
    // second image as transparent black.
    return a.getBounds() == b.getBounds() && differenceOf (a, b, a.getBounds()).maximum == 0;
}

juce::Colour over (juce::Colour background, juce::Colour source)
{
    return background.overlaidWith (source);
}

//==============================================================================
LookAndFeelFixture::LookAndFeelFixture()
{
    root.setLookAndFeel (&lookAndFeel);
    root.setBounds (0, 0, 600, 400);
}

// The root's own destructor would not delete its children, so the widgets handed to add as raw
// pointers are deleted here. This happens while the look and feel they draw with is still alive.
LookAndFeelFixture::~LookAndFeelFixture()
{
    root.deleteAllChildren();
    root.setLookAndFeel (nullptr);
}

void LookAndFeelFixture::paintTextButton (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    // The body goes first, since the text is drawn over it.
    lookAndFeel.drawButtonBackground (g, button, button.findColour (juce::TextButton::buttonColourId), highlighted,
                                      down);
    lookAndFeel.drawButtonText (g, button, highlighted, down);
}

void LookAndFeelFixture::paintToggle (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    lookAndFeel.drawToggleButton (g, button, highlighted, down);
}

// The position is passed as a proportion of the travel, with any skew of the slider applied: an
// unskewed range of 0 to 10 at value 5 gives 0.5.
void LookAndFeelFixture::paintKnob (juce::Graphics& g, juce::Slider& slider)
{
    const auto angles = slider.getRotaryParameters();
    lookAndFeel.drawRotarySlider (g, 0, 0, slider.getWidth(), slider.getHeight(),
                                  static_cast<float> (slider.valueToProportionOfLength (slider.getValue())),
                                  angles.startAngleRadians, angles.endAngleRadians, slider);
}

void LookAndFeelFixture::paintLinear (juce::Graphics& g, juce::Slider& slider)
{
    const auto w = static_cast<float> (slider.getWidth());
    // A linear slider takes its position in pixels, unlike the knob's proportion: a width of 200
    // at proportion 0.25 gives 50. The same position also fills the minimum and maximum arguments,
    // as there is one thumb.
    const auto pos = static_cast<float> (slider.valueToProportionOfLength (slider.getValue())) * w;
    lookAndFeel.drawLinearSlider (g, 0, 0, slider.getWidth(), slider.getHeight(), pos, pos, pos,
                                  juce::Slider::LinearHorizontal, slider);
}

::testing::AssertionResult childrenInsideAndApart (const juce::Component& parent)
{
    std::vector<const juce::Component*> shown;

    for (const auto* child : parent.getChildren())
        if (child->isVisible() && ! child->getBounds().isEmpty())
            shown.push_back (child);

    const auto nameOf = [] (const juce::Component& c)
    {
        int status = 0;
        // The demangler allocates its result with malloc, hence free as the deleter. When it fails
        // it returns null, and the raw type name is used.
        const std::unique_ptr<char, decltype (&std::free)> type (
            abi::__cxa_demangle (typeid (c).name(), nullptr, nullptr, &status), &std::free);
        auto name = juce::String (type != nullptr ? type.get() : typeid (c).name());

        if (auto* label = dynamic_cast<const juce::Label*> (&c))
            name << " \"" << label->getText() << "\"";

        return name + " (" + c.getBounds().toString() + ")";
    };

    auto result = ::testing::AssertionSuccess();
    bool failed = false;
    // The first call swaps the success for a failure with a heading; later calls return that same
    // result, so the faults add up in one message.
    const auto fault = [&]() -> ::testing::AssertionResult&
    {
        if (! failed)
            result = ::testing::AssertionFailure() << "in " << parent.getWidth() << " x " << parent.getHeight() << ":";

        failed = true;
        return result;
    };

    for (size_t i = 0; i < shown.size(); ++i)
    {
        if (! parent.getLocalBounds().contains (shown[i]->getBounds()))
            fault() << "\n  " << nameOf (*shown[i]) << " reaches outside";

        // Starting at i + 1 visits each pair once and keeps a child from being compared with
        // itself. Children that merely touch, such as x 0 to 10 and x 10 to 20, do not intersect.
        for (size_t j = i + 1; j < shown.size(); ++j)
            if (shown[i]->getBounds().intersects (shown[j]->getBounds()))
                fault() << "\n  " << nameOf (*shown[i]) << " overlaps " << nameOf (*shown[j]);
    }

    return result;
}

juce::File savePngNextToExecutable (const juce::Image& image, const juce::String& fileName)
{
    const auto file = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (fileName);
    // A file output stream opens an existing file at its end, so an older image has to go first or
    // the new one would be appended to it.
    file.deleteFile();
    bool written = false;
    {
        // The inner scope closes the stream before the file is deleted or handed to the caller.
        juce::FileOutputStream out (file);
        written = out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
    }

    if (! written)
        file.deleteFile();

    return file;
}

} // namespace ovrex::test
