// The virtual-keyboard protocol as wlroots offers it, described here for
// libwayland from its messages (the protocol's own XML is not on every
// machine): a manager that makes a keyboard for a seat, and the keyboard's
// requests keymap, key, modifiers and destroy.
#include "tests/wayland/virtual_keyboard.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace testing_support {
namespace {

// Connects to a compositor as a Wayland client of its own and types keys through a virtual
// keyboard on its seat. The tables describe the two interfaces to libwayland, which uses them to
// encode the requests. The constructor binds the seat and the manager, creates the keyboard and
// sends its keymap; each key is then one request followed by a round trip. A null keyboard in the
// Connection means that setup failed, and keys are then ignored.
const wl_interface* const kNoTypes[] = {nullptr, nullptr, nullptr, nullptr};

// A request's place in this table is its opcode on the wire, from keymap = 0 to destroy = 3, so
// the order must not change. In the signatures u is an unsigned integer and h a file descriptor.
// libwayland looks up one type for each argument, hence four null entries for "uuuu".
const wl_message kKeyboardRequests[] = {
    {"keymap", "uhu", const_cast<const wl_interface**>(kNoTypes)},
    {"key", "uuu", const_cast<const wl_interface**>(kNoTypes)},
    {"modifiers", "uuuu", const_cast<const wl_interface**>(kNoTypes)},
    {"destroy", "", const_cast<const wl_interface**>(kNoTypes)},
};
const wl_interface kKeyboardInterface = {"zwp_virtual_keyboard_v1", 1, 4, kKeyboardRequests, 0, nullptr};

// One entry for each argument of "on": the seat object, then the interface of the new keyboard.
const wl_interface* kCreateTypes[] = {&wl_seat_interface, &kKeyboardInterface};
const wl_message kManagerRequests[] = {{"create_virtual_keyboard", "on", kCreateTypes}};
const wl_interface kManagerInterface = {"zwp_virtual_keyboard_manager_v1", 1, 1, kManagerRequests, 0, nullptr};

constexpr std::uint32_t kKeymapFormatXkbV1 = 1;
// Opcodes, which must match the places in kKeyboardRequests.
constexpr std::uint32_t kKeyboardKey = 1;
constexpr std::uint32_t kKeyboardDestroy = 3;

// Linux input key codes (what the protocol's key request carries).
constexpr std::pair<const char*, std::uint32_t> kKeyCodes[] = {
    {"Escape", 1}, {"Tab", 15},    {"Return", 28}, {"z", 44},     {"x", 45},      {"c", 46},
    {"space", 57}, {"Up", 103},    {"Left", 105},  {"Right", 106}, {"Down", 108}, {"Super_L", 125},
};

// Throws for a name outside the table, so a misspelt key stops the test instead of typing nothing.
std::uint32_t KeyCode(const char* name) {
  for (const auto& [key, code] : kKeyCodes) {
    if (std::strcmp(key, name) == 0) return code;
  }
  throw std::invalid_argument(std::string("no key code for ") + name);
}

}  // namespace

// Pointers stay null until their object exists, and the destructor frees just those that were
// made.
struct VirtualKeyboard::Connection {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  wl_proxy* manager = nullptr;
  wl_proxy* keyboard = nullptr;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  static void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version) {
    auto* c = static_cast<Connection*>(data);
    // The first seat announced is kept. Version 1 is requested for both globals, which a
    // compositor offering a newer version also accepts.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && c->seat == nullptr) {
      c->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, kManagerInterface.name) == 0) {
      c->manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kManagerInterface, 1));
    }
  }
  static void GlobalRemove(void*, wl_registry*, std::uint32_t) {}

  // Milliseconds since the connection was made; key events need a timestamp that advances, not the
  // time of day.
  std::uint32_t Now() const {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  }

  // The keymap of a US keyboard, handed over in shared memory.
  bool SendKeymap() {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (context == nullptr) return false;
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    char* text = keymap != nullptr ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    bool sent = false;
    if (text != nullptr) {
      // The terminating zero is counted, as the receiver maps the text as a C string.
      const std::size_t size = std::strlen(text) + 1;
      const int fd = memfd_create("keymap", MFD_CLOEXEC);
      if (fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size)) {
        wl_proxy_marshal(keyboard, 0, kKeymapFormatXkbV1, fd, static_cast<std::uint32_t>(size));
        // The round trip shows whether the compositor took the keymap: a protocol error makes it
        // negative. libwayland duplicates the descriptor when it queues the request, so ours can
        // be closed afterwards.
        sent = wl_display_roundtrip(display) >= 0;
      }
      if (fd >= 0) close(fd);
      std::free(text);
    }
    if (keymap != nullptr) xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return sent;
  }
};

VirtualKeyboard::VirtualKeyboard(const std::string& socket_path) : connection_(std::make_unique<Connection>()) {
  Connection& c = *connection_;
  c.display = wl_display_connect(socket_path.c_str());
  if (c.display == nullptr) return;
  static const wl_registry_listener listener{Connection::Global, Connection::GlobalRemove};
  c.registry = wl_display_get_registry(c.display);
  wl_registry_add_listener(c.registry, &listener, &c);
  // The registry announces its globals during this round trip, so Global has filled in seat and
  // manager once it returns.
  if (wl_display_roundtrip(c.display) < 0 || c.seat == nullptr || c.manager == nullptr) return;
  // The null stands in for the new object's id, which libwayland fills in. The keymap must follow
  // before any key, as the protocol treats a key without one as an error.
  c.keyboard = wl_proxy_marshal_constructor(c.manager, 0, &kKeyboardInterface, c.seat, nullptr);
  if (c.keyboard != nullptr && !c.SendKeymap()) {
    wl_proxy_destroy(c.keyboard);
    c.keyboard = nullptr;
  }
}

VirtualKeyboard::~VirtualKeyboard() {
  Connection& c = *connection_;
  if (c.keyboard != nullptr) {
    // The destroy request tells the compositor; wl_proxy_destroy frees only the client's side, so
    // it has to come second.
    wl_proxy_marshal(c.keyboard, kKeyboardDestroy);
    wl_proxy_destroy(c.keyboard);
  }
  if (c.manager != nullptr) wl_proxy_destroy(c.manager);
  if (c.seat != nullptr) wl_seat_destroy(c.seat);
  if (c.registry != nullptr) wl_registry_destroy(c.registry);
  if (c.display != nullptr) {
    // Requests are only queued until flushed; without this, disconnecting could drop the destroy
    // request.
    wl_display_roundtrip(c.display);
    wl_display_disconnect(c.display);
  }
}

bool VirtualKeyboard::ok() const { return connection_->keyboard != nullptr; }

// The round trip returns once the compositor has processed the press, so calls made one after
// another keep their order, also towards other connections.
void VirtualKeyboard::KeyDown(const char* name) {
  if (!ok()) return;
  wl_proxy_marshal(connection_->keyboard, kKeyboardKey, connection_->Now(), KeyCode(name), 1u);
  wl_display_roundtrip(connection_->display);
}

// Same as KeyDown with state 0. The compositor regards the key as held until this is sent.
void VirtualKeyboard::KeyUp(const char* name) {
  if (!ok()) return;
  wl_proxy_marshal(connection_->keyboard, kKeyboardKey, connection_->Now(), KeyCode(name), 0u);
  wl_display_roundtrip(connection_->display);
}

}  // namespace testing_support
