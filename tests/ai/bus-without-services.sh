# Sourced by the scripts beside it: writes "$tmp/bus.conf", a private session bus that
# starts no services of its own. Whatever a test needs on the bus (the keyring) it starts
# itself; nothing else (portals, accessibility bus, a second keyring) is started behind
# its back or left running afterwards.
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
