# Writes tables in each flavour with python3-dbf and prints, for each, its
# file name and the canonical rows it holds.
import datetime
import decimal
import os
import sys

sys.dont_write_bytecode = True  # leave nothing beside the scripts
sys.path.insert(0, __file__.rsplit("/", 1)[0])
import canon  # noqa: E402
import dbf  # noqa: E402

folder = sys.argv[1]
layout = "nombre C(20); monto N(12,2); tasa N(8,5); fecha D; activo L; notas M"
types = [("C", 0), ("N", 2), ("N", 5), ("D", 0), ("L", 0), ("M", 0)]
rows = [
    ("Peña Ñandú", decimal.Decimal("-1234.50"), decimal.Decimal("0.12345"), datetime.date(2024, 2, 29), True,
     "Observación con tildes: áéíóú\nsegunda línea | con barra"),
    ("", decimal.Decimal("0"), decimal.Decimal("0"), None, False, ""),
    ("€ y “comillas”", decimal.Decimal("99999999.99"), decimal.Decimal("-1.5"), datetime.date(1999, 12, 31),
     False, "x" * 3000),
]
for kind in ("db3", "fp", "vfp"):
    name = os.path.join(folder, "PY_%s.DBF" % kind.upper())
    t = dbf.Table(name, layout, dbf_type=kind, codepage="cp1252")
    t.open(mode=dbf.READ_WRITE)
    for r in rows:
        t.append(r)
    # A deleted row, invisible to readers.
    t.append(("borrada", 1, 1, None, True, "borrada"))
    dbf.delete(t[-1])
    t.close()
    print("## " + os.path.basename(name))
    for r in rows:
        print("|".join(canon.value(ft, d, v) for (ft, d), v in zip(types, r)))
