#pragma once
// Puts a fake renderer service behind the bare name "LfWrapper.dll" and reads back the calls
// it recorded. The folder must be one that the test executable's library search covers
// (its RUNPATH, or LD_LIBRARY_PATH).
#include <cstdint>
#include <string>
#include <vector>

namespace fakelf {

// Copies the file at source to folder/LfWrapper.dll: written under another name first and
// renamed into place, so a module loaded before from that path is never overwritten.
void Install(const std::string& source, const std::string& folder);
// Removes folder/LfWrapper.dll if it is there.
void Uninstall(const std::string& folder);

// The calls that the fake loaded by the binding (LfWrapperHandle) recorded since it was
// loaded or cleared, one a line, as "Name(arg, arg) = result" with texts quoted, vectors
// as [x, y, z] and "= result" for calls that make something. Empty when no fake is loaded.
std::vector<std::string> Calls();
void ClearCalls();

// The record of the preview scene (the host's render click, lfwrapper::BuildPreviewScene) on
// a fresh load, which numbers the proxy 1 and lists and elements on from 2: the light's calls,
// which come before the material is made, and the rest after it, for the material's
// identifier, the image file and the size rendered.
std::vector<std::string> PreviewSceneLightCalls();
std::vector<std::string> PreviewSceneCallsAfterMaterial(uint32_t material, const std::string& imageFile, int width,
                                                        int height);

} // namespace fakelf
