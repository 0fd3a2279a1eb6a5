/*
 * Tests for a JSON-file-backed key-value store and the typed settings store built on it.
 * UserDefaults reads one file, converts stored values for typed reads, keeps registered defaults
 * only in memory, and writes the file on each change; the tests read the file straight after a
 * setter to check this. AppSettingsStore reads and writes "settings."-prefixed keys through a
 * UserDefaults, falls back to its defaults for unknown raw values, clamps opacity on assignment,
 * writes on every assignment, and fires a change signal only when the held value differs.
 */
#include "TarnwickApp/Settings/AppSettingsStore.h"
#include "TarnwickApp/Settings/UserDefaults.h"

#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <clocale>
#include <cmath>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// A missing file reads as a null json, which compares unequal to any expected object; a file that
// is not valid JSON makes parse throw and fails the test.
json storedFile(const fs::path& file) {
    if (!fs::exists(file)) return json();
    return json::parse(readFile(file));
}

// Connects to every change signal of one store and counts emissions; the opacity handler reads the
// store inside the signal, so it records the value held at the moment each signal fires. The
// lambdas capture this, so the object must stay where it was built while the store can emit.
struct SignalCounts {
    int appearance = 0, opacity = 0, badge = 0, accent = 0, confirm = 0;
    std::vector<double> opacities;
    explicit SignalCounts(AppSettingsStore& store) {
        store.signal_appearance_changed().connect([this] { ++appearance; });
        store.signal_sidebarOpacity_changed().connect([this, &store] {
            ++opacity;
            opacities.push_back(store.sidebarOpacity());
        });
        store.signal_showVersionBadge_changed().connect([this] { ++badge; });
        store.signal_accent_changed().connect([this] { ++accent; });
        store.signal_confirmLargeEdits_changed().connect([this] { ++confirm; });
    }
};

} // namespace

// Strings come from numbers and booleans too, but not from lists or null. Doubles parse text
// without regard to locale and give 0 for words or missing keys. Bools take "YES", " +true", "007"
// and any nonzero number as true.
TEST(UserDefaults, TypedReadsConvertLikeThePlatformsPreferences) {
    TemporaryFolder folder;
    fs::path file = folder.write("defaults.json", R"({
        "text": "0.25", "yes": "YES", "true": " +true", "digit": "007", "zero": "0", "word": "no",
        "number": 3, "fraction": 0.5, "flag": true, "list": [1], "null": null
    })");
    UserDefaults defaults(file);
    EXPECT_EQ(defaults.string("text"), "0.25");
    EXPECT_EQ(defaults.string("number"), "3");
    EXPECT_EQ(defaults.string("fraction"), "0.5");
    EXPECT_EQ(defaults.string("flag"), "1");
    EXPECT_EQ(defaults.string("list"), std::nullopt);
    EXPECT_EQ(defaults.string("null"), std::nullopt);
    EXPECT_EQ(defaults.string("missing"), std::nullopt);

    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // a decimal comma must not change the reading
    EXPECT_DOUBLE_EQ(defaults.doubleValue("text"), 0.25);
    // Restores the C locale so later reads and other tests in this process see the usual decimal
    // point.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_DOUBLE_EQ(defaults.doubleValue("fraction"), 0.5);
    EXPECT_DOUBLE_EQ(defaults.doubleValue("flag"), 1.0);
    EXPECT_DOUBLE_EQ(defaults.doubleValue("word"), 0.0);
    EXPECT_DOUBLE_EQ(defaults.doubleValue("missing"), 0.0);

    for (const char* key : {"yes", "true", "digit", "number", "fraction", "flag"}) EXPECT_TRUE(defaults.boolValue(key)) << key;
    for (const char* key : {"zero", "word", "list", "missing"}) EXPECT_FALSE(defaults.boolValue(key)) << key;
}

