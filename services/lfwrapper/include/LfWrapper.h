/*
 * LfWrapper.dll: the renderer wrapper service.
 *
 * Plain C entries with the C calling convention. Every entry may be called from any thread
 * (the host calls from its user-interface thread, the material service renders its
 * previews on a thread of its own): the entries take one lock of the service, so one runs
 * at a time and a render holds the others back until it is done. No C++ exception leaves
 * an entry: failures are reported on standard error and through the result.
 *
 * Handles (scene proxies, argument lists, transforms, arrays, streams) and element
 * identifiers are 32-bit values; 0 means none and is never given out. A stale, forged or
 * zero handle is refused with the failure result, never a crash.
 *
 * Results: entries that return int32_t give 1 on success and 0 on failure unless the entry
 * says otherwise. Entries that make something return its new handle or identifier, 0 on
 * failure.
 *
 * Texts are 8-bit, zero-terminated, valid for the call only: the service copies what it
 * keeps. A vector is the address of three doubles x, y, z (a 2-vector: two doubles); it is
 * read during the call only.
 *
 * Errors: every refused call prints one line "LfWrapper: <entry>: <reason>" on standard
 * error, naming what was wrong (the handle, the element type, the argument), and returns
 * the failure result. A refused call leaves lists, transforms, arrays, scenes and files
 * as they were (a writing stream whose write failed puts no file in place). Refused are,
 * among others: handles that are zero, stale (already destroyed) or forged, or of another
 * kind than the entry takes; null addresses; numbers that are NaN or infinite; identifiers
 * that name no element of the proxy or an element of another kind; unknown element types
 * and argument names.
 *
 * Floating point: each entry runs with all floating-point exceptions masked and gives the
 * caller its own floating-point environment back on return, pending flags included.
 *
 * Ownership: everything the service gives out (proxies, lists, transforms, arrays,
 * streams) belongs to the caller until it passes the handle to the matching Destroy entry.
 * Element identifiers belong to their proxy and go with it; they are 1, 2, 3, ... in the
 * order the proxy made them, and are never reused within a proxy.
 */
#ifndef LFWRAPPER_H
#define LFWRAPPER_H

#include <stdint.h>

#if defined(LFWRAPPER_BUILD)
#define LF_API __attribute__((visibility("default")))
#else
#define LF_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t LfHandle; /* proxy, argument list, transform, array or stream; 0 = none */
typedef uint32_t LfIdent;  /* a scene element of one proxy; 0 = none */

/* The largest side, in pixels, of an image the service reads (a map) or renders. */
#define LF_MAX_IMAGE_SIDE 16384

