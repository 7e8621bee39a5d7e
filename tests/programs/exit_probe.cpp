// A careless program on the kit, for tests of what happens at process exit:
// it ignores InitPlatform's result, loads the picture named by its argument,
// draws and presents one frame when the start worked, and returns from main
// without EndPlatform.
#include <actionkit.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  ChangeWindowMode(1);
  const int started = InitPlatform();
  ImageHandle picture = -1;
  LoadImageTiles(argv[1], 1, 1, 1, 64, 64, &picture);
  if (started == 0) {
    SetDrawTarget(kDrawTargetBackBuffer);
    DrawImage(0, 0, picture, 0);
    PresentFrame();
  }
  return 0;
}
