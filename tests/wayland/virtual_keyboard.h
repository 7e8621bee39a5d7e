// A keyboard that a test adds to a wlroots compositor's seat (sway) through
// the virtual-keyboard protocol, as an on-screen keyboard or a remote
// desktop would: while it lives, the seat has a keyboard, and its keys go
// to the window with the focus, press and release apart.
#pragma once

#include <memory>
#include <string>

namespace testing_support {

class VirtualKeyboard {
 public:
  // Connects to the compositor at `socket_path` and adds the keyboard (a US
  // layout); ok() tells whether that worked.
  explicit VirtualKeyboard(const std::string& socket_path);
  ~VirtualKeyboard();
  VirtualKeyboard(const VirtualKeyboard&) = delete;
  VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

  bool ok() const;
  // `name` as an X keysym name: "Left", "Right", "Up", "Down", "c", "x",
  // "z", "Escape", "space", "Return", "Super_L", "Tab".
  void KeyDown(const char* name);
  void KeyUp(const char* name);

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

}  // namespace testing_support