/* ---- Element types and their arguments ---------------------------------------------------
 * An argument list is a flat sequence: an argument's name as a string, followed by its
 * value or values. Numbers may come as AL_Add_Float or AL_Add_Int; vectors as
 * AL_Add_Vector3 (where three numbers are asked for, one vector serves too); identifiers
 * of elements as AL_Add_Int. Unknown names are refused, and so are a name given twice, a
 * value of the wrong kind, a number outside its range and a missing required argument.
 *
 * Numbers: every number an element is made from (alone, in a vector or in an array, from
 * an argument list or from the scene text) must be finite and at most 1e12 in magnitude,
 * whatever its argument; a larger one is refused, never clamped. So is a transform block
 * whose matrix, composed with the transform blocks open around it, has an entry beyond
 * 1e12 (LSP_TransformBegin returns 0). Within these bounds the tracer may still overflow
 * (a light of 1e12 a hair's breadth from a surface): a radiance beyond the range of a
 * double gives white, one that is not a number (0 times infinity) gives black, and every
 * pixel is defined.
 *
 * Space: right-handed; a scene has no preferred up, the camera's "up" (default +z) decides.
 *
 * Lights (LSP_NewLight)
 *   "point":   "position" vector; "color" vector (radiant intensity per channel, >= 0; the
 *              light falls off with the inverse square of the distance). Casts hard shadows.
 *              Both required. Made inside a transform block, its position is transformed.
 *              A light is off until LSP_LightOn.
 *   "environment": light arriving from every direction, from far away; it casts no
 *              shadows (nothing occludes it) and the camera does not see it: rays from the
 *              eye that miss every surface stay black, while rays reflected or refracted by
 *              a surface that miss see it. By default a studio-like gradient over the
 *              direction's height (+z up): optional "zenith" vector (radiance straight up,
 *              default 1 1 1), "horizon" vector (at the horizon, default 0.45 0.45 0.45),
 *              "ground" vector (below, reached about 7 degrees under the horizon, default
 *              0.06 0.06 0.06), all >= 0; above the horizon the radiance rises with the
 *              square root of the height. Or "image" string: a PNG, JPEG or TGA image in
 *              equirectangular form (8-bit values taken as sRGB), read as "diffuse-map"
 *              is: its top row straight up, its bottom row straight down, its middle column
 *              toward +x and its left quarter toward +y (seen from inside, unmirrored).
 *              Optional "intensity" number (0 to 1e6, default 1) scales either. Made inside
 *              a transform block it turns with it (the block's +z is up). Diffuse surfaces
 *              take its irradiance; highlights (plastic, metal, metallic-roughness) its
 *              radiance averaged over their lobe; clear coats and transparent solids
 *              reflect it in their mirror rays. Light blocks choose among environment
 *              lights as among point lights; several that are on add up.
 * Objects (LSP_NewObject)
 *   "sphere":  "radius" number (> 0), centred at the origin of the current transform.
 *   "mesh":    "points" vector array (AL_Add_Vector3Array); "triangles" integer array, three
 *              point indexes (from 0) a triangle; optional "uvs" 2-vector array, one texture
 *              coordinate a point. Flat-shaded, seen from both sides.
 *   "surface-engine": "surfaces" identifier of an object, or several in a row (spheres or
 *              meshes); optional "tolerance" three numbers (>= 0, default 0.02 0.1 0.2) and
 *              "curvature" number (>= 0, default 0.02): the limits of chord height, edge
 *              length and normal deviation to which a tessellating renderer would cut the
 *              surfaces into triangles. This renderer traces spheres exactly and meshes as
 *              they are, so they are checked and kept but change nothing in the image.
 *              Optional "trimmer": a trimmer element that cuts the surfaces.
 *              Added with LSP_AddObject, it carries the material of the block it was added
 *              in (the default material outside any block: matte, color 0.8 0.8 0.8), the
 *              interior of the open interior block, the transform of the open transform
 *              blocks and, inside light blocks, only the lights of the open blocks light it.
 *              A sphere or mesh added directly is drawn the same way.
 * Materials (LSP_NewMaterial); colors are linear reflectances 0 to 1 per channel
 *   "plastic": "color" vector; optional "specular" number (0-1, default 0.5), "roughness"
 *              number (0-1, default 0.1), "diffuse-map" string (path of a PNG, JPEG or TGA image
 *              whose colors multiply "color").
 *   "matte":   "color" vector; optional "diffuse-map" string.
 *   "metal":   "color" vector; optional "roughness" number (0-1, default 0.2).
 *   "metallic-roughness": the physically based model of the usual interchange format:
 *              "color" vector (the base color, linear); optional "metallic" number (0-1,
 *              default 1), "roughness" number (0-1, default 1), "opacity" number (0-1,
 *              default 1), "base-map" string (image, sRGB, multiplies "color"; its alpha, where
 *              the image has one, multiplies "opacity" in "mask" and "blend" modes), "metal-rough-map" string (image, linear values: roughness in
 *              green, metalness in blue, multiplying the numbers), "normal-map" string
 *              (image, linear values, tangent space: red along +u, green toward the image's
 *              top, blue out of the surface), "normal-scale" number (default 1, scales the
 *              map's red and green), "emission" vector (linear radiance, >= 0, default 0 0
 *              0), "emission-map" string (image, sRGB, multiplies "emission"), "alpha-mode"
 *              string ("opaque", "mask" or "blend"; default "opaque"), "alpha-cutoff" number
 *              (>= 0, default 0.5), "double-sided" integer (0 or 1, default 0), and a
 *              texture transform the maps share: "map-offset" vector (u v 0), "map-rotation"
 *              number (radians), "map-scale" vector (su sv 1): uv' = T R S uv, that is
 *              u' = cos r su u + sin r sv v + ou, v' = -sin r su u + cos r sv v + ov. A map
 *              has its own in place of it when one of "base-map-", "metal-rough-map-",
 *              "normal-map-", "emission-map-", "sheen-color-map-", "sheen-roughness-map-" or
 *              "clearcoat-normal-map-" followed by "offset", "rotation" or "scale" is given
 *              (its parts not given at their identity values).
 *              Shading: Lambert diffuse weighted by (1 - F)(1 - metallic) plus a GGX
 *              (Trowbridge-Reitz) highlight with Smith's height-correlated visibility and
 *              Schlick's Fresnel F, whose reflectance at normal incidence is 0.04 for the
 *              dielectric and the base color for the metal, mixed by metalness; the
 *              highlight's width alpha is roughness^2 (for point lights at least 0.002).
 *              Maps repeat in u and v. The normal map's tangent follows the surface's
 *              texture coordinates (a sphere's longitude and latitude as for "diffuse-map",
 *              a mesh's "uvs"); a mesh without "uvs" is not normal-mapped. "mask": where
 *              the alpha (opacity times the base map's alpha) is below "alpha-cutoff" the
 *              surface is cut out (rays and shadows pass it as if it were not there),
 *              elsewhere it is opaque. "blend": the surface's color is mixed with what lies
 *              behind it by the alpha, and it lets 1 - alpha of a light's shadow rays
 *              through. "double-sided" 0: the surface is seen from the
 *              side its normal faces only (a sphere's outside, a mesh's counter-clockwise
 *              side); rays meeting its back pass. Emission is added as it is.
 *              Glass: "transmission" number (0-1, default 0), the share of the dielectric's
 *              diffuse part that passes through the surface instead (tinted by the base
 *              color, through the same GGX lobe: what a ray sent on meets, and where it
 *              meets nothing the environment gathered over the lobe of the roughness);
 *              "ior" number (1-10, default 1.5), the index of refraction, which sets the
 *              dielectric's reflectance at normal incidence ((ior - 1) / (ior + 1))^2, 0.04
 *              when not given; "thickness" number (>= 0, default 0): 0 a thin wall (rays go
 *              straight through), above 0 the surface bounds a volume, refracting rays into
 *              it and out of it and seen from inside whatever "double-sided" says;
 *              "attenuation-color" vector (linear, each 0-1, default 1 1 1) and
 *              "attenuation-distance" number (> 0, default none): inside a volume, white
 *              light turns into attenuation-color after attenuation-distance (Beer's law over
 *              the distance travelled). A light's shadow rays keep the transmission's share.
 *              Clear coat: "clearcoat" number (0-1, default 0) and "clearcoat-roughness"
 *              number (0-1, default 0): a dielectric GGX layer (reflectance 0.04 head-on) of
 *              that strength on the surface's own normal, over everything beneath, which
 *              keeps what the coat's Fresnel reflection leaves; "clearcoat-normal-map"
 *              string (image, linear, tangent space as "normal-map") and
 *              "clearcoat-normal-scale" number (default 1) tilt the coat's normal, while
 *              "normal-map" tilts only what lies beneath it. Specular: "specular" number
 *              (0-1, default 1) and "specular-color" vector (linear, >= 0, default 1 1 1):
 *              the dielectric's reflection rises from min(F0 specular-color, 1) head-on to 1
 *              at grazing angles and is weighted by "specular"; its diffuse part keeps what
 *              the strongest channel of that reflection leaves. Sheen: "sheen-color"
 *              vector (linear, each 0-1, default 0 0 0: none) and "sheen-roughness" number
 *              (0-1, default 0): a layer of fibres over the base and under the clear coat
 *              whose glow rises toward grazing angles; the base keeps what the sheen's
 *              reflection leaves. "sheen-color-map" (image, sRGB) multiplies the sheen's
 *              color, "sheen-roughness-map" (image) its roughness by the image's alpha
 *              (linear; 1 where the file has none).
 *   "color" is required; negative components are refused, components above 1 reflect more
 *   than arrives. Plastic: a diffuse base plus a white highlight of strength "specular"
 *   whose width is "roughness". Matte: diffuse only. Metal: a highlight tinted by "color",
 *   no diffuse part. The image of "diffuse-map" is read (its 8-bit values taken as sRGB)
 *   when the material is made. Its header is checked before anything is decoded: sides
 *   beyond LF_MAX_IMAGE_SIDE (16384) pixels and images beyond the scene's free texture
 *   memory are refused, and so is a file that holds less data than its header announces (a
 *   truncated image) or that is not a regular file; an unreadable file refuses the
 *   material. It is wrapped around a sphere by longitude (u, from -x through +y) and
 *   latitude (v = 0 at +z), and laid on a mesh by its "uvs". Further optional arguments:
 *   "texture" (plastic, matte: a texture element, in place of "diffuse-map"), "pattern" (a
 *   pattern element whose colors multiply "color"), "interface" (an interface element: a
 *   clear coat on top).
 * Patterns (LSP_NewPattern)
 *   "checker": optional "color1", "color2" vectors (default white and black) and "scale"
 *              number (squares across one unit of texture space, default 8).
 * Textures (LSP_NewTexture)
 *   "image":   "file" string: a PNG, JPEG or TGA image, as "diffuse-map" reads it.
 * Trimmers (LSP_NewTrimmer)
 *   "plane":   "normal" vector (not zero); optional "offset" number (default 0). Keeps the
 *              part of a surface (in its own space) where dot(normal, p) <= offset; the cut
 *              leaves the surface open.
 * Interfaces (LSP_NewInterface)
 *   "clear-coat": optional "ior" number (1-4, default 1.5): a clear, mirror-smooth coat
 *              reflecting by Fresnel's law above the material.
 * Interiors (LSP_NewInterior); objects added inside LSP_InteriorBegin/End are solids of it
 *   "medium":  optional "ior" number (1-4, default 1.5), "absorption" vector (per unit of
 *              length, >= 0, default 0) and "transparency" number (0-1, default 1): the
 *              surface lets that share of the light through, refracted, and reflects by
 *              Fresnel's law; the rest is shaded by the material. Shadows through such a
 *              solid are dimmed by its transparency (not bent).
 * Imagers (LSP_NewImager)
 *   "tga-saver": "file" string: the path of the true-color TGA file to write (24 bits a
 *              pixel, uncompressed, rows from the top and the header's origin flag set so).
 * Cameras (LSP_NewCamera)
 *   "pinhole": "eye" vector; "aim" vector; optional "up" vector (default 0, 0, 1) and "fov"
 *              number (vertical field of view in degrees; the default frames a sphere of
 *              radius 2 at the origin seen from (4, 0, 3) fully, with a margin).
 *              The default "fov" is 55 degrees: that sphere spans 84 % of the image's height.
 *              The horizontal field follows from the image's width to height. "eye" and
 *              "aim" must differ and "up" must not lie along the line of sight. Optional
 *              "tone" string: "soft" (the default) brings radiance to the display along a
 *              curve that compresses every channel on its own, white at 4; "neutral" shows
 *              a color as it is while its brightest channel is below 0.8 and compresses
 *              brighter ones along a shoulder toward 1, their hue kept and turning toward
 *              white the more they are compressed (colors keep their saturation). A camera
 *              made inside an imager block renders into that imager.
 */

