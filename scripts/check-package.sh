#!/usr/bin/env bash
# Builds the two Debian packages of a built folder and checks them the way
# users get them:
#   bash scripts/check-package.sh [BUILD_DIR]     (default: build)
# BUILD_DIR must be configured with -DQUODLIFY_DEB_BUILDFLAGS=ON (Debian's
# hardening flags) and built with SOURCE_DATE_EPOCH the last commit's time,
# which the packages get too (export SOURCE_DATE_EPOCH=$(git log -1
# --format=%ct), as scripts/test.sh does).
# Checks:
# - the control fields and files of quodlify and quodlify-cli; quodlify-cli's
#   dependencies, all the way down, hold no Qt library;
# - lintian: no hardening tag, no error;
# - as root, and when neither package is installed yet, each package is
#   installed with apt on its own and removed again (no file of it may be
#   left); otherwise both are unpacked into a temporary root. With each: the
#   installed quodlify-cli --version and info on a test stream, the bash
#   completion, the manual pages (man -l without warnings, 80 columns), the
#   window program's start, the desktop entry (desktop-file-validate), the
#   AppStream metadata (appstreamcli validate --no-net), the MIME type;
# - as root: the installed window opened under Xvfb as a normal user (nobody)
#   and closed the way a window manager closes it (scripts/close-window.py),
#   after which the language file must be in that user's ~/.config/quodlify
#   and nowhere else (a stale language.ini beside the program is not read);
# - last, the same sources built again in BUILD_DIR-again give the same
#   package bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
BUILD=${BUILD%/}
APP_ID=org.quodlify.Quodlify
STREAM=tests/data/pal_timecode.m2v

fail() { echo "check-package: $*" >&2; exit 1; }
step() { echo "== package: $*"; }
cache() { sed -n "s/^$1:[A-Z]*=//p" "$BUILD/CMakeCache.txt"; }

[ -f "$BUILD/CMakeCache.txt" ] || fail "$BUILD is not a build folder"
[ "$(cache QUODLIFY_DEB_BUILDFLAGS)" = ON ] ||
  fail "configure $BUILD with -DQUODLIFY_DEB_BUILDFLAGS=ON: the packages are built with Debian's hardening flags"
[ "$(cache QUODLIFY_UI)" = ON ] || fail "configure $BUILD with the window (QUODLIFY_UI=ON)"
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) || fail "set SOURCE_DATE_EPOCH outside a git checkout"
fi
export SOURCE_DATE_EPOCH

# cpack -G DEB in a build folder; leaves the two packages there.
make_debs() {
  rm -f "$1"/quodlify_*.deb "$1"/quodlify-cli_*.deb
  (cd "$1" && cpack -G DEB >cpack.log 2>&1) || { cat "$1/cpack.log"; fail "cpack failed in $1"; }
}

