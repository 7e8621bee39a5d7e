#!/usr/bin/env python3
"""Input into a headless GNOME mutter and pictures of its screen, for the tests.

mutter's own D-Bus services do both: a RemoteDesktop session sends keys and
pointer events as a remote-desktop client would, and a ScreenCast session of
the same desktop streams the monitor's picture through PipeWire. This runs
beside the test for as long as the test needs them, on the session bus named
by DBUS_SESSION_BUS_ADDRESS, and takes one command a line on its standard
input, answering each on its standard output:

  key KEYSYM 1|0        a key (an X keysym number) pressed or released
  move X Y              the pointer to (X, Y) on the monitor
  button CODE 1|0       a pointer button (a Linux code: 272 is the left one)
  shot PATH             the monitor's latest picture into PATH, as rows of
                        B, G, R, X bytes; answers "ok WIDTH HEIGHT"
  quit

It answers "ready" once the stream has started, and "error TEXT" when a
command failed.
"""
import os
import sys
import threading
import time

import dbus
from dbus.mainloop.glib import DBusGMainLoop
import gi

gi.require_version("Gst", "1.0")
from gi.repository import GLib, Gst  # noqa: E402

BUS_NAME_RD = "org.gnome.Mutter.RemoteDesktop"
BUS_NAME_SC = "org.gnome.Mutter.ScreenCast"


START = time.monotonic()


def note(text):
    """A line on standard error, for a failing test's output to show where
    the time went."""
    sys.stderr.write("mutter_remote.py: %.2f s: %s\n" % (time.monotonic() - START, text))
    sys.stderr.flush()


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def main():
    DBusGMainLoop(set_as_default=True)
    Gst.init(None)
    bus = dbus.SessionBus()
    # mutter's services come up a little after its Wayland socket.
    for _ in range(200):
        if bus.name_has_owner(BUS_NAME_RD) and bus.name_has_owner(BUS_NAME_SC):
            break
        time.sleep(0.05)

    note("mutter's services are %s" % ("up" if bus.name_has_owner(BUS_NAME_SC) else "not up"))
    remote = dbus.Interface(bus.get_object(BUS_NAME_RD, "/org/gnome/Mutter/RemoteDesktop"), BUS_NAME_RD)
    session_path = remote.CreateSession()
    session_object = bus.get_object(BUS_NAME_RD, session_path)
    session = dbus.Interface(session_object, BUS_NAME_RD + ".Session")
    session_id = dbus.Interface(session_object, "org.freedesktop.DBus.Properties").Get(
        BUS_NAME_RD + ".Session", "SessionId")

    cast = dbus.Interface(bus.get_object(BUS_NAME_SC, "/org/gnome/Mutter/ScreenCast"), BUS_NAME_SC)
    cast_path = cast.CreateSession({"remote-desktop-session-id": session_id})
    cast_session = dbus.Interface(bus.get_object(BUS_NAME_SC, cast_path), BUS_NAME_SC + ".Session")
    # The pointer is left out of the pictures (cursor-mode 0: hidden).
    stream_path = cast_session.RecordMonitor("", {"cursor-mode": dbus.UInt32(0)})

    loop = GLib.MainLoop()
    node = []

    def stream_added(node_id):
        node.append(int(node_id))
        loop.quit()

    bus.add_signal_receiver(stream_added, "PipeWireStreamAdded", BUS_NAME_SC + ".Stream", path=stream_path)
    session.Start()
    note("sessions started")
    GLib.timeout_add_seconds(10, loop.quit)
    loop.run()
    note("stream %s" % (node[0] if node else "none"))
    if not node:
        say("error no PipeWire stream")
        return 1

    latest = {}
    got_first = threading.Event()

    def new_sample(sink):
        sample = sink.emit("pull-sample")
        caps = sample.get_caps().get_structure(0)
        buffer = sample.get_buffer()
        latest["frame"] = (caps.get_value("width"), caps.get_value("height"),
                           buffer.extract_dup(0, buffer.get_size()))
        if not got_first.is_set():
            note("first picture")
        got_first.set()
        return Gst.FlowReturn.OK

    pipeline = Gst.parse_launch(
        "pipewiresrc path=%d always-copy=true ! videoconvert ! video/x-raw,format=BGRx ! "
        "appsink name=sink emit-signals=true max-buffers=1 drop=true sync=false" % node[0])
    pipeline.get_by_name("sink").connect("new-sample", new_sample)
    pipeline.set_state(Gst.State.PLAYING)
    # mutter streams a picture when the screen changes; an idle desktop may
    # send none until a window comes.
    say("ready")

    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] != "shot":
            note("command: " + line.strip())
        try:
            if words[0] == "key":
                session.NotifyKeyboardKeysym(dbus.UInt32(int(words[1], 0)), words[2] == "1")
                say("ok")
            elif words[0] == "move":
                session.NotifyPointerMotionAbsolute(stream_path, float(words[1]), float(words[2]))
                say("ok")
            elif words[0] == "button":
                session.NotifyPointerButton(dbus.Int32(int(words[1])), words[2] == "1")
                say("ok")
            elif words[0] == "shot":
                if not got_first.wait(5):
                    note("no picture yet")
                    say("error no picture from the stream yet")
                    continue
                width, height, data = latest["frame"]
                with open(words[1] + ".part", "wb") as out:
                    out.write(data)
                os.replace(words[1] + ".part", words[1])
                say("ok %d %d" % (width, height))
            elif words[0] == "quit":
                break
            else:
                say("error unknown command " + words[0])
        except Exception as e:  # reported to the test, which fails with it
            say("error " + str(e).replace("\n", " "))
    pipeline.set_state(Gst.State.NULL)
    session.Stop()
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception as e:  # the test shows what went wrong
        say("error " + str(e).replace("\n", " "))
        sys.exit(1)