/* ---- Scene proxy ------------------------------------------------------------------ */

/* A new, empty scene; its texture images may take 256 MB together. Result: the proxy's
 * handle, owned by the caller until DestroyLocalSceneProxy; 0 on failure. */
LF_API LfHandle CreateLocalSceneProxy(void);
/* Frees the proxy and every element of its scene. 0 for a bad handle. */
LF_API int32_t DestroyLocalSceneProxy(LfHandle proxy);

/* Renders what camera sees into the imager whose block was open when the camera was made;
 * returns when the output is written. width and height in pixels, 1 to LF_MAX_IMAGE_SIDE.
 * width is the first size, height the second. Prints one line on standard output:
 * 'Rendering <w>x<h> to "<file>":', the percentage in steps of ten at most every tenth of a
 * second (none for a render quicker than that), then "done in <time>" or "failed: <reason>"
 * with the reason in a user's words ('could not write "<file>": read-only folder'); the
 * message on standard error gives the same reason. The image is written to a
 * temporary file beside the target and renamed into place: it appears whole or not at
 * all. The same scene gives the same bytes every time.
 * Shading is in linear light; the radiance is brought to the display by the camera's tone
 * curve (by default linear near black, a soft shoulder, white at a radiance of 4) and
 * encoded as sRGB.
 * Pixels are sampled at their corners. A pixel that an outline crosses or comes near (a
 * corner of it or of a neighbour sees another surface), or that a sphere or triangle less
 * than two pixels wide or high may cover, is tested at 16 points and, when an outline
 * crosses it, measured at 64 or 256; a pixel whose corners differ in brightness by
 * more than 16 of 255 takes 4 or 8 samples of its own. Rays from the eye that miss every
 * surface are black (reflected ones see the environment lights, if any). Images are
 * rendered on every processor the process may use (at most LFWRAPPER_THREADS when that
 * environment variable is a whole number from 1, and one for every 65,536 pixels, so an
 * image under 131,072 pixels, the 200 x 200 preview among them, is rendered on the calling
 * thread alone); the bytes are the same whatever the number of threads. Memory stays at a
 * few rows whatever the height (about 35 bytes a pixel of width a row).
 * 0 for: a bad proxy; a camera identifier that is not a camera; no imager (the camera was
 * made outside an imager block and no block is open now); a size outside 1 to
 * LF_MAX_IMAGE_SIDE; a file that cannot be written (the target is then left as it was); an
 * object added under a singular transform; an object added inside a material block that
 * named no material (nothing is written). */
