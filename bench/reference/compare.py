#!/usr/bin/python3
# Compares each preview of the reference set with its Cycles render: the RMS difference per
# pixel and channel, in 8-bit sRGB levels, over the sphere's disc (the pixels whose centers
# lie a pixel or more inside its outline, so that neither side's anti-aliasing counts), both
# pictures laid on black: once against Cycles' Standard view (its PNG), once against Cycles'
# own light (its linear render) put through the previews' tone. Prints the table and writes a
# contact sheet: ours | Cycles | the difference over the disc (four times brighter), a row a
# material.
#
#   compare.py OUT NAME...   (OUT/<name>/ours.png, cycles.png and cycles-linear.npy)
import math
import os
import subprocess
import sys

import numpy as np

SIZE = 200
EYE_DISTANCE, RADIUS, FOV = 5.0, 2.0, 55.0
TARGET = 12.0
CLIPPED = "within with the same tone: Cycles' Standard view clips to white what the previews' tone rolls off"
NOTES = {
    "emitter": "a bright emitter, " + CLIPPED,
    "velvet": "Cycles has no glTF sheen: its Velvet BSDF, which the exporter writes as the sheen, is another lobe added over the base",
}


def note(name, rms, same_tone):
    if rms <= TARGET:
        return ""
    if name in NOTES:
        return NOTES[name]
    return CLIPPED if same_tone <= TARGET else ""


def to_linear(level):
    c = level / 255
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def to_levels(linear):
    c = np.clip(linear, 0, 1)
    return 255 * np.where(c <= 0.0031308, c * 12.92, 1.055 * c ** (1 / 2.4) - 0.055)


def read(path):
    # Laid on black, as 8-bit sRGB levels. The PNG's alpha is straight (its colors are not
    # multiplied by it) and its colors sRGB-encoded: they are laid on black in linear light.
    raw = subprocess.run(["convert", path, "-alpha", "on", "-depth", "8", "rgba:-"], check=True,
                         capture_output=True).stdout
    picture = np.frombuffer(raw, np.uint8).astype(np.float64).reshape(SIZE, SIZE, 4)
    return to_levels(to_linear(picture[..., :3]) * (picture[..., 3:] / 255))


# The previews' tone (the renderer's neutral tone, services/lfwrapper/src/Tone.h): linear
# light as it is up to a knee, then rolled off toward white, the strongest channel setting
# how far and the colour drawn toward white as it goes.
NEUTRAL_KNEE = 0.8


def neutral_tone(linear):
    c = np.maximum(np.nan_to_num(linear, nan=0.0, posinf=1e6), 0)
    peak = c.max(axis=-1, keepdims=True)
    room = 1 - NEUTRAL_KNEE
    over = peak > NEUTRAL_KNEE
    safe = np.where(over, peak, 1)
    shown = 1 - room * room / (safe - NEUTRAL_KNEE + room)
    keep = 1 / (1 + 0.15 * (safe - shown))
    toned = shown + (c * (shown / safe) - shown) * keep
    return np.where(over, toned, c)


def read_linear(path):
    # Cycles' own light before its view transform, laid on black (its alpha is premultiplied),
    # through the previews' tone, as 8-bit sRGB levels; None without the file.
    if not os.path.exists(path):
        return None
    light = np.load(path).astype(np.float64)
    return to_levels(neutral_tone(light[..., :3]))


def disc():
    half = math.asin(RADIUS / EYE_DISTANCE)
    radius = math.tan(half) / math.tan(math.radians(FOV / 2)) * SIZE / 2
    y, x = np.mgrid[0:SIZE, 0:SIZE] + 0.5
    return np.hypot(x - SIZE / 2, y - SIZE / 2) < radius - 1


def main():
    out, names = sys.argv[1], sys.argv[2:]
    inside = disc()
    rows, tiles = [], []
    for name in names:
        folder = os.path.join(out, name)
        ours, cycles = read(os.path.join(folder, "ours.png")), read(os.path.join(folder, "cycles.png"))
        # The Cycles render as it is laid on black, for the contact sheet.
        flat = os.path.join(folder, "cycles-on-black.png")
        subprocess.run(["convert", "-size", f"{SIZE}x{SIZE}", "-depth", "8", "rgb:-", flat],
                       input=np.round(cycles).astype(np.uint8).tobytes(), check=True)
        difference = ours - cycles
        rms = math.sqrt(np.mean(difference[inside] ** 2))
        mean = np.mean(difference[inside], axis=0)
        toned = read_linear(os.path.join(folder, "cycles-linear.npy"))
        same_tone = math.sqrt(np.mean((ours - toned)[inside] ** 2)) if toned is not None else float("nan")
        rows.append((name, rms, mean, same_tone))
        shown = np.clip(np.abs(difference) * 4 * inside[..., None], 0, 255).astype(np.uint8)
        diff_path = os.path.join(folder, "difference.png")
        subprocess.run(["convert", "-size", f"{SIZE}x{SIZE}", "-depth", "8", "rgb:-", diff_path], input=shown.tobytes(),
                       check=True)
        tiles += [os.path.join(folder, "ours.png"), flat, diff_path]
    # RMS: against Cycles' Standard view, which clips at white; same tone: against Cycles'
    # light put through the previews' own tone, so that only the materials and the light
    # differ.
    print(f"{'material':<15} {'RMS':>6} {'same tone':>9}  {'mean R G B (ours - Cycles)':<28} note")
    for name, rms, mean, same_tone in rows:
        verdict = "within" if rms <= TARGET else "over"
        print(f"{name:<15} {rms:6.2f} {same_tone:9.2f}  {mean[0]:+7.2f} {mean[1]:+7.2f} {mean[2]:+7.2f}      "
              f"{verdict} {TARGET:g} {note(name, rms, same_tone)}")
    sheet = os.path.join(out, "contact-sheet.png")
    font = subprocess.run(["fc-match", "-f", "%{file}", "sans"], capture_output=True, text=True).stdout
    command = ["montage"] + (["-font", font] if font else [])
    for (name, rms, _, same_tone), i in zip(rows, range(0, len(tiles), 3)):
        command += ["-label", f"{name} (ours)", tiles[i], "-label", f"Cycles, RMS {rms:.1f} ({same_tone:.1f})", tiles[i + 1],
                    "-label", "difference x4", tiles[i + 2]]
    command += ["-tile", "3x", "-geometry", "+4+4", "-background", "#303030", "-fill", "white", sheet]
    subprocess.run(command, check=True)
    print("contact sheet:", sheet)


main()
