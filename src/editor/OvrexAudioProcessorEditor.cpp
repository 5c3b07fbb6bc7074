#include "editor/OvrexAudioProcessorEditor.h"

#include "controls/PresetBrowserLookAndFeel.h"
#include "editor/AdvancedSettingsOverlay.h"
#include "editor/AdvancedSettingsPanel.h"
#include "editor/AdvancedSettingsRows.h"
#include "editor/AutoStutterSettingsPanel.h"
#include "editor/FollowSettingsPanel.h"
#include "editor/PresetNavigation.h"
#include "editor/UserPresetLoader.h"
#include "look/Palette.h"
#include "look/PropertyKeys.h"
#include "look/Theme.h"
#include "presets/FactoryPreset.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

namespace ovrex
{

const EffectUiDescriptor effectUiDescriptors[effectSlotCount] = {
    { "FADE", "%", 65.0, 1, "Fade the end of each repeated slice." },
    { "PHONE", "%", 50.0, 1, "Narrow band-pass telephone colour." },
    { "DISTORT", "%", 30.0, 1, "Harder clipping and drive." },
    { nullptr, "", 0.0, 0, "" },
    { nullptr, "", 0.0, 0, "" },
    { "LO-FI", "%", 40.0, 1, "Sample-rate reduction and dark filtering." },
    { "VIBRATO", " Hz", 4.0, 1, "Modulated pitch movement rate." },
    { "TREMOLO", " Hz", 4.0, 1, "Rhythmic amplitude modulation rate." },
    { "FLANGER", "%", 40.0, 1, "Short modulated delay with feedback." },
    { "PHASER", "%", 45.0, 1, "Sweeping multi-stage phase colour." },
    { "DELAY", " ms", 250.0, 1, "Feedback delay time." },
    { "REVERB", "%", 45.0, 1, "Room size and decay macro." },
};

namespace
{
    namespace Keys = PropertyKeys;

    using Tempo = TempoDivisionCalculator;

    constexpr int numericDecimals = 1; // the value pills of the numeric knobs
    constexpr int settingsAnchorGap = 8; // between a settings popup and the button that opened it

    // The Follow targets the editor offers a FOLLOW button for.
    bool hasFollowButton (int target) noexcept { return ! isRetiredFollowTarget (target); }

    // The knobs of each effect page, left to right. Negative entries name the
    // core knobs of the page; the others are effect slots.
    enum PageKnob : int
    {
        gatePageKnob = -1,
        smoothPageKnob = -2,
        filterPageKnob = -3,
        widthPageKnob = -4,
        noPageKnob = -100
    };

    constexpr int pageKnobs[4][4] = {
        { gatePageKnob, smoothPageKnob, 0, filterPageKnob },
        { widthPageKnob, 1, 2, 5 },
        { 6, 7, 8, 9 },
        { 10, 11, noPageKnob, noPageKnob },
    };

    void configureDivisionKnob (juce::Slider& slider) { slider.setNumDecimalPlacesToDisplay (0); }

    void setFontIfDifferent (juce::Label& label, const juce::Font& font)
    {
        if (label.getFont() != font)
            label.setFont (font);
    }

    void setToggleIfDifferent (juce::Button& button, bool on)
    {
        if (button.getToggleState() != on)
            button.setToggleState (on, juce::dontSendNotification);
    }

    // A pair of chevrons; the look and feel draws them in place of their text.
    void addArrows (juce::Component& owner, juce::TextButton& previous, juce::TextButton& next,
                    const char* previousTooltip, const char* nextTooltip)
    {
        previous.setTooltip (previousTooltip);
        next.setTooltip (nextTooltip);

        for (const auto& [arrow, direction] : { std::pair { &previous, -1 }, std::pair { &next, 1 } })
        {
            owner.addAndMakeVisible (arrow);
            arrow->setButtonText ({});
            arrow->getProperties().set (Keys::navigationArrow, direction);
        }
    }

