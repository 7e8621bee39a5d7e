// When start-up reaches the X server itself before SDL opens it, and the
// connection-loss handler's lifetime.
#include <gtest/gtest.h>

#include "platform/x11/x11_link.h"

// After gtest: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>

namespace {

struct ProbeCase {
  const char* display;
  const char* driver;  // SDL's video driver hint or variable
  bool probe;
};

TEST(XProbeWanted, OnlyWhenSdlIsToTryX11First) {
  const ProbeCase cases[] = {
      {":0", nullptr, true},           {":0", "", true},
      {":0", "x11", true},             {":0", "X11", true},
      {"host:1.0", "x11,wayland", true},
      {nullptr, nullptr, false},       {"", nullptr, false},
      {":0", "wayland", false},        {":0", "wayland,x11", false},
      {":0", "offscreen", false},      {":0", "dummy", false},
      {":0", "x11x", false},           {":0", "kmsdrm", false},
  };
  for (const ProbeCase& c : cases) {
    EXPECT_EQ(kit::XProbeWanted(c.display, c.driver), c.probe)
        << "DISPLAY=" << (c.display != nullptr ? c.display : "(unset)")
        << " driver=" << (c.driver != nullptr ? c.driver : "(unset)");
  }
}

// The handler Xlib would call now (set and put back).
XIOErrorHandler CurrentIOErrorHandler() {
  const XIOErrorHandler current = XSetIOErrorHandler(nullptr);
  XSetIOErrorHandler(current);
  return current;
}

int ProgramsOwnHandler(Display*) { return 0; }
int ALaterHandler(Display*) { return 0; }

// The kit's handler holds only while its window system does; the
// program's own is put back after, unless the program replaced the kit's
// meanwhile (its choice then stays).
TEST(XConnectionLossHandler, PutsTheHandlerBeforeBack) {
  XSetIOErrorHandler(ProgramsOwnHandler);
  {
    kit::XConnectionLossHandler handler;
    EXPECT_NE(CurrentIOErrorHandler(), ProgramsOwnHandler);
  }
  EXPECT_EQ(CurrentIOErrorHandler(), ProgramsOwnHandler);
  {
    kit::XConnectionLossHandler handler;
    XSetIOErrorHandler(ALaterHandler);
  }
  EXPECT_EQ(CurrentIOErrorHandler(), ALaterHandler);
  XSetIOErrorHandler(nullptr);
}

}  // namespace
