#!/usr/bin/env bash
# Builds the .deb from a build folder, installs it on this machine, checks the installed files
# and runs the installed program's self-check and smoke run, then removes the package again.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$(cd "${1:-$root/build}" && pwd)"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

(cd "$dir" && cpack -G DEB >/dev/null)
deb="$(ls -t "$dir"/murmurline_*.deb | head -n 1)"
echo "package: $(basename "$deb")"
dpkg-deb --field "$deb" Depends

# A Murmurline the user had installed before stays installed (as the freshly built version).
installed_before=false
if dpkg-query -W -f='${Status}' murmurline 2>/dev/null | grep -q "install ok installed"; then
    installed_before=true
fi
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --reinstall "$deb" >/dev/null
if [ "$installed_before" = false ]; then
    trap '$sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q murmurline >/dev/null' EXIT
fi

fail() {
    echo "package: $*" >&2
    exit 1
}

for file in /usr/bin/murmurline \
    /usr/share/applications/org.murmurline.Murmurline.desktop \
    /usr/share/metainfo/org.murmurline.Murmurline.metainfo.xml \
    /usr/share/icons/hicolor/scalable/apps/org.murmurline.Murmurline.svg \
    /usr/share/icons/hicolor/48x48/apps/org.murmurline.Murmurline.png \
    /usr/share/icons/hicolor/256x256/apps/org.murmurline.Murmurline.png \
    /usr/share/murmurline/speech/calls.lm \
    /usr/share/murmurline/speech/vocabulary.dict \
    /usr/share/murmurline/speech/trial.wav \
    /usr/share/murmurline/guide/guide.html \
    /usr/share/murmurline/guide/privacy.html \
    /usr/share/murmurline/guide/model-server.html \
    /usr/share/murmurline/guide/screenshots/live.png; do
    [ -e "$file" ] || fail "missing $file"
done
desktop-file-validate /usr/share/applications/org.murmurline.Murmurline.desktop
"$root/scripts/validate-metainfo.sh" /usr/share/metainfo/org.murmurline.Murmurline.metainfo.xml \
    || fail "metainfo does not validate cleanly"

cd "$(mktemp -d)"
export MURMURLINE_MODEL_URL="http://127.0.0.1:9/v1"
check="$(/usr/bin/murmurline --test)"
[ "$(printf '%s\n' "$check" | head -n 1)" = "Passed 5 guide cases" ] || fail "--test printed: $check"
[ "$(printf '%s\n' "$check" | wc -l)" -eq 2 ] || fail "--test printed: $check"

export XDG_CONFIG_HOME="$PWD/config"
smoke="$(QT_QPA_PLATFORM=offscreen timeout 60 /usr/bin/murmurline --smoke)"
[ "$smoke" = "UI true 3 Practice guide" ] || fail "--smoke printed: $smoke"
echo "package: installed murmurline passed --test and --smoke"
