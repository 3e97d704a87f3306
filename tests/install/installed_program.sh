#!/usr/bin/env bash
# The tool as a package installs it: `cmake --install` of the build into a temporary DESTDIR under
# /usr, the tree then made read-only, the installed window started offscreen with a temporary home.
# It must find its language files in the installed data folder, write its settings into the
# user's configuration folder (made by the first write, the language recorded), read them again at
# the next start, and write nothing into the install tree. As root the tree stays writable; the
# tool must know an install when it sees one all the same.
#
# Usage: installed_program.sh BUILD_FOLDER VERSION
set -euo pipefail
build="$1"
version="$2"

work="$(mktemp -d)"
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
expect_contains() {  # what, text, part
    if [[ "$2" != *"$3"* ]]; then
        fail "$1: expected to find «$3» in:"$'\n'"$2"
    fi
}

root="$work/root"
DESTDIR="$root" cmake --install "$build" --prefix /usr >"$work/install.log"
bin="$root/usr/bin"
data="$root/usr/share/kqdownsys"
for file in "$bin/KQDownSys" "$bin/kqdownsys" "$bin/kqdownsys-plcsim" \
    "$data/KQDownSysCof(C).ini" "$data/KQDownSysCof(E).ini"; do
    [ -e "$file" ] || fail "not installed: $file"
done

# A system file to open, written by the installed simulator before the tree is locked.
"$bin/kqdownsys-plcsim" --demo-file "$work/demo.sys" >/dev/null
chmod -R a-w "$root"
snapshot() { find "$root" -printf '%p %s %m %T@\n' | sort; }
before="$(snapshot)"

home="$work/home"
mkdir "$home"
# Runs an installed program with nothing of this machine's environment but PATH, in the home
# folder; the first argument is XDG_CONFIG_HOME (empty: unset).
run() {
    local config="$1"
    shift
    env -i PATH=/usr/bin:/bin HOME="$home" ${config:+XDG_CONFIG_HOME="$config"} \
        QT_QPA_PLATFORM=offscreen timeout 60 "$@"
}
# Starts the installed window, opens a file through its open-file command and ends.
open_in_window() {
    local config="$1"
    shift
    if ! run "$config" env KQDOWNSYS_TEST_OPEN_FILE="$work/demo.sys" "$@" >"$work/window.log" 2>&1; then
        fail "the installed window did not open the file and end: $(cat "$work/window.log")"
    fi
}

# First start, no XDG variables: settings in ~/.config, not created yet; Chinese texts from the
# installed data folder.
out="$(run "" "$bin/kqdownsys" --version)"
expect_contains "--version" "$out" "KQDownSys $version"
expect_contains "--version" "$out" "$home/.config/kqdownsys/KQDownSys.ini（尚未创建）"
expect_contains "--version" "$out" "语言文件：$data/KQDownSysCof(C).ini"
expect_contains "--version" "$out" "会话日志文件夹：$home/.local/state/kqdownsys"
[ "$out" == "$(run "" "$bin/KQDownSys" --version)" ] || fail "KQDownSys and kqdownsys differ"
expect_contains "plcsim --version" "$(run "" "$bin/kqdownsys-plcsim" --version)" "$version"

# The window writes its settings into ~/.config/kqdownsys, made private to the user.
open_in_window "" "$bin/kqdownsys"
settings="$home/.config/kqdownsys/KQDownSys.ini"
if [ -f "$settings" ]; then
    text="$(cat "$settings")"
    expect_contains "the settings file" "$text" $'[Language]\r\nLanguage=chinese\r\n'
    expect_contains "the settings file" "$text" "InitPath=$work/demo.sys"
    [ "$(stat -c %a "$home/.config/kqdownsys")" == 700 ] || fail "the settings folder is not 0700"
else
    fail "no settings file at $settings"
fi

# XDG_CONFIG_HOME set: the settings go there.
open_in_window "$work/xdg" "$bin/kqdownsys"
[ -f "$work/xdg/kqdownsys/KQDownSys.ini" ] || fail "no settings file under XDG_CONFIG_HOME"

# The next start reads that file: the language it names is the one the tool runs in.
chmod u+w "$work/xdg/kqdownsys/KQDownSys.ini"
sed -i 's/^Language=chinese/Language=english/' "$work/xdg/kqdownsys/KQDownSys.ini"
out="$(run "$work/xdg" "$bin/kqdownsys" --version)"
expect_contains "--version, second start" "$out" "Settings file: $work/xdg/kqdownsys/KQDownSys.ini"$'\n'
expect_contains "--version, second start" "$out" "Language file: $data/KQDownSysCof(E).ini"

# --settings names another file.
open_in_window "" "$bin/kqdownsys" --settings "$work/line3.ini"
[ -f "$work/line3.ini" ] || fail "--settings: no settings file at $work/line3.ini"
expect_contains "--settings, --version" "$(run "" "$bin/kqdownsys" --settings "$work/line3.ini" \
    --version)" "由 --settings 选项指定。"

# Nothing was written into the install tree.
[ "$before" == "$(snapshot)" ] || fail "the install tree changed: $(diff <(echo "$before") <(snapshot))"

if ((failures > 0)); then
    exit 1
fi
echo "The installed program finds its language files and keeps its settings per user."
