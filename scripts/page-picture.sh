#!/usr/bin/env bash
# Makes docs/station-page.png, the README's picture of the station page: the
# browser test's station in the middle of a pass, photographed by its headless
# chromium. Run it again after changing the page.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh >&2
cmake -S . -B build >/dev/null
cmake --build build -j4 --target zendro rcu2sim trackfeed >/dev/null
ZENDRO_PAGE_PICTURE="$PWD/docs/station-page.png" /usr/bin/python3 tests/e2e_station_page.py --build-dir build \
  StationPage.test_page_loads_without_a_console_error
echo "page-picture: docs/station-page.png"
