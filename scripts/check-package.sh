#!/usr/bin/env bash
# Builds the Debian package from a built folder and checks it the way a user
# gets it:
#   bash scripts/check-package.sh [BUILD_DIR]     (default: build)
# As root, and when no quodlify package is installed yet, the package is
# installed into this machine with apt and removed again at the end (no file
# of it may be left). Otherwise it is unpacked into a temporary root.
# Checks: the installed quodlify-cli --version and info on a test stream, the
# window program's start, the desktop entry (desktop-file-validate), the
# AppStream metadata (appstreamcli validate --no-net), the manual pages
# (man -l, without warnings), the bash completion (loads and completes).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
APP_ID=org.quodlify.Quodlify
STREAM=tests/data/pal_timecode.m2v

fail() { echo "check-package: $*" >&2; exit 1; }
step() { echo "== package: $*"; }

step "cpack -G DEB in $BUILD"
rm -f "$BUILD"/quodlify_*.deb
(cd "$BUILD" && cpack -G DEB >cpack.log 2>&1) || { cat "$BUILD/cpack.log"; fail "cpack failed"; }
DEBS=("$BUILD"/quodlify_*.deb)
[ ${#DEBS[@]} -eq 1 ] && [ -f "${DEBS[0]}" ] || fail "expected one quodlify_*.deb in $BUILD"
DEB=$(realpath "${DEBS[0]}")
echo "$DEB"

TMP=$(mktemp -d)
INSTALLED=0
cleanup() {
  if [ "$INSTALLED" = 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -o DPkg::Lock::Timeout=120 quodlify >"$TMP/purge.log" 2>&1 ||
      cat "$TMP/purge.log" >&2
  fi
  rm -rf "$TMP"
}
trap cleanup EXIT

step "control fields"
for field in Package:quodlify Section:video; do
  [ "$(dpkg-deb -f "$DEB" "${field%%:*}")" = "${field#*:}" ] || fail "${field%%:*} is not ${field#*:}"
done
dpkg-deb -f "$DEB" Depends | grep -q 'libqt6widgets6' || fail "Depends lacks the Qt libraries (shlibdeps)"
dpkg-deb -f "$DEB" Depends | grep -q 'libc6' || fail "Depends lacks libc6 (shlibdeps)"

# Every file the package holds, as absolute paths.
dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ {print substr($6, 2)}' | sort >"$TMP/files"
for f in /usr/bin/quodlify /usr/bin/quodlify-cli \
  /usr/share/applications/$APP_ID.desktop /usr/share/metainfo/$APP_ID.metainfo.xml \
  /usr/share/icons/hicolor/scalable/apps/quodlify.svg /usr/share/icons/hicolor/48x48/apps/quodlify.png \
  /usr/share/man/man1/quodlify-cli.1.gz /usr/share/man/man1/quodlify.1.gz \
  /usr/share/bash-completion/completions/quodlify-cli /usr/share/mime/packages/quodlify.xml \
  /usr/share/doc/quodlify/copyright /usr/share/doc/quodlify/changelog.Debian.gz; do
  grep -qx "$f" "$TMP/files" || fail "the package lacks $f"
done

ROOT=$TMP/root
dpkg-deb -x "$DEB" "$ROOT"
if [ "$(id -u)" = 0 ] && ! dpkg-query -W -f='${Status}' quodlify 2>/dev/null | grep -q 'ok installed'; then
  step "apt-get install $DEB"
  INSTALLED=1
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=120 \
    "$DEB" >"$TMP/install.log" 2>&1 || { cat "$TMP/install.log"; fail "apt-get install failed"; }
  PREFIX=/usr
  while read -r f; do [ -e "$f" ] || fail "installed package lacks $f"; done <"$TMP/files"
  if [ -f /usr/share/mime/globs2 ]; then
    grep -q '^[0-9]*:video/mpeg:\*\.m2v$' /usr/share/mime/globs2 || fail "*.m2v is not video/mpeg in the MIME database"
  fi
else
  step "unpacked into $ROOT (not root, or quodlify already installed)"
  PREFIX=$ROOT/usr
fi

step "installed quodlify-cli"
"$PREFIX/bin/quodlify-cli" --version | tee "$TMP/version"
grep -q GPL-3.0-or-later "$TMP/version" || fail "--version does not name the licence"
"$PREFIX/bin/quodlify-cli" info "$STREAM" >"$TMP/info"
grep -qx 'Resolution: 352 X 288' "$TMP/info" || { cat "$TMP/info"; fail "info gave an unexpected listing"; }
"$PREFIX/bin/quodlify-cli" info "$STREAM" --json | grep -q '"HorizontalSize": 352' || fail "info --json"
if ldd "$PREFIX/bin/quodlify" | grep 'not found'; then fail "the window program lacks libraries"; fi
# The window starts (libraries and platform plugin found) and is still
# running after two seconds; ended by the signal, it writes no file.
status=0
QT_QPA_PLATFORM=offscreen timeout 2 "$PREFIX/bin/quodlify" </dev/null >"$TMP/window.log" 2>&1 || status=$?
[ "$status" = 124 ] || { cat "$TMP/window.log"; fail "the window program ended with status $status"; }

step "desktop entry and AppStream metadata"
desktop-file-validate "$PREFIX/share/applications/$APP_ID.desktop"
appstreamcli validate --no-net "$PREFIX/share/metainfo/$APP_ID.metainfo.xml"

step "manual pages"
for page in quodlify-cli quodlify; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$PREFIX/share/man/man1/$page.1.gz" 2>&1 >"$TMP/$page.txt")
  [ -z "$warnings" ] || fail "man -l $page.1: $warnings"
  grep -q "$page" "$TMP/$page.txt" || fail "man -l $page.1 printed no page"
done

step "bash completion"
replies=$(bash --norc -c '
  source "$1" && complete -p quodlify-cli >/dev/null || exit 1
  COMP_LINE="quodlify-cli write in.m2v --aspect "; COMP_POINT=${#COMP_LINE}
  COMP_WORDS=(quodlify-cli write in.m2v --aspect ""); COMP_CWORD=4
  _quodlify_cli 2>/dev/null; echo "${COMPREPLY[*]}"' bash "$PREFIX/share/bash-completion/completions/quodlify-cli") ||
  fail "the completion script does not load in bash"
[ "$replies" = "1:1 4:3 16:9 2.21:1" ] || fail "completion of --aspect gave: $replies"

if [ "$INSTALLED" = 1 ]; then
  # The README's uninstall command; the package has no configuration files,
  # so nothing of it may stay behind, not even its record.
  step "apt-get remove quodlify"
  INSTALLED=0
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -o DPkg::Lock::Timeout=120 quodlify >"$TMP/remove.log" 2>&1 ||
    { cat "$TMP/remove.log"; fail "apt-get remove failed"; }
  state=$(dpkg-query -W -f='${db:Status-Abbrev}' quodlify 2>/dev/null || true)
  case "$state" in "" | un*) ;; *) fail "quodlify is left in state '$state' after removal" ;; esac
  while read -r f; do [ ! -e "$f" ] || fail "$f is left after removal"; done <"$TMP/files"
  if [ -f /usr/share/mime/globs2 ] && grep -q ':video/mpeg:\*\.m2v$' /usr/share/mime/globs2; then
    fail "*.m2v is left in the MIME database"
  fi
fi
step "all checks passed"
