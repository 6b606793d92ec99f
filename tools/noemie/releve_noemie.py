#!/usr/bin/env python3
"""Writes a NOEMIE payment statement ("*.rsp") from a readable source.

    releve_noemie.py <source> <statement> [--gzip] [--coupe <n>]

Source: UTF-8 text, one statement a line, '#' starts a comment; texts become Windows-1252.
Each record is written from its fields by position (positions of the record as transmitted,
from 1; blanks elsewhere), so that a test names the bytes the reader takes:

    entete 4=CP 6=000000 12=01 14=751 17=0751 62=576    header: 128 bytes, "000" at 1
    r 198 01 14=P 15=00001250 23=N                      record "198" "01", content from 6,
                                                        then '@'
    fin 85=00000012345                                  trailer: 128 bytes, "999" at 1
    masse <n> <first invoice> <norm>                    n invoices of one 100, 198 and 990
                                                        each (a section's records)
    brut <text>                                         bytes written as they stand

A value may hold "\\xHH" for one byte and "_" for a blank. --gzip writes the statement gzip'ed;
--coupe keeps only its first n bytes (a cut statement).
"""
import gzip
import re
import sys


def octets(texte):
    texte = texte.replace("_", " ")
    texte = re.sub(r"\\x([0-9A-Fa-f]{2})", lambda m: chr(int(m.group(1), 16)), texte)
    return texte.encode("cp1252")


def place(enregistrement, champs):
    for champ in champs:
        position, _, valeur = champ.partition("=")
        debut = int(position) - 1
        v = octets(valeur)
        if len(enregistrement) < debut + len(v):
            enregistrement.extend(b" " * (debut + len(v) - len(enregistrement)))
        enregistrement[debut:debut + len(v)] = v
    return enregistrement


def ligne_fixe(code, champs):
    e = bytearray(b" " * 128)
    e[0:3] = code
    return bytes(place(e, champs)[:128])


def enregistrement(type_, numero, champs):
    e = bytearray(type_.encode() + numero.encode())
    return bytes(place(e, champs)) + b"@"


def masse(n, premiere, norme):
    sortie = b""
    for k in range(n):
        numero = "%09d" % (premiere + k)
        champ = "12=" + numero if norme in (578, 908) else "6=" + numero
        sortie += enregistrement("100", "01", [champ])
        sortie += enregistrement("198", "02", ["14=P", "15=%08d" % (1000 + k % 500)])
        sortie += enregistrement("990", "01" if k + 1 == n else "02", [])
    return sortie


def construire(source):
    sortie = b""
    for brute in source.splitlines():
        ligne = brute.strip()
        if not ligne or ligne.startswith("#"):
            continue
        mots = ligne.split()
        if mots[0] == "entete":
            sortie += ligne_fixe(b"000", mots[1:])
        elif mots[0] == "fin":
            sortie += ligne_fixe(b"999", mots[1:])
        elif mots[0] == "r":
            sortie += enregistrement(mots[1], mots[2], mots[3:])
        elif mots[0] == "masse":
            sortie += masse(int(mots[1]), int(mots[2]), int(mots[3]))
        elif mots[0] == "brut":
            sortie += octets(ligne[5:])
        else:
            raise SystemExit("unknown statement: " + mots[0])
    return sortie


def main(arguments):
    if len(arguments) < 2:
        raise SystemExit(__doc__)
    with open(arguments[0], encoding="utf-8") as f:
        donnees = construire(f.read())
    if "--coupe" in arguments:
        donnees = donnees[: int(arguments[arguments.index("--coupe") + 1])]
    if "--gzip" in arguments:
        donnees = gzip.compress(donnees)
    with open(arguments[1], "wb") as f:
        f.write(donnees)


if __name__ == "__main__":
    main(sys.argv[1:])
