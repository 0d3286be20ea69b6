// Texture images: the input is the image file, used as the diffuse map of a matte sphere,
// then the scene is rendered small. A refused image is fine; a crash, a hang, a read outside
// the image or an allocation beyond the scene's texture budget is not.
#include "Services.h"

using fuzz::Lf;
using fuzz::NewWith;
using fuzz::Vec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string image = fuzz::Scratch() + "/texture.img";
    fuzz::WriteFile(image, data, size);
    // A budget of 1 MB: larger images are refused before they are decoded.
    LfHandle proxy = Lf().CreateLocalSceneProxyTextureMemory(1);
    FUZZ_CHECK(proxy != 0);
    LfIdent material = NewWith(Lf().LSP_NewMaterial, proxy, "matte",
                               {"color", Vec{1, 1, 1}, "diffuse-map", image.c_str()});
    if (material != 0) {
        Lf().LSP_MaterialBegin(proxy, material);
        LfIdent sphere = NewWith(Lf().LSP_NewObject, proxy, "sphere", {"radius", 2.0});
        FUZZ_CHECK(sphere != 0);
        FUZZ_CHECK(Lf().LSP_AddObject(proxy, sphere) == 1);
        Lf().LSP_MaterialEnd(proxy);
        FUZZ_CHECK(!fuzz::RenderSmall(proxy).empty(), "a scene with an accepted map renders");
    }
    Lf().DestroyLocalSceneProxy(proxy);
    return 0;
}
