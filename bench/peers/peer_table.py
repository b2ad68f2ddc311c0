"""Prints the players' figures side by side from peer_probe's lines, with Quenlo's ratio to each peer.

usage: peer_table.py RESULTS_DIR quenlo PEER...
RESULTS_DIR holds one file per player of "<measure> <value> [<seconds since the player started>]" lines.
"""
import statistics
import sys
from pathlib import Path

RESOLUTION_MS = 0.1

# measure, row name, target in ms (a trial over twice the target is flagged)
ROWS = [
    ("first-play", "first play after start → heard (ms)", 20),
    ("play", "play (after pause) → heard (ms)", 15),
    ("pause", "pause → silent (ms)", 20),
    ("seek", "seek → new position heard (ms)", 25),
    ("volume", "volume change → heard (ms)", 20),
    ("equalizer", "equalizer band change → heard (ms)", 20),
    ("join-wav", "silence at each join, WAV (ms)", None),
    ("join-mp3", "silence at each join, MP3 (ms)", None),
    ("cpu", "CPU of one core, playing (%)", None),
    ("server-cpu", "the sound server's CPU meanwhile (%)", None),
    ("rss", "RSS while playing (MB)", None),
]
# Each control's largest sample-to-sample step over the tone's own: above 1.5 is a click, as in the
# click tests.
CLICK_LIMIT = 1.5
CLICK_ROWS = [
    ("click-first-play", "click at the first play (step ÷ tone's)"),
    ("click-play", "click at play (step ÷ tone's)"),
    ("click-pause", "click at pause (step ÷ tone's)"),
    ("click-seek", "click at seek, out of and into the tone (step ÷ tone's)"),
    ("click-volume", "click at volume change (step ÷ tone's)"),
]


def read(path):
    values, ages = {}, []
    for line in path.read_text().splitlines():
        fields = line.split()
        if not fields:
            continue
        measure, value = fields[0], fields[1] if len(fields) > 1 else "none"
        values.setdefault(measure, []).append(None if value == "none" else float(value))
        if len(fields) > 2 and not measure.startswith(("click-", "join-")):
            ages.append(float(fields[2]))
    return values, ages


def cell(values, limit=None):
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
    if limit is not None:
        over = sum(1 for v in found if v > limit)
        if over:
            text += f" **{over} over**"
    if missed:
        text += f" ({missed} unseen)"
    return text, median


def main():
    directory, players = Path(sys.argv[1]), sys.argv[2:]
    results, first_trials = {}, {}
    for p in players:
        results[p], ages = read(directory / p) if (directory / p).exists() else ({}, [])
        first_trials[p] = f"{min(ages):.1f}" if ages else "–"
    peers = players[1:]
    header = ["measure (median [min–max])", "target"] + players + [f"{players[0]} / {p}" for p in peers]
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for key, name, target in ROWS:
        cells = [cell(results[p].get(key, []), 2 * target if target else None) for p in players]
        ratios = []
        for (_, peer_median) in cells[1:]:
            ours = cells[0][1]
            # Below the capture's resolution a ratio means nothing (joins of 0 or 1 sample).
            meaningful = ours is not None and peer_median is not None and peer_median >= RESOLUTION_MS
            ratios.append(f"{ours / peer_median:.2f}" if meaningful else "–")
        goal = f"≤ {target}" if target else "–"
        print("| " + " | ".join([name, goal] + [text for text, _ in cells] + ratios) + " |")
    for key, name in CLICK_ROWS:
        cells = [cell(results[p].get(key, []), CLICK_LIMIT)[0] for p in players]
        print("| " + " | ".join([name, f"≤ {CLICK_LIMIT}"] + cells + ["–"] * len(peers)) + " |")
    dropouts = [cell(results[p].get("dropouts", []))[0] for p in players]
    print("| " + " | ".join(["dropouts in 20 s of steady tone", "0"] + dropouts + ["–"] * len(peers)) + " |")
    print("| " + " | ".join(["first timed trial, s after the player started", "–"]
                             + [first_trials[p] for p in players] + ["–"] * len(peers)) + " |")
    print("\n**k over**: k trials took more than twice the target, or clicked (a step over "
          f"{CLICK_LIMIT} × the tone's).")


main()