LF_API int32_t LSP_Render(LfHandle proxy, LfIdent camera, int32_t width, int32_t height);
/* Sets the scene's indirect light from an argument list (0: the defaults).
 * The indirect light is a uniform ambient radiance, scaled by each surface's color:
 * argument "ambient" vector (>= 0); 0 or a list without it gives 0.1 in each channel.
 * A new scene has a faint ambient of 0.02 so that the side away from the lights keeps
 * its outline. 0 for a bad proxy or list, or a bad argument. */
LF_API int32_t LSP_Radiosity(LfHandle proxy, LfHandle args);
/* Puts an object (a surface engine, sphere or mesh) into the scene with the blocks now
 * open (see the element types). An object may be added more than once. 0 when the
 * identifier is not an object. */
LF_API int32_t LSP_AddObject(LfHandle proxy, LfIdent object);
/* Switches a light on or off; lights are off when made. 0 when the identifier is not a
 * light. */
LF_API int32_t LSP_LightOn(LfHandle proxy, LfIdent light);
LF_API int32_t LSP_LightOff(LfHandle proxy, LfIdent light);

/* Blocks. Begin opens a block of an element of its kind (0 when the identifier is not
 * one); End closes the innermost block of that kind (0 when none is open). Blocks of one
 * kind nest; the innermost is in force. A material block whose identifier is not a material
 * (0 included) is refused with 0 and a message and yet opened, so that its End pairs with
 * it: LSP_Render then refuses a scene with an object added inside it, rather than render
 * that object with the default material in place of the one meant. What a block does:
 *   Imager:    cameras made inside render into its imager.
 *   Material:  objects added inside carry its material.
 *   Interior:  objects added inside are solids of its interior.
 *   Transform: takes a transform or N-transform handle (its matrix is copied at Begin);
 *              nested blocks compose, the outer applied last. Objects added, lights and
 *              cameras made inside are transformed.
 *   Light:     objects added inside any light block are lit only by the lights of the
 *              light blocks open at that time (and only while those are on). */
