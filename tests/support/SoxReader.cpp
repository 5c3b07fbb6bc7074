/*
 * Runs sox as a child process and parses its printed text into a SoxReading. Each format field
 * takes a run of its own, and the samples come last because their parsing needs the channel count.
 * A failed run yields empty text, which reads as zero or as no samples.
 */
#include "support/SoxReader.h"

namespace ovrex::test
{

namespace
{
    // Runs a command and returns what it printed, or nothing when it failed.
    juce::String outputOf (const juce::StringArray& command)
    {
        juce::ChildProcess process;

        if (! process.start (command, juce::ChildProcess::wantStdOut))
            return {};

        // Reads to the end of the output first, so that the exit code is that of a finished
        // process.
        auto output = process.readAllProcessOutput();
        return process.getExitCode() == 0 ? output : juce::String();
    }

    juce::String informationOf (const juce::File& file, const char* option)
    {
        return outputOf ({ "sox", "--i", option, file.getFullPathName() }).trim();
    }

    // "sox -t dat" prints comment lines (";") and then one line per sample:
    // the time in seconds followed by one value per channel.
    std::vector<std::vector<double>> samplesOf (const juce::File& file, int numChannels)
    {
        std::vector<std::vector<double>> samples ((size_t) numChannels);
        const auto text = outputOf ({ "sox", file.getFullPathName(), "-t", "dat", "-" });

        for (const auto& line : juce::StringArray::fromLines (text))
        {
            if (line.trimStart().startsWithChar (';') || line.trim().isEmpty())
                continue;

            // Columns are padded with several spaces, and the empty tokens between them would
            // shift the channel indices.
            juce::StringArray fields;
            fields.addTokens (line, " \t", {});
            fields.removeEmptyStrings();

            // Field 0 is the time, so "0 0.5 -0.5" gives 0.5 to channel 0 and -0.5 to channel 1.
            for (int c = 0; c < numChannels && c + 1 < fields.size(); ++c)
                samples[(size_t) c].push_back (fields[c + 1].getDoubleValue());
        }

        return samples;
    }
} // namespace

bool soxIsAvailable()
{
    return outputOf ({ "sox", "--version" }).isNotEmpty();
}

SoxReading readWithSox (const juce::File& file)
{
    SoxReading reading;
    reading.numChannels = informationOf (file, "-c").getIntValue();

    // Empty text converts to 0, so a file sox cannot read ends here as an invalid reading.
    if (reading.numChannels <= 0)
        return {};

    reading.bitsPerSample = informationOf (file, "-b").getIntValue();
    reading.sampleRate = informationOf (file, "-r").getDoubleValue();
    reading.numSamples = informationOf (file, "-s").getLargeIntValue();
    reading.encoding = informationOf (file, "-e");
    reading.samples = samplesOf (file, reading.numChannels);
    return reading;
}

} // namespace ovrex::test
