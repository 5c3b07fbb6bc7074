/*
 * Runs the editor window: it builds the controls, binds them to the processor's parameters, lays
 * them out and keeps them in step with state that changes elsewhere. Construction has a fixed
 * order, in which handlers and attachments come before the first sizing. Afterwards a timer polls
 * the parameters, the metering values and the preset manager, drops closed popups and updates the
 * controls. User actions write to parameters or to the preset manager, and several refresh the
 * display at once instead of waiting for a tick. Size, effect page and timing mode go into
 * EditorLayout, whose result resized() applies and painting reuses.
 */
#include "editor/OvrexAudioProcessorEditor.h"

#include "controls/PresetBrowserLookAndFeel.h"
#include "editor/AdvancedSettingsOverlay.h"
#include "editor/AdvancedSettingsPanel.h"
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

namespace
{
    namespace Keys = PropertyKeys;

    using Tempo = TempoDivisionCalculator;

    constexpr int numericDecimals = 1; // the value pills of the numeric knobs
    constexpr int settingsAnchorGap = 8; // between a settings popup and the button that opened it
    constexpr double numericWheelStep = 0.1; // a wheel notch on a knob with a pill

    // The comparison matters because resized() builds these fonts anew on page and mode changes
    // too, when the size and so the fonts are often the same.
    void setFontIfDifferent (juce::Label& label, const juce::Font& font)
    {
        if (label.getFont() != font)
            label.setFont (font);
    }

    // Sends no notification because a notified change would run the button's click handler:
    // lighting TRIPLET from the timer would call setMode() and switch the timing again.
    void setToggleIfDifferent (juce::Button& button, bool on)
    {
        if (button.getToggleState() != on)
            button.setToggleState (on, juce::dontSendNotification);
    }

    // Called on each timer tick, so the text is stored only when it differs, as after Auto Stutter
    // is switched on or off.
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
    // Binds an action to this editor, which it receives as its first argument, so the handlers
    // below need not capture this. The return type is deduced, so the definition has to stand
    // above the first use.
    return whileAlive (*this, std::move (action));
}

// Members are initialised in the order of their declaration, so knobs has to be declared before
// stutterKnob and freeTimeKnob, which are looked up in it. The two references stay valid because
// each knob is held by a unique_ptr and does not move. The meters and views read the processor's
// metering data by reference, so the processor has to outlive the editor.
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
                   { return metering.outPeak.load (std::memory_order_relaxed); }),
      knobs (makeKnobs()),
      stutterKnob (knobFor ("rate")),
      freeTimeKnob (knobFor ("freeTime"))
{
    waveformView.setTooltip ("Drag the centre to export the slice. Drag either curved edge to set playback Fade In "
                             "or Fade Out.");
    // Neither the view nor its children take the mouse, so presses reach whatever lies behind it.
    processedView.setInterceptsMouseClicks (false, false);
    processedView.setOpaque (false);

    auto& root = audioProcessor.parameterState.state;
    // Read before the first layout, because resized() writes the current size into the same
    // properties.
    const auto restoredSize = restoreStoredSize (root);

    setLookAndFeel (&editorLookAndFeel);

    setUpHeader();
    setUpToggles();
    setUpTimingAndPageButtons();
    setUpKnobs();
    identifyControls();

    addKnobsAndViews();
    installSuggestionHooks();
    createAttachments();

    // Sizing lays the window out; everything is bound by now, so the knobs'
    // pills are sized for their parameters' ranges from the first layout on.
    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);

    modeCache = currentMode();
    // Clamped before use: a stored 9 opens the last page, whereas setEffectPage() alone would wrap
    // it to 9 & 3 = 1. Mode and page are both set before the sizing below, since the layout
    // depends on them.
    effectPage = juce::jlimit (0, pageCount - 1, static_cast<int> (root.getProperty ("effectPage", 0)));
    setEffectPage (effectPage);
    setSize (restoredSize.x, restoredSize.y);

    // The second argument includes nested children, so mouseDown() hears of presses on the
    // controls as well and can close the suggestion popup.
    addMouseListener (this, true);

    // Run once by hand so that the display is already right before the first tick.
    timerCallback();
    startTimer (refreshIntervalMs);
}

OvrexAudioProcessorEditor::~OvrexAudioProcessorEditor()
{
    // Stopped first, because a tick walks through the popups that are taken down next.
    stopTimer();
    removeMouseListener (this);

    // The popups go newest first, while the editor they were opened on is still whole.
    while (! callOuts.empty())
        callOuts.pop_back();

    presetHeader.presetBox.closeBrowser();

    // This pass only ends the modal state and leaves the list unchanged; the dialogs are destroyed
    // in the next loop.
    for (auto& alert : presetAlerts)
        alert->exitModalState (0);

    while (! presetAlerts.empty())
        presetAlerts.pop_back();

    // The look-and-feel is a member and is destroyed before the component base class, which must
    // not be left pointing at it.
    setLookAndFeel (nullptr);
}

// Brings a stored size up to the current size version and clamps it to the window limits. For
// example, 760 x 520 stored as version 0 is scaled by 1.25 to 950 x 650; that is the old default
// of version 1, so the window opens at 950 x 630.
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

    // Versions 1 and 2 are both stored as 2, and a higher number is kept as it stands. The local
    // variable is not changed, so the test below can still recognise version 1. Writing the
    // version also keeps the scaling above from being applied again to the size that resized()
    // stores.
    root.setProperty ("editorSizeVersion", version == 1 || version == 2 ? 2 : version, nullptr);

    // Version 1 opened 20 units taller than today's default.
    if (version == 1 && w == 950 && h == 650)
        h = 630;

    // Clamped last, because the scaling above can take a size past the maximum.
    return { juce::jlimit (minimumWidth, maximumWidth, w), juce::jlimit (minimumHeight, maximumHeight, h) };
}