LF_API int32_t LSP_ImagerBegin(LfHandle proxy, LfIdent imager);
LF_API int32_t LSP_ImagerEnd(LfHandle proxy);
LF_API int32_t LSP_MaterialBegin(LfHandle proxy, LfIdent material);
LF_API int32_t LSP_MaterialEnd(LfHandle proxy);
LF_API int32_t LSP_InteriorBegin(LfHandle proxy, LfIdent interior);
LF_API int32_t LSP_InteriorEnd(LfHandle proxy);
LF_API int32_t LSP_TransformBegin(LfHandle proxy, LfHandle transform);
LF_API int32_t LSP_TransformEnd(LfHandle proxy);
LF_API int32_t LSP_LightBegin(LfHandle proxy, LfIdent light);
LF_API int32_t LSP_LightEnd(LfHandle proxy);

/* Each New entry makes an element of the given type from an argument list that it reads
 * during the call only. An unknown type or argument name: 0 and a message.
 * args 0 stands for an empty list. The element types, their arguments and defaults are
 * listed at the top of this header. Result: the new element's identifier; 0 for a bad
 * proxy or list, a null or unknown type, or any fault in the arguments. */
LF_API LfIdent LSP_NewCamera(LfHandle proxy, const char* type, LfHandle args);
LF_API LfIdent LSP_NewImager(LfHandle proxy, const char* type, LfHandle args);
LF_API LfIdent LSP_NewObject(LfHandle proxy, const char* type, LfHandle args);
LF_API LfIdent LSP_NewMaterial(LfHandle proxy, const char* type, LfHandle args);
LF_API LfIdent LSP_NewPattern(LfHandle proxy, const char* type, LfHandle args);
LF_API LfIdent LSP_NewLight(LfHandle proxy, const char* type, LfHandle args);
LF_API LfIdent LSP_NewTexture(LfHandle proxy, const char* type, LfHandle args);
LF_API LfIdent LSP_NewTrimmer(LfHandle proxy, const char* type, LfHandle args);
LF_API LfIdent LSP_NewInterface(LfHandle proxy, const char* type, LfHandle args);
LF_API LfIdent LSP_NewInterior(LfHandle proxy, const char* type, LfHandle args);

/* ---- Argument lists ----------------------------------------------------------------- */

/* An ordered list of values (texts, integers, numbers, vectors, array copies). Result: the
 * list's handle, owned by the caller until DestroyArgList; 0 on failure. */
LF_API LfHandle CreateArgList(void);
LF_API int32_t DestroyArgList(LfHandle list);
/* Empties the list. */
LF_API int32_t AL_Reset(LfHandle list);
/* Gives back the spare memory of the list; its values stay. */
LF_API int32_t AL_Compactify(LfHandle list);
/* The number of values in the list; -1 for a bad handle. */
LF_API int32_t AL_GetSize(LfHandle list);
/* Each Add appends one value; 0 (and nothing appended) for a bad list, a null address or
 * a number (or vector component) that is NaN or infinite. */
LF_API int32_t AL_Add_String(LfHandle list, const char* text);
LF_API int32_t AL_Add_Vector3(LfHandle list, const double* xyz);
LF_API int32_t AL_Add_Int(LfHandle list, int32_t value);
LF_API int32_t AL_Add_Float(LfHandle list, double value);
/* Appends a copy of a whole array (one value); later changes of the array do not reach
 * the list. 0 for a bad list or array handle. */
LF_API int32_t AL_Add_Vector3Array(LfHandle list, LfHandle array);
LF_API int32_t AL_Add_Vector2Array(LfHandle list, LfHandle array);
LF_API int32_t AL_Add_IntArray(LfHandle list, LfHandle array);
/* Appends a copy of the first count elements of an array. An array value object answers
 * these two numbers with its fifth operation (the array handle) and its sixth (the count);
 * the caller passes (list, sixth, fifth).
 * 0 when count exceeds the array's length, or for a bad list or array handle. */
LF_API int32_t AL_Add_Vector3Array2(LfHandle list, uint32_t count, LfHandle array);
LF_API int32_t AL_Add_Vector2Array2(LfHandle list, uint32_t count, LfHandle array);
LF_API int32_t AL_Add_IntArray2(LfHandle list, uint32_t count, LfHandle array);

