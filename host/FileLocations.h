#pragma once
// Where the program's files live: one function each, and nothing else spells these paths.
//
// Run from a build tree or from a copy of its bundle, the program keeps its files beside
// itself: the settings file (the program's path with ".ini"), the rendered image
// (Tavrel.tga) and the material library (library/).
//
// An installed program, whose settings file beside it holds [Install] UserFolders=1 as the
// package's does, writes nothing beside itself. The user's own settings file,
// $XDG_CONFIG_HOME/tavrel/Tavrel.ini, is read before the one beside the program and takes
// every change; the rendered image and the user's own library are in $XDG_DATA_HOME/tavrel/
// (see platform/UserFolders.h for the folders when the variables are unset); the palette
// shows the user's library and, after it, the sample library beside the program, which the
// user cannot write.

#include "platform/LayeredIniFile.h"

#include <string>

namespace locations {

// Whether the program beside whose executable this is was installed (see above).
bool Installed(const std::string& executablePath);

// The program's folder, with its separator.
std::string ProgramFolder(const std::string& executablePath);
// The settings file beside the program.
std::string ProgramSettingsFile(const std::string& executablePath);
// The settings file that takes the changes: the one beside the program, or, installed, the
// user's own.
std::string SettingsFile(const std::string& executablePath);
// The settings as the program reads and writes them: the settings file, laid over the one
// beside the program when installed.
platform::LayeredIniFile Settings(const std::string& executablePath);

// The rendered preview image.
std::string ImageFile(const std::string& executablePath);

// The sample library beside the program, with its separator.
std::string SampleLibrary(const std::string& executablePath);
// The user's own library of an installed program, with its separator.
std::string UserLibrary();
// What the palette is created on: the sample library; installed, the user's own library
// and the sample library, one a line.
std::string PaletteFolders(const std::string& executablePath);
// Installed: makes the user's library with its previews and textures folders when missing,
// so that the palette follows them from the start. False when they could not be made.
// Beside the program nothing is made.
bool MakeUserFolders(const std::string& executablePath);

} // namespace locations
