/*
 * Runs a captioned dial or slider whose value can also be typed into a label, with an optional
 * second dial for MIX. The sliders hold the values; the labels are text copies of them, rewritten
 * when a slider changes and left alone while they are being edited. An edit starts from the
 * slider's own value, gets a list of suggestions one message later, and on commit is parsed, set
 * on the slider and written back as the slider's text. A followDisplayValue property on the main
 * slider stands in for its value in the label until a drag or an edit removes it. Options and
 * layout first decide visibility and slider style, then resized() places the parts for the current
 * layout.
 */
#include "controls/ParameterKnob.h"

#include "controls/WhileAlive.h"
#include "look/FittedText.h"
#include "look/Palette.h"
#include "look/PropertyKeys.h"
#include "look/Theme.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ovrex
{

namespace
{
const juce::Colour mixValueColour { 0xFF4A433C };

// Both character sets admit the comma because normalisedTyped turns it into a decimal point. Only
// the pill admits a minus sign.
constexpr int pillCharacterLimit = 12;
constexpr int mixCharacterLimit = 8;
constexpr const char* pillCharacters = "-0123456789.,";
constexpr const char* mixCharacters = "0123456789.,";
// Bounds the list choiceValues() builds, which would otherwise grow without limit for a small
// interval over a wide range.
constexpr int maxEnumeratedValues = 256;
constexpr size_t maxSuggestions = 20;
// Absorbs the rounding of computed steps at both ends of a range, and is also the distance within
// which addIfNew takes two values for the same one.
constexpr double rangeTolerance = 1e-6;

// The framework's default label border: 5 px on either side of the text.
constexpr int labelBorderX = 5 + 5;

bool flag (const juce::Component& c, const juce::Identifier& key)
{
    // A key that was not set gives a void var, which converts to false, so a missing mark and a
    // false one read the same.
    return static_cast<bool> (c.getProperties()[key]);
}

int textWidth (const juce::Font& font, const juce::String& text)
{
    // Rounded up, so that a width built from this is not a fraction of a pixel too narrow for the
    // text.
    return static_cast<int> (std::ceil (compat::getStringBounds (font, text).getWidth()));
}

juce::Font semibold (float height, float kerning = 0.0f)
{
    return Theme::exactFontOptionsWithStyle (height, Theme::semiboldStyle, kerning, false);
}

void setFontIfChanged (juce::Label& label, const juce::Font& font)
{
    if (label.getFont() != font)
        label.setFont (font);
}

void setJustificationIfChanged (juce::Label& label, juce::Justification justification)
{
    if (label.getJustificationType() != justification)
        label.setJustificationType (justification);
}

// The slider shows its own value again rather than a live Follow value.
void dropFollowValue (juce::Slider& slider)
{
    // With the property gone, refreshValueLabel finds a void var and falls back to getValue(). The
    // label itself is not touched here, so the caller has to write its text again.
    slider.getProperties().remove (PropertyKeys::followDisplayValue);
    slider.repaint();
}

// A drag starts from the slider's own value: typed text is discarded.
void startOwnValue (juce::Label& label, juce::Slider& slider)
{
    if (label.isBeingEdited())
        label.hideEditor (true);

    dropFollowValue (slider);
}

// What is typed shows whole: the font the editor opened with is fitted to
// its width again whenever the text changes.
void keepTextWhole (juce::TextEditor& editor)
{
    constexpr int caretSpace = 2; // the framework keeps this much free at the right for the caret

    // The opening font is kept by value and each fit starts from it, not from the font in use, so
    // the text grows back when characters are deleted. The lambda may hold the editor by reference
    // because it is stored in that same editor and goes with it.
    const auto font = editor.getFont();
    const auto fit = [&editor, font] {
        const auto room = editor.getWidth() - editor.getBorder().getLeftAndRight() - editor.getLeftIndent() - caretSpace;
        const auto fitting = FittedText::fontFitting (editor.getText(), font, static_cast<float> (room));

        if (fitting != editor.getFont())
            editor.applyFontToAllText (fitting);
    };

    // The callback only runs on later changes, so the text already in the editor needs one fit of
    // its own.
    fit();
    editor.onTextChange = fit;
}

// Only numbers can be typed, everything is selected for replacing, and
// clicks pass through to the label, so the caret is not placed by mouse.
void prepareValueEditor (juce::TextEditor& editor, int characterLimit, const char* characters)
{
    // Takes the editor's current font as the one to fit from, so the starting text and any font
    // change must be in place before this function is called.
    keepTextWhole (editor);
    editor.setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::black);
    editor.setInputRestrictions (characterLimit, characters);
    // The starting text can include a unit; with all of it selected, the first key typed replaces
    // number and unit together.
    editor.selectAll();
    editor.setInterceptsMouseClicks (false, false);
}

// The typed text as the pill reads it: trimmed, commas taken as decimal points.
juce::String normalisedTyped (const juce::String& text)
{
    // A comma does not group thousands here: "1,5" reads as 1.5 and "1,000" as 1.
    return text.trim().replaceCharacter (',', '.');
}

bool hasDigit (const juce::String& text)
{
    // getDoubleValue() gives 0 for text without a number, so callers ask this first; otherwise an
    // empty field or a lone "-" would set the value to 0.
    return text.containsAnyOf ("0123456789");
}

// The number a text begins with ("12 dB/oct" gives 12), if it begins with one.
std::optional<double> leadingNumber (const juce::String& text)
{
    // One sign and then one point are skipped only to find out whether a digit follows; the number
    // is parsed from the text with both still there. "-.5 x" gives -0.5, while "Off" gives nothing
    // instead of a 0 that would match a typed 0.
    const auto t = text.trimStart();
    const auto start = t.startsWithChar ('-') || t.startsWithChar ('+') ? t.substring (1) : t;
    const auto first = start.startsWithChar ('.') ? start.substring (1) : start;

    if (! juce::CharacterFunctions::isDigit (first[0]))
        return std::nullopt;

    return t.getDoubleValue();
}

// The slider's own value text; juce::Slider asks for a mutable slider only
// because the text function is a virtual that may be overridden.
juce::String sliderText (const juce::Slider& slider, double v)
{
    return const_cast<juce::Slider&> (slider).getTextFromValue (v);
}

juce::String percentText (double v)
{
    return juce::String (v, 1) + "%";
}

void addIfNew (std::vector<double>& list, double v, double min, double max)
{
    // Values outside the range are dropped silently, so callers can offer whole tables or stepped
    // series without checking them first.
    if (v < min - rangeTolerance || v > max + rangeTolerance)
        return;

    const auto duplicate = std::any_of (list.begin(), list.end(),
                                        [v] (double x) { return std::abs (x - v) <= rangeTolerance; });
    if (! duplicate)
        list.push_back (v);
}

const double msSuggestions[] { 0.1, 0.5, 1, 2, 5, 10, 15, 20, 25, 30, 40, 50, 75, 100, 125, 150, 200, 250, 300,
                               400, 500, 750, 1000, 2000 };
const double hzSuggestions[] { 0.1, 0.5, 1, 2, 3, 4, 5, 6, 7.5, 8, 10, 12 };

// min, the fixed values, max.
template <size_t n>
void addFixedList (std::vector<double>& list, double min, double max, const double (&fixed)[n])
{
    // The ends are offered even when the table lacks them, and addIfNew merges them when it has
    // them: 5 to 60 ms gives 5, 10, 15, 20, 25, 30, 40, 50 and 60.
    addIfNew (list, min, min, max);

    for (auto v : fixed)
        addIfNew (list, v, min, max);

    addIfNew (list, max, min, max);
}

// A settings row's caption font at the row's own height.
juce::Font ownSettingsCaptionFont (KnobLayout layout)
{
    return Theme::smallLabelFont (layout == KnobLayout::compactSettingsRow ? 8.5f : 10.5f);
}

// Caption fonts shrunk in proportion to fit `available`, never below `floor`.
float fittedHeight (float height, float minimum, int available, int needed)
{
    // Text of height 15 that needs 120 px and has 90 goes to 15 * 90 / 120 = 11.25. With 60 px it
    // would be 7.5, and a minimum of 10.5 holds instead, so the result can still be too wide. The
    // inner jmax keeps the divisor from being zero.
    return available < needed ? juce::jmax (height * static_cast<float> (available) / static_cast<float> (juce::jmax (needed, 1)),
                                            minimum)
                              : height;
}
} // namespace

