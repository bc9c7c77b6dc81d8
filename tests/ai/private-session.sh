# Sourced by the scripts beside it: a private user for the command, with fresh HOME and
# XDG_RUNTIME_DIR folders under "$tmp" (removed at the end) and none of the caller's display
# or session bus, and "$tmp/bus.conf", a private session bus that starts no services of its
# own. Whatever a test needs on the bus (the keyring) it starts itself; nothing else
# (portals, accessibility bus, a second keyring) is started behind its back or left running
# afterwards.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp" || true' EXIT
mkdir -m 700 "$tmp/home" "$tmp/runtime"
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/runtime"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL
export QUORVEL_TEST_HOME="$HOME"

cat >"$tmp/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$tmp/runtime</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
