/*
 * Loads cut, mutated, malformed and oversized state blobs into a real processor and looks at what
 * its parameters and its saved bytes are afterwards. The fixture owns the processor and a random
 * generator with a fixed seed; many tests go through loadAndCheck, which loads a blob and then
 * asks for a parameter that is out of range. Others compare the bytes saved before and after a
 * load, to show that a refused blob changed nothing or that saving is repeatable. The free
 * functions build awkward text or damage a blob in place. Within a test the processor keeps what
 * the previous load left, so tests that need a known start load or set it first.
 */
#include "core/OvrexAudioProcessor.h"
#include "core/ParameterManager.h"

#include "support/ParameterRanges.h"

#include "support/StateBlobs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace ovrex
{
namespace
{
    using test::blobOf;
    using test::blobWithLength;
    using test::load;
    using test::stateOf;
    using test::textOf;

    // Compares by text against the whole list. The restore test skips a match, because loading a
    // state does not put such a parameter back.
    bool isRetiredEffect (const juce::String& id)
    {
        for (const char* retired : retiredEffectParameterIds)
            if (id == retired)
                return true;
        return false;
    }

    // Both conditions must hold: the target is retired, and the id stands in that target's row, in
    // whichever column. The restore test expects the default for these, not the value they had at
    // saving.
    bool isRetiredFollow (const juce::String& id)
    {
        for (int target = 0; target < followTargetCount; ++target)
            for (int column = 0; column < followColumnCount; ++column)
                if (isRetiredFollowTarget (target) && id == followParameterIds[target][column])
                    return true;
        return false;
    }

    // GoogleTest builds a new fixture for each test, so each starts with a new processor at its
    // defaults and with the same random sequence.
    class DamagedStateTest : public ::testing::Test
    {
    protected:
        // Declared before the processor, so JUCE is initialised when the processor is constructed
        // and shut down only after it is destroyed.
        juce::ScopedJuceInitialiser_GUI juce;
        OvrexAudioProcessor processor;
        // The fixed seed makes a failure repeatable: the mutation number in a message leads to the
        // same bytes on the next run.
        juce::Random random { 1234 };

        // Keeps the processor's own order, which the restore test relies on to match values by
        // index. The callers dereference the pointers unchecked, so each parameter has to be a
        // RangedAudioParameter; another kind would come out of the cast as null.
        std::vector<juce::RangedAudioParameter*> parameters()
        {
            std::vector<juce::RangedAudioParameter*> all;
            for (auto* p : processor.getParameters())
                all.push_back (dynamic_cast<juce::RangedAudioParameter*> (p));
            return all;
        }

        // The value in the parameter's own units, as the state stores it, whereas getValue() gives
        // the normalised 0..1.
        float plain (juce::RangedAudioParameter& p) { return processor.parameterState.getRawParameterValue (p.paramID)->load(); }

        // getDefaultValue() is normalised, so it is converted to the same units as plain() before
        // the two are compared.
        float defaultOf (juce::RangedAudioParameter& p) { return p.convertFrom0to1 (p.getDefaultValue()); }

        void setRandomValues()
        {
            // nextFloat() lies in 0..1 with 1 excluded, which is the normalised range that
            // setValueNotifyingHost takes.
            for (auto* p : parameters())
                p->setValueNotifyingHost (random.nextFloat());

            // Triplet and dotted both on are resolved by the next save.
            processor.parameterState.getParameter ("autoStutterDotted")->setValueNotifyingHost (0.0f);
        }

        // Loads the data; afterwards every parameter must be usable.
        void loadAndCheck (const juce::MemoryBlock& data, const juce::String& what)
        {
            load (processor, data);
            const auto problem = test::describeParameterOutOfRange (processor, processor.parameterState);
            // ASSERT leaves only this function, not the test that called it. Callers in long loops
            // therefore ask HasFatalFailure() and return, or one fault would be reported for each
            // remaining input.
            ASSERT_TRUE (problem.isEmpty()) << what << ": " << problem;
        }
    };

    TEST_F (DamagedStateTest, EveryTruncationOfAStateLoadsSafely)
    {
        setRandomValues();
        const auto valid = stateOf (processor);
        // The stride below subtracts 64 from the unsigned size, which would wrap round for a
        // shorter state, and a tiny state would leave no middle to stride through.
        ASSERT_GT (valid.getSize(), 1000u);

        // Cut at every length (strided through the middle, where the cuts are alike).
        for (size_t length = 0; length < valid.getSize(); length += (length < 64 || length > valid.getSize() - 64) ? 1u : 7u)
        {
            // With 1100 bytes the lengths are 0 to 64 one by one, then 71, 78 and so on up to 1037
            // in sevens, then each one up to 1099. Length 0 makes an empty block, so that case is
            // covered too.
            juce::MemoryBlock cut (valid.getData(), length);
            loadAndCheck (cut, "cut at " + juce::String ((int) length));
            if (HasFatalFailure())
                return;
        }

        // The length field still says the whole text while the data is cut.
        juce::MemoryBlock headerAndHalf (valid.getData(), valid.getSize() / 2);
        loadAndCheck (headerAndHalf, "half");
    }

    TEST_F (DamagedStateTest, ValuesOfTheWrongKindLeaveEveryParameterFiniteAndInRange)
    {
        // The numbers sit at the edges of the types: 1e39 fits a double but not a float, 1e999
        // fits neither, and 1e-45 is near the smallest subnormal float. The last entry becomes NaN
        // only after the XML parser has resolved its character reference, so a check on the raw
        // text would miss it.
        const char* values[] = {
            "", "abc", "nan", "NaN", "-nan", "inf", "-inf", "Infinity", "1e39", "-1e39", "1e999", "-1e999",
            "3.4028235e38", "1e-45", "-0", "0x10", "1,5", " 7 ", "12abc", "99999999999999999999", "-5e5",
            "true", "\xc3\xa9", "&#x4e;aN",
        };

        for (auto* p : parameters())
        {
            for (const char* value : values)
            {
                // Each state holds a single entry, so a failure points to one parameter and one
                // value. fromUTF8 is needed because one value has bytes above 127, which the plain
                // juce::String constructor does not accept.
                const auto text = "<OvrexState><PARAM id=\"" + p->paramID + "\" value=\"" + juce::String::fromUTF8 (value)
                                  + "\"/></OvrexState>";
                loadAndCheck (blobOf (text), p->paramID + " = '" + value + "'");
                if (HasFatalFailure())
                    return;
            }
        }
    }

    TEST_F (DamagedStateTest, AValueThatIsNotANumberLoadsAsTheDefault)
    {
        // As if the entry had no value at all: the parameter's default.
        for (const char* id : { "mix", "rate", "power", "freeTime", "gateFollowSource", "autoStutterEnabled" })
        {
            auto& p = *processor.parameterState.getParameter (id);
            // Goes to the end of the range away from the default: a default of 0.75 goes to 0, one
            // of 0.5 or less goes to 1. This moves switches and stepped parameters as well.
            p.setValueNotifyingHost (p.getDefaultValue() > 0.5f ? 0.0f : 1.0f);
            // Without a real move, the checks below would pass even if the load did nothing.
            ASSERT_NE (plain (p), defaultOf (p)) << id;

            load (processor, blobOf ("<OvrexState><PARAM id=\"" + juce::String (id) + "\" value=\"nan\"/></OvrexState>"));
            EXPECT_EQ (plain (p), defaultOf (p)) << id;
            // The normalised value is checked as well as the plain one, since the host reads the
            // former and the two must agree.
            EXPECT_EQ (p.getValue(), p.getDefaultValue()) << id;

            // ... and it is saved as a number again.
            const auto xml = juce::parseXML (textOf (stateOf (processor)));
            // Has to be fatal, because the next line dereferences the document.
            ASSERT_NE (xml, nullptr);
            // Narrowed to float because the attribute is read as a double while the default is a
            // float.
            EXPECT_EQ ((float) xml->getChildByAttribute ("id", id)->getDoubleAttribute ("value"), defaultOf (p)) << id;
        }
    }

    TEST_F (DamagedStateTest, TextThatIsNotUtf8ChangesNothing)
    {
        processor.parameterState.getParameter ("mix")->setValueNotifyingHost (0.8f);
        // Reference bytes, taken after mix has left its default, so a fall back to defaults would
        // show as a difference too.
        const auto before = stateOf (processor);

        // Lone continuation bytes, cut sequences, bytes that never occur,
        // and a code point beyond U+10FFFF, inside an otherwise good state.
        for (const char* bad : { "\x80", "\xc3", "\xe2\x82", "\xff\xfe", "\xf4\x90\x80\x80", "\xc3\x28\xa0\xa1" })
        {
            // The attribute is left open so that the bad bytes land inside its quotes. Apart from
            // them the text is well formed and carries a mix value that a partial load would
            // apply.
            const juce::String good ("<OvrexState><PARAM id=\"mix\" value=\"10\" name=\"");
            juce::MemoryOutputStream text;
            text << good;
            // Written as raw bytes, because a juce::String is meant to hold valid text and could
            // not be relied on to carry these through unchanged.
            text.write (bad, std::strlen (bad));
            text << "\"/></OvrexState>";

            juce::MemoryOutputStream blob;
            // Builds by hand the layout of AudioProcessor::copyXmlToBinary: magic number, text
            // length, text, closing zero. writeInt is little-endian, so the blob begins with the
            // bytes 56 43 32 21.
            blob.writeInt ((int) 0x21324356);
            // Counts the text alone, without the eight header bytes and the closing zero.
            blob.writeInt ((int) text.getDataSize());
            blob.write (text.getData(), text.getDataSize());
            blob.writeByte (0);
            load (processor, blob.getMemoryBlock());
            EXPECT_EQ (stateOf (processor), before) << juce::String::toHexString (bad, (int) std::strlen (bad));
        }
    }

    TEST_F (DamagedStateTest, OddTreesLoadSafely)
    {
        // Mixes entries without id or value, repeated ids, nested and foreign elements, an entity,
        // two roots and an unfinished tag. The loop does not say which are accepted: either
        // outcome passes as long as the parameters are in range and the next save is stable.
        const char* texts[] = {
            "<OvrexState><PARAM/><PARAM id=\"\"/><PARAM value=\"3\"/><PARAM id=\"mix\"/></OvrexState>",
            "<OvrexState><PARAM id=\"mix\" value=\"10\"/><PARAM id=\"mix\" value=\"90\"/></OvrexState>",
            "<OvrexState><PARAM id=\"mix\" value=\"10\"><PARAM id=\"rate\" value=\"1\"/></PARAM></OvrexState>",
            "<OvrexState><OTHER id=\"mix\" value=\"10\"/><PARAM id=\"7\" value=\"1\"/></OvrexState>",
            "<OvrexState><PARAM id=\"mix\" base64:value=\"AAAA\"/><PARAM id=\"rate\" value=\"5\" extra=\"1\"/></OvrexState>",
            "<OvrexState selectedPreset=\"abc\" editorWidth=\"-1e9\" effectPage=\"nan\">text<![CDATA[x]]></OvrexState>",
            "<OvrexState selectedPreset=\"99999999999\"/>",
            "<?xml version=\"1.0\"?><!DOCTYPE OvrexState [<!ENTITY a \"&#x4e;\">]><OvrexState><PARAM id=\"mix\" value=\"&a;\"/></OvrexState>",
            "<OvrexState><PARAM id=\"autoStutterTriplet\" value=\"1\"/><PARAM id=\"autoStutterDotted\" value=\"1e30\"/></OvrexState>",
            "<OvrexState><PARAM id=\"mix\" value=\"10\" id=\"rate\" value=\"4\"/><PARAM id=\"rate\" value=\"2\" value=\"5\"/></OvrexState>",
            "<OvrexState/><OvrexState/>",
            "<OvrexState><PARAM id=\"mix\" value=\"10\"",
        };

        for (const char* text : texts)
        {
            loadAndCheck (blobOf (text), text);

            // Whatever was loaded saves and loads back to the same bytes.
            const auto saved = stateOf (processor);
            // Loading and saving must settle after one round; otherwise a project would change a
            // little each time a host reopened it.
            load (processor, saved);
            EXPECT_EQ (stateOf (processor), saved) << text;
        }

        // An attribute given twice counts once, the first time.
        load (processor, blobOf ("<OvrexState><PARAM id=\"mix\" value=\"10\" id=\"rate\" value=\"4\"/>"
                                 "<PARAM id=\"rate\" value=\"2\" value=\"5\"/></OvrexState>"));
        // The first entry stays id mix with value 10, so its second pair never reaches rate; the
        // second entry then gives rate 2, not 5.
        EXPECT_EQ (processor.parameterState.getRawParameterValue ("mix")->load(), 10.0f);
        EXPECT_EQ (processor.parameterState.getRawParameterValue ("rate")->load(), 2.0f);

        // Huge and odd length fields on valid text.
        for (juce::uint32 length : { 0x7fffffffu, 0xffffffffu, 0x80000000u, 1u, 9u })
            loadAndCheck (blobWithLength ("<OvrexState><PARAM id=\"mix\" value=\"10\"/></OvrexState>", length),
                          "length " + juce::String ((juce::int64) length));
    }

    // One random change to a byte string.
    void mutate (juce::MemoryBlock& data, juce::Random& random)
    {
        // An earlier change may have emptied the block. nextInt needs a positive limit, so at is 0
        // then; otherwise it is a valid index from 0 to size - 1.
        const auto size = (int) data.getSize();
        const int at = size > 0 ? random.nextInt (size) : 0;
        // Valid only until the block is resized. The cases below that resize are done reading
        // through it by then.
        auto* bytes = static_cast<char*> (data.getData());

        switch (random.nextInt (7))
        {
            case 0: // flip a bit
                if (size > 0)
                    bytes[at] = (char) (bytes[at] ^ (1 << random.nextInt (8)));
                break;
            case 1: // a random byte
                if (size > 0)
                    bytes[at] = (char) random.nextInt (256);
                break;
            case 2: // cut
                // Keeps the bytes before at; with at 0 the block becomes empty, which the later
                // changes must cope with.
                data.setSize ((size_t) at);
                break;
            case 3: // drop a run
                // Removes 0 to 63 bytes. Where the run would pass the end, removeSection just
                // shortens the block to at.
                data.removeSection ((size_t) at, (size_t) random.nextInt (64));
                break;
            case 4: // insert random bytes
            {
                char extra[16];
                // From 1 to 16, which never exceeds the array.
                const int n = 1 + random.nextInt (16);
                for (int i = 0; i < n; ++i)
                    extra[i] = (char) random.nextInt (256);
                data.insert (extra, (size_t) n, (size_t) at);
                break;
            }
            case 5: // repeat a run
            {
                // Clamped to what is left: at 950 of 1000 bytes, n is at most 50. It is 0 only for
                // an empty block.
                const int n = juce::jmin (size - at, 1 + random.nextInt (200));
                if (n > 0)
                {
                    // Copied first, because insert reallocates the block while the run would still
                    // point into its old storage.
                    juce::MemoryBlock run (bytes + at, (size_t) n);
                    data.insert (run.getData(), run.getSize(), (size_t) at);
                }
                break;
            }
            default: // a token that looks like a number, or does not, in place of a digit
            {
                static const char* tokens[] = { "nan", "-inf", "1e999", "-1e38", "\"", "<", "&amp;", "\x80", "" };
                // Looks forward from at for the first digit; when there is none, the data stays as
                // it is.
                for (int i = at; i < size; ++i)
                    if (juce::CharacterFunctions::isDigit (bytes[i]))
                    {
                        const char* token = tokens[random.nextInt (juce::numElementsInArray (tokens))];
                        // One digit makes way for the token: value="10" hit at its 1 by "1e999"
                        // becomes "1e9990". With the empty token the digit simply disappears.
                        data.removeSection ((size_t) i, 1);
                        data.insert (token, std::strlen (token), (size_t) i);
                        // The search must stop here, since size and bytes no longer describe the
                        // edited block.
                        break;
                    }
                break;
            }
        }
    }

    TEST_F (DamagedStateTest, NamesThatCouldNotBeWrittenBackAreDropped)
    {
        // JUCE's parser takes names that begin with a digit, '-' or '.',
        // which its writer rejects; the rest of the state loads.
        load (processor, blobOf ("<OvrexState 1x=\"2\"><PARAM id=\"mix\" value=\"10\" -a=\"1\" -a=\"2\"/>"
                                 "<.PARAM id=\"rate\" value=\"1\"/><9><PARAM id=\"rate\" value=\"2\"/></9></OvrexState>"));
        // The attributes that cannot be written back must not cost the entry its proper value.
        EXPECT_EQ (processor.parameterState.getRawParameterValue ("mix")->load(), 10.0f);
        // Neither candidate for rate may count: one has an odd tag name, and the other sits inside
        // an element that is dropped with its contents.
        EXPECT_EQ (processor.parameterState.getRawParameterValue ("rate")->load(),
                   defaultOf (*processor.parameterState.getParameter ("rate")));

        const auto saved = textOf (stateOf (processor));
        for (const char* name : { "1x=", "-a=", "<.PARAM", "<9" })
            EXPECT_FALSE (saved.contains (name)) << name;
    }

    TEST_F (DamagedStateTest, RandomlyDamagedStatesLoadSafely)
    {
        setRandomValues();
        const auto valid = stateOf (processor);

        for (int i = 0; i < 2000; ++i)
        {
            // Starts from the intact state each time, so damage does not pile up over the rounds.
            // The processor is not reset and carries on from the previous load.
            auto data = valid;
            // One to four changes on top of each other, which gives combinations such as a
            // repeated run that is then cut.
            const int changes = 1 + random.nextInt (4);
            for (int c = 0; c < changes; ++c)
                mutate (data, random);

            loadAndCheck (data, "mutation " + juce::String (i));
            if (HasFatalFailure())
                return;
        }

        // Pure noise, with and without our header.
        for (int i = 0; i < 300; ++i)
        {
            juce::MemoryBlock noise ((size_t) random.nextInt (600));
            random.fillBitsRandomly (noise.getData(), noise.getSize());
            // Eight bytes are the magic number and the length. Shorter noise stays bare, as does
            // every odd round.
            if (i % 2 == 0 && noise.getSize() >= 8)
            {
                // The same four bytes, in the same order, that writeInt produces for the magic
                // number. The length after them stays random, so the reader gets past its first
                // check with a nonsense length.
                static_cast<juce::uint8*> (noise.getData())[0] = 0x56;
                static_cast<juce::uint8*> (noise.getData())[1] = 0x43;
                static_cast<juce::uint8*> (noise.getData())[2] = 0x32;
                static_cast<juce::uint8*> (noise.getData())[3] = 0x21;
            }
            loadAndCheck (noise, "noise " + juce::String (i));
            if (HasFatalFailure())
                return;
        }
    }

    juce::String repeated (juce::StringRef text, int times) { return juce::String::repeatedString (text, times); }

    // n attributes " a0=\"1\" a1=\"1\" ...", none of them ours.
    juce::String attributes (int n)
    {
        juce::String text;
        for (int i = 0; i < n; ++i)
            text << " a" << i << "=\"1\"";
        return text;
    }

    // A DOCTYPE of entities, each the one before ten times over: the last of
    // n levels stands for 10^(n - 1) copies of "lol".
    juce::String entityLevels (int levels)
    {
        // With one level the loop adds nothing and e0 is the only entity. With nine the last is
        // e8, which stands for 10^8 copies of "lol", or 300 million characters, from a very short
        // text.
        juce::String declarations = "<!ENTITY e0 \"lol\">";
        for (int level = 1; level < levels; ++level)
            declarations << "<!ENTITY e" << level << " \"" << repeated ("&e" + juce::String (level - 1) + ";", 10)
                         << "\">";
        // Ends before the root element, which the caller appends along with its reference to the
        // last entity.
        return "<?xml version=\"1.0\"?><!DOCTYPE OvrexState [" + declarations + "]>";
    }

    // States made to crash, stall or swell a reader (deep nesting, entities,
    // size, truncation) are refused as a whole, like any damaged state: the
    // current state stays. Quickly, under AddressSanitizer too, where the
    // deep ones overflowed the stack and the entities grew without end.
    TEST_F (DamagedStateTest, HostileStatesAreRefusedQuickly)
    {
        setRandomValues();
        const auto valid = stateOf (processor);
        const auto validText = textOf (valid);
        // All that follows the root's tag name in a valid state: its attributes, children and
        // closing tag. Text placed before it becomes extra attributes of an otherwise good root.
        const auto body = validText.fromFirstOccurrenceOf ("<OvrexState", false, false);

        // Mild cases, such as 40 nested elements or one three-letter entity, must be refused too.
        // The 1 MB case with references is under 1,048,576 bytes as it arrives: 20,000 + 1,000,000
        // + 256 * 5 = 1,021,280 before the body. Written again, each '>' takes four bytes, which
        // adds 60,000 and takes it past the limit.
        const struct
        {
            const char* what;
            juce::MemoryBlock blob;
        } states[] = {
            { "30,000 nested elements, never closed (210 kB)",
              blobOf ("<OvrexState>" + repeated ("<PARAM>", 30000)) },
            { "2,000 nested elements, closed",
              blobOf ("<OvrexState>" + repeated ("<PARAM>", 2000) + repeated ("</PARAM>", 2000) + "</OvrexState>") },
            { "40 nested elements, closed",
              blobOf ("<OvrexState>" + repeated ("<a>", 40) + repeated ("</a>", 40) + "</OvrexState>") },
            { "a recursive entity, used ten times",
              blobOf ("<!DOCTYPE OvrexState [<!ENTITY x \"Q&x;\">]><OvrexState editorWidth=\"" + repeated ("&x;", 10)
                      + "\"/>") },
            { "entities each the one before ten times over, nine levels",
              blobOf (entityLevels (9) + "<OvrexState editorWidth=\"&e8;\"/>") },
            { "one entity", blobOf (entityLevels (1) + "<OvrexState selectedUserPreset=\"&e0;\"" + body) },
            { "1,000 attributes on the root", blobOf ("<OvrexState" + attributes (1000) + body) },
            { "a state larger than 1 MB",
              blobOf ("<OvrexState selectedUserPreset=\"" + repeated ("x", 1100 * 1024) + "\"" + body) },
            { "one attribute of 200,000 character references (1 MB)",
              blobOf ("<OvrexState selectedUserPreset=\"" + repeated ("&amp;", 200 * 1000) + "\"" + body) },
            { "one attribute of 1 MB that ends in 256 character references, which written again passes 1 MB",
              blobOf ("<OvrexState selectedUserPreset=\"" + repeated (">", 20000) + repeated ("x", 1000 * 1000)
                      + repeated ("&amp;", 256) + "\"" + body) },
            { "text that written again would pass 1 MB: 300,000 '>' (0.3 MB), each written as \"&gt;\"",
              blobOf ("<OvrexState selectedUserPreset=\"" + repeated (">", 300 * 1000) + "\"" + body) },
            { "a state cut in half", juce::MemoryBlock (valid.getData(), valid.getSize() / 2) },
        };

        // Each of them that loaded would change the state: the first of a
        // repeated attribute counts.
        ASSERT_TRUE (body.contains ("selectedUserPreset=\"\""));

        for (const auto& state : states)
        {
            // Back to the valid state each time, so a blob that did get through cannot make the
            // ones after it fail as well.
            load (processor, valid);
            const auto started = std::chrono::steady_clock::now();
            load (processor, state.blob);
            // Times the hostile load alone; the reload before it and the save after it stay
            // outside.
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;

            EXPECT_EQ (stateOf (processor), valid) << state.what;
            // A wide bound, meant to catch a stall or runaway growth on slow instrumented builds
            // rather than to measure speed.
            EXPECT_LT (took.count(), 3.0) << state.what;
        }
    }

    TEST_F (DamagedStateTest, RestoringAStateBringsBackEverySavedValue)
    {
        setRandomValues();
        const auto saved = stateOf (processor);

        // Filled in the order of parameters(), so index i here belongs to all[i] below.
        std::vector<float> savedValues;
        for (auto* p : parameters())
            savedValues.push_back (plain (*p));

        // Saving twice in a row gives the same bytes.
        EXPECT_EQ (stateOf (processor), saved);

        auto all = parameters();
        for (size_t i = 0; i < all.size(); ++i)
        {
            auto& p = *all[i];
            if (isRetiredEffect (p.paramID)) // never saved: they keep what they have
                continue;

            // Move this parameter elsewhere, restore, read back.
            float other = savedValues[i];
            // A stepped parameter may land on its old value again. A switch does so about every
            // second time, so twenty tries in a row fail about once in a million.
            for (int attempt = 0; attempt < 20 && other == savedValues[i]; ++attempt)
            {
                p.setValueNotifyingHost (random.nextFloat());
                other = plain (p);
            }
            // If the parameter had not moved, reading back the saved value would prove nothing.
            ASSERT_NE (other, savedValues[i]) << p.paramID;

            load (processor, saved);
            // Retired follow parameters were given random values too, yet must come back at their
            // defaults while the saved bytes below still match.
            const float expected = isRetiredFollow (p.paramID) ? defaultOf (p) : savedValues[i];
            // Exact comparison on purpose: the text of the state has to carry enough digits to
            // give back the same float.
            EXPECT_EQ (plain (p), expected) << p.paramID;
        }

        EXPECT_EQ (stateOf (processor), saved);

        // A processor that never held these values saves the same bytes
        // once it has loaded them.
        OvrexAudioProcessor fresh;
        // The new processor has its retired effects at their defaults while the first one holds
        // random values for them, so equal bytes also show that these stay out of the state.
        load (fresh, saved);
        EXPECT_EQ (stateOf (fresh), saved);
    }
} // namespace
} // namespace ovrex
