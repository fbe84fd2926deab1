#!/usr/bin/env bash
# The installed desktop entry: valid, with the owl icon beside it; with the install prefix in
# XDG_DATA_DIRS it is the handler of "nalto:" links, and `xdg-open nalto://meeting/<id>` reaches the
# running app, which shows that meeting.
# Arguments: the shell folder of the build tree, the built program.
set -euo pipefail
shell_build=$1
program=$2

work=$(mktemp -d)
app_pid=""
cleanup() {
  if [[ -n "$app_pid" ]] && kill -0 "$app_pid" 2>/dev/null; then
    kill -TERM "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

prefix=$work/prefix
cmake --install "$shell_build" --prefix "$prefix" >/dev/null
entry=$prefix/share/applications/app.nalto.desktop
desktop-file-validate "$entry"
test -f "$prefix/share/icons/hicolor/scalable/apps/app.nalto.svg"
grep -Eqx "Exec=/.*/bin/nalto %u" "$entry"
grep -Eqx "Exec=/.*/bin/nalto --action open-latest" "$entry"
[[ $(grep -c '^Exec=.*--action ' "$entry") -eq 5 ]]
# The entry names the program where the build was configured to install it; here it runs from the
# test's own prefix.
configured=$(sed -n 's/^Exec=\(.*\) %u$/\1/p' "$entry")
sed -i "s#^Exec=$configured#Exec=$prefix/bin/nalto#" "$entry"
desktop-file-validate "$entry"

# As a package's trigger would: the link handler's cache beside the entry.
update-desktop-database "$prefix/share/applications"

export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run
export XDG_DATA_DIRS=$prefix/share:/usr/share XDG_CURRENT_DESKTOP=X-Generic
unset DE BROWSER || true
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
handler=$(xdg-mime query default x-scheme-handler/nalto)
[[ "$handler" == "app.nalto.desktop" ]] || { echo "the handler of nalto: links is '$handler'"; exit 1; }

# The installed program finds the built libraries where the build tree keeps them.
runpath=$(readelf -d "$program" | sed -n 's/.*R\(UN\)\?PATH.*\[\(.*\)\]/\2/p' | head -n1)
export LD_LIBRARY_PATH=${runpath}${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export NALTO_DATA_HOME=$work/nalto QT_QPA_PLATFORM=offscreen
log=$work/app.log
"$program" >"$log" 2>&1 &
app_pid=$!
for _ in $(seq 1 300); do
  [[ -S "$XDG_RUNTIME_DIR/app.nalto/instance.sock" ]] && grep -q "started" "$log" && break
  kill -0 "$app_pid" 2>/dev/null || { cat "$log"; echo "the app ended"; exit 1; }
  sleep 0.1
done
id=0E984725-C51C-4BF4-9960-E1C80E27ABA0
# xdg-open asks the desktop entries only when it believes a display is there; the program itself
# draws off screen (QT_QPA_PLATFORM).
DISPLAY=:no-display xdg-open "nalto://meeting/$id"
for _ in $(seq 1 300); do
  grep -q "Showing meeting $id" "$log" && { echo "delivered"; exit 0; }
  sleep 0.1
done
cat "$log"
echo "the running app did not show the meeting"
exit 1
