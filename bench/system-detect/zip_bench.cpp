// Zips a folder tree the way "zipFoldler" does (without deleting it) and
// prints the time taken: zip_bench.exe <folder> <archive>. compare_zip.sh
// compares it with Info-ZIP's zip -r at the same level on the same tree.
#include <windows.h>

#include <cstdio>
#include <string>

#include "system-detect/detection_tool/ZipMgr.h"
#include "zarn-utils-tool-win-c/TextTools.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zip_bench <folder> <archive>\n");
    return 2;
  }
  std::wstring source = zarn::utils::Utf8ToWide(argv[1]);
  std::wstring archive = zarn::utils::Utf8ToWide(argv[2]);
  LARGE_INTEGER freq, start, end;
  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&start);
  zarn::detect::ZipMgr zip;
  bool ok = zip.ZipDirectory(archive, source, "");
  QueryPerformanceCounter(&end);
  if (!ok) {
    std::fprintf(stderr, "zipping failed\n");
    return 1;
  }
  std::printf("%.3f\n", static_cast<double>(end.QuadPart - start.QuadPart) / freq.QuadPart);
  return 0;
}
