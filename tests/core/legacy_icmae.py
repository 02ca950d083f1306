# Writes, with python3-dbf, an ICMAE of the earlier layout: the template's
# fields without emplazam, persona and digveri, in the template's order, with
# three rows (the last one deleted). Prints nothing; the test reads it back.
#   /usr/bin/python3 legacy_icmae.py <ICMAE.txt layout> <table to write>
import datetime
import decimal
import sys

sys.dont_write_bytecode = True
import dbf  # noqa: E402

layout_file, out = sys.argv[1], sys.argv[2]
fields = []
for line in open(layout_file, encoding="utf-8"):
    words = line.split()
    if len(words) < 3 or words[0] != "field":
        continue
    name, kind = words[1], words[2]
    if name in ("emplazam", "persona", "digveri"):
        continue
    if kind == "C":
        fields.append("%s C(%s)" % (name, words[3]))
    elif kind == "N":
        fields.append("%s N(%s,%s)" % (name, words[3], words[4]))
    else:
        fields.append("%s %s" % (name, kind))

# python3-dbf writes a FoxPro table without memo fields with a bad version
# byte, so the table is written in the dBase III flavour.
t = dbf.Table(out, "; ".join(fields), dbf_type="db3", codepage="cp1252")
t.open(mode=dbf.READ_WRITE)
rows = [
    dict(matricula="00001", nombre_est="Panadería Ñandú", tipo_ident=2, numero_ide=900123456,
         cuotas=0, valorjuego=decimal.Decimal("1234.50"), industrial=True,
         fechainscr=datetime.date(2019, 2, 28), aux_1="primero", aux_10="último"),
    dict(matricula="00002", nombre_est="Ferretería", tipo_ident=1, numero_ide=12345, cuotas=4,
         largomts=decimal.Decimal("12.25"), comercial=True, aux_8="ocho"),
    dict(matricula="00003", nombre_est="Borrado", tipo_ident=2, numero_ide=900123455, cuotas=0),
]
for r in rows:
    t.append(r)
dbf.delete(t[-1])
t.close()