//==============================================================================
ParameterKnob::ParameterKnob (KnobOptions knobOptions, KnobLayout knobLayout)
    : advancedButton ("Advanced settings"),
      followSettingsButton ("FOLLOW"),
      options (std::move (knobOptions)),
      layout (knobLayout),
      withValuePill (hasValuePill (knobLayout))
{
    // Read from the member, since the constructor's argument has been moved from by now.
    const auto& caption = options.caption;
    captionLabel.setText (caption, juce::dontSendNotification);
    captionLabel.setJustificationType (juce::Justification::centred);
    applyCaptionColour();
    captionLabel.setFont (semibold (17.4f));
    addAndMakeVisible (captionLabel);

    setUpRotary (mainSlider, options.defaultValue, 240);
    mainSlider.setTextValueSuffix (options.suffix);
    mainSlider.getProperties().set (PropertyKeys::externalValueLabel, withValuePill);
    mainSlider.onDragStart = [this] {
        startOwnValue (valueLabel, mainSlider);
        // Starting a drag does not change the value, so onValueChange has not run and the label
        // may still show the Follow value that was just dropped.
        refreshValueLabel();
    };
    mainSlider.onValueChange = [this] { refreshValueLabel(); };
    addAndMakeVisible (mainSlider);

    // The three optional buttons are added hidden; applyOptions() at the end of the constructor
    // shows the ones asked for.
    addChildComponent (advancedButton);

    followSettingsButton.getProperties().set (PropertyKeys::followButton, true);
    followSettingsButton.getProperties().set (PropertyKeys::ovrexSmoothFollowGlyphs, true);
    followSettingsButton.setColour (juce::TextButton::textColourOnId, Palette::ink);
    followSettingsButton.setWantsKeyboardFocus (false);
    followSettingsButton.setTooltip ("Open Follow settings: move an effect with Stutter or Refresh.");
    addChildComponent (followSettingsButton);

    autoToggle.setButtonText ("AUTO");
    autoToggle.setClickingTogglesState (true);
    autoToggle.setTooltip ("Enable or disable automatic Stutter changes at DAW bar boundaries.");
    autoToggle.getProperties().set (PropertyKeys::autoStutterButton, true);
    addChildComponent (autoToggle);

    // withValuePill is settled at construction. Without it the label is not added as a child and
    // refreshValueLabel returns at once.
    if (withValuePill)
    {
        valueLabel.getProperties().set (PropertyKeys::valuePill, options.localMix);
        valueLabel.setJustificationType (juce::Justification::centredRight);
        setUpValueLabel (valueLabel, Palette::accentInk, 15.6f, "Click to type an exact value, then press Enter.");
        valueLabel.onEditorShow = [this] { pillEditorShown(); };
        valueLabel.onTextChange = [this] { pillCommitted(); };
        addAndMakeVisible (valueLabel);
    }

    if (options.localMix)
    {
        localMixCaption.setText ("MIX", juce::dontSendNotification);
        localMixCaption.setJustificationType (juce::Justification::centred);
        localMixCaption.setColour (juce::Label::textColourId, juce::Colours::black);
        localMixCaption.setFont (semibold (12.0f));
        addAndMakeVisible (localMixCaption);

        setUpRotary (localMixSlider, options.defaultLocalMix, 220);
        localMixSlider.setTextValueSuffix ("%");
        localMixSlider.wheelStep = 0.1;
        localMixSlider.getProperties().set (PropertyKeys::externalValueLabel, true);
        localMixSlider.getProperties().set (PropertyKeys::localMixKnob, true);
        localMixSlider.onDragStart = [this] {
            startOwnValue (localMixValueLabel, localMixSlider);
            // Written directly because refreshValueLabel serves only the main slider's label.
            localMixValueLabel.setText (mixText(), juce::dontSendNotification);
        };
        localMixSlider.onValueChange = [this] {
            // Automation can move the slider while a number is being typed; the label is left
            // alone until the edit ends.
            if (! localMixValueLabel.isBeingEdited())
                localMixValueLabel.setText (mixText(), juce::dontSendNotification);
        };
        addAndMakeVisible (localMixSlider);

        localMixValueLabel.setJustificationType (juce::Justification::centred);
        // setUpRotary gives the slider a reset value but no current one, so the first text comes
        // from the option rather than from mixText().
        localMixValueLabel.setText (percentText (options.defaultLocalMix), juce::dontSendNotification);
        setUpValueLabel (localMixValueLabel, mixValueColour, 14.4f, "Click to type an exact Mix value, then press Enter.");
        localMixValueLabel.onEditorShow = [this] { mixEditorShown(); };
        localMixValueLabel.onTextChange = [this] { mixCommitted(); };
        addAndMakeVisible (localMixValueLabel);
    }

    // The value may have changed while it was typed (automation, a restored
    // state): an edit that ends without new text in the label shows the
    // knob's value again, not the text from before. Enter puts the typed
    // text into the label before the editor hides, and its commit then shows
    // the value it set, so that text must not be replaced here.
    valueLabel.onEditorHide = [this] {
        editorHidden();

        if (valueLabel.getText() == pillTextBeforeTyping)
            refreshValueLabel();
    };
    localMixValueLabel.onEditorHide = [this] {
        editorHidden();

        if (localMixValueLabel.getText() == mixTextBeforeTyping)
            localMixValueLabel.setText (mixText(), juce::dontSendNotification);
    };

    // Named after the members, so that a layout dump tells the parts apart.
    const std::pair<juce::Component*, const char*> parts[] = {
        { &mainSlider, "mainSlider" },         { &localMixSlider, "localMixSlider" },
        { &autoToggle, "autoToggle" },         { &captionLabel, "captionLabel" },
        { &valueLabel, "valueLabel" },         { &localMixCaption, "localMixCaption" },
        { &localMixValueLabel, "localMixValueLabel" }, { &advancedButton, "advancedButton" },
        { &followSettingsButton, "followSettingsButton" },
    };

    for (const auto& [part, id] : parts)
        part->setComponentID (id);

    // Comes last because it shows or hides the buttons added above and replaces the rotary style
    // from setUpRotary where the layout is horizontal.
    applyOptions();
}

