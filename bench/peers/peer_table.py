"""Prints the players' figures side by side from peer_probe's lines, with Quenlo's ratio to each peer.

usage: peer_table.py RESULTS_DIR quenlo PEER...   (RESULTS_DIR holds one file of "<measure> <value>" per player)
"""
import statistics
import sys
from pathlib import Path

RESOLUTION_MS = 0.1

ROWS = [
    ("first-play", "first play after start → heard (ms)"),
    ("play", "play (after pause) → heard (ms)"),
    ("pause", "pause → silent (ms)"),
    ("seek", "seek → new position heard (ms)"),
    ("volume", "volume change → heard (ms)"),
    ("equalizer", "equalizer band change → heard (ms)"),
    ("join-wav", "silence at each join, WAV (ms)"),
    ("join-mp3", "silence at each join, MP3 (ms)"),
    ("cpu", "CPU of one core, playing (%)"),
    ("rss", "RSS while playing (MB)"),
]


def read(path):
    values = {}
    for line in path.read_text().splitlines():
        measure, _, value = line.partition(" ")
        values.setdefault(measure, []).append(None if value == "none" else float(value))
    return values


def cell(values):
    if not values:
        return "–", None
    found = sorted(v for v in values if v is not None)
    missed = len(values) - len(found)
    if not found:
        return f"none of {len(values)}", None
    median = statistics.median(found)
    text = f"{median:.1f}"
    if len(found) > 1:
        text += f" [{found[0]:.1f}–{found[-1]:.1f}]"
    if missed:
        text += f" ({missed} unseen)"
    return text, median


def main():
    directory, players = Path(sys.argv[1]), sys.argv[2:]
    results = {p: read(directory / p) if (directory / p).exists() else {} for p in players}
    peers = players[1:]
    header = ["measure (median [min–max])"] + players + [f"{players[0]} / {p}" for p in peers]
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for key, name in ROWS:
        cells = [cell(results[p].get(key, [])) for p in players]
        ratios = []
        for (_, peer_median) in cells[1:]:
            ours = cells[0][1]
            # Below the capture's resolution a ratio means nothing (joins of 0 or 1 sample).
            meaningful = ours is not None and peer_median is not None and peer_median >= RESOLUTION_MS
            ratios.append(f"{ours / peer_median:.2f}" if meaningful else "–")
        print("| " + " | ".join([name] + [text for text, _ in cells] + ratios) + " |")


main()
