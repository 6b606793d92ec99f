#!/usr/bin/env python3
"""Model of the tariff front's filter and output tops, for the tests that compare them byte for
byte. Reads the tables TCHPZIN and TCHPZOUT from a readable package source (fixtures/zuv) and a
file of cases: a first line "S <package source>", then one case a line: "F <zone hex>" (filter the input zone) or "T <zone hex>" (tops of a
normalised answer). Prints one line per case: the status as 4 hex digits, a space, the zone
written (hex, possibly empty).
Usage: modele_front.py <cases file>"""
import sys

SIMPLE, NON_TRANSMIS = 0x80, 0x08
MEMBRES_MAX = 50
CHAMP, NOMBRE, ARGUMENT, INCONNU = 0x9000, 0xA800, 0xDFE0, 1
PLAFONDS = {CHAMP: 0xA7FF, NOMBRE: 0xAFFF}


def place(base, n):
    return base + min(n, PLAFONDS[base] - base)


def entier(texte):
    texte = texte.strip()
    if texte.startswith("x"):
        return int(texte[1:], 16)
    return int(texte, 0)


def tables(chemin):
    """{name: [(group, descriptor), ...]} for the two description tables."""
    lues, courante = {}, None
    for ligne in open(chemin, encoding="utf-8"):
        mots = ligne.split()
        if not mots or mots[0].startswith("#"):
            continue
        if mots[0] == "TABLE":
            courante = mots[1] if mots[1] in ("TCHPZIN", "TCHPZOUT") else None
            if courante:
                lues[courante] = []
        elif mots[0] == "L" and courante:
            valeurs = ligne.strip()[2:].split("|")
            lues[courante].append((entier(valeurs[0]), entier(valeurs[1])))
    return lues


def longueur(octets, p):
    b = octets[p]
    if b < 0x80:
        return b, 1
    if b == 0x80:
        return 0, 1
    k = b - 0x80
    return int.from_bytes(octets[p + 1:p + 1 + k], "big"), k + 1


def lire_zone(octets):
    groupes, p = [], 0
    while p < len(octets):
        numero = int.from_bytes(octets[p:p + 2], "big")
        n, t = longueur(octets, p + 2)
        q, fin, champs = p + 2 + t, p + 2 + t + n, []
        while q < fin and len(champs) < 255:
            lg, tf = longueur(octets, q)
            champs.append(octets[q + tf:q + tf + lg])
            q += tf + lg
        groupes.append((numero, champs))
        p = fin
    return groupes


def coder(n):
    if n < 127:
        return bytes([n])
    for k, seuil in ((1, 256), (2, 65536), (3, 0x1000000), (4, 1 << 32)):
        if n < seuil:
            return bytes([0x80 + k]) + n.to_bytes(k, "big")


def ecrire_zone(groupes):
    out = b""
    for numero, champs in groupes:
        contenu = b"".join(coder(len(c)) + c for c in champs)
        out += numero.to_bytes(2, "big") + coder(len(contenu)) + contenu
    return out


def nombre(valeur):
    if any(o < 0x30 or o > 0x39 for o in valeur):
        return None
    return min(int(valeur) if valeur else 0, 1 << 32)


