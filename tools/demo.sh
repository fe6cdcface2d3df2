#!/usr/bin/env bash
# usage: demo.sh ZYL FOLDER
# Makes a short interlaced H.264 clip, and has the driver decode, deinterlace and scale it and lay a picture over it.
set -euo pipefail
zyl=$1 out=$2
mkdir -p "$out"

step() { printf '\n== %s\n' "$*"; }
run() { echo "\$ zyl $*" && "$zyl" "$@"; }
generate() { ffmpeg -v error -nostdin -y -f lavfi -i "$@"; }

step 'Making an interlaced H.264 clip and a translucent badge'
generate testsrc2=size=640x360:rate=50:duration=0.48 -vf interlace=scan=tff:lowpass=off -pix_fmt yuv420p \
  -c:v libx264 -crf 14 -flags +ildct+ilme -colorspace smpte170m "$out/clip.mp4"
generate color=size=200x200,format=rgba -frames:v 1 -vf "geq=r=255:g='80+Y*0.8':b='X':a='clip(24*(96-hypot(X-100,Y-100)),0,190)'" \
  "$out/badge.png"

step 'Decoding it on the simulated chip'
echo "\$ zyl decode $out/clip.mp4 --md5"
ours=$("$zyl" decode "$out/clip.mp4" --md5)
theirs=$(ffmpeg -v error -nostdin -i "$out/clip.mp4" -fps_mode passthrough -f md5 -)
printf '%s  the driver\n%s  FFmpeg\n' "$ours" "$theirs"
[[ $ours == "$theirs" ]] || { echo 'demo: the decoded pictures differ' >&2 && exit 1; }

step 'Decoding, deinterlacing, scaling to 960 x 540 and composing'
for result in demo.png demo.y4m; do
  run process "$out/clip.mp4" -o "$out/$result" --deinterlace motion --size 960x540 --overlay "$out/badge.png@720,300"
done

step Done
echo "The last picture is $(realpath "$out/demo.png"),"
echo "and the video, at a frame for each field, $(realpath "$out/demo.y4m")."