    void setTooltipIfDifferent (juce::SettableTooltipClient& client, const char* text)
    {
        if (client.getTooltip() != text)
            client.setTooltip (text);
    }
} // namespace

//==============================================================================
template <typename Action>
auto OvrexAudioProcessorEditor::whileOpen (Action action)
{
    return whileAlive (*this, std::move (action));
}

OvrexAudioProcessorEditor::OvrexAudioProcessorEditor (OvrexAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      audioProcessor (owner),
      presetDialogs (owner.presetManager, *this, presetAlerts, [this] { showPresetsChanged(); },
                     [this] (juce::AlertWindow& dialog) { dropFinishedDialog (dialog); }),
      waveformView (owner.meteringData, [this] { return exportCapturedSlice(); },
                    owner.parameterState.getParameter ("sliceFadeIn"),
                    owner.parameterState.getParameter ("sliceFadeOut")),
      processedView (owner.meteringData),
      inputMeter (LevelMeter::Edge::left, [&metering = owner.meteringData]
                  { return metering.inPeak.load (std::memory_order_relaxed); }),
      outputMeter (LevelMeter::Edge::right, [&metering = owner.meteringData]
                   { return metering.outPeak.load (std::memory_order_relaxed); })
{
    waveformView.setTooltip ("Drag the centre to export the slice. Drag either curved edge to set playback Fade In "
                             "or Fade Out.");
    processedView.setInterceptsMouseClicks (false, false);
    processedView.setOpaque (false);

    auto& root = audioProcessor.parameterState.state;
    const auto restoredSize = restoreStoredSize (root);

    setLookAndFeel (&editorLookAndFeel);
    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);

    setUpHeader();
    setUpToggles();
    setUpTimingAndPageButtons();
    setUpCoreKnobs();
    buildEffectKnobs();
    wireFollowButtons();
    identifyControls();

    attachAdvancedSettingsRows();
    addCoreKnobsAndViews();
    installSuggestionHooks();
    createAttachments();
    finishNumericKnobs();

    modeCache = currentMode();
    effectPage = juce::jlimit (0, pageCount - 1, static_cast<int> (root.getProperty ("effectPage", 0)));
    setEffectPage (effectPage);

    // The resize limits made the editor its smallest size before its controls
    // were set up, and the knobs laid themselves out then. A stored size that
    // is the smallest changes no bounds here, so the shown knobs are laid out again.
    const bool alreadyThatSize = getWidth() == restoredSize.x && getHeight() == restoredSize.y;
    setSize (restoredSize.x, restoredSize.y);

    if (alreadyThatSize)
    {
        resized();

        for (auto* child : getChildren())
            if (auto* knob = dynamic_cast<ParameterKnob*> (child); knob != nullptr && knob->isVisible())
                knob->resized();
    }

    addMouseListener (this, true);

    timerCallback();
    startTimer (refreshIntervalMs);
}

OvrexAudioProcessorEditor::~OvrexAudioProcessorEditor()
{
    stopTimer();
    removeMouseListener (this);

    while (! callOuts.empty())
        callOuts.pop_back();

    presetBox.closeBrowser();

    for (auto& alert : presetAlerts)
        alert->exitModalState (0);

    while (! presetAlerts.empty())
        presetAlerts.pop_back();

    setLookAndFeel (nullptr);
}

juce::Point<int> OvrexAudioProcessorEditor::restoreStoredSize (juce::ValueTree& root)
{
    int w = root.getProperty ("editorWidth", 950);
    int h = root.getProperty ("editorHeight", 630);
    int version = root.getProperty ("editorSizeVersion", 0);

    // Sizes stored before version 1 were 80 % of today's design.
    if (version <= 0)
    {
        w = juce::roundToInt (static_cast<float> (w) * 1.25f);
        h = juce::roundToInt (static_cast<float> (h) * 1.25f);
        version = 1;
    }

    root.setProperty ("editorSizeVersion", version == 1 || version == 2 ? 2 : version, nullptr);

    // Version 1 opened 20 units taller than today's default.
    if (version == 1 && w == 950 && h == 650)
        h = 630;

    return { juce::jlimit (minimumWidth, maximumWidth, w), juce::jlimit (minimumHeight, maximumHeight, h) };
}

//==============================================================================
// Construction, first half.

void OvrexAudioProcessorEditor::setUpHeader()
{
    titleLabel.setText ("OVREX", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (Theme::exactFontOptionsWithStyle (31.0f, Theme::boldStyle, 0.2f, false)));
    titleLabel.setColour (juce::Label::textColourId, Palette::ink);
    titleLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (titleLabel);

    pageLabel.setFont (juce::Font (Theme::exactFontOptionsWithStyle (12.0f, Theme::semiboldStyle, 0.0f, false)));
    pageLabel.setColour (juce::Label::textColourId, Palette::ink);
    pageLabel.setJustificationType (juce::Justification::centred);
    pageLabel.setInterceptsMouseClicks (true, false);
    pageLabel.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    pageLabel.setTooltip ("Click to choose an effects page directly.");
    pageLabel.onClick = whileOpen ([] (OvrexAudioProcessorEditor& e) { e.showEffectPageSelector(); });
    addAndMakeVisible (pageLabel);

    auto& presets = audioProcessor.presetManager;

    for (int i = 0; i < presets.getNumPresets(); ++i)
        presetBox.addItem (presets.getPresetName (i), i + 1);

    lastComboIndex = presets.getSelectedPreset();
    presetBox.setSelectedItemIndex (lastComboIndex, juce::dontSendNotification);
    presetBox.setTextWhenNothingSelected ("SELECT PRESET");
    presetBox.setTextWhenNoChoicesAvailable ("NO PRESETS");
    presetBox.setTooltip ("Choose Clean, one of 100 factory presets, or a saved My preset.");
    presetBox.setEnabled (true);
    presetBox.menuEntriesProvider = whileOpen ([] (OvrexAudioProcessorEditor& e) { return e.mainPresetMenuEntries(); });
    presetBox.userEntriesProvider = whileOpen ([] (OvrexAudioProcessorEditor& e) { return e.userPresetMenuEntries(); });
    presetBox.menuListsProvider = whileOpen ([] (OvrexAudioProcessorEditor& e) { return e.presetMenuLists(); });
    presetBox.menuListsRevision = whileOpen ([] (OvrexAudioProcessorEditor& e)
                                             { return e.audioProcessor.presetManager.getPresetListsRevision(); });
    presetBox.onSelectEntry = whileOpen ([] (OvrexAudioProcessorEditor& e, const juce::String& key)
                                         { e.selectPresetEntry (key); });
    presetBox.onToggleFavourite = whileOpen ([] (OvrexAudioProcessorEditor& e, const juce::String& key)
                                             { e.toggleFavouriteKey (key); });
    presetBox.onDeleteUserPreset = whileOpen ([] (OvrexAudioProcessorEditor& e, const juce::String& key)
                                              { e.confirmDeleteUserPreset (key); });
    presetBox.onChange = whileOpen ([] (OvrexAudioProcessorEditor& e) { e.applyPresetChosenInBox(); });
    presetBox.getProperties().set (Keys::headerControl, true);
    presetBox.setColour (juce::ComboBox::textColourId, Palette::paper);
    addAndMakeVisible (presetBox);

    addArrows (*this, previousPresetButton, nextPresetButton, "Previous preset", "Next preset");
    previousPresetButton.onClick = whileOpen ([] (OvrexAudioProcessorEditor& e) { e.stepPreset (-1); });
    nextPresetButton.onClick = whileOpen ([] (OvrexAudioProcessorEditor& e) { e.stepPreset (1); });
    previousPresetButton.setEnabled (true);
    nextPresetButton.setEnabled (true);

    favouriteButton.setTooltip ("Add the selected preset to favourites or remove it from favourites");
    addAndMakeVisible (favouriteButton);
    favouriteButton.setClickingTogglesState (true);
    favouriteButton.getProperties().set (Keys::favouriteStarButton, true);
    favouriteButton.getProperties().set (Keys::noButtonShadow, true);
    favouriteButton.onClick = whileOpen ([] (OvrexAudioProcessorEditor& e) { e.favouriteButtonClicked(); });
    refreshFavouriteStar();

    for (juce::Button* b : { static_cast<juce::Button*> (&previousPresetButton),
                             static_cast<juce::Button*> (&nextPresetButton),
                             static_cast<juce::Button*> (&favouriteButton), static_cast<juce::Button*> (&saveButton),
                             static_cast<juce::Button*> (&powerButton) })
    {
        b->getProperties().set (Keys::headerControl, true);
        b->setColour (juce::TextButton::textColourOffId, Palette::paper);
    }

    saveButton.setTooltip ("Save the current settings as a new My preset");
    addAndMakeVisible (saveButton);
    saveButton.setButtonText ({});
    saveButton.getProperties().set (Keys::savePresetButton, true);
    saveButton.getProperties().set (Keys::noButtonShadow, true);
    saveButton.onClick = whileOpen ([] (OvrexAudioProcessorEditor& e) { e.showSaveUserPresetDialog(); });
}

void OvrexAudioProcessorEditor::setUpToggles()
{
    for (auto* toggle : { &powerButton, &freezeButton, &reverseButton, &extendLoopButton })
    {
        toggle->setClickingTogglesState (true);
        addAndMakeVisible (toggle);
    }

    powerButton.setTooltip ("Globally bypass or enable Ovrex.");
    powerButton.getProperties().set (Keys::noButtonShadow, true);
    extendLoopButton.getProperties().set (Keys::autoStutterButton, true);
    extendLoopButton.setTooltip ("Keep repeating the previous slice while Refresh records the next one. Off: pass "
                                 "live input while recording. Applies at the next Refresh boundary; capture timing "
                                 "and Auto order stay unchanged.");
    freezeButton.setTooltip ("Lock the current slice and stop Refresh from replacing it.");
    freezeButton.getProperties().set (Keys::snowflakeButton, true);
    reverseButton.setTooltip ("Read the captured slice backwards.");
    reverseButton.getProperties().set (Keys::timingModeButton, true);
}

void OvrexAudioProcessorEditor::setUpTimingAndPageButtons()
{
    struct TimingButton
    {
        juce::TextButton& button;
        const char* tooltip;
        Tempo::Mode mode;
    };

    for (const auto& t : { TimingButton { tripletButton, "Select triplet timing", Tempo::tripletMode },
                           TimingButton { dottedButton, "Select dotted timing", Tempo::dottedMode },
                           TimingButton { freeMsButton, "Use milliseconds instead of tempo synchronisation",
                                          Tempo::freeMode } })
    {
        t.button.setTooltip (t.tooltip);
        addAndMakeVisible (t.button);
        t.button.getProperties().set (Keys::timingModeButton, true);
        t.button.setColour (juce::TextButton::textColourOnId, Palette::ink);
        t.button.setClickingTogglesState (false);
        t.button.onClick = whileOpen ([mode = t.mode] (OvrexAudioProcessorEditor& e) { e.setMode (mode); });
    }

    addArrows (*this, previousPageButton, nextPageButton, "Previous effects page", "Next effects page");
    previousPageButton.onClick = whileOpen ([] (OvrexAudioProcessorEditor& e) { e.setEffectPage (e.effectPage - 1); });
    nextPageButton.onClick = whileOpen ([] (OvrexAudioProcessorEditor& e) { e.setEffectPage (e.effectPage + 1); });
}

void OvrexAudioProcessorEditor::setUpCoreKnobs()
{
    configureDivisionKnob (stutterKnob.mainSlider);
    configureDivisionKnob (refreshKnob.mainSlider);
    stutterKnob.mainSlider.getProperties().set (Keys::divisionCaption, "LENGTH");
    refreshKnob.mainSlider.getProperties().set (Keys::divisionCaption, "RATE");

    auto& gear = stutterKnob.advancedButton;
    gear.onClick = whileOpen ([] (OvrexAudioProcessorEditor& e) { e.showAutoStutterSettings(); });
    gear.setTooltip ("Auto Stutter settings: step between selected lengths once per DAW bar.");
    gear.setVisible (true);
    stutterKnob.resized();
    stutterKnob.autoToggle.setVisible (true);
    stutterKnob.resized();

    for (auto* knob : { &inputKnob, &mixKnob, &outputKnob, &freeTimeKnob })
    {
        knob->mainSlider.setSliderStyle (juce::Slider::LinearHorizontal);
        knob->mainSlider.getProperties().set (Keys::premiumHorizontalSlider, true);
    }

    mixKnob.mainSlider.getProperties().set (Keys::mixSlider, true);
}

void OvrexAudioProcessorEditor::buildEffectKnobs()
{
    effectAttachments.reserve (24);

    for (int slot = 0; slot < effectSlotCount; ++slot)
    {
        const auto& row = effectUiDescriptors[slot];

        if (isRetiredEffectSlot (slot) || row.name == nullptr)
            continue;

        effectKnobs[(size_t) slot] = std::make_unique<ParameterKnob> (row.name, row.suffix, row.defaultValue, true,
                                                                      true, 0.0);
        auto& knob = *effectKnobs[(size_t) slot];
        knob.mainSlider.getProperties().set (Keys::effectControlKnob, true);
        knob.decimals = std::max (row.decimals, 0);
        knob.mainSlider.setNumDecimalPlacesToDisplay (knob.decimals);
        knob.refreshValueLabel();
        knob.mainSlider.wheelStep = 0.1;
        knob.mainSlider.setTooltip (row.tooltip);
        knob.localMixSlider.setTooltip ("Dry/wet blend for " + juce::String (row.name) + ".");
        addAndMakeVisible (knob);
    }

    effectKnobsBuilt = true;
}

void OvrexAudioProcessorEditor::wireFollowButtons()
{
    followKnobs[0] = &gateKnob;
    followKnobs[1] = &filterKnob;
    followKnobs[2] = &widthKnob;

    for (int slot = 0; slot < effectSlotCount; ++slot)
        followKnobs[(size_t) followTargetOfEffectSlot (slot)] = effectKnobs[(size_t) slot].get();

    for (int e = 0; e < followTargetCount; ++e)
    {
        if (! hasFollowButton (e) || followKnobs[(size_t) e] == nullptr)
            continue;

        auto& knob = *followKnobs[(size_t) e];
        const auto kind = followDescriptors[e].kind;

        // A depth target's live value is not the knob's own value (a rate).
        if (kind != FollowKind::depth)
        {
            knob.followIndex = e;
            knob.followTargetsLocalMix = kind == FollowKind::mix;
        }

        knob.followSettingsButton.onClick = whileOpen ([&knob, e] (OvrexAudioProcessorEditor& editor)
                                                       { editor.showFollowSettings (knob, e); });
        knob.followSettingsButton.setVisible (true);
        knob.resized();
        setToggleIfDifferent (knob.followSettingsButton, parameterIsOn (followParameterIds[e][followEnabled]));
    }
}

void OvrexAudioProcessorEditor::identifyControls()
{
    const std::pair<juce::Component*, const char*> controls[] = {
        { &titleLabel, "titleLabel" },
        { &pageLabel, "pageLabel" },
        { &presetBox, "presetBox" },
        { &previousPresetButton, "previousPresetButton" },
        { &nextPresetButton, "nextPresetButton" },
        { &favouriteButton, "favouriteButton" },
        { &saveButton, "saveButton" },
        { &powerButton, "powerButton" },
        { &freezeButton, "freezeButton" },
        { &reverseButton, "reverseButton" },
        { &extendLoopButton, "extendLoopButton" },
        { &tripletButton, "tripletButton" },
        { &dottedButton, "dottedButton" },
        { &freeMsButton, "freeMsButton" },
        { &previousPageButton, "previousPageButton" },
        { &nextPageButton, "nextPageButton" },
        { &waveformView, "waveformView" },
        { &processedView, "processedView" },
        { &suggestionPopup, "suggestionPopup" },
        { &inputMeter, "inputMeter" },
        { &outputMeter, "outputMeter" },
        { &stutterKnob, "stutterKnob" },
        { &refreshKnob, "refreshKnob" },
        { &gateKnob, "gateKnob" },
        { &smoothKnob, "smoothKnob" },
        { &filterKnob, "filterKnob" },
        { &widthKnob, "widthKnob" },
        { &mixKnob, "mixKnob" },
        { &inputKnob, "inputKnob" },
        { &outputKnob, "outputKnob" },
        { &freeTimeKnob, "freeTimeKnob" },
    };

    for (const auto& [control, id] : controls)
        control->setComponentID (id);

    for (int slot = 0; slot < effectSlotCount; ++slot)
        if (auto* knob = effectKnobs[(size_t) slot].get())
            knob->setComponentID (juce::String (ParameterIDs::effectAmount[slot]) + "Knob");
}

//==============================================================================
// Construction, second half.

void OvrexAudioProcessorEditor::attachAdvancedSettingsRows()
{
    struct Gear
    {
        ParameterKnob* knob;
        const char* caption;
    };

    const Gear gears[] = { { &gateKnob, "GATE" },
                           { effectKnobs[0].get(), "FADE" },
                           { &filterKnob, "FILTER" },
                           { effectKnobs[2].get(), "DISTORT" },
                           { effectKnobs[6].get(), "VIBRATO" },
                           { effectKnobs[7].get(), "TREMOLO" },
                           { effectKnobs[8].get(), "FLANGER" },
                           { effectKnobs[9].get(), "PHASER" },
                           { effectKnobs[10].get(), "DELAY" },
                           { effectKnobs[11].get(), "REVERB" } };

    for (const auto& gear : gears)
    {
        auto& knob = *gear.knob;
        knob.advancedButton.onClick = whileOpen ([&knob, caption = juce::String (gear.caption)] (
                                                     OvrexAudioProcessorEditor& e) { e.showAdvancedSettings (knob, caption); });
        knob.advancedButton.setTooltip ("Open detailed effect settings");
        knob.advancedButton.setVisible (true);
        knob.resized();
    }
}

void OvrexAudioProcessorEditor::addCoreKnobsAndViews()
{
    struct Tooltip
    {
        ParameterKnob& knob;
        const char* text;
    };

    const Tooltip coreKnobs[] = {
        { stutterKnob, "Length of the repeated audio slice." },
        { refreshKnob, "How often a new slice is captured: 1/4 refreshes four times per 4/4 bar." },
        { gateKnob, "Audible portion of every repeated slice." },
        { smoothKnob, "Crossfade time at entry, gate, and loop boundaries." },
        { filterKnob, "Left: low-pass. Centre: neutral. Right: high-pass." },
        { widthKnob, "Stereo width from mono to enhanced stereo." },
        { mixKnob, "Equal-power dry/wet balance while repeating." },
        { inputKnob, "Input trim before stutter capture." },
        { outputKnob, "Final output trim with soft clipping protection." },
        { freeTimeKnob, "Repeat duration when Mode is Free." },
    };

    for (const auto& k : coreKnobs)
        addAndMakeVisible (k.knob);

    extendLoopButton.toFront (false);

    for (const auto& k : coreKnobs)
        k.knob.mainSlider.setTooltip (k.text);

    for (auto* knob : { &gateKnob, &smoothKnob, &filterKnob, &widthKnob })
        knob->mainSlider.getProperties().set (Keys::effectControlKnob, true);

    addAndMakeVisible (waveformView);
    addAndMakeVisible (processedView);
    addChildComponent (suggestionPopup);
    suggestionPopup.setVisible (false);

    // Nothing built so far overlaps the meters; what opens over them later
    // (the suggestion popup brings itself to the front, settings popups and
    // the preset browser are added then) stays in front of them.
    addAndMakeVisible (inputMeter);
    addAndMakeVisible (outputMeter);
}

void OvrexAudioProcessorEditor::installSuggestionHooks()
{
    auto show = whileOpen ([] (OvrexAudioProcessorEditor& e, juce::Component& anchor, const std::vector<double>& values,
                               const juce::String& suffix, std::function<void (double)> pick)
                           { e.suggestionPopup.showFor (anchor, values, suffix, std::move (pick), {}, {}); });
    auto hide = whileOpen ([] (OvrexAudioProcessorEditor& e) { e.suggestionPopup.hide(); });

    std::vector<ParameterKnob*> knobs { &gateKnob, &smoothKnob, &filterKnob, &widthKnob,
                                        &mixKnob, &inputKnob, &outputKnob, &freeTimeKnob };

    for (auto& knob : effectKnobs)
        if (knob != nullptr)
            knobs.push_back (knob.get());

    for (auto* knob : knobs)
    {
        knob->showSuggestions = show;
        knob->hideSuggestions = hide;
    }
}

void OvrexAudioProcessorEditor::createAttachments()
{
    auto& state = audioProcessor.parameterState;
    auto slider = [&state] (const char* id, juce::Slider& s) { return std::make_unique<SliderAttachment> (state, id, s); };
    auto button = [&state] (const char* id, juce::Button& b) { return std::make_unique<ButtonAttachment> (state, id, b); };

    rateAttachment = slider ("rate", stutterKnob.mainSlider);
    autoStutterAttachment = button ("autoStutterEnabled", stutterKnob.autoToggle);
    refreshAttachment = slider ("refresh", refreshKnob.mainSlider);
    extendLoopAttachment = button ("extendLoop", extendLoopButton);
    gateAttachment = slider ("gate", gateKnob.mainSlider);
    smoothAttachment = slider ("smooth", smoothKnob.mainSlider);
    filterAttachment = slider ("filter", filterKnob.mainSlider);
    widthAttachment = slider ("width", widthKnob.mainSlider);
    mixAttachment = slider ("mix", mixKnob.mainSlider);
    inputAttachment = slider ("input", inputKnob.mainSlider);
    outputAttachment = slider ("output", outputKnob.mainSlider);
    freeTimeAttachment = slider ("freeTime", freeTimeKnob.mainSlider);
    gateMixAttachment = slider ("gateMix", gateKnob.localMixSlider);
    smoothMixAttachment = slider ("smoothMix", smoothKnob.localMixSlider);
    filterMixAttachment = slider ("filterMix", filterKnob.localMixSlider);
    widthMixAttachment = slider ("widthMix", widthKnob.localMixSlider);

    for (int slot = 0; slot < effectSlotCount; ++slot)
    {
        if (auto* knob = effectKnobs[(size_t) slot].get())
        {
            effectAttachments.push_back (slider (ParameterIDs::effectAmount[slot], knob->mainSlider));
            effectAttachments.push_back (slider (ParameterIDs::effectMix[slot], knob->localMixSlider));
        }
    }

    powerAttachment = button ("power", powerButton);
    freezeAttachment = button ("freeze", freezeButton);
    reverseAttachment = button ("reverse", reverseButton);
}

void OvrexAudioProcessorEditor::finishNumericKnobs()
{
    ParameterKnob* const numericKnobs[] = { &gateKnob, &smoothKnob, &filterKnob, &widthKnob,
                                            &mixKnob, &inputKnob, &outputKnob, &freeTimeKnob };

    for (auto* knob : numericKnobs)
    {
        knob->decimals = numericDecimals;
        knob->mainSlider.setNumDecimalPlacesToDisplay (numericDecimals);
        knob->refreshValueLabel();
        knob->mainSlider.wheelStep = 0.1;
    }

    gateKnob.localMixSlider.setTooltip ("Blend the Gate shaping with the un-gated repeat.");
    smoothKnob.localMixSlider.setTooltip ("Blend from minimum safety smoothing to the selected Smooth time.");
    filterKnob.localMixSlider.setTooltip ("Blend the unfiltered and filtered repeat.");
    widthKnob.localMixSlider.setTooltip ("Blend normal stereo width with the selected Width.");

    for (auto* knob : numericKnobs)
        knob->refreshValueLabel();

    for (auto& knob : effectKnobs)
        if (knob != nullptr)
            knob->refreshValueLabel();
}

//==============================================================================
// Pages and timing modes.

std::vector<ParameterKnob*> OvrexAudioProcessorEditor::allPageKnobs()
{
    std::vector<ParameterKnob*> knobs;

    for (int page = 0; page < pageCount; ++page)
        for (auto* knob : knobsOfPage (page))
            knobs.push_back (knob);

    return knobs;
}

std::vector<ParameterKnob*> OvrexAudioProcessorEditor::knobsOfPage (int page)
{
    std::vector<ParameterKnob*> knobs;

    // Until the effect knobs exist, the first page's core knobs stand alone.
    if (! effectKnobsBuilt)
        return { &gateKnob, &smoothKnob, &filterKnob };

    for (const int entry : pageKnobs[juce::jlimit (0, pageCount - 1, page)])
    {
        ParameterKnob* knob = nullptr;

        switch (entry)
        {
            case gatePageKnob: knob = &gateKnob; break;
            case smoothPageKnob: knob = &smoothKnob; break;
            case filterPageKnob: knob = &filterKnob; break;
            case widthPageKnob: knob = &widthKnob; break;
            case noPageKnob: break;
            default: knob = effectKnobs[(size_t) entry].get(); break;
        }

        if (knob != nullptr)
            knobs.push_back (knob);
    }

    return knobs;
}

void OvrexAudioProcessorEditor::setEffectPage (int page)
{
    effectPage = page & 3;
    pageLabel.setText (juce::String (effectPage + 1) + "/4", juce::dontSendNotification);
    audioProcessor.parameterState.state.setProperty ("effectPage", effectPage, nullptr);

    for (auto* knob : allPageKnobs())
        knob->setVisible (false);

    for (auto* knob : knobsOfPage (effectPage))
        knob->setVisible (true);

    freeTimeKnob.setVisible (modeCache == Tempo::freeMode);

    if (getWidth() > 0 && getHeight() > 0)
        resized();

    repaint();
}

void OvrexAudioProcessorEditor::showEffectPageSelector()
{
    static const std::vector<double> pages { 1.0, 2.0, 3.0, 4.0 };

    suggestionPopup.showFor (pageLabel, pages, "/4",
                             whileOpen ([] (OvrexAudioProcessorEditor& e, double v)
                                        { e.setEffectPage (juce::roundToInt (v) - 1); }),
                             {}, {});
}

void OvrexAudioProcessorEditor::setMode (TempoDivisionCalculator::Mode mode)
{
    const bool autoTiming = (mode == Tempo::tripletMode || mode == Tempo::dottedMode)
                            && parameterIsOn ("autoStutterEnabled");

    if (autoTiming)
    {
        // Pressing the timing in force clears it.
        const auto wanted = mode == audioProcessor.autoStutterTimingMode.getMode() ? Tempo::straightMode : mode;

        if (wanted == Tempo::tripletMode)
        {
            writeParameterWithGesture ("autoStutterDotted", 0.0f);
            writeParameterWithGesture ("autoStutterTriplet", 1.0f);
        }
        else
        {
            writeParameterWithGesture ("autoStutterTriplet", 0.0f);
            writeParameterWithGesture ("autoStutterDotted", wanted == Tempo::dottedMode ? 1.0f : 0.0f);
        }
    }
    else if (auto* parameter = audioProcessor.parameterState.getParameter ("mode"))
    {
        const auto newMode = currentMode() == mode ? Tempo::straightMode : mode;
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (static_cast<float> (newMode)));
        parameter->endChangeGesture();
    }