//==============================================================================
// Construction, first half.

std::vector<std::unique_ptr<ParameterKnob>> OvrexAudioProcessorEditor::makeKnobs()
{
    std::vector<std::unique_ptr<ParameterKnob>> made;

    // One knob per table row, in table order. The rest of the editor pairs knobs[i] with
    // editorKnobs()[i], and the layout's knob bounds use the same index.
    for (const auto& row : editorKnobs())
        made.push_back (std::make_unique<ParameterKnob> (row.knobOptions(), row.layout));

    return made;
}

ParameterKnob& OvrexAudioProcessorEditor::knobFor (const char* parameterId) const
{
    // The id has to belong to a table row; the assertion checks this in debug builds.
    const int row = editorKnobIndex (parameterId);
    jassert (row >= 0);
    return *knobs[(size_t) row];
}

void OvrexAudioProcessorEditor::setUpHeader()
{
    titleLabel.setText ("OVREX", juce::dontSendNotification);
    // A starting size only; resized() puts in the font scaled to the window. The same goes for the
    // page label below.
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
    auto& presetBox = presetHeader.presetBox;

    // Item ids start at 1 because a combo box reserves id 0 for "nothing selected". Item indices
    // still equal the factory preset indices, and the code below works with those.
    for (int i = 0; i < presets.getNumPresets(); ++i)
        presetBox.addItem (presets.getPresetName (i), i + 1);

    // Remembers which item the box and the manager last agreed on, so that refreshPresetBox() can
    // tell which of the two has moved since.
    lastComboIndex = presets.getSelectedPreset();
    presetBox.setSelectedItemIndex (lastComboIndex, juce::dontSendNotification);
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
    // Runs only for selections made with a notification. The refresh methods select silently, so
    // showing a preset does not apply it again.
    presetBox.onChange = whileOpen ([] (OvrexAudioProcessorEditor& e) { e.applyPresetChosenInBox(); });

    presetHeader.previousPresetButton.onClick = whileOpen ([] (OvrexAudioProcessorEditor& e) { e.stepPreset (-1); });
    presetHeader.nextPresetButton.onClick = whileOpen ([] (OvrexAudioProcessorEditor& e) { e.stepPreset (1); });
    presetHeader.previousPresetButton.setEnabled (true);
    presetHeader.nextPresetButton.setEnabled (true);
    presetHeader.favouriteButton.onClick = whileOpen ([] (OvrexAudioProcessorEditor& e)
                                                      { e.favouriteButtonClicked(); });
    presetHeader.saveButton.onClick = whileOpen ([] (OvrexAudioProcessorEditor& e) { e.showSaveUserPresetDialog(); });
    refreshFavouriteStar();
    addAndMakeVisible (presetHeader);
}

void OvrexAudioProcessorEditor::setUpToggles()
{
    // These flip themselves on a click, and their attachments carry the new state to the
    // parameter. The timing buttons set up further on work the other way round.
    for (auto* toggle : { &freezeButton, &reverseButton, &extendLoopButton })
    {
        toggle->setClickingTogglesState (true);
        addAndMakeVisible (toggle);
    }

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
    // Holds a reference to the button, so the temporary list below can be iterated without copying
    // any component.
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
        // A starting text for TRIPLET and DOTTED: refreshTimingDisplay() exchanges it when Auto
        // Stutter is switched on or off.
        t.button.setTooltip (t.tooltip);
        addAndMakeVisible (t.button);
        t.button.getProperties().set (Keys::timingModeButton, true);
        t.button.setColour (juce::TextButton::textColourOnId, Palette::ink);
        // A click is only a request. Pressing the mode in force clears it, and with Auto Stutter
        // on other parameters are written, so the light is set from the parameters in
        // refreshTimingDisplay().
        t.button.setClickingTogglesState (false);
        t.button.onClick = whileOpen ([mode = t.mode] (OvrexAudioProcessorEditor& e) { e.setMode (mode); });
    }

    addNavigationArrows (*this, previousPageButton, nextPageButton, "Previous effects page", "Next effects page");
    // No end stop is needed at the first or last page, because setEffectPage() wraps the number.
    previousPageButton.onClick = whileOpen ([] (OvrexAudioProcessorEditor& e) { e.setEffectPage (e.effectPage - 1); });
    nextPageButton.onClick = whileOpen ([] (OvrexAudioProcessorEditor& e) { e.setEffectPage (e.effectPage + 1); });
}

// Everything the table says of each knob but its bindings.
void OvrexAudioProcessorEditor::setUpKnobs()
{
    const auto& table = editorKnobs();

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& row = table[i];
        auto& knob = *knobs[i];

        knob.mainSlider.setTooltip (row.tooltip);

        if (knob.hasLocalMix())
            knob.localMixSlider.setTooltip (row.mixTooltip != nullptr
                                                ? juce::String (row.mixTooltip)
                                                : "Dry/wet blend for " + row.options.caption + ".");

        // A division knob shows its parameter's choice texts, no decimals.
        if (row.divisionCaption != nullptr)
        {
            knob.mainSlider.setNumDecimalPlacesToDisplay (0);
            knob.mainSlider.getProperties().set (Keys::divisionCaption, row.divisionCaption);
        }

        if (row.hasValuePill())
        {
            // One decimal in the pill goes with a wheel step of 0.1, so a single notch is large
            // enough to show.
            knob.decimals = numericDecimals;
            knob.mainSlider.setNumDecimalPlacesToDisplay (numericDecimals);
            knob.mainSlider.wheelStep = numericWheelStep;
        }

        auto& gear = knob.advancedButton;

        if (row.gear == KnobGear::settingsCard)
        {
            // The handler keeps the address of the card inside the table and a reference to the
            // knob, so the table has to outlive the knobs and the knobs must not be replaced.
            gear.onClick = whileOpen ([&knob, card = &row.card] (OvrexAudioProcessorEditor& e)
                                      { e.showAdvancedSettings (knob, *card); });
            gear.setTooltip ("Open detailed effect settings");
        }
        else if (row.gear == KnobGear::autoStutter)
        {
            gear.onClick = whileOpen ([] (OvrexAudioProcessorEditor& e) { e.showAutoStutterSettings(); });
            gear.setTooltip ("Auto Stutter settings: step between selected lengths once per DAW bar.");
        }

        // A negative target means that the knob has no Follow settings; a valid one is the row
        // number in the follow tables.
        if (const int target = row.followTarget; target >= 0)
        {
            // A depth target's live value is not the knob's own value (a rate).
            if (const auto kind = followDescriptors[target].kind; kind != FollowKind::depth)
            {
                knob.followIndex = target;
                // Decides whether the live value appears on the knob's mix slider or on its main
                // slider; see refreshFollowDisplay().
                knob.followTargetsLocalMix = kind == FollowKind::mix;
            }

            // Stands outside the test above, so a depth target gets its settings button too, even
            // though the knob shows no live value for it.
            knob.followSettingsButton.onClick = whileOpen ([&knob, target] (OvrexAudioProcessorEditor& e)
                                                           { e.showFollowSettings (knob, target); });
            setToggleIfDifferent (knob.followSettingsButton, parameterIsOn (followParameterIds[target][followEnabled]));
        }
    }
}

