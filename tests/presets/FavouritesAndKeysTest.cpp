/*
 * Pins down the text keys that name factory and user presets, and the state properties that hold
 * the favourites and the selection. The key tests call static PresetManager functions and need no
 * processor. The others write raw values into the processor's state tree, call its preset manager,
 * and compare what it returns or leaves behind. Favourites live in two lists, a newer one of keys
 * separated by bars and an older one of factory indices separated by commas; reading prefers the
 * newer, and an accepted change writes both.
 */
#include "PresetTestHelpers.h"

#include <optional>
#include <vector>

namespace ovrex::test
{
namespace
{
    using Keys = std::vector<juce::String>;

    TEST (PresetKeys, FactoryKeys)
    {
        EXPECT_EQ (PresetManager::factoryPresetKey (7), "F7");
        EXPECT_EQ (PresetManager::factoryPresetKey (0), "F0");
        // Building a key does not check the range, so -1 and 101 still become text. Such keys are
        // sorted out later, when a key is parsed or a stored list is read.
        EXPECT_EQ (PresetManager::factoryPresetKey (-1), "F-1");
        EXPECT_EQ (PresetManager::factoryPresetKey (101), "F101");

        for (int index = 0; index <= 100; ++index)
            EXPECT_EQ (PresetManager::factoryPresetKey (index), "F" + juce::String (index));

        // Parsing takes a capital F followed by at least one digit and nothing else. Leading zeros
        // vanish, so "F007" gives 7. There is no upper limit at 100: "F150" gives 150, and a
        // number too large for an int stops at the largest int instead of wrapping.
        const std::pair<const char*, int> cases[] = {
            { "F0", 0 }, { "F100", 100 }, { "F150", 150 }, { "F007", 7 },
            { "F99999999999999999999", std::numeric_limits<int>::max() },
            { "F", -1 }, { "f3", -1 }, { "F3a", -1 }, { "F-1", -1 }, { "F+1", -1 }, { " F3", -1 },
            { "F 3", -1 }, { "F3 ", -1 }, { "U3", -1 }, { "", -1 },
        };

        for (const auto& [key, index] : cases)
        {
            EXPECT_EQ (PresetManager::factoryIndexFromKey (key), index) << key;
            EXPECT_EQ (PresetManager::isFactoryPresetKey (key), index >= 0) << key;
        }
    }

    TEST (PresetKeys, UserIds)
    {
        // Only the first character is taken off, so "UU" gives "U". An empty result has two
        // meanings: a bare "U" and a key that is no user key both give it.
        const std::pair<const char*, const char*> cases[] = {
            { "Uabc", "abc" }, { "U", "" }, { "UU", "U" }, { "F3", "" }, { "u3", "" }, { "", "" }, { " Uabc", "" },
        };

        for (const auto& [key, id] : cases)
            EXPECT_EQ (PresetManager::userIdFromKey (key), juce::String (id)) << key;
    }

    TEST (PresetKeys, UserKeysAreUPlusTheIdWhateverItsLength)
    {
        const auto uuid = juce::Uuid().toString();
        // With the U in front, the lengths 62, 63 and 64 become 63, 64 and 65. The last literal is
        // split after \x9c because the b and e that follow are hex digits and would be read as
        // part of the escape.
        const juce::String ids[] = { "", "a", uuid, juce::String::repeatedString ("x", 62),
                                     juce::String::repeatedString ("x", 63), juce::String::repeatedString ("x", 64),
                                     juce::String::repeatedString ("y", 300), juce::String::fromUTF8 ("\xc3\x9c" "ber \xe2\x82\xac") };

        for (const auto& id : ids)
        {
            const auto key = PresetManager::userPresetKey (id);
            EXPECT_EQ (key, "U" + id) << id;
            EXPECT_EQ (PresetManager::userIdFromKey (key), id) << id;
        }
    }

    class Favourites : public ProcessorTest
    {
    protected:
        // This manager reads and writes the same tree that root() returns, so stored text is what
        // its next call sees.
        PresetManager& presets() { return processor->presetManager; }

