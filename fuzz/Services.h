#pragma once
// The entries of the two services that the fuzz targets call, resolved by name from the
// built .dll files (LFWRAPPER_PATH, CORVANELIB_PATH) at the first use.
#include "FuzzSupport.h"

#include "CorvaneLibEntries.h"
#include "LfWrapperEntries.h"

#include <initializer_list>
#include <variant>

namespace fuzz {

using LfEntries = lfwrapper::Entries;

inline const LfEntries& Lf() {
    static const LfEntries entries = LoadService<LfEntries>(LFWRAPPER_PATH);
    return entries;
}

#ifdef CORVANELIB_PATH
using CvnEntries = corvanelib::Entries;

// The material service, loaded after the renderer (which it finds loaded, as in the program).
inline const CvnEntries& Cvn() {
    static const CvnEntries entries = [] {
        Lf();
        return LoadService<CvnEntries>(CORVANELIB_PATH);
    }();
    return entries;
}
#endif

// An argument list made from names and values: texts, numbers and vectors.
struct Vec {
    double x, y, z;
};
using Value = std::variant<const char*, double, Vec>;

inline LfHandle MakeList(std::initializer_list<Value> values) {
    const LfEntries& lf = Lf();
    LfHandle list = lf.CreateArgList();
    for (const Value& v : values) {
        if (auto text = std::get_if<const char*>(&v)) lf.AL_Add_String(list, *text);
        else if (auto number = std::get_if<double>(&v)) lf.AL_Add_Float(list, *number);
        else {
            const Vec& vec = std::get<Vec>(v);
            const double xyz[3] = {vec.x, vec.y, vec.z};
            lf.AL_Add_Vector3(list, xyz);
        }
    }
    return list;
}

template <class Entry>
LfIdent NewWith(Entry entry, LfHandle proxy, const char* type, std::initializer_list<Value> values) {
    LfHandle list = MakeList(values);
    LfIdent id = entry(proxy, type, list);
    Lf().DestroyArgList(list);
    return id;
}

// Renders a small image of the proxy's scene through a camera and imager of our own (never
// into a file the input names), lit by a light of our own; the pixel file is returned.
inline std::string RenderSmall(LfHandle proxy, int size = 12) {
    const LfEntries& lf = Lf();
    const std::string file = Scratch() + "/render.tga";
    LfIdent imager = NewWith(lf.LSP_NewImager, proxy, "tga-saver", {"file", file.c_str()});
    FUZZ_CHECK(imager != 0);
    FUZZ_CHECK(lf.LSP_ImagerBegin(proxy, imager) == 1);
    LfIdent camera = NewWith(lf.LSP_NewCamera, proxy, "pinhole",
                             {"eye", Vec{4, 0, 3}, "aim", Vec{0, 0, 0}});
    lf.LSP_ImagerEnd(proxy);
    LfIdent light = NewWith(lf.LSP_NewLight, proxy, "point",
                            {"position", Vec{4, -3.5, 4.5}, "color", Vec{60, 60, 60}});
    lf.LSP_LightOn(proxy, light);
    if (camera == 0) return {}; // the scene's own transform blocks may make the camera invalid
    unlink(file.c_str());
    if (lf.LSP_Render(proxy, camera, size, size) != 1) return {};
    std::string pixels = ReadFile(file);
    FUZZ_CHECK(pixels.size() == 18 + static_cast<size_t>(size) * size * 3, "a rendered image has its size");
    return pixels;
}

} // namespace fuzz