void OvrexAudioProcessorEditor::identifyControls()
{
    // A new control needs its own entry in this list, while a knob takes its id from its table row
    // in the loop below.
    const std::pair<juce::Component*, const char*> controls[] = {
        { &titleLabel, "titleLabel" },
        { &pageLabel, "pageLabel" },
        { &presetHeader.presetBox, "presetBox" },
        { &presetHeader.previousPresetButton, "previousPresetButton" },
        { &presetHeader.nextPresetButton, "nextPresetButton" },
        { &presetHeader.favouriteButton, "favouriteButton" },
        { &presetHeader.saveButton, "saveButton" },
        { &presetHeader.powerButton, "powerButton" },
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
    };

    for (const auto& [control, id] : controls)
        control->setComponentID (id);

    const auto& table = editorKnobs();

    for (size_t i = 0; i < table.size(); ++i)
        knobs[i]->setComponentID (table[i].componentId);
}

//==============================================================================
// Construction, second half.

void OvrexAudioProcessorEditor::addKnobsAndViews()
{
    for (auto& knob : knobs)
        addAndMakeVisible (*knob);

    // The button was added before the knobs and would lie behind them. The argument keeps it from
    // taking the keyboard focus.
    extendLoopButton.toFront (false);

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
    // The editor has a single suggestion popup. The anchor, the values and the callback arrive
    // with each call, so one pair of handlers can be copied to the knobs that need it.
    auto show = whileOpen ([] (OvrexAudioProcessorEditor& e, juce::Component& anchor, const std::vector<double>& values,
                               const juce::String& suffix, std::function<void (double)> pick)
                           { e.suggestionPopup.showFor (anchor, values, suffix, std::move (pick), {}, {}); });
    auto hide = whileOpen ([] (OvrexAudioProcessorEditor& e) { e.suggestionPopup.hide(); });

    // Every knob that takes typed values.
    for (auto& knob : knobs)
    {
        if (knob->hasValuePill())
        {
            knob->showSuggestions = show;
            knob->hideSuggestions = hide;
        }
    }
}

void OvrexAudioProcessorEditor::createAttachments()
{
    auto& state = audioProcessor.parameterState;
    const auto& table = editorKnobs();

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& row = table[i];
        auto& knob = *knobs[i];
        sliderAttachments.push_back (std::make_unique<SliderAttachment> (state, row.parameterId, knob.mainSlider));

        // A null id in the table means that the knob has no such control, and no attachment is
        // made for it.
        if (row.mixParameterId != nullptr)
            sliderAttachments.push_back (
                std::make_unique<SliderAttachment> (state, row.mixParameterId, knob.localMixSlider));

        if (row.autoParameterId != nullptr)
            buttonAttachments.push_back (
                std::make_unique<ButtonAttachment> (state, row.autoParameterId, knob.autoToggle));

        // Attaching gives the slider the parameter's range and current value, so the label can be
        // filled correctly only after that.
        knob.refreshValueLabel();
    }

    for (const auto& [id, button] : { std::pair<const char*, juce::Button*> { "extendLoop", &extendLoopButton },
                                      std::pair<const char*, juce::Button*> { "power", &presetHeader.powerButton },
                                      std::pair<const char*, juce::Button*> { "freeze", &freezeButton },
                                      std::pair<const char*, juce::Button*> { "reverse", &reverseButton } })
        buttonAttachments.push_back (std::make_unique<ButtonAttachment> (state, id, *button));
}

//==============================================================================
// Pages and timing modes.

std::vector<ParameterKnob*> OvrexAudioProcessorEditor::knobsOfPage (int page) const
{
    std::vector<ParameterKnob*> onPage;

    // The table answers with row numbers, which index knobs directly. The returned pointers do not
    // own anything.
    for (const int row : editorKnobsOfPage (page))
        onPage.push_back (knobs[(size_t) row].get());

    return onPage;
}

std::vector<ParameterKnob*> OvrexAudioProcessorEditor::allPageKnobs() const
{
    std::vector<ParameterKnob*> onPages;
    const auto& table = editorKnobs();

    // Knobs with another kind of place are left out, so a page change does not hide them.
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].place.kind == KnobPlace::Kind::page)
            onPages.push_back (knobs[i].get());

    return onPages;
}

