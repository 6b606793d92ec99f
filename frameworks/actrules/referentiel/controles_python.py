#!/usr/bin/env python3
"""Independent checks that the unit tests run on values computed by the framework's code.

controles_python.py decimal <file>: lines "<double as 16 hex digits> <8 packed bytes as 16 hex
  digits or ERR> <decoded value as %.17g>"; checks the packed form against this encoder and the
  decoded value against this decoder.
controles_python.py date <file>: lines "<year> <month> <day> <n> <year> <month> <day>"; checks
  the second date is the first minus n days (0 0 0 before 1 January of year 1).
controles_python.py modifications <file>: a modifications file as saved: its header (name
  "modrefv2.vod", minimum software version "0000"), its CRC, the nine tables 035 to 043 in order,
  each data size the sum of its rows, each row of its table's size (43: 7 bytes, label, NUL);
  the count is the number of rows.
Prints "OK <count>" and exits 0, or the first mismatches and exits 1.
controles_python.py tables <file>: a modifications file's nine tables, one line each: identifier,
  number of rows and the rows' bytes in hex (the header, dated by the save, is left out).
"""
import datetime
import struct
import sys
from decimal import Decimal


def packer(x):
    mag = abs(x)
    if mag >= 1e15:
        return None
    d = 1 if mag < 1 else len(str(int(mag)))
    if d > 14:
        return None
    for _ in range(3):
        texte = "%.*f" % (14 - d, x)
        lus = len(texte.lstrip("-").split(".")[0])
        if lus == d:
            break
        if lus > 14:
            return None
        d = lus
    else:
        return None
    negatif = texte.startswith("-")
    quinze = texte.lstrip("-")
    if d == 14:
        quinze += "."
    if len(quinze) != 15:
        return None
    demis = [0xF if c == "." else int(c) for c in quinze]
    octets = [(0x10 if negatif else 0) | demis[0]]
    for i in range(1, 8):
        octets.append((demis[2 * i - 1] << 4) | demis[2 * i])
    return bytes(octets).hex().upper()


def depacker(hexa):
    o = bytes.fromhex(hexa)
    demis = [o[0] & 0xF] + [n for b in o[1:] for n in (b >> 4, b & 0xF)]
    texte = "".join("." if n == 0xF else str(n) for n in demis)
    if texte.endswith("."):
        texte = texte[:-1]
    v = float(Decimal(texte))
    return -v if o[0] & 0xF0 else v


def decimal(lignes):
    erreurs = []
    for ligne in lignes:
        bits, packe, decode = ligne.split()
        x = struct.unpack(">d", bytes.fromhex(bits))[0]
        attendu = packer(x)
        if (attendu or "ERR") != packe:
            erreurs.append("%r: packed %s, expected %s" % (x, packe, attendu))
        elif attendu is not None and depacker(packe) != float(decode):
            erreurs.append("%r: decoded %s, expected %r" % (x, decode, depacker(packe)))
    return erreurs


def date(lignes):
    erreurs = []
    for ligne in lignes:
        a, m, j, n, ra, rm, rj = (int(v) for v in ligne.split())
        try:
            r = datetime.date(a, m, j) - datetime.timedelta(days=n)
            attendu = (r.year, r.month, r.day)
        except OverflowError:
            attendu = (0, 0, 0)
        if attendu != (ra, rm, rj):
            erreurs.append("%04d-%02d-%02d - %d: got %s, expected %s" % (a, m, j, n, (ra, rm, rj), attendu))
    return erreurs


TAILLES_LIGNES = {35: 29, 36: 27, 37: 29, 38: 15, 39: 14, 40: 23, 41: 20, 42: 21}


def crc16(octets):
    r = 0
    for b in octets:
        x = r + b * 65536
        for _ in range(8):
            x = (x >> 1) ^ 0x8408 if x & 1 else x >> 1
        r = x
    return ((r << 8) | (r >> 8)) & 0xFFFF


def modifications(chemin):
    with open(chemin, "rb") as f:
        o = f.read()
    erreurs = []
    if o[5:17] != b"modrefv2.vod" or o[38:42] != b"0000":
        erreurs.append("header: name %r, minimum software version %r" % (o[5:17], o[38:42]))
    if o[0:4] != b"%04X" % crc16(o[4:]):
        erreurs.append("CRC %r, computed %04X" % (o[0:4], crc16(o[4:])))
    fin = o.find(b"\r\n\x1a", 60)
    if fin < 0:
        return erreurs + ["no end of header"], 0
    i, lignes = fin + 3, 0
    for attendu in range(35, 44):
        if i + 11 > len(o):
            return erreurs + ["table %03d missing" % attendu], lignes
        ident, n, taille = o[i:i + 3], int.from_bytes(o[i + 3:i + 7], "big"), int.from_bytes(o[i + 7:i + 11], "big")
        if ident != b"%03d" % attendu:
            erreurs.append("table %r in place of %03d" % (ident, attendu))
        i += 11
        debut = i
        for _ in range(n):
            if attendu == 43:
                nul = o.find(b"\0", i + 7)
                if nul < 0:
                    return erreurs + ["table 043: a label without its NUL"], lignes
                i = nul + 1
            else:
                i += TAILLES_LIGNES[attendu]
            lignes += 1
        if i - debut != taille:
            erreurs.append("table %03d: data size %d, rows take %d" % (attendu, taille, i - debut))
            i = debut + taille
    if i != len(o):
        erreurs.append("%d bytes after the last table" % (len(o) - i))
    return erreurs, lignes


def tables(chemin):
    with open(chemin, "rb") as f:
        o = f.read()
    i = o.find(b"\r\n\x1a", 60) + 3
    sortie = []
    while i + 11 <= len(o):
        ident, n, taille = o[i:i + 3], int.from_bytes(o[i + 3:i + 7], "big"), int.from_bytes(o[i + 7:i + 11], "big")
        sortie.append("%s %d %s" % (ident.decode("latin-1"), n, o[i + 11:i + 11 + taille].hex()))
        i += 11 + taille
    return sortie


def main():
    sorte, chemin = sys.argv[1], sys.argv[2]
    if sorte == "tables":
        print("\n".join(tables(chemin)))
        return 0
    if sorte == "modifications":
        erreurs, compte = modifications(chemin)
    else:
        with open(chemin) as f:
            lignes = [l for l in f.read().splitlines() if l]
        erreurs, compte = {"decimal": decimal, "date": date}[sorte](lignes), len(lignes)
    if erreurs:
        print("\n".join(erreurs[:20]))
        return 1
    print("OK %d" % compte)
    return 0


if __name__ == "__main__":
    sys.exit(main())
