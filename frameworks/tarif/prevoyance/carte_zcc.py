#!/usr/bin/env python3
"""Independent encoder of the provident-institution card data, written from the card layout.

Usage: carte_zcc.py <description>
The description, one statement a line:
    services <name> <version> <level>       the contract's services field (group 109, field 12)
    carte <name>                            starts a complementary card zone (group 111, field 1)
    entete <nature> <guarantee bytes> [<percentage blocks> <amount blocks>]
                                            (the counts default to the blocks that follow)
    pourcent <type code> <usage 0|1> <value> <guarantee,...>
    montant <usage code> <value> <guarantee,...>
    octet <offset> <value>                  one unpacked byte set as it is, after the blocks
Prints one line "<name>=<text>|" per field, the text in six-bit characters (0x20 + value),
115 characters for a card zone.
"""
import sys

LONGUEUR_ZCC = 115


def six_bits(octets, longueur=None):
    bits = "".join(format(o, "08b") for o in octets)
    if longueur is None:
        longueur = (len(bits) + 5) // 6
    bits = bits.ljust(longueur * 6, "0")[: longueur * 6]
    return "".join(chr(0x20 + int(bits[i:i + 6], 2)) for i in range(0, len(bits), 6))


def carte_garanties(garanties, taille):
    octets = [0] * taille
    for g in garanties:
        rang = (g - 1) // 8
        octets[taille - 1 - rang] |= 1 << ((g - 1) % 8)
    return octets


def valeur16(v):
    v &= 0xFFFF
    return [v >> 8, v & 0xFF]


def garanties(texte):
    return [int(g) for g in texte.split(",") if g]


class Carte:
    def __init__(self, nom):
        self.nom, self.entete, self.pourcent, self.montant, self.octets = nom, None, [], [], []

    def texte(self):
        nature, taille = self.entete[0], self.entete[1]
        nb_p = self.entete[2] if len(self.entete) > 2 else len(self.pourcent)
        nb_m = self.entete[3] if len(self.entete) > 3 else len(self.montant)
        data = [(nature << 6) | ((taille - 1) << 4) | (nb_p & 0x0F), nb_m & 0xFF]
        for code, usage, valeur, gs in self.pourcent:
            data += [(usage << 5) | code] + valeur16(valeur) + carte_garanties(gs, taille)
        for usage, valeur, gs in self.montant:
            data += [usage] + valeur16(valeur) + carte_garanties(gs, taille)
        data += [0] * (87 - len(data)) if len(data) < 87 else []
        for position, valeur in self.octets:
            data[position] = valeur
        return six_bits(data[:87], LONGUEUR_ZCC)


def main():
    courante = None
    sorties = []
    for ligne in open(sys.argv[1], encoding="utf-8"):
        mots = ligne.split()
        if not mots:
            continue
        if mots[0] == "services":
            version, niveau = int(mots[2]), int(mots[3])
            sorties.append((mots[1], six_bits([(version << 5) | niveau])))
        elif mots[0] == "carte":
            courante = Carte(mots[1])
            sorties.append(courante)
        elif mots[0] == "entete":
            courante.entete = [int(m) for m in mots[1:]]
        elif mots[0] == "pourcent":
            courante.pourcent.append((int(mots[1]), int(mots[2]), int(mots[3]), garanties(mots[4])))
        elif mots[0] == "montant":
            courante.montant.append((int(mots[1]), int(mots[2]), garanties(mots[3])))
        elif mots[0] == "octet":
            courante.octets.append((int(mots[1]), int(mots[2])))
    for s in sorties:
        if isinstance(s, Carte):
            print(s.nom + "=" + s.texte() + "|")
        else:
            print(s[0] + "=" + s[1] + "|")


main()
