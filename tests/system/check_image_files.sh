#!/usr/bin/env bash
# Opens the files that vx_image_files_tests wrote through the DLL with readers that share no code with
# ours (pngcheck, ImageMagick, opj_decompress) and compares them with the picture they were made from.
#   check_image_files.sh FOLDER
set -euo pipefail
folder="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
size=401x37
failures=0

fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# The pixels of any image file as raw 8-bit grey, rows top-down.
to_gray() { convert "$1" -depth 8 "gray:$2"; }

for name in top-down.png bottom-up.png; do
    report="$(pngcheck -v "$folder/$name")" || fail "pngcheck refuses $name"
    grep -q "8-bit grayscale" <<<"$report" || fail "$name is not 8-bit grey"
    grep -q "19685x19685 pixels/meter" <<<"$report" || fail "$name lacks the resolution"
    to_gray "$folder/$name" "$work/$name.gray"
    cmp -s "$work/$name.gray" "$folder/expected.gray" || fail "$name differs from the picture"
done

# PSNR of a decoded file against the picture and against the picture upside down.
psnr() { compare -metric PSNR -size "$size" -depth 8 "gray:$1" "gray:$2" null: 2>&1 || true; }
convert -size "$size" -depth 8 "gray:$folder/expected.gray" -flip -depth 8 "gray:$work/flipped.gray"

for name in lossless-top-down.jp2 lossless-bottom-up.jp2 quality-50-bottom-up.jp2 quality-0-top-down.jp2; do
    opj_decompress -i "$folder/$name" -o "$work/$name.pgm" >/dev/null || { fail "opj_decompress refuses $name"; continue; }
    to_gray "$work/$name.pgm" "$work/$name.gray"
    case "$name" in
    lossless-*)
        cmp -s "$work/$name.gray" "$folder/expected.gray" || fail "$name is not lossless" ;;
    quality-0-*)
        # One per cent of the data leaves only the mean of this fine texture: the file must only open whole.
        [ "$(stat -c %s "$work/$name.gray")" -eq $((401 * 37)) ] || fail "$name has the wrong size" ;;
    *)
        upright="$(psnr "$work/$name.gray" "$folder/expected.gray")"
        flipped="$(psnr "$work/$name.gray" "$work/flipped.gray")"
        echo "$name: PSNR $upright dB upright, $flipped dB upside down"
        awk -v a="$upright" -v b="$flipped" 'BEGIN { exit !(a + 0 > b + 0) }' || fail "$name is not upright" ;;
    esac
done

if [ $failures -gt 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "image files: all opened upright"
