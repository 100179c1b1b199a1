#!/usr/bin/env bash
# scripts/install and scripts/uninstall into a private prefix and home: the
# desktop entry validates, the viewer becomes the default for PDFs and stops
# being it afterwards, other applications' defaults are kept.
#   desktop_install_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1 build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/prefix/share"
export XDG_DATA_DIRS="$work/none" XDG_CONFIG_DIRS="$work/none" XDG_CURRENT_DESKTOP=
mkdir -p "$XDG_CONFIG_HOME"
printf '[Default Applications]\ntext/plain=other-editor.desktop\napplication/pdf=other-reader.desktop\n' \
  >"$XDG_CONFIG_HOME/mimeapps.list"
prefix="$work/prefix"
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

VIEWER_SKIP_SETUP=1 VIEWER_BUILD_DIR="$(realpath --relative-to="$source_dir" "$build_dir")" \
  "$source_dir/scripts/install" --prefix "$prefix" >/dev/null
desktop="$prefix/share/applications/io.velyn.pdfviewer.desktop"
for f in "$prefix/bin/pdf-viewer" "$desktop" "$prefix/share/icons/hicolor/scalable/apps/io.velyn.pdfviewer.svg"; do
  [ -f "$f" ] || fail "not installed: $f"
done
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
grep -qx 'Exec=pdf-viewer %f' "$desktop" || fail "Exec line"
grep -qx 'MimeType=application/pdf;' "$desktop" || fail "MimeType line"
version=$("$prefix/bin/pdf-viewer" --version)
[[ "$version" =~ ^pdf-viewer\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version printed '$version'"
default=$(xdg-mime query default application/pdf)
[ "$default" = io.velyn.pdfviewer.desktop ] || fail "default after install: '$default'"

"$source_dir/scripts/uninstall" --prefix "$prefix" >/dev/null
for f in "$prefix/bin/pdf-viewer" "$desktop"; do
  [ ! -e "$f" ] || fail "left behind: $f"
done
default=$(xdg-mime query default application/pdf || true)
[ "$default" != io.velyn.pdfviewer.desktop ] || fail "still the default after uninstall"
grep -q 'io.velyn.pdfviewer' "$XDG_CONFIG_HOME/mimeapps.list" && fail "mimeapps.list still names the viewer"
grep -qx 'text/plain=other-editor.desktop;\?' "$XDG_CONFIG_HOME/mimeapps.list" || fail "another default was lost"
echo "desktop install: ok"
