/*
 * Walks the component tree of each desktop window into tab-separated lines and writes them to a
 * file when they differ from the last text written. The constructor starts a timer, and each tick
 * compares a fresh describeDesktop with the stored text. The recursion hands each component's path
 * down to its children, taking names from stepName and text from textOf.
 */
#include "editor/WindowTextReport.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace ovrex
{
namespace
{
    // A name for one step of a path: never empty, never holding the separators.
    juce::String stepName (const juce::Component& component)
    {
        auto name = component.getComponentID();

        if (name.isEmpty())
            name = component.getName();

        // ovrex::Knob gives Knob; a class name without :: is kept whole.
        if (name.isEmpty())
            name = WindowTextReport::classNameOf (component).fromLastOccurrenceOf ("::", false, false);

        // One character replaces one character: Wet/Dry becomes Wet|Dry, so it still counts as a
        // single step.
        return name.replaceCharacters ("/\t\n\r", "|   ");
    }

    juce::String oneLine (const juce::String& text) { return text.replaceCharacters ("\t\n\r", "   "); }

    void describe (juce::Component& component, const juce::String& parentPath, juce::String& report)
    {
        const auto path = parentPath.isEmpty() ? stepName (component) : parentPath + "/" + stepName (component);
        const auto r = component.getScreenBounds();

        // The title stands in only when textOf has no value: a label with empty text reports an
        // empty field, not its title.
        report << path << '\t' << (component.isShowing() ? "1" : "0") << '\t' << r.getX() << ' ' << r.getY() << ' '
               << r.getWidth() << ' ' << r.getHeight() << '\t' << oneLine (WindowTextReport::textOf (component).value_or (component.getTitle()))
               << '\n';

        // Hidden components are walked too, so their children also get lines.
        for (auto* child : component.getChildren())
            describe (*child, path, report);
    }
} // namespace

std::unique_ptr<WindowTextReport> WindowTextReport::fromEnvironment()
{
    const auto* path = std::getenv (environmentVariable);

    // juce::File expects an absolute path, so a relative one counts as no report.
    if (path == nullptr || ! juce::File::isAbsolutePath (path))
        return nullptr;

    return std::make_unique<WindowTextReport> (juce::File (path));
}

WindowTextReport::WindowTextReport (juce::File fileToWrite)
    : file (std::move (fileToWrite))
{
    startTimer (checkIntervalMs);
}

WindowTextReport::~WindowTextReport() { stopTimer(); }

juce::String WindowTextReport::describeDesktop()
{
    juce::String report;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i))
            describe (*window, {}, report);

    return report;
}

juce::String WindowTextReport::classNameOf (const juce::Component& component)
{
    const char* mangled = typeid (component).name();
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence free as the deleter.
    const std::unique_ptr<char, decltype (&std::free)> demangled (abi::__cxa_demangle (mangled, nullptr, nullptr, &status),
                                                                  &std::free);
    return status == 0 && demangled != nullptr ? juce::String (demangled.get()) : juce::String (mangled);
}

std::optional<juce::String> WindowTextReport::textOf (juce::Component& component)
{
    if (auto* label = dynamic_cast<juce::Label*> (&component))
        return label->getText();
    if (auto* button = dynamic_cast<juce::Button*> (&component))
        return button->getButtonText();
    if (auto* box = dynamic_cast<juce::ComboBox*> (&component))
        return box->getText().isNotEmpty() ? box->getText() : box->getTextWhenNothingSelected();
    if (auto* editor = dynamic_cast<juce::TextEditor*> (&component))
        return editor->getText();
    return std::nullopt;
}

void WindowTextReport::timerCallback()
{
    const auto report = describeDesktop();

    // The stored text starts empty, so no file is written while the desktop has no windows.
    if (report == written)
        return;

    const juce::TemporaryFile temporary (file);

    // Stored only once both steps succeed, so a failed write is tried again on the next tick.
    if (temporary.getFile().replaceWithText (report, false, false, "\n") && temporary.overwriteTargetFileWithTemporary())
        written = report;
}

} // namespace ovrex
