#!/usr/bin/env python3
"""Reads a table package (*.zuv) on its own, from the layout, and prints it field by field in the
form of the builder's --decrire, so that builder and reader can be compared.
Usage: lire_zuv.py <package>"""
import sys


def longueur(d, p):
    b = d[p]
    if b < 0x80:
        return b, 1
    n = b - 0x80
    if n < 1 or n > 4 or p + 1 + n > len(d):
        raise ValueError("bad coded length at %d" % p)
    return int.from_bytes(d[p + 1:p + 1 + n], "big"), 1 + n


def main(chemin):
    d = open(chemin, "rb").read()
    fin = d.index(b"\n")
    ligne = d[:fin].decode("latin-1")
    if d[fin + 1] != 0x1A:
        raise ValueError("no 0x1A after the header")
    out = ["crc " + ligne[0:4],
           "nom " + ligne[5:17].rstrip(" "),
           "version " + ligne[18:22],
           "code1 " + d[23:28].hex(),
           "date " + ligne[29:37],
           "minimale " + ligne[38:42],
           "code2 " + d[43:48].hex(),
           "ident " + ligne[49:59].rstrip(" "),
           "libelle " + ligne[60:].rstrip("\r")]
    p = fin + 2
    while p < len(d):
        nom = d[p:p + 10].decode("latin-1").rstrip(" ")
        taille, lignes, _taille_ligne = (int.from_bytes(d[p + i:p + i + 4], "big") for i in (10, 14, 18))
        fixes, variables, cle = d[p + 22], d[p + 23], d[p + 24]
        p += 25
        colonnes = []
        for _ in range(fixes + variables):
            colonnes.append((chr(d[p]), int.from_bytes(d[p + 1:p + 5], "big")))
            p += 5
        out.append("table %s lignes %d fixes %d variables %d cle %d" % (nom, lignes, fixes, variables, cle))
        out += ["colonne %s %d" % c for c in colonnes]
        donnees = d[p:p + taille]
        p += taille
        q = 0
        for _ in range(lignes):
            if variables:
                n, k = longueur(donnees, q)
                corps = donnees[q + k:q + k + n]
                q += k + n
            else:
                n = sum(c[1] for c in colonnes)
                corps = donnees[q:q + n]
                q += n
            valeurs, r = [], 0
            for i, (_t, t) in enumerate(colonnes):
                if i < fixes:
                    v = corps[r:r + t]
                    r += t
                else:
                    n, k = longueur(corps, r)
                    v = corps[r + k:r + k + n]
                    r += k + n
                valeurs.append(v.hex() if v else "-")
            out.append("ligne " + " ".join(valeurs))
    print("\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1])
