#include "core/OvrexAudioProcessor.h"

#include "support/StateBlobs.h"

#include <gtest/gtest.h>

#include <functional>

namespace ovrex
{
namespace
{
    using test::load;
    using test::stateOf;

    const juce::Identifier orderProperty { "favouritePresetOrder" };
    const juce::Identifier legacyProperty { "favouritePresets" };

    // A user preset's key as the app makes them: "U" and a 32-digit id, 34
    // bytes in the order with its separator.
    juce::String userKey (int n)
    {
        return PresetManager::userPresetKey (juce::String::toHexString (n).paddedLeft ('0', 32));
    }

    juce::String userKeys (int count, int first = 0)
    {
        juce::StringArray keys;
        for (int n = first; n < first + count; ++n)
            keys.add (userKey (n));
        return keys.joinIntoString ("|");
    }

    juce::String joined (const juce::String& a, const juce::String& b)
    {
        return a.isEmpty() || b.isEmpty() ? a + b : a + "|" + b;
    }

    class LargeSavedStateTest : public ::testing::Test
    {
    protected:
        juce::ScopedJuceInitialiser_GUI juce;
        OvrexAudioProcessor processor;

        juce::ValueTree& root() { return processor.parameterState.state; }

        // The state with this favourites order in place of its own.
        juce::ValueTree withOrder (const juce::String& order)
        {
            auto tree = root().createCopy();
            tree.setProperty (orderProperty, order, nullptr);
            return tree;
        }

        // The most user favourites that the state takes after the order's
        // first keys (found by bisection), their keys made by keysOf.
        int mostUserFavouritesAfter (const juce::String& first,
                                     std::function<juce::String (int count)> keysOf = [] (int n) { return userKeys (n); })
        {
            int fits = 0, tooMany = OvrexAudioProcessor::maxStateBytes / 34 + 1;

            while (tooMany - fits > 1)
            {
                const int count = (fits + tooMany) / 2;
                (processor.readsBackWhenSaved (withOrder (joined (first, keysOf (count)))) ? fits : tooMany) = count;
            }

            return fits;
        }

        // Every value the app writes, at the longest it writes it here: each
        // parameter at a value with many digits, the largest window, the last
        // page, and a selected user preset with an id of 251 digits (a file
        // name of 255 bytes).
        void widenWhatTheAppWrites()
        {
            juce::Random random (42);
            for (auto* parameter : processor.getParameters())
                parameter->setValueNotifyingHost (0.1f + 0.8f * random.nextFloat());

            root().setProperty ("editorWidth", 1375, nullptr);
            root().setProperty ("editorHeight", 950, nullptr);
            root().setProperty ("effectPage", 3, nullptr);
            root().setProperty ("selectedPreset", -1, nullptr);
            root().setProperty ("selectedUserPreset", juce::String::repeatedString ("a", 251), nullptr);
        }
    };

    // A state of 20,000 favourites (a large but real preset folder) is 685 KB:
    // each reads back into a fresh processor byte for byte, favourites and all.
    TEST_F (LargeSavedStateTest, StatesOfManyStarredUserPresetsReadBackIntoAFreshProcessor)
    {
        processor.parameterState.getParameter ("mix")->setValueNotifyingHost (0.3f);
        ASSERT_TRUE (processor.presetManager.setFavourite (7, true));
        const auto factoryOrder = root()[orderProperty].toString();

        for (const int count : { 0, 2000, 8000, 20000 })
        {
            root().setProperty (orderProperty, joined (factoryOrder, userKeys (count)), nullptr);
            const auto saved = stateOf (processor);
            EXPECT_GT (saved.getSize(), (size_t) (count * 34)) << count;

            OvrexAudioProcessor fresh;
            load (fresh, saved);
            EXPECT_EQ (stateOf (fresh), saved) << count;

            const auto keys = fresh.presetManager.getFavouritePresetKeys();
            ASSERT_EQ ((int) keys.size(), count + 1) << count;
            EXPECT_EQ (keys.front(), "F7") << count;
            if (count > 0)
            {
                EXPECT_EQ (keys.back(), userKey (count - 1)) << count;
            }
        }
    }

