#!/usr/bin/env python3
"""Independent answers to the referential's tariff queries, read from the readable sources of a
referential (fixtures/vod/norme: table_v2.txt, its included table sources and actes.txt), never
from the built file nor from the framework's code.

oracle_lecture.py <folder of the sources> <file of queries>

One query a line, the answer printed on a line of its own, "0xSSSS" then the value when the
status is 0 (doubles "%.6f", periods "<years>,<days>"):

  prix <act> <activity> <phase> <grid> <YYYYMMDD>      unit price of the phase history's grid
  supplement <act> <activity> <phase> <YYYYMMDD>       supplement of charges
  dom <act> <activity> <phase> <position> <YYYYMMDD>   overseas surcharge 1 to 4
  forfait|taux <modifier> <YYYYMMDD> <grid>            modifier's flat amount or rate
  agemin|agemax <modifier> <YYYYMMDD>                  modifier's age
  agephasemin|agephasemax <act> <activity> <phase>     phase's age (whole years)
  asso <code> <YYYYMMDD> <grid>                        unplanned association's coefficient
  regle <code> <YYYYMMDD> <grid>                       tariff rule's coefficient
  seuil <position> <YYYYMMDD>                          exoneration threshold 1 to 4
  forfaitnc|tauxnc <YYYYMMDD>                          reduction of the non-contracted

A code written "-" is the empty code. The rules: a dated row is in force at R when its start is
not after R and its end has a part 0 or is not before R; the first in force in stored order wins;
an act, activity or phase history chain (newest first) gives its first history whose effect is
not after R; codes of one character are compared by their first character, act codes
blank-padded to 13 (longer: 0xDFFE).
"""
import os
import re
import sys

ABSENT, HISTORIQUE, TABLE = 0xD002, 0xD003, 0xDFFE

JETON = re.compile(r'[A-Za-z0-9]+:"(?:[^"\\]|\\.)*"|\S+')


def texte_cite(t):
    t = t[1:-1]
    sortie, i = "", 0
    while i < len(t):
        if t[i] == "\\" and i + 1 < len(t):
            if t[i + 1] == "x":
                sortie += chr(int(t[i + 2:i + 4], 16))
                i += 4
                continue
            sortie += t[i + 1]
            i += 2
            continue
        sortie += t[i]
        i += 1
    return sortie


def champ(jeton):
    """A field token as (kind, value)."""
    genre, _, valeur = jeton.partition(":")
    if valeur.startswith('"'):
        valeur = texte_cite(valeur)
    if genre in ("S", "s", "L", "l"):
        return genre, int(valeur)
    if genre == "D":
        return genre, float(valeur)
    if genre == "J":
        return genre, (int(valeur[:4]), int(valeur[4:6]), int(valeur[6:8]))
    if genre == "C":
        return genre, valeur if not valeur.isdigit() or len(valeur) == 0 else valeur
    if genre.startswith("F"):
        n = int(genre[1:])
        return "F", (valeur + " " * n)[:n]
    return genre, valeur


class Noeud:
    def __init__(self):
        self.champs = []   # field values, labels dropped
        self.listes = {}   # label -> [Noeud]


def lire_sources(dossier):
    """Tables: id -> (rows as lists of (kind, value), groups name -> (first, count)); acts: code -> Noeud."""
    tables, actes = {}, {}
    lignes = []

    def inclure(nom):
        with open(os.path.join(dossier, nom), encoding="utf-8") as f:
            for ligne in f.read().splitlines():
                if ligne.startswith("INCLURE "):
                    inclure(ligne.split()[1])
                else:
                    lignes.append(ligne)

    inclure("table_v2.txt")
    courante, i = None, 0
    while i < len(lignes):
        ligne = lignes[i]
        mots = ligne.split()
        if not mots or ligne.lstrip().startswith("#"):
            i += 1
            continue
        if mots[0] == "TABLE":
            courante = mots[1]
            tables[courante] = ([], {})
        elif mots[0] == "GROUPE":
            lignes_table, groupes = tables[courante]
            groupes[mots[1]] = [len(lignes_table), 0]
            tables[courante][1]["__dernier"] = mots[1]
        elif mots[0] == "LIGNE":
            lignes_table, groupes = tables[courante]
            lignes_table.append([champ(j) for j in JETON.findall(ligne)[1:]])
            if "__dernier" in groupes:
                groupes[groupes["__dernier"]][1] += 1
        elif mots[0] == "ACTE":
            code = mots[1]
            corps = []
            i += 1
            while i < len(lignes) and (lignes[i].startswith(" ") or not lignes[i].strip()):
                if lignes[i].strip() and not lignes[i].lstrip().startswith("#"):
                    corps.append(lignes[i])
                i += 1
            actes[code] = bloc(corps, 0, len(corps))
            continue
        i += 1
    return tables, actes


