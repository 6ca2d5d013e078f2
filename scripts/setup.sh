#!/usr/bin/env bash
# Installs everything the build, the launcher and the tests need. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

DEB_PACKAGES=(
  # build
  g++ cmake ninja-build pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libzip-dev libcmark-gfm-dev
  libcmark-gfm-extensions-dev libgumbo-dev libsecret-1-dev libbrotli-dev brotli
  libayatana-appindicator3-dev libc-ares-dev uuid-dev libgtest-dev libgmock-dev
  libbenchmark-dev libsodium-dev libfmt-dev libcpp-httplib-dev
  # the fuzz targets (clang with its libFuzzer and sanitizer runtimes)
  clang libclang-rt-14-dev
  # tests and running
  xvfb xauth x11-utils xdotool imagemagick dbus-daemon dbus-x11 gnome-keyring libsecret-tools
  minisign zip unzip default-jre-headless default-jdk-headless liblog4j2-java libjackson2-dataformat-xml-java
  libwoodstox-java dnsmasq-base xdg-utils chromium chromium-driver openbox curl
  fonttools python3-brotli nodejs clang-format openssl
  # benchmarks
  nginx-light
  # the RPM package and its checks
  rpm rpm2cpio cpio desktop-file-utils binutils
)

missing=()
for p in "${DEB_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# French locales for the tests that run under them, built into a folder (no locales package).
for charset in UTF-8 ISO-8859-1; do
  dir=build-locale/fr_FR.$charset
  if [ ! -e "$dir/LC_CTYPE" ]; then
    mkdir -p build-locale
    # localedef may warn and still write the locale: the file decides.
    localedef -i fr_FR -f "$charset" "$dir" 2>/dev/null || [ -e "$dir/LC_CTYPE" ]
  fi
done

if [ -f ui/package.json ]; then
  if [ ! -d ui/node_modules ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; then
    (cd ui && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