    // The app stops adding favourites where the reader would stop reading:
    // the last favourite that fits leaves a state within the reader's limit,
    // which reads back however long the app then writes every other value,
    // and one more is refused, both when starred and when loaded.
    TEST_F (LargeSavedStateTest, FavouritesStopWhereTheReaderStops)
    {
        const int most = mostUserFavouritesAfter ({});
        ASSERT_GT (most, 30000);

        root().setProperty (orderProperty, userKeys (most - 1), nullptr);
        EXPECT_TRUE (processor.presetManager.setFavouriteKey (userKey (most - 1), true));

        // One more is refused and changes nothing.
        const auto full = root().createCopy();
        EXPECT_FALSE (processor.presetManager.setFavouriteKey (userKey (most), true));
        EXPECT_TRUE (root().isEquivalentTo (full));

        // Filled while every value was short; written long afterwards.
        widenWhatTheAppWrites();
        const auto saved = stateOf (processor);
        EXPECT_LE (saved.getSize(), (size_t) OvrexAudioProcessor::maxStateBytes);
        EXPECT_GT (saved.getSize(), (size_t) OvrexAudioProcessor::maxStateBytes - 8 * 1024);

        OvrexAudioProcessor fresh;
        load (fresh, saved);
        EXPECT_EQ (stateOf (fresh), saved);
        EXPECT_EQ ((int) fresh.presetManager.getFavouritePresetKeys().size(), most);
        EXPECT_FALSE (fresh.presetManager.setFavouriteKey (userKey (most), true));

        // One fewer makes room for another.
        EXPECT_TRUE (fresh.presetManager.setFavouriteKey (userKey (0), false));
        EXPECT_TRUE (fresh.presetManager.setFavouriteKey (userKey (most), true));

        // A state that holds one more than the app adds is refused on load.
        root().setProperty (orderProperty, userKeys (most + 1), nullptr);
        OvrexAudioProcessor other;
        const auto before = stateOf (other);
        load (other, stateOf (processor));
        EXPECT_EQ (stateOf (other), before);
    }

    // A character of a file name that needs a reference when written (here
    // one not in ASCII) costs the reader more than its bytes: a state of
    // 700 KB takes fewer than 400 of them. The app stops there too.
    TEST_F (LargeSavedStateTest, FavouritesOfNamesWrittenWithReferencesStopWhereTheReaderStops)
    {
        const auto accented = [] (int n) { return PresetManager::userPresetKey (juce::String::fromUTF8 ("Caf\xc3\xa9 ") + juce::String (n)); };
        const auto accentedKeys = [&] (int count)
        {
            juce::StringArray keys;
            for (int n = 0; n < count; ++n)
                keys.add (accented (n));
            return keys.joinIntoString ("|");
        };

        const auto plain = userKeys (20000);
        const int most = mostUserFavouritesAfter (plain, accentedKeys);
        ASSERT_GT (most, 100);
        ASSERT_LT (most, 1000);

        root().setProperty (orderProperty, joined (plain, accentedKeys (most - 1)), nullptr);
        EXPECT_TRUE (processor.presetManager.setFavouriteKey (accented (most - 1), true));
        EXPECT_FALSE (processor.presetManager.setFavouriteKey (accented (most), true));

        widenWhatTheAppWrites();
        const auto saved = stateOf (processor);
        EXPECT_LT (saved.getSize(), (size_t) OvrexAudioProcessor::maxStateBytes - 200 * 1024);

        OvrexAudioProcessor fresh;
        load (fresh, saved);
        EXPECT_EQ (stateOf (fresh), saved);
        EXPECT_EQ ((int) fresh.presetManager.getFavouritePresetKeys().size(), 20000 + most);
    }

    // Removing a favourite writes the legacy list anew, an index for each
    // factory key of the order. A state whose order names factory presets in
    // many spellings ("F07", "F007", ...) under an empty legacy list would
    // grow past the reader's limit at the next removal, so it is refused
    // where the same order without factory presets is taken.
    TEST_F (LargeSavedStateTest, AStateThatARemovalWouldTakePastTheLimitIsRefused)
    {
        // 1,320 keys of 4 to 36 characters each way: indices 10..49 are
        // factory presets, 110..149 are none and never listed.
        juce::StringArray factorySpellings, otherSpellings;
        for (int length = 4; length <= 36; ++length)
        {
            for (int index = 10; index < 50; ++index)
            {
                factorySpellings.add ("F" + juce::String (index).paddedLeft ('0', length - 1));
                otherSpellings.add ("F" + juce::String (index + 100).paddedLeft ('0', length - 1));
            }
        }

        const auto others = otherSpellings.joinIntoString ("|");
        const auto factories = factorySpellings.joinIntoString ("|");
        ASSERT_EQ (others.length(), factories.length());

        const int most = mostUserFavouritesAfter (others);
        const auto stateWith = [&] (const juce::String& first)
        {
            root().setProperty (orderProperty, joined (first, userKeys (most)), nullptr);
            root().setProperty (legacyProperty, juce::String(), nullptr);
            return stateOf (processor);
        };

        const auto taken = stateWith (others);
        const auto refused = stateWith (factories);
        ASSERT_EQ (taken.getSize(), refused.getSize());

        OvrexAudioProcessor fresh;
        const auto before = stateOf (fresh);
        load (fresh, refused);
        EXPECT_EQ (stateOf (fresh), before);

        load (fresh, taken);
        EXPECT_EQ (stateOf (fresh), taken);
    }
} // namespace
} // namespace ovrex
