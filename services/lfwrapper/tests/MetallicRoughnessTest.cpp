// The "metallic-roughness" material, the "environment" light and the camera's tone: their
// arguments, and what they do to the preview sphere.
#include "LfApi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Writes an image with ImageMagick's convert (its arguments before the file name).
std::string MakeImage(const std::string& folder, const std::string& name, const std::string& convertArgs)
{
    std::string path = folder + "/" + name;
    EXPECT_EQ(std::system(("convert " + convertArgs + " '" + path + "'").c_str()), 0) << convertArgs;
    return path;
}

// A scene text: the preview camera and light, the lines given, then a sphere of radius 2
// made of the material of the line given, rendered at 200x200 through the service's
// reading of scene texts. Element 1 is the camera (cameraArgs follow its own); the
// material's line is element 10.
Picture RenderScene(const std::string& folder, const std::string& name, const std::string& material,
                    const std::string& extra = "", std::string* bytes = nullptr, const std::string& cameraArgs = "")
{
    std::string text = "lfscene 1\n"
                       "new camera 1 \"pinhole\" \"eye\" v4,0,3 \"aim\" v0,0,0" + cameraArgs + "\n"
                       "new light 2 \"point\" \"position\" v4,-3.5,4.5 \"color\" v100,100,100\n"
                       "light-on 2\n" +
                       extra + "new material 10 " + material +
                       "\n"
                       "material-begin 10\n"
                       "new object 11 \"sphere\" \"radius\" f2\n"
                       "add-object 11\n"
                       "material-end\n";
    std::string scenePath = folder + "/" + name + ".lfs", image = folder + "/" + name + ".tga";
    std::ofstream(scenePath) << text;
    LfHandle proxy = Lf().CreateLocalSceneProxy();
    LfHandle stream = Lf().CreateFileIOAStream(scenePath.c_str(), "r");
    EXPECT_EQ(Lf().ASCIIServer(proxy, stream), 1) << text;
    Lf().DestroyFileIOAStream(stream);
    LfIdent imager = NewWith(Lf().LSP_NewImager, proxy, "tga-saver", {"file", image.c_str()});
    Lf().LSP_ImagerBegin(proxy, imager);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Lf().LSP_Render(proxy, 1, 200, 200), 1) << text;
    testing::internal::GetCapturedStdout();
    Lf().DestroyLocalSceneProxy(proxy);
    if (bytes)
        *bytes = ReadFileBytes(image);
    return ReadPicture(image);
}

struct Mean {
    double r = 0, g = 0, b = 0;
    double Luma() const { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }
};

// The mean of a square of pixels (x0, y0 its top-left corner, side pixels), in 8-bit levels.
Mean MeanOf(const Picture& p, int x0, int y0, int side)
{
    Mean m;
    for (int y = y0; y < y0 + side; ++y)
        for (int x = x0; x < x0 + side; ++x) {
            m.r += p.At(x, y)[0];
            m.g += p.At(x, y)[1];
            m.b += p.At(x, y)[2];
        }
    double n = static_cast<double>(side) * side;
    return {m.r / n, m.g / n, m.b / n};
}

// The sphere's middle, right of and below the highlight (which the light puts upper left).
Mean Middle(const Picture& p)
{
    return MeanOf(p, 110, 110, 30);
}

