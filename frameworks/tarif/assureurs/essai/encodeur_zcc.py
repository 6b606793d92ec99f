#!/usr/bin/env python3
"""Encoder of the patient card's complementary coverage zone (group 111 field 1) as the card
lays it out, written from the layout and not from the module's reader. Every character is its
number plus 0x20; numbers on several characters are 6-bit digits, most significant first.

  encodeur_zcc.py '<json>'   prints the zone in hexadecimal

The JSON: {"version": "0" or "1",
           "entrees": [{"regle": {"dpc": n, "affichage": "1".."4",
                                  "conditions": [[indicator, value], ...],  (8 or 11)
                                  "formule": n}}
                       | {"contrat": n} | {"brut": "text"}, ...],
           "references": [code, ...]  (parameter references, each one character code),
           "valeurs": [n, ...]         (18-bit values, 3 characters each),
           "nb_entrees": n (optional: the count written, else the number of entries)}"""
import json
import sys


def car(n):
    assert 0 <= n <= 0xDF, n
    return chr(0x20 + n)


def regle(version, r):
    dpc = r["dpc"]
    d1, d2 = dpc >> 6, dpc & 63
    s = car(d1) + car(d2) + r["affichage"]
    c = r["conditions"] + [[0, 0]] * (11 - len(r["conditions"]))
    s += car(c[0][0] << 5 | c[0][1] << 4 | c[1][1] << 3 | c[2][1] << 2 | c[3][1] << 1 | c[4][1])
    trois = lambda a, b, d: car(a[0] << 5 | a[1] << 4 | b[0] << 3 | b[1] << 2 | d[0] << 1 | d[1])
    s += trois(c[5], c[6], c[7])
    f = r["formule"]
    if version == "0":
        s += car(f)
    else:
        s += trois(c[8], c[9], c[10]) + car(f >> 6) + car(f & 63)
    return s


def contrat(version, n):
    if version == "0":
        return "_" + chr(81 + n)
    x = (n - 200) % 256
    return car(60 + (x >> 6)) + car(x & 63)


def encoder(spec):
    v = spec["version"]
    entrees = spec.get("entrees", [])
    s = v + car(spec.get("nb_entrees", len(entrees)))
    for e in entrees:
        if "regle" in e:
            s += regle(v, e["regle"])
        elif "contrat" in e:
            s += contrat(v, e["contrat"])
        else:
            s += e["brut"]
    refs = spec.get("references", [])
    s += car(len(refs)) + "".join(chr(r) for r in refs)
    vals = spec.get("valeurs", [])
    s += car(len(vals))
    for x in vals:
        s += car(x >> 12 & 63) + car(x >> 6 & 63) + car(x & 63)
    return s


if __name__ == "__main__":
    print(encoder(json.loads(sys.argv[1])).encode("latin-1").hex())
