"""Reads a spreadsheet file with xlrd and prints what the tests compare, one
fact per line: the BIFF version, the sheets, every cell with its type, and the
header's font, fill and the column widths."""
import sys

import xlrd

book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
print("biff=%d" % book.biff_version)
print("sheets=%s" % "|".join(book.sheet_names()))
sh = book.sheet_by_index(0)
print("size=%dx%d" % (sh.nrows, sh.ncols))
kinds = {xlrd.XL_CELL_TEXT: "text", xlrd.XL_CELL_NUMBER: "number",
         xlrd.XL_CELL_DATE: "date", xlrd.XL_CELL_BOOLEAN: "bool",
         xlrd.XL_CELL_BLANK: "blank", xlrd.XL_CELL_EMPTY: "empty"}
for r in range(sh.nrows):
    for c in range(sh.ncols):
        cell = sh.cell(r, c)
        kind = kinds.get(cell.ctype, "other")
        if kind == "empty":
            continue
        if kind == "date":
            value = "%04d-%02d-%02d" % xlrd.xldate_as_tuple(cell.value, book.datemode)[:3]
        elif kind == "number":
            value = repr(cell.value)
        else:
            value = str(cell.value)
        print("cell %d,%d %s %s" % (r, c, kind, value))
        if r == 0:
            xf = book.xf_list[cell.xf_index]
            font = book.font_list[xf.font_index]
            bg = xf.background
            rgb = book.colour_map.get(bg.pattern_colour_index)
            print("head %d bold=%d fill=%d rgb=%s" % (
                c, 1 if font.bold else 0, bg.fill_pattern,
                ",".join(str(x) for x in rgb) if (bg.fill_pattern and rgb) else "-"))
for c in sorted(sh.colinfo_map):
    print("width %d %d" % (c, sh.colinfo_map[c].width))
