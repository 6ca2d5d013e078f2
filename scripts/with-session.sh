#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked throwaway gnome-keyring
# and an Xvfb display, the way the tests expect the desktop to look.
set -euo pipefail
if [ "${TAVRIN_IN_SESSION:-}" != 1 ]; then
  export TAVRIN_IN_SESSION=1
  scratch=$(mktemp -d /tmp/tavrin-session.XXXXXX)
  trap 'rm -rf "$scratch"' EXIT
  export TAVRIN_SESSION_HOME="$scratch/home"
  mkdir -p "$TAVRIN_SESSION_HOME"
  export NO_AT_BRIDGE=1
  status=0
  xvfb-run -a -s '-screen 0 1280x800x24' dbus-run-session -- "$0" "$@" || status=$?
  exit $status
fi
# Inside the session: the keyring daemon keeps its files under a home of its own.
HOME="$TAVRIN_SESSION_HOME" XDG_DATA_HOME="$TAVRIN_SESSION_HOME/.local/share" \
  sh -c 'printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null'
exec "$@"
