// Helps standalone_jack.sh test the real application from outside:
//
//   OvrexAppProbe jack <client> <seconds>  joins the JACK server named by
//       JACK_DEFAULT_SERVER, waits for the client's ports, plays a tone into
//       its inputs and listens to its outputs for that long; fails unless the
//       tone came back, no sample was non-finite and the server reported no
//       xrun in one of up to three such windows.
//   OvrexAppProbe hold-atoms               makes the X atoms of the close
//       protocol, as a window manager would, and stays until ended.
//   OvrexAppProbe close <title>            asks every top-level window with
//       that title to close, as a window manager's close button does
//       (WM_DELETE_WINDOW).
//   OvrexAppProbe settings <file>          checks the settings file the app
//       wrote: the keys, a JACK device setup, and a plug-in state that loads.

#include "core/OvrexAudioProcessor.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
    constexpr int channels = 2;

    struct Probe
    {
        jack_client_t* client = nullptr;
        jack_port_t* outs[channels] {};
        jack_port_t* ins[channels] {};
        double phase = 0.0;
        double rate = 48000.0;
        std::atomic<int> xruns { 0 };
        std::atomic<int64_t> frames { 0 };
        std::atomic<int64_t> nonFinite { 0 };
        std::atomic<double> energy { 0.0 };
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

        p.energy.store (p.energy.load() + sum);
        p.nonFinite.fetch_add (bad);
        p.frames.fetch_add (n);
        return 0;
    }

    int onXrun (void* arg)
    {
        static_cast<Probe*> (arg)->xruns.fetch_add (1);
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

    bool measureWindow (Probe& probe, double seconds);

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
            jack_connect (probe.client, jack_port_name (probe.outs[ch]), appIns[(size_t) ch].c_str());
            jack_connect (probe.client, appOuts[(size_t) ch].c_str(), jack_port_name (probe.ins[ch]));
        }

        // Let the connections settle, then count from zero. An xrun can come
        // from the machine's load rather than the app (the dummy driver runs
        // without real-time priority), so up to three windows are measured and
        // one clean window passes; a silent or starved app fails every window,
        // and a non-finite sample in any window fails the run.
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        probe.nonFinite.store (0);
        bool ok = false;
        for (int window = 0; window < 3 && ! ok; ++window)
            ok = measureWindow (probe, seconds);

        jack_client_close (probe.client);
        return ok ? 0 : 1;
    }

    bool measureWindow (Probe& probe, double seconds)
    {
        probe.xruns.store (0);
        probe.frames.store (0);
        probe.energy.store (0.0);

        std::this_thread::sleep_for (std::chrono::duration<double> (seconds));

        const auto frames = probe.frames.load();
        const double rms = frames > 0 ? std::sqrt (probe.energy.load() / (double) (frames * channels)) : 0.0;
        const int xruns = probe.xruns.load();
        const auto nonFinite = probe.nonFinite.load();

        std::printf ("%lld frames at %.0f Hz, level back from the app %.4f (sent 0.1768), %d xruns, %lld non-finite samples\n",
                     (long long) frames, probe.rate, rms, xruns, (long long) nonFinite);
        std::fflush (stdout);

        return frames > 0 && rms > 0.05 && xruns == 0 && nonFinite == 0;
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

    int closeWindows (const char* title)
    {
        Display* display = XOpenDisplay (nullptr);
        if (display == nullptr)
        {
            std::printf ("no X display\n");
            return 1;
        }

        std::vector<Window> windows;
        findWindows (display, DefaultRootWindow (display), title, windows);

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

    int checkSettings (const char* path)
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        juce::PropertiesFile::Options options;
        juce::PropertiesFile settings (juce::File (path), options);

        bool ok = true;
        const auto& keys = settings.getAllProperties().getAllKeys();
        std::printf ("keys: %s\n", keys.joinIntoString (", ").toRawUTF8());

        for (const char* key : { "audioSetup", "shouldMuteInput", "filterState", "lastStateFile", "windowX", "windowY" })
            if (! settings.containsKey (key))
            {
                std::printf ("missing key %s\n", key);
                ok = false;
            }

        const auto setup = settings.getXmlValue ("audioSetup");
        if (setup == nullptr || setup->getStringAttribute ("deviceType") != "JACK")
        {
            std::printf ("the device setup does not name JACK\n");
            ok = false;
        }

        // The state the app saved loads into a new processor and saves back
        // to the same bytes.
        juce::MemoryBlock state;
        if (! state.fromBase64Encoding (settings.getValue ("filterState")) || state.getSize() < 9)
        {
            std::printf ("filterState is not a state\n");
            return 1;
        }

        ovrex::OvrexAudioProcessor processor;
        processor.setStateInformation (state.getData(), (int) state.getSize());
        juce::MemoryBlock again;
        processor.getStateInformation (again);
        if (again != state)
        {
            std::printf ("the saved state does not load back as itself\n");
            ok = false;
        }

        return ok ? 0 : 1;
    }
} // namespace

int main (int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";

    if (command == "jack" && argc == 4)
        return runJack (argv[2], std::atof (argv[3]));
    if (command == "hold-atoms" && argc == 2)
        return holdWindowManagerAtoms();
    if (command == "close" && argc == 3)
        return closeWindows (argv[2]);
    if (command == "settings" && argc == 3)
        return checkSettings (argv[2]);

    std::printf ("usage: OvrexAppProbe jack <client> <seconds> | hold-atoms | close <title> | settings <file>\n");
    return 2;
}
