"""A Windows program's own tables, as pefile reads its headers: the COFF
symbol table and the string table after it, where a section's long name
("/N" in its header) and a symbol's long name stand."""

import struct

SYMBOL_SIZE = 18


def _string_table(pe):
    header = pe.FILE_HEADER
    if not header.PointerToSymbolTable:
        return b""
    start = header.PointerToSymbolTable + SYMBOL_SIZE * header.NumberOfSymbols
    data = pe.__data__
    if start + 4 > len(data):
        return b""
    size = struct.unpack_from("<I", data, start)[0]
    return bytes(data[start:start + size])


def _name(raw, strings):
    """A name of eight bytes, or one given as an offset into the string
    table ("/N" for a section; four zero bytes and the offset for a
    symbol)."""
    if raw.startswith(b"/") and raw[1:].rstrip(b"\0").isdigit():
        offset = int(raw[1:].rstrip(b"\0"))
    elif raw[:4] == b"\0\0\0\0":
        offset = struct.unpack("<I", raw[4:8])[0]
    else:
        return raw.rstrip(b"\0").decode(errors="replace")
    end = strings.find(b"\0", offset)
    return strings[offset:end if end >= 0 else None].decode(errors="replace")


def section_names(pe):
    strings = _string_table(pe)
    return [_name(section.Name, strings) for section in pe.sections]


def symbols(pe):
    """The names of the COFF symbol table's symbols (none, once stripped)."""
    header = pe.FILE_HEADER
    strings = _string_table(pe)
    data = pe.__data__
    names, index = [], 0
    while index < header.NumberOfSymbols:
        at = header.PointerToSymbolTable + SYMBOL_SIZE * index
        raw = bytes(data[at:at + 8])
        names.append(_name(raw, strings))
        index += 1 + data[at + 17]  # and its auxiliary records
    return names
