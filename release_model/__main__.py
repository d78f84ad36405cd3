"""What the release's shell scripts ask of it, one answer a call.

Usage: python3 -m release_model targets
           each package preset and its build folder, "PRESET FOLDER" a line
       python3 -m release_model text pass|first-line|failure-prefix
           the program's text, with no newline added (a pass ends with its
           own two)
       python3 -m release_model compiles BUILD TARGET
           every word of the target's compiles in the build, one a line
       python3 -m release_model command DOCUMENT PATTERN
           the one command of a Markdown document's sh blocks that a
           regular expression finds, as written
       python3 -m release_model elf FILE binds-now
           whether an ELF file binds at once ("yes" or "no")
       python3 -m release_model block DOCUMENT PATTERN
           the one sh block of a Markdown document that a regular
           expression finds, as written
"""

import sys

from release_model import compiles, documents, elf, presets, texts


def main(args):
    if args[:1] == ["targets"] and len(args) == 1:
        return "".join(f"{name} {folder}\n" for name, folder, _ in presets.targets())
    text = {"pass": texts.pass_text, "first-line": lambda: texts.lines()[0],
            "failure-prefix": texts.failure_prefix}
    if args[:1] == ["text"] and len(args) == 2 and args[1] in text:
        return text[args[1]]()
    if args[:1] == ["compiles"] and len(args) == 3:
        try:
            built = compiles.compiles(*args[1:])
        except OSError as error:
            sys.exit(f"{error.filename}: {error.strerror}: configure with "
                     "CMAKE_EXPORT_COMPILE_COMMANDS=ON")
        if not built:
            sys.exit(f"{args[1]}/compile_commands.json records no compile of {args[2]}")
        return "".join(word + "\n" for _, words in built for word in words)
    if args[:1] == ["command"] and len(args) == 3:
        return documents.command(*args[1:]) + "\n"
    if args[:1] == ["elf"] and len(args) == 3 and args[2] == "binds-now":
        return ("yes" if elf.Elf(args[1]).binds_now else "no") + "\n"
    if args[:1] == ["block"] and len(args) == 3:
        return documents.block(*args[1:])
    sys.exit(__doc__)


if __name__ == "__main__":
    try:
        sys.stdout.write(main(sys.argv[1:]))
    except (presets.PresetError, documents.CommandError) as error:
        sys.exit(str(error))