    timerCallback();
}

void OvrexAudioProcessorEditor::writeParameterWithGesture (const char* parameterId, float normalisedValue)
{
    auto* parameter = audioProcessor.parameterState.getParameter (parameterId);

    if (parameter == nullptr || parameter->getValue() == normalisedValue)
        return;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalisedValue);
    parameter->endChangeGesture();
}

//==============================================================================
// The settings popups: each gear's card, the Follow panels and Auto Stutter.

void OvrexAudioProcessorEditor::showAdvancedSettings (ParameterKnob& knob, const juce::String& caption)
{
    const auto* rows = findGearSettingsRows (caption);

    if (rows == nullptr)
        return;

    suggestionPopup.hide();
    showSettingsCard (std::make_unique<AdvancedSettingsPanel> (audioProcessor.parameterState, rows->caption,
                                                               rows->parameterIds, rows->labels, rows->suffixes,
                                                               rows->defaults, rows->decimals, rows->choices),
                      knob.advancedButton);
}

void OvrexAudioProcessorEditor::showAutoStutterSettings()
{
    suggestionPopup.hide();

    auto& gear = stutterKnob.advancedButton;
    const auto anchor = getLocalArea (&gear, gear.getLocalBounds());
    auto& box = launchSettingsPopup (std::make_unique<AutoStutterSettingsPanel> (audioProcessor.parameterState),
                                     anchor);

    // A plain call-out in the editor's look, beside the gear, without an arrow.
    box.setArrowSize (0.0f);
    box.updatePosition (anchor.expanded (settingsAnchorGap), getLocalBounds());
}

