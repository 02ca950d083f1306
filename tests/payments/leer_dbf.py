# Prints every row of a table file, read by dbfread: one line per row,
# "FIELD=value" pairs joined by "|" (dates as dd/mm/yyyy, numbers as read).
import sys
from dbfread import DBF

for r in DBF(sys.argv[1], char_decode_errors="strict", encoding="cp1252"):
    parts = []
    for k, v in r.items():
        if hasattr(v, "strftime"):
            v = v.strftime("%d/%m/%Y")
        elif isinstance(v, str):
            v = v.rstrip()
        elif isinstance(v, float) and v.is_integer():
            v = int(v)
        parts.append("%s=%s" % (k.upper(), v))
    print("|".join(parts))
