/*
 * Draws two waveform views and three copies of the preset browser from made-up data and puts their
 * snapshots on one image. The metering values, fade parameters and preset lists are filled in
 * first, then the components are built on them, and each is rendered at double size and placed at
 * a fixed spot.
 */
#include "controls/PresetBrowserLookAndFeel.h"
#include "controls/PresetPopupContent.h"
#include "controls/ProcessedStutterWaveformView.h"
#include "controls/WaveformView.h"
#include "core/OvrexAudioProcessor.h"
#include "sheets/SheetFile.h"
#include "support/LookTestSupport.h"

#include <cmath>

namespace ovrex
{
namespace
{

using Entry = FavouritePresetComboBox::MenuEntry;

// Saves the waveform views and the preset browser in their usual states on
// one sheet (waveform-and-browser-contact-sheet.png beside the sheets tool),
// for looking them over.
TEST (WaveformAndBrowserSheet, SavesTheViewsAndTheBrowserInTheirUsualStates)
{
    // Declared first so that it is destroyed last, after the processor and the components that
    // need JUCE running.
    juce::ScopedJuceInitialiser_GUI gui;
    OvrexAudioProcessor processor;
    MeteringData metering;
    constexpr float scale = 2.0f;

    metering.sliceAvailable = true;
    metering.sliceMs = 120.0;
    metering.gateDisplay = 0.7f;
    metering.playPosition = 0.42f;

    for (size_t i = 0; i < MeteringData::binCount; ++i)
    {
        const auto t = static_cast<float> (i) / 127.0f;
        // A rippling decay between 0 and 0.9; at t = 1 its envelope has fallen to 0.9 * exp (-2),
        // about 0.12.
        metering.slicePeaks[i] = std::abs (std::sin (t * 18.0f)) * std::exp (-2.0f * t) * 0.9f;
        metering.processedMax[i] = 0.35f * std::sin (t * 12.0f) + 0.1f;
        // The minimum stays 0.25 below a maximum that swings between -0.25 and 0.45, so the band
        // can lie wholly on one side of zero.
        metering.processedMin[i] = metering.processedMax[i] - 0.25f;
    }

    metering.processedValid = true;

    auto& fadeIn = *processor.parameterState.getParameter ("sliceFadeIn");
    auto& fadeOut = *processor.parameterState.getParameter ("sliceFadeOut");
    // setValueNotifyingHost expects 0 to 1, so the 24 goes through the parameter's own range
    // first.
    fadeIn.setValueNotifyingHost (fadeIn.convertTo0to1 (24.0f));
    fadeOut.setValueNotifyingHost (fadeOut.convertTo0to1 (8.0f));

    WaveformView waveform (metering, {}, &fadeIn, &fadeOut);
    waveform.setSize (338, 47);
    ProcessedStutterWaveformView processed (metering);
    processed.setSize (320, 57);

    std::vector<Entry> main { { "F50", "Clean", false, false, false, false },
                              { "F3", "4. Dotted Bounce", true, false, true, true },
                              { "Ua1", "My Vocal Chop", true, true, false, true } };

    for (int i = 0; i < 8; ++i)
        main.push_back ({ "F" + juce::String (i), "Factory preset with a rather long name " + juce::String (i + 1), false,
                          false, false, true });

    std::vector<Entry> users { { "Ua1", "My Vocal Chop", true, true, false, true },
                               { "Ub2", "Drum Bus Stutter", false, true, true, true } };

    auto makeBrowser = [&] (std::vector<Entry> userList)
    {
        // The callbacks hold copies of the lists, because userList is gone once makeBrowser
        // returns.
        auto content = std::make_unique<PresetPopupContent> ([main] { return main; }, [userList] { return userList; }, 300,
                                                             nullptr, nullptr, nullptr, 385);
        content->setLookAndFeel (&presetBrowserLookAndFeel());
        content->setSize (300, 385);
        return content;
    };

    auto mainView = makeBrowser (users);
    auto userView = makeBrowser (users);
    // Calling the handler directly runs it before the snapshot is taken; triggerClick would only
    // post a message.
    userView->getHeader().onClick();
    auto emptyView = makeBrowser ({});
    emptyView->getHeader().onClick();

    const auto paper = juce::Colour (0xffe9e4da);
    auto sheet = test::makeImage (static_cast<int> (1000 * scale), static_cast<int> (560 * scale), paper);
    juce::Graphics g (sheet);

    const auto place = [&] (juce::Component& c, int x, int y)
    {
        // The snapshot is already at double size, so only the position is scaled: 340, 160 becomes
        // pixel 680, 320.
        g.drawImageAt (c.createComponentSnapshot (c.getLocalBounds(), true, scale),
                       static_cast<int> ((float) x * scale), static_cast<int> ((float) y * scale));
    };

    place (processed, 20, 20);
    place (waveform, 20, 90);
    place (*mainView, 20, 160);
    place (*userView, 340, 160);
    place (*emptyView, 660, 160);

    test::saveSheet (sheet, "waveform-and-browser-contact-sheet.png");

    // The contents only borrow the look and feel, so they let go of it before they are destroyed.
    // Raw pointers are listed because an initializer list cannot take over unique_ptrs.
    for (auto* content : { mainView.get(), userView.get(), emptyView.get() })
        content->setLookAndFeel (nullptr);
}

} // namespace
} // namespace ovrex
