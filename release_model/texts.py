"""The program's texts as its source writes them once (src/texts.hpp): the
five status lines, a pass (the lines and the empty line), the first line
and the start of the failure line. The benchmark and the release checks
read them here, so that a status line is changed in one place."""

import ast
import re

from release_model import ROOT

SOURCE = ROOT / "src" / "texts.hpp"


def texts():
    """Each constant of src/texts.hpp, by name, as the program holds it."""
    found = re.findall(r'^inline constexpr char (\w+)\[\] = ("(?:[^"\\]|\\.)*");$',
                       SOURCE.read_text(encoding="utf-8"), re.MULTILINE)
    return {name: ast.literal_eval(literal) for name, literal in found}


def lines():
    """The five status lines, without their newlines."""
    held = texts()
    return [held[f"status_line{n}"].removesuffix("\n") for n in range(1, 6)]


def pass_text():
    return "".join(line + "\n" for line in lines()) + "\n"


def failure_prefix():
    return texts()["failure_prefix"]
