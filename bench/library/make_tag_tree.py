#!/usr/bin/env python3
"""Generates a tree of tagged audio files of every accepted format for bench_scan.

make_tag_tree.py FOLDER [COUNT] [PICTURES]   (COUNT defaults to 10000, PICTURES to 0)

ffmpeg renders one short template per format with fixed-width tags; every file of the tree is a
copy of a template whose tag digits are rewritten in place, so that titles, artists and albums all
differ while each container stays valid. Layout: FOLDER/Artist NNN/Album NN/NN Title.ext.
PICTURES files, spread over the tree, are MP3s and M4As (half each) carrying a 5 MB front cover
(written with mutagen, as taggers do).
"""
import os
import subprocess
import sys
import tempfile

from mutagen import id3, mp4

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
PICTURE_BYTES = 5 * 1024 * 1024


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


def with_picture(folder, extension, data):
    """The template with a 5 MB front cover (JPEG-marked random bytes) added by mutagen."""
    path = os.path.join(folder, "picture." + extension)
    with open(path, "wb") as out:
        out.write(data)
    picture = b"\xff\xd8\xff\xe0" + os.urandom(PICTURE_BYTES - 4)
    if extension == "mp3":
        tags = id3.ID3(path)
        tags.add(id3.APIC(encoding=3, mime="image/jpeg", type=3, desc="", data=picture))
        tags.save(path)
    else:
        tags = mp4.MP4(path)
        tags["covr"] = [mp4.MP4Cover(picture, imageformat=mp4.MP4Cover.FORMAT_JPEG)]
        tags.save()
    with open(path, "rb") as template:
        return template.read()


def numbered(data, tag, number):
    return data.replace(tag, tag[:-6] + b"%06d" % number)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    pictures = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    with tempfile.TemporaryDirectory() as scratch:
        templates = [(ext, make_template(scratch, ext, extra)) for ext, extra in FORMATS]
        covered = [(ext, with_picture(scratch, ext, data)) for ext, data in templates if ext in ("mp3", "m4a")]
    every = count // pictures if pictures else 0
    for i in range(count):
        extension, data = templates[i % len(templates)]
        if every and i % every == 0 and i // every < pictures:
            extension, data = covered[(i // every) % len(covered)]
        artist, album, track = i // 100, (i // 10) % 10, i % 10
        folder = os.path.join(root, "Artist %03d" % artist, "Album %02d" % album)
        os.makedirs(folder, exist_ok=True)
        data = numbered(numbered(numbered(data, TITLE, i), ARTIST, artist), ALBUM, album)
        with open(os.path.join(folder, "%02d Title %d.%s" % (track + 1, i, extension)), "wb") as out:
            out.write(data)
    print(f"{count} files in {root}")


if __name__ == "__main__":
    main()