double Linear(double level)
{
    double c = level / 255;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

TEST(MetallicRoughness, ArgumentsAreTakenOrRefusedNamingTheFault)
{
    std::string folder = TempFolder();
    std::string png = MakeImage(folder, "map.png", "-size 8x8 xc:'rgb(128,128,255)'");
    std::string jpeg = MakeImage(folder, "map.jpg", "-size 8x8 xc:'rgb(200,100,50)'");
    struct Case {
        const char* name;
        std::vector<Arg> args;
        const char* message; // nullptr: accepted
    } cases[] = {
        {"color_alone", {"color", V3{0.5, 0.5, 0.5}}, nullptr},
        {"every_argument",
         {"color", V3{1, 0.5, 0.2}, "metallic", 0.5, "roughness", int32_t{1}, "opacity", 0.8, "base-map", jpeg.c_str(),
          "metal-rough-map", png.c_str(), "normal-map", png.c_str(), "normal-scale", -2.0, "emission", V3{1, 0, 0},
          "emission-map", jpeg.c_str(), "alpha-mode", "blend", "alpha-cutoff", 0.25, "double-sided", int32_t{1},
          "map-offset", V3{0.5, 0.25, 0}, "map-rotation", 1.5, "map-scale", V3{2, 3, 1}, "transmission", 0.5,
          "ior", 1.33, "thickness", 0.2, "attenuation-color", V3{0.5, 1, 0}, "attenuation-distance", 3.0,
          "clearcoat", 1.0, "clearcoat-roughness", 0.1, "sheen-color", V3{1, 0.5, 0}, "sheen-roughness", 0.5,
          "sheen-color-map", jpeg.c_str(), "sheen-roughness-map", png.c_str(), "sheen-color-map-rotation", 0.5,
          "clearcoat-normal-map", png.c_str(), "clearcoat-normal-scale", 0.5, "clearcoat-normal-map-scale", V3{2, 2, 1}},
         nullptr},
        {"no_color", {"metallic", 0.0}, "the argument \"color\" is missing"},
        {"metallic_above_1", {"color", V3{1, 1, 1}, "metallic", 1.5}, "argument \"metallic\" is 1.5, outside 0 to 1"},
        {"roughness_as_text", {"color", V3{1, 1, 1}, "roughness", "rough"}, "\"roughness\" expects a number, found a string"},
        {"opacity_below_0", {"color", V3{1, 1, 1}, "opacity", -0.5}, "\"opacity\" is -0.5, outside 0 to 1"},
        {"negative_emission", {"color", V3{1, 1, 1}, "emission", V3{-1, 0, 0}}, "a color has a negative component"},
        {"alpha_mode_unknown", {"color", V3{1, 1, 1}, "alpha-mode", "MASK"}, "\"opaque\", \"mask\" or \"blend\" are accepted"},
        {"alpha_mode_as_number", {"color", V3{1, 1, 1}, "alpha-mode", 1.0}, "\"alpha-mode\" expects a string, found a number"},
        {"double_sided_2", {"color", V3{1, 1, 1}, "double-sided", int32_t{2}}, "\"double-sided\" is 2, outside 0 to 1"},
        {"double_sided_as_number", {"color", V3{1, 1, 1}, "double-sided", 1.0}, "expects an integer, found a number"},
        {"map_scale_as_number", {"color", V3{1, 1, 1}, "map-scale", 2.0}, "\"map-scale\" expects a vector, found a number"},
        {"normal_map_missing", {"color", V3{1, 1, 1}, "normal-map", "/nonexistent/n.png"}, "\"normal-map\": cannot read the image"},
        {"base_map_empty_path", {"color", V3{1, 1, 1}, "base-map", ""}, "\"base-map\": the image path is empty"},
        {"transmission_above_1", {"color", V3{1, 1, 1}, "transmission", 2.0}, "\"transmission\" is 2, outside 0 to 1"},
        {"ior_below_1", {"color", V3{1, 1, 1}, "ior", 0.5}, "\"ior\" is 0.5, outside 1 to 10"},
        {"thickness_negative", {"color", V3{1, 1, 1}, "thickness", -1.0}, "\"thickness\" is -1, outside 0 to"},
        {"attenuation_color_above_1", {"color", V3{1, 1, 1}, "attenuation-color", V3{1, 2, 1}},
         "\"attenuation-color\" has a component outside 0 to 1"},
        {"attenuation_distance_0", {"color", V3{1, 1, 1}, "attenuation-distance", 0.0}, "it must be above 0"},
        {"clearcoat_above_1", {"color", V3{1, 1, 1}, "clearcoat", 1.5}, "\"clearcoat\" is 1.5, outside 0 to 1"},
        {"clearcoat_roughness_negative", {"color", V3{1, 1, 1}, "clearcoat-roughness", -0.1},
         "\"clearcoat-roughness\" is -0.1, outside 0 to 1"},
        {"clearcoat_normal_map_missing", {"color", V3{1, 1, 1}, "clearcoat-normal-map", "/nonexistent/c.png"},
         "\"clearcoat-normal-map\": cannot read the image"},
        {"specular_above_1", {"color", V3{1, 1, 1}, "specular", 2.0}, "\"specular\" is 2, outside 0 to 1"},
        {"specular_color_negative", {"color", V3{1, 1, 1}, "specular-color", V3{1, -1, 1}}, "a color has a negative component"},
        {"sheen_color_above_1", {"color", V3{1, 1, 1}, "sheen-color", V3{0.5, 1.5, 0}},
         "\"sheen-color\" has a component outside 0 to 1"},
        {"sheen_color_map_missing", {"color", V3{1, 1, 1}, "sheen-color-map", "/nonexistent/s.png"},
         "\"sheen-color-map\": cannot read the image"},
        {"sheen_roughness_map_as_number", {"color", V3{1, 1, 1}, "sheen-roughness-map", 1.0},
         "\"sheen-roughness-map\" expects a string, found a number"},
        {"sheen_roughness_above_1", {"color", V3{1, 1, 1}, "sheen-roughness", 2.0}, "\"sheen-roughness\" is 2, outside 0 to 1"},
        {"map_transform_part_unknown", {"color", V3{1, 1, 1}, "base-map-skew", 1.0}, "unknown argument \"base-map-skew\""},
        {"map_rotation_as_text", {"color", V3{1, 1, 1}, "normal-map-rotation", "half"},
         "\"normal-map-rotation\" expects a number, found a string"},
        {"a_plastic_argument", {"color", V3{1, 1, 1}, "diffuse-map", png.c_str()}, "unknown argument \"diffuse-map\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LfHandle proxy = Lf().CreateLocalSceneProxy();
        testing::internal::CaptureStderr();
        LfIdent material = NewWith(Lf().LSP_NewMaterial, proxy, "metallic-roughness", c.args);
        std::string err = testing::internal::GetCapturedStderr();
        Lf().DestroyLocalSceneProxy(proxy);
        if (!c.message) {
            EXPECT_NE(material, 0u) << err;
            continue;
        }
        EXPECT_EQ(material, 0u);
        EXPECT_NE(err.find(std::string("material type \"metallic-roughness\": ") + ""), std::string::npos) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

TEST(MetallicRoughness, PreviewTakesTheBaseColorAndMetalsAreDarkerOffTheHighlight)
{
    std::string folder = TempFolder();
    struct Color {
        const char* name;
        double r, g, b;
    } colors[] = {{"orange", 0.8, 0.4, 0.1}, {"teal", 0.1, 0.5, 0.6}, {"grey", 0.5, 0.5, 0.5}};
    for (const Color& c : colors) {
        SCOPED_TRACE(c.name);
        char color[96];
        std::snprintf(color, sizeof color, "v%g,%g,%g", c.r, c.g, c.b);
        auto render = [&](const char* metallic) {
            return RenderScene(folder, std::string(c.name) + metallic,
                               std::string("\"metallic-roughness\" \"color\" ") + color + " \"metallic\" f" + metallic +
                                   " \"roughness\" f0.6");
        };
        Picture dielectric = render("0"), metal = render("1");
        // The lit middle of a rough dielectric, in linear light, has the base color's
        // proportions (its white highlight is faint there).
        Mean d = Middle(dielectric);
        double lr = Linear(d.r), lg = Linear(d.g), lb = Linear(d.b);
        double sum = lr + lg + lb, base = c.r + c.g + c.b;
        EXPECT_NEAR(lr / sum, c.r / base, 0.05);
        EXPECT_NEAR(lg / sum, c.g / base, 0.05);
        EXPECT_NEAR(lb / sum, c.b / base, 0.05);
        // A metal has no diffuse part: off its highlight it is much darker.
        EXPECT_LT(Middle(metal).Luma(), d.Luma() * 0.6);
        // The background stays black.
        EXPECT_EQ(dielectric.At(2, 2)[0] + dielectric.At(2, 2)[1] + dielectric.At(2, 2)[2], 0);
    }
}

TEST(MetallicRoughness, NormalMapChangesTheShadingAndAFlatOneDoesNot)
{
    std::string folder = TempFolder();
    std::string flat = MakeImage(folder, "flat.png", "-size 16x16 xc:'rgb(128,128,255)'");
    // Normals tilted toward the map's +x, then toward its +y: the sphere's east, then up.
    std::string east = MakeImage(folder, "east.png", "-size 16x16 xc:'rgb(220,128,200)'");
    std::string up = MakeImage(folder, "up.png", "-size 16x16 xc:'rgb(128,220,200)'");
    std::string material = "\"metallic-roughness\" \"color\" v0.7,0.7,0.7 \"metallic\" f0 \"roughness\" f0.5";
    Picture plain = RenderScene(folder, "plain", material);
    Picture flatMapped = RenderScene(folder, "flat", material + " \"normal-map\" \"" + flat + "\"");
    Picture eastMapped = RenderScene(folder, "east", material + " \"normal-map\" \"" + east + "\"");
    Picture upMapped = RenderScene(folder, "up", material + " \"normal-map\" \"" + up + "\"");
    Picture upDoubled = RenderScene(folder, "up2", material + " \"normal-map\" \"" + up + "\" \"normal-scale\" f2");
    ASSERT_EQ(plain.width, 200);
    int largest = 0;
    for (size_t i = 0; i < plain.rgb.size(); ++i)
        largest = std::max(largest, std::abs(plain.rgb[i] - flatMapped.rgb[i]));
    EXPECT_LE(largest, 6); // the flat map's 128 is a hair above the middle of 0 to 255
    // The light comes from the upper left: normals turned up face it more (brighter),
    // normals turned east (to the right, away from it) less.
    double middle = Middle(plain).Luma();
    EXPECT_GT(Middle(upMapped).Luma(), middle + 10);
    EXPECT_LT(Middle(eastMapped).Luma(), middle - 10);
    EXPECT_GT(std::fabs(Middle(upDoubled).Luma() - Middle(upMapped).Luma()), 3); // the scale tilts them further
}

// A green matte sphere of radius 1.5, inside the cut-out tests' sphere of radius 2.
const char* const kGreenInside = "new material 3 \"matte\" \"color\" v0.1,0.8,0.1\n"
                                 "material-begin 3\n"
                                 "new object 4 \"sphere\" \"radius\" f1.5\n"
                                 "add-object 4\n"
                                 "material-end\n";

// A metallic-roughness sphere of radius 2 around a green matte one of radius 1.5.
TEST(MetallicRoughness, MaskLetsRaysThroughBelowTheCutoffAndBlendMixes)
{
    std::string folder = TempFolder();
    const std::string inner = kGreenInside;
    auto outer = [&](const std::string& name, const std::string& alpha) {
        std::string material = "\"metallic-roughness\" \"color\" v0.8,0.05,0.05 \"metallic\" f0 \"roughness\" f0.8 " + alpha;
        return Middle(RenderScene(folder, name, material, inner));
    };
    Mean opaque = outer("opaque", "\"alpha-mode\" \"opaque\" \"opacity\" f0.2");
    Mean kept = outer("kept", "\"alpha-mode\" \"mask\" \"opacity\" f0.6 \"alpha-cutoff\" f0.5");
    Mean masked = outer("masked", "\"alpha-mode\" \"mask\" \"opacity\" f0.4 \"alpha-cutoff\" f0.5");
    Mean blended = outer("blended", "\"alpha-mode\" \"blend\" \"opacity\" f0.5");
    EXPECT_GT(opaque.r, opaque.g + 50);
    EXPECT_GT(kept.r, kept.g + 50);
    EXPECT_GT(masked.g, masked.r + 50); // the green sphere inside, lit through the mask
    EXPECT_GT(blended.r, 40);
    EXPECT_GT(blended.g, 40);
}

// The base map's alpha times the opacity cuts a masked surface out where it is below the
// cutoff, and mixes a blended one; a cut-out lets the light through to what is inside.
TEST(MetallicRoughness, TheBaseMapsAlphaCutsOutAndBlends)
{
    std::string folder = TempFolder();
    const std::string inner = kGreenInside;
    auto map = [&](const char* name, const char* alpha) { // 64 x 8, alpha by column i
        return MakeImage(folder, name, std::string("-size 64x8 xc:white -alpha set -channel A -fx '") + alpha + "' +channel");
    };
    // Transparent in the left half of the image (u below 0.5), opaque in the right.
    std::string halves = map("halves.png", "i<32?0:1"), clear = map("clear.png", "0"), most = map("most.png", "0.6");
    auto outer = [&](const std::string& name, const std::string& base, const std::string& alpha) {
        std::string material = "\"metallic-roughness\" \"color\" v0.8,0.05,0.05 \"metallic\" f0 \"roughness\" f0.8 "
                               "\"base-map\" \"" + base + "\" " + alpha;
        return RenderScene(folder, name, material, inner);
    };
    auto reddish = [](Mean m) { return m.r > m.g + 40; };
    auto greenish = [](Mean m) { return m.g > m.r + 40; };
    struct Case {
        const char* name;
        const std::string& base;
        const char* alpha;
        bool red, green; // in the middle of the sphere
    } cases[] = {
        {"opaque_mode_ignores_alpha", clear, "\"alpha-mode\" \"opaque\"", true, false},
        {"mask_cut_out", clear, "\"alpha-mode\" \"mask\"", false, true},
        {"mask_product_below_cutoff", most, "\"alpha-mode\" \"mask\" \"opacity\" f0.6", false, true},
        {"mask_product_above_cutoff", most, "\"alpha-mode\" \"mask\" \"alpha-cutoff\" f0.55", true, false},
        {"blend_mixes", most, "\"alpha-mode\" \"blend\" \"opacity\" f0.8", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mean middle = Middle(outer(c.name, c.base, c.alpha));
        EXPECT_EQ(reddish(middle), c.red) << middle.r << " " << middle.g;
        EXPECT_EQ(greenish(middle), c.green) << middle.r << " " << middle.g;
        if (!c.red && !c.green) {
            EXPECT_GT(middle.r, 30);
            EXPECT_GT(middle.g, 30);
        }
    }
    // Half cut out: the sphere's middle (u = 0.5) shows the red surface on one side and
    // the green one inside on the other.
    Picture half = outer("halves", halves, "\"alpha-mode\" \"mask\"");
    Mean left = MeanOf(half, 75, 115, 10), right = MeanOf(half, 125, 115, 10);
    EXPECT_TRUE((reddish(left) && greenish(right)) || (greenish(left) && reddish(right)))
        << left.r << " " << left.g << " / " << right.r << " " << right.g;
    // Double-sided, the outer sphere's inside meets the inner sphere's shadow rays, which
    // pass where it is cut out.
    Mean lit = Middle(outer("clear2", clear, "\"alpha-mode\" \"mask\" \"double-sided\" i1"));
    EXPECT_TRUE(greenish(lit));
    EXPECT_GT(lit.g, 60) << "the inner sphere is in the cut-out's shadow";
}

// Each map has its own texture transform, the shared one where it gives none: a base map
// moved by its own offset lands where the shared offset puts it, and its own transform,
// even the identity, replaces the shared one for it alone.
TEST(MetallicRoughness, EachMapKeepsItsOwnTextureTransform)
{
    std::string folder = TempFolder();
    std::string halves = MakeImage(folder, "halves.png", "-size 64x8 xc:white -fill red -draw 'rectangle 0,0 31,7'");
    std::string glow = MakeImage(folder, "glow.png", "-size 64x8 xc:black -fill white -draw 'rectangle 0,0 31,7'");
    auto render = [&](const std::string& name, const std::string& args) {
        std::string bytes;
        RenderScene(folder, name,
                    "\"metallic-roughness\" \"color\" v1,1,1 \"metallic\" f0 \"roughness\" f0.8 \"base-map\" \"" +
                        halves + "\" " + args,
                    "", &bytes);
        return bytes;
    };
    std::string plain = render("plain", ""), shifted = render("shifted", "\"map-offset\" v0.5,0,0");
    EXPECT_NE(plain, shifted);
    EXPECT_EQ(render("own", "\"base-map-offset\" v0.5,0,0"), shifted);
    EXPECT_EQ(render("own_identity", "\"map-offset\" v0.5,0,0 \"base-map-scale\" v1,1,1"), plain);
    // The emission map under the shared offset, the base map under its own identity: the
    // glow moves and the base map does not.
    std::string glowing = "\"emission\" v0.5,0.5,0.5 \"emission-map\" \"" + glow + "\" ";
    std::string both = render("both", glowing + "\"map-offset\" v0.5,0,0");
    std::string split = render("split", glowing + "\"map-offset\" v0.5,0,0 \"base-map-offset\" v0,0,0");
    std::string none = render("none", glowing);
    EXPECT_NE(split, both);
    EXPECT_NE(split, none);
    EXPECT_EQ(render("split_own", glowing + "\"emission-map-offset\" v0.5,0,0"), split);
}

// A clear coat over a rough red: a sharp white highlight of the light and the sky's
// reflection at the rim, the red beneath kept; a coat of 0 changes no byte.
TEST(MetallicRoughness, AClearCoatAddsASharpHighlightOverTheBase)
{
    std::string folder = TempFolder();
    const std::string sky = "new light 5 \"environment\" \"zenith\" v1.1,1.1,1.1 \"horizon\" v0.02,0.02,0.02 "
                            "\"ground\" v0.1,0.1,0.1\nlight-on 5\n";
    const std::string paint = "\"metallic-roughness\" \"color\" v0.6,0.02,0.02 \"metallic\" f0 \"roughness\" f0.6 ";
    std::string plainBytes, noCoatBytes;
    Picture plain = RenderScene(folder, "plain", paint, sky, &plainBytes);
    RenderScene(folder, "none", paint + "\"clearcoat\" f0 \"clearcoat-roughness\" f0.5", sky, &noCoatBytes);
    Picture coated = RenderScene(folder, "coated", paint + "\"clearcoat\" f1 \"clearcoat-roughness\" f0.03", sky);
    EXPECT_EQ(plainBytes, noCoatBytes);
    auto brightest = [](const Picture& p) {
        double most = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                most = std::max(most, p.Luma(x, y));
        return most;
    };
    EXPECT_LT(brightest(plain), 200);
    EXPECT_GT(brightest(coated), 245);
    Mean middle = Middle(coated);
    EXPECT_GT(middle.r, middle.g + 60) << "the red beneath is lost";
    // The upper rim mirrors the sky: brighter and less red than without the coat.
    Mean rim = MeanOf(coated, 95, 22, 10), bare = MeanOf(plain, 95, 22, 10);
    EXPECT_GT(rim.g, bare.g + 20);
}

// The coat's own normal map tilts the coat alone: its sharp highlight moves and the red
// beneath keeps its shading; the base's normal map does the opposite; a flat one changes
// next to nothing.
TEST(MetallicRoughness, TheCoatsNormalMapTiltsTheCoatAndNotTheBase)
{
    std::string folder = TempFolder();
    std::string flat = MakeImage(folder, "flat.png", "-size 16x16 xc:'rgb(128,128,255)'");
    std::string up = MakeImage(folder, "up.png", "-size 16x16 xc:'rgb(128,220,200)'");
    const std::string paint = "\"metallic-roughness\" \"color\" v0.6,0.02,0.02 \"metallic\" f0 \"roughness\" f0.6 "
                              "\"clearcoat\" f1 \"clearcoat-roughness\" f0.03 ";
    Picture coated = RenderScene(folder, "coated", paint);
    Picture coatFlat = RenderScene(folder, "coat_flat", paint + "\"clearcoat-normal-map\" \"" + flat + "\"");
    Picture coatUp = RenderScene(folder, "coat_up", paint + "\"clearcoat-normal-map\" \"" + up + "\"");
    Picture coatUpHalf = RenderScene(folder, "coat_up_half", paint + "\"clearcoat-normal-map\" \"" + up +
                                                                 "\" \"clearcoat-normal-scale\" f0.5");
    Picture baseUp = RenderScene(folder, "base_up", paint + "\"normal-map\" \"" + up + "\"");
    ASSERT_EQ(coated.width, 200);
    // Where the highlight is: the brightest pixel.
    auto highlight = [](const Picture& p) {
        int bx = 0, by = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                if (p.Luma(x, y) > p.Luma(bx, by))
                    bx = x, by = y;
        return std::pair<int, int>{bx, by};
    };
    auto distance = [](std::pair<int, int> a, std::pair<int, int> b) {
        return std::hypot(a.first - b.first, a.second - b.second);
    };
    auto plain = highlight(coated);
    // The flat map's 128 is a hair above the middle of 0 to 255: the sharp highlight may move
    // by a pixel, nothing else.
    EXPECT_LE(distance(highlight(coatFlat), plain), 1.5);
    EXPECT_LT(std::fabs(Middle(coatFlat).Luma() - Middle(coated).Luma()), 1);
    EXPECT_GT(distance(highlight(coatUp), plain), 8) << "the coat's highlight stays where it was";
    EXPECT_GT(distance(highlight(coatUp), highlight(coatUpHalf)), 2) << "the scale does not tilt the coat less";
    EXPECT_LE(distance(highlight(baseUp), plain), 2) << "the base's map moves the coat's highlight";
    // The red beneath: shaded on the base's normal, not the coat's.
    double middle = Middle(coated).r;
    EXPECT_LT(std::fabs(Middle(coatUp).r - middle), 6);
    EXPECT_GT(std::fabs(Middle(baseUp).r - middle), 10);
}

// The dielectric's specular reflection: full strength and white is the default model, 0
// takes its highlight and the sky's reflection away, a color tints its highlight head-on.
TEST(MetallicRoughness, SpecularWeighsAndTintsTheDielectricsReflection)
{
    std::string folder = TempFolder();
    const std::string sky = "new light 5 \"environment\" \"zenith\" v1.1,1.1,1.1 \"horizon\" v0.02,0.02,0.02 "
                            "\"ground\" v0.1,0.1,0.1\nlight-on 5\n";
    const std::string grey = "\"metallic-roughness\" \"color\" v0.2,0.2,0.2 \"metallic\" f0 \"roughness\" f0.15 ";
    Picture plain = RenderScene(folder, "plain", grey, sky);
    Picture same = RenderScene(folder, "same", grey + "\"specular\" f1 \"specular-color\" v1,1,1", sky);
    Picture none = RenderScene(folder, "none", grey + "\"specular\" f0", sky);
    Picture blue = RenderScene(folder, "blue", grey + "\"specular-color\" v0,0,10", sky);
    int largest = 0;
    for (size_t i = 0; i < plain.rgb.size(); ++i)
        largest = std::max(largest, std::abs(plain.rgb[i] - same.rgb[i]));
    EXPECT_LE(largest, 1);
    // The highlight, upper left, where the light's mirror direction lies.
    auto highlight = [](const Picture& p) {
        Mean best;
        for (int y = 30; y < 110; y += 4)
            for (int x = 30; x < 110; x += 4)
                if (Mean m = MeanOf(p, x, y, 4); m.Luma() > best.Luma())
                    best = m;
        return best;
    };
    Mean lit = highlight(plain), dull = highlight(none);
    EXPECT_LT(dull.Luma(), lit.Luma() - 40);
    // The sky's reflection in the upper half: blue with the color, grey without it.
    Mean tinted = MeanOf(blue, 95, 45, 10), white = MeanOf(plain, 95, 45, 10);
    EXPECT_GT(tinted.b, tinted.r + 40);
    EXPECT_NEAR(white.r, white.b, 3);
}

// Velvet: a sheen over a dark rough base glows at the rim, toward grazing angles, in its own
// color, and leaves the middle, seen head-on, as it was; a black sheen is no layer at all,
// and a black sheen color map takes the glow away as well.
TEST(MetallicRoughness, ASheenGlowsAtTheRimInItsColor)
{
    std::string folder = TempFolder();
    const std::string sky = "new light 5 \"environment\" \"zenith\" v1.1,1.1,1.1 \"horizon\" v0.02,0.02,0.02 "
                            "\"ground\" v0.1,0.1,0.1\nlight-on 5\n";
    const std::string cloth = "\"metallic-roughness\" \"color\" v0.08,0.01,0.01 \"metallic\" f0 \"roughness\" f1 ";
    std::string plainBytes, blackBytes;
    Picture plain = RenderScene(folder, "plain", cloth, sky, &plainBytes);
    RenderScene(folder, "black", cloth + "\"sheen-color\" v0,0,0 \"sheen-roughness\" f0.5", sky, &blackBytes);
    const std::string sheen = cloth + "\"sheen-color\" v0.2,0.6,1 \"sheen-roughness\" f0.3 ";
    Picture velvet = RenderScene(folder, "velvet", sheen, sky);
    Picture unmapped = RenderScene(folder, "unmapped", sheen + "\"sheen-color-map\" \"" +
                                                            MakeImage(folder, "black.png", "-size 4x4 xc:black") + "\"", sky);
    EXPECT_EQ(plainBytes, blackBytes);
    // The ring of the disc's outer tenth (the disc found as the pixels the plain sphere lights).
    double radius = 0;
    for (int y = 0; y < plain.height; ++y)
        for (int x = 0; x < plain.width; ++x)
            if (plain.Luma(x, y) > 0)
                radius = std::max(radius, std::hypot(x + 0.5 - 100, y + 0.5 - 100));
    ASSERT_GT(radius, 30);
    auto ring = [&](const Picture& p) {
        Mean m;
        int n = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                double d = std::hypot(x + 0.5 - 100, y + 0.5 - 100);
                if (d > 0.88 * radius && d < 0.97 * radius)
                    m.r += p.At(x, y)[0], m.g += p.At(x, y)[1], m.b += p.At(x, y)[2], ++n;
            }
        return Mean{m.r / n, m.g / n, m.b / n};
    };
    Mean rim = ring(velvet), bare = ring(plain), blackened = ring(unmapped);
    EXPECT_GT(rim.b, bare.b + 30) << "no glow at the rim";
    EXPECT_NEAR(blackened.b, bare.b, 3) << "the sheen color map is not applied";
    EXPECT_GT(rim.b, rim.r + 20) << "the glow is not the sheen's color";
    Mean middle = Middle(velvet), was = Middle(plain);
    EXPECT_NEAR(middle.Luma(), was.Luma(), 12) << "the sheen lights the middle seen head-on";
}

// Glass under the preview's sky: a transmitting sphere shows the light through it instead of
// a white diffuse ball; a volume bends it (an index of 1 bends nothing, as a thin wall) and
// absorbs it by the distance travelled.
TEST(MetallicRoughness, TransmissionRefractsAndAVolumeAbsorbs)
{
    std::string folder = TempFolder();
    const std::string sky = "new light 5 \"environment\" \"zenith\" v1.1,1.1,1.1 \"horizon\" v0.02,0.02,0.02 "
                            "\"ground\" v0.1,0.1,0.1\nlight-on 5\n";
    auto render = [&](const std::string& name, const std::string& args) {
        return RenderScene(folder, name,
                           "\"metallic-roughness\" \"color\" v1,1,1 \"metallic\" f0 \"roughness\" f0 " + args, sky);
    };
    auto largest = [](const Picture& a, const Picture& b) {
        int most = 0;
        for (size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); ++i)
            most = std::max(most, std::abs(a.rgb[i] - b.rgb[i]));
        return most;
    };
    Picture opaque = render("opaque", "");
    Picture thin = render("thin", "\"transmission\" f1 \"ior\" f1");
    Picture unbent = render("unbent", "\"transmission\" f1 \"ior\" f1 \"thickness\" f1");
    Picture bent = render("bent", "\"transmission\" f1 \"thickness\" f1");
    Picture green = render("green", "\"transmission\" f1 \"thickness\" f1 \"attenuation-color\" v0.1,0.8,0.1 "
                                     "\"attenuation-distance\" f1");
    Picture paler = render("paler", "\"transmission\" f1 \"thickness\" f1 \"attenuation-color\" v0.1,0.8,0.1 "
                                     "\"attenuation-distance\" f8");
    EXPECT_GT(largest(opaque, thin), 60) << "transmission changes nothing";
    EXPECT_LE(largest(thin, unbent), 6) << "an index of 1 bends"; // grazing Fresnel terms aside
    EXPECT_GT(largest(unbent, bent), 30) << "the volume does not bend the light";
    Mean g = Middle(green), p = Middle(paler), b = Middle(bent);
    EXPECT_GT(g.g, g.r + 20);
    EXPECT_GT(g.g, g.b + 20);
    EXPECT_LT(g.Luma(), p.Luma() - 10) << "a longer distance absorbs less";
    EXPECT_LT(p.Luma(), b.Luma());
}

TEST(EnvironmentLight, MetalsReflectItDiffuseSurfacesTakeItAndTheBackgroundStaysBlack)
{
    std::string folder = TempFolder();
    // Blue above, red below: as a gradient and as an equirectangular image.
    std::string sky = MakeImage(folder, "sky.png", "-size 64x32 xc:'rgb(255,0,0)' -fill 'rgb(0,0,255)' -draw 'rectangle 0,0 63,15'");
    struct Case {
        const char* name;
        std::string environment;
    } environments[] = {
        {"gradient", "\"zenith\" v0,0,2 \"horizon\" v0.5,0,0.5 \"ground\" v2,0,0"},
        {"image", "\"image\" \"" + sky + "\" \"intensity\" f2"},
    };
    const char* materials[] = {
        "\"metallic-roughness\" \"color\" v0.95,0.95,0.95 \"metallic\" f1 \"roughness\" f0.05",
        "\"metal\" \"color\" v0.95,0.95,0.95 \"roughness\" f0.02",
    };
    for (const Case& e : environments) {
        for (const char* material : materials) {
            SCOPED_TRACE(std::string(e.name) + " " + material);
            std::string light = "new light 3 \"environment\" " + e.environment + "\nlight-on 3\n";
            Picture p = RenderScene(folder, e.name, material, light);
            ASSERT_EQ(p.width, 200);
            // The top of the sphere mirrors the sky, its lower part (seen from above) the floor.
            Mean top = MeanOf(p, 120, 35, 10), bottom = MeanOf(p, 95, 150, 10);
            EXPECT_GT(top.b, top.r + 40);
            EXPECT_GT(bottom.r, bottom.b + 40);
            EXPECT_EQ(p.At(2, 2)[0] + p.At(2, 2)[1] + p.At(2, 2)[2], 0); // the background
        }
    }
    // A matte sphere's side away from the point light is lit by the environment.
    std::string matte = "\"matte\" \"color\" v0.8,0.8,0.8";
    Picture unlit = RenderScene(folder, "unlit", matte);
    Picture lit = RenderScene(folder, "lit", matte, "new light 3 \"environment\"\nlight-on 3\n");
    EXPECT_GT(MeanOf(lit, 150, 120, 10).Luma(), MeanOf(unlit, 150, 120, 10).Luma() + 30);
    // Switched off, it gives nothing.
    Picture off = RenderScene(folder, "off", matte, "new light 3 \"environment\"\nlight-on 3\nlight-off 3\n");
    EXPECT_TRUE(off.rgb == unlit.rgb);
}

TEST(EnvironmentLight, ArgumentsAreCheckedAndTheSameSceneGivesTheSameBytes)
{
    std::string folder = TempFolder();
    LfHandle proxy = Lf().CreateLocalSceneProxy();
    testing::internal::CaptureStderr();
    EXPECT_NE(NewWith(Lf().LSP_NewLight, proxy, "environment", {"zenith", V3{1, 1, 1}, "intensity", 0.5}), 0u);
    EXPECT_EQ(NewWith(Lf().LSP_NewLight, proxy, "environment", {"ground", V3{-1, 0, 0}}), 0u);
    EXPECT_EQ(NewWith(Lf().LSP_NewLight, proxy, "environment", {"intensity", -1.0}), 0u);
    EXPECT_EQ(NewWith(Lf().LSP_NewLight, proxy, "environment", {"image", "/nonexistent/sky.png"}), 0u);
    EXPECT_EQ(NewWith(Lf().LSP_NewLight, proxy, "environment", {"position", V3{1, 1, 1}}), 0u);
    std::string err = testing::internal::GetCapturedStderr();
    Lf().DestroyLocalSceneProxy(proxy);
    EXPECT_NE(err.find("a color has a negative component"), std::string::npos) << err;
    EXPECT_NE(err.find("\"intensity\" is -1, outside 0 to 1e+06"), std::string::npos) << err;
    EXPECT_NE(err.find("\"image\": cannot read the image \"/nonexistent/sky.png\""), std::string::npos) << err;
    EXPECT_NE(err.find("unknown argument \"position\""), std::string::npos) << err;

    // Every map, the environment, blending: the same bytes twice.
    std::string base = MakeImage(folder, "base.jpg", "-size 64x32 plasma:red-blue");
    std::string normal = MakeImage(folder, "normal.png", "-size 64x32 gradient:'rgb(100,128,255)'-'rgb(160,128,230)'");
    std::string rough = MakeImage(folder, "rough.png", "-size 64x32 gradient:'rgb(0,50,255)'-'rgb(0,255,0)'");
    std::string material = "\"metallic-roughness\" \"color\" v1,0.8,0.6 \"base-map\" \"" + base +
                           "\" \"normal-map\" \"" + normal + "\" \"metal-rough-map\" \"" + rough +
                           "\" \"map-scale\" v2,1,1 \"map-rotation\" f0.3 \"emission\" v0.1,0,0 \"alpha-mode\" \"blend\" "
                           "\"opacity\" f0.9";
    std::string light = "new light 3 \"environment\"\nlight-on 3\n";
    std::string first, second;
    RenderScene(folder, "first", material, light, &first);
    RenderScene(folder, "second", material, light, &second);
    EXPECT_EQ(first.size(), 18u + 200 * 200 * 3);
    EXPECT_TRUE(first == second);
}

TEST(CameraTone, NeutralKeepsAColorThroughTheMidtonesAndSoftIsTheDefault)
{
    std::string folder = TempFolder();
    const std::string matte = "\"matte\" \"color\" v0.5,0.2,0.05";
    std::string unnamed, soft;
    Picture byDefault = RenderScene(folder, "default", matte, "", &unnamed);
    RenderScene(folder, "soft", matte, "", &soft, " \"tone\" \"soft\"");
    EXPECT_TRUE(unnamed == soft);
    Picture neutral = RenderScene(folder, "neutral", matte, "", nullptr, " \"tone\" \"neutral\"");
    // The lit middle, in linear light: below the knee the neutral curve shows the radiance
    // itself, whose channels stand as the color's; the soft one compresses the brightest
    // channel most, so the color's blue gains on its red.
    Mean n = Middle(neutral), d = Middle(byDefault);
    ASSERT_GT(n.r, 100);
    EXPECT_NEAR(Linear(n.b) / Linear(n.r), 0.05 / 0.5, 0.01);
    EXPECT_NEAR(Linear(n.g) / Linear(n.r), 0.2 / 0.5, 0.01);
    EXPECT_GT(Linear(d.b) / Linear(d.r), 0.05 / 0.5 + 0.01);
    EXPECT_GT(n.Luma(), d.Luma());
    // A highlight far beyond the knee turns toward white.
    Picture shiny = RenderScene(folder, "shiny", "\"metallic-roughness\" \"color\" v1,0.766,0.336 \"metallic\" f1 "
                                                 "\"roughness\" f0.1", "", nullptr, " \"tone\" \"neutral\"");
    int brightest = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            brightest = std::max(brightest, int(shiny.At(x, y)[2]));
    EXPECT_GT(brightest, 200);

    LfHandle proxy = Lf().CreateLocalSceneProxy();
    testing::internal::CaptureStderr();
    EXPECT_EQ(NewWith(Lf().LSP_NewCamera, proxy, "pinhole",
                      {"eye", V3{4, 0, 3}, "aim", V3{0, 0, 0}, "tone", "film"}), 0u);
    EXPECT_EQ(NewWith(Lf().LSP_NewCamera, proxy, "pinhole",
                      {"eye", V3{4, 0, 3}, "aim", V3{0, 0, 0}, "tone", 1.0}), 0u);
    std::string err = testing::internal::GetCapturedStderr();
    Lf().DestroyLocalSceneProxy(proxy);
    EXPECT_NE(err.find("argument \"tone\" is \"film\"; \"soft\" or \"neutral\" are accepted"), std::string::npos) << err;
    EXPECT_NE(err.find("\"tone\" expects a string, found a number"), std::string::npos) << err;
}

} // namespace
