"""The one reader of ELF files, through pyelftools, for any processor:
what the loader reads (its type, program headers, dynamic section), its
sections and symbols, and the control-flow properties its notes
record."""

import io
import struct
from pathlib import Path

from elftools.elf.elffile import ELFFile

GRP_COMDAT = 1
PF_X = 1
PF_W = 2
PF_R = 4
DF_BIND_NOW = 0x8
DF_1_NOW = 0x1
DF_1_PIE = 0x08000000

# Each processor's property of control-flow features in a GNU property
# note, and what its bits name.
FEATURES = {
    "EM_X86_64": (0xC0000002, {1: "IBT", 2: "SHSTK"}),
    "EM_386": (0xC0000002, {1: "IBT", 2: "SHSTK"}),
    "EM_AARCH64": (0xC0000000, {1: "BTI", 2: "PAC"}),
}
# How pyelftools names the property types it knows.
PROPERTY_NAMES = {"GNU_PROPERTY_X86_FEATURE_1_AND": 0xC0000002,
                  "GNU_PROPERTY_AARCH64_FEATURE_1_AND": 0xC0000000}

# The processor each ELF machine is, as CMake names it.
PROCESSORS = {"EM_X86_64": {"x86_64", "AMD64"}, "EM_AARCH64": {"aarch64", "arm64"},
              "EM_ARM": {"armv7", "armv7l", "arm"}, "EM_386": {"x86", "i686", "i386"},
              "EM_PPC64": {"ppc64le", "ppc64"}, "EM_RISCV": {"riscv64"},
              "EM_S390": {"s390x"}, "EM_MIPS": {"mips64el", "mipsel"}}


class Elf:
    """An ELF file, read from a path or from bytes."""

    def __init__(self, source, name=None):
        data = Path(source).read_bytes() if isinstance(source, (str, Path)) else source
        self.name = str(name or source)
        self.data = data
        self.elf = ELFFile(io.BytesIO(data))

    @property
    def machine(self):
        return self.elf["e_machine"]

    @property
    def type(self):
        """"EXEC", "DYN", "REL", as the header says."""
        return self.elf["e_type"].removeprefix("ET_")

    def segments(self):
        """The program headers' types ("PT_GNU_RELRO") and flags."""
        return [(segment["p_type"], segment["p_flags"]) for segment in self.elf.iter_segments()]

    def has_segment(self, kind):
        return any(each == kind for each, _ in self.segments())

    def stack(self):
        """The GNU_STACK header's flags ("RW", "RWE"), or None where there
        is none, and the stack is executable."""
        for kind, flags in self.segments():
            if kind == "PT_GNU_STACK":
                return "".join(letter for bit, letter in ((PF_R, "R"), (PF_W, "W"), (PF_X, "E"))
                               if flags & bit)
        return None

    def dynamic(self):
        """The dynamic section's entries as (tag, value), names for those
        that name a string (DT_NEEDED, DT_RPATH, DT_RUNPATH)."""
        section = self.elf.get_section_by_name(".dynamic")
        if section is None:
            return []
        entries = []
        for tag in section.iter_tags():
            kind = tag.entry.d_tag
            if kind == "DT_NULL":
                break
            named = {"DT_NEEDED": "needed", "DT_RPATH": "rpath", "DT_RUNPATH": "runpath"}.get(kind)
            entries.append((kind, getattr(tag, named) if named else tag.entry.d_val))
        return entries

    def needed(self):
        return [value for tag, value in self.dynamic() if tag == "DT_NEEDED"]

    def flag(self, tag, bit):
        return any(kind == tag and value & bit for kind, value in self.dynamic())

    @property
    def pie(self):
        return self.type == "DYN" and self.flag("DT_FLAGS_1", DF_1_PIE)

    @property
    def binds_now(self):
        return self.flag("DT_FLAGS", DF_BIND_NOW) or self.flag("DT_FLAGS_1", DF_1_NOW)

    def section_names(self):
        return [section.name for section in self.elf.iter_sections()]

    def section(self, name):
        """A section's bytes, or None where there is none."""
        section = self.elf.get_section_by_name(name)
        return None if section is None else section.data()

    def imports(self):
        """The names of the symbols it takes from the libraries it needs."""
        table = self.elf.get_section_by_name(".dynsym")
        return sorted({symbol.name.split("@")[0] for symbol in table.iter_symbols()
                       if symbol.name and symbol["st_shndx"] == "SHN_UNDEF"} if table else ())

    def symbols(self):
        table = self.elf.get_section_by_name(".symtab")
        return list(table.iter_symbols()) if table else []

    def features(self):
        """The control-flow features its GNU property notes record ("IBT",
        "SHSTK", "BTI", "PAC"), as far as this processor has any."""
        wanted, bits = FEATURES.get(self.machine, (None, {}))
        order = "<" if self.elf.little_endian else ">"
        found = set()
        for section in self.elf.iter_sections():
            if section["sh_type"] != "SHT_NOTE":
                continue
            for note in section.iter_notes():
                if note["n_type"] != "NT_GNU_PROPERTY_TYPE_0":
                    continue
                for prop in note["n_desc"]:
                    kind = PROPERTY_NAMES.get(prop["pr_type"], prop["pr_type"])
                    if kind != wanted:
                        continue
                    value = prop["pr_data"]
                    if isinstance(value, bytes):
                        value = struct.unpack(order + "I", value[:4])[0]
                    found.update(name for bit, name in bits.items() if value & bit)
        return found

    def comdat_sections(self):
        """The indices of sections in COMDAT groups: the compiler's helpers
        and inline functions, of which the link keeps one copy, maybe
        another object's or a library's."""
        shared = set()
        order = "<" if self.elf.little_endian else ">"
        for section in self.elf.iter_sections():
            if section["sh_type"] == "SHT_GROUP":
                data = section.data()
                words = struct.unpack(f"{order}{len(data) // 4}I", data)
                if words and words[0] & GRP_COMDAT:
                    shared.update(words[1:])
        return shared

    def defined_functions(self):
        """The functions an object defines outside COMDAT groups. Parts
        split off a function (name.cold) are entered by a jump from it,
        not as functions; mapping symbols ($x, $t, $d) mark code and
        data."""
        shared = self.comdat_sections()
        return sorted({symbol.name for symbol in self.symbols()
                       if symbol["st_info"]["type"] == "STT_FUNC"
                       and isinstance(symbol["st_shndx"], int) and symbol["st_shndx"] not in shared
                       and ".cold" not in symbol.name and not symbol.name.startswith("$")})


def is_elf(data):
    return data.startswith(b"\x7fELF")


def own_functions(objects):
    """The program's own functions: those its objects define."""
    return sorted({name for path in objects for name in Elf(path).defined_functions()})


def needed(path):
    """The libraries the file names as NEEDED, in its dynamic section."""
    return Elf(path).needed()