// The file sits in folders that do not exist yet; it appears only on the first setter, so the
// store makes its parent folders then.
TEST(UserDefaults, RegisteredValuesAnswerButAreNeverWritten) {
    TemporaryFolder folder;
    fs::path file = folder.path() / "config" / "tarnwick" / "defaults.json";
    {
        UserDefaults defaults(file);
        defaults.registerDefaults({{"a", "registered"}, {"b", 2}});
        EXPECT_EQ(defaults.string("a"), "registered");
        EXPECT_FALSE(fs::exists(file));
        defaults.setString("a", "stored");
        // Data is stored as the exact string, so the JSON escape "\\/" survives unchanged rather
        // than being normalised.
        defaults.setData("blob", "[\"\\/x\"]");
        EXPECT_EQ(defaults.string("a"), "stored");
        EXPECT_EQ(storedFile(file), (json{{"a", "stored"}, {"blob", "[\"\\/x\"]"}}));
        // Removing a stored key uncovers the registered value again.
        defaults.removeObject("a");
        EXPECT_EQ(defaults.string("a"), "registered");
    }
    // Registered values live only in the instance that registered them: a fresh reader sees "a" as
    // absent, since it was removed from the file.
    UserDefaults reread(file);
    EXPECT_EQ(reread.data("blob"), "[\"\\/x\"]");
    EXPECT_EQ(reread.object("a"), std::nullopt);

    // A file that is not a JSON object starts empty and is replaced by the first change.
    fs::path broken = folder.write("broken.json", "[1, 2");
    UserDefaults recovered(broken);
    // The unreadable "[1, 2" is dropped rather than kept, so the first change writes an object
    // holding only "x".
    EXPECT_TRUE(recovered.storedValues().empty());
    recovered.setBool("x", false);
    EXPECT_EQ(storedFile(broken), (json{{"x", false}}));
}

// Reading the defaults (system, 0.85, badge shown, sky, confirm on) must not create the file.
TEST(AppSettingsStore, FirstStartUsesTheDefaultsAndWritesNothing) {
    TemporaryFolder folder;
    fs::path file = folder.path() / "defaults.json";
    UserDefaults defaults(file);
    AppSettingsStore store(defaults);
    EXPECT_EQ(store.appearance(), AppearancePreference::system);
    EXPECT_DOUBLE_EQ(store.sidebarOpacity(), 0.85);
    EXPECT_TRUE(store.showVersionBadge());
    EXPECT_EQ(store.accent(), AccentChoice::sky);
    EXPECT_TRUE(store.confirmLargeEdits());
    EXPECT_FALSE(fs::exists(file));

    store.setAppearance(AppearancePreference::dark);
    store.setAccent(AccentChoice::peach);
    store.setShowVersionBadge(false);
    store.setConfirmLargeEdits(false);
    store.setSidebarOpacity(0.6);
    // Appearance and accent are stored as their lower-case raw names, the other settings as JSON
    // booleans and numbers.
    EXPECT_EQ(storedFile(file), (json{{"settings.appearance", "dark"},
                                      {"settings.accent", "peach"},
                                      {"settings.showVersionBadge", false},
                                      {"settings.confirmLargeEdits", false},
                                      {"settings.sidebarOpacity", 0.6}}));

    UserDefaults again(file);
    AppSettingsStore restarted(again);
    EXPECT_EQ(restarted.appearance(), AppearancePreference::dark);
    EXPECT_EQ(restarted.accent(), AccentChoice::peach);
    EXPECT_FALSE(restarted.showVersionBadge());
    EXPECT_FALSE(restarted.confirmLargeEdits());
    EXPECT_DOUBLE_EQ(restarted.sidebarOpacity(), 0.6);
}

// Raw values are case-sensitive, so "Dark" and the unknown "mint" fall back to the defaults; an
// opacity of 0.1 loads unclamped, and loading leaves the file byte for byte as it was.
TEST(AppSettingsStore, StoredValuesLoadAsTheyAreWithoutRewriting) {
    TemporaryFolder folder;
    const std::string contents =
        R"({"settings.appearance": "Dark", "settings.accent": "mint", "settings.sidebarOpacity": 0.1})";
    fs::path file = folder.write("defaults.json", contents);
    UserDefaults defaults(file);
    AppSettingsStore store(defaults);
    EXPECT_EQ(store.appearance(), AppearancePreference::system);
    EXPECT_EQ(store.accent(), AccentChoice::sky);
    EXPECT_DOUBLE_EQ(store.sidebarOpacity(), 0.1);
    EXPECT_EQ(readFile(file), contents);

    // Assigning that same 0.1 goes through the clamp, so 0.4 is both kept and written.
    store.setSidebarOpacity(0.1);
    EXPECT_DOUBLE_EQ(store.sidebarOpacity(), 0.4);
    EXPECT_EQ(storedFile(file)["settings.sidebarOpacity"], 0.4);
}

