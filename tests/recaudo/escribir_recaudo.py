# Writes a bank collection file in the 162-character layout of
# processes/asobancaria_predial.md, from a JSON description on stdin:
#   {"fecha": "20240115",                  collection date of the file header
#    "lotes": [[["KEY", "1234.50", ""],    a detail: key, value, own date or ""
#               ...], ...],
#    "error_total_lote": 0,                added to the first lot control's total (cents)
#    "error_total_archivo": 0}             added to the file control's total (cents)
# Usage: /usr/bin/python3 escribir_recaudo.py FILE
import json
import sys


def cents(v):
    entero, _, dec = v.partition(".")
    return int(entero) * 100 + int((dec + "00")[:2])


def registro(*partes):
    r = "".join(partes)
    return r + " " * (162 - len(r))


datos = json.load(sys.stdin)
lineas = [registro("01", "8900000001", datos["fecha"], "007", "0" * 17, datos["fecha"], "1200",
                   "A", "01")]
total = cuenta = 0
for n, lote in enumerate(datos["lotes"], start=1):
    lineas.append(registro("05", "PREDIAL".ljust(13), "%04d" % n))
    suma = 0
    for clave, valor, fecha in lote:
        c = cents(valor)
        suma += c
        lineas.append(registro("06", clave.ljust(48), "%014d" % c, "01", "01", "000001",
                               "000001", "007", "0001", "0000001", "   ", fecha.ljust(8)))
    ajuste = datos.get("error_total_lote", 0) if n == 1 else 0
    lineas.append(registro("08", "%09d" % len(lote), "%018d" % (suma + ajuste), "%04d" % n))
    total += suma
    cuenta += len(lote)
lineas.append(registro("09", "%09d" % cuenta, "%018d" % (total + datos.get("error_total_archivo", 0))))
with open(sys.argv[1], "w", newline="", encoding="cp1252") as f:
    f.write("\r\n".join(lineas) + "\r\n")