void OvrexAudioProcessorEditor::setEffectPage (int page)
{
    // The mask wraps in both directions over four pages: stepping back from page 0 gives -1 & 3 =
    // 3, and stepping on from page 3 gives 4 & 3 = 0. It relies on the number of pages being a
    // power of two.
    effectPage = page & 3;
    pageLabel.setText (juce::String (effectPage + 1) + "/4", juce::dontSendNotification);
    // Kept in the state tree, from which the constructor reads it, so a reopened editor shows the
    // same page.
    audioProcessor.parameterState.state.setProperty ("effectPage", effectPage, nullptr);

    // Hiding the knobs of all pages first means that the previous page need not be known.
    for (auto* knob : allPageKnobs())
        knob->setVisible (false);

    for (auto* knob : knobsOfPage (effectPage))
        knob->setVisible (true);

    // Depends on the timing mode and not on the page. Set after the loops, it has the last word on
    // this knob.
    freeTimeKnob.setVisible (modeCache == Tempo::freeMode);

    // Knobs of hidden pages get no bounds from the layout, so the ones just shown have to be
    // placed now. The test skips this while the window has no size yet.
    if (getWidth() > 0 && getHeight() > 0)
        resized();

    repaint();
}

void OvrexAudioProcessorEditor::showEffectPageSelector()
{
    static const std::vector<double> pages { 1.0, 2.0, 3.0, 4.0 };

    // The popup offers the numbers 1 to 4 as they appear in the label, while pages count from 0:
    // picking 3 calls setEffectPage (2).
    suggestionPopup.showFor (pageLabel, pages, "/4",
                             whileOpen ([] (OvrexAudioProcessorEditor& e, double v)
                                        { e.setEffectPage (juce::roundToInt (v) - 1); }),
                             {}, {});
}

void OvrexAudioProcessorEditor::setMode (TempoDivisionCalculator::Mode mode)
{
    // With Auto Stutter on, TRIPLET and DOTTED act on its own two switches and leave the "mode"
    // parameter alone. Free mode is written to "mode" in either case.
    const bool autoTiming = (mode == Tempo::tripletMode || mode == Tempo::dottedMode)
                            && parameterIsOn ("autoStutterEnabled");

    if (autoTiming)
    {
        // Pressing the timing in force clears it.
        const auto wanted = mode == audioProcessor.autoStutterTimingMode.getMode() ? Tempo::straightMode : mode;

        // The two switches exclude each other, so the one to be cleared is written first and they
        // are not both on in between. With triplet on, pressing DOTTED writes triplet 0, then
        // dotted 1; pressing DOTTED again asks for straight timing and clears both.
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
        // Pressing the current mode returns to straight timing. The gesture calls around the write
        // tell the host that this is one complete user edit, and the mode number is converted
        // because hosts work with values from 0 to 1.
        const auto newMode = currentMode() == mode ? Tempo::straightMode : mode;
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (static_cast<float> (newMode)));
        parameter->endChangeGesture();
    }

    // Updates the lights, and the layout if the mode has changed, without waiting for the next
    // tick.
    timerCallback();
}

void OvrexAudioProcessorEditor::writeParameterWithGesture (const char* parameterId, float normalisedValue)
{
    auto* parameter = audioProcessor.parameterState.getParameter (parameterId);

    // An unknown id or an unchanged value ends here, so the host gets no gesture without a change.
    // The value is the normalised one, where 0 is off and 1 is on for a switch.
    if (parameter == nullptr || parameter->getValue() == normalisedValue)
        return;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalisedValue);
    parameter->endChangeGesture();
}

//==============================================================================
// The settings popups: each gear's card, the Follow panels and Auto Stutter.

void OvrexAudioProcessorEditor::showAdvancedSettings (ParameterKnob& knob, const SettingsCard& card)
{
    // The suggestions belong to a control the user has left, so they are closed before the card
    // opens.
    suggestionPopup.hide();
    showSettingsCard (std::make_unique<AdvancedSettingsPanel> (audioProcessor.parameterState, card),
                      knob.advancedButton);
}

void OvrexAudioProcessorEditor::showAutoStutterSettings()
{
    suggestionPopup.hide();

    auto& gear = stutterKnob.advancedButton;
    // The gear sits inside its knob, so its bounds are converted to the editor's coordinates, in
    // which the popup is placed.
    const auto anchor = getLocalArea (&gear, gear.getLocalBounds());
    auto& box = launchSettingsPopup (std::make_unique<AutoStutterSettingsPanel> (audioProcessor.parameterState),
                                     anchor);

    // A plain call-out in the editor's look, beside the gear, without an arrow.
    box.setArrowSize (0.0f);
    // The target is grown by 8 on each side, so the box keeps that distance from the gear. The
    // second rectangle keeps the box inside the window.
    box.updatePosition (anchor.expanded (settingsAnchorGap), getLocalBounds());
}

void OvrexAudioProcessorEditor::showFollowSettings (ParameterKnob& knob, int followTarget)
{
    // The range is checked before the number is cast to FollowEffect, because the panel uses it
    // directly as a table index. A retired target opens nothing.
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
    // Worked out before the next statement moves the card into the overlay, after which the
    // pointer here is null.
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

        // The notification is synchronous, so applyPresetChosenInBox() has already run when this
        // returns. An index outside the factory list is ignored.
        if (juce::isPositiveAndBelow (index, audioProcessor.presetManager.getNumPresets()))
            presetHeader.presetBox.setSelectedItemIndex (index, juce::sendNotificationSync);

        return;
    }

    // A key that is neither a factory key nor a user key gives an empty id and is ignored.
    const auto id = PresetManager::userIdFromKey (key);

    if (id.isEmpty())
        return;

    // User presets are not items of the box, so they cannot go through its selection. They are
    // loaded directly, and the display is refreshed by hand. After a failure the display is left
    // as it was.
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
    const auto star = PresetNavigation::toggleFavourite (audioProcessor.presetManager, key);

    if (star == PresetNavigation::Star::refused)
        showFavouriteRefused();

    // Only a real change needs the star and the box redrawn. A refusal has been reported above,
    // and any other result passes silently.
    if (star != PresetNavigation::Star::flipped)
        return;

    refreshSelectedPresetDisplay();
    presetHeader.presetBox.repaint();
}

