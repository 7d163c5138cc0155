#pragma once
// Output names of recordings: a host-given file name may name sub-folders, but
// must stay inside the record folder.
#include <string>

namespace zarn::recscreen {

// False for an absolute name, a drive or stream (':'), or a ".." part.
bool IsNameInsideFolder(const std::string& name);
// Creates every sub-folder the name names under folder (each part before a separator, in order).
void CreateSubFolders(const std::string& folder, const std::string& name);

}  // namespace zarn::recscreen
