// The check of a glTF material's numbers against the ranges glTF gives them, before
// anything of it is written: a material that cannot be carried over as it stands is refused
// by name, with the field and its value, rather than written into a file the library
// cannot take.
#pragma once

#include <tiny_gltf.h>

#include <string>

namespace corvane_import {

// Empty when every number of material m that is carried over lies in its glTF range;
// otherwise the first that does not, as "its <field> is <value>; glTF takes <range>".
std::string RangeFault(const tinygltf::Material& m);

} // namespace corvane_import
