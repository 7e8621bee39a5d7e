// A small Windows program the Wine tests run beside the game: it looks for
// a top-level window of the class "ActionDemo" with FindWindowW, as another
// program on the desktop would, and prints what it finds:
//
//   class ActionDemo
//   title ActionDemo
//   client 640x480
//
// Exit code 0 when there is such a window, 1 when there is none.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

int main() {
  // Lines end in LF, not CR LF.
  _setmode(_fileno(stdout), _O_BINARY);
  HWND window = ::FindWindowW(L"ActionDemo", nullptr);
  if (window == nullptr) {
    std::printf("no window of the class ActionDemo\n");
    return 1;
  }
  wchar_t text[256] = {};
  ::GetClassNameW(window, text, 256);
  std::printf("class %ls\n", text);
  text[0] = L'\0';
  ::GetWindowTextW(window, text, 256);
  std::printf("title %ls\n", text);
  RECT client{};
  ::GetClientRect(window, &client);
  std::printf("client %ldx%ld\n", client.right - client.left, client.bottom - client.top);
  return 0;
}
