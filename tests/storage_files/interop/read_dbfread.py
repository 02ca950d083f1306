# Prints the canonical rows of a table as python3-dbfread reads it.
import decimal
import sys

sys.dont_write_bytecode = True  # leave nothing beside the scripts
sys.path.insert(0, __file__.rsplit("/", 1)[0])
import canon  # noqa: E402
from dbfread import DBF, FieldParser  # noqa: E402


class ExactNumbers(FieldParser):
    def parseN(self, field, data):
        s = data.strip(b" \0")
        return decimal.Decimal(s.decode()) if s else None

    parseF = parseN


table = DBF(sys.argv[1], encoding="cp1252", char_decode_errors="strict", parserclass=ExactNumbers)
out = []
for rec in table:
    out.append("|".join(canon.value(f.type, f.decimal_count, rec[f.name]) for f in table.fields))
sys.stdout.write("".join(line + "\n" for line in out))