// The style is set before resized() so that the slider already has its new form when it gets its
// bounds. withValuePill keeps its value from construction, so a new layout does not add or remove
// the pill.
void ParameterKnob::setLayout (KnobLayout newLayout)
{
    if (newLayout == layout)
        return;

    layout = newLayout;
    applyLayoutStyle();
    resized();
}

void ParameterKnob::setOptions (KnobOptions newOptions)
{
    // The MIX knob's children are made, or not, at construction.
    jassert (newOptions.localMix == options.localMix);
    // The assertion is gone in release builds. Forcing the flag there keeps the settings row from
    // reserving a column for MIX parts that were not added, or from leaving added ones without a
    // place.
    newOptions.localMix = options.localMix;
    options = std::move (newOptions);

    captionLabel.setText (options.caption, juce::dontSendNotification);
    applyCaptionColour();
    mainSlider.setTextValueSuffix (options.suffix);
    mainSlider.setDoubleClickReturnValue (true, options.defaultValue, juce::ModifierKeys::altModifier);
    applyOptions();
    resized();
}

void ParameterKnob::applyCaptionColour()
{
    // An explicit black wins; otherwise the caption is in full ink beside a value pill and muted
    // where there is none.
    const auto colour = options.blackCaption ? juce::Colours::black : (withValuePill ? Palette::ink : Palette::mutedInk);
    captionLabel.setColour (juce::Label::textColourId, colour);
}

void ParameterKnob::applyOptions()
{
    advancedButton.setVisible (options.gearButton);
    autoToggle.setVisible (options.autoButton);
    followSettingsButton.setVisible (options.followButton);

    if (options.effectDial)
        mainSlider.getProperties().set (PropertyKeys::effectControlKnob, true);
    else
        mainSlider.getProperties().remove (PropertyKeys::effectControlKnob);

    applyLayoutStyle();
}

// The main slider is drawn as the layout places it: a horizontal slider in
// the program's own artwork (with the taller MIX track where asked), else a
// rotary knob.
void ParameterKnob::applyLayoutStyle()
{
    auto& marks = mainSlider.getProperties();

    if (layout == KnobLayout::horizontalSlider)
    {
        mainSlider.setSliderStyle (juce::Slider::LinearHorizontal);
        marks.set (PropertyKeys::premiumHorizontalSlider, true);

        if (options.mixTrack)
            marks.set (PropertyKeys::mixSlider, true);
        else
            marks.remove (PropertyKeys::mixSlider);

        return;
    }

    // Properties outlive a layout change, so both horizontal marks have to be taken off here or a
    // slider turned back into a knob would still carry them.
    mainSlider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    marks.remove (PropertyKeys::premiumHorizontalSlider);
    marks.remove (PropertyKeys::mixSlider);
}

void ParameterKnob::editorHidden()
{
    // The hook is empty when the owner offers no suggestion list, and calling an empty
    // std::function would throw.
    if (hideSuggestions)
        hideSuggestions();
}

ParameterKnob::~ParameterKnob() = default;

