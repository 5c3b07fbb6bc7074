#pragma once

#include "look/MainBackgroundTexture.h"
#include "look/SmoothRenderCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovrex
{

// The program's one look and feel: a warm, light, paper-like style for every
// standard widget, with variants chosen by component properties (see
// PropertyKeys.h). Most artwork goes through renderCache; text is drawn live
// on top of it.
class OvrexLookAndFeel : public juce::LookAndFeel_V4
{
public:
    OvrexLookAndFeel();
    ~OvrexLookAndFeel() override;

    //==============================================================================
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;

    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    int getAlertBoxWindowFlags() override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void drawComboBoxTextWhenNothingSelected (juce::Graphics&, juce::ComboBox&, juce::Label&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                           juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Font getSliderPopupFont (juce::Slider&) override;

    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override;
    int getCallOutBoxBorderSize (const juce::CallOutBox&) override;
    float getCallOutBoxCornerSize (const juce::CallOutBox&) override;

    //==============================================================================
    // Draws text in the colour with a hinted copy of the font: on one line
    // when it fits, otherwise fitted into the area.
    static void drawSmoothFollowText (juce::Graphics& g, const juce::String& text, juce::Font font,
                                      juce::Colour colour, juce::Rectangle<int> area,
                                      juce::Justification justification, int maximumLines,
                                      float minimumHorizontalScale);

    // The horizontal slider artwork (track, groove, value fill and thumb)
    // of a slider marked "premiumHorizontalSlider"; any other linear slider
    // is left to the framework.
    void drawLinearArtwork (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                            float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&);

    // A knob's parts: its body and track, which change only with its size,
    // state and look; the value arc and pointer over them (the cache keeps
    // both as one image, and the body's tiles apart, so that a new value is
    // drawn over a copy of them); and the live value text over the image.
    enum class RotaryPart
    {
        body,
        value,
        text
    };

    void drawRotaryArtwork (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                            float rotaryStartAngle, float rotaryEndAngle, juce::Slider&, RotaryPart part);

    // Shared by every widget this look and feel draws, and by the editor's meters.
    SmoothRenderCache renderCache { 33554432, juce::Graphics::highResamplingQuality };
    MainBackgroundTexture backgroundTexture;

protected:
    // The device scale of the component whose font was asked for last: a
    // popup menu has no component of its own to measure.
    float lastScale = 1.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OvrexLookAndFeel)
};

} // namespace ovrex