class Parcours:
    """One group's fields walked against its description lines; `visite` gets (field number,
    descriptor, value, c) and answers a status."""

    def __init__(self, lignes, g, champs, p, c, tops, visite):
        self.lignes, self.g, self.champs, self.p = lignes, g, champs, p
        self.c, self.tops, self.visite = c, tops, visite

    def ligne(self, k):
        return self.lignes[k] if k < len(self.lignes) else None

    def executer(self, premiere):
        n, i, k, dernier, erreur = len(self.champs), 1, premiere, None, 0
        faux = place(NOMBRE, self.p)
        while i <= n:
            l = self.ligne(k)
            if l is None or l[0] != self.g:
                return faux
            if erreur:
                return erreur
            if l[1] & SIMPLE:
                self.c += 1
                dernier = self.champs[i - 1]
                st = self.visite(i, l[1], dernier, self.c)
                if st:
                    return st
                i, k = i + 1, k + 1
                continue
            v = 0 if dernier is None else nombre(dernier)
            if v is None:
                return place(CHAMP, self.c)
            membres = []
            while self.ligne(k) and self.ligne(k)[0] == self.g and not self.ligne(k)[1] & SIMPLE:
                if len(membres) == MEMBRES_MAX:
                    return ARGUMENT
                membres.append(self.ligne(k)[1])
                k += 1
            if v == 0:
                continue
            m = len(membres)
            if i - 1 + v * m > n:
                return faux
            for r in range(v):
                debut = self.c
                for j, d in enumerate(membres):
                    numero = i + j + r * m
                    self.c += 1
                    dernier = self.champs[numero - 1]
                    st = self.visite(numero, d, dernier, self.c)
                    if st:
                        if not self.tops:
                            return st
                        erreur = st
                        break
                self.c = debut + m
            i += v * m
        if erreur:
            return erreur
        l = self.ligne(k)
        if l is None or l[0] != self.g:
            return 0
        if not l[1] & SIMPLE:
            if dernier is not None and nombre(dernier) != 0:
                return faux
            while self.ligne(k) and self.ligne(k)[0] == self.g and not self.ligne(k)[1] & SIMPLE:
                k += 1
            l = self.ligne(k)
            if l is None or l[0] != self.g:
                return 0
        return faux


def premiere(lignes, g):
    return next((k for k, l in enumerate(lignes) if l[0] == g), None)


def filtrer(lignes, zone):
    sortie, c, st = [], 0, 0
    for p, (g, champs) in enumerate(lire_zone(zone), 1):
        k = premiere(lignes, g)
        if k is None:
            c += len(champs)
            continue
        filtre = [b""] * len(champs)
        sortie.append((g, filtre))

        def visite(numero, d, valeur, _c, filtre=filtre):
            if not d & NON_TRANSMIS:
                filtre[numero - 1] = valeur
            return 0
        parcours = Parcours(lignes, g, champs, p, c, False, visite)
        st = parcours.executer(k)
        c = parcours.c
        if st:
            break
    return st, ecrire_zone(sortie)


def ecrire_tops(lignes, zone):
    sortie, c, st = [], 0, 0
    for p, (g, champs) in enumerate(lire_zone(zone), 1):
        k = premiere(lignes, g)
        if k is None:
            st = INCONNU
            break
        sortie.append((g, list(champs)))
        tops = {}

        def visite(numero, d, valeur, _c, tops=tops):
            tops[numero] = (d >> 3) & 0x0F
            return ARGUMENT if valeur and ((d >> 5) & 3) in (0, 3) else 0
        n = len(champs)
        if n:
            parcours = Parcours(lignes, g, champs, p, c, True, visite)
            st = parcours.executer(k)
            c = parcours.c
            if st:
                break
        if n == 255:
            st = ARGUMENT
            break
        groupe = [str(n).encode()]
        for j in range(1, n + 1):
            t = tops.get(j, 0)
            groupe.append(b"" if t == 0 else (" OFN"[(t >> 2) & 3] + " FN "[t & 3]).encode())
        sortie.append((3790, groupe))
    return st, ecrire_zone(sortie)


def main(cas):
    t = None
    for ligne in open(cas):
        mots = ligne.split()
        if not mots:
            continue
        if mots[0] == "S":
            t = tables(ligne.strip()[2:])
            continue
        zone = bytes.fromhex(mots[1]) if len(mots) > 1 else b""
        st, out = filtrer(t["TCHPZIN"], zone) if mots[0] == "F" else ecrire_tops(t["TCHPZOUT"], zone)
        print("%04X %s" % (st, out.hex()))


if __name__ == "__main__":
    main(sys.argv[1])
