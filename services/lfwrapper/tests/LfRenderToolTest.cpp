// build/bin/lfrender: a scene text rendered into the file the command line names, and the
// errors a user meets.
#include "LfApi.h"
#include "SilhouetteError.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

// The preview scene as a scene text, with an imager of its own that the tool must leave out.
std::string PreviewText(const std::string& imagerFile)
{
    // The material wraps its sphere in a surface-engine, and camera 6 sits inside the imager while
    // camera 7 follows it; the tool must write where its command line says, never to the imager's
    // file.
    return "lfscene 1\n"
           "new light 1 \"point\" \"position\" v4,-3.5,4.5 \"color\" v100,100,100\n"
           "light-on 1\n"
           "new material 2 \"plastic\" \"color\" v1,1,1\n"
           "material-begin 2\n"
           "new object 3 \"sphere\" \"radius\" f2\n"
           "new object 4 \"surface-engine\" \"surfaces\" #3\n"
           "add-object 4\n"
           "material-end\n"
           "new imager 5 \"tga-saver\" \"file\" \"" + imagerFile + "\"\n"
           "imager-begin 5\n"
           "new camera 6 \"pinhole\" \"eye\" v4,0,3 \"aim\" v0,0,0\n"
           "imager-end\n"
           "new camera 7 \"pinhole\" \"eye\" v0,0,9 \"aim\" v0,0,0 \"up\" v0,1,0\n";
}

struct ToolRun {
    // Stays -1 when the pipe cannot be opened or the tool does not exit normally.
    int status = -1;
    std::string output; // standard output and error together
};

