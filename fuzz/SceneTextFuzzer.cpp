// The renderer's scene text: a text that loads is written out, read back into a new scene
// and written again, and both writings must be the same; then the loaded scene is rendered
// small through a camera of our own.
#include "Services.h"

namespace {

using fuzz::Lf;

// Loads the file into a new proxy; 0 when the text is refused.
LfHandle Load(const std::string& path) {
    LfHandle proxy = Lf().CreateLocalSceneProxyTextureMemory(16);
    FUZZ_CHECK(proxy != 0);
    LfHandle in = Lf().CreateFileIOAStream(path.c_str(), "r");
    FUZZ_CHECK(in != 0, "a scratch file opens for reading");
    const bool loaded = Lf().ASCIIServer(proxy, in) == 1;
    Lf().DestroyFileIOAStream(in);
    if (loaded) return proxy;
    Lf().DestroyLocalSceneProxy(proxy);
    return 0;
}

std::string Save(LfHandle proxy, const std::string& path) {
    LfHandle out = Lf().CreateFileIOAStream(path.c_str(), "w");
    FUZZ_CHECK(out != 0);
    FUZZ_CHECK(Lf().ASCIIServer(proxy, out) == 1, "a loaded scene is written");
    FUZZ_CHECK(Lf().DestroyFileIOAStream(out) == 1);
    return fuzz::ReadFile(path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& folder = fuzz::Scratch();
    const std::string input = folder + "/input.lfscene", first = folder + "/first.lfscene",
                      second = folder + "/second.lfscene";
    fuzz::WriteFile(input, data, size);
    LfHandle proxy = Load(input);
    if (!proxy) return 0;
    const std::string written = Save(proxy, first);

    LfHandle again = Load(first);
    FUZZ_CHECK(again != 0, "the written text loads", written);
    const std::string rewritten = Save(again, second);
    FUZZ_CHECK(rewritten == written, "reading back and writing again gives the same text",
               written + "----\n" + rewritten);
    Lf().DestroyLocalSceneProxy(again);

    fuzz::RenderSmall(proxy);
    Lf().DestroyLocalSceneProxy(proxy);
    return 0;
}
