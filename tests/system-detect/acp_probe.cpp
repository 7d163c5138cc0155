// Prints the ANSI code page this process runs with, so a test can make sure
// it arranged the one it needs.
#include <windows.h>

#include <cstdio>

int main() {
  std::printf("%u\n", GetACP());
  return 0;
}