        // nullopt removes the property, as in a state saved before it existed.
        void store (std::optional<juce::String> order, std::optional<juce::String> legacy)
        {
            const auto put = [this] (const char* property, const std::optional<juce::String>& text)
            {
                // An empty string is stored as a property that exists, which the manager treats
                // differently from a missing one.
                if (text)
                    root().setProperty (property, *text, nullptr);
                else
                    root().removeProperty (property, nullptr);
            };

            put ("favouritePresetOrder", order);
            put ("favouritePresets", legacy);
        }

        // A missing property also reads as empty text here, so tests that need the difference ask
        // hasProperty.
        juce::String order() { return root()["favouritePresetOrder"].toString(); }
        juce::String legacy() { return root()["favouritePresets"].toString(); }
    };

    TEST_F (Favourites, ReadFromTheStoredLists)
    {
        struct Case
        {
            std::optional<juce::String> order;
            std::optional<juce::String> legacy;
            Keys expected;
        };

        // In the first row " F3 " is trimmed and kept, F50 and F101 are dropped, the second F3 is
        // a duplicate, and "x" and a bare "U" are no usable keys. Old entries are turned into
        // numbers and given new keys, so "007" becomes "F7", while a key "F007" in the newer list
        // keeps its spelling.
        const Case cases[] = {
            { " F3 |U9f2c|F50|F101|F3|x|U|F007", std::nullopt, { "F3", "U9f2c", "F007" } },
            { "", "3,4", {} },                                  // an empty order still wins over the legacy list
            { std::nullopt, "12, 3,50,abc,007,12,101", { "F12", "F3", "F7" } },
            { std::nullopt, std::nullopt, {} },
            { "F1||F2|", "", { "F1", "F2" } },
            { "Uabc|uabc|UABC|Uabc", "", { "Uabc", "UABC" } },  // case-sensitive, first occurrence wins
            { "F0|F100|F-1|F 4|\tF5\t", "", { "F0", "F100", "F5" } },
            { "F7|F007", "", { "F7", "F007" } },                // different texts, both kept as written
            { std::nullopt, "-3,+4, 5 ,,99999999999", { "F5" } },
            { std::nullopt, "50", {} },
        };

        for (const auto& c : cases)
        {
            store (c.order, c.legacy);
            EXPECT_EQ (presets().getFavouritePresetKeys(), c.expected) << c.order.value_or ("<none>") << " / "
                                                                         << c.legacy.value_or ("<none>");
            // Reading never writes.
            EXPECT_EQ (root().hasProperty ("favouritePresetOrder"), c.order.has_value());
        }
    }

    TEST_F (Favourites, MarkingAppendsAndUnmarkingRemovesWritingBothLists)
    {
        store ("", "");

        presets().setFavourite (7, true);
        presets().setFavouriteKey ("Uabc", true);
        presets().setFavourite (2, true);
        EXPECT_EQ (order(), "F7|Uabc|F2");
        // The older list can hold factory indices only, so the user key is left out and the order
        // of the others stays.
        EXPECT_EQ (legacy(), "7,2");

        presets().setFavourite (7, true); // already there: nothing moves
        EXPECT_EQ (order(), "F7|Uabc|F2");

        presets().setFavourite (7, false);
        EXPECT_EQ (order(), "Uabc|F2");
        EXPECT_EQ (legacy(), "2");

        presets().setFavouriteKey ("Uzzz", false); // not there: nothing changes
        EXPECT_EQ (order(), "Uabc|F2");

        EXPECT_EQ (presets().getFavouritePresetKeys(), (Keys { "Uabc", "F2" }));
        EXPECT_TRUE (presets().isFavourite (2));
        EXPECT_FALSE (presets().isFavourite (7));
        EXPECT_TRUE (presets().isUserFavourite ("abc"));
        EXPECT_FALSE (presets().isUserFavourite ("ABC"));

        presets().setFavouriteKey ("Uabc", false);
        presets().setFavourite (2, false);
        EXPECT_EQ (order(), "");
        EXPECT_EQ (legacy(), "");
    }

