"""Prints what the report tests compare of a spreadsheet file, one fact per
line: the sheet name, every non-empty cell of the first sheet with its kind,
the header cells' bold type and fill colour index, and the column widths."""
import sys

import xlrd

book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sh = book.sheet_by_index(0)
print("sheet %s" % sh.name)
kinds = {xlrd.XL_CELL_TEXT: "text", xlrd.XL_CELL_NUMBER: "number",
         xlrd.XL_CELL_DATE: "date", xlrd.XL_CELL_BOOLEAN: "bool",
         xlrd.XL_CELL_BLANK: "blank"}
print("rows %d" % sh.nrows)
for r in range(sh.nrows):
    for c in range(sh.ncols):
        cell = sh.cell(r, c)
        if cell.ctype == xlrd.XL_CELL_EMPTY:
            continue
        kind = kinds.get(cell.ctype, "other")
        if kind == "date":
            value = "%04d-%02d-%02d" % xlrd.xldate_as_tuple(cell.value, book.datemode)[:3]
        elif kind == "number":
            value = ("%.2f" % cell.value).rstrip("0").rstrip(".")
        else:
            value = str(cell.value)
        if kind != "blank":
            print("cell %d %d %s" % (r, c, value))
        if r == 0:
            xf = book.xf_list[cell.xf_index]
            font = book.font_list[xf.font_index]
            bg = xf.background
            fill = bg.pattern_colour_index if bg.fill_pattern else 0
            rgb = book.colour_map.get(fill) if fill else None
            print("head %d %d %d %s" % (c, 1 if font.bold else 0, fill,
                                        ",".join(str(x) for x in rgb) if rgb else "-"))
for c in sorted(sh.colinfo_map):
    print("width %d %d" % (c, sh.colinfo_map[c].width))
