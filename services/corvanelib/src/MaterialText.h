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
// image as its preview, both through SaveLibrary: the pair on the disk is the old one or the
// new one whatever fails. On success `edited` names the preview written (which may be the
// other of its two names) and `written`, when given, gets the text written (what the next
// save must find). False and the reason when nothing was saved; `edited` unchanged.
bool SaveMaterial(const std::string& path, const std::string& loaded, Material& edited,
                  const PreviewImage* preview, std::string& error, std::string* written = nullptr);

// Writes a material's text as a new file at `path`; never replaces a file there.
bool WriteNewMaterialFile(const std::string& path, std::string_view text, std::string& error);

} // namespace corvane
