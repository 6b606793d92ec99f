# A model of the tariff lookups, written from the rules, read from the readable sources of the
# tariff tables (fixtures/norme_tab/<name>.txt) rather than from the generated .tab files.
#
# Input: the first line is the folder of the sources; then one case a line:
#   conv|code|date AAAAMMJJ|speciality|fund|kind|age          (conventional)
#   ncv|code|date AAAAMMJJ|speciality|zone|kind               (not under convention)
# Output: one line a case: the amount, "A" (no row for the code and speciality) or "B" (no
# tariff column in the block chosen).
import os
import re
import sys


def lire_table(dossier, nom):
    chemin = os.path.join(dossier, nom + ".txt")
    if not os.path.exists(chemin):
        return None
    lignes = []
    dedans = False
    with open(chemin, encoding="utf-8") as f:
        for ligne in f.read().split("\n"):
            if ligne.startswith("#") and ligne not in ("#DEBUT", "#FIN"):
                continue
            if ligne == "#DEBUT":
                dedans = True
                continue
            if ligne == "#FIN":
                dedans = False
                continue
            if not dedans or ligne == "":
                continue
            colonnes = []
            for c in re.split(r"[,+]", ligne):
                if c == "":
                    break
                colonnes.append(c)
            lignes.append(colonnes)
    return lignes


def colonne(ligne, n):
    return ligne[n] if n < len(ligne) else None


def date(texte):
    if texte is None or not re.fullmatch(r"\d\d/\d\d/\d\d", texte):
        return 0
    jj, mm, aa = texte.split("/")
    annee = int(aa) + (2000 if int(aa) < 50 else 1900)
    return annee * 10000 + int(mm) * 100 + int(jj)


def montant(texte):
    return int(texte) if re.fullmatch(r"\d+", texte) else 0


def selecteur(texte, avec_age):
    if avec_age and "&" in texte:
        i = texte.index("&")
        return texte[:i], texte[i + 1:]
    return texte, None


def liste(texte, specialite):
    return specialite in re.split(r"[-,+]", texte)


def choisir(lignes, code, specialite, avec_age, age):
    rangs = [l for l in lignes if l[0] == code]
    if not rangs:
        return None
    spec = "%02d" % specialite
    s, suite = selecteur(colonne(rangs[0], 1) or "", avec_age)
    i = 0
    if not (any(m in s for m in ("Néant", "néant", "Tout", "tout")) or liste(s, spec)):
        i = 1
        while True:
            if i >= len(rangs):
                return None
            s, suite = selecteur(colonne(rangs[i], 1) or "", avec_age)
            if "Autre" in s or "autre" in s or liste(s, spec):
                break
            i += 1
    if suite is not None and suite.startswith("<"):
        m = re.match(r"\s*[-+]?\d+", suite[1:])
        limite = int(m.group(0)) if m else 0
        if age >= limite:
            i += 1
            if i >= len(rangs):
                return None
    return rangs[i]


def bloc(ligne, largeur, d):
    k = 0
    while True:
        fin = colonne(ligne, 3 + largeur * k)
        if fin is None:
            return k
        debut, f = date(colonne(ligne, 2 + largeur * k)), date(fin)
        if debut == 0 or f == 0 or debut <= d <= f:
            return k
        k += 1


def nature(n):
    return n if n in (2, 3) else 1


def conventionnel(dossier, code, d, specialite, caisse, n, age):
    table = None
    if caisse != 0:
        table = lire_table(dossier, "Tarifcv_%03d" % caisse)
    if table is None:
        table = lire_table(dossier, "Tarifcv")
    ligne = choisir(table, code, specialite, True, age)
    if ligne is None:
        return "A"
    k = bloc(ligne, 5, d)
    prix = colonne(ligne, 3 + nature(n) + 5 * k)
    return "B" if prix is None else str(montant(prix))


def non_conventionnel(dossier, code, d, specialite, zone, n):
    ligne = choisir(lire_table(dossier, "Tarifncv"), code, specialite, False, 0)
    if ligne is None:
        return "A"
    k = bloc(ligne, 14, d)
    groupe = zone // 10
    if groupe < 4 or groupe > 7:
        return "B"
    prix = colonne(ligne, 14 * k + 3 * (groupe - 3) + nature(n))
    return "B" if prix is None else str(montant(prix))


def main():
    entree = sys.stdin.read().split("\n")
    dossier = entree[0]
    for cas in entree[1:]:
        if cas == "":
            continue
        c = cas.split("|")
        if c[0] == "conv":
            print(conventionnel(dossier, c[1], int(c[2]), int(c[3]), int(c[4]), int(c[5]),
                                int(c[6])))
        else:
            print(non_conventionnel(dossier, c[1], int(c[2]), int(c[3]), int(c[4]), int(c[5])))


main()