void OvrexAudioProcessorEditor::showFollowSettings (ParameterKnob& knob, int followTarget)
{
    if (followTarget < 0 || followTarget >= followTargetCount || isRetiredFollowTarget (followTarget))
        return;

    suggestionPopup.hide();
    showSettingsCard (std::make_unique<FollowSettingsPanel> (audioProcessor.parameterState,
                                                             static_cast<FollowEffect> (followTarget)),
                      knob.followSettingsButton);
}

void OvrexAudioProcessorEditor::showSettingsCard (std::unique_ptr<juce::Component> card, juce::Component& button)
{
    const auto anchor = getLocalArea (&button, button.getLocalBounds());
    const auto placed = AdvancedSettingsOverlay::placeBeside (*card, anchor, *this);
    auto& box = launchSettingsPopup (
        std::make_unique<AdvancedSettingsOverlay> (std::move (card), placed, getLocalBounds()), anchor);

    // The box becomes a layer over the whole editor; a click beside the card closes it.
    AdvancedSettingsOverlay::coverHost (box, presetBrowserLookAndFeel(), getLocalBounds());
}

//==============================================================================
// Preset navigation, the preset dialogs and the slice export.

std::vector<FavouritePresetComboBox::MenuEntry> OvrexAudioProcessorEditor::mainPresetMenuEntries() const
{
    return PresetNavigation::mainEntries (audioProcessor.presetManager);
}

