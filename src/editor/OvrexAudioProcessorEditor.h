#pragma once

#include "controls/ClickableLabel.h"
#include "controls/FavouritePresetComboBox.h"
#include "controls/LevelMeter.h"
#include "controls/OwnedCallOut.h"
#include "controls/ParameterKnob.h"
#include "controls/ProcessedStutterWaveformView.h"
#include "controls/ValueSuggestionPopup.h"
#include "controls/WaveformView.h"
#include "controls/WhileAlive.h"
#include "core/OvrexAudioProcessor.h"
#include "editor/CapturedSliceExporter.h"
#include "editor/EditorKnobTable.h"
#include "editor/EditorLayout.h"
#include "editor/PresetDialogs.h"
#include "editor/PresetHeader.h"
#include "editor/WindowTextReport.h"
#include "look/MainBackgroundTexture.h"
#include "look/OvrexLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

namespace ovrex
{

// The plug-in window. It is laid out from a 930 x 601 design that scales
// between 775 x 525 and 1375 x 950 (EditorLayout), makes its knobs from one
// table (EditorKnobTable), binds every control to its parameter through
// attachments, and follows the engine's live state by polling it every
// 33 ms on the message thread (nothing here touches the audio thread beyond
// lock-free reads).
//
// Members are declared so that they go in the right order: the attachments
// before the controls they bind, the knobs before the popup and views they
// use, the look and feel last.
class OvrexAudioProcessorEditor : public juce::AudioProcessorEditor,
                                  private juce::Timer
{
public:
    explicit OvrexAudioProcessorEditor (OvrexAudioProcessor& owner);
    ~OvrexAudioProcessorEditor() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // Shows effect page `page & 3` (the arrows wrap) and stores it.
    void setEffectPage (int page);

    // The action of the TRIPLET, DOTTED and FREE MS buttons.
    void setMode (TempoDivisionCalculator::Mode mode);

    // Opens the page chooser beside the page label.
    void showEffectPageSelector();

    // Brings the preset box and the star in line with the preset manager.
    void refreshSelectedPresetDisplay();

    // Hosts a settings popup in a call-out owned by the editor until the
    // display refresh finds it closed.
    juce::CallOutBox& launchSettingsPopup (std::unique_ptr<juce::Component> content,
                                           juce::Rectangle<int> targetArea);

    static constexpr int designWidth = EditorLayout::designWidth;
    static constexpr int designHeight = EditorLayout::designHeight;
    static constexpr int minimumWidth = 775;
    static constexpr int minimumHeight = 525;
    static constexpr int maximumWidth = 1375;
    static constexpr int maximumHeight = 950;
    static constexpr int refreshIntervalMs = 33;
    static constexpr int pageCount = 4;

    // The stored window size as a reopened editor takes it, migrating the
    // sizes of older versions; writes the size version back to the tree.
    static juce::Point<int> restoreStoredSize (juce::ValueTree& root);

private:
    friend struct EditorTestAccess;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    // Members in declaration order.
    OvrexAudioProcessor& audioProcessor;
    OvrexLookAndFeel editorLookAndFeel;
    std::vector<std::unique_ptr<OwnedCallOut>> callOuts;
    std::vector<std::unique_ptr<juce::AlertWindow>> presetAlerts;
    PresetDialogs presetDialogs;
    CapturedSliceExporter sliceExporter;
    MainBackgroundTexture backgroundTexture;
    juce::TooltipWindow tooltipWindow { this, 700 };
    juce::Label titleLabel;
    ClickableLabel pageLabel;
    PresetHeader presetHeader;
    juce::ToggleButton freezeButton;
    juce::ToggleButton reverseButton { "REVERSE" };
    juce::ToggleButton extendLoopButton { "EXTEND LOOP" };
    juce::TextButton tripletButton { "TRIPLET" };
    juce::TextButton dottedButton { "DOTTED" };
    juce::TextButton freeMsButton { "FREE MS" };
    juce::TextButton previousPageButton { "<" };
    juce::TextButton nextPageButton { ">" };
    WaveformView waveformView;
    ProcessedStutterWaveformView processedView;
    LevelMeter inputMeter, outputMeter;
    ValueSuggestionPopup suggestionPopup;
    // One knob per row of editorKnobs(), in its order.
    std::vector<std::unique_ptr<ParameterKnob>> knobs;
    ParameterKnob& stutterKnob;
    ParameterKnob& freeTimeKnob;
    std::vector<std::unique_ptr<SliderAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<ButtonAttachment>> buttonAttachments;
    juce::Rectangle<int> effectsPanelArea, headerArea, bodyArea, waveformPanelArea;
    std::array<juce::Rectangle<int>, 8> effectCells {};
    TempoDivisionCalculator::Mode modeCache = TempoDivisionCalculator::noMode;
    int effectPage = 0;
    int lastComboIndex = -1;
    juce::String lastUserId;
    // Only for a test that drives the running app (see WindowTextReport).
    std::unique_ptr<WindowTextReport> windowTextReport = WindowTextReport::fromEnvironment();

    // Construction, first half: every control's texts, properties and handlers.
    static std::vector<std::unique_ptr<ParameterKnob>> makeKnobs();
    ParameterKnob& knobFor (const char* parameterId) const;
    void setUpHeader();
    void setUpToggles();
    void setUpTimingAndPageButtons();
    void setUpKnobs();

    // Component IDs named after the members, so that a layout dump of the
    // window tells the controls apart.
    void identifyControls();

    // Construction, second half: children, hooks, attachments, start-up.
    void addKnobsAndViews();
    void installSuggestionHooks();
    void createAttachments();

    // The knobs of one page, left to right, and the ones on any page.
    std::vector<ParameterKnob*> knobsOfPage (int page) const;
    std::vector<ParameterKnob*> allPageKnobs() const;

    // The layout scale on the editor and the controls that draw by it.
    void applyLayoutScale (double scale);

    // Painting: the static panel artwork (cached) and its texture layer.
    void paintPanels (juce::Graphics& g, float layoutScale) const;
    void paintTexture (juce::Graphics& g) const;

    // Display refresh steps.
    void timerCallback() override;
    void pruneClosedPopups();
    void refreshFollowDisplays (juce::Component& component, bool powerOn); // every knob inside it
    void refreshFollowDisplay (ParameterKnob& knob, bool powerOn);
    void refreshToggleStates();
    void refreshTimingDisplay (TempoDivisionCalculator::Mode mode);
    void refreshPresetBox();
    void refreshFavouriteStar();
    bool parameterIsOn (const char* parameterId) const;
    float rawValue (const char* parameterId) const;
    TempoDivisionCalculator::Mode currentMode() const; // the "mode" parameter

    // Writes a normalised value inside a change gesture, unless it is there already.
    void writeParameterWithGesture (const char* parameterId, float normalisedValue);

    // Hooks run by controls, posted calls and popups: each holds the editor
    // weakly (whileAlive) and does nothing once the window has closed.
    template <typename Action>
    auto whileOpen (Action action);

    // What the controls' buttons and hooks open or do: the settings popups,
    // the preset navigation, the preset dialogs and the slice export.
    void showAdvancedSettings (ParameterKnob& knob, const SettingsCard& card);
    void showAutoStutterSettings();
    void showFollowSettings (ParameterKnob& knob, int followTarget);

    // Opens an advanced-settings or Follow card beside the button that asked
    // for it, in an overlay over the whole editor.
    void showSettingsCard (std::unique_ptr<juce::Component> card, juce::Component& button);
    std::vector<FavouritePresetComboBox::MenuEntry> mainPresetMenuEntries() const;
    std::vector<FavouritePresetComboBox::MenuEntry> userPresetMenuEntries() const;
    FavouritePresetComboBox::MenuLists presetMenuLists() const; // both, from one listing
    void selectPresetEntry (const juce::String& key);
    void toggleFavouriteKey (const juce::String& key);
    void confirmDeleteUserPreset (const juce::String& key);
    void stepPreset (int direction);
    void favouriteButtonClicked();
    void showFavouriteRefused();
    void showSaveUserPresetDialog();
    // After a save or a delete: the box and the star show the selection again.
    void showPresetsChanged();
    // A preset dialog has finished: it goes at once.
    void dropFinishedDialog (juce::AlertWindow& dialog);
    // The waveform view's drag-out: the file written, or none; a failure is
    // shown in a message box.
    juce::File exportCapturedSlice();

    // The preset box's change hook: applies the factory preset picked in it.
    void applyPresetChosenInBox();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OvrexAudioProcessorEditor)
};

} // namespace ovrex
