/* Holds Wine's desktop for tools/wine/with-wine.
 *
 * Wine starts its desktop process (explorer.exe /desktop) from the first
 * process that needs the desktop window, handing it that process's stderr, and
 * ends it a second after the last other process has left the desktop. Started
 * from a test, it keeps the test's output pipe open for as long as any other
 * test uses the desktop, and CTest waits for that pipe until its time-out.
 * This program, started detached before the tests, starts the desktop with
 * its own (detached) handles and stays on it until the wineserver is killed.
 *
 *   desktop-holder.exe <ready file>   writes the file once the desktop is up
 */
#include <windows.h>

#include <stdio.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  /* The desktop process is started here, if it is not running yet. */
  if (!GetDesktopWindow()) return 1;
  /* A message-only window: invisible to other programs, and it keeps this
     thread on the desktop. Messages are pumped, so broadcasts never wait on it. */
  HWND window = CreateWindowExW(0, L"STATIC", L"zarn desktop holder", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
  if (!window) return 1;
  FILE* ready = fopen(argv[1], "w");
  if (!ready) return 1;
  fclose(ready);
  MSG message;
  while (GetMessageW(&message, NULL, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
