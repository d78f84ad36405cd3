"""What an ELF file holds: its symbols and groups as pyelftools reads them,
for any processor; the rest as this machine's readelf tells it."""

import re
import struct
import subprocess

from elftools.elf.elffile import ELFFile

GRP_COMDAT = 1

NEEDED = re.compile(r"\(NEEDED\).*\[(.*)\]")


def readelf(path, *args):
    """readelf's listing of the file, wide, for the options given."""
    return subprocess.run(["readelf", "-W", *args, str(path)], check=True, capture_output=True,
                          text=True).stdout


def needed(path):
    """The libraries the file names as NEEDED, in its dynamic section."""
    return NEEDED.findall(readelf(path, "-d"))


def stack_flags(segments):
    """The flags of the GNU_STACK program header in readelf -l's listing
    (as "RW", "RWE"), or None where there is none, and the stack is
    executable."""
    stack = re.search(r"^\s*GNU_STACK\s.*\s(R?W?E?)\s+0x\w+$", segments, re.MULTILINE)
    return None if stack is None else stack.group(1)


def comdat_sections(elf):
    """The indices of an object's sections in COMDAT groups: the compiler's
    helpers and inline functions, of which the link keeps one copy, maybe
    another object's or a library's."""
    shared = set()
    order = "<" if elf.little_endian else ">"
    for section in elf.iter_sections():
        if section["sh_type"] == "SHT_GROUP":
            data = section.data()
            words = struct.unpack(f"{order}{len(data) // 4}I", data)
            if words and words[0] & GRP_COMDAT:
                shared.update(words[1:])
    return shared


def own_functions(objects):
    """The names of the program's own functions: those its objects define
    outside COMDAT groups. Parts split off a function (name.cold) are
    entered by a jump from it, not as functions; mapping symbols ($x, $t,
    $d) mark code and data."""
    names = set()
    for path in objects:
        with open(path, "rb") as file:
            elf = ELFFile(file)
            shared = comdat_sections(elf)
            symbols = elf.get_section_by_name(".symtab")
            for symbol in symbols.iter_symbols() if symbols else ():
                index = symbol["st_shndx"]  # a name, such as SHN_UNDEF, if not a section
                if (symbol["st_info"]["type"] == "STT_FUNC" and isinstance(index, int)
                        and index not in shared):
                    names.add(symbol.name)
    return sorted(name for name in names if ".cold" not in name and not name.startswith("$"))
