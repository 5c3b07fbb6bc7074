/*
 * Runs the standalone application from launch to quit. The settings file is opened through a
 * check, the window is built on those settings, and a failed check is reported over the window.
 * The window borrows the settings by raw pointer, so they are made before it and destroyed after
 * it. A quit request saves the plug-in's state and repeats itself until no modal dialog is left.
 */
#include "core/OvrexStandaloneApp.h"

#include "core/SettingsFileCheck.h"

namespace ovrex
{

const juce::String OvrexStandaloneApp::getApplicationName() { return juce::CharPointer_UTF8 (JucePlugin_Name); }
const juce::String OvrexStandaloneApp::getApplicationVersion() { return JucePlugin_VersionString; }

juce::PropertiesFile::Options OvrexStandaloneApp::settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = juce::CharPointer_UTF8 (JucePlugin_Name);
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
   #if JUCE_LINUX || JUCE_BSD
    options.folderName = "~/.config";
   #endif
    return options;
}

void OvrexStandaloneApp::initialise (const juce::String&)
{
    const auto options = settingsOptions();
    const auto file = options.getDefaultFile();
    auto opened = SettingsFileCheck::open (file, options);
    settings = std::move (opened.settings);

    const auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    window = std::make_unique<OvrexStandaloneWindow> (getApplicationName(),
                                                      lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId),
                                                      settings.get());
    window->setVisible (true);

    // Comes last because the box takes the window as its owner. It is asynchronous, so start-up
    // goes on while the box is open.
    if (const auto& check = opened.check; check.outcome != SettingsFileCheck::Outcome::usable)
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, check.title(),
                                                check.message (file), "OK", window.get());
}

void OvrexStandaloneApp::shutdown()
{
    // The window writes its position and the device setup into the settings as it goes.
    window = nullptr;
    // With the window already gone, nothing changes the settings after this write.
    settings->saveIfNeeded();
    settings = nullptr;
}

void OvrexStandaloneApp::systemRequestedQuit()
{
    if (window != nullptr)
        window->pluginHolder->savePluginState();

    // Open dialogs close first; quitting is asked again once they have.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        // Cancelled dialogs close only once the message loop runs, so the request is repeated
        // after 100 ms. The application is looked up again then, as it may be gone.
        juce::Timer::callAfterDelay (100, []
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
    }
    else
    {
        quit();
    }
}

} // namespace ovrex

// JUCE's standalone entry point makes the application through this
// (JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP).
juce::JUCEApplicationBase* juce_CreateApplication();

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new ovrex::OvrexStandaloneApp();
}
