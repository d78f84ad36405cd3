"""Reads the release's facts that the build writes into each build folder
(release-facts.txt, written by cmake/ReleaseFacts.cmake): "key=value" a
line, lists space-separated."""

import pathlib


class FactsError(Exception):
    pass


def facts(build_dir):
    """The facts of a build folder, as a dict of strings."""
    path = pathlib.Path(build_dir) / "release-facts.txt"
    try:
        lines = path.read_text(encoding="utf-8").splitlines()
    except OSError as error:
        raise FactsError(f"{path}: {error.strerror}: configure the build first") from error
    return dict(line.split("=", 1) for line in lines if "=" in line)