std::vector<FavouritePresetComboBox::MenuEntry> OvrexAudioProcessorEditor::userPresetMenuEntries() const
{
    return PresetNavigation::userEntries (audioProcessor.presetManager);
}

FavouritePresetComboBox::MenuLists OvrexAudioProcessorEditor::presetMenuLists() const
{
    // The browser asks for the lists' revision, which looks at the folder,
    // just before it reads them: one look per refresh.
    const auto& presets = audioProcessor.presetManager;
    return PresetNavigation::lists (presets, presets.getLastListedUserPresets());
}

void OvrexAudioProcessorEditor::selectPresetEntry (const juce::String& key)
{
    if (PresetManager::isFactoryPresetKey (key))
    {
        // The box applies it through its change hook, unless it shows it already.
        const int index = PresetManager::factoryIndexFromKey (key);

        if (juce::isPositiveAndBelow (index, audioProcessor.presetManager.getNumPresets()))
            presetBox.setSelectedItemIndex (index, juce::sendNotificationSync);

        return;
    }

    const auto id = PresetManager::userIdFromKey (key);

    if (id.isEmpty())
        return;

    const auto loaded = UserPresetLoader::load (audioProcessor.parameterState, audioProcessor.presetManager, id);

    if (loaded.failed())
    {
        PresetDialogs::showFailure (UserPresetLoader::failureTitle, loaded.getErrorMessage(), this);
        return;
    }

    refreshSelectedPresetDisplay();
}

void OvrexAudioProcessorEditor::toggleFavouriteKey (const juce::String& key)
{
    if (! PresetNavigation::toggleFavourite (audioProcessor.presetManager, key))
        return;

    refreshSelectedPresetDisplay();
    presetBox.repaint();
}

void OvrexAudioProcessorEditor::confirmDeleteUserPreset (const juce::String& key)
{
    presetDialogs.confirmDeleteUserPreset (key);
}

void OvrexAudioProcessorEditor::stepPreset (int direction)
{
    const auto key = PresetNavigation::stepTarget (audioProcessor.presetManager, direction);

    if (key.isNotEmpty())
        selectPresetEntry (key);
}

void OvrexAudioProcessorEditor::favouriteButtonClicked()
{
    auto& presets = audioProcessor.presetManager;
    const int index = presets.getSelectedPreset();
    const auto userId = presets.getSelectedUserPresetId();
    const bool on = favouriteButton.getToggleState();

    // Clean is never a favourite: the star snaps back.
    if (index == cleanPresetIndex)
    {
        favouriteButton.setToggleState (false, juce::dontSendNotification);
        return;
    }

    if (index >= 0)
        presets.setFavourite (index, on);
    else if (userId.isNotEmpty())
        presets.setFavouriteKey (PresetManager::userPresetKey (userId), on);
    else
        favouriteButton.setToggleState (false, juce::dontSendNotification);

    presetBox.repaint();
}

void OvrexAudioProcessorEditor::showSaveUserPresetDialog()
{
    presetDialogs.showSaveUserPresetDialog();
}

void OvrexAudioProcessorEditor::showPresetsChanged()
{
    refreshSelectedPresetDisplay();
    presetBox.repaint();
}

juce::File OvrexAudioProcessorEditor::exportCapturedSlice()
{
    juce::File written;
    const auto exported = sliceExporter.exportSlice (audioProcessor, CapturedSliceExporter::Press::ofDraggingMouse(),
                                                     written);

    if (exported.failed())
        PresetDialogs::showFailure (CapturedSliceExporter::failureTitle, exported.getErrorMessage(), this);

    return written;
}

void OvrexAudioProcessorEditor::applyPresetChosenInBox()
{
    const int index = presetBox.getSelectedItemIndex();

    if (index < 0)
        return;

    lastComboIndex = index;

    if (index != audioProcessor.presetManager.getSelectedPreset())
        audioProcessor.presetManager.applyPreset (index);
}

juce::CallOutBox& OvrexAudioProcessorEditor::launchSettingsPopup (std::unique_ptr<juce::Component> content,
                                                                  juce::Rectangle<int> targetArea)
{
    callOuts.push_back (std::make_unique<OwnedCallOut> (std::move (content), targetArea, *this));
    return callOuts.back()->callOutBox;
}

//==============================================================================
// Layout.

// The design's scale factors at the window's size, and the two placement
// rules. Products and sums are single precision; rounding ties go to even.
struct OvrexAudioProcessorEditor::Scale
{
    Scale (int w, int h)
        : sx (static_cast<float> (w) / static_cast<float> (designWidth)),
          sy (static_cast<float> (h) / static_cast<float> (designHeight)),
          s (std::min (sx, sy)),
          S (std::max (1.0f, s))
    {
    }

    // A control keeps its design proportions at the uniform scale; its
    // centre lands where the stretched design puts it.
    juce::Rectangle<int> centred (juce::Rectangle<int> design) const
    {
        const auto x = static_cast<float> (design.getX()), y = static_cast<float> (design.getY());
        const auto w = static_cast<float> (design.getWidth()), h = static_cast<float> (design.getHeight());
        return { juce::roundToInt (x * sx + w * (sx - s) / 2.0f), juce::roundToInt (y * sy + h * (sy - s) / 2.0f),
                 juce::roundToInt (w * s), juce::roundToInt (h * s) };
    }

    // An area covering the same fraction of the window in both directions.
    juce::Rectangle<int> stretched (juce::Rectangle<int> design) const
    {
        return { juce::roundToInt (static_cast<float> (design.getX()) * sx),
                 juce::roundToInt (static_cast<float> (design.getY()) * sy),
                 juce::roundToInt (static_cast<float> (design.getWidth()) * sx),
                 juce::roundToInt (static_cast<float> (design.getHeight()) * sy) };
    }

    float sx, sy, s, S;
};

