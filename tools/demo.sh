#!/usr/bin/env bash
# usage: demo.sh ZYL FOLDER
# Makes a short interlaced H.264 clip, and has the driver decode, deinterlace and scale it and lay a picture over it;
# then encodes the result with the chip's encode engine and decodes that stream back, and cleans up a noisy clip.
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

# The luma PSNR of the first file against the second; a raw H.264 stream carries no rate, so it is read at the Y4M's 50 pictures a second.
psnr() {
  ffmpeg -nostdin -r 50 -i "$1" -i "$2" -lavfi psnr -f null - 2>&1 | sed -n 's/.*PSNR y:\([0-9]*\.[0-9][0-9]\).*/\1 dB/p'
}

step 'Encoding that video to H.264 at 2 Mbit/s on chip 143:40, and decoding the stream back'
run encode "$out/demo.y4m" -o "$out/demo.264" --codec h264 --bitrate 2000000 --chip 143:40
ours=$("$zyl" decode "$out/demo.264" --md5)
theirs=$(ffmpeg -v error -nostdin -i "$out/demo.264" -f md5 -)
printf '%s  the driver\n%s  FFmpeg\n' "$ours" "$theirs"
[[ $ours == "$theirs" ]] || { echo 'demo: the encoded stream decodes differently' >&2 && exit 1; }
echo "$(stat -c %s "$out/demo.264") bytes, luma $(psnr "$out/demo.264" "$out/demo.y4m") against the video"

step 'Removing noise from a noisy clip'
generate testsrc2=size=640x360:rate=50:duration=0.24 -vf noise=alls=14:allf=t -pix_fmt yuv420p "$out/noisy.y4m"
generate testsrc2=size=640x360:rate=50:duration=0.24 -pix_fmt yuv420p "$out/clean.y4m"
run process "$out/noisy.y4m" -o "$out/denoised.y4m" --denoise 1
echo "luma against the clean clip: noisy $(psnr "$out/noisy.y4m" "$out/clean.y4m"),"
echo "denoised $(psnr "$out/denoised.y4m" "$out/clean.y4m")"

step Done
echo "The last picture is $(realpath "$out/demo.png"),"
echo "the video, at a frame for each field, $(realpath "$out/demo.y4m"),"
echo "its stream $(realpath "$out/demo.264") and the denoised clip $(realpath "$out/denoised.y4m")."
