#!/usr/bin/env python3
"""Independent model of a family formula's amount, written from the formula's rules.

Usage: modele_formules.py <cases>
One case a line: "DR TR MRO TC PMSS p1 p2 p3 p4 p5 p6 p7 p8 | label" (amounts in cents, rates
in hundredths of a percent, p1 the cap, p7 the lump sum; the label may be empty).
Prints one line a case: "<amount> <diagnostic or -> <valued label>", the amount "-" when none.

Rules: TM = TR - MRO. R = DR - MRO: below 0 gives the diagnostic 0110 and no amount; a cap p1
other than 0 lowers R to it. Each term amount x rate / 1000 is computed in double precision and
truncated toward zero (tenths of a cent): DR p2, TR p3, MRO p4, PMSS p5, TM p6, TC p8, plus
p7 x 10. Q = S / 10 toward zero, plus 1 when the remainder is above 4. The amount is the smaller
of Q and R, 0 when negative. In the label "$n" (n from 1 to 8) becomes pn / 100: the integer
when pn is a multiple of 100, else pn in single precision divided by 100 with two decimals;
a "$" followed by anything else goes with that character, and a final "$" alone.
"""
import math
import struct
import sys


def simple(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def terme(montant, taux):
    if taux == 0:
        return 0
    return int(math.trunc(float(montant) * float(taux) / 1000.0))


def valeur_libelle(v):
    if v % 100 == 0:
        return str(int(v / 100)) if v >= 0 else "-" + str(-v // 100)
    return "%.2f" % simple(simple(v) / 100)


def libelle_valorise(libelle, p):
    sortie, i = "", 0
    while i < len(libelle):
        c = libelle[i]
        if c != "$":
            sortie += c
            i += 1
        elif i + 1 < len(libelle) and libelle[i + 1] in "12345678":
            sortie += valeur_libelle(p[int(libelle[i + 1]) - 1])
            i += 2
        else:
            i += 2
    return sortie


def calculer(dr, tr, mro, tc, pmss, p, libelle):
    tm = tr - mro
    reste = dr - mro
    if reste < 0:
        return "- 0110"
    if p[0] != 0:
        reste = min(p[0], reste)
    s = (terme(dr, p[1]) + terme(tr, p[2]) + terme(mro, p[3]) + terme(pmss, p[4]) +
         terme(tm, p[5]) + p[6] * 10 + terme(tc, p[7]))
    q = int(s / 10) if s >= 0 else -((-s) // 10)
    if s - 10 * q > 4:
        q += 1
    montant = max(min(q, reste), 0)
    return "%d -" % montant + (" " + libelle_valorise(libelle, p) if libelle else "")


def main():
    for ligne in open(sys.argv[1], encoding="latin-1"):
        if not ligne.strip():
            continue
        nombres, _, libelle = ligne.rstrip("\n").partition("|")
        v = [int(x) for x in nombres.split()]
        print(calculer(v[0], v[1], v[2], v[3], v[4], v[5:13], libelle.strip()))


if __name__ == "__main__":
    main()
