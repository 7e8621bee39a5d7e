// hello: the smallest program on ActionKit. A ball on a dark blue screen,
// moved with the arrow keys (or the first joypad's stick); Escape or
// closing the window ends it. Run it where ball.png is.
#include <actionkit.h>

int main() {
  // Its own name: its window's title, and a lock of its own, so it runs
  // beside the demo (or any other kit program) on one display.
  SetProgramName("Hello");
  ChangeWindowMode(1);
  if (InitPlatform() != 0) return 1;

  constexpr int kBallSize = 64;
  constexpr int kStep = 4;
  ImageHandle ball = -1;
  LoadImageTiles("ball.png", 1, 1, 1, kBallSize, kBallSize, &ball);
  SetDrawTarget(kDrawTargetBackBuffer);
  const ColorValue sky = MakeColor(24, 32, 64);

  int x = (kScreenWidth - kBallSize) / 2;
  int y = (kScreenHeight - kBallSize) / 2;
  while (ProcessMessage() == 0 && CheckKey(kKeyEscape) == 0) {
    const PadState pad = GetPadState(kInputKeyboard | InputJoypad(1));
    if (pad & kPadLeft) x -= kStep;
    if (pad & kPadRight) x += kStep;
    if (pad & kPadUp) y -= kStep;
    if (pad & kPadDown) y += kStep;

    DrawRect(0, 0, kScreenWidth, kScreenHeight, sky, 1);
    DrawImage(x, y, ball, 1);
    PresentFrame();
  }
  EndPlatform();
  return 0;
}