    TEST_F (Favourites, AnOlderStateIsRewrittenInTheNewFormOnTheFirstChange)
    {
        // The old list is converted before the new entry is appended: 5 and 9 become F5 and F9,
        // then F1 follows.
        store (std::nullopt, "5,9");
        presets().setFavourite (1, true);
        EXPECT_EQ (order(), "F5|F9|F1");
        EXPECT_EQ (legacy(), "5,9,1");

        // Both lists are written even when marking changes nothing.
        store (std::nullopt, " 9, 5");
        presets().setFavourite (5, true);
        EXPECT_EQ (order(), "F9|F5");
        EXPECT_EQ (legacy(), "9,5");
    }

    TEST_F (Favourites, KeysAreStoredUncheckedAndDroppedOnTheNextRead)
    {
        store ("F3", "3");

        presets().setFavouriteKey ("junk", true);
        EXPECT_EQ (order(), "F3|junk");
        // "junk" has no factory index, so it reaches the newer list only.
        EXPECT_EQ (legacy(), "3");

        presets().setFavouriteKey ("F150", true); // "junk" is read away first
        EXPECT_EQ (order(), "F3|F150");
        EXPECT_EQ (legacy(), "3,150");

        // The read before this change drops F150 as out of range. The new key keeps its zeros in
        // one list and becomes the number 7 in the other.
        presets().setFavouriteKey ("F007", true);
        EXPECT_EQ (order(), "F3|F007");
        EXPECT_EQ (legacy(), "3,7");
        EXPECT_EQ (presets().getFavouritePresetKeys(), (Keys { "F3", "F007" }));
    }

    TEST_F (Favourites, CleanAndIndicesOutsideTheTableAreNeverFavourites)
    {
        store (std::nullopt, "5,9");

        // A refused index writes nothing at all, unlike marking an existing favourite. Starting
        // without the newer list makes a stray write visible, because it would create that
        // property.
        for (const int index : { 50, -1, 101, std::numeric_limits<int>::min() })
            presets().setFavourite (index, true);

        EXPECT_FALSE (root().hasProperty ("favouritePresetOrder"));
        EXPECT_EQ (legacy(), "5,9");

        store ("F50|F3", "50,3");
        EXPECT_FALSE (presets().isFavourite (50));
        EXPECT_TRUE (presets().isFavourite (3));
        EXPECT_FALSE (presets().isFavourite (-1));
        EXPECT_FALSE (presets().isFavourite (101));
    }

    TEST_F (Favourites, SelectionReadsOnlyValidIndices)
    {
        const std::pair<juce::var, int> cases[] = {
            { 0, 0 }, { 100, 100 }, { 101, -1 }, { -5, -1 }, { "7", 7 }, { juce::var(), -1 },
        };

        for (const auto& [stored, expected] : cases)
        {
            // A void value stands for a missing property in this table.
            if (stored.isVoid())
                root().removeProperty ("selectedPreset", nullptr);
            else
                root().setProperty ("selectedPreset", stored, nullptr);

            EXPECT_EQ (presets().getSelectedPreset(), expected) << stored.toString();
        }

        root().removeProperty ("selectedUserPreset", nullptr);
        EXPECT_EQ (presets().getSelectedUserPresetId(), "");
        // The id comes back as stored, without a check that such a preset exists.
        root().setProperty ("selectedUserPreset", "anything at all", nullptr);
        EXPECT_EQ (presets().getSelectedUserPresetId(), "anything at all");

        root().setProperty ("selectedPreset", 12, nullptr);
        presets().clearSelectedPreset();
        // Clearing stores -1 and an empty string instead of removing the properties; isString
        // tells that empty string from a missing value.
        EXPECT_EQ (static_cast<int> (root()["selectedPreset"]), -1);
        EXPECT_TRUE (root()["selectedUserPreset"].isString());
        EXPECT_EQ (presets().getSelectedUserPresetId(), "");
    }
} // namespace
} // namespace ovrex::test
