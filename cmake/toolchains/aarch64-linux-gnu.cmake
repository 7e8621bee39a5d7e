# Cross build for 64-bit ARM Linux (arm64: a Raspberry Pi 4 or 5 running a
# Debian 12 based system) with Debian's aarch64 cross compiler and the
# arm64 libraries of Debian's multiarch packages (libsdl2-dev:arm64 ...),
# which live in /usr/lib/aarch64-linux-gnu beside the machine's own.
# Programs built here run on this machine under qemu-aarch64 (user-mode
# emulation): CTest runs the test executables through it, and the tests
# start the kit's own programs through it too (ACTIONDEMO_CROSS_EMULATOR).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(triple aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${triple})

# pkg-config reads the arm64 packages' .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${triple}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Headers and libraries: the multiarch arm64 ones (the compiler already
# searches /usr/include/${triple} and /usr/lib/${triple}); programs run on
# the host.
set(CMAKE_FIND_ROOT_PATH /usr/${triple} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The dynamic loader and libc of the arm64 packages are installed at their
# own multiarch places under /, so qemu needs no other root.
find_program(ACTIONDEMO_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(ACTIONDEMO_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ACTIONDEMO_QEMU_AARCH64})
endif()