step "cpack -G DEB in $BUILD (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"
make_debs "$BUILD"
WINDOW_DEBS=("$BUILD"/quodlify_*.deb)
CLI_DEBS=("$BUILD"/quodlify-cli_*.deb)
[ ${#WINDOW_DEBS[@]} -eq 1 ] && [ -f "${WINDOW_DEBS[0]}" ] || fail "expected one quodlify_*.deb in $BUILD"
[ ${#CLI_DEBS[@]} -eq 1 ] && [ -f "${CLI_DEBS[0]}" ] || fail "expected one quodlify-cli_*.deb in $BUILD"
WINDOW_DEB=$(realpath "${WINDOW_DEBS[0]}")
CLI_DEB=$(realpath "${CLI_DEBS[0]}")
echo "$WINDOW_DEB"
echo "$CLI_DEB"

TMP=$(mktemp -d)
chmod 755 "$TMP"
INSTALLED=()
XVFB_PID=
STALE=
cleanup() {
  [ -z "$XVFB_PID" ] || kill "$XVFB_PID" 2>/dev/null || true
  [ -z "$STALE" ] || rm -f "$STALE"
  for p in "${INSTALLED[@]}"; do
    [ -n "$p" ] || continue
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -o DPkg::Lock::Timeout=120 "$p" >"$TMP/purge.log" 2>&1 ||
      cat "$TMP/purge.log" >&2
  done
  rm -rf "$TMP"
}
trap cleanup EXIT

step "control fields"
field() { dpkg-deb -f "$1" "$2"; }
for deb in "$WINDOW_DEB" "$CLI_DEB"; do
  [ "$(field "$deb" Section)" = video ] || fail "$deb: Section is not video"
  [ "$(field "$deb" Source)" = quodlify ] || fail "$deb: Source is not quodlify"
  field "$deb" Depends | grep -q 'libc6' || fail "$deb: Depends lacks libc6 (shlibdeps)"
done
[ "$(field "$WINDOW_DEB" Package)" = quodlify ] || fail "the window's package is not named quodlify"
[ "$(field "$CLI_DEB" Package)" = quodlify-cli ] || fail "the command line's package is not named quodlify-cli"
for dep in libqt6widgets6 qt6-qpa-plugins fonts-liberation; do
  field "$WINDOW_DEB" Depends | grep -q "$dep" || fail "quodlify's Depends lacks $dep"
done
if field "$CLI_DEB" Depends | grep -qi 'qt'; then fail "quodlify-cli depends on Qt: $(field "$CLI_DEB" Depends)"; fi
field "$WINDOW_DEB" Description | grep -q 'elementary stream' || fail "quodlify's description"
field "$CLI_DEB" Description | grep -q 'transport streams' || fail "quodlify-cli's description"

# Every file a package holds, as absolute paths.
files_of() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print substr($6, 2)}' | sort; }
files_of "$WINDOW_DEB" >"$TMP/window.files"
files_of "$CLI_DEB" >"$TMP/cli.files"
for f in /usr/bin/quodlify /usr/share/applications/$APP_ID.desktop /usr/share/metainfo/$APP_ID.metainfo.xml \
  /usr/share/icons/hicolor/scalable/apps/quodlify.svg /usr/share/icons/hicolor/48x48/apps/quodlify.png \
  /usr/share/man/man1/quodlify.1.gz /usr/share/mime/packages/quodlify.xml /usr/share/quodlify/language.ini \
  /usr/share/doc/quodlify/copyright /usr/share/doc/quodlify/changelog.Debian.gz \
  /usr/share/doc/quodlify/README.md.gz; do
  grep -qx "$f" "$TMP/window.files" || fail "the package quodlify lacks $f"
done
for f in /usr/bin/quodlify-cli /usr/share/man/man1/quodlify-cli.1.gz \
  /usr/share/bash-completion/completions/quodlify-cli /usr/share/doc/quodlify-cli/copyright \
  /usr/share/doc/quodlify-cli/changelog.Debian.gz /usr/share/doc/quodlify-cli/README.md.gz; do
  grep -qx "$f" "$TMP/cli.files" || fail "the package quodlify-cli lacks $f"
done
if [ -n "$(comm -12 "$TMP/window.files" "$TMP/cli.files")" ]; then
  fail "files in both packages: $(comm -12 "$TMP/window.files" "$TMP/cli.files")"
fi

step "lintian"
# Tags of hardening (fortify, relro, bind-now, stack protector; lintian
# tells most of them as information) and errors fail the check; other tags
# are shown.
status=0
lintian --display-info --fail-on error --tag-display-limit 0 "$WINDOW_DEB" "$CLI_DEB" >"$TMP/lintian.log" 2>&1 || status=$?
cat "$TMP/lintian.log"
[ "$status" -le 1 ] || fail "lintian did not run (status $status)"
if grep -E '^[EWIP]: [^ ]+: hardening-' "$TMP/lintian.log"; then fail "lintian reports missing hardening"; fi
if grep -E '^E: ' "$TMP/lintian.log"; then fail "lintian reports errors"; fi

# The checks of the installed (or unpacked) files under PREFIX.
check_cli() {
  local prefix=$1
  step "quodlify-cli in $prefix"
  "$prefix/bin/quodlify-cli" --version | tee "$TMP/version"
  grep -q GPL-3.0-or-later "$TMP/version" || fail "--version does not name the licence"
  "$prefix/bin/quodlify-cli" info "$STREAM" >"$TMP/info"
  grep -qx 'Resolution: 352 X 288' "$TMP/info" || { cat "$TMP/info"; fail "info gave an unexpected listing"; }
  "$prefix/bin/quodlify-cli" info "$STREAM" --json | grep -q '"HorizontalSize": 352' || fail "info --json"
  if ldd "$prefix/bin/quodlify-cli" | grep -Ei 'not found|qt'; then fail "quodlify-cli's libraries"; fi
  check_man "$prefix" quodlify-cli
  local replies
  replies=$(bash --norc -c '
    source "$1" && complete -p quodlify-cli >/dev/null || exit 1
    COMP_LINE="quodlify-cli write in.m2v --aspect "; COMP_POINT=${#COMP_LINE}
    COMP_WORDS=(quodlify-cli write in.m2v --aspect ""); COMP_CWORD=4
    _quodlify_cli 2>/dev/null; echo "${COMPREPLY[*]}"' bash "$prefix/share/bash-completion/completions/quodlify-cli") ||
    fail "the completion script does not load in bash"
  [ "$replies" = "1:1 4:3 16:9 2.21:1" ] || fail "completion of --aspect gave: $replies"
}

check_man() {
  local prefix=$1 page=$2 warnings
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1.gz" 2>&1 >"$TMP/$page.txt")
  [ -z "$warnings" ] || fail "man -l $page.1: $warnings"
  grep -q "$page" "$TMP/$page.txt" || fail "man -l $page.1 printed no page"
  [ "$(LC_ALL=C.UTF-8 wc -L <"$TMP/$page.txt")" -le 80 ] || fail "$page.1 is wider than 80 columns"
}

check_window() {
  local prefix=$1
  step "quodlify in $prefix"
  if ldd "$prefix/bin/quodlify" | grep 'not found'; then fail "the window program lacks libraries"; fi
  env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/quodlify" --version | grep -q '^quodlify ' ||
    fail "quodlify --version"
  # The window starts (libraries and platform plugin found) and is still
  # running after two seconds; ended by the signal, it writes no file.
  local status=0
  XDG_CONFIG_HOME=$TMP/config QT_QPA_PLATFORM=offscreen timeout 2 "$prefix/bin/quodlify" </dev/null \
    >"$TMP/window.log" 2>&1 || status=$?
  [ "$status" = 124 ] || { cat "$TMP/window.log"; fail "the window program ended with status $status"; }
  [ ! -e "$TMP/config" ] || fail "the window ended by a signal wrote $(find "$TMP/config" -type f)"
  desktop-file-validate "$prefix/share/applications/$APP_ID.desktop"
  appstreamcli validate --no-net "$prefix/share/metainfo/$APP_ID.metainfo.xml"
  check_man "$prefix" quodlify
}

# The installed window as a normal user on an X display without a window
# manager: closed by a close request, it writes the language file into that
# user's folder only. A stale language.ini beside the program (left by an
# older version) is not that user's to write, so it is not read either.
check_window_as_user() {
  step "the installed window opened and closed as the user nobody"
  STALE=/usr/bin/language.ini
  [ ! -e "$STALE" ] || fail "$STALE exists already"
  printf '[Extra]\r\nProgramName=Quodlify\r\nL_Write=Stale!\r\n' >"$STALE"
  local home=$TMP/home
  mkdir -p "$home"
  chown nobody:nogroup "$home"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x600x24 3>"$TMP/display" 2>"$TMP/xvfb.log" &
  XVFB_PID=$!
  local i
  for i in $(seq 100); do [ -s "$TMP/display" ] && break; sleep 0.1; done
  [ -s "$TMP/display" ] || { cat "$TMP/xvfb.log"; fail "Xvfb did not start"; }
  local display=:$(cat "$TMP/display")
  (cd "$home" && exec setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env -i HOME="$home" PATH=/usr/bin:/bin DISPLAY="$display" /usr/bin/quodlify) >"$TMP/user.log" 2>&1 &
  local window=$!
  env -i DISPLAY="$display" /usr/bin/python3 scripts/close-window.py Quodlify 20 >"$TMP/close.log" 2>&1 ||
    { cat "$TMP/close.log" "$TMP/user.log"; kill "$window" 2>/dev/null; fail "the window could not be closed"; }
  cat "$TMP/close.log"
  local status=0
  # (a busy machine may take its time)
  for i in $(seq 600); do kill -0 "$window" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$window" 2>/dev/null && { cat "$TMP/user.log"; kill "$window"; fail "the window did not end when closed"; }
  wait "$window" || status=$?
  [ "$status" = 0 ] || { cat "$TMP/user.log"; fail "the closed window ended with status $status"; }
  kill "$XVFB_PID"
  wait "$XVFB_PID" 2>/dev/null || true
  XVFB_PID=
  # The window's class is the desktop entry's StartupWMClass.
  local wm_class
  wm_class=$(sed -n 's/^StartupWMClass=//p' /usr/share/applications/$APP_ID.desktop)
  grep -qx "WM_CLASS: quodlify $wm_class" "$TMP/close.log" || fail "the window's class is not $wm_class"
  local user_file=$home/.config/quodlify/language.ini
  [ -f "$user_file" ] || { cat "$TMP/user.log"; fail "closing wrote no $user_file"; }
  [ "$(stat -c %U "$user_file")" = nobody ] || fail "$user_file is not the user's"
  grep -q $'^L_Write=Write!\r$' "$user_file" || fail "$user_file holds other texts than the package's"
  local found expected
  found=$(find "$home" /usr/bin /usr/share/quodlify -name language.ini | sort | tr '\n' ' ')
  expected=$(printf '%s\n' "$STALE" /usr/share/quodlify/language.ini "$user_file" | sort | tr '\n' ' ')
  [ "$found" = "$expected" ] || fail "language files after closing: $found"
  cmp -s /usr/share/quodlify/language.ini data/language.ini || fail "the package's language file was changed"
  rm -f "$STALE"
  STALE=
}

# apt-get install of one package; the files it holds must be there.
install_deb() {
  local deb=$1 name=$2
  step "apt-get install $(basename "$deb")"
  INSTALLED+=("$name")
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=120 \
    "$deb" >"$TMP/install.log" 2>&1 || { cat "$TMP/install.log"; fail "apt-get install failed"; }
  while read -r f; do [ -e "$f" ] || fail "installed package $name lacks $f"; done <"$TMP/$3.files"
}

# apt-get remove of one package: nothing of it may stay, not even its
# record (the packages have no configuration files).
remove_deb() {
  local name=$1
  step "apt-get remove $name"
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -o DPkg::Lock::Timeout=120 "$name" >"$TMP/remove.log" 2>&1 ||
    { cat "$TMP/remove.log"; fail "apt-get remove failed"; }
  local left=() p
  for p in "${INSTALLED[@]}"; do [ "$p" = "$name" ] || left+=("$p"); done
  INSTALLED=("${left[@]}")
  local state
  state=$(dpkg-query -W -f='${db:Status-Abbrev}' "$name" 2>/dev/null || true)
  case "$state" in "" | un*) ;; *) fail "$name is left in state '$state' after removal" ;; esac
  while read -r f; do [ ! -e "$f" ] || fail "$f is left after removal"; done <"$TMP/$2.files"
}

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }

if [ "$(id -u)" = 0 ] && ! installed quodlify && ! installed quodlify-cli; then
  install_deb "$CLI_DEB" quodlify-cli cli
  # Nothing of Qt, however deep: the dependencies as apt resolves them.
  apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
    --no-enhances quodlify-cli >"$TMP/cli.depends"
  if grep -Ei '^ *(Depends|PreDepends): .*(qt|libx11|libgl)' "$TMP/cli.depends"; then
    fail "quodlify-cli pulls a graphical library"
  fi
  check_cli /usr
  remove_deb quodlify-cli cli

  install_deb "$WINDOW_DEB" quodlify window
  check_window /usr
  if [ -f /usr/share/mime/globs2 ]; then
    grep -q '^[0-9]*:video/mpv:\*\.m2v$' /usr/share/mime/globs2 || fail "*.m2v is not video/mpv in the MIME database"
    grep -q '^video/mpv video/mpeg$' /usr/share/mime/subclasses || fail "video/mpv is not a kind of video/mpeg"
  fi
  check_window_as_user
  remove_deb quodlify window
  if [ -f /usr/share/mime/globs2 ] && grep -q ':video/mpv:' /usr/share/mime/globs2; then
    fail "video/mpv is left in the MIME database"
  fi
else
  step "unpacked into $TMP/root (not root, or a quodlify package installed already)"
  dpkg-deb -x "$CLI_DEB" "$TMP/root"
  dpkg-deb -x "$WINDOW_DEB" "$TMP/root"
  check_cli "$TMP/root/usr"
  check_window "$TMP/root/usr"
fi

# The same sources built again in another folder, configured alike (tests
# left out, which the packages don't hold; the same compiler launcher, since
# ccache writes the names of the sources otherwise), give the same bytes.
# BUILD_DIR must have been built with the same SOURCE_DATE_EPOCH (Qt's
# resource compiler stamps the window's icon with it).
AGAIN=$BUILD-again
step "reproducible: a second build in $AGAIN"
rm -rf "$AGAIN"
cmake -S . -B "$AGAIN" -DCMAKE_BUILD_TYPE="$(cache CMAKE_BUILD_TYPE)" \
  -DCMAKE_CXX_COMPILER="$(cache CMAKE_CXX_COMPILER)" -DCMAKE_CXX_FLAGS="$(cache CMAKE_CXX_FLAGS)" \
  -DCMAKE_CXX_COMPILER_LAUNCHER="$(cache CMAKE_CXX_COMPILER_LAUNCHER)" \
  -DQUODLIFY_WERROR="$(cache QUODLIFY_WERROR)" -DQUODLIFY_DEB_BUILDFLAGS=ON -DQUODLIFY_TESTS=OFF \
  >"$TMP/again.log" 2>&1 || { cat "$TMP/again.log"; fail "cmake failed in $AGAIN"; }
cmake --build "$AGAIN" -j"$(nproc)" >>"$TMP/again.log" 2>&1 || { cat "$TMP/again.log"; fail "the build in $AGAIN failed"; }
make_debs "$AGAIN"
for deb in "$WINDOW_DEB" "$CLI_DEB"; do
  if ! cmp "$deb" "$AGAIN/$(basename "$deb")"; then
    for d in "$deb" "$AGAIN/$(basename "$deb")"; do
      mkdir -p "$TMP/cmp/$(dirname "$d")"
      dpkg-deb -x "$d" "$TMP/cmp/$d"
    done
    diff -r "$TMP/cmp/$deb" "$TMP/cmp/$AGAIN/$(basename "$deb")" || true
    fail "$(basename "$deb") differs between two builds (kept in $AGAIN; was $BUILD built with SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH?)"
  fi
done
rm -rf "$AGAIN"
step "all checks passed"
