# The canonical text of a table's rows that the interop tests compare: one
# line per visible row, fields joined by "|" (escaped), numbers with their
# field's decimals, dates as YYYYMMDD ("" when empty), logicals T or F.
import decimal


def esc(s):
    return s.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace("|", "\\p")


def value(ftype, decimals, v):
    if ftype in "NF":
        d = decimal.Decimal(0) if v is None else decimal.Decimal(str(v))
        q = decimal.Decimal(1).scaleb(-decimals)
        if d == 0:
            d = decimal.Decimal(0)  # no "-0.00"
        return str(d.quantize(q, rounding=decimal.ROUND_HALF_UP))
    if ftype == "D":
        return "" if v is None else v.strftime("%Y%m%d")
    if ftype == "L":
        return "T" if v is True else "F"
    if ftype == "C":
        return esc((v or "").rstrip(" "))
    return esc(v or "")
