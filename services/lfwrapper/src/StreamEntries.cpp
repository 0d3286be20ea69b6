// The entries of the second API level's streams: files read or written whole, and the scene
// of a proxy exchanged with one in its text form.
#include "EntrySupport.h"
#include "SceneText.h"
#include "ServiceState.h"

#include "LfWrapper.h"

using namespace lf;

namespace {

// 256 MB (256 << 20 bytes), the limit handed to ReadWholeFile for a reading stream's file.
constexpr size_t kMaxSceneText = size_t{256} << 20;

} // namespace

extern "C" {

LF_API LfHandle CreateFileIOAStream(const char* path, const char* mode)
{
    return Guard("CreateFileIOAStream", LfHandle{0}, [&] {
        auto stream = std::make_unique<Stream>();
        stream->path = ReadText(path, "path");
        std::string m = ReadText(mode, "mode");
        // An empty path is refused before any file is opened or read.
        if (stream->path.empty())
            throw Failure("the path is empty");
        // Read mode takes in the whole file now, and ASCIIServer parses it from memory later.
        if (m == "r" || m == "rb") {
            stream->content = ReadWholeFile(stream->path, "the scene file", kMaxSceneText);
        } else if (m == "w" || m == "wb") {
            // Write mode opens the output now, and DestroyFileIOAStream commits it at the stream's
            // end.
            stream->writing = true;
            stream->out = std::make_unique<OutputFile>(stream->path, "the scene file");
        } else {
            throw Failure("unknown mode " + Quote(m) + " (\"r\" or \"w\")");
        }
        // The table takes ownership. If anything above throws, the unique_ptr frees the half-built
        // stream.
        return S().streams.Add(std::move(stream));
    });
}

LF_API int32_t DestroyFileIOAStream(LfHandle stream)
{
    return Guard("DestroyFileIOAStream", int32_t{0}, [&] {
        // Remove hands ownership back, so the stream is freed when s leaves scope, after any
        // commit.
        std::unique_ptr<Stream> s = S().streams.Remove(stream);
        if (s->writing)
            s->out->Commit();
        return int32_t{1};
    });
}

LF_API int32_t ASCIIServer(LfHandle proxy, LfHandle stream)
{
    return Guard("ASCIIServer", int32_t{0}, [&] {
        Proxy& p = S().proxies.Get(proxy);
        Stream& s = S().streams.Get(stream);
        if (s.writing) {
            std::string text = WriteSceneText(p);
            s.out->Write(text.data(), text.size());
        } else {
            // A second read of the same stream fails here rather than loading the scene again.
            if (s.consumed)
                throw Failure("the stream on " + Quote(s.path) + " has been read already");
            ReadSceneText(p, s.content, Quote(s.path));
            // This is set only after ReadSceneText returns, so a failed parse leaves the stream
            // readable.
            s.consumed = true;
        }
        return int32_t{1};
    });
}

} // extern "C"