void OvrexAudioProcessorEditor::confirmDeleteUserPreset (const juce::String& key)
{
    presetDialogs.confirmDeleteUserPreset (key);
}

void OvrexAudioProcessorEditor::stepPreset (int direction)
{
    // Stepping goes through selectPresetEntry(), as a choice in the browser does. An empty key
    // means there is nowhere to go, and the preset stays.
    const auto key = PresetNavigation::stepTarget (audioProcessor.presetManager, direction);

    if (key.isNotEmpty())
        selectPresetEntry (key);
}

void OvrexAudioProcessorEditor::favouriteButtonClicked()
{
    auto& presets = audioProcessor.presetManager;
    const int index = presets.getSelectedPreset();
    const auto userId = presets.getSelectedUserPresetId();
    // Taken as the state the click asks for, and passed to the manager as the new setting.
    const bool on = presetHeader.favouriteButton.getToggleState();

    // Clean is never a favourite: the star snaps back.
    if (index == cleanPresetIndex)
    {
        presetHeader.favouriteButton.setToggleState (false, juce::dontSendNotification);
        return;
    }

    bool kept = false;

    // A factory preset is recognised by its index. A user preset has a negative index and an id
    // instead; with neither, nothing is stored and kept stays false.
    if (index >= 0)
        kept = presets.setFavourite (index, on);
    else if (userId.isNotEmpty())
        kept = presets.setFavouriteKey (PresetManager::userPresetKey (userId), on);

    if (! kept)
        presetHeader.favouriteButton.setToggleState (false, juce::dontSendNotification);

    // The message is limited to a preset that could have been marked. With no preset selected the
    // star just goes out again.
    if (! kept && (index >= 0 || userId.isNotEmpty()))
        showFavouriteRefused();

    presetHeader.presetBox.repaint();
}

void OvrexAudioProcessorEditor::showFavouriteRefused()
{
    PresetDialogs::showFailure (PresetDialogs::favouriteRefusedTitle, PresetDialogs::favouriteRefusedMessage, this);
}

void OvrexAudioProcessorEditor::showSaveUserPresetDialog()
{
    presetDialogs.showSaveUserPresetDialog();
}

void OvrexAudioProcessorEditor::showPresetsChanged()
{
    refreshSelectedPresetDisplay();
    presetHeader.presetBox.repaint();
}

juce::File OvrexAudioProcessorEditor::exportCapturedSlice()
{
    // The exporter reports success through its result and the file through this variable, which
    // goes back to the waveform view in either case.
    juce::File written;
    const auto exported = sliceExporter.exportSlice (audioProcessor, CapturedSliceExporter::Press::ofDraggingMouse(),
                                                     written);

    if (exported.failed())
        PresetDialogs::showFailure (CapturedSliceExporter::failureTitle, exported.getErrorMessage(), this);

    return written;
}

void OvrexAudioProcessorEditor::applyPresetChosenInBox()
{
    const int index = presetHeader.presetBox.getSelectedItemIndex();

    // The index is negative when the box shows text that is not one of its items, such as the name
    // of a user preset.
    if (index < 0)
        return;

    // Recorded before the preset is applied, so the timer does not take the box to be ahead of the
    // manager and apply it a second time.
    lastComboIndex = index;

    if (index != audioProcessor.presetManager.getSelectedPreset())
        audioProcessor.presetManager.applyPreset (index);
}

juce::CallOutBox& OvrexAudioProcessorEditor::launchSettingsPopup (std::unique_ptr<juce::Component> content,
                                                                  juce::Rectangle<int> targetArea)
{
    // The list owns the popup. The returned reference survives later growth of the vector, because
    // only the unique_ptr moves, and it ends when the popup is pruned or the editor closes.
    callOuts.push_back (std::make_unique<OwnedCallOut> (std::move (content), targetArea, *this));
    return callOuts.back()->callOutBox;
}

//==============================================================================
// Layout.

void OvrexAudioProcessorEditor::resized()
{
    auto& root = audioProcessor.parameterState.state;
    // Stored on each layout and read back by restoreStoredSize() when the editor is opened again.
    root.setProperty ("editorWidth", getWidth(), nullptr);
    root.setProperty ("editorHeight", getHeight(), nullptr);

    // Uses modeCache and not the parameter itself, so the layout agrees with the visibility of the
    // FREE TIME knob, which is set from the same cached value.
    const auto layout = EditorLayout::forSize (getWidth(), getHeight(), { effectPage, modeCache == Tempo::freeMode });

    // The scale is in place before any bounds are set, so that the
    // children's own layouts see it.
    applyLayoutScale (static_cast<double> (layout.scale.S));
    setFontIfDifferent (pageLabel, juce::Font (Theme::exactFontOptionsWithStyle (layout.pageLabelFontHeight,
                                                                                 Theme::semiboldStyle, 0.0f, false)));
    setFontIfDifferent (titleLabel, juce::Font (Theme::exactFontOptionsWithStyle (layout.titleFontHeight,
                                                                                  Theme::boldStyle, 0.2f, false)));

    // Kept as members because painting takes place later and needs these areas without working out
    // the layout again.
    headerArea = layout.headerArea;
    bodyArea = layout.bodyArea;
    effectsPanelArea = layout.effectsPanelArea;
    waveformPanelArea = layout.waveformPanelArea;
    effectCells = layout.effectCells;

    presetHeader.place (layout.header);
    titleLabel.setBounds (layout.title);
    processedView.setBounds (layout.processedView);
    waveformView.setBounds (layout.waveformView);
    inputMeter.setBounds (layout.inputMeter);
    outputMeter.setBounds (layout.outputMeter);
    extendLoopButton.setBounds (layout.extendLoop);

    // The order has to match EditorLayout::timingRow, since the bounds are handed out by position.
    const std::array<juce::Button*, 5> timingRow { &reverseButton, &tripletButton, &dottedButton, &freeMsButton,
                                                   &freezeButton };

    for (size_t i = 0; i < timingRow.size(); ++i)
        timingRow[i]->setBounds (layout.timingRow[i]);

    previousPageButton.setBounds (layout.previousPage);
    nextPageButton.setBounds (layout.nextPage);
    pageLabel.setBounds (layout.pageLabel);

    // A knob placed here takes its table's layout again first (a knob made a
    // compact row is laid out as its own kind at once, even at the same bounds).
    const auto& table = editorKnobs();

    for (size_t i = 0; i < table.size(); ++i)
    {
        // An empty optional belongs to a knob on another page, which keeps its layout and bounds
        // until its page is shown.
        if (const auto& bounds = layout.knobs[i])
        {
            knobs[i]->setLayout (table[i].layout);
            knobs[i]->setBounds (*bounds);
        }
    }
}