ToolRun Lfrender(const std::string& arguments)
{
    ToolRun run;
    // The command goes through the shell with standard error joined to the pipe, so callers
    // single-quote paths that hold spaces or dashes.
    FILE* p = popen((std::string(LFRENDER_PATH) + " " + arguments + " 2>&1").c_str(), "r");
    if (!p)
        return run;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        run.output.append(buffer, n);
    int status = pclose(p);
    // A tool ended by a signal has no exit code and reports -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

void Write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

TEST(Lfrender, RendersTheSceneIntoTheFileTheCommandLineNames)
{
    std::string folder = TempFolder();
    Write(folder + "/preview.lfs", PreviewText(folder + "/elsewhere.tga"));
    ToolRun run = Lfrender("'" + folder + "/preview.lfs' '" + folder + "/out.tga' 200x150");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Rendering 200x150 to"), std::string::npos) << run.output;
    silhouette::Image image = silhouette::ReadTga(folder + "/out.tga");
    ASSERT_EQ(image.width, 200);
    ASSERT_EQ(image.height, 150);
    EXPECT_GT(image.At(100, 75)[1], 40); // the sphere in the middle
    EXPECT_EQ(image.At(2, 2)[1], 0);     // black around it
    // The imager's own file must not appear.
    EXPECT_FALSE(FileExists(folder + "/elsewhere.tga"));

    // The first camera by default; the same through the service gives the same bytes.
    PreviewScene scene;
    scene.file = folder + "/direct.tga";
    scene.width = 200;
    scene.height = 150;
    testing::internal::CaptureStdout();
    // The service's progress line is captured and dropped; equal bytes show the tool took camera
    // 6, the first, whose eye matches the preview scene's.
    ASSERT_EQ(RenderPreview(scene), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ReadFileBytes(scene.file) == ReadFileBytes(folder + "/out.tga"));

    // Another camera by its identifier in the text: the sphere seen from above, centred.
    run = Lfrender("'" + folder + "/preview.lfs' '" + folder + "/top.tga' 64x64 --camera 7");
    EXPECT_EQ(run.status, 0) << run.output;
    // Camera 7 looks from above, so its bytes must differ from the default render.
    EXPECT_FALSE(ReadFileBytes(folder + "/top.tga") == ReadFileBytes(folder + "/out.tga"));
    EXPECT_EQ(silhouette::ReadTga(folder + "/top.tga").width, 64);
}

TEST(Lfrender, RefusesWithAClearMessageAndWritesNothing)
{
    std::string folder = TempFolder();
    Write(folder + "/good.lfs", PreviewText(folder + "/elsewhere.tga"));
    std::string bad = PreviewText(folder + "/elsewhere.tga");
    bad.insert(bad.find("light-on"), "new object 9 \"sphere\" \"radius\" fnope\n");
    Write(folder + "/bad.lfs", bad);
    Write(folder + "/nocamera.lfs", "lfscene 1\nnew light 1 \"point\" \"position\" v4,-3.5,4.5 \"color\" v1,1,1\n");
    ASSERT_EQ(mkfifo((folder + "/fifo.lfs").c_str(), 0600), 0); // never waited on
    std::string out = "'" + folder + "/out.tga'";
    // Exit status 1 is for scenes that cannot be read or rendered and for an output that cannot be
    // written; 2 is for command-line misuse; 0 is for help.
    struct Case {
        std::string arguments;
        int status;
        std::string message;
    } cases[] = {
        {"'" + folder + "/missing.lfs' " + out, 1, "cannot read the scene \"" + folder + "/missing.lfs\": No such file"},
        {"'" + folder + "/bad.lfs' " + out, 1, "\"" + folder + "/bad.lfs\", line 3: "},
        {"'" + folder + "/nocamera.lfs' " + out, 1, "has no camera"},
        {"'" + folder + "/good.lfs' " + out + " --camera 5", 1, "has no camera 5 (its cameras: 6, 7)"},
        {"'" + folder + "/good.lfs' " + out + " 200", 2, "is not WIDTHxHEIGHT"},
        {"'" + folder + "/good.lfs' " + out + " 0x10", 2, "is not WIDTHxHEIGHT"},
        {"'" + folder + "/good.lfs' " + out + " 20000x10", 2, "is not WIDTHxHEIGHT"},
        {"'" + folder + "/good.lfs'", 2, "usage: lfrender [--camera ID] [--] SCENE OUT.tga"},
        {"--help", 0, "Usage: lfrender [--camera ID] [--] SCENE OUT.tga [WIDTHxHEIGHT]\n\nRenders the scene text"},
        {"'" + folder + "/good.lfs' " + out + " --camera", 2, "--camera needs"},
        {"'" + folder + "/good.lfs' " + out + " --fast", 2, "unknown option"},
        {"-- '" + folder + "/good.lfs' " + out + " --camera", 2, "is not WIDTHxHEIGHT"},
        {"'" + folder + "/fifo.lfs' " + out, 1, "it is not a regular file"},
        {"'" + folder + "/good.lfs' '" + folder + "/no/such/folder/out.tga'", 1, "nothing written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        ToolRun run = Lfrender(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        // Messages must name the user's files, never a descriptor path.
        EXPECT_EQ(run.output.find("/proc/self/fd"), std::string::npos) << run.output;
    }
    // Only the four inputs may remain: no output, no imager file and no partial image from any
    // case.
    EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"bad.lfs", "fifo.lfs", "good.lfs", "nocamera.lfs"}));
}

// After "--", names that begin with "-" are files; before it, they are options.
TEST(Lfrender, TakesFilesThatLookLikeOptionsAfterTheEndOfOptions)
{
    std::string folder = TempFolder();
    Write(folder + "/-scene.lfs", PreviewText(folder + "/elsewhere.tga"));
    // "--camera 7" before "--" is still an option; after it, names beginning with "-" are the
    // scene and output.
    ToolRun run = Lfrender("--camera 7 -- '" + folder + "/-scene.lfs' '" + folder + "/-out.tga' 32x32");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(silhouette::ReadTga(folder + "/-out.tga").width, 32);
    // Relative names, as a user types them in the folder.
    const std::filesystem::path was = std::filesystem::current_path();
    // Relative names resolve in the test's folder; the old directory comes back at once so later
    // tests see the same working directory.
    std::filesystem::current_path(folder);
    run = Lfrender("-- -scene.lfs -top.tga 16x16");
    std::filesystem::current_path(was);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(silhouette::ReadTga(folder + "/-top.tga").width, 16);
    // Without "--", "-x.tga" is read as an option, and the usage error tells the user where it
    // must go.
    run = Lfrender("'" + folder + "/-scene.lfs' -x.tga");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("goes after \"--\""), std::string::npos) << run.output;
}

} // namespace
