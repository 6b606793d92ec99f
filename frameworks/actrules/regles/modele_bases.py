#!/usr/bin/env python3
"""Independent model of the reimbursement bases of an act-coding line and of its unit price,
in exact decimals, that the unit tests run on the values the rules engine computed.

modele_bases.py <file>: one case a line, fields separated by blanks ("-" for an empty list):
  base <price> <coefficient> <supplement> <convention> <nc flat> <nc rate> <factors> <flats>
       <base> <base without flats> <theoretical base> <status>
    factors and flats: comma-separated lists (the rate factors and the flat amounts of the
    pricing modifiers); the last four fields are the engine's results (amounts with 2
    decimals, status in hex).
  prix <price> <overseas coefficient or -> <unit price> <status>
Prints "OK <count>" and exits 0, or the first mismatches and exits 1.

The chain: F = 1 without factor, else sum of factors - (count - 1); P = price x F x
coefficient; base without flats = P; base = sum of flats + P + supplement; theoretical base =
base; a non-contracted professional (convention "0") gets the smaller of base and the flat
amount when that amount is set, else base x rate; the three are rounded to cents half away from
zero; an amount over 7 characters in cents is status D123. A unit price with an overseas
coefficient is price x coefficient rounded the same way, without one the price as found.
"""
import sys
from decimal import Decimal, ROUND_HALF_UP

CENT = Decimal("0.01")
TOLERANCE = Decimal("0.00001")


def arrondir(x):
    return x.quantize(CENT, rounding=ROUND_HALF_UP)


def depasse(x):
    centimes = int(x * 100)  # toward zero
    return len(str(centimes)) > 7


def liste(champ):
    return [] if champ == "-" else [Decimal(v) for v in champ.split(",")]


def bases(prix, coefficient, supplement, convention, forfait_nc, taux_nc, facteurs, forfaits):
    f = Decimal(1) if not facteurs else sum(facteurs) - (len(facteurs) - 1)
    p = prix * f * coefficient
    base = sum(forfaits, Decimal(0)) + p + supplement
    theorique = base
    if convention == "0":
        if abs(forfait_nc) > TOLERANCE:
            base = base if base < forfait_nc - TOLERANCE else forfait_nc
        else:
            base = base * taux_nc
    resultats = [arrondir(base), arrondir(p), arrondir(theorique)]
    statut = "D123" if any(depasse(v) for v in resultats) else "0000"
    return resultats, statut


def prix_unitaire(prix, majoration):
    if majoration is None:
        return prix, "0000"
    v = arrondir(prix * majoration)
    return v, "D123" if depasse(v) else "0000"


def verifier(chemin):
    erreurs = []
    n = 0
    with open(chemin) as f:
        for numero, ligne in enumerate(f, 1):
            champs = ligne.split()
            if not champs:
                continue
            n += 1
            if champs[0] == "base" and len(champs) == 13:
                attendu, statut = bases(Decimal(champs[1]), Decimal(champs[2]), Decimal(champs[3]), champs[4],
                                        Decimal(champs[5]), Decimal(champs[6]), liste(champs[7]), liste(champs[8]))
                obtenu = [Decimal(v) for v in champs[9:12]]
                if obtenu != attendu or champs[12].upper() != statut:
                    erreurs.append(f"ligne {numero}: {ligne.strip()} ; modele {[str(v) for v in attendu]} {statut}")
            elif champs[0] == "prix" and len(champs) == 5:
                majoration = None if champs[2] == "-" else Decimal(champs[2])
                attendu, statut = prix_unitaire(Decimal(champs[1]), majoration)
                if Decimal(champs[3]) != attendu or champs[4].upper() != statut:
                    erreurs.append(f"ligne {numero}: {ligne.strip()} ; modele {attendu} {statut}")
            else:
                erreurs.append(f"ligne {numero}: forme inconnue: {ligne.strip()}")
    if erreurs:
        print("\n".join(erreurs[:20]))
        return 1
    print(f"OK {n}")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(verifier(sys.argv[1]))