void ParameterKnob::setUpRotary (WheelStepSlider& slider, double defaultValue, int dragPixels)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // The slider's own text box is off because the labels show and edit the values.
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // A double click returns to the default, and so does a single click with Alt held.
    slider.setDoubleClickReturnValue (true, defaultValue, juce::ModifierKeys::altModifier);
    slider.setScrollWheelEnabled (true);
    // The mouse travel in pixels that covers the whole range: 240 for the main slider and 220 for
    // MIX, so MIX moves slightly faster.
    slider.setMouseDragSensitivity (dragPixels);
}

void ParameterKnob::setUpValueLabel (juce::Label& label, juce::Colour textColour, float fontHeight,
                                     const juce::String& tooltip)
{
    label.setColour (juce::Label::textColourId, textColour);
    label.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label.setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label.setColour (juce::Label::textWhenEditingColourId, Palette::ink);
    label.setColour (juce::Label::backgroundWhenEditingColourId, Palette::paper);
    label.setColour (juce::Label::outlineWhenEditingColourId, Palette::accent);
    label.setFont (semibold (fontHeight));
    // A single click opens the editor. The last argument is false so that losing the focus commits
    // the typed text instead of discarding it.
    label.setEditable (true, true, false);
    label.setMouseClickGrabsKeyboardFocus (false);
    label.setTooltip (tooltip);
}

//==============================================================================
juce::String ParameterKnob::formattedValueText (double v) const
{
    // Choice rows show names or units of their own, so their text comes from the slider's text
    // function and gets neither the decimals nor the suffix used below.
    if (flag (mainSlider, PropertyKeys::choiceValueDisplay))
        return sliderText (mainSlider, v);

    // Half of the last shown digit: with one decimal the threshold is 0.05, so -0.04 is written as
    // "0.0" where plain rounding would print "-0.0".
    const auto threshold = 0.5 * std::pow (10.0, -decimals);
    return juce::String (std::abs (v) < threshold ? 0.0 : v, decimals) + options.suffix;
}

void ParameterKnob::refreshValueLabel()
{
    if (! withValuePill || valueLabel.isBeingEdited())
        return;

    // A Follow value takes precedence over the slider's own, for display only; the slider's value
    // is not changed by it.
    const auto& shown = mainSlider.getProperties()[PropertyKeys::followDisplayValue];
    const auto v = shown.isVoid() ? mainSlider.getValue() : static_cast<double> (shown);
    valueLabel.setText (formattedValueText (v), juce::dontSendNotification);
}

std::vector<double> ParameterKnob::choiceValues() const
{
    const auto min = mainSlider.getMinimum();
    const auto max = mainSlider.getMaximum();
    const auto interval = mainSlider.getInterval();
    // An interval of 0 means a continuous slider, which would make the loop below stand still; it
    // is walked in steps of 1 instead.
    const auto step = interval > 0.0 ? interval : 1.0;
    std::vector<double> list;

    // The half step of margin keeps the last value when the sum drifts upwards: three steps of 0.1
    // add up to slightly over 0.3, and a limit of exactly 0.3 would lose it. With the margin the
    // limit is 0.35, and 0.4 stays out.
    for (auto v = min; v <= max + step / 2.0 && static_cast<int> (list.size()) < maxEnumeratedValues; v += step)
        list.push_back (v);

    return list;
}

int ParameterKnob::widestValueTextWidth (const juce::Font& font) const
{
    // Measured in the font snapped to device pixels, since the unsnapped font can give a slightly
    // different width.
    const auto f = Theme::pixelAlignedFontFor (this, font);
    const auto min = mainSlider.getMinimum();
    const auto max = mainSlider.getMaximum();
    // The value of the range closest to zero: 0 for -24 to 24, 5 for 5 to 60. Together with both
    // ends it covers the extremes, so the pill's width need not depend on the current value alone.
    const auto nearestZero = min > 0.0 ? min : (max < 0.0 ? max : 0.0);

    auto widest = juce::jmax (textWidth (f, valueLabel.getText()), textWidth (f, formattedValueText (min)),
                              textWidth (f, formattedValueText (max)), textWidth (f, formattedValueText (nearestZero)));

    // The width of a choice's text has nothing to do with its number, so each choice is measured,
    // up to the cap in choiceValues().
    if (flag (mainSlider, PropertyKeys::choiceValueDisplay))
        for (auto v : choiceValues())
            widest = juce::jmax (widest, textWidth (f, formattedValueText (v)));

    return widest;
}

//==============================================================================
// Typed entry

void ParameterKnob::pillEditorShown()
{
    // Stored before anything else so that onEditorHide can tell an edit that left the label's text
    // alone from one that put new text there.
    pillTextBeforeTyping = valueLabel.getText();

    if (auto* editor = valueLabel.getCurrentTextEditor())
    {
        // The editor starts from the knob's own value, even over a Follow value.
        dropFollowValue (mainSlider);
        editor->setText (formattedValueText (mainSlider.getValue()), false);

        // Must precede prepareValueEditor, which keeps the editor's font at that moment as the one
        // it fits from. Set later, this font would be replaced by the earlier one at the next key
        // press.
        if (Theme::usesSmoothFollowGlyphs (&valueLabel))
        {
            auto font = valueLabel.getLookAndFeel().getLabelFont (valueLabel);
            compat::setDirect2DHinting (font, true);
            editor->applyFontToAllText (font);
            editor->applyColourToAllText (editor->findColour (juce::TextEditor::textColourId));
        }

        prepareValueEditor (*editor, pillCharacterLimit, pillCharacters);
    }

    postSuggestionStep (false);
}

void ParameterKnob::mixEditorShown()
{
    mixTextBeforeTyping = localMixValueLabel.getText();

    if (auto* editor = localMixValueLabel.getCurrentTextEditor())
    {
        dropFollowValue (localMixSlider);
        // The editor's text is replaced first, so that the fitting and the selection in
        // prepareValueEditor work on the slider's own value.
        editor->setText (mixText(), false);
        editor->setJustification (juce::Justification::centred);
        prepareValueEditor (*editor, mixCharacterLimit, mixCharacters);
    }

    postSuggestionStep (true);
}

