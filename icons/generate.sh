#!/usr/bin/env bash
# Draws Corvelant's icon and writes every size and container the program and its packaging use:
# the PNG sizes, icon.ico (PNG entries in the executable's icon-group order: 32, 16, 24, 48, 64,
# 256) and icon.icns. Output is byte-for-byte reproducible with the same ImageMagick; the results
# are committed, so the build never runs this. Needs ImageMagick's convert and python3.
set -euo pipefail
cd "$(dirname "$0")"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The master picture at 1024 px: an opaque diagonal gradient square (so no pixel of any size is
# fully transparent), a white ring and a play triangle.
convert -size 1024x1024 -define gradient:direction=SouthEast gradient:'#3a2fc4-#10b3a8' \
  -fill none -stroke white -strokewidth 64 -draw "circle 512,512 512,160" \
  -stroke none -fill white -draw "polygon 420,330 420,694 720,512" \
  "$work/master.png"

png() {  # png SIZE OUT: 8-bit RGBA, no time stamps or text chunks
  convert "$work/master.png" -filter Lanczos -resize "$1x$1" -strip \
    -define png:exclude-chunks=date,time,tEXt,zTXt,iTXt -define png:color-type=6 \
    -define png:bit-depth=8 "PNG32:$2"
}

for size in 16 24 32 48 64 128 256 512; do png "$size" "$work/$size.png"; done
for size in 16 24 32 48 64 128 256; do cp "$work/$size.png" "${size}x${size}.png"; done
cp "$work/256.png" "128x128@2x.png"

python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
read = lambda size: open(f"{work}/{size}.png", "rb").read()

# ICO: directory, then the PNG images; a 256 px entry records 0 as its width and height.
order = [32, 16, 24, 48, 64, 256]
images = [read(s) for s in order]
header = struct.pack("<HHH", 0, 1, len(order))
offset = 6 + 16 * len(order)
entries = b""
for size, data in zip(order, images):
    dim = 0 if size == 256 else size
    entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
open("icon.ico", "wb").write(header + entries + b"".join(images))

# ICNS: typed PNG chunks, each with its big-endian length.
chunks = b""
for kind, size in [(b"icp4", 16), (b"icp5", 32), (b"icp6", 64), (b"ic07", 128),
                   (b"ic08", 256), (b"ic09", 512)]:
    data = read(size)
    chunks += kind + struct.pack(">I", 8 + len(data)) + data
open("icon.icns", "wb").write(b"icns" + struct.pack(">I", 8 + len(chunks)) + chunks)
PY
