#include "corvane/CorvaneLibrary.h"

#include "FakeCorvaneLib.h"

#include <cstring>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using fake_cvn::FakeCorvaneModule;
using testing::ElementsAre;

namespace {

const std::string Complete = TAVREL_FAKE_CORVANE_COMPLETE;
const std::string NoCreatePalette = TAVREL_FAKE_CORVANE_NO_CREATE_PALETTE;
const std::string NoOptional = TAVREL_FAKE_CORVANE_NO_OPTIONAL;

std::vector<void*> EntryValues() {
    std::vector<void*> values;
#define TAVREL_TEST_COLLECT(Name, Required)                                                 \
    values.push_back(reinterpret_cast<void*>(CorvaneLibrary##Name));
    CVN_ENTRIES(TAVREL_TEST_COLLECT)
#undef TAVREL_TEST_COLLECT
    return values;
}

bool NoEntrySet() {
    for (void* value : EntryValues())
        if (value) return false;
    return true;
}

class CorvaneLoader : public testing::Test {
protected:
    void TearDown() override {
        UnloadCorvaneLibrary();
        EXPECT_FALSE(FakeCorvaneModule::Mapped(Complete + "CorvaneLib.dll"));
    }
};

TEST_F(CorvaneLoader, LoadsEveryEntryAndTellsTheServiceAboutTheHost) {
    FakeCorvaneModule fake(Complete + "CorvaneLib.dll");
    ASSERT_TRUE(fake.Loaded());
    LoadCorvaneLibrary(Complete);
    fake.Release();

    ASSERT_TRUE(CorvaneLibraryLoaded());
    for (void* value : EntryValues()) EXPECT_NE(value, nullptr);
    EXPECT_NE(reinterpret_cast<void*>(CorvaneLibraryGetAPIProperty),
              reinterpret_cast<void*>(&DefaultGetAPIProperty));
    EXPECT_EQ(reinterpret_cast<void*>(CorvaneLibraryRefresh),
              platform::GetModuleEntry(CorvaneLibHandle, "CorvaneLibraryRefresh"));
    ASSERT_EQ(fake->calls.size(), 2u);
    EXPECT_EQ(fake->calls[0].name, "SetApplicationHandle");
    EXPECT_EQ(fake->calls[1].Text(), "SetCorvanePath " + Complete);

    // A second load, whatever the folder, changes nothing and calls nothing.
    const std::vector<void*> before = EntryValues();
    const platform::ModuleHandle handle = CorvaneLibHandle;
    LoadCorvaneLibrary(NoOptional);
    LoadCorvaneLibrary(Complete);
    EXPECT_EQ(CorvaneLibHandle, handle);
    EXPECT_EQ(EntryValues(), before);
    EXPECT_EQ(fake->calls.size(), 2u);
    EXPECT_FALSE(FakeCorvaneModule::Mapped(NoOptional + "CorvaneLib.dll"));

    UnloadCorvaneLibrary();
    EXPECT_FALSE(CorvaneLibraryLoaded());
    EXPECT_TRUE(NoEntrySet());
    EXPECT_FALSE(FakeCorvaneModule::Mapped(Complete + "CorvaneLib.dll"));
    UnloadCorvaneLibrary(); // nothing left to free
}

TEST_F(CorvaneLoader, ServiceWithoutOptionalEntriesGetsTheFallbacks) {
    LoadCorvaneLibrary(NoOptional);
    ASSERT_TRUE(CorvaneLibraryLoaded());
    EXPECT_EQ(CorvaneLibraryGetAPIProperty, &DefaultGetAPIProperty);
    EXPECT_EQ(CorvaneLibraryGetLibraryOperator, nullptr);
    EXPECT_EQ(CorvaneLibrarySearchParameter, nullptr);
    EXPECT_EQ(CorvaneLibraryGetRoot, nullptr);
    EXPECT_EQ(CorvaneLibraryGetRoughColor, nullptr);
    EXPECT_EQ(CorvaneLibraryGetRoughMap, nullptr);
    EXPECT_NE(CorvaneLibraryAddParameterToLfClassComponent, nullptr);
    UnloadCorvaneLibrary();
    EXPECT_FALSE(FakeCorvaneModule::Mapped(NoOptional + "CorvaneLib.dll"));
}

TEST_F(CorvaneLoader, MissingRequiredEntryGivesTheServiceUpSilently) {
    const std::string path = NoCreatePalette + "CorvaneLib.dll";
    FakeCorvaneModule fake(path);
    ASSERT_TRUE(fake.Loaded());
    EXPECT_NO_THROW(LoadCorvaneLibrary(NoCreatePalette));

    EXPECT_FALSE(CorvaneLibraryLoaded());
    EXPECT_TRUE(NoEntrySet());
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

TEST_F(CorvaneLoader, ServiceThatFailsWhileBeingToldAboutTheHostIsGivenUp) {
    for (const char* failing : {"SetApplicationHandle", "SetCorvanePath"}) {
        SCOPED_TRACE(failing);
        FakeCorvaneModule fake(Complete + "CorvaneLib.dll");
        ASSERT_TRUE(fake.Loaded());
        fake->throwIn = failing;
        EXPECT_NO_THROW(LoadCorvaneLibrary(Complete));
        EXPECT_FALSE(CorvaneLibraryLoaded());
        EXPECT_TRUE(NoEntrySet());
        EXPECT_EQ(fake->calls.back().name, failing);
        EXPECT_EQ(platform::LastModuleError(),
                  std::string("CorvaneLib.dll failed while being set up: fake failure in ") + failing);
    }
}

TEST_F(CorvaneLoader, UnloadableFoldersLeaveTheServiceNotLoaded) {
    std::string glued = Complete;
    glued.pop_back(); // no trailing separator: ".../completeCorvaneLib.dll"
    for (const std::string& folder : {std::string("/nonexistent/"), glued, std::string()}) {
        SCOPED_TRACE(folder);
        EXPECT_NO_THROW(LoadCorvaneLibrary(folder));
        EXPECT_FALSE(CorvaneLibraryLoaded());
        EXPECT_TRUE(NoEntrySet());
        EXPECT_NE(platform::LastModuleError().find(folder + "CorvaneLib.dll"), std::string::npos)
            << platform::LastModuleError();
    }
}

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
