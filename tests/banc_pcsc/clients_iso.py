#!/usr/bin/python3
"""Drives the rig's simulated card with a client nobody here wrote and checks its answers.

    clients_iso.py <pyscard|opensc> <essai|orbile2|cps> <reader name>

Each card has a table of commands and the answers a card that speaks ISO 7816-4 gives them
(the CPS card its own). pyscard sends each command as it is written and its whole answer is
compared; opensc-tool sends them in one session as OpenSC does for the protocol pcscd chose
(on T=0 a case-1 command with P3 00, a case-4 one without its Le, 61 xx fetched by GET
RESPONSE), so only its status words are compared. Exit status 0 when every answer is the one
expected, 1 otherwise, 2 when the client cannot reach the card.
"""

import re
import subprocess
import sys

# (command, expected answer: data then status word, why), in hexadecimal.
CARTES = {
    # The rig's test card (T=0): code "1234" with three tries, 2F02 transparent ("THELVANE"),
    # 2F03 of records, 3F00 the master file.
    "essai": [
        ("00 20 00 00", "63 C3", "VERIFY without data: the tries left"),
        ("00 20 00 00", "63 C3", "counting nothing"),
        ("00 20 00 00", "63 C3", "counting nothing, three times"),
        ("00 20 00 00 04 30 30 30 30", "63 C2", "a wrong code counts"),
        ("00 20 00 00", "63 C2", "the count it left"),
        ("00 20 00 00 04 31 32 33 34", "90 00", "the right code after three empty VERIFYs"),
        ("00 20 00 00", "90 00", "verified: nothing to verify"),
        ("00 A4 07 00 02 2F 02", "6A 86", "no selection mode 07"),
        ("00 A4 04 00 02 2F 02", "6A 86", "no selection by name on this card"),
        ("00 A4 00 02 02 2F 02", "6A 86", "no next occurrence"),
        ("00 A4 00 00 02 2F 02 00", "90 00", "case 4: data then Le"),
        ("00 B0 00 00 08", "54 48 45 4C 56 41 4E 45 90 00", "the transparent file"),
        ("00 B2 01 04 00", "69 81", "READ RECORD of a transparent file"),
        ("00 A4 00 00 02 2F 03", "90 00", "the file of records"),
        ("00 B0 00 00 02", "69 81", "READ BINARY of a file of records"),
        ("00 B2 02 04 02", "0A 0B 90 00", "its second record"),
        ("00 A4 00 00 02 3F 00", "90 00", "the master file"),
        ("00 B0 00 00 02", "69 86", "READ BINARY with no current elementary file"),
        ("00 20 00 00 04 39 39 39 39", "63 C2", ""),
        ("00 20 00 00 04 39 39 39 39", "63 C1", ""),
        ("00 20 00 00 04 39 39 39 39", "69 83", "blocked at the third wrong code"),
        ("00 20 00 00", "69 83", "VERIFY without data on a blocked code"),
        ("00 20 00 00 04 31 32 33 34", "69 83", "even the right code"),
    ],
    # The second-generation patient card (T=1 offered): its application "ORBILE", the card
    # information file 2001, the file 3001, the folder 1000, the security object 0005.
    "orbile2": [
        ("00 A4 04 00 0B D2 50 00 00 02 4F 52 42 49 4C 45 00", "90 00", "case 4: SELECT by name"),
        ("00 A4 07 0C 02 20 01", "6A 86", "no selection mode 07"),
        ("00 A4 02 03 02 20 01", "6A 86", "no previous occurrence"),
        ("00 A4 02 04 02 20 01 00", "62 04 83 02 20 01 90 00", "case 4: the control information at once"),
        ("00 A4 02 0C 02 30 01", "90 00", ""),
        ("00 B0 00 00 04", "00 01 02 03 90 00", ""),
        ("00 A4 09 0C 02 10 00", "90 00", "the folder 1000 by path"),
        ("00 B0 00 00 04", "69 86", "READ BINARY of a folder"),
        ("00 2A 8E 80 02 01 02 00", "03 12 21 30 47 56 65 74 90 00", "case 4: the checksum at once"),
        ("00 CB 3F FF 0A 4D 08 FF 00 05 04 E2 02 85 00 00",
         "70 0E 00 00 00 00 00 06 11 22 33 44 55 66 90 00", "case 4: the security object at once"),
        ("00 A4 00 0C 02 3F 00", "90 00", "the master file"),
        ("00 B0 00 00 04", "69 86", "READ BINARY of the master file"),
    ],
    # The CPS card keeps its own class and status words.
    "cps": [
        ("A0 A4 00 00 02 3F 00", "9F 14", "the header to fetch"),
        ("A0 A4 00 00 02 99 99", "94 04", "no such file"),
        ("A0 20 00 01 08 39 39 39 39 FF FF FF FF", "98 04", "a wrong code"),
        ("A0 20 00 01", "67 00", "its code is always 8 bytes"),
        ("A0 20 00 01 08 31 32 33 34 FF FF FF FF", "90 00", "the right code"),
    ],
}


def octets(texte):
    return [int(o, 16) for o in texte.split()]


def hexa(liste):
    return " ".join("%02X" % o for o in liste)


def par_pyscard(lecteur, echanges):
    from smartcard.System import readers

    choisis = [r for r in readers() if str(r) == lecteur]
    if not choisis:
        print("pyscard: no reader named %r" % lecteur)
        return None
    connexion = choisis[0].createConnection()
    connexion.connect()
    recus = []
    for commande, _, _ in echanges:
        donnees, sw1, sw2 = connexion.transmit(octets(commande))
        recus.append(hexa(donnees + [sw1, sw2]))
    connexion.disconnect()
    return recus


def par_opensc(lecteur, echanges):
    arguments = ["opensc-tool", "-r", lecteur]
    for commande, _, _ in echanges:
        arguments += ["-s", commande]
    sortie = subprocess.run(arguments, capture_output=True, text=True, timeout=60)
    recus = ["%02X %02X" % (int(a, 16), int(b, 16))
             for a, b in re.findall(r"Received \(SW1=0x([0-9a-fA-F]{2}), SW2=0x([0-9a-fA-F]{2})\)", sortie.stdout)]
    if len(recus) != len(echanges):
        print("opensc-tool: %d answers for %d commands\n%s%s" % (len(recus), len(echanges), sortie.stdout,
                                                                 sortie.stderr))
        return None
    return recus


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("pyscard", "opensc") or sys.argv[2] not in CARTES:
        print(__doc__)
        return 2
    client, carte, lecteur = sys.argv[1:]
    echanges = CARTES[carte]
    recus = (par_pyscard if client == "pyscard" else par_opensc)(lecteur, echanges)
    if recus is None:
        return 2
    ecarts = 0
    for (commande, attendu, pourquoi), recu in zip(echanges, recus):
        if client == "opensc":
            attendu = attendu[-5:]
        bon = recu == attendu
        ecarts += not bon
        print("%s  > %s\n    < %s%s  %s" % ("ok   " if bon else "ECART", commande, recu,
                                          "" if bon else " (attendu %s)" % attendu, pourquoi))
    print("%s %s: %d commandes, %d ecarts" % (client, carte, len(echanges), ecarts))
    return 1 if ecarts else 0


if __name__ == "__main__":
    sys.exit(main())
