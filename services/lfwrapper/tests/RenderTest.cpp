#include "LfApi.h"

#include <gtest/gtest.h>

TEST(Render, PreviewSceneSmoke)
{
    PreviewScene scene;
    scene.file = TempFolder() + "/Tavrel.tga";
    ASSERT_EQ(RenderPreview(scene), 1);
    Picture p = ReadPicture(scene.file);
    EXPECT_EQ(p.width, 200);
    EXPECT_EQ(p.height, 200);
    std::system(("convert " + scene.file + " /tmp/renderer-preview.png").c_str());
}
