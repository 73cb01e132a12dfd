#!/usr/bin/env bash
# Installs the Debian packages that the console, its tools and its tests need.
# Idempotent: packages already present are left alone, and nothing is fetched when all are there.
set -euo pipefail

PACKAGES=(
  g++ cmake make pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libcurl4-openssl-dev
  libmicrohttpd-dev nettle-dev libsodium-dev libgnutls28-dev
  libjansson-dev libexpat1-dev
  prometheus python3-prometheus-client
  chromium chromium-driver python3-selenium
  libgtest-dev
  fonts-liberation
  python3 python3-dbfread python3-sgp4 python3-skyfield python3-numpy
  libhamlib-utils python3-hamlib
  clang libclang-rt-14-dev
  xvfb imagemagick gpredict
  faketime logrotate systemd openssl curl strace
  dpkg-dev lintian desktop-file-utils man-db xdotool x11-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

# promtool, the metrics checker of the tests, comes only in the package of the
# whole monitoring server, which enables and starts its service: a machine that
# installs it here gets the checker, not a server listening on port 9090.
if [[ " ${missing[*]} " == *" prometheus "* ]]; then
  $SUDO systemctl disable --now prometheus.service >/dev/null 2>&1 || true
fi
