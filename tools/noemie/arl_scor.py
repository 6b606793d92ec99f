#!/usr/bin/env python3
"""Writes the zip archive a receiving fund sends back for a batch of scanned attachments.

arl_scor.py <archive.zip> --identification ID [--etat A|R] [--cause C] [--libelle L]
            [--dossier NNN[:cause[:libelle]]]... [--emetteur E] [--recepteur R]
            [--adresse NAME] [--hostile dotdot|absolu|lien|adresse]

The archive holds the ARL header "E-ENTARLSCANORDO-<n>.xml" (Entete / Document / Lien /
Adresse naming the ARL document, Entete / Emetteur / Identite, Entete / Recepteur / Identite)
and the ARL document (ARL / DiagEntete: Identification, Diagnostic Etat, Cause, Libelle, and
one DiagDocument per rejected dossier with its Diagnostic and Mindex / Identification).
Texts are ISO-8859-1. Hostile variants add an entry "../x", an absolute entry "/abs", a
symbolic link entry, or make the Adresse a path leaving the folder.
Written from the documents' layout, never with the application's reader.
"""
import argparse
import stat
import sys
import zipfile
from xml.sax.saxutils import escape


def document(a):
    lignes = ['<?xml version="1.0" encoding="ISO-8859-1"?>', "<ARL>", "<DiagEntete>",
              "<Identification>%s</Identification>" % escape(a.identification),
              "<Diagnostic>", "<Etat>%s</Etat>" % escape(a.etat)]
    if a.cause:
        lignes.append("<Cause>%s</Cause>" % escape(a.cause))
    if a.libelle:
        lignes.append("<Libelle>%s</Libelle>" % escape(a.libelle))
    lignes.append("</Diagnostic>")
    for d in a.dossier:
        parts = d.split(":", 2) + ["", ""]
        numero, cause, libelle = parts[0], parts[1], parts[2]
        lignes += ["<DiagDocument>", "<Mindex>",
                   "<Identification>%s</Identification>" % escape(numero), "</Mindex>",
                   "<Diagnostic>", "<Etat>R</Etat>"]
        if cause:
            lignes.append("<Cause>%s</Cause>" % escape(cause))
        if libelle:
            lignes.append("<Libelle>%s</Libelle>" % escape(libelle))
        lignes += ["</Diagnostic>", "</DiagDocument>"]
    lignes += ["</DiagEntete>", "</ARL>"]
    return "\r\n".join(lignes).encode("iso-8859-1")


def entete(a, adresse):
    lignes = ['<?xml version="1.0" encoding="ISO-8859-1"?>', '<Entete Nature="ENTARLSCANORDO">',
              "<Emetteur><Identite>%s</Identite></Emetteur>" % escape(a.emetteur),
              "<Recepteur><Identite>%s</Identite></Recepteur>" % escape(a.recepteur),
              "<Document>", "<Lien>", "<Adresse>%s</Adresse>" % escape(adresse),
              "</Lien>", "</Document>", "</Entete>"]
    return "\r\n".join(lignes).encode("iso-8859-1")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("archive")
    p.add_argument("--identification", required=True)
    p.add_argument("--etat", default="A")
    p.add_argument("--cause", default="")
    p.add_argument("--libelle", default="")
    p.add_argument("--dossier", action="append", default=[])
    p.add_argument("--emetteur", default="CPAM 01")
    p.add_argument("--recepteur", default="")
    p.add_argument("--adresse", default="ARL-0001.xml")
    p.add_argument("--hostile", choices=["dotdot", "absolu", "lien", "adresse"])
    a = p.parse_args()
    adresse = "../vol.xml" if a.hostile == "adresse" else a.adresse
    with zipfile.ZipFile(a.archive, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("E-ENTARLSCANORDO-0001.xml", entete(a, adresse))
        z.writestr(a.adresse if a.hostile != "adresse" else "vol.xml", document(a))
        if a.hostile == "dotdot":
            z.writestr("../x", b"hors du dossier")
        elif a.hostile == "absolu":
            info = zipfile.ZipInfo("/abs")
            z.writestr(info, b"absolu")
        elif a.hostile == "lien":
            info = zipfile.ZipInfo("lien")
            info.create_system = 3
            info.external_attr = (stat.S_IFLNK | 0o777) << 16
            z.writestr(info, b"/etc/passwd")
    return 0


if __name__ == "__main__":
    sys.exit(main())
