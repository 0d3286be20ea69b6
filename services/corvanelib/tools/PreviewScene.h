// The renderer service's entries, found in a loaded module, and the preview scene built
// with them: shared by the preview tool and the tests.
#pragma once

#include "CorvaneLib.h"
#include "LfWrapperEntries.h"

#include <algorithm>
#include <cstdint>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace corvane_preview {

struct Renderer : lfwrapper::Entries {
    // Every entry from a loaded module; false when one is missing.
    bool Load(void* module) {
        return module && !Resolve([module](const char* name) { return dlsym(module, name); });
    }

    // An argument list of name/value pairs, destroyed with this object.
    struct Args {
        Renderer& r;
        LfHandle list;
        explicit Args(Renderer& renderer) : r(renderer), list(renderer.CreateArgList()) {}
        ~Args() { r.DestroyArgList(list); }
        Args(const Args&) = delete;
        Args& operator=(const Args&) = delete;
        Args& Vector(const char* name, double x, double y, double z) {
            const double v[3] = {x, y, z};
            r.AL_Add_String(list, name);
            r.AL_Add_Vector3(list, v);
            return *this;
        }
        Args& Number(const char* name, double value) {
            r.AL_Add_String(list, name);
            r.AL_Add_Float(list, value);
            return *this;
        }
        Args& Text(const char* name, const std::string& value) {
            r.AL_Add_String(list, name);
            r.AL_Add_String(list, value.c_str());
            return *this;
        }
    };
};

// The host's preview scene around a material made in proxy: its point light, a sphere of
// radius 2 under a surface engine carrying the material, a "tga-saver" writing tgaPath and
// its pinhole camera. With studioLights a fill light and some ambient light are added, so
// that metals show their color. Gives the camera.
inline LfIdent BuildPreviewScene(Renderer& r, LfHandle proxy, LfIdent material,
                                 const std::string& tgaPath, bool studioLights) {
    using Args = Renderer::Args;
    r.LSP_LightOn(proxy, r.LSP_NewLight(proxy, "point",
                                        Args(r).Vector("position", 4.0, -3.5, 4.5)
                                            .Vector("color", 100, 100, 100).list));
    if (studioLights) {
        r.LSP_LightOn(proxy, r.LSP_NewLight(proxy, "point",
                                            Args(r).Vector("position", -2.0, 5.0, 4.0)
                                                .Vector("color", 30, 30, 30).list));
        r.LSP_Radiosity(proxy, Args(r).Vector("ambient", 0.12, 0.12, 0.12).list);
    }
    r.LSP_MaterialBegin(proxy, material);
    const LfIdent sphere = r.LSP_NewObject(proxy, "sphere", Args(r).Number("radius", 2.0).list);
    Args engine(r);
    r.AL_Add_String(engine.list, "surfaces");
    r.AL_Add_Int(engine.list, static_cast<int32_t>(sphere));
    r.AL_Add_String(engine.list, "tolerance");
    r.AL_Add_Float(engine.list, 0.02);
    r.AL_Add_Float(engine.list, 0.1);
    r.AL_Add_Float(engine.list, 0.2);
    engine.Number("curvature", 0.02);
    r.LSP_AddObject(proxy, r.LSP_NewObject(proxy, "surface-engine", engine.list));
    r.LSP_MaterialEnd(proxy);
    r.LSP_ImagerBegin(proxy, r.LSP_NewImager(proxy, "tga-saver", Args(r).Text("file", tgaPath).list));
    const LfIdent camera = r.LSP_NewCamera(
        proxy, "pinhole", Args(r).Vector("eye", 4, 0, 3).Vector("aim", 0, 0, 0).list);
    r.LSP_ImagerEnd(proxy);
    return camera;
}

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // 0xAARRGGBB, rows from the top
};

// Reads an uncompressed or run-length coded true-color TGA file.
inline bool ReadTga(const std::string& path, Image& image) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)), {});
    if (d.size() < 18) return false;
    const int type = d[2];
    const int w = d[12] | d[13] << 8;
    const int h = d[14] | d[15] << 8;
    const int bpp = d[16];
    const bool topDown = d[17] & 0x20;
    if ((type != 2 && type != 10) || (bpp != 24 && bpp != 32) || w <= 0 || h <= 0) return false;
    const std::size_t bytes = static_cast<std::size_t>(bpp / 8);
    std::size_t pos = 18 + d[0] + (d[1] ? (d[5] | d[6] << 8) * ((d[7] + 7) / 8) : 0);
    std::vector<uint32_t> raw(static_cast<std::size_t>(w) * h);
    auto pixelAt = [&](std::size_t at) {
        const uint32_t a = bytes == 4 ? d[at + 3] : 255;
        return a << 24 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 1]) << 8 | d[at];
    };
    std::size_t n = 0;
    while (n < raw.size()) {
        int count = 1;
        bool repeat = false;
        if (type == 10) {
            if (pos >= d.size()) return false;
            count = (d[pos] & 0x7F) + 1;
            repeat = d[pos++] & 0x80;
        }
        for (int i = 0; i < count && n < raw.size(); ++i) {
            if (pos + bytes > d.size()) return false;
            raw[n++] = pixelAt(pos);
            if (!repeat || i == count - 1) pos += bytes;
        }
    }
    image.width = w;
    image.height = h;
    image.pixels.resize(raw.size());
    for (int y = 0; y < h; ++y) {
        const int from = topDown ? y : h - 1 - y;
        std::copy_n(raw.begin() + static_cast<std::ptrdiff_t>(from) * w, w,
                    image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * w);
    }
    return true;
}

} // namespace corvane_preview