namespace
{
    // Design rectangles at 930 x 601.
    const juce::Rectangle<int> effectsPanelDesign { 11, 401, 908, 161 };
    const juce::Rectangle<int> waveformPanelDesign { 288, 206, 350, 123 };
    const juce::Rectangle<int> timingRowDesign { 261, 342, 406, 33 };
    const juce::Rectangle<int> freeTimeDesign { 667, 128, 162, 38 };
    const juce::Rectangle<int> inputMeterDesign { 23, 132, 42, 259 };
    const juce::Rectangle<int> outputMeterDesign { 865, 132, 42, 259 };
    const juce::Rectangle<int> titleDesign { 293, 78, 344, 34 };

    // A knob that was a compact settings row is laid out as a normal one,
    // at once, even when its bounds stay the same.
    void useNormalLayout (ParameterKnob& knob)
    {
        if (knob.compactLayout)
        {
            knob.compactLayout = false;
            knob.resized();
        }
    }
} // namespace

void OvrexAudioProcessorEditor::resized()
{
    auto& root = audioProcessor.parameterState.state;
    root.setProperty ("editorWidth", getWidth(), nullptr);
    root.setProperty ("editorHeight", getHeight(), nullptr);

    const Scale scale (getWidth(), getHeight());
    const juce::var layoutScale (static_cast<double> (scale.S));
    getProperties().set (Keys::ovrexLayoutScale, layoutScale);

    for (auto* child : getChildren())
        if (dynamic_cast<ParameterKnob*> (child) != nullptr)
            child->getProperties().set (Keys::ovrexLayoutScale, layoutScale);

    for (juce::Component* c : { static_cast<juce::Component*> (&previousPresetButton),
                                static_cast<juce::Component*> (&presetBox),
                                static_cast<juce::Component*> (&nextPresetButton),
                                static_cast<juce::Component*> (&favouriteButton),
                                static_cast<juce::Component*> (&saveButton),
                                static_cast<juce::Component*> (&powerButton),
                                static_cast<juce::Component*> (&previousPageButton),
                                static_cast<juce::Component*> (&nextPageButton),
                                static_cast<juce::Component*> (&pageLabel),
                                static_cast<juce::Component*> (&reverseButton),
                                static_cast<juce::Component*> (&tripletButton),
                                static_cast<juce::Component*> (&dottedButton),
                                static_cast<juce::Component*> (&freeMsButton),
                                static_cast<juce::Component*> (&freezeButton),
                                static_cast<juce::Component*> (&extendLoopButton),
                                static_cast<juce::Component*> (&inputMeter),
                                static_cast<juce::Component*> (&outputMeter) })
        c->getProperties().set (Keys::ovrexLayoutScale, layoutScale);

    setFontIfDifferent (pageLabel, juce::Font (Theme::exactFontOptionsWithStyle (12.0f * scale.S, Theme::semiboldStyle,
                                                                                 0.0f, false)));

    const int headerBottom = juce::roundToInt (75.0f * scale.sy);
    const int bodyTop = juce::roundToInt (59.0f * scale.sy);
    headerArea = { 0, 0, getWidth(), headerBottom };
    bodyArea = { 0, bodyTop, getWidth(), getHeight() - bodyTop };
    effectsPanelArea = scale.stretched (effectsPanelDesign);

    layOutHeaderAndMeters (scale);
    layOutDivisionKnobs (scale);
    layOutTimingRow (scale);
    layOutFreeTime (scale);
    layOutEffectsPanel (scale);
}

void OvrexAudioProcessorEditor::layOutHeaderAndMeters (const Scale& scale)
{
    struct Placement
    {
        juce::Component& component;
        juce::Rectangle<int> design;
    };

    const Placement header[] = {
        { previousPresetButton, { 223, 13, 36, 36 } }, { presetBox, { 276, 13, 318, 36 } },
        { nextPresetButton, { 611, 13, 36, 36 } },     { favouriteButton, { 664, 13, 36, 36 } },
        { saveButton, { 717, 13, 36, 36 } },           { powerButton, { 801, 13, 112, 36 } },
    };

    for (const auto& p : header)
        p.component.setBounds (scale.centred (p.design));

    // The title shrinks with the window, but never below 26.
    setFontIfDifferent (titleLabel,
                        juce::Font (Theme::exactFontOptionsWithStyle (juce::jlimit (26.0f, 40.0f, 31.0f * scale.s),
                                                                      Theme::boldStyle, 0.2f, false)));
    titleLabel.setBounds (scale.centred (titleDesign));

    const Placement sliders[] = {
        { inputKnob, { 65, 79, 136, 46 } },
        { outputKnob, { 731, 79, 136, 46 } },
        { mixKnob, { 316, 143, 298, 49 } },
    };

    for (const auto& p : sliders)
        p.component.setBounds (scale.centred (p.design));

    inputMeter.setBounds (scale.centred (inputMeterDesign));
    outputMeter.setBounds (scale.centred (outputMeterDesign));
    waveformPanelArea = scale.stretched (waveformPanelDesign);
    processedView.setBounds (scale.centred ({ 303, 217, 320, 57 }));
    waveformView.setBounds (scale.centred ({ 294, 276, 338, 47 }));
}

void OvrexAudioProcessorEditor::layOutDivisionKnobs (const Scale& scale)
{
    // The dial's square ends at least r(56 S) above the effects panel.
    const int knobWidth = juce::roundToInt (181.0f * scale.s);
    const int knobHeight = knobWidth + juce::roundToInt (52.0f * scale.S);
    const int top = std::min (effectsPanelArea.getY() - juce::roundToInt (56.0f * scale.S) - knobWidth,
                              juce::roundToInt (170.0f * scale.sy + 4.5f * scale.s) - 8);

    stutterKnob.setBounds (juce::roundToInt (183.0f * scale.sx) - knobWidth / 2, top, knobWidth, knobHeight);
    refreshKnob.setBounds (juce::roundToInt (747.0f * scale.sx) - knobWidth / 2, top, knobWidth, knobHeight);

    // EXTEND LOOP sits under REFRESH, level with and as tall as AUTO under STUTTER.
    const int width = juce::roundToInt (96.0f * scale.S);
    const auto& autoToggle = stutterKnob.autoToggle;
    extendLoopButton.setBounds (refreshKnob.getX() + refreshKnob.getWidth() / 2 - width / 2,
                                stutterKnob.getY() + autoToggle.getY(), width, autoToggle.getHeight());
}

void OvrexAudioProcessorEditor::layOutTimingRow (const Scale& scale)
{
    const auto row = scale.centred (timingRowDesign);
    const int gap = std::max (3, juce::roundToInt (5.0f * scale.sx));
    const int cell = (row.getWidth() - 4 * gap) / 5;
    int x = row.getX();
    int free = row.getWidth();

    for (juce::Button* b : { static_cast<juce::Button*> (&reverseButton), static_cast<juce::Button*> (&tripletButton),
                             static_cast<juce::Button*> (&dottedButton), static_cast<juce::Button*> (&freeMsButton),
                             static_cast<juce::Button*> (&freezeButton) })
    {
        const int width = std::min (cell, free);
        b->setBounds (x, row.getY(), width, row.getHeight());
        x += width;
        free -= width;

        const int skip = std::min (gap, free);
        x += skip;
        free -= skip;
    }
}

void OvrexAudioProcessorEditor::layOutFreeTime (const Scale& scale)
{
    if (! freeTimeKnob.isVisible())
    {
        freeTimeKnob.setBounds ({});
        return;
    }

    useNormalLayout (freeTimeKnob);
    freeTimeKnob.setBounds (scale.centred (freeTimeDesign));
}