void ParameterKnob::postSuggestionStep (bool forLocalMix)
{
    // Posted: the label enters modal state only after this callback returns.
    // Leaving it lets a click on the suggestions reach them instead of
    // committing the edit; outside clicks are committed by the owner instead.
    juce::MessageManager::callAsync (whileAlive (*this, [forLocalMix] (ParameterKnob& knob) {
        auto& label = forLocalMix ? knob.localMixValueLabel : knob.valueLabel;

        // The edit may have ended between the post and this call, for example by a quick Escape;
        // then there is nothing to suggest for.
        if (! label.isBeingEdited())
            return;

        label.exitModalState (0);
        knob.showValueSuggestions (forLocalMix);
    }));
}

std::optional<double> ParameterKnob::choiceValueForText (const juce::String& text) const
{
    const auto values = choiceValues();
    const auto typed = text.trim();

    // Whole texts are compared first, ignoring case. This is also how a picked suggestion is
    // recognised when it is committed, because pickSuggestion writes the choice's full text into
    // the editor.
    for (auto v : values)
        if (sliderText (mainSlider, v).trim().equalsIgnoreCase (typed))
            return v;

    if (! hasDigit (typed))
        return std::nullopt;

    // Both sides are parsed from decimal text, so an exact comparison works: "12" or "12,0" finds
    // "12 dB/oct", while "1" finds nothing, as a partial number does not count. If several choices
    // begin with the same number, the first one is taken.
    const auto number = normalisedTyped (typed).getDoubleValue();

    for (auto v : values)
        if (const auto leading = leadingNumber (sliderText (mainSlider, v)); leading && *leading == number)
            return v;

    return std::nullopt;
}

std::optional<double> ParameterKnob::typedValue (const juce::String& typed) const
{
    // A choice row takes a number only as the leading number of one of its
    // choices (typing 12 on a slope means "12 dB/oct", never the first one);
    // anything else leaves the value alone.
    if (flag (mainSlider, PropertyKeys::choiceValueDisplay))
        return choiceValueForText (typed);

    const auto t = normalisedTyped (typed);

    // No value tells pillCommitted to leave the slider as it is and only restore the text.
    if (! hasDigit (t))
        return std::nullopt;

    return t.getDoubleValue();
}

void ParameterKnob::pillCommitted()
{
    if (const auto value = typedValue (valueLabel.getText()))
        mainSlider.setValue (*value, juce::sendNotificationSync);

    // Needed even after a successful setValue: a typed 500 on a slider already at its maximum of
    // 100 is limited to 100, which is no change, so onValueChange stays silent and the label would
    // keep "500".
    refreshValueLabel();
}

void ParameterKnob::mixCommitted()
{
    const auto t = normalisedTyped (localMixValueLabel.getText());

    if (hasDigit (t))
        localMixSlider.setValue (t.getDoubleValue(), juce::sendNotificationSync);

    // Rewritten whether or not a number was found, so rejected text gives way to the slider's
    // value and an accepted number gets its one decimal and "%".
    localMixValueLabel.setText (mixText(), juce::dontSendNotification);
}

juce::String ParameterKnob::mixText() const
{
    return percentText (localMixSlider.getValue());
}

//==============================================================================
// Suggestions

std::vector<double> ParameterKnob::suggestedValues (double min, double max, const juce::String& unit)
{
    std::vector<double> list;

    if (unit.containsChar ('%'))
    {
        // Whole tens inside the range, without zero: 0 to 100 gives 10 to 100, and -100 to 100
        // gives exactly the 20 values the list may hold. The ends are not added on their own, so 5
        // to 95 gives 10 to 90.
        for (auto v = std::ceil (min / 10.0) * 10.0; v <= max + rangeTolerance; v += 10.0)
            if (std::abs (v) > rangeTolerance)
                addIfNew (list, v, min, max);
    }
    else if (unit.containsIgnoreCase ("dB"))
    {
        const auto span = max - min;
        // The step widens with the span to keep the list short. From -40 to 2 dB the span is 42
        // and the step 3: the list is -40, then -39 to 0 in threes, then 2. From -60 to 12 dB the
        // span is 72 and the step 6.
        const auto step = span <= 20.0 ? 2.0 : (span <= 42.0 ? 3.0 : 6.0);
        addIfNew (list, min, min, max);

        // Starts at the first multiple of the step at or above min, so the values are round
        // numbers even when min is not.
        for (auto v = std::ceil (min / step) * step; v <= max + rangeTolerance; v += step)
            addIfNew (list, v, min, max);

        addIfNew (list, max, min, max);
    }
    else if (unit.containsIgnoreCase ("ms"))
    {
        addFixedList (list, min, max, msSuggestions);
    }
    else if (unit.containsIgnoreCase ("Hz"))
    {
        addFixedList (list, min, max, hzSuggestions);
    }
    else
    {
        // Ten equal steps with the minimum left out: 0 to 5 gives 0.5, 1 and so on up to 5.
        for (int i = 1; i <= 10; ++i)
            addIfNew (list, min + i * (max - min) / 10.0, min, max);
    }

    std::sort (list.begin(), list.end());

    // The list is in ascending order here, so the cut takes the highest values: 0.1 to 2000 ms
    // collects 24 values and keeps those up to 400.
    if (list.size() > maxSuggestions)
        list.resize (maxSuggestions);

    return list;
}

void ParameterKnob::showValueSuggestions (bool forLocalMix)
{
    // Without the hook the edit simply goes on with no list.
    if (! showSuggestions)
        return;

    auto& anchor = forLocalMix ? localMixValueLabel : valueLabel;
    const auto& slider = forLocalMix ? localMixSlider : mainSlider;
    const auto unit = forLocalMix ? juce::String ("%") : options.suffix;
    const auto values = suggestedValues (slider.getMinimum(), slider.getMaximum(), unit);

    // The owner may keep the callback for as long as its list is open, so it is bound to the
    // knob's lifetime.
    showSuggestions (anchor, values, unit, whileAlive (*this, [forLocalMix] (ParameterKnob& knob, double v) {
        knob.pickSuggestion (forLocalMix, v);
    }));
}

