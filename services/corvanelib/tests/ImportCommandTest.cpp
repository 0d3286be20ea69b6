// corvane-import as a user runs it: its help, its exit statuses and what it prints, and the
// files it writes, which are the same whatever the number of previews rendered at once.
#include "Service.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

namespace {

// status stays -1 unless the command exited normally; out and err hold the full text of the two
// streams.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// Reads the whole file as bytes; a file that cannot be opened reads as empty.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Single-quotes text for the shell: each single quote inside becomes quote, backslash, quote,
// quote, which closes the quoting, adds an escaped quote and reopens it. So it's becomes
// 'it'\''s'.
std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs the command through the shell, with both streams redirected into scratch files that each
// call overwrites. A run ended by a signal gives status -1.
Outcome Command(const TempFolder& scratch, const std::string& arguments)
{
    std::string out = scratch.File("out.txt"), err = scratch.File("err.txt");
    int status = std::system((Quoted(CORVANE_IMPORT_PATH) + " " + arguments + " >" + Quoted(out) + " 2>" + Quoted(err)).c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out), ReadAll(err)};
}

TEST(ImportCommand, HelpUsageAndExitStatuses)
{
    TempFolder scratch, library;
    // good holds one plain material. In mixed, Felt imports while Hot's emissive value of 2 is
    // outside glTF's range, so that run ends with status 1.
    std::string good = scratch.Write("good.gltf", R"({"asset": {"version": "2.0"}, "materials": [{"name": "Zinc"}]})");
    std::string mixed = scratch.Write("mixed.gltf", R"({"asset": {"version": "2.0"},
        "materials": [{"name": "Felt"}, {"name": "Hot", "emissiveFactor": [2, 0, 0]}]})");
    const std::string into = " --into " + Quoted(library.Path().string());

    // Help goes to standard output, with status 0 and nothing on standard error.
    Outcome help = Command(scratch, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* part : {"Usage: corvane-import SOURCE... --into FOLDER", "texture-set folder", ".zip", "--replace",
                             "--size N", "--jobs N", "--service PATH", "--renderer PATH", "Exit status:", "Example:"})
        EXPECT_THAT(help.out, HasSubstr(part));

    // Status 2 marks a usage error, which also prints the usage line. Status 1 marks a run that
    // could not start or did not import everything, and 0 a complete import. The cases share one
    // library, so good's Zinc is already in it when mixed runs.
    const struct {
        std::string arguments;
        int status;
        const char* err;
    } cases[] = {
        {"", 2, "no SOURCE given"},
        {Quoted(good), 2, "no --into FOLDER given"},
        {Quoted(good) + into + " --size 9", 2, "--size takes a whole number of pixels from 16 to 1024"},
        {Quoted(good) + into + " --jobs x", 2, "--jobs takes a whole number from 1 to 64"},
        {Quoted(good) + into + " --colour", 2, "unknown option \"--colour\""},
        {Quoted(good) + into + " --service /nowhere/CorvaneLib.dll", 1, "/nowhere/CorvaneLib.dll"},
        {Quoted(good) + " --into /nowhere", 1, "\"/nowhere\" is not a folder"},
        {Quoted(good) + into, 0, ""},
        {Quoted(mixed) + into, 1, "material \"Hot\" is not imported: its emissiveFactor[0] is 2; glTF takes 0 to 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        Outcome run = Command(scratch, c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.err));
        if (c.status == 2) {
            EXPECT_THAT(run.err, HasSubstr("usage: corvane-import"));
        }
    }
    // Both runs that got as far as importing left their files. Felt is there even though its
    // source also held a refused material.
    EXPECT_TRUE(fs::exists(library.Path() / "Zinc.cvmat"));
    EXPECT_TRUE(fs::exists(library.Path() / "Felt.cvmat"));

    // Again: every material is there already, which is success.
    Outcome again = Command(scratch, Quoted(good) + into);
    EXPECT_EQ(again.status, 0);
    EXPECT_THAT(again.out, HasSubstr("\"Zinc\" skipped: it is in the library already as " +
                                     (library.Path() / "Zinc.cvmat").string()));
    // The hidden working folder's name never shows, and nothing is rendered when every material is
    // skipped.
    EXPECT_THAT(again.out + again.err, Not(HasSubstr(".corvane-import")));
    EXPECT_THAT(again.out, Not(HasSubstr("Rendering")));
}

// Previews rendered in several processes at once give the same files as one at a time.
TEST(ImportCommand, TheSameFilesWhateverTheNumberOfJobs)
{
    TempFolder scratch, one, three;
    std::string materials;
    // Seven materials, M0 to M6, whose red runs from 0.1 to 0.7: the digit i + 1 is written after
    // "0.".
    for (int i = 0; i < 7; ++i)
        materials += std::string(i ? ", " : "") + R"({"name": "M)" + std::to_string(i) +
                     R"(", "pbrMetallicRoughness": {"baseColorFactor": [0.)" + std::to_string(i + 1) +
                     R"(, 0.5, 0.2, 1], "roughnessFactor": 0.3}})";
    std::string source = scratch.Write("seven.gltf", R"({"asset": {"version": "2.0"}, "materials": [)" + materials + "]}");
    // Small previews, and the same source imported into two libraries, once with one job and once
    // with three.
    ASSERT_EQ(Command(scratch, Quoted(source) + " --size 32 --jobs 1 --into " + Quoted(one.Path().string())).status, 0);
    ASSERT_EQ(Command(scratch, Quoted(source) + " --size 32 --jobs 3 --into " + Quoted(three.Path().string())).status, 0);
    size_t files = 0;
    // Each regular file of the first library must have the same bytes at the same relative path in
    // the second. A file missing there reads as empty, so the comparison fails.
    for (const auto& entry : fs::recursive_directory_iterator(one.Path())) {
        if (!entry.is_regular_file())
            continue;
        fs::path relative = fs::relative(entry.path(), one.Path());
        EXPECT_EQ(ReadAll(entry.path()), ReadAll(three.Path() / relative)) << relative;
        ++files;
    }
    // Seven materials give 14 files: each has its .cvmat and its preview, and there are no
    // textures, since the source has no images.
    EXPECT_EQ(files, 14u);
}

} // namespace
