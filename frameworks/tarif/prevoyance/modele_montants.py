#!/usr/bin/env python3
"""Independent model of the provident-institution module's amount of one act.

Usage: modele_montants.py <cases>
One case a line: "<DR> <TR> <MRO> <TC> <MTM> <DNR> <PMSS> <PA> <contract 0|1|2> <automatic 0|1>
<preset|-> <p0> ... <p10>", the parameters in hundredths of a percent (p0 the ceiling and p6 the
lump sum in cents), "-" for an absent parameter. Prints per case "<amount> <marks>", the marks
being among "tp" (tiers payant), "forcage" (forcing removed), "0305" (preset kept), "0307"
(amount 0), or "-" for none.
"""
import math
import sys


def montant(dr, tr, mro, tc, mtm, dnr, pmss, pa, contrat, auto, preset, p):
    tm = tr - mro
    marques = []
    maximum = dr - mro
    plafond = p[0] if p[0] is not None else 0
    if plafond > 0:
        maximum = min(maximum, plafond)
    elif auto:
        maximum = 0
    bases = [0, dr, tr, mro, pmss, tm, 0, tc, mtm, dnr, pa]
    somme = float(p[6] or 0)
    for t in (1, 2, 3, 4, 5, 7, 8, 9, 10):
        somme += bases[t] * float(p[t] or 0) / 10000
    formule = int(math.trunc(somme + 0.5)) if somme > 0 else int(math.trunc(somme - 0.5))
    retenu = min(formule, maximum)
    if contrat == 2:
        retenu -= dnr
    elif contrat == 1:
        if dr - mro - retenu < dnr:
            retenu = dr - mro - dnr
    retenu = max(retenu, 0)
    garde = False
    if preset is not None and preset == retenu:
        marques.append("forcage")
        final = preset
    elif preset is not None:
        marques.append("0305")
        garde = True
        final = preset
    else:
        final = retenu
    if final == 0:
        marques.append("0307")
    elif not garde:
        marques.append("tp")
    return final, marques


def main():
    for ligne in open(sys.argv[1], encoding="utf-8"):
        m = ligne.split()
        if not m:
            continue
        dr, tr, mro, tc, mtm, dnr, pmss, pa, contrat, auto = (int(v) for v in m[:10])
        preset = None if m[10] == "-" else int(m[10])
        p = [None if v == "-" else int(v) for v in m[11:22]]
        final, marques = montant(dr, tr, mro, tc, mtm, dnr, pmss, pa, contrat, auto, preset, p)
        print(final, " ".join(sorted(marques)) or "-")


main()