/* ---- Transforms ----------------------------------------------------------------------
 * A transform is a 4x4 matrix acting on column vectors (p' = M p); a new one is the
 * identity. The setting entries replace the matrix; Compose multiplies. Angles in degrees.
 * An N-transform is the same with the matrix for normals (inverse transpose) kept beside.
 *
 * Rotations turn counter-clockwise when the axis points at the viewer (right-handed): 90
 * degrees about Z takes +x to +y. AlignmentTo is the shortest rotation taking direction
 * from onto direction to; AlignmentToZ takes direction onto +z. Scaling scales x, y, z by
 * the three factors. ReflectionOnXY maps z to -z. Translation moves by the offset.
 * WorldToCamera maps eye to the origin and looks along -z, with x to the right and y up
 * (up is projected square to the line of sight). Perspective is the usual projection of
 * that camera space onto -1..1 in x, y, z after the divide (near to -1, far to 1).
 * PTrans transforms a point with the divide by w (0 when w is 0); PTransNL applies the
 * affine part only (rows 1 to 3, no divide); VTrans transforms a direction (upper 3x3, no
 * translation); NTRS_NTrans transforms a normal by the normal matrix (not renormalised;
 * for a singular matrix the normal matrix is its cofactor matrix). Results go to out
 * (three doubles); in and out may be the same address.
 * Every entry but Equal gives 1 on success and 0, with the matrix unchanged, for a bad
 * handle, a null address, a NaN or infinite number, a zero axis or direction, eye equal
 * to aim or up along the line of sight, a field of view outside 0-180 degrees, a
 * non-positive aspect or 0 < near < far not holding. Equal compares element by element
 * within a relative 1e-9. Compose and Assign take handles of the same kind as t. */

LF_API LfHandle CreateTransform(void);
LF_API int32_t DestroyTransform(LfHandle t);
LF_API int32_t TRS_Compose(LfHandle t, LfHandle first, LfHandle then); /* t = then * first */
LF_API int32_t TRS_Assign(LfHandle t, LfHandle source);
LF_API int32_t TRS_AlignmentTo(LfHandle t, const double* from, const double* to);
LF_API int32_t TRS_AlignmentToZ(LfHandle t, const double* direction);
LF_API int32_t TRS_Scaling(LfHandle t, const double* factors);
LF_API int32_t TRS_Equal(LfHandle a, LfHandle b); /* 1 equal, 0 not, -1 bad handle */
LF_API int32_t TRS_Identity(LfHandle t);
LF_API int32_t TRS_Invert(LfHandle t); /* 0 and unchanged when singular */
LF_API int32_t TRS_Perspective(LfHandle t, double fovYDegrees, double aspect, double zNear,
                               double zFar);
LF_API int32_t TRS_PTrans(LfHandle t, const double* point, double* out);   /* with the divide */
LF_API int32_t TRS_PTransNL(LfHandle t, const double* point, double* out); /* affine part only */
LF_API int32_t TRS_ReflectionOnXY(LfHandle t);
LF_API int32_t TRS_Translation(LfHandle t, const double* offset);
LF_API int32_t TRS_VTrans(LfHandle t, const double* vector, double* out);
LF_API int32_t TRS_WorldToCamera(LfHandle t, const double* eye, const double* aim,
                                 const double* up);
LF_API int32_t TRS_Zero(LfHandle t);
LF_API int32_t TRS_RotationAroundAxis(LfHandle t, const double* axis, double degrees);
LF_API int32_t TRS_RotationAroundX(LfHandle t, double degrees);
LF_API int32_t TRS_RotationAroundY(LfHandle t, double degrees);
LF_API int32_t TRS_RotationAroundZ(LfHandle t, double degrees);

LF_API LfHandle CreateNTransform(void);
LF_API int32_t DestroyNTransform(LfHandle t);
LF_API int32_t NTRS_Compose(LfHandle t, LfHandle first, LfHandle then);
LF_API int32_t NTRS_Assign(LfHandle t, LfHandle source);
LF_API int32_t NTRS_AlignmentTo(LfHandle t, const double* from, const double* to);
LF_API int32_t NTRS_AlignmentToZ(LfHandle t, const double* direction);
LF_API int32_t NTRS_Scaling(LfHandle t, const double* factors);
LF_API int32_t NTRS_Equal(LfHandle a, LfHandle b);
LF_API int32_t NTRS_Identity(LfHandle t);
LF_API int32_t NTRS_Invert(LfHandle t);
LF_API int32_t NTRS_Perspective(LfHandle t, double fovYDegrees, double aspect, double zNear,
                                double zFar);
LF_API int32_t NTRS_PTrans(LfHandle t, const double* point, double* out);
LF_API int32_t NTRS_PTransNL(LfHandle t, const double* point, double* out);
LF_API int32_t NTRS_ReflectionOnXY(LfHandle t);
LF_API int32_t NTRS_Translation(LfHandle t, const double* offset);
LF_API int32_t NTRS_VTrans(LfHandle t, const double* vector, double* out);
LF_API int32_t NTRS_WorldToCamera(LfHandle t, const double* eye, const double* aim,
                                  const double* up);
LF_API int32_t NTRS_Zero(LfHandle t);
LF_API int32_t NTRS_RotationAroundAxis(LfHandle t, const double* axis, double degrees);
LF_API int32_t NTRS_RotationAroundX(LfHandle t, double degrees);
LF_API int32_t NTRS_RotationAroundY(LfHandle t, double degrees);
LF_API int32_t NTRS_RotationAroundZ(LfHandle t, double degrees);
LF_API int32_t NTRS_NTrans(LfHandle t, const double* normal, double* out);

