#!/usr/bin/env python3
"""Independent encoder of the card's common zone of complementary data, written from its layout.

Usage: zone_commune.py <description>
The description, one statement a line:
    crc <text>                       the CRC of the text's bytes: prints "crc <text>=XXXX"
    zone <name> <contract> [options] a common zone whose decoded contract is <contract>
                                     (hexadecimal digits, completed with '0' to 168)
Options of a zone:
    bits=<0..3>   the two data bits carried by the high bits of character 112
    faux          the CRC written with its lowest bit flipped
    courte        the last four digits of the contract chosen so that the CRC's six low bits
                  are 0, and the zone printed without its last character (114 characters)
Prints one line "<name>=<zone>|" per zone, the zone in six-bit characters (0x20 + value).

Layout: the 115 six-bit values V0..V114 written most significant bit first make 690 bits;
V0..V111 are 84 data bytes, the two high bits of V112 the top of an 85th byte whose six low bits
are 0, then the 16-bit CRC: the four low bits of V112 (CRC bits 15-12), V113 (11-6), V114 (5-0).
The CRC: a 16-bit register from 0; each byte's bits, least significant first, are shifted in at
the top while the bit shifted out at the bottom, when 1, XORs the register with 0x8408; after the
85 bytes the register's two bytes are swapped. The decoded contract is V0..V111 in pairs, each
pair's 12 bits as three hexadecimal digits.
"""
import sys

LONGUEUR_CONTRAT = 168


def crc16(octets):
    r = 0
    for o in octets:
        for i in range(8):
            sortant = r & 1
            r = (r >> 1) | (((o >> i) & 1) << 15)
            if sortant:
                r ^= 0x8408
    return ((r & 0xFF) << 8) | (r >> 8)


def valeurs_contrat(contrat):
    contrat = contrat.ljust(LONGUEUR_CONTRAT, "0")
    if len(contrat) != LONGUEUR_CONTRAT:
        raise ValueError("contract longer than 168 digits: " + contrat)
    v = []
    for k in range(56):
        douze = int(contrat[3 * k:3 * k + 3], 16)
        v += [douze >> 6, douze & 0x3F]
    return v


def octets_crc(v, bits):
    bits_texte = "".join(format(x, "06b") for x in v[:112])
    octets = [int(bits_texte[i:i + 8], 2) for i in range(0, len(bits_texte), 8)]
    return octets + [bits << 6]


def zone(contrat, bits=0, faux=False):
    v = valeurs_contrat(contrat)
    crc = crc16(octets_crc(v, bits))
    if faux:
        crc ^= 1
    v += [(bits << 4) | (crc >> 12), (crc >> 6) & 0x3F, crc & 0x3F]
    return "".join(chr(0x20 + x) for x in v), crc


def zone_courte(contrat, bits):
    contrat = contrat.ljust(LONGUEUR_CONTRAT, "0")
    for remplissage in range(0x10000):
        essai = contrat[:164] + format(remplissage, "04X")
        texte, crc = zone(essai, bits)
        if crc & 0x3F == 0:
            return texte[:114]
    raise ValueError("no filler gives a CRC ending in six zero bits")


def main():
    for ligne in open(sys.argv[1], encoding="utf-8"):
        mots = ligne.split()
        if not mots:
            continue
        if mots[0] == "crc":
            texte = ligne.rstrip("\n")[4:]
            print("crc %s=%04X" % (texte, crc16(texte.encode("latin-1"))))
        elif mots[0] == "zone":
            nom, contrat = mots[1], mots[2]
            options = mots[3:]
            bits = 0
            for o in options:
                if o.startswith("bits="):
                    bits = int(o[5:])
            if "courte" in options:
                texte = zone_courte(contrat, bits)
            else:
                texte = zone(contrat, bits, "faux" in options)[0]
            print("%s=%s|" % (nom, texte))
        else:
            raise ValueError("unknown statement " + mots[0])


if __name__ == "__main__":
    main()
