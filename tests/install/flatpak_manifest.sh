#!/usr/bin/env bash
# The Flatpak manifest is one flatpak-builder reads without a complaint, for
# the app id the build has, with the folders and the portal the app needs.
#
#   flatpak_manifest.sh SOURCE APP_ID
set -euo pipefail
source=$1 app_id=$2
manifest="$source/flatpak/$app_id.yml"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
command -v flatpak-builder >/dev/null || { echo "SKIP: flatpak-builder is not installed"; exit 77; }
[ -f "$manifest" ] || fail "no manifest $manifest for the app id $app_id"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/emberleaf-flatpak.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
flatpak-builder --show-manifest "$manifest" >"$tmp/manifest.json" 2>"$tmp/complaints" ||
    fail "flatpak-builder refuses it: $(cat "$tmp/complaints")"
[ ! -s "$tmp/complaints" ] || fail "flatpak-builder complains: $(cat "$tmp/complaints")"
read_json() { node -e 'const m = JSON.parse(require("fs").readFileSync(process.argv[1])); console.log(eval(process.argv[2]))' "$tmp/manifest.json" "$1"; }
[ "$(read_json 'm["app-id"] || m.id')" = "$app_id" ] || fail "the manifest is for another app id"
[ "$(read_json 'm.command')" = emberleaf ] || fail "the manifest starts another command"
args=$(read_json 'm["finish-args"].join(" ")')
for wanted in --filesystem=xdg-pictures --filesystem=~/.local/share/mcpelauncher \
    --talk-name=org.freedesktop.portal.Desktop --socket=x11 --socket=wayland; do
    [[ " $args " == *" $wanted "* ]] || fail "finish-args lack $wanted: $args"
done
[ "$(read_json 'm.modules[m.modules.length - 1].name')" = emberleaf ] || fail "the last module is not the app"
echo "flatpak-builder reads $manifest: app $app_id, finish-args $args"