void OvrexAudioProcessorEditor::applyLayoutScale (double scale)
{
    const juce::var value (scale);
    getProperties().set (Keys::ovrexLayoutScale, value);

    for (auto& knob : knobs)
        knob->getProperties().set (Keys::ovrexLayoutScale, value);

    presetHeader.setLayoutScale (scale);

    // The knobs and the header are served above; another control that should follow the layout
    // scale has to be added to this list.
    for (juce::Component* c : { static_cast<juce::Component*> (&previousPageButton),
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
        c->getProperties().set (Keys::ovrexLayoutScale, value);
}

//==============================================================================
// Display refresh.

float OvrexAudioProcessorEditor::rawValue (const char* parameterId) const
{
    // This is the value in the parameter's own range, not the normalised one, so a choice reads as
    // its index. An unknown id reads as 0 and therefore as off. Relaxed loading is enough because
    // the value is used on its own, with no other data that must arrive with it.
    const auto* value = audioProcessor.parameterState.getRawParameterValue (parameterId);
    return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
}

bool OvrexAudioProcessorEditor::parameterIsOn (const char* parameterId) const
{
    return rawValue (parameterId) >= 0.5f; // NaN counts as off
}

TempoDivisionCalculator::Mode OvrexAudioProcessorEditor::currentMode() const
{
    // The parameter holds the choice's index as a float, so the order of its choices has to match
    // the Mode enum.
    return static_cast<TempoDivisionCalculator::Mode> (static_cast<int> (rawValue ("mode")));
}

void OvrexAudioProcessorEditor::timerCallback()
{
    // Comes first so that the loop over callOuts below does not refresh popups that are already
    // closed.
    pruneClosedPopups();

    const auto mode = currentMode();

    // The window's knobs, and those inside open settings popups.
    const bool powerOn = parameterIsOn ("power");

    // Knobs without a live Follow value have a negative index and are skipped.
    for (auto& knob : knobs)
        if (knob->followIndex >= 0)
            refreshFollowDisplay (*knob, powerOn);

    for (auto& callOut : callOuts)
        refreshFollowDisplays (callOut->callOutBox, powerOn);

    refreshToggleStates();
    refreshTimingDisplay (mode);
    // Runs before the star is refreshed, because it may apply a preset and so change the selection
    // the star depends on.
    refreshPresetBox();
    refreshFavouriteStar();

    // The two views show data that changes without any parameter moving, so they are repainted on
    // each tick. The editor's own repaint can take its panels from the render cache while the
    // cache key stays the same.
    waveformView.repaint();
    processedView.repaint();
    repaint();
}

void OvrexAudioProcessorEditor::pruneClosedPopups()
{
    // A popup is dropped only when it is neither modal nor visible. Both tests are needed:
    // isCurrentlyModal (true) holds only for the frontmost modal component, so a box behind
    // another one fails it but is still visible and has to be kept.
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
    // The dialog is found by its address, and erasing its entry destroys it, so the reference must
    // not be used after this call.
    presetAlerts.erase (std::remove_if (presetAlerts.begin(), presetAlerts.end(), isThatDialog), presetAlerts.end());
}

void OvrexAudioProcessorEditor::refreshFollowDisplays (juce::Component& component, bool powerOn)
{
    // The walk goes through the whole component tree of a popup, because its knobs can be nested
    // at any depth. A component that is not a knob, or a knob without a live value, is passed over
    // while its children are still visited.
    if (auto* knob = dynamic_cast<ParameterKnob*> (&component); knob != nullptr && knob->followIndex >= 0)
        refreshFollowDisplay (*knob, powerOn);

    for (auto* child : component.getChildren())
        refreshFollowDisplays (*child, powerOn);
}

void OvrexAudioProcessorEditor::refreshFollowDisplay (ParameterKnob& knob, bool powerOn)
{
    const int target = knob.followIndex;

    // The callers have already ruled out negative indices; this upper limit protects both table
    // lookups below.
    if (target >= followTargetCount)
        return;

    // NaN stands for "no live value". It stays in place while the power or the target's Follow
    // switch is off, and the isfinite() test below then removes the display value. A non-finite
    // reading from the metering data is treated in the same way.
    double live = std::numeric_limits<double>::quiet_NaN();

    if (powerOn && parameterIsOn (followParameterIds[target][followEnabled]))
        live = static_cast<double> (audioProcessor.meteringData.followDisplay[(size_t) target].load (
            std::memory_order_relaxed));

    const bool onMix = knob.followTargetsLocalMix;
    auto& slider = onMix ? knob.localMixSlider : knob.mainSlider;
    auto& label = onMix ? knob.localMixValueLabel : knob.valueLabel;
    // While the user drags the slider or types into its label, the live value steps aside so that
    // the user's own value can be seen.
    const bool show = std::isfinite (live) && ! slider.isMouseButtonDown (onMix) && label.getCurrentTextEditor() == nullptr;

    auto& props = slider.getProperties();
    const auto before = props[Keys::followDisplayValue];

    // The live value is kept as a property and the slider's own value is not touched, so the
    // manual setting survives and nothing is written to the parameter. It is clamped to the
    // slider's range: 120 on a slider from 0 to 100 is shown as 100.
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
        // The mix label is written here, with the live value if there is one and the manual value
        // otherwise: 42.5 reads "42.5%". An open text editor is left alone, because setting the
        // label's text would close it and lose what was typed.
        const double shown = props.contains (Keys::followDisplayValue)
                                 ? static_cast<double> (props[Keys::followDisplayValue])
                                 : slider.getValue();
        label.setText (juce::String (shown, 1) + "%", juce::dontSendNotification);
    }
}

void OvrexAudioProcessorEditor::refreshToggleStates()
{
    setToggleIfDifferent (stutterKnob.advancedButton, parameterIsOn ("autoStutterEnabled"));

    const auto& table = editorKnobs();

    // Goes by the table and not by the knob's followIndex, so depth targets have their button lit
    // as well.
    for (size_t i = 0; i < table.size(); ++i)
        if (const int target = table[i].followTarget; target >= 0)
            setToggleIfDifferent (knobs[i]->followSettingsButton,
                                  parameterIsOn (followParameterIds[target][followEnabled]));
}

void OvrexAudioProcessorEditor::refreshTimingDisplay (TempoDivisionCalculator::Mode mode)
{
    const bool autoOn = parameterIsOn ("autoStutterEnabled");
    auto shownTiming = mode;
    // -1 means that no Auto Stutter step is being shown. It stays so when Auto Stutter is off or
    // its display index is negative.
    int stepRate = -1;
    auto stepTiming = Tempo::straightMode;

    if (autoOn)
    {
        shownTiming = audioProcessor.autoStutterTimingMode.getMode();
        const int step = audioProcessor.autoStutterDisplayIndex.load (std::memory_order_relaxed);

        if (step >= 0)
        {
            // One number holds both the rate and the timing of the step: a step of rateChoiceCount
            // + 2 gives rate 2 by the remainder and timing mode 1 by the division.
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
    // Follows the "mode" parameter even with Auto Stutter on, unlike the two lights above, which
    // then show Auto Stutter's own timing.
    setToggleIfDifferent (freeMsButton, mode == Tempo::freeMode);

    // The mode can also change from outside the editor, through automation or a preset, so the
    // layout change is made here. modeCache has to be updated before resized(), which reads it to
    // place the FREE TIME knob.
    if (mode != modeCache)
    {
        modeCache = mode;
        freeTimeKnob.setVisible (mode == Tempo::freeMode);
        resized();
    }

    const bool stepActive = stepRate >= 0;
    // An active step takes precedence over the selected mode. During a triplet step the knob shows
    // the suffix T and the caption AUTO; with no step it shows LENGTH and the suffix of the mode.
    const auto timing = stepActive ? stepTiming : mode;
    const juce::String suffix = timing == Tempo::tripletMode ? "T" : timing == Tempo::dottedMode ? "D" : "";
    auto& slider = stutterKnob.mainSlider;
    auto& props = slider.getProperties();
    bool changed = false;

    // The default of -1 equals "no step", so a slider that has not had this property yet is not
    // marked as changed for nothing.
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

    // The changes are collected first, so the slider is repainted once however many of the three
    // properties differ.
    if (changed)
        slider.repaint();
}

void OvrexAudioProcessorEditor::refreshPresetBox()
{
    auto& presets = audioProcessor.presetManager;
    const int selected = presets.getSelectedPreset();
    const auto userId = presets.getSelectedUserPresetId();
    const int shown = presetHeader.presetBox.getSelectedItemIndex();

    if (userId.isNotEmpty())
    {
        // With a user preset selected the box should show no item. An index of 0 or more is
        // therefore a leftover factory entry, and a different id means that another user preset
        // has been selected since.
        if (shown >= 0 || userId != lastUserId)
            refreshSelectedPresetDisplay();
        return;
    }

    // Decides which side has moved. If the box still shows 3, last agreed on 3, and the manager is
    // at 5, the box silently goes to 5. If the box shows 7 while the last agreed index and the
    // manager are at 3, the box is ahead and preset 7 is applied below.
    if (shown == selected || shown < 0 || shown == lastComboIndex)
    {
        // The manager's selection moved (or the box already shows it).
        lastComboIndex = selected;
        lastUserId = {};

        if (shown != selected)
            presetHeader.presetBox.setSelectedItemIndex (selected, juce::dontSendNotification);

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

    // Both memories are cleared first, and only the branch that applies sets its own again, so a
    // factory index and a user id are not remembered together.
    lastComboIndex = -1;
    lastUserId = {};

    if (selected >= 0)
    {
        presetHeader.presetBox.setSelectedItemIndex (selected, juce::dontSendNotification);
        lastComboIndex = selected;
    }
    else if (userId.isNotEmpty())
    {
        const auto userPresets = presets.getUserPresets();
        const auto found = std::find_if (userPresets.begin(), userPresets.end(),
                                         [&userId] (const auto& p) { return p.id == userId; });
        // Done before the name is written, because selecting nothing also blanks the box's text.
        // It leaves the item index at -1, by which refreshPresetBox() recognises a user preset on
        // show.
        presetHeader.presetBox.setSelectedId (0, juce::dontSendNotification);

        if (found != userPresets.end())
        {
            presetHeader.presetBox.setText (found->name, juce::dontSendNotification);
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
        // Neither a factory preset nor a user preset is selected, so the box is emptied.
        presetHeader.presetBox.setSelectedId (0, juce::dontSendNotification);
    }

    refreshFavouriteStar();
}

void OvrexAudioProcessorEditor::refreshFavouriteStar()
{
    const auto& presets = audioProcessor.presetManager;
    const int index = presets.getSelectedPreset();
    const auto userId = presets.getSelectedUserPresetId();
    // A factory preset other than Clean, or any user preset, can be starred. When the star is
    // disabled it is also shown as off, without asking the manager.
    const bool enabled = (index >= 0 && index != cleanPresetIndex) || userId.isNotEmpty();

    presetHeader.favouriteButton.setEnabled (enabled);
    setToggleIfDifferent (presetHeader.favouriteButton, enabled && (index >= 0 ? presets.isFavourite (index)
                                                                  : presets.isUserFavourite (userId)));
}

void OvrexAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;

    // The editor listens for its children too, so the component that was really pressed has to be
    // taken from the event.
    const auto* pressed = e.originalComponent;

    // A press inside the popup must not close it here, or the suggestion could not be picked.
    if (pressed == &suggestionPopup || suggestionPopup.isParentOf (pressed))
        return;

    suggestionPopup.hide();

    // The knobs get the pressed component and not just the fact of a press, so the decision about
    // their open value editors is left to them.
    for (auto& knob : knobs)
        if (knob->hasValuePill())
            knob->dismissValueEditorsForOutsideClick (pressed);
}

//==============================================================================
// Painting.

void OvrexAudioProcessorEditor::paint (juce::Graphics& g)
{
    const float layoutScale = Theme::layoutScaleFor (this);

    // The key has to contain what paintPanels() depends on besides the bounds. The cells are
    // included because they change with the effect page at the same window size; the other areas
    // follow from the size, which reaches the cache through the bounds.
    juce::String key ("editor-panels:edge-to-edge-v1:texture-v2:grey-effects-v2:1:");
    key << juce::String (layoutScale, 9);

    for (const auto& cell : effectCells)
        key << ":" << cell.getX() << " " << cell.getY() << " " << cell.getWidth() << " " << cell.getHeight();

    auto renderPanels = [this, layoutScale] (juce::Graphics& pg) { paintPanels (pg, layoutScale); };
    editorLookAndFeel.renderCache.draw (g, key, getLocalBounds(), renderPanels);
}

void OvrexAudioProcessorEditor::paintPanels (juce::Graphics& g, float layoutScale) const
{
    // Fills the whole window first, so that strips outside the header and body areas have a colour
    // as well.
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
    // The bar is centred, and its width follows the layout scale while its height stays 3: in a
    // window 950 wide at scale 1 it runs from 457 to 493. It hangs from the title's lower edge, so
    // the title has to be placed before painting.
    g.fillRoundedRectangle (static_cast<float> (getWidth()) / 2.0f - 18.0f * layoutScale,
                            static_cast<float> (titleLabel.getBottom() + 5), 36.0f * layoutScale, 3.0f, 1.5f);

    // A stroke is centred on its path, so the rectangle is drawn in by half a unit to keep the
    // one-unit line inside the panel: for a panel from 0 to 100 the path runs from 0.5 to 99.5.
    // The limits at 0 keep a tiny panel from getting a negative size.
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
    // The alpha of 0x1f is about 12 %, so the gradient of the body still shows through this panel.
    g.setColour (juce::Colour (0x1ff7f4ef));
    g.fillRoundedRectangle (waveform, 12.0f);
    outline (waveform, 12.0f, juce::Colour (0xbfd5cfc6));

    g.setColour (juce::Colour (0xccafa79c));

    // Looks at neighbouring pairs and stops one short of the end, since the last cell has no
    // successor.
    for (size_t i = 0; i + 1 < effectCells.size(); ++i)
    {
        const auto& a = effectCells[i];
        const auto& b = effectCells[i + 1];

        // Unused cells are empty, so no divider is drawn after the last knob of the page.
        if (a.isEmpty() || b.isEmpty())
            continue;

        // The divider is 4 shorter than the cell at both ends, so a cell 8 high or less gets none.
        // It stands midway in the gap: with one cell ending at 200 and the next starting at 210,
        // it is drawn at x 205.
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
    // With the even-odd rule an area enclosed by two outlines counts as outside, which is what
    // turns the panels into holes.
    shape.setUsingNonZeroWinding (false);
    shape.addRoundedRectangle (bodyArea.toFloat(), 14.0f);

    // Each hole is 0.75 larger than its panel on every side. Its corner radius of 12.75 is the
    // panel's 12 plus the same margin, so the gap stays even around the corners.
    for (const auto& panel : { effectsPanelArea, waveformPanelArea })
        if (! panel.isEmpty())
            shape.addRoundedRectangle (static_cast<float> (panel.getX()) - 0.75f,
                                       static_cast<float> (panel.getY()) - 0.75f,
                                       std::max (0.0f, static_cast<float> (panel.getWidth()) + 1.5f),
                                       std::max (0.0f, static_cast<float> (panel.getHeight()) + 1.5f), 12.75f);

    // Restores the clip, opacity and resampling quality on return; otherwise paintPanels() would
    // go on drawing its panels through this clip.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (shape);

    if (g.isClipEmpty())
        return;

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (0.82f);
    // The image is stretched to fill the body exactly, without keeping its proportions: one 500
    // wide is doubled for a body 1000 wide. Scaling comes before the move, so the body's offset is
    // not scaled along with it.
    g.drawImageTransformed (image, juce::AffineTransform::scale (static_cast<float> (bodyArea.getWidth())
                                                                     / static_cast<float> (image.getWidth()),
                                                                 static_cast<float> (bodyArea.getHeight())
                                                                     / static_cast<float> (image.getHeight()))
                                       .translated (static_cast<float> (bodyArea.getX()),
                                                    static_cast<float> (bodyArea.getY())));
}

} // namespace ovrex
