#pragma once
// The preview scene, built with the renderer's entries: a point light, the material (made by
// the caller right after the light), a sphere of radius 2 under a surface engine that
// carries the material, a "tga-saver" imager and a pinhole camera looking at the sphere.
// Tools, tests and benchmarks build it here; the host builds the same scene step by step in
// its render click, and a test holds the two to the same calls.
#include "LfWrapperEntries.h"

#include <cstdint>
#include <string>

namespace lfwrapper {

// An argument list made of name and value pairs, destroyed with this object.
class ArgList {
public:
    explicit ArgList(const Entries& lf) : lf_(lf), list_(lf.CreateArgList()) {}
    ~ArgList() { lf_.DestroyArgList(list_); }
    ArgList(const ArgList&) = delete;
    ArgList& operator=(const ArgList&) = delete;

    LfHandle Handle() const { return list_; }
    ArgList& Name(const char* name) { return Text(name); }
    ArgList& Text(const char* text)
    {
        lf_.AL_Add_String(list_, text);
        return *this;
    }
    ArgList& Number(double value)
    {
        lf_.AL_Add_Float(list_, value);
        return *this;
    }
    ArgList& Ident(LfIdent value)
    {
        lf_.AL_Add_Int(list_, static_cast<int32_t>(value));
        return *this;
    }
    ArgList& Vector(const double (&xyz)[3])
    {
        lf_.AL_Add_Vector3(list_, xyz);
        return *this;
    }
    ArgList& Vector(double x, double y, double z)
    {
        const double xyz[3] = {x, y, z};
        return Vector(xyz);
    }

private:
    const Entries& lf_;
    LfHandle list_;
};

// The scene's figures.
struct Preview {
    static constexpr double kLightPosition[3] = {4.0, -3.5, 4.5};
    static constexpr double kLightColor[3] = {100.0, 100.0, 100.0};
    static constexpr double kRadius = 2.0;
    static constexpr double kTolerance[3] = {0.02, 0.1, 0.2};
    static constexpr double kCurvature = 0.02;
    static constexpr double kEye[3] = {4.0, 0.0, 3.0};
    static constexpr double kAim[3] = {0.0, 0.0, 0.0};
    static constexpr int kSize = 200; // pixels a side
    // For material previews: a fill light and the renderer's studio-like environment light
    // in place of ambient light, so that metals and glossy surfaces reflect surroundings
    // and the side away from the lights is lit. Its sky is bright, its horizon nearly black
    // and its floor dim: a mirror shows a bright top, a dark band and a grey floor, and a
    // metal's color ranges from its highlight to its dark reflections. The camera keeps
    // colors as they are through the midtones ("tone" "neutral"): the default curve, which
    // compresses each channel on its own, turns gold into khaki.
    static constexpr double kFillPosition[3] = {-2.0, 5.0, 4.0};
    static constexpr double kFillColor[3] = {30.0, 30.0, 30.0};
    static constexpr double kZenith[3] = {1.1, 1.1, 1.1};
    static constexpr double kHorizon[3] = {0.02, 0.02, 0.02};
    static constexpr double kGround[3] = {0.1, 0.1, 0.1};
    static constexpr double kAmbient[3] = {0.0, 0.0, 0.0};
    static constexpr const char* kTone = "neutral";
};

// Builds the scene in proxy; makeMaterial() makes the material in it and gives its
// identifier. With imageFile null the camera is made outside any imager block (a caller then
// opens one of its own before rendering). With studioLights the fill light, the environment
// light and the ambient light of Preview follow the key light, and the camera takes its
// tone. Gives the camera.
template <class MakeMaterial>
LfIdent BuildPreviewScene(const Entries& lf, LfHandle proxy, const char* imageFile,
                          MakeMaterial&& makeMaterial, bool studioLights = false)
{
    using P = Preview;
    // Each list goes as soon as the element is made, before anything else is called.
    const LfIdent light = lf.LSP_NewLight(
        proxy, "point",
        ArgList(lf).Name("position").Vector(P::kLightPosition).Name("color").Vector(P::kLightColor).Handle());
    lf.LSP_LightOn(proxy, light);
    if (studioLights) {
        const LfIdent fill = lf.LSP_NewLight(
            proxy, "point",
            ArgList(lf).Name("position").Vector(P::kFillPosition).Name("color").Vector(P::kFillColor).Handle());
        lf.LSP_LightOn(proxy, fill);
        const LfIdent environment = lf.LSP_NewLight(
            proxy, "environment",
            ArgList(lf).Name("zenith").Vector(P::kZenith).Name("horizon").Vector(P::kHorizon).Name("ground")
                .Vector(P::kGround).Handle());
        lf.LSP_LightOn(proxy, environment);
        lf.LSP_Radiosity(proxy, ArgList(lf).Name("ambient").Vector(P::kAmbient).Handle());
    }
    const LfIdent material = makeMaterial();
    lf.LSP_MaterialBegin(proxy, material);
    // The sphere is not added itself: the surface engine refers to it and is added inside
    // the material block, so that it carries the material.
    const LfIdent sphere =
        lf.LSP_NewObject(proxy, "sphere", ArgList(lf).Name("radius").Number(P::kRadius).Handle());
    const LfIdent engine = lf.LSP_NewObject(
        proxy, "surface-engine",
        ArgList(lf).Name("surfaces").Ident(sphere).Name("tolerance").Number(P::kTolerance[0])
            .Number(P::kTolerance[1]).Number(P::kTolerance[2]).Name("curvature")
            .Number(P::kCurvature).Handle());
    lf.LSP_AddObject(proxy, engine);
    lf.LSP_MaterialEnd(proxy);
    if (imageFile) {
        const LfIdent imager =
            lf.LSP_NewImager(proxy, "tga-saver", ArgList(lf).Name("file").Text(imageFile).Handle());
        lf.LSP_ImagerBegin(proxy, imager);
    }
    LfIdent camera;
    {
        ArgList args(lf);
        args.Name("eye").Vector(P::kEye).Name("aim").Vector(P::kAim);
        if (studioLights)
            args.Name("tone").Text(P::kTone);
        camera = lf.LSP_NewCamera(proxy, "pinhole", args.Handle());
    }
    if (imageFile)
        lf.LSP_ImagerEnd(proxy);
    return camera;
}

} // namespace lfwrapper
