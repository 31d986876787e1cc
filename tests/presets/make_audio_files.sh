#!/usr/bin/env bash
# Makes the real audio files the presets tests import, with sox, flac and lame,
# into the folder given as the only argument. Sines with a known frequency and
# level, files that are too long, and files that are not audio at all.
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"

# name: rate, bits, encoding, channels, seconds, frequency, amplitude
sox -n -r 44100 -b 16 -e signed-integer -c 1 sine440_s16_mono_44k.wav synth 1 sine 440 vol 0.5
sox -n -r 96000 -b 24 -e signed-integer -c 2 sine1000_s24_stereo_96k.wav synth 0.5 sine 1000 vol 0.5
# Left a sine at 0.6, right silent: the mean of the channels is a sine at 0.3.
sox -n -r 22050 -b 32 -e floating-point -c 2 sine660_f32_leftonly_22k.wav synth 1 sine 660 vol 0.6 remix 1 0
sox -n -r 44100 -b 32 -e floating-point -c 1 sine330_f32_mono_44k.wav synth 1 sine 330 vol 0.25

sox -n -r 48000 -b 16 -e signed-integer -c 1 flac_source.wav synth 1 sine 880 vol 0.5
flac --silent --force -o sine880_mono_48k.flac flac_source.wav
# 24-bit stereo goes to flac as AIFF: sox writes such a WAV in its extensible
# form with a 'fact' chunk, which flac skips with a warning. An empty comment
# keeps sox's COMT chunk, which flac would skip likewise, out of the AIFF.
sox -n --comment "" -r 44100 -b 24 -e signed-integer -c 2 flac_stereo_source.aiff synth 1 sine 550 vol 0.4
flac --silent --force -o sine550_stereo_44k.flac flac_stereo_source.aiff
rm flac_source.wav flac_stereo_source.aiff

sox -n -r 44100 -b 16 -e signed-integer -c 1 mp3_source.wav synth 1 sine 440 vol 0.5
lame --quiet -b 192 mp3_source.wav sine440_mono_44k.mp3
sox -n -r 44100 -b 16 -e signed-integer -c 2 mp3_stereo_source.wav synth 1 sine 220 vol 0.5
lame --quiet -b 192 mp3_stereo_source.wav sine220_stereo_44k.mp3
rm mp3_source.wav mp3_stereo_source.wav

# Longer than a sample may be (40 s), and 300 wavetable frames of 2,048 samples.
sox -n -r 44100 -b 16 -e signed-integer -c 1 long_40s.wav synth 40 sine 220 vol 0.3
sox -r 44100 -n -r 44100 -b 16 -e signed-integer -c 1 frames_300.wav synth 614400s sawtooth 86.1328125 vol 0.5

# Not audio: text, nothing, and a WAV cut inside its format chunk.
printf 'These are notes, not audio.\n' > notes_not_audio.wav
: > empty.wav
head -c 30 sine440_s16_mono_44k.wav > truncated_header.wav

# A folder and a file named in Cyrillic with an emoji.
folder=$'\xd0\x97\xd0\xb2\xd1\x83\xd0\xba\xd0\xb8 \xf0\x9f\x8e\xb5'
mkdir -p "$folder"
cp sine440_s16_mono_44k.wav "$folder/"$'\xd1\x81\xd0\xb8\xd0\xbd\xd1\x83\xd1\x81.wav'

touch .made