/* ---- Arrays ----------------------------------------------------------------------------
 * Arrays of 3-vectors, 2-vectors and 32-bit integers, empty when made; argument lists take
 * copies of them (AL_Add_...Array). Create: the handle, 0 on failure; Destroy: 0 for a bad
 * handle. */

LF_API LfHandle CreateLfVector3Array(void);
LF_API int32_t DestroyLfVector3Array(LfHandle array);
LF_API LfHandle CreateLfVector2Array(void);
LF_API int32_t DestroyLfVector2Array(LfHandle array);
LF_API LfHandle CreateLfIntArray(void);
LF_API int32_t DestroyLfIntArray(LfHandle array);
/* Replace the array's contents with count elements read from values (3, 2 or 1 numbers an
 * element).
 * count 0 empties the array (values may then be null). 0, with the array unchanged, for a
 * bad handle, a count below 0 or above 2^26, a null values, or a number that is NaN or
 * infinite. */
LF_API int32_t V3A_CopyFromOstrelArray(LfHandle array, const double* values, int32_t count);
LF_API int32_t V2A_CopyFromOstrelArray(LfHandle array, const double* values, int32_t count);
LF_API int32_t VIA_CopyFromOstrelArray(LfHandle array, const int32_t* values, int32_t count);

/* ---- Second API level --------------------------------------------------------------------- */

/* A scene proxy whose texture images may take at most megabytes of memory together.
 * megabytes 1 to 65536 (a decoded image takes 12 bytes a pixel, 16 with alpha); a material or texture
 * whose image would exceed the budget is refused. 0 for a size outside that range. */
LF_API LfHandle CreateLocalSceneProxyTextureMemory(int32_t megabytes);
/* A byte stream on a file; mode "r" or "w".
 * "r" (or "rb") reads the whole file now (at most 256 MB); "w" (or "wb") writes to a
 * temporary file beside path, renamed into place by DestroyFileIOAStream, so that the file
 * appears whole or not at all. Result: the stream's handle, owned by the caller until
 * DestroyFileIOAStream; 0 for a null or empty path, another mode, or a file that cannot be
 * read or created. */
LF_API LfHandle CreateFileIOAStream(const char* path, const char* mode);
/* Closes the stream; a writing stream puts its file in place. 0 for a bad handle or when
 * the file cannot be completed (it is then not created or left as it was). */
LF_API int32_t DestroyFileIOAStream(LfHandle stream);
/* Exchanges a proxy's scene with a stream in a line-based text form.
 * On a writing stream: writes the calls that built the proxy's scene, one line each
 * ("lfscene 1" first; then "new <kind> <id> "type" <values>", "add-object <id>",
 * "light-on <id>", "material-begin <id>", "transform-begin <16 numbers>", "radiosity
 * <values>", ...). Values are "text", i<integer>, f<number>, v<x>,<y>,<z>, #<identifier>,
 * V3:<x,y,z,...>, V2:<x,y,...>, I:<n,...>; numbers exact and independent of the locale.
 * On a reading stream: makes the same calls on the proxy, mapping the identifiers of the
 * text to the ones the proxy gives out; all or nothing: on a fault (reported with its line
 * number) the proxy is left as it was. A reading stream is read once.
 * 0 for bad handles, a fault in the text or a failed write. */
LF_API int32_t ASCIIServer(LfHandle proxy, LfHandle stream);

/* ---- The entry list -----------------------------------------------------------------------
 * Every entry above, one a line, in the order above, as X(name, level): level 1 for the
 * entries every version of the service has, 2 for those of the second API level. The
 * service's export map, the host's binding, the fakes and the C++ table of
 * services/shared/LfWrapperEntries.h, for the programs that load the service themselves,
 * are made from this list; the material service types the few entries it calls by their
 * prototypes above. A new entry is its prototype above and one line here. */
