/*
 * Listens on an X display's socket path and serves it from one background thread. The constructor
 * reserves a number, binds the socket and starts the thread, which polls the listening socket, a
 * wake pipe and both ends of each link. Depending on the options a connection is closed, held
 * unanswered or relayed byte for byte to a real server. The destructor stops the thread through
 * the pipe before it closes what the thread uses.
 */
#include "tests/support/stand_in_display.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace testing_support {

namespace {

std::string SocketPath(int number) { return "/tmp/.X11-unix/X" + std::to_string(number); }
std::string LockPath(int number) { return "/tmp/.X" + std::to_string(number) + "-lock"; }

int ConnectUnix(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A stream write may take only part of the data, so this goes on until all of it is written or a
// write fails.
bool WriteAll(int fd, const char* data, ssize_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, static_cast<std::size_t>(size));
    if (n <= 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

}  // namespace

StandInDisplay::StandInDisplay(Options options) : options_(std::move(options)) {
  ::mkdir("/tmp/.X11-unix", 01777);
  // Numbers above those XvfbServer takes; the lock file, made exclusively,
  // keeps Xvfb and other stand-ins off ours.
  for (int n = 600 + (::getpid() % 200); n < 1000; ++n) {
    const int lock = ::open(LockPath(n).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    // The lock file is already there, so the number counts as taken and the next is tried.
    if (lock < 0) continue;
    char pid[16];
    const int length = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(::getpid()));
    WriteAll(lock, pid, length);
    ::close(lock);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", SocketPath(n).c_str());
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 16) == 0) {
      number_ = n;
      listen_fd_ = fd;
      break;
    }
    // The number could not be bound, so its lock is given back before moving on.
    if (fd >= 0) ::close(fd);
    ::unlink(LockPath(n).c_str());
  }
  if (listen_fd_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) return;
  thread_ = std::thread([this] { Run(); });
}

StandInDisplay::~StandInDisplay() {
  if (thread_.joinable()) {
    const char stop = 0;
    // One byte makes the wake pipe readable and so ends a poll that has no timeout.
    WriteAll(wake_[1], &stop, 1);
    thread_.join();
  }
  for (int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(SocketPath(number_).c_str());
    ::unlink(LockPath(number_).c_str());
  }
}

void StandInDisplay::Run() {
  // Every accepted connection, and the real server's end when forwarding.
  struct Link {
    int client;
    int server;
  };
  std::vector<Link> links;
  for (;;) {
    // Slots 0 and 1 are fixed and the links follow in order, one slot each or two with a server.
    // An unanswered link and then a relayed one fill slot 2, then slots 3 and 4.
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    for (const Link& link : links) {
      fds.push_back({link.client, POLLIN, 0});
      if (link.server >= 0) fds.push_back({link.server, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents != 0) break;
    // Passes on what either end sent; a link one end closed is dropped.
    std::vector<Link> kept;
    std::size_t at = 2;
    for (const Link& link : links) {
      bool open = true;
      const pollfd& from_client = fds[at++];
      // Advances past the server's slot even if the client's end turns out closed, or later links
      // would read the wrong results.
      const pollfd* from_server = link.server >= 0 ? &fds[at++] : nullptr;
      char buffer[65536];
      if (from_client.revents != 0) {
        // Read even when there is no server to pass it to: unread bytes would make every poll
        // return at once.
        const ssize_t n = ::read(link.client, buffer, sizeof buffer);
        if (n <= 0) {
          open = false;
        } else if (link.server >= 0) {
          open = WriteAll(link.server, buffer, n);
        }
      }
      if (open && from_server != nullptr && from_server->revents != 0) {
        const ssize_t n = ::read(link.server, buffer, sizeof buffer);
        open = n > 0 && WriteAll(link.client, buffer, n);
      }
      if (open) {
        kept.push_back(link);
      } else {
        ::close(link.client);
        if (link.server >= 0) ::close(link.server);
      }
    }
    links = std::move(kept);
    // Accepting comes after the links are walked, because a new link has no slot in this round's
    // poll results.
    if ((fds[1].revents & POLLIN) != 0) {
      const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        // Refused connections count too, so with refuse {2} the second is closed and the next is
        // number 3.
        const int number = ++connections_;
        if (options_.refuse.count(number) != 0) {
          ::close(client);
        } else if (options_.forward_to.empty()) {
          links.push_back({client, -1});  // held open, never answered
        } else {
          // Drops the colon: ":7" gives 7 and the path /tmp/.X11-unix/X7.
          const int server = ConnectUnix(SocketPath(std::stoi(options_.forward_to.substr(1))));
          if (server < 0) {
            ::close(client);
          } else {
            links.push_back({client, server});
          }
        }
      }
    }
  }
  for (const Link& link : links) {
    ::close(link.client);
    if (link.server >= 0) ::close(link.server);
  }
}

}  // namespace testing_support