def retrait(ligne):
    return len(ligne) - len(ligne.lstrip(" "))


def champs_ligne(texte):
    return [champ(j) for j in JETON.findall(texte) if ":" in j]


def bloc(corps, debut, fin):
    """The node of lines corps[debut:fin] (all of one level)."""
    n = Noeud()
    i = debut
    while i < fin:
        ligne = corps[i]
        r = retrait(ligne)
        contenu = ligne.strip()
        if contenu.startswith("LISTE "):
            etiquette = contenu.split()[1]
            j = i + 1
            while j < fin and retrait(corps[j]) > r:
                j += 1
            elements = []
            k = i + 1
            while k < j:
                rk = retrait(corps[k])
                m = k + 1
                while m < j and retrait(corps[m]) > rk:
                    m += 1
                element = bloc(corps, k + 1, m)
                element.champs = champs_ligne(corps[k].strip()[2:]) + element.champs
                elements.append(element)
                k = m
            n.listes[etiquette] = elements
            i = j
            continue
        n.champs += champs_ligne(contenu)
        i += 1
    return n


def en_vigueur(debut, fin, r):
    if r < debut:
        return False
    return 0 in fin or not fin < r


class Oracle:
    def __init__(self, dossier):
        self.tables, self.actes = lire_sources(dossier)

    def bloc(self, ref):
        table, _, groupe = ref.partition("/")
        premier, nombre = self.tables[table][1][groupe]
        return [self.tables[table][0][k] for k in range(premier, premier + nombre)]

    def acte(self, code):
        if len(code) > 13:
            return TABLE, None
        index = [l[0][1].rstrip() for l in self.tables["000"][0]]
        if code not in index:
            return ABSENT, None
        return 0, self.actes[code]

    def phase(self, acte, activite, phase):
        s, a = self.acte(acte)
        if s:
            return s, None
        for act in a.listes["activites"]:
            if activite[:1] and act.champs[0][1] == activite[:1]:
                for ph in act.listes["phases"]:
                    if phase[:1] and ph.champs[0][1] == phase[:1]:
                        return 0, ph
                return ABSENT, None
        return ABSENT, None

    def histo_phase(self, acte, activite, phase, r):
        s, ph = self.phase(acte, activite, phase)
        if s:
            return s, None
        for h in ph.listes["historiques"]:
            if not r < h.champs[0][1]:
                return 0, h
        return HISTORIQUE, None

    def prix(self, acte, activite, phase, grille, r):
        s, h = self.histo_phase(acte, activite, phase, r)
        if s:
            return s, None
        for g in h.listes["grilles"]:
            if g.champs[0][1] == grille:
                return 0, "%.6f" % g.champs[1][1]
        return ABSENT, None

    def supplement(self, acte, activite, phase, r):
        s, h = self.histo_phase(acte, activite, phase, r)
        return (s, None) if s else (0, "%.6f" % h.champs[2][1])

    def dom(self, acte, activite, phase, position, r):
        s, h = self.histo_phase(acte, activite, phase, r)
        if s:
            return s, None
        if position < 1 or position > 4:
            return ABSENT, None
        return 0, "%.6f" % h.champs[2 + position][1]

    def age_phase(self, acte, activite, phase, minimum):
        s, ph = self.phase(acte, activite, phase)
        if s:
            return s, None
        return 0, "%d,0" % ph.champs[2 if minimum else 3][1]

    def rangee(self, table, code):
        """The row of a table sorted by a one-character code, found by the code's first character."""
        for l in self.tables[table][0]:
            if code[:1] and l[0][1] == code[:1]:
                return l
        return None

    def premier_en_vigueur(self, lignes, r):
        for l in lignes:
            if en_vigueur(l[0][1], l[1][1], r):
                return l
        return None

    def valeur_modificateur(self, code, r, grille, rang):
        m = self.rangee("022", code)
        if m is None:
            return ABSENT, None
        for g in self.bloc(m[4][1]):
            if g[0][1] == grille:
                h = self.premier_en_vigueur(self.bloc(g[1][1]), r)
                return (HISTORIQUE, None) if h is None else (0, "%.6f" % h[2 + rang][1])
        return HISTORIQUE, None

    def age_modificateur(self, code, r, minimum):
        m = self.rangee("022", code)
        if m is None:
            return ABSENT, None
        h = self.premier_en_vigueur(self.bloc(m[1][1]), r)
        if h is None:
            return 0, "0,0"
        unite, age = (h[2][1], h[3][1]) if minimum else (h[4][1], h[5][1])
        if unite == "A":
            return 0, "%d,0" % age
        if unite == "J":
            return 0, "0,%d" % age
        return TABLE, None

    def coefficient(self, table, code, r, grille):
        l = self.rangee(table, code)
        if l is None:
            return ABSENT, None
        for g in self.bloc(l[1][1]):
            if g[0][1] == grille:
                h = self.premier_en_vigueur(self.bloc(g[1][1]), r)
                return (HISTORIQUE, None) if h is None else (0, "%.6f" % h[2][1])
        return HISTORIQUE, None

    def seuil(self, position, r):
        l = self.premier_en_vigueur(self.tables["010"][0], r)
        if l is None:
            return HISTORIQUE, None
        if position < 1 or position > 4:
            return TABLE, None
        return 0, "%.6f" % l[1 + position][1]

    def reduction(self, r, rang):
        l = self.premier_en_vigueur(self.tables["013"][0], r)
        return (HISTORIQUE, None) if l is None else (0, "%.6f" % l[2 + rang][1])

    def repondre(self, requete):
        m = requete.split()
        code = lambda t: "" if t == "-" else t
        date = lambda t: (int(t[:4]), int(t[4:6]), int(t[6:8]))
        q = m[0]
        if q == "prix":
            return self.prix(code(m[1]), code(m[2]), code(m[3]), int(m[4]), date(m[5]))
        if q == "supplement":
            return self.supplement(code(m[1]), code(m[2]), code(m[3]), date(m[4]))
        if q == "dom":
            return self.dom(code(m[1]), code(m[2]), code(m[3]), int(m[4]), date(m[5]))
        if q in ("forfait", "taux"):
            return self.valeur_modificateur(code(m[1]), date(m[2]), int(m[3]), 0 if q == "forfait" else 1)
        if q in ("agemin", "agemax"):
            return self.age_modificateur(code(m[1]), date(m[2]), q == "agemin")
        if q in ("agephasemin", "agephasemax"):
            return self.age_phase(code(m[1]), code(m[2]), code(m[3]), q == "agephasemin")
        if q == "asso":
            return self.coefficient("001", code(m[1]), date(m[2]), int(m[3]))
        if q == "regle":
            return self.coefficient("003", code(m[1]), date(m[2]), int(m[3]))
        if q == "seuil":
            return self.seuil(int(m[1]), date(m[2]))
        if q in ("forfaitnc", "tauxnc"):
            return self.reduction(date(m[1]), 0 if q == "forfaitnc" else 1)
        raise ValueError("unknown query " + q)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    oracle = Oracle(sys.argv[1])
    with open(sys.argv[2], encoding="utf-8") as f:
        for requete in f.read().splitlines():
            if not requete.strip():
                continue
            statut, valeur = oracle.repondre(requete)
            print("0x%04X%s" % (statut, "" if statut else " " + valeur))
    return 0


if __name__ == "__main__":
    sys.exit(main())
