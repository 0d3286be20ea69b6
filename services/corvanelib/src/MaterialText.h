// Changing a material file as its owner wrote it: the values of its header keys and of its
// parameters set to those of an edited material, every other byte kept (comments, blank
// lines, unknown lines, the order, the indentation and the line ends), and the one way the
// service's windows write a material and its preview.
#pragma once

#include "Library.h"
#include "Material.h"

#include <string>
#include <string_view>

namespace corvane {

// The text of `original` with the name, preview, rough texts and parameter values of
// `edited`. `edited` must have the parameters of `original` (the same names); a header key
// that `original` lacks is added after its header lines, one that `edited` leaves empty is
// taken out. False and the reason when the result would not read back as `edited`.
bool UpdateMaterialText(std::string_view original, const Material& edited, std::string& out,
                        std::string& error);

// Saves an edited material over its file at `path`: its text through UpdateMaterialText
// from what the file holds now, which must still be `loaded` (the text it was read from;
// another program's change is never overwritten), and, when `preview` holds an image, that
// image as its preview (where the material names it, else previews/<file name>.png, which
// it then names). Each file is written beside its target and renamed into place. False and
// the reason when nothing could be saved; the material's `preview` may have been updated.
bool SaveMaterial(const std::string& path, const std::string& loaded, Material& edited,
                  const PreviewImage* preview, std::string& error);

// Writes a material's text as a new file at `path`; never replaces a file there.
bool WriteNewMaterialFile(const std::string& path, std::string_view text, std::string& error);

} // namespace corvane
