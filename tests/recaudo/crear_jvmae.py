# Writes the property-tax system's tables JVMAE (payers) and JVDIAAC (day
# rates) into a data folder, the way that system's own tools write them.
# Usage: /usr/bin/python3 crear_jvmae.py FOLDER DIAAC_ROWS [CODPRE:CUENTAPRE:CUOTAS ...]
import os
import sys

import dbf

carpeta = sys.argv[1]
jvmae = dbf.Table(os.path.join(carpeta, "JVMAE.DBF"),
                  "codpre C(25); nombre_pre C(40); apellidos C(30); nombres C(30); "
                  "cuotas N(2,0); cuentapre C(5); acuerdopag C(1); aux_1 C(10); actapago L",
                  codepage="cp1252", dbf_type="db3")
jvmae.open(mode=dbf.READ_WRITE)
for item in sys.argv[3:]:
    codpre, cuentapre, cuotas = item.split(":")
    jvmae.append((codpre, "Predio " + codpre, "Pérez", "Ana", int(cuotas), cuentapre, "N", "",
                  False))
jvmae.close()
diaac = dbf.Table(os.path.join(carpeta, "JVDIAAC.DBF"),
                  "periodo C(4); mes N(2,0); descuento N(6,2); intereses N(6,2)",
                  codepage="cp1252", dbf_type="db3")
diaac.open(mode=dbf.READ_WRITE)
for m in range(int(sys.argv[2])):
    diaac.append(("2024", m % 12 + 1, 0, 2))
diaac.close()