void OvrexAudioProcessorEditor::layOutEffectsPanel (const Scale& scale)
{
    std::fill (effectCells.begin(), effectCells.end(), juce::Rectangle<int>());

    const int padX = juce::roundToInt (31.0f * scale.sx);
    const int padY = juce::roundToInt (10.0f * scale.sy);
    const juce::Rectangle<int> inner { effectsPanelArea.getX() + padX, effectsPanelArea.getY() + padY,
                                       std::max (0, effectsPanelArea.getWidth() - 2 * padX),
                                       std::max (0, effectsPanelArea.getHeight() - 2 * padY) };

    previousPageButton.setBounds (scale.centred ({ 11, 462, 32, 42 }));
    nextPageButton.setBounds (scale.centred ({ 887, 462, 32, 42 }));
    pageLabel.setBounds (scale.centred ({ 868, 409, 43, 19 }));

    const auto knobs = knobsOfPage (effectPage);
    const int n = static_cast<int> (knobs.size());

    if (n == 0)
        return;

    // A page of fewer than four knobs keeps a full page's cell width and is centred.
    const int gap = std::max (6, juce::roundToInt (15.0f * scale.sx));
    const int cell = n >= 4 ? (inner.getWidth() - (n - 1) * gap) / n : (inner.getWidth() - 3 * gap) / 4;
    const int rowWidth = n >= 4 ? inner.getWidth() : n * cell + (n - 1) * gap;
    int x = n >= 4 ? inner.getX() : inner.getX() + (inner.getWidth() - rowWidth) / 2;
    int free = rowWidth;

    for (int i = 0; i < n; ++i)
    {
        const int width = std::min (i == n - 1 ? free : cell, free);
        effectCells[(size_t) i] = { x, inner.getY(), width, inner.getHeight() };

        auto& knob = *knobs[(size_t) i];
        useNormalLayout (knob);
        knob.setBounds (x + 9, inner.getY() + 3, std::max (0, width - 18), std::max (0, inner.getHeight() - 6));

        x += width;
        free -= width;
        const int skip = std::min (gap, free);
        x += skip;
        free -= skip;
    }
}

//==============================================================================
// Display refresh.

float OvrexAudioProcessorEditor::rawValue (const char* parameterId) const
{
    const auto* value = audioProcessor.parameterState.getRawParameterValue (parameterId);
    return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
}

bool OvrexAudioProcessorEditor::parameterIsOn (const char* parameterId) const
{
    return rawValue (parameterId) >= 0.5f; // NaN counts as off
}

TempoDivisionCalculator::Mode OvrexAudioProcessorEditor::currentMode() const
{
    return static_cast<TempoDivisionCalculator::Mode> (static_cast<int> (rawValue ("mode")));
}

void OvrexAudioProcessorEditor::timerCallback()
{
    pruneClosedPopups();

    const auto mode = currentMode();

    // Knobs inside open settings popups are served too: their call-out boxes
    // are children of the editor.
    refreshFollowDisplays (*this, parameterIsOn ("power"));
    refreshToggleStates();
    refreshTimingDisplay (mode);
    refreshPresetBox();
    refreshFavouriteStar();

    waveformView.repaint();
    processedView.repaint();
    repaint();
}

void OvrexAudioProcessorEditor::pruneClosedPopups()
{
    callOuts.erase (std::remove_if (callOuts.begin(), callOuts.end(),
                                    [] (const std::unique_ptr<OwnedCallOut>& c)
                                    {
                                        const auto& box = c->callOutBox;
                                        return ! box.isCurrentlyModal (true) && ! box.isVisible();
                                    }),
                    callOuts.end());
}

void OvrexAudioProcessorEditor::dropFinishedDialog (juce::AlertWindow& dialog)
{
    const auto isThatDialog = [&dialog] (const std::unique_ptr<juce::AlertWindow>& a) { return a.get() == &dialog; };
    presetAlerts.erase (std::remove_if (presetAlerts.begin(), presetAlerts.end(), isThatDialog), presetAlerts.end());
}

void OvrexAudioProcessorEditor::refreshFollowDisplays (juce::Component& component, bool powerOn)
{
    if (auto* knob = dynamic_cast<ParameterKnob*> (&component); knob != nullptr && knob->followIndex >= 0)
        refreshFollowDisplay (*knob, powerOn);

    for (auto* child : component.getChildren())
        refreshFollowDisplays (*child, powerOn);
}

void OvrexAudioProcessorEditor::refreshFollowDisplay (ParameterKnob& knob, bool powerOn)
{
    const int target = knob.followIndex;

    if (target >= followTargetCount)
        return;

    double live = std::numeric_limits<double>::quiet_NaN();

    if (powerOn && parameterIsOn (followParameterIds[target][followEnabled]))
        live = static_cast<double> (audioProcessor.meteringData.followDisplay[(size_t) target].load (
            std::memory_order_relaxed));

    const bool onMix = knob.followTargetsLocalMix;
    auto& slider = onMix ? knob.localMixSlider : knob.mainSlider;
    auto& label = onMix ? knob.localMixValueLabel : knob.valueLabel;
    const bool show = std::isfinite (live) && ! slider.isMouseButtonDown (onMix) && label.getCurrentTextEditor() == nullptr;

    auto& props = slider.getProperties();
    const auto before = props[Keys::followDisplayValue];

    if (show)
        props.set (Keys::followDisplayValue, juce::jlimit (slider.getMinimum(), slider.getMaximum(), live));
    else
        props.remove (Keys::followDisplayValue);

    if (! (before == props[Keys::followDisplayValue]))
        slider.repaint();

    if (! onMix)
        knob.refreshValueLabel();
    else if (label.getCurrentTextEditor() == nullptr)
    {
        const double shown = props.contains (Keys::followDisplayValue)
                                 ? static_cast<double> (props[Keys::followDisplayValue])
                                 : slider.getValue();
        label.setText (juce::String (shown, 1) + "%", juce::dontSendNotification);
    }
}

void OvrexAudioProcessorEditor::refreshToggleStates()
{
    setToggleIfDifferent (stutterKnob.advancedButton, parameterIsOn ("autoStutterEnabled"));

    for (int e = 0; e < followTargetCount; ++e)
        if (hasFollowButton (e) && followKnobs[(size_t) e] != nullptr)
            setToggleIfDifferent (followKnobs[(size_t) e]->followSettingsButton,
                                  parameterIsOn (followParameterIds[e][followEnabled]));
}

void OvrexAudioProcessorEditor::refreshTimingDisplay (TempoDivisionCalculator::Mode mode)
{
    const bool autoOn = parameterIsOn ("autoStutterEnabled");
    auto shownTiming = mode;
    int stepRate = -1;
    auto stepTiming = Tempo::straightMode;

    if (autoOn)
    {
        shownTiming = audioProcessor.autoStutterTimingMode.getMode();
        const int step = audioProcessor.autoStutterDisplayIndex.load (std::memory_order_relaxed);

        if (step >= 0)
        {
            stepRate = step % rateChoiceCount;
            stepTiming = static_cast<Tempo::Mode> (step / rateChoiceCount);
        }
    }

    setToggleIfDifferent (tripletButton, shownTiming == Tempo::tripletMode);
    setToggleIfDifferent (dottedButton, shownTiming == Tempo::dottedMode);
    setTooltipIfDifferent (tripletButton, autoOn ? "Auto: use Triplet for every step. Click again for Straight."
                                                 : "Select triplet timing");
    setTooltipIfDifferent (dottedButton, autoOn ? "Auto: use Dotted for every step. Click again for Straight."
                                                : "Select dotted timing");
    setToggleIfDifferent (freeMsButton, mode == Tempo::freeMode);

    if (mode != modeCache)
    {
        modeCache = mode;
        freeTimeKnob.setVisible (mode == Tempo::freeMode);
        resized();
    }

    const bool stepActive = stepRate >= 0;
    const auto timing = stepActive ? stepTiming : mode;
    const juce::String suffix = timing == Tempo::tripletMode ? "T" : timing == Tempo::dottedMode ? "D" : "";
    auto& slider = stutterKnob.mainSlider;
    auto& props = slider.getProperties();
    bool changed = false;

    if (static_cast<int> (props.getWithDefault (Keys::autoStutterDisplayRate, -1)) != stepRate)
    {
        props.set (Keys::autoStutterDisplayRate, stepRate);
        changed = true;
    }

    for (const auto& [key, text] : { std::pair { Keys::timingModeSuffix, suffix },
                                     std::pair { Keys::divisionCaption, juce::String (stepActive ? "AUTO" : "LENGTH") } })
    {
        if (props.getWithDefault (key, juce::String()).toString() != text)
        {
            props.set (key, text);
            changed = true;
        }
    }

    if (changed)
        slider.repaint();
}