void ParameterKnob::pickSuggestion (bool forLocalMix, double v)
{
    auto& slider = forLocalMix ? localMixSlider : mainSlider;
    auto& label = forLocalMix ? localMixValueLabel : valueLabel;

    if (auto* editor = label.getCurrentTextEditor())
    {
        const auto text = flag (slider, PropertyKeys::choiceValueDisplay)
                              ? sliderText (slider, v)
                              : (forLocalMix ? percentText (v) : juce::String (v, decimals) + options.suffix);
        // Goes in before the editor is hidden: hideEditor (false) commits whatever the editor
        // holds, and half-typed text would then overwrite the picked value.
        editor->setText (text, false);
    }

    slider.setValue (v, juce::sendNotificationSync);

    // Asked again because the synchronous notification above may have ended the edit. Hiding the
    // editor runs onEditorHide, which also closes the suggestion list.
    if (label.isBeingEdited())
        label.hideEditor (false);
}

//==============================================================================
// Outside clicks and the wheel

void ParameterKnob::dismissValueEditorsForOutsideClick (const juce::Component* clicked)
{
    for (auto* label : { &valueLabel, &localMixValueLabel })
    {
        if (! label->isBeingEdited())
            continue;

        // The open editor is a child of the label, so a click on either counts as inside. A null
        // component counts as outside and commits the edit.
        const auto inside = clicked != nullptr && (clicked == label || label->isParentOf (clicked));

        if (! inside)
            label->hideEditor (false);
    }
}

void ParameterKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    WheelStepSlider* target = nullptr;
    juce::Label* label = nullptr;

    // The event may start in a child of a label, such as its open editor, so the parents are
    // walked until a label or this knob is reached.
    for (auto* c = e.originalComponent; c != nullptr && c != this; c = c->getParentComponent())
    {
        if (c == &valueLabel)
        {
            // A display-only row swallows the wheel rather than scroll its panel.
            if (! wheelOverValueLabel)
                return;

            target = &mainSlider;
            label = &valueLabel;
            break;
        }

        if (c == &localMixValueLabel)
        {
            target = &localMixSlider;
            label = &localMixValueLabel;
            break;
        }
    }

    // Not over a value label: the base class hands the wheel on to the parent, so a surrounding
    // panel can scroll.
    if (target == nullptr)
    {
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }

    // While a number is being typed the wheel is swallowed: it neither changes the value under the
    // editor nor scrolls a panel.
    if (label->isBeingEdited())
        return;

    // The position is converted because the slider expects coordinates of its own, not those of
    // the label the pointer is over.
    target->mouseWheelMove (e.getEventRelativeTo (target), wheel);
}

//==============================================================================
// Layouts

void ParameterKnob::resized()
{
    const auto s = Theme::layoutScaleFor (this);

    // The scale is handed to the children as a property before they are placed; the layouts below
    // apply it only to bounds and fonts.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &mainSlider, &localMixSlider, &autoToggle,
                                                                        &advancedButton, &followSettingsButton })
        c->getProperties().set (PropertyKeys::ovrexLayoutScale, static_cast<double> (s));

    const auto w = getWidth();
    const auto h = getHeight();

    switch (layout)
    {
        case KnobLayout::horizontalSlider: layOutHorizontal (w, h, s); break;
        case KnobLayout::plainKnob: layOutPlainKnob (w, h, s); break;
        // This layout and the settings rows get no scale: their sizes are plain pixels.
        case KnobLayout::followRange: layOutFollowRange (w, h); break;
        case KnobLayout::effectKnob: layOutEffectKnob (w, h, s); break;
        case KnobLayout::settingsRow:
        case KnobLayout::compactSettingsRow: layOutSettingsRow (w, h); break;
    }
}

namespace
{
// x scaled in single precision, halves to even.
struct Scaler
{
    float s;
    // At a scale of 1.5, 17 becomes 25.5 and rounds to 26, while 23 becomes 34.5 and rounds to 34.
    int operator() (float x) const { return juce::roundToInt (x * s); }
};
} // namespace

void ParameterKnob::layOutHorizontal (int w, int h, float s)
{
    const Scaler r { s };
    const auto W = juce::jmax (w - 2, 0);
    const auto H = juce::jmax (h, 0);
    // The text row takes what is left above a 24 px slider, but stays between 17 and 23 px and
    // within the height. At scale 1, a height of 40 gives a row of 17 and a slider of 23; 50 gives
    // 23 and 27; at 10 the row takes everything.
    const auto row = juce::jmin (juce::jmin (juce::jmax (H - r (24), r (17)), r (23)), H);

    // In this layout the mark follows mixTrack and replaces the localMix value it got in the
    // constructor.
    valueLabel.getProperties().set (PropertyKeys::valuePill, options.mixTrack);

    const auto p = juce::jmin (W / 2, r (72), W);
    valueLabel.setBounds (1 + W - p, 0, p, row);
    setJustificationIfChanged (valueLabel, juce::Justification::centred);
    setFontIfChanged (valueLabel, semibold (15.6f * s));

    captionLabel.setBounds (1, 0, W - p, row);
    setFontIfChanged (captionLabel, semibold (14.0f * s, 0.035f));
    setJustificationIfChanged (captionLabel, juce::Justification::centredLeft);

    mainSlider.setBounds (1, row, W, H - row);
}

ParameterKnob::PlainKnobParts ParameterKnob::plainKnobParts (int w, int h, float scale)
{
    const Scaler r { scale };
    // The 52 px under the dial hold the caption and the button row. At scale 1 in 120 by 140 the
    // dial is 88 px square at x 16, the caption runs from 89 to 111 and the buttons from 113 to
    // 137.
    const auto k = juce::jmin (h - r (52), w);
    const auto y = k + r (25);
    return { { (w - k) / 2, 0, k, k }, { 0, k + r (1), w, r (22) }, { r (9), y, r (24), r (24) },
             { r (39), y, r (55), r (24) } };
}

