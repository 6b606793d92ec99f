#!/usr/bin/env python3
"""Independent model of the universal-coverage module's amounts.

Usage: modele_calcul.py <invoice>
The invoice, one statement a line:
    source <path of the package's readable source, the text the package builder reads>
    facture                       (starts the next invoice; its answer starts with "facture")
    pmss <cents>
    acte <number> <DR> <BR|-> <AMO> <AMC|-> <TC|-> <formula|-> <n=v,...|->
Prints, per act, "<number> <amount in cents>", "<number> <blocking code>" or "<number> -"
(an amount given without formula: counted, no amount written), then "total <cents>" or
"total -" (no act counted or the invoice blocked), then "pmss absent" when a formula needed it,
or "erreur" alone when the request fails.
"""
import sys

LIMITE_SOMME = 99999999.0
LIMITE_TOTAL = 10000000


def formules(source):
    table, lignes = None, {}
    for ligne in open(source, encoding="utf-8"):
        ligne = ligne.strip()
        if ligne.startswith("TABLE "):
            table = ligne.split()[1]
        elif ligne.startswith("L ") and table == "TFORM":
            champs = ligne[2:].split("|")
            lignes[champs[0].ljust(3)[:3]] = [int(v) for v in champs[1:9]]
    return lignes


def tronquer(x):
    return int(x) if x >= 0 else -int(-x)


def calculer(tform, acte, pmss):
    """(result, pmss missing) where result is an amount, a blocking code or '-'."""
    dr, br, amo, amc, tc, numero, donnes = (acte[k] for k in
                                            ("dr", "br", "amo", "amc", "tc", "formule", "params"))
    if dr < amo:
        return "0110", False
    if numero is None:
        return ("-", False) if amc is not None else ("0103", False)
    numero = numero.ljust(3)
    if numero not in tform:
        return "0106", False
    colonnes = tform[numero]
    manque_pmss = False
    for n in range(1, 9):
        v = colonnes[n - 1]
        variable, fixe = v % 2 != 0, v != 0 and v % 2 == 0
        if variable and n not in donnes:
            return "0104", manque_pmss
        if not variable and n in donnes:
            return "0112", manque_pmss
        if not (variable or fixe):
            continue
        if n == 3 and br is None:
            return "0105", manque_pmss
        if n == 5 and pmss is None:
            manque_pmss = True
            if fixe:
                return "bloque", True
        if n == 6 and br is None:
            return "0105", manque_pmss
        if n == 8 and tc is None:
            return "0105", manque_pmss

    def valeur(n):
        v = colonnes[n - 1]
        return donnes[n] if v % 2 != 0 else tronquer(v / 2)

    r = (dr - amo) * 10
    p = r if colonnes[0] == 0 else valeur(1) * 10
    tm = br - amo if br is not None else 0
    montants = {2: dr, 3: br or 0, 4: amo, 5: pmss or 0, 6: tm, 8: tc or 0}
    s = 0
    for n in (2, 3, 4, 5, 6, 7, 8):
        if colonnes[n - 1] == 0:
            continue
        if n == 7:
            s += valeur(7) * 10
            continue
        terme = montants[n] * valeur(n) / 1000.0
        if s + terme > LIMITE_SOMME:
            return "erreur", manque_pmss
        s += tronquer(terme)
    m = min(r, p, s)
    if m < 0:
        return "0111", manque_pmss
    return (m // 10 if m % 10 < 5 else (m + 10) // 10), manque_pmss


def repondre(tform, pmss, actes):
    sortie, total, comptes, bloquee, manque = [], 0, 0, False, False
    for acte in actes:
        resultat, m = calculer(tform, acte, pmss)
        manque = manque or m
        if resultat == "erreur":
            return ["erreur"]
        if resultat == "-":
            comptes += 1
            total += acte["amc"]
        elif isinstance(resultat, int):
            comptes += 1
            total += resultat
        else:
            bloquee = True
        if total >= LIMITE_TOTAL:
            return ["erreur"]
        sortie.append("%s %s" % (acte["numero"], resultat))
    sortie.append("total %s" % (total if comptes and not bloquee else "-"))
    if manque:
        sortie.append("pmss absent")
    return sortie


def main():
    tform, factures = {}, []
    for ligne in open(sys.argv[1], encoding="utf-8"):
        mots = ligne.split()
        if not mots:
            continue
        if mots[0] == "source":
            tform = formules(mots[1])
        elif mots[0] == "facture":
            factures.append([None, []])
        elif mots[0] == "pmss":
            factures[-1][0] = int(mots[1])
        else:
            opt = lambda t: None if t == "-" else int(t)
            params = {}
            if mots[8] != "-":
                for paire in mots[8].split(","):
                    n, v = paire.split("=")
                    params[int(n)] = int(v)
            factures[-1][1].append({"numero": mots[1], "dr": int(mots[2]), "br": opt(mots[3]),
                                    "amo": int(mots[4]), "amc": opt(mots[5]), "tc": opt(mots[6]),
                                    "formule": None if mots[7] == "-" else mots[7],
                                    "params": params})
    for pmss, actes in factures:
        print("facture")
        print("\n".join(repondre(tform, pmss, actes)))


main()
