// Helps standalone_jack.sh test the real application from outside:
//
//   OvrexAppProbe jack <client> <seconds>  joins the JACK server named by
//       JACK_DEFAULT_SERVER, waits for the client's ports, plays a tone into
//       its inputs and listens to its outputs until, from the first period
//       the tone came back in, that many seconds of audio came back in clean
//       stretches (periods away from any xrun the server reported); fails
//       unless every clean stretch carries the tone and no sample at all was
//       non-finite.
//   OvrexAppProbe hold-atoms               makes the X atoms of the close
//       protocol, as a window manager would, and stays until ended.
//   OvrexAppProbe close <title> [<pid>]    asks every top-level window with
//       that title (of that process only, when given) to close, as a window
//       manager's close button does (WM_DELETE_WINDOW).
//   OvrexAppProbe settings <file>          checks the settings file the app
//       wrote: the keys, a JACK device setup, and a plug-in state that loads.
//   OvrexAppProbe saved-state <file>       checks that the settings file the
//       app wrote holds its window position and a plug-in state that loads.
//   OvrexAppProbe look <title> <pid> <png> <frame> [<check>...]
//       waits until the process's window with that title is viewable and
//       shows every check's colour, then writes its screenshot as a PNG: the
//       screen where the window lies, windows over it included (without
//       checks, the first screenshot). The frame is "left,top,right,bottom",
//       the window's edges round the editor. A check is
//       "what:design width:design height:x:y:w:h:colour", a rectangle of an
//       editor of the design size, scaled by the editor's size in the window
//       over that size, whose centre pixel must have the colour, or
//       "what:x:y:colour", a point of the screen. The colour is 0xAARRGGBB,
//       matched within 4 per channel, or within n when written
//       "0xAARRGGBB~n"; a colour written "!0xAARRGGBB" is one the pixel must
//       not have. Fails when the window does not show them all within 30 s,
//       with the last screenshot written.
//   OvrexAppProbe state <file>             prints the plug-in state that the
//       settings file holds, as XML, after its window position.

