#pragma once

#include "core/OvrexStandaloneWindow.h"

#include <memory>

namespace ovrex
{

// The standalone application: JUCE's standalone window (OvrexStandaloneWindow)
// and its settings file, ~/.config/Ovrex.settings, where JUCE's own
// standalone application keeps it. Before the settings are opened the file
// goes through SettingsFileCheck, so that a damaged one is moved aside and
// one that cannot be read or written is never overwritten; the user is told
// once what happened, in a message box over the window.
class OvrexStandaloneApp : public juce::JUCEApplication
{
public:
    OvrexStandaloneApp() = default;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    // Where and how the settings are kept.
    static juce::PropertiesFile::Options settingsOptions();

private:
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<OvrexStandaloneWindow> window;
};

} // namespace ovrex