void ParameterKnob::layOutPlainKnob (int w, int h, float s)
{
    const auto parts = plainKnobParts (w, h, s);
    mainSlider.setBounds (parts.dial);

    setFontIfChanged (captionLabel, semibold (15.0f * s, 0.045f));
    setJustificationIfChanged (captionLabel, juce::Justification::centred);
    captionLabel.setBounds (parts.caption);

    // AUTO sits beside the gear, placed with it whether it shows or not.
    if (! options.gearButton)
        return;

    advancedButton.setBounds (parts.gear);
    autoToggle.setBounds (parts.autoToggle);
    // Raised above the dial and caption so that they get the clicks where bounds overlap; false
    // leaves the keyboard focus where it is.
    advancedButton.toFront (false);
    autoToggle.toFront (false);
}

void ParameterKnob::layOutFollowRange (int w, int h)
{
    constexpr int row = 18;
    const auto p = juce::jmin (w / 2, 78);
    captionLabel.setBounds (0, 0, w - p, row);
    setFontIfChanged (captionLabel, semibold (13.0f));
    // Long captions are not squeezed sideways to fit.
    captionLabel.setMinimumHorizontalScale (1.0f);
    setJustificationIfChanged (captionLabel, juce::Justification::centredLeft);

    valueLabel.setBounds (w - p, 0, p, row);
    setFontIfChanged (valueLabel, semibold (14.5f));
    setJustificationIfChanged (valueLabel, juce::Justification::centredRight);

    // The dial is the largest square under the text row, up to 76 px: in 100 by 94 it is exactly
    // 76, placed at x 12.
    const auto k = juce::jmin (76, juce::jmin (w, h - row));
    mainSlider.setBounds ((w - k) / 2, row, k, k);
}

void ParameterKnob::layOutEffectKnob (int w, int h, float s)
{
    const Scaler r { s };
    const auto header = juce::jmin (r (24), h);
    const auto valueFont = semibold (14.4f * s);

    // The pill is as wide as its widest text plus borders and 4 px, at least 54 px and at most 76
    // or half the knob, whichever is less. Being based on the range's extremes, it leaves room for
    // other values as the knob turns.
    const auto p = juce::jmin (juce::jmax (widestValueTextWidth (valueFont) + labelBorderX + 4, r (54)),
                               juce::jmin (w / 2, r (76)), w);
    valueLabel.setBounds (w - p, 1, juce::jmax (p, 0), juce::jmax (header - 2, 0));
    setJustificationIfChanged (valueLabel, juce::Justification::centred);
    setFontIfChanged (valueLabel, valueFont);

    captionLabel.setBounds (0, 0, w - p, header);
    // The label's borders take 10 px of its width from the text; at least 1 px is kept so that the
    // proportion in fittedHeight stays positive.
    const auto available = juce::jmax (captionLabel.getWidth() - labelBorderX, 1);
    const auto needed = textWidth (semibold (15.0f * s), captionLabel.getText());
    setFontIfChanged (captionLabel, semibold (fittedHeight (15.0f * s, 10.5f * s, available, needed)));
    captionLabel.setMinimumHorizontalScale (1.0f);
    setJustificationIfChanged (captionLabel, juce::Justification::centredLeft);

    // A column at the right is set aside for MIX, a quarter of the width between 40 and 48 px,
    // whether or not the knob has one. At scale 1 and a width of 200 it is 48, which leaves 145 px
    // for the main dial after a 7 px gap.
    const auto m0 = juce::jmin (juce::jmax (w / 4, r (40)), r (48));
    const auto m = juce::jmin (m0, w);
    const auto L = w - m;
    const auto A = L - juce::jmin (r (7), L);

    auto H1 = h - r (26);
    const auto t1 = juce::jmin (header, H1);
    H1 -= t1;
    // For 200 by 160 at scale 1, the 26 px at the bottom and the 24 px header leave a height of
    // 110, so the dial gets its full 90 and stands at (27, 34). The lower limit of 1 keeps the
    // size positive when the knob is tiny.
    const auto k = juce::jmax (juce::jmin (r (90), A, H1), 1);
    mainSlider.setBounds ((A - k) / 2, (H1 - k) / 2 + t1, k, k);

    if (options.followButton)
    {
        // Centred under the main dial through its bounds, so the dial must be placed first.
        followSettingsButton.setBounds (mainSlider.getX() - r (30) + mainSlider.getWidth() / 2, h - r (23), r (60), r (21));
        followSettingsButton.toFront (false);
    }

    auto H2 = h - r (28);
    const auto t2 = juce::jmin (header, H2);
    H2 -= t2;
    // The MIX block is caption, dial and value, at most 64 px high and centred under the header.
    // In the 200 by 160 example it starts at y 46; the caption takes 14 and the value 18, so the
    // dial gets the remaining 32 instead of 36.
    auto c = juce::jmin (r (64), H2);
    const auto x = L + (m - m0) / 2;
    auto y = (H2 - c) / 2 + t2;

    const auto q = juce::jmin (r (14), c);
    localMixCaption.setBounds (x, y, m0, q);
    setFontIfChanged (localMixCaption, semibold (12.0f * s));
    y += q;
    c -= q;

    const auto v = juce::jmin (r (18), c);
    const auto n = c - v;
    // Reaches 7 px past the column on both sides, since the value text can need more width than
    // the dial.
    localMixValueLabel.setBounds (x - r (7), y + n, juce::jmax (m0 + 2 * r (7), 0), juce::jmax (v, 0));
    setFontIfChanged (localMixValueLabel, semibold (14.4f * s));

    const auto d = juce::jmin (r (36), n);
    localMixSlider.setBounds ((m0 - d) / 2 + x, (n - d) / 2 + y, d, d);

    if (options.gearButton)
    {
        advancedButton.setBounds (w - r (24), h - r (24), r (24), r (24));
        advancedButton.toFront (false);
    }
}

