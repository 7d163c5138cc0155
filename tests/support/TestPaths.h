#pragma once
// Where test programs find the built programs and a scratch folder.
#include <string>

namespace zarn::test {

// Folder of the running test program (all programs and DLLs are built there), with a trailing '\'.
std::wstring BinDir();
// A new empty folder under the system temp folder, removed by the caller's fixture if wanted.
std::wstring MakeTempDir(const std::wstring& tag);
// Removes a folder tree; best effort.
void RemoveTree(const std::wstring& dir);
std::string ReadFileBytes(const std::wstring& path);
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
std::string Narrow(const std::wstring& w);
std::wstring Widen(const std::string& s);

}  // namespace zarn::test
