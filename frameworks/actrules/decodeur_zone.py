#!/usr/bin/env python3
"""Decodes a zone of groups and fields, written from the layout alone (not the framework's reader):

  group := identifier (2 bytes, big-endian) | coded length L | fields (L bytes)
  field := coded length n | value (n bytes)
  coded length: one byte below 0x80 is the length; 0x80 alone is 128; 0x81..0x84 say that the
  length follows on 1 to 4 big-endian bytes.

Prints one line per group: the identifier, then each field's bytes as Windows-1252 text, all
separated by '|' (a line end inside a field is written "\\n"). A zone whose lengths run past its
bytes prints "ERREUR" and exits 1. Given several files, each file's lines follow a line
"== <file name>"."""
import os
import sys


def longueur(octets, p):
    b = octets[p]
    if b < 0x80:
        return b, p + 1
    if b == 0x80:
        return 128, p + 1
    n = b - 0x80
    if n > 4 or p + 1 + n > len(octets):
        raise ValueError("coded length")
    return int.from_bytes(octets[p + 1:p + 1 + n], "big"), p + 1 + n


def groupes(octets):
    p = 0
    while p < len(octets):
        if p + 3 > len(octets):
            raise ValueError("group header")
        ident = int.from_bytes(octets[p:p + 2], "big")
        l, q = longueur(octets, p + 2)
        fin = q + l
        if fin > len(octets):
            raise ValueError("group length")
        champs = []
        while q < fin:
            n, q = longueur(octets, q)
            if q + n > fin:
                raise ValueError("field length")
            champs.append(octets[q:q + n].decode("cp1252").replace("\n", "\\n"))
            q += n
        yield ident, champs
        p = fin


def decoder(chemin):
    octets = open(chemin, "rb").read()
    try:
        for ident, champs in groupes(octets):
            print("|".join([str(ident)] + champs))
    except ValueError:
        print("ERREUR")
        return 1
    return 0


def main():
    fichiers = sys.argv[1:]
    cr = 0
    for chemin in fichiers:
        if len(fichiers) > 1:
            print("== " + os.path.basename(chemin))
        cr |= decoder(chemin)
    return cr


if __name__ == "__main__":
    sys.exit(main())
