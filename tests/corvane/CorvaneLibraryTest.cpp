/*
 * Checks how the Corvane binding loads the service module from a folder. Every entry variable of
 * the CVN_ENTRIES list is set from the module, and the service is told about the host through
 * SetApplicationHandle and then SetCorvanePath. UnloadCorvaneLibrary clears all of it. A load
 * never throws out: an absent required entry, a throw during set-up, or a folder with no module
 * leaves the service not loaded, every entry null and the reason in platform::LastModuleError.
 * Complete, NoCreatePalette and NoOptional are folders, each holding a CorvaneLib.dll, and
 * TearDown unloads and checks the complete fake is unmapped.
 */
#include "corvane/CorvaneLibrary.h"

#include "FakeCorvaneLib.h"

#include <cstring>
#include <map>
#include <ostream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using fake_cvn::FakeCorvaneModule;
using testing::Contains;
using testing::ElementsAre;
using testing::Field;

namespace {

const std::string Complete = TAVREL_FAKE_CORVANE_COMPLETE;
const std::string NoCreatePalette = TAVREL_FAKE_CORVANE_NO_CREATE_PALETTE;
const std::string NoOptional = TAVREL_FAKE_CORVANE_NO_OPTIONAL;

// One entry variable of the binding, as the service's entry list names it.
struct EntryValue {
    std::string name; // the exported name
    bool required;
    void* value;
    bool operator==(const EntryValue&) const = default;
};
void PrintTo(const EntryValue& e, std::ostream* out) { *out << e.name << " = " << e.value; }

std::vector<EntryValue> EntryValues() {
    std::vector<EntryValue> values;
// CVN_ENTRIES calls the macro once per entry with its name and required flag. The variable read is
// CorvaneLibrary followed by the name, the same as its exported name.
#define TAVREL_TEST_COLLECT(Name, Required)                                                 \
    values.push_back({"CorvaneLibrary" #Name, Required != 0, reinterpret_cast<void*>(CorvaneLibrary##Name)});
    CVN_ENTRIES(TAVREL_TEST_COLLECT)
#undef TAVREL_TEST_COLLECT
    return values;
}

// The entries still set, by name; empty when none is.
std::vector<std::string> EntriesSet() {
    std::vector<std::string> set;
    for (const EntryValue& e : EntryValues())
        if (e.value) set.push_back(e.name);
    return set;
}

class CorvaneLoader : public testing::Test {
protected:
    void TearDown() override {
        UnloadCorvaneLibrary();
        EXPECT_FALSE(FakeCorvaneModule::Mapped(Complete + "CorvaneLib.dll"));
    }
};

TEST_F(CorvaneLoader, LoadsEveryEntryAndTellsTheServiceAboutTheHost) {
    // The test maps the fake itself to reach its call record. Release then drops that reference,
    // so after the load only the binding holds the module.
    FakeCorvaneModule fake(Complete + "CorvaneLib.dll");
    ASSERT_TRUE(fake.Loaded());
    LoadCorvaneLibrary(Complete);
    fake.Release();

    ASSERT_TRUE(CorvaneLibraryLoaded());
    for (const EntryValue& e : EntryValues()) EXPECT_NE(e.value, nullptr) << e.name;
    // When the module exports GetAPIProperty, the binding uses the module's entry rather than its
    // default. Refresh is the module's own export.
    EXPECT_NE(reinterpret_cast<void*>(CorvaneLibraryGetAPIProperty),
              reinterpret_cast<void*>(&DefaultGetAPIProperty));
    EXPECT_EQ(reinterpret_cast<void*>(CorvaneLibraryRefresh),
              platform::GetModuleEntry(CorvaneLibHandle, "CorvaneLibraryRefresh"));
    // Loading calls exactly two entries: SetApplicationHandle, then SetCorvanePath with the
    // folder.
    ASSERT_EQ(fake->calls.size(), 2u);
    EXPECT_EQ(fake->calls[0].name, "SetApplicationHandle");
    EXPECT_EQ(fake->calls[1].Text(), "SetCorvanePath " + Complete);

    // A second load, whatever the folder, changes nothing and calls nothing.
    const std::vector<EntryValue> before = EntryValues();
    const platform::ModuleHandle handle = CorvaneLibHandle;
    LoadCorvaneLibrary(NoOptional);
    LoadCorvaneLibrary(Complete);
    EXPECT_EQ(CorvaneLibHandle, handle);
    EXPECT_EQ(EntryValues(), before);
    EXPECT_EQ(fake->calls.size(), 2u);
    // The second folder's module is never mapped at all.
    EXPECT_FALSE(FakeCorvaneModule::Mapped(NoOptional + "CorvaneLib.dll"));

    UnloadCorvaneLibrary();
    EXPECT_FALSE(CorvaneLibraryLoaded());
    EXPECT_THAT(EntriesSet(), ElementsAre());
    EXPECT_FALSE(FakeCorvaneModule::Mapped(Complete + "CorvaneLib.dll"));
    UnloadCorvaneLibrary(); // nothing left to free
}

// The optional entries with a stand-in of the binding's own; every other optional one is none
// when the service lacks it.
const std::map<std::string, void*> Fallbacks = {
    {"CorvaneLibraryGetAPIProperty", reinterpret_cast<void*>(&DefaultGetAPIProperty)},
};

// Every optional entry of the service's list, lacking in the service, is its stand-in or
// none; every required one is the service's.
TEST_F(CorvaneLoader, ServiceWithoutOptionalEntriesGetsTheFallbacks) {
    LoadCorvaneLibrary(NoOptional);
    ASSERT_TRUE(CorvaneLibraryLoaded());
    int optional = 0;
    for (const EntryValue& e : EntryValues()) {
        void* exported = platform::GetModuleEntry(CorvaneLibHandle, e.name.c_str());
        if (e.required) {
            EXPECT_NE(e.value, nullptr) << e.name;
            EXPECT_EQ(e.value, exported) << e.name;
            continue;
        }
        ++optional;
        EXPECT_EQ(exported, nullptr) << "the fake without optional entries has " << e.name;
        const auto fallback = Fallbacks.find(e.name);
        EXPECT_EQ(e.value, fallback == Fallbacks.end() ? nullptr : fallback->second) << e.name;
    }
    // At least one optional entry must exist, or the loop above checked nothing. The next loop
    // checks that every fallback's name is still an entry of the list.
    EXPECT_GT(optional, 0);
    for (const auto& [name, fallback] : Fallbacks)
        EXPECT_THAT(EntryValues(), Contains(Field(&EntryValue::name, name))) << name << " is no entry of the list";
    UnloadCorvaneLibrary();
    EXPECT_FALSE(FakeCorvaneModule::Mapped(NoOptional + "CorvaneLib.dll"));
}

// The fake without CreatePaletteForm maps but lacks a required entry. The load fails quietly,
// names the entry in LastModuleError, calls nothing in the service and keeps no reference, so
// Release unmaps it.
TEST_F(CorvaneLoader, MissingRequiredEntryGivesTheServiceUpSilently) {
    const std::string path = NoCreatePalette + "CorvaneLib.dll";
    FakeCorvaneModule fake(path);
    ASSERT_TRUE(fake.Loaded());
    EXPECT_NO_THROW(LoadCorvaneLibrary(NoCreatePalette));

    EXPECT_FALSE(CorvaneLibraryLoaded());
    EXPECT_THAT(EntriesSet(), ElementsAre());
    EXPECT_TRUE(fake->calls.empty()); // neither the application handle nor the folder
    EXPECT_NE(platform::LastModuleError().find("CorvaneLibraryCreatePaletteForm"), std::string::npos)
        << "the reason names the missing entry: " << platform::LastModuleError();
    fake.Release();
    EXPECT_FALSE(FakeCorvaneModule::Mapped(path)); // the binding kept no reference

    UnloadCorvaneLibrary(); // nothing is freed twice
    // The binding can still load a sound service afterwards.
    LoadCorvaneLibrary(Complete);
    EXPECT_TRUE(CorvaneLibraryLoaded());
}

// For a throw in each set-up call, the load gives the service up and clears the entries. The
// failing call is the last recorded, and LastModuleError names CorvaneLib.dll and the fake's
// message.
TEST_F(CorvaneLoader, ServiceThatFailsWhileBeingToldAboutTheHostIsGivenUp) {
    for (const char* failing : {"SetApplicationHandle", "SetCorvanePath"}) {
        SCOPED_TRACE(failing);
        FakeCorvaneModule fake(Complete + "CorvaneLib.dll");
        ASSERT_TRUE(fake.Loaded());
        fake->throwIn = failing;
        EXPECT_NO_THROW(LoadCorvaneLibrary(Complete));
        EXPECT_FALSE(CorvaneLibraryLoaded());
        EXPECT_THAT(EntriesSet(), ElementsAre());
        EXPECT_EQ(fake->calls.back().name, failing);
        EXPECT_EQ(platform::LastModuleError(),
                  std::string("CorvaneLib.dll failed while being set up: fake failure in ") + failing);
    }
}

TEST_F(CorvaneLoader, UnloadableFoldersLeaveTheServiceNotLoaded) {
    // The cases are a folder with no module, the complete folder without its last character (so
    // the file name glues onto it), and an empty folder. Each leaves the service not loaded, and
    // the error names folder plus CorvaneLib.dll as the path tried.
    std::string glued = Complete;
    glued.pop_back(); // no trailing separator: ".../completeCorvaneLib.dll"
    for (const std::string& folder : {std::string("/nonexistent/"), glued, std::string()}) {
        SCOPED_TRACE(folder);
        EXPECT_NO_THROW(LoadCorvaneLibrary(folder));
        EXPECT_FALSE(CorvaneLibraryLoaded());
        EXPECT_THAT(EntriesSet(), ElementsAre());
        EXPECT_NE(platform::LastModuleError().find(folder + "CorvaneLib.dll"), std::string::npos)
            << platform::LastModuleError();
    }
}

// GetCorvaneProc gives the export for a known name. An unknown name, or one that differs only in
// case, raises ECorvaneError with the message exactly as written.
TEST_F(CorvaneLoader, GetCorvaneProcNamesTheMissingEntry) {
    LoadCorvaneLibrary(Complete);
    ASSERT_TRUE(CorvaneLibraryLoaded());
    EXPECT_EQ(GetCorvaneProc("CorvaneLibraryOpenLibrary"),
              reinterpret_cast<void*>(CorvaneLibraryOpenLibrary));
    for (const char* name : {"CorvaneLibraryNoSuchEntry", "corvanelibraryopenlibrary"}) {
        try {
            GetCorvaneProc(name);
            ADD_FAILURE() << name;
        } catch (const ECorvaneError& e) {
            EXPECT_EQ(e.Message(), std::string("Cannt load proc ") + name + " : in CorvaneLib.dll!");
        }
    }
}

// Each case is a buffer size, the expected result and the expected first byte. A size of 0 or less
// gives 1 and writes nothing; a positive size gives 0 and writes only a zero into buffer[0]. The
// other three bytes stay yzw in every case.
TEST(DefaultGetAPIProperty, WritesAnEmptyTextOnlyWhenThereIsRoom) {
    struct Case {
        int32_t size;
        int32_t result;
        char first;
    } cases[] = {{0, 1, 'x'}, {-1, 1, 'x'}, {INT32_MIN, 1, 'x'}, {1, 0, '\0'}, {16, 0, '\0'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        char buffer[4] = {'x', 'y', 'z', 'w'};
        EXPECT_EQ(DefaultGetAPIProperty(123, buffer, c.size), c.result);
        EXPECT_EQ(buffer[0], c.first);
        EXPECT_EQ(std::memcmp(buffer + 1, "yzw", 3), 0);
    }
}

} // namespace