TEST(AppSettingsStore, OpacityIsClampedAndOnlyTheClampedValueIsWritten) {
    TemporaryFolder folder;
    fs::path file = folder.path() / "defaults.json";
    UserDefaults defaults(file);
    AppSettingsStore store(defaults);
    struct Case {
        double assigned, kept;
    } cases[] = {{1.5, 1.0}, {0.4, 0.4}, {1.0, 1.0}, {0.39, 0.4}, {-3, 0.4}, {NAN, 1.0}, {0.7, 0.7}};
    for (const auto& c : cases) {
        store.setSidebarOpacity(c.assigned);
        EXPECT_DOUBLE_EQ(store.sidebarOpacity(), c.kept) << c.assigned;
        EXPECT_EQ(storedFile(file)["settings.sidebarOpacity"], c.kept) << c.assigned;
    }

    // Built after the loop, so only later changes count; the last case left the opacity at 0.7.
    SignalCounts counts(store);
    store.setSidebarOpacity(2.0); // 0.7 -> 2.0 -> 1.0: two changes, each reported
    EXPECT_EQ(counts.opacities, (std::vector<double>{2.0, 1.0}));
    store.setSidebarOpacity(1.0);
    EXPECT_EQ(counts.opacity, 2) << "an equal value is written again but reports no change";
}

// Each setter writes even when the value is unchanged, yet no signal fires for an equal value.
TEST(AppSettingsStore, AssigningTheCurrentValueWritesButReportsNothing) {
    TemporaryFolder folder;
    fs::path file = folder.path() / "defaults.json";
    UserDefaults defaults(file);
    AppSettingsStore store(defaults);
    SignalCounts counts(store);

    store.setAppearance(AppearancePreference::system);
    store.setAccent(AccentChoice::sky);
    store.setShowVersionBadge(true);
    store.setConfirmLargeEdits(true);
    store.setSidebarOpacity(0.85);
    EXPECT_EQ(counts.appearance + counts.accent + counts.badge + counts.confirm + counts.opacity, 0);
    // All five keys are in the file even though no value changed.
    EXPECT_EQ(storedFile(file).size(), 5u);

    store.setAppearance(AppearancePreference::light);
    store.setAccent(AccentChoice::graphite);
    store.setShowVersionBadge(false);
    store.setConfirmLargeEdits(false);
    EXPECT_EQ(counts.appearance, 1);
    EXPECT_EQ(counts.accent, 1);
    EXPECT_EQ(counts.badge, 1);
    EXPECT_EQ(counts.confirm, 1);
}

// Parsing raw names is case-sensitive; allCases lists the accents in the order sky, leaf,
// lavender, peach, graphite, and colours are RGBA with components from 0 to 1.
TEST(AppSettingsStore, ChoicesHaveTheirRawValuesTitlesAndColours) {
    EXPECT_EQ(appearancePreference("dark"), AppearancePreference::dark);
    EXPECT_EQ(appearancePreference("Dark"), std::nullopt);
    EXPECT_EQ(AppearancePreferences::title(AppearancePreference::system), "System");
    EXPECT_EQ(accentChoice("lavender"), AccentChoice::lavender);
    EXPECT_EQ(accentChoice("mint"), std::nullopt);
    std::vector<std::string_view> titles;
    for (auto accent : AccentChoices::allCases) titles.push_back(AccentChoices::title(accent));
    EXPECT_EQ(titles, (std::vector<std::string_view>{"Sky", "Leaf", "Lavender", "Peach", "Graphite"}));
    EXPECT_EQ(AccentChoices::color(AccentChoice::sky), Color::tarnwickSky());
    EXPECT_EQ(Color::tarnwickSky(), (Color{0.35, 0.72, 1.0, 1.0}));
    EXPECT_EQ(AccentChoices::color(AccentChoice::leaf), (Color{0.40, 0.78, 0.55, 1.0}));
}
