#!/usr/bin/env python3
"""Model of the tariff zone writer for the zone tests: reads sequences of operations, one per
line, and prints each resulting zone in hex. Operations, separated by ';':
  A <number> <fields>   add a group of empty fields after the current one (first when none)
  C <j>                 copy group j (0-based) after the current one
  M <n> <len> <byte>    set field n (1-based) of the current group to len times byte
  P <j>                 make group j current (-1: none)
Usage: modele_zone.py <operations file>"""
import sys


def code(n):
    if n < 127:
        return bytes([n])
    for k, seuil in ((1, 256), (2, 65536), (3, 0x1000000), (4, 1 << 32)):
        if n < seuil:
            return bytes([0x80 + k]) + n.to_bytes(k, "big")
    raise ValueError(n)


def zone(groupes):
    out = b""
    for numero, champs in groupes:
        contenu = b"".join(code(len(c)) + c for c in champs)
        out += numero.to_bytes(2, "big") + code(len(contenu)) + contenu
    return out


def main(chemin):
    for ligne in open(chemin):
        groupes, courant = [], -1
        for op in ligne.strip().split(";"):
            if not op:
                continue
            m = op.split()
            if m[0] == "A":
                groupes.insert(courant + 1, (int(m[1]), [b""] * int(m[2])))
                courant += 1
            elif m[0] == "C":
                numero, champs = groupes[int(m[1])]
                groupes.insert(courant + 1, (numero, list(champs)))
                courant += 1
            elif m[0] == "M":
                groupes[courant][1][int(m[1]) - 1] = bytes([int(m[3])]) * int(m[2])
            elif m[0] == "P":
                courant = int(m[1])
        print(zone(groupes).hex())


if __name__ == "__main__":
    main(sys.argv[1])
