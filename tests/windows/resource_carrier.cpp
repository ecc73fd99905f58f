// A GUI program that does nothing: it only carries the executable's resources for their check.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  return 0;
}
