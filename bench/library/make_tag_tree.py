#!/usr/bin/env python3
"""Generates a tree of tagged audio files of every accepted format for scan_bench.

make_tag_tree.py FOLDER [COUNT]   (COUNT defaults to 10000)

ffmpeg renders one short template per format with fixed-width tags; every file of the tree is a
copy of a template whose tag digits are rewritten in place, so that titles, artists and albums all
differ while each container stays valid. Layout: FOLDER/Artist NNN/Album NN/NN Title.ext.
"""
import os
import subprocess
import sys
import tempfile

FORMATS = [  # (extension, extra ffmpeg arguments)
    ("mp3", []),
    ("wav", []),
    ("wave", ["-f", "wav"]),
    ("m4a", ["-c:a", "aac", "-f", "ipod"]),
    ("aif", ["-write_id3v2", "1", "-f", "aiff"]),
    ("aiff", ["-write_id3v2", "1"]),
    ("caf", ["-c:a", "alac", "-f", "caf"]),
]
TITLE, ARTIST, ALBUM = b"Title 000000", b"Artist 000000", b"Album 000000"


def make_template(folder, extension, extra):
    path = os.path.join(folder, "template." + extension)
    subprocess.run(
        ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
         "-i", "sine=frequency=440:duration=0.25:sample_rate=44100", "-ac", "2",
         "-metadata", "title=" + TITLE.decode(), "-metadata", "artist=" + ARTIST.decode(),
         "-metadata", "album=" + ALBUM.decode(), *extra, path],
        check=True)
    with open(path, "rb") as template:
        data = template.read()
    for tag in (TITLE, ARTIST, ALBUM):
        if tag not in data:
            sys.exit(f"{extension}: tag {tag!r} not found in the template")
    return data


def numbered(data, tag, number):
    return data.replace(tag, tag[:-6] + b"%06d" % number)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    with tempfile.TemporaryDirectory() as scratch:
        templates = [(ext, make_template(scratch, ext, extra)) for ext, extra in FORMATS]
    for i in range(count):
        extension, data = templates[i % len(templates)]
        artist, album, track = i // 100, (i // 10) % 10, i % 10
        folder = os.path.join(root, "Artist %03d" % artist, "Album %02d" % album)
        os.makedirs(folder, exist_ok=True)
        data = numbered(numbered(numbered(data, TITLE, i), ARTIST, artist), ALBUM, album)
        with open(os.path.join(folder, "%02d Title %d.%s" % (track + 1, i, extension)), "wb") as out:
            out.write(data)
    print(f"{count} files in {root}")


if __name__ == "__main__":
    main()
