// The game loop. All state is plain local doubles, updated in a fixed order
// each frame; drawing positions are truncated toward zero.
#include "game/action_demo.h"

#include <actionkit.h>

namespace {

// The controls: the arrows or the stick walk, C or button 3 jumps, X or
// button 2 throws; the keyboard and the first joypad are read together.
constexpr PadState kPadThrow = kPadButton2;
constexpr PadState kPadJump = kPadButton3;
constexpr int kPlayerInput = kInputKeyboard | InputJoypad(1);

constexpr double kWalkStep = 8;
constexpr double kShadowOffset = 200;
constexpr double kShotStartX = 70;
constexpr double kShotStartY = 100;
constexpr double kShotSpeed = 6;
constexpr double kShotEnd = -100;
constexpr double kShotSize = 50;

// Conversion toward zero, as drawing positions are made.
int Trunc(double v) { return static_cast<int>(v); }

}  // namespace

int GameMain() {
  ChangeWindowMode(1);
  if (InitPlatform() == -1) return -1;

  double player_x = 160;
  double player_y = 120;
  double jump_count = 0;
  double jump_height = 0;
  double shot_count = 0;
  double shot_x = 0;
  double shot_y = 0;
  double shot_height = 0;
  ImageHandle player_image = -1;
  ImageHandle background_image = -1;
  ImageHandle shadow_image = -1;

  LoadImageTiles("jiki.png", 1, 1, 1, 320, 240, &player_image);
  LoadImageTiles("haikei_white.bmp", 1, 1, 1, 640, 480, &background_image);
  LoadImageTiles("kage.bmp", 1, 1, 1, 320, 120, &shadow_image);
  SetDrawTarget(kDrawTargetBackBuffer);

  while (ProcessMessage() == 0 && CheckKey(kKeyEscape) == 0) {
    ClearDrawTarget();
    const PadState pad = GetPadState(kPlayerInput);

    if (pad & kPadUp) player_y -= kWalkStep;
    if (pad & kPadDown) player_y += kWalkStep;
    if (pad & kPadLeft) player_x -= kWalkStep;
    if (pad & kPadRight) player_x += kWalkStep;

    if (jump_count == 0 && (pad & kPadJump)) jump_count = 1;
    if (jump_count > 0) {
      jump_height = (-0.025 * jump_count) * jump_count + 3 * jump_count;
      jump_count += 1;
      if (jump_height < 0) {
        jump_count = 0;
        jump_height = 0;
      }
    }

    if (shot_count == 0) {
      if (pad & kPadThrow) shot_count += 1;
      shot_x = player_x + kShotStartX;
      shot_y = player_y + kShotStartY;
      shot_height = jump_height;
    }
    if (shot_count > 0) {
      shot_x = shot_x - shot_count * kShotSpeed;
      if (shot_x < kShotEnd) shot_count = 0;
    }

    DrawImage(0, 0, background_image, 0);
    DrawImage(Trunc(player_x), Trunc(player_y + kShadowOffset), shadow_image, 0);
    DrawImage(Trunc(player_x), Trunc(player_y - jump_height * 5 / 3), player_image, 1);
    if (shot_count > 0) {
      const ColorValue red = MakeColor(255, 0, 0);
      const double top = shot_y - shot_height * 5 / 3;
      DrawRect(Trunc(shot_x), Trunc(top), Trunc(shot_x + kShotSize), Trunc(top + kShotSize), red, 1);
    }
    PresentFrame();
  }

  EndPlatform();
  return 0;
}
