#pragma once
// Folder and file names that the host hands in for pictures and clips. They
// must never lead outside the program's own folders.
#include <string>
#include <vector>

namespace zarn {

// A sub-folder name: relative, made of plain names joined by '\' or '/'. No
// drive, no root, no "." or "..", no character a file name may not hold, no
// name ending in a dot or blank. On success *normalized uses '\' only.
bool SafeSubfolder(const std::string& name, std::string* normalized);

// A file path, relative ones taken from base. Accepted when its full path lies
// inside one of the roots (folders, compared without regard to case). Texts
// are in the ANSI code page; *full gets the full path.
bool FileInsideRoots(const std::string& path, const std::string& base, const std::vector<std::string>& roots,
                     std::string* full);

}  // namespace zarn