#define LF_ENTRIES(X)                                                                       \
    X(CreateLocalSceneProxy, 1)                                                             \
    X(DestroyLocalSceneProxy, 1)                                                            \
    X(LSP_Render, 1)                                                                        \
    X(LSP_Radiosity, 1)                                                                     \
    X(LSP_AddObject, 1)                                                                     \
    X(LSP_LightOn, 1)                                                                       \
    X(LSP_LightOff, 1)                                                                      \
    X(LSP_ImagerBegin, 1)                                                                   \
    X(LSP_ImagerEnd, 1)                                                                     \
    X(LSP_MaterialBegin, 1)                                                                 \
    X(LSP_MaterialEnd, 1)                                                                   \
    X(LSP_InteriorBegin, 1)                                                                 \
    X(LSP_InteriorEnd, 1)                                                                   \
    X(LSP_TransformBegin, 1)                                                                \
    X(LSP_TransformEnd, 1)                                                                  \
    X(LSP_LightBegin, 1)                                                                    \
    X(LSP_LightEnd, 1)                                                                      \
    X(LSP_NewCamera, 1)                                                                     \
    X(LSP_NewImager, 1)                                                                     \
    X(LSP_NewObject, 1)                                                                     \
    X(LSP_NewMaterial, 1)                                                                   \
    X(LSP_NewPattern, 1)                                                                    \
    X(LSP_NewLight, 1)                                                                      \
    X(LSP_NewTexture, 1)                                                                    \
    X(LSP_NewTrimmer, 1)                                                                    \
    X(LSP_NewInterface, 1)                                                                  \
    X(LSP_NewInterior, 1)                                                                   \
    X(CreateArgList, 1)                                                                     \
    X(DestroyArgList, 1)                                                                    \
    X(AL_Reset, 1)                                                                          \
    X(AL_Compactify, 1)                                                                     \
    X(AL_GetSize, 1)                                                                        \
    X(AL_Add_String, 1)                                                                     \
    X(AL_Add_Vector3, 1)                                                                    \
    X(AL_Add_Int, 1)                                                                        \
    X(AL_Add_Float, 1)                                                                      \
    X(AL_Add_Vector3Array, 1)                                                               \
    X(AL_Add_Vector2Array, 1)                                                               \
    X(AL_Add_IntArray, 1)                                                                   \
    X(AL_Add_Vector3Array2, 1)                                                              \
    X(AL_Add_Vector2Array2, 1)                                                              \
    X(AL_Add_IntArray2, 1)                                                                  \
    X(CreateTransform, 1)                                                                   \
    X(DestroyTransform, 1)                                                                  \
    X(TRS_Compose, 1)                                                                       \
    X(TRS_Assign, 1)                                                                        \
    X(TRS_AlignmentTo, 1)                                                                   \
    X(TRS_AlignmentToZ, 1)                                                                  \
    X(TRS_Scaling, 1)                                                                       \
    X(TRS_Equal, 1)                                                                         \
    X(TRS_Identity, 1)                                                                      \
    X(TRS_Invert, 1)                                                                        \
    X(TRS_Perspective, 1)                                                                   \
    X(TRS_PTrans, 1)                                                                        \
    X(TRS_PTransNL, 1)                                                                      \
    X(TRS_ReflectionOnXY, 1)                                                                \
    X(TRS_Translation, 1)                                                                   \
    X(TRS_VTrans, 1)                                                                        \
    X(TRS_WorldToCamera, 1)                                                                 \
    X(TRS_Zero, 1)                                                                          \
    X(TRS_RotationAroundAxis, 1)                                                            \
    X(TRS_RotationAroundX, 1)                                                               \
    X(TRS_RotationAroundY, 1)                                                               \
    X(TRS_RotationAroundZ, 1)                                                               \
    X(CreateNTransform, 1)                                                                  \
    X(DestroyNTransform, 1)                                                                 \
    X(NTRS_Compose, 1)                                                                      \
    X(NTRS_Assign, 1)                                                                       \
    X(NTRS_AlignmentTo, 1)                                                                  \
    X(NTRS_AlignmentToZ, 1)                                                                 \
    X(NTRS_Scaling, 1)                                                                      \
    X(NTRS_Equal, 1)                                                                        \
    X(NTRS_Identity, 1)                                                                     \
    X(NTRS_Invert, 1)                                                                       \
    X(NTRS_Perspective, 1)                                                                  \
    X(NTRS_PTrans, 1)                                                                       \
    X(NTRS_PTransNL, 1)                                                                     \
    X(NTRS_ReflectionOnXY, 1)                                                               \
    X(NTRS_Translation, 1)                                                                  \
    X(NTRS_VTrans, 1)                                                                       \
    X(NTRS_WorldToCamera, 1)                                                                \
    X(NTRS_Zero, 1)                                                                         \
    X(NTRS_RotationAroundAxis, 1)                                                           \
    X(NTRS_RotationAroundX, 1)                                                              \
    X(NTRS_RotationAroundY, 1)                                                              \
    X(NTRS_RotationAroundZ, 1)                                                              \
    X(NTRS_NTrans, 1)                                                                       \
    X(CreateLfVector3Array, 1)                                                              \
    X(DestroyLfVector3Array, 1)                                                             \
    X(CreateLfVector2Array, 1)                                                              \
    X(DestroyLfVector2Array, 1)                                                             \
    X(CreateLfIntArray, 1)                                                                  \
    X(DestroyLfIntArray, 1)                                                                 \
    X(V3A_CopyFromOstrelArray, 1)                                                           \
    X(V2A_CopyFromOstrelArray, 1)                                                           \
    X(VIA_CopyFromOstrelArray, 1)                                                           \
    X(CreateLocalSceneProxyTextureMemory, 2)                                                \
    X(CreateFileIOAStream, 2)                                                               \
    X(DestroyFileIOAStream, 2)                                                              \
    X(ASCIIServer, 2)

#ifdef __cplusplus
}
#endif

#endif