void OvrexAudioProcessorEditor::refreshPresetBox()
{
    auto& presets = audioProcessor.presetManager;
    const int selected = presets.getSelectedPreset();
    const auto userId = presets.getSelectedUserPresetId();
    const int shown = presetBox.getSelectedItemIndex();

    if (userId.isNotEmpty())
    {
        if (shown >= 0 || userId != lastUserId)
            refreshSelectedPresetDisplay();
        return;
    }

    if (shown == selected || shown < 0 || shown == lastComboIndex)
    {
        // The manager's selection moved (or the box already shows it).
        lastComboIndex = selected;
        lastUserId = {};

        if (shown != selected)
            presetBox.setSelectedItemIndex (selected, juce::dontSendNotification);

        return;
    }

    // The box shows a factory preset the manager has not got yet.
    lastComboIndex = shown;
    presets.applyPreset (shown);
}

void OvrexAudioProcessorEditor::refreshSelectedPresetDisplay()
{
    auto& presets = audioProcessor.presetManager;
    const int selected = presets.getSelectedPreset();
    const auto userId = presets.getSelectedUserPresetId();

    lastComboIndex = -1;
    lastUserId = {};

    if (selected >= 0)
    {
        presetBox.setSelectedItemIndex (selected, juce::dontSendNotification);
        lastComboIndex = selected;
    }
    else if (userId.isNotEmpty())
    {
        const auto userPresets = presets.getUserPresets();
        const auto found = std::find_if (userPresets.begin(), userPresets.end(),
                                         [&userId] (const auto& p) { return p.id == userId; });
        presetBox.setSelectedId (0, juce::dontSendNotification);

        if (found != userPresets.end())
        {
            presetBox.setText (found->name, juce::dontSendNotification);
            lastUserId = userId;
        }
        else
        {
            // The file is gone.
            presets.clearSelectedPreset();
        }
    }
    else
    {
        presetBox.setSelectedId (0, juce::dontSendNotification);
    }

    refreshFavouriteStar();
}

void OvrexAudioProcessorEditor::refreshFavouriteStar()
{
    const auto& presets = audioProcessor.presetManager;
    const int index = presets.getSelectedPreset();
    const auto userId = presets.getSelectedUserPresetId();
    const bool enabled = (index >= 0 && index != cleanPresetIndex) || userId.isNotEmpty();

    favouriteButton.setEnabled (enabled);
    setToggleIfDifferent (favouriteButton, enabled && (index >= 0 ? presets.isFavourite (index)
                                                                  : presets.isUserFavourite (userId)));
}

void OvrexAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;

    const auto* pressed = e.originalComponent;

    if (pressed == &suggestionPopup || suggestionPopup.isParentOf (pressed))
        return;

    suggestionPopup.hide();

    for (auto* knob : { &gateKnob, &smoothKnob, &filterKnob, &widthKnob, &mixKnob, &inputKnob, &outputKnob,
                        &freeTimeKnob })
        knob->dismissValueEditorsForOutsideClick (pressed);

    for (auto& knob : effectKnobs)
        if (knob != nullptr)
            knob->dismissValueEditorsForOutsideClick (pressed);
}

//==============================================================================
// Painting.

void OvrexAudioProcessorEditor::paint (juce::Graphics& g)
{
    const float layoutScale = Theme::layoutScaleFor (this);

    juce::String key ("editor-panels:edge-to-edge-v1:texture-v2:grey-effects-v2:1:");
    key << juce::String (layoutScale, 9);

    for (const auto& cell : effectCells)
        key << ":" << cell.getX() << " " << cell.getY() << " " << cell.getWidth() << " " << cell.getHeight();

    auto renderPanels = [this, layoutScale] (juce::Graphics& pg) { paintPanels (pg, layoutScale); };
    editorLookAndFeel.renderCache.draw (g, key, getLocalBounds(), renderPanels);
}

void OvrexAudioProcessorEditor::paintPanels (juce::Graphics& g, float layoutScale) const
{
    g.fillAll (Palette::headerFill);

    const auto header = headerArea.toFloat();
    g.setGradientFill (juce::ColourGradient::vertical (Palette::headerTop, header.getY(),
                                                       juce::Colour (0xff222729), header.getBottom()));
    g.fillRect (header);

    const auto body = bodyArea.toFloat();
    juce::ColourGradient bodyGradient (juce::Colour (0xfff5f2ec), body.getTopLeft(), juce::Colour (0xffebe5dc),
                                       body.getBottomRight(), false);
    bodyGradient.addColour (0.55, juce::Colour (0xfff0ece5));
    g.setGradientFill (bodyGradient);
    g.fillRect (body);

    paintTexture (g);

    g.setColour (Palette::accent);
    g.fillRoundedRectangle (static_cast<float> (getWidth()) / 2.0f - 18.0f * layoutScale,
                            static_cast<float> (titleLabel.getBottom() + 5), 36.0f * layoutScale, 3.0f, 1.5f);

    const auto outline = [&g] (juce::Rectangle<float> r, float corner, juce::Colour colour)
    {
        g.setColour (colour);
        g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, std::max (0.0f, r.getWidth() - 1.0f),
                                std::max (0.0f, r.getHeight() - 1.0f), corner, 1.0f);
    };

    const auto effects = effectsPanelArea.toFloat();
    const auto effectsTop = juce::Colour (0xffd5d0c9).interpolatedWith (Palette::paper, 0.15f);
    const auto effectsBottom = juce::Colour (0xffd2cdc6).interpolatedWith (Palette::paper, 0.15f);
    g.setGradientFill (juce::ColourGradient::vertical (effectsTop, effects.getY(), effectsBottom, effects.getBottom()));
    g.fillRoundedRectangle (effects, 12.0f);
    outline (effects, 12.0f, juce::Colour (0xe6b9b1a5));

    const auto waveform = waveformPanelArea.toFloat();
    g.setColour (juce::Colour (0x1ff7f4ef));
    g.fillRoundedRectangle (waveform, 12.0f);
    outline (waveform, 12.0f, juce::Colour (0xbfd5cfc6));

    g.setColour (juce::Colour (0xccafa79c));

    for (size_t i = 0; i + 1 < effectCells.size(); ++i)
    {
        const auto& a = effectCells[i];
        const auto& b = effectCells[i + 1];

        if (a.isEmpty() || b.isEmpty())
            continue;

        const int top = a.getY() + 4;
        const int bottom = a.getBottom() - 4;

        if (bottom > top)
            g.fillRect ((a.getRight() + b.getX()) / 2, top, 1, bottom - top);
    }
}

void OvrexAudioProcessorEditor::paintTexture (juce::Graphics& g) const
{
    const auto& image = backgroundTexture.image;

    if (! image.isValid() || bodyArea.isEmpty())
        return;

    // The two panels, with a small margin, are holes in the textured body.
    juce::Path shape;
    shape.setUsingNonZeroWinding (false);
    shape.addRoundedRectangle (bodyArea.toFloat(), 14.0f);

    for (const auto& panel : { effectsPanelArea, waveformPanelArea })
        if (! panel.isEmpty())
            shape.addRoundedRectangle (static_cast<float> (panel.getX()) - 0.75f,
                                       static_cast<float> (panel.getY()) - 0.75f,
                                       std::max (0.0f, static_cast<float> (panel.getWidth()) + 1.5f),
                                       std::max (0.0f, static_cast<float> (panel.getHeight()) + 1.5f), 12.75f);

    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (shape);

    if (g.isClipEmpty())
        return;

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (0.82f);
    g.drawImageTransformed (image, juce::AffineTransform::scale (static_cast<float> (bodyArea.getWidth())
                                                                     / static_cast<float> (image.getWidth()),
                                                                 static_cast<float> (bodyArea.getHeight())
                                                                     / static_cast<float> (image.getHeight()))
                                       .translated (static_cast<float> (bodyArea.getX()),
                                                    static_cast<float> (bodyArea.getY())));
}

} // namespace ovrex
