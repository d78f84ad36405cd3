"""What a release of status-feed is, read once: its targets and what each
promises (CMakePresets.json), each build's facts (release-facts.txt), the
program's texts (src/texts.hpp), and its packages, unpacked once; with the
one reader each file format has here (elf, packages). The release's
scripts (packaging/) and its checks (.ci/checks/) both read it; it reads
neither."""

from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
