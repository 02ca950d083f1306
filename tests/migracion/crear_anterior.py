# Writes the earlier version's tables into a data folder, the way that
# version's own tools wrote them (dBase III files in Windows-1252).
# Usage: /usr/bin/python3 crear_anterior.py FOLDER TABLAS.json
# TABLAS: {"<file name>": {"kind": "ICEMP"|"ICHIS"|"ICNOV"|"ICTCLAS"|"ICTCATE",
#                        "rows": [{field: value, ...}, ...]}, ...}
# Dates are "YYYY-MM-DD"; fields not given are blank.
import datetime
import json
import os
import sys

import dbf

LAYOUTS = {
    "ICEMP": "codpre C(10); codemp C(10); apellido C(40); nombre C(40); tip_doc C(1); "
             "cedula C(15); direc1 C(40); direc2 C(40); ubica C(30); ubica2 C(30); "
             "telef1 C(10); obs_act1 C(60); fiscri D; fretir D; pnoc C(1); pmed C(1); "
             "grupo0 C(4); grupo1 C(10); cla_cat C(10); est_ic C(1)",
    "ICHIS": "codpre C(10); codemp C(10); codcon C(3); ano N(4,0); monto N(14,2); "
             "abo_con N(14,2); variac_3 N(16,2); aux_1 C(20); desde D; numero C(8); "
             "comproba C(8); tipo_comp C(2)",
    "ICNOV": "codemp C(10); avaluo N(16,2)",
    "ICTCLAS": "cgru C(4); grcla C(10); grcld C(40); grclp N(8,3)",
    "ICTCATE": "cano2 C(1); ccate C(10); dcate C(40); xmil N(8,3); vcate N(14,2)",
}

carpeta = sys.argv[1]
with open(sys.argv[2], encoding="utf-8") as f:
    tablas = json.load(f)
for nombre, t in tablas.items():
    tabla = dbf.Table(os.path.join(carpeta, nombre), LAYOUTS[t["kind"]], codepage="cp1252",
                      dbf_type="db3")
    tabla.open(mode=dbf.READ_WRITE)
    campos = tabla.field_names
    for fila in t["rows"]:
        valores = {}
        for k, v in fila.items():
            k = k.lower()
            if k not in campos:
                raise SystemExit("campo desconocido " + k)
            info = tabla.field_info(k)
            if info.field_type == dbf.FieldType.DATE and v:
                v = datetime.date.fromisoformat(v)
            valores[k] = v
        tabla.append(valores)
    tabla.close()
    # The library names every table .dbf; the catalogues keep their own extension.
    ruta = os.path.join(carpeta, nombre)
    if not os.path.exists(ruta) and os.path.exists(ruta + ".dbf"):
        os.rename(ruta + ".dbf", ruta)
print("ok")