void ParameterKnob::layOutSettingsRow (int w, int h)
{
    const auto compact = layout == KnobLayout::compactSettingsRow;
    const auto hasLocalMix = options.localMix;
    const auto M = juce::jmin (w, 42);
    const auto X = w - M;
    // With MIX, its 42 px column and a 1 px gap come off the right; caption, value and main slider
    // share the remaining width R.
    const auto R = hasLocalMix ? juce::jmax (w - 43, 0) : w;
    const auto Q = juce::jmin (compact ? 34 : 22, h);
    const auto valueFont = Theme::numericFont (compact ? 12.0f : 13.0f);
    const auto captionFont = settingsCaptionFont();

    if (compact)
    {
        // The compact row stacks two lines of 17 px, the caption above the value. The taller row
        // puts both on one line of 22 px.
        const auto q = juce::jmin (17, Q);
        setJustificationIfChanged (captionLabel, juce::Justification::centredLeft);
        setFontIfChanged (captionLabel, captionFont);
        captionLabel.setMinimumHorizontalScale (1.0f);
        captionLabel.setBounds (0, 0, w, q);

        setJustificationIfChanged (valueLabel, juce::Justification::centredRight);
        setFontIfChanged (valueLabel, valueFont);
        valueLabel.setBounds (0, q, R, Q - q);
    }
    else
    {
        const auto u = widestValueTextWidth (valueFont) + labelBorderX;
        // Short texts get a fixed 34 px. Longer ones get 2 px to spare but leave the caption 60 px
        // where R allows: with R at 157 the limit is 97, so a text of 48 px makes u 58 and the
        // pill 60. For R of 94 or less the limit is 34.
        const auto p = juce::jmin (u < 32 ? 34 : juce::jmin (juce::jmax (R, 94) - 60, u + 2), R);

        valueLabel.setBounds (R - p, 0, p, Q);
        setFontIfChanged (valueLabel, valueFont);

        setJustificationIfChanged (captionLabel, juce::Justification::centredLeft);
        setFontIfChanged (captionLabel, captionFont);
        captionLabel.setMinimumHorizontalScale (1.0f);
        captionLabel.setBounds (0, 0, R - p, Q);
    }

    if (hasLocalMix)
    {
        const auto c = juce::jmin (h, 64);
        const auto y = (h - c) / 2;
        const auto q = juce::jmin (c, 14);
        localMixCaption.setBounds (X, y, M, q);

        // Sized for the longest text MIX shows at full value, so the label's width stays the same
        // while the dial turns.
        const auto N = textWidth (Theme::numericFont (12.0f), "100.0%") + labelBorderX + 4;
        const auto lw = juce::jmin (juce::jmax (N, M), w);
        const auto v = juce::jmin (16, c - q);
        const auto n = c - q - v;
        // Centred under the dial unless that would run past the right edge, in which case it moves
        // left until it fits: with a row of 200 and a label of 52, x is 148 instead of 153.
        const auto x = juce::jmax (juce::jmin (X + M / 2 - lw / 2, w - lw), 0);
        localMixValueLabel.setBounds (x, y + q + n + v / 2 - 9, lw, 18);

        // At the full 64 px the caption takes 14 and the value 16, which leaves exactly the 34 px
        // of the dial.
        localMixSlider.setBounds (X + (M - 34) / 2, y + q + (n - 34) / 2, 34, 34);
    }

    mainSlider.setBounds (2, Q + 2, juce::jmax (R - 4, 0), juce::jmax (h - Q - 4, 0));

    if (! options.gearButton)
        return;

    const auto b = compact ? 22 : 24;
    advancedButton.setBounds (1, h - b - 1, b, b);
    // The gear lies inside the area given to the main slider, so it has to be in front to be seen
    // and clicked.
    advancedButton.toFront (false);

    if (! options.autoButton)
        return;

    // A third of the width up to 52 px, otherwise 42. The two cases meet at 126, where a third is
    // exactly 42.
    const auto width = R >= 126 ? juce::jmin (R / 3, 52) : 42;
    autoToggle.setBounds (advancedButton.getRight() + 4, advancedButton.getY(), width, b);
    autoToggle.toFront (false);
}

juce::Font ParameterKnob::settingsCaptionFont() const
{
    const auto own = ownSettingsCaptionFont (layout);

    // The height set from outside can only shrink the caption: zero, or a value at or above the
    // row's own height, leaves the row's own font.
    return settingsCaptionHeight > 0.0f && settingsCaptionHeight < own.getHeight() ? own.withHeight (settingsCaptionHeight)
                                                                                   : own;
}

float ParameterKnob::settingsCaptionHeightNeeded() const
{
    // Measured as the label draws it: in its font snapped to device pixels,
    // inside its borders.
    const auto own = ownSettingsCaptionFont (layout);
    // Starts from the row's own font, not the one in the label, so a height set earlier does not
    // feed back into the answer. The label's current width is used, so the row must have been laid
    // out first.
    const auto drawn = Theme::pixelAlignedFontFor (&captionLabel, own);
    const auto room = captionLabel.getWidth() - captionLabel.getBorderSize().getLeftAndRight();
    const auto fitting = FittedText::fontFitting (captionLabel.getText(), drawn, static_cast<float> (room));

    if (fitting.getHeight() >= drawn.getHeight())
        return own.getHeight();

    // Whole device pixels, down: snapped up, the caption would be made
    // smaller again while drawn, unlike the others.
    const auto k = Theme::deviceScaleFor (&captionLabel);
    // A fitting height of 9.4 at a device scale of 1.5 is 14.1 device pixels, cut to 14, which is
    // about 9.33 here.
    return std::floor (fitting.getHeight() * k) / k;
}

void ParameterKnob::setSettingsCaptionHeight (float height)
{
    if (height == settingsCaptionHeight)
        return;

    settingsCaptionHeight = height;
    // The new height takes effect through settingsCaptionFont(), which only the settings row
    // layouts use; in other layouts it is stored until such a row is laid out.
    resized();
}

} // namespace ovrex