#include "core/OvrexAudioProcessor.h"
#include "support/QuietXErrors.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <jack/jack.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace
{
    constexpr int channels = 2;

    // What came back in one period of the server, as the process callback
    // heard it.
    struct Period
    {
        double energy = 0.0; // sum of squares of the finite samples, all channels
        int64_t nonFinite = 0;
        int64_t frames = 0;
    };

    struct Probe
    {
        jack_client_t* client = nullptr;
        jack_port_t* outs[channels] {};
        jack_port_t* ins[channels] {};
        double phase = 0.0;
        double rate = 48000.0;

        // Written by the process callback while recording; the periods below
        // periodCount are complete. Room for more than five minutes of
        // periods of 1024 frames.
        std::atomic<bool> recording { false };
        std::array<Period, 1 << 14> periods {};
        std::atomic<int> periodCount { 0 };

        // The period being recorded when the server reported each xrun.
        std::array<int, 4096> xrunAt {};
        std::atomic<int> xrunCount { 0 };
    };

    int process (jack_nframes_t n, void* arg)
    {
        auto& p = *static_cast<Probe*> (arg);
        double sum = 0.0;
        int64_t bad = 0;

        for (int ch = 0; ch < channels; ++ch)
        {
            auto* out = static_cast<float*> (jack_port_get_buffer (p.outs[ch], n));
            const auto* in = static_cast<const float*> (jack_port_get_buffer (p.ins[ch], n));
            double phase = p.phase;

            for (jack_nframes_t i = 0; i < n; ++i)
            {
                out[i] = 0.25f * (float) std::sin (phase);
                phase += 2.0 * M_PI * 440.0 / p.rate;
                bad += std::isfinite (in[i]) ? 0 : 1;
                sum += std::isfinite (in[i]) ? (double) in[i] * in[i] : 0.0;
            }

            if (ch == channels - 1)
                p.phase = std::fmod (phase, 2.0 * M_PI);
        }

        const int index = p.periodCount.load (std::memory_order_relaxed);
        if (p.recording.load() && index < (int) p.periods.size())
        {
            p.periods[(size_t) index] = { sum, bad, (int64_t) n };
            p.periodCount.store (index + 1, std::memory_order_release);
        }

        return 0;
    }

    int onXrun (void* arg)
    {
        auto& p = *static_cast<Probe*> (arg);
        const int index = p.xrunCount.fetch_add (1);
        if (index < (int) p.xrunAt.size())
            p.xrunAt[(size_t) index] = p.periodCount.load();
        return 0;
    }

    std::vector<std::string> portsOf (jack_client_t* client, const char* name, unsigned long flags)
    {
        std::vector<std::string> result;
        const auto pattern = std::string ("^") + name + ":";
        if (const char** ports = jack_get_ports (client, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, flags))
        {
            for (int i = 0; ports[i] != nullptr; ++i)
                result.emplace_back (ports[i]);
            jack_free (ports);
        }
        return result;
    }

    bool listen (Probe& probe, double seconds);

    int runJack (const char* appClient, double seconds)
    {
        Probe probe;
        jack_status_t status {};
        probe.client = jack_client_open ("OvrexProbe", JackNoStartServer, &status);
        if (probe.client == nullptr)
        {
            std::printf ("cannot join the JACK server (status 0x%x)\n", (unsigned) status);
            return 1;
        }

        probe.rate = jack_get_sample_rate (probe.client);
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto out = "out_" + std::to_string (ch + 1);
            const auto in = "in_" + std::to_string (ch + 1);
            probe.outs[ch] = jack_port_register (probe.client, out.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            probe.ins[ch] = jack_port_register (probe.client, in.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        }

        jack_set_process_callback (probe.client, process, &probe);
        jack_set_xrun_callback (probe.client, onXrun, &probe);

        // The app's ports: its inputs take audio in, its outputs give it out.
        std::vector<std::string> appIns, appOuts;
        for (int attempt = 0; attempt < 300 && (appIns.empty() || appOuts.empty()); ++attempt)
        {
            appIns = portsOf (probe.client, appClient, JackPortIsInput);
            appOuts = portsOf (probe.client, appClient, JackPortIsOutput);
            if (appIns.empty() || appOuts.empty())
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }

        std::printf ("ports of %s: %zu in, %zu out\n", appClient, appIns.size(), appOuts.size());
        if (appIns.size() != (size_t) channels || appOuts.size() != (size_t) channels)
        {
            jack_client_close (probe.client);
            return 1;
        }

        if (jack_activate (probe.client) != 0)
        {
            std::printf ("cannot activate the probe\n");
            return 1;
        }

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto in = jack_connect (probe.client, jack_port_name (probe.outs[ch]), appIns[(size_t) ch].c_str());
            const auto out = jack_connect (probe.client, appOuts[(size_t) ch].c_str(), jack_port_name (probe.ins[ch]));
            if (in != 0 || out != 0)
            {
                std::printf ("cannot connect the probe to the app's channel %d\n", ch + 1);
                jack_client_close (probe.client);
                return 1;
            }
        }

        // Let the connections settle, then record.
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        const bool ok = listen (probe, seconds);
        jack_client_close (probe.client);
        return ok ? 0 : 1;
    }

    // A run of periods that no xrun came near: what the app made of the tone
    // when the machine let everything run in time.
    struct Stretch
    {
        int first = 0, end = 0;
        int64_t frames = 0;
        double energy = 0.0;

        double level() const { return frames > 0 ? std::sqrt (energy / (double) (frames * channels)) : 0.0; }
    };

    // The tone comes back at 0.1768; anything this quiet is not it.
    constexpr double quietestTone = 0.05;

    double levelOf (const Period& p) { return p.frames > 0 ? std::sqrt (p.energy / (double) (p.frames * channels)) : 0.0; }

    // The periods next to an xrun (the server's report reaches the probe a
    // little after the period it concerns) are not judged, nor stretches too
    // short to tell a level by.
    constexpr int periodsAroundAnXrun = 2;
    constexpr int shortestStretch = 4;

    std::vector<Stretch> cleanStretches (const Probe& probe, int from, int periods)
    {
        std::vector<bool> nearXrun ((size_t) periods, false);
        const int xruns = std::min (probe.xrunCount.load(), (int) probe.xrunAt.size());
        for (int i = 0; i < xruns; ++i)
            for (int p = probe.xrunAt[(size_t) i] - periodsAroundAnXrun; p <= probe.xrunAt[(size_t) i] + periodsAroundAnXrun; ++p)
                if (p >= 0 && p < periods)
                    nearXrun[(size_t) p] = true;

        std::vector<Stretch> stretches;
        for (int p = from; p < periods;)
        {
            if (nearXrun[(size_t) p])
            {
                ++p;
                continue;
            }

            Stretch s { p, p };
            for (; s.end < periods && ! nearXrun[(size_t) s.end]; ++s.end)
            {
                s.frames += probe.periods[(size_t) s.end].frames;
                s.energy += probe.periods[(size_t) s.end].energy;
            }

            if (s.end - s.first >= shortestStretch)
                stretches.push_back (s);
            p = s.end;
        }

        return stretches;
    }

    // Listens until the clean stretches hold that many seconds of audio (or
    // for at most a minute more than that, however loaded the machine is).
    // The app passes its input through once its audio has started (its ports
    // appear before that, and it sends silence until then): from the first
    // period that carries the tone, the level of every clean stretch must show
    // it. Every sample must be finite, from the start, xrun or not.
    bool listen (Probe& probe, double seconds)
    {
        const auto wanted = (int64_t) (seconds * probe.rate);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds + 60.0);
        std::vector<Stretch> stretches;
        int periods = 0, started = -1;

        probe.recording.store (true);
        for (int64_t clean = 0; clean < wanted && std::chrono::steady_clock::now() < deadline;)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            periods = probe.periodCount.load (std::memory_order_acquire);
            for (int p = std::max (started, 0); started < 0 && p < periods; ++p)
                if (levelOf (probe.periods[(size_t) p]) > quietestTone)
                    started = p;

            stretches = started < 0 ? std::vector<Stretch>() : cleanStretches (probe, started, periods);
            clean = 0;
            for (const auto& s : stretches)
                clean += s.frames;
            if (periods == (int) probe.periods.size())
                break;
        }
        probe.recording.store (false);

        int64_t frames = 0, clean = 0, nonFinite = 0;
        int silent = 0;
        for (int p = 0; p < periods; ++p)
        {
            frames += probe.periods[(size_t) p].frames;
            nonFinite += probe.periods[(size_t) p].nonFinite;
            silent += started >= 0 && p > started && probe.periods[(size_t) p].energy == 0.0 ? 1 : 0;
        }

        double lowest = stretches.empty() ? 0.0 : stretches.front().level(), highest = lowest;
        for (const auto& s : stretches)
        {
            clean += s.frames;
            lowest = std::min (lowest, s.level());
            highest = std::max (highest, s.level());
        }

        if (started < 0)
            std::printf ("the tone never came back: ");
        std::printf ("%lld frames at %.0f Hz, the tone back from period %d on, %d xruns; %lld frames in %zu clean "
                     "stretches, level back from the app %.4f to %.4f (sent 0.1768), %d silent periods since; %lld non-finite "
                     "samples\n",
                     (long long) frames, probe.rate, started, probe.xrunCount.load(), (long long) clean,
                     stretches.size(), lowest, highest, silent, (long long) nonFinite);

        bool ok = nonFinite == 0 && clean >= wanted;
        for (const auto& s : stretches)
            if (s.level() <= quietestTone)
            {
                std::printf ("too quiet: periods %d to %d, level %.4f\n", s.first, s.end - 1, s.level());
                ok = false;
            }

        std::fflush (stdout);
        return ok;
    }

    void findWindows (Display* display, Window window, const char* title, std::vector<Window>& found)
    {
        // JUCE writes the title as UTF8_STRING, which XFetchName does not read.
        XTextProperty name {};
        if (XGetWMName (display, window, &name) != 0 && name.value != nullptr)
        {
            if (std::strcmp (reinterpret_cast<const char*> (name.value), title) == 0)
                found.push_back (window);
            XFree (name.value);
        }

        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, window, &root, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count; ++i)
                findWindows (display, children[i], title, found);
            if (children != nullptr)
                XFree (children);
        }
    }

    // The windows with that title, only those of that process when pid is
    // not 0 (their _NET_WM_PID), so that another app's windows are left alone.
    std::vector<Window> windowsOf (Display* display, const char* title, long pid)
    {
        std::vector<Window> found;
        findWindows (display, DefaultRootWindow (display), title, found);
        if (pid == 0)
            return found;

        std::vector<Window> own;
        const Atom pidAtom = XInternAtom (display, "_NET_WM_PID", False);
        for (auto window : found)
        {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty (display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                                    &data)
                    == Success
                && data != nullptr)
            {
                if (format == 32 && count == 1 && *reinterpret_cast<const long*> (data) == pid)
                    own.push_back (window);
                XFree (data);
            }
        }
        return own;
    }

    int closeWindows (const char* title, long pid)
    {
        Display* display = XOpenDisplay (nullptr);
        if (display == nullptr)
        {
            std::printf ("no X display\n");
            return 1;
        }

        const auto windows = windowsOf (display, title, pid);

        const Atom protocols = XInternAtom (display, "WM_PROTOCOLS", False);
        const Atom deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);

        for (auto window : windows)
        {
            XEvent event {};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = (long) deleteWindow;
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent (display, window, False, NoEventMask, &event);
        }

        XFlush (display);
        XCloseDisplay (display);
        std::printf ("asked %zu window(s) titled %s to close\n", windows.size(), title);
        return windows.empty() ? 1 : 0;
    }

    // A bare X server has no window manager, so the atoms of the close
    // protocol do not exist until someone makes them, and JUCE only uses
    // atoms that already exist when it starts. Makes them and keeps the
    // connection (the server would forget them with its last client) until
    // this process is ended.
    int holdWindowManagerAtoms()
    {
        Display* display = XOpenDisplay (nullptr);
        if (display == nullptr)
        {
            std::printf ("no X display\n");
            return 1;
        }

        for (const char* atom : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS" })
            XInternAtom (display, atom, False);
        XSync (display, False);

        std::printf ("ready\n");
        std::fflush (stdout);
        for (;;)
            std::this_thread::sleep_for (std::chrono::seconds (1));
    }

    bool hasKeys (juce::PropertiesFile& settings, std::initializer_list<const char*> required)
    {
        const auto& keys = settings.getAllProperties().getAllKeys();
        std::printf ("keys: %s\n", keys.joinIntoString (", ").toRawUTF8());

        bool ok = true;
        for (const char* key : required)
            if (! settings.containsKey (key))
            {
                std::printf ("missing key %s\n", key);
                ok = false;
            }
        return ok;
    }

    // The state the app saved loads into a new processor and saves back to
    // the same bytes.
    bool stateLoadsBack (const juce::PropertiesFile& settings)
    {
        juce::MemoryBlock state;
        if (! state.fromBase64Encoding (settings.getValue ("filterState")) || state.getSize() < 9)
        {
            std::printf ("filterState is not a state\n");
            return false;
        }

        ovrex::OvrexAudioProcessor processor;
        processor.setStateInformation (state.getData(), (int) state.getSize());
        juce::MemoryBlock again;
        processor.getStateInformation (again);
        if (again != state)
        {
            std::printf ("the saved state does not load back as itself\n");
            return false;
        }
        return true;
    }

    int checkSettings (const char* path)
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        juce::PropertiesFile settings (juce::File (path), {});

        bool ok = hasKeys (settings, { "audioSetup", "shouldMuteInput", "filterState", "lastStateFile", "windowX", "windowY" });

        const auto setup = settings.getXmlValue ("audioSetup");
        if (setup == nullptr || setup->getStringAttribute ("deviceType") != "JACK")
        {
            std::printf ("the device setup does not name JACK\n");
            ok = false;
        }

        return stateLoadsBack (settings) && ok ? 0 : 1;
    }

    int checkSavedState (const char* path)
    {
        if (! juce::File (path).existsAsFile())
        {
            std::printf ("no settings file %s\n", path);
            return 1;
        }

        const juce::ScopedJuceInitialiser_GUI juce;
        juce::PropertiesFile settings (juce::File (path), {});
        const bool ok = hasKeys (settings, { "filterState", "windowX", "windowY" });
        return stateLoadsBack (settings) && ok ? 0 : 1;
    }
    int printSavedState (const char* path)
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        juce::PropertiesFile settings (juce::File (path), {});

        juce::MemoryBlock state;
        const auto xml = state.fromBase64Encoding (settings.getValue ("filterState"))
                             ? juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize())
                             : nullptr;
        if (xml == nullptr)
        {
            std::printf ("no plug-in state in %s\n", path);
            return 1;
        }

        std::printf ("windowX=%s windowY=%s\n%s\n", settings.getValue ("windowX").toRawUTF8(),
                     settings.getValue ("windowY").toRawUTF8(), xml->toString().toRawUTF8());
        return 0;
    }

    // A pixel and the colour it must have (or, when `differs`, must not
    // have): the centre of a rectangle of an editor of the design size, or a
    // point of the screen.
    struct Check
    {
        juce::String what;
        double designWidth = 0, designHeight = 0; // 0: area's centre is a point of the screen
        juce::Rectangle<double> area;
        juce::Colour colour;
        bool differs = false;
        int tolerance = 4; // per channel
    };

    std::optional<Check> parseCheck (const juce::String& text)
    {
        const auto f = juce::StringArray::fromTokens (text, ":", "");
        const auto colourText = f[f.size() - 1];
        const bool differs = colourText.startsWithChar ('!');
        const auto colour = juce::Colour (
            (juce::uint32) colourText.trimCharactersAtStart ("!").upToFirstOccurrenceOf ("~", false, false).getHexValue64());
        const int tolerance = colourText.containsChar ('~') ? colourText.fromFirstOccurrenceOf ("~", false, false).getIntValue() : 4;

        if (f.size() == 4)
            return Check { f[0], 0.0, 0.0, { f[1].getDoubleValue(), f[2].getDoubleValue(), 0.0, 0.0 }, colour, differs,
                           tolerance };

        if (f.size() != 8 || f[1].getDoubleValue() <= 0 || f[2].getDoubleValue() <= 0)
            return std::nullopt;

        return Check { f[0], f[1].getDoubleValue(), f[2].getDoubleValue(),
                       { f[3].getDoubleValue(), f[4].getDoubleValue(), f[5].getDoubleValue(), f[6].getDoubleValue() },
                       colour, differs, tolerance };
    }

    std::optional<juce::BorderSize<int>> parseFrame (const juce::String& text)
    {
        const auto f = juce::StringArray::fromTokens (text, ",", "");
        if (f.size() != 4)
            return std::nullopt;
        return juce::BorderSize<int> (f[1].getIntValue(), f[0].getIntValue(), f[3].getIntValue(), f[2].getIntValue());
    }

    juce::uint8 channel (unsigned long pixel, unsigned long mask)
    {
        if (mask == 0)
            return 0;
        int shift = 0;
        while (((mask >> shift) & 1) == 0)
            ++shift;
        return (juce::uint8) (((pixel & mask) >> shift) * 255 / (mask >> shift));
    }

    // The pixels of the screen where the first viewable window with that
    // title lies, windows over it included (the app's popups and dialogs are
    // windows of their own); an invalid image while there is none.
    juce::Image screenshotOf (Display* display, const char* title, long pid)
    {
        const Window root = DefaultRootWindow (display);

        for (auto window : windowsOf (display, title, pid))
        {
            XWindowAttributes attributes {}, screen {};
            if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable
                || XGetWindowAttributes (display, root, &screen) == 0)
                continue;

            int x = 0, y = 0;
            Window child = 0;
            XTranslateCoordinates (display, window, root, 0, 0, &x, &y, &child);
            const auto area = juce::Rectangle<int> (x, y, attributes.width, attributes.height)
                                  .getIntersection ({ 0, 0, screen.width, screen.height });
            if (area.isEmpty())
                continue;

            XImage* pixels = XGetImage (display, root, area.getX(), area.getY(), (unsigned) area.getWidth(),
                                        (unsigned) area.getHeight(), AllPlanes, ZPixmap);
            if (pixels == nullptr)
                continue;

            juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false, juce::SoftwareImageType());
            for (int py = 0; py < area.getHeight(); ++py)
                for (int px = 0; px < area.getWidth(); ++px)
                {
                    const auto p = XGetPixel (pixels, px, py);
                    image.setPixelAt (px, py, juce::Colour (channel (p, pixels->red_mask), channel (p, pixels->green_mask),
                                                            channel (p, pixels->blue_mask)));
                }

            XDestroyImage (pixels);
            image.getProperties()->set ("screenX", area.getX());
            image.getProperties()->set ("screenY", area.getY());
            return image;
        }

        return {};
    }

    // Whether the screenshot shows the check's colour, and what it shows.
    std::pair<bool, juce::String> lookAt (const juce::Image& shot, juce::BorderSize<int> frame, const Check& check)
    {
        const auto editor = frame.subtractedFrom (shot.getBounds());
        int x = 0, y = 0;

        if (check.designWidth > 0)
        {
            const double sx = editor.getWidth() / check.designWidth, sy = editor.getHeight() / check.designHeight;
            x = editor.getX() + (int) std::floor (check.area.getCentreX() * sx);
            y = editor.getY() + (int) std::floor (check.area.getCentreY() * sy);
        }
        else
        {
            const auto& where = *shot.getProperties();
            x = (int) check.area.getX() - (int) where["screenX"];
            y = (int) check.area.getY() - (int) where["screenY"];
        }

        const auto actual = shot.getPixelAt (x, y);
        const auto distance = std::max ({ std::abs (actual.getRed() - check.colour.getRed()),
                                          std::abs (actual.getGreen() - check.colour.getGreen()),
                                          std::abs (actual.getBlue() - check.colour.getBlue()) });
        const bool ok = shot.getBounds().contains (x, y) && (distance <= check.tolerance) != check.differs;

        return { ok, check.what + ": pixel (" + juce::String (x) + ", " + juce::String (y) + ") of the "
                         + juce::String (shot.getWidth()) + " x " + juce::String (shot.getHeight()) + " window (editor "
                         + juce::String (editor.getWidth()) + " x " + juce::String (editor.getHeight()) + ") is "
                         + actual.toDisplayString (false) + ", expected " + (check.differs ? "anything but " : "")
                         + check.colour.toDisplayString (false) + " (within " + juce::String (check.tolerance) + ")" };
    }

    int look (const char* title, long pid, const char* pngPath, const char* frameText, const std::vector<const char*>& checkTexts)
    {
        const auto frame = parseFrame (frameText);
        std::vector<Check> checks;
        for (auto* text : checkTexts)
            if (const auto check = parseCheck (text))
                checks.push_back (*check);

        if (! frame || checks.size() != checkTexts.size())
        {
            std::printf ("a frame or check is not written as the usage says\n");
            return 2;
        }

        Display* display = XOpenDisplay (nullptr);
        if (display == nullptr)
        {
            std::printf ("no X display\n");
            return 1;
        }

        // The app paints its window some time after mapping it: look again
        // until every check holds or the time is up.
        const auto deadline = juce::Time::getMillisecondCounter() + 30000;
        juce::Image shot;
        bool allHold = false;
        while (! allHold && juce::Time::getMillisecondCounter() < deadline)
        {
            if ((shot = screenshotOf (display, title, pid)).isValid())
                allHold = std::all_of (checks.begin(), checks.end(),
                                       [&] (const Check& c) { return lookAt (shot, *frame, c).first; });
            if (! allHold)
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
        XCloseDisplay (display);

        if (! shot.isValid())
        {
            std::printf ("no viewable window titled %s\n", title);
            return 1;
        }

        const juce::File png (pngPath);
        png.getParentDirectory().createDirectory();
        png.deleteFile();
        juce::FileOutputStream stream (png);
        if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (shot, stream))
            std::printf ("cannot write %s\n", pngPath);
        std::printf ("screenshot: %s (%d x %d)\n", pngPath, shot.getWidth(), shot.getHeight());

        for (const auto& check : checks)
        {
            const auto [ok, text] = lookAt (shot, *frame, check);
            std::printf ("%s %s\n", ok ? "ok:" : "WRONG:", text.toRawUTF8());
        }
        return allHold ? 0 : 1;
    }
} // namespace

int main (int argc, char** argv)
{
    ovrex::test::installQuietXErrorHandler();
    const std::string command = argc > 1 ? argv[1] : "";

    if (command == "jack" && argc == 4)
        return runJack (argv[2], std::atof (argv[3]));
    if (command == "hold-atoms" && argc == 2)
        return holdWindowManagerAtoms();
    if (command == "close" && (argc == 3 || argc == 4))
        return closeWindows (argv[2], argc == 4 ? std::atol (argv[3]) : 0);
    if (command == "settings" && argc == 3)
        return checkSettings (argv[2]);
    if (command == "saved-state" && argc == 3)
        return checkSavedState (argv[2]);
    if (command == "state" && argc == 3)
        return printSavedState (argv[2]);
    if (command == "look" && argc >= 6)
        return look (argv[2], std::atol (argv[3]), argv[4], argv[5], { argv + 6, argv + argc });

    std::printf ("usage: OvrexAppProbe jack <client> <seconds> | hold-atoms | close <title> [<pid>] | settings <file>\n"
                 "       | saved-state <file> | state <file> | look <title> <pid> <png> <frame> [<check>...]\n");
    return 2;
}
