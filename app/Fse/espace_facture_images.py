#!/usr/bin/env python3
"""Builds plain invoice workspace images of every version from the written layout, for the
workspace tests, without the program's own reader or writer.

Usage: espace_facture_images.py <folder> <version>...
Writes for each version <folder>/image_<version>.inf (plain stream) and
<folder>/attendu_<version>.txt: one line per workspace field, "<record>.<field>=<text the
workspace must hold after the read>".
"""
import struct
import sys

# The workspace: record, field, width, kind ('i' a 32-bit state, 't' a text).
ESPACE = [
    ("ps", "etat", 4, "i"), ("ps", "nom", 32, "t"), ("ps", "prenom", 32, "t"),
    ("ps", "civilite", 24, "t"), ("ps", "num", 16, "t"), ("ps", "specialite", 128, "t"),
    ("ps", "codeConv", 64, "t"), ("ps", "codeZoneTarif", 16, "t"), ("ps", "codeZoneIK", 32, "t"),
    ("benef", "etat", 4, "i"), ("benef", "nom", 32, "t"), ("benef", "prenom", 32, "t"),
    ("benef", "adresse", 160, "t"), ("benef", "qualite", 64, "t"), ("benef", "num", 16, "t"),
    ("benef", "NIR_indiv", 16, "t"), ("benef", "date_naissance", 32, "t"),
    ("benef", "droits", 2, "t"), ("benef", "ald", 1, "t"), ("benef", "situation", 5, "t"),
    ("benef", "situation_AMO", 128, "t"), ("benef", "mutuelle", 64, "t"),
    ("benef", "adherent", 32, "t"), ("benef", "idAMC", 32, "t"), ("benef", "adressage", 64, "t"),
    ("benef", "garanties", 16, "t"), ("benef", "formules", 64, "t"),
    ("assu", "etat", 4, "i"), ("assu", "nom", 32, "t"), ("assu", "prenom", 32, "t"),
    ("assu", "qualite", 64, "t"), ("assu", "num", 16, "t"), ("assu", "date_naissance", 32, "t"),
    ("assu", "droits", 2, "t"), ("assu", "regime", 32, "t"), ("assu", "caisse", 16, "t"),
    ("assu", "centre", 16, "t"), ("assu", "organisme", 64, "t"),
    ("fse", "etat", 4, "i"), ("fse", "etat_impression", 4, "i"), ("fse", "doss_num", 16, "t"),
    ("fse", "fact_num", 10, "t"), ("fse", "fact_date", 9, "t"), ("fse", "presc_date", 11, "t"),
    ("fse", "presc_num", 10, "t"), ("fse", "presc_spe", 3, "t"), ("fse", "code_TP_O", 1, "t"),
    ("fse", "code_TP_C", 1, "t"), ("fse", "code_assurance", 1, "t"), ("fse", "acc_date", 9, "t"),
    ("fse", "num", 1400, "t"), ("fse", "dates", 4000, "t"), ("fse", "actes", 4000, "t"),
    ("fse", "codes", 8000, "t"), ("fse", "type_num", 1, "t"), ("fse", "num_dent", 1600, "t"),
    ("fse", "rmo", 1200, "t"), ("fse", "ald", 800, "t"), ("fse", "qualif_d", 1200, "t"),
    ("fse", "renouvt", 1600, "t"), ("fse", "psexec_num", 4000, "t"), ("fse", "hono", 2000, "t"),
    ("fse", "taux", 1600, "t"), ("fse", "exo", 1200, "t"),
    ("mt", "top_MT", 1, "t"), ("mt", "code_PdS", 3, "t"), ("mt", "nom", 32, "t"),
    ("mt", "prenom", 32, "t"),
    ("hon", "montant", 16, "t"), ("hon", "remb_AMO", 16, "t"), ("hon", "paye_assu", 16, "t"),
]
LARGEUR = {f"{r}.{c}": l for r, c, l, _ in ESPACE}
SORTE = {f"{r}.{c}": s for r, c, _, s in ESPACE}
SAUT = "<saut>"


def disposition(version):
    """[(field, stored width)] of a version, as the versions table describes it."""
    d = [(f"{r}.{c}", l) for r, c, l, _ in ESPACE]

    def sans(d, *noms):
        return [x for x in d if x[0] not in noms]

    def larg(d, **l):
        return [(n, l.get(n.split(".")[1] if n.startswith("fse.") else n, w)) for n, w in d]

    def benef(d, champs):
        avant = [x for x in d if not x[0].startswith("benef.")]
        i = next(k for k, x in enumerate(avant) if x[0].startswith("assu."))
        return avant[:i] + champs + avant[i:]

    petites = dict(num=800, dates=2200, actes=1600, codes=3600, num_dent=800, rmo=600, ald=400,
                   qualif_d=600, renouvt=800, psexec_num=1800, hono=1024, taux=800, exo=600)
    if version == "1.54.00":
        return d
    if version == "1.52.00":
        return larg(d, **petites)
    if version == "1.48.00":
        return larg(d, **dict(petites, hono=800))
    v144 = sans(d, "fse.exo", "mt.top_MT", "mt.code_PdS", "mt.nom", "mt.prenom")
    if version == "1.44.00":
        return v144
    b = lambda *n: [(f"benef.{x}", LARGEUR[f"benef.{x}"]) for x in n]
    if version == "1.41.00":
        return benef(v144, b("etat", "nom", "prenom", "adresse", "qualite", "num", "NIR_indiv",
                             "date_naissance", "droits", "mutuelle", "adherent", "idAMC",
                             "adressage", "garanties", "formules", "ald", "situation"))
    b140 = b("etat", "nom", "prenom", "adresse", "qualite", "num", "date_naissance", "droits",
             "mutuelle", "ald", "situation")
    if version == "1.40.00":
        b140 = [(n, 24 if n == "benef.mutuelle" else w) for n, w in b140]
        return sans(benef(v144, b140), "fse.codes")
    v13103 = sans(benef(v144, b140), "fse.codes")
    i = next(k for k, x in enumerate(v13103) if x[0] == "fse.taux")
    v13103.insert(i + 1, (SAUT, 1))
    if version == "1.31.03":
        return v13103
    if version == "1.31.02":
        return [(n, 10 if n == "fse.doss_num" else w) for n, w in v13103]
    v13101 = sans(v13103, "fse.doss_num", "fse.presc_date", "fse.hono")
    if version == "1.31.01":
        return v13101
    v13100 = sans(v13101, "fse.presc_num", "fse.presc_spe", "fse.code_assurance", "fse.type_num",
                  "fse.renouvt", "fse.psexec_num")
    return larg(v13100, fact_num=5, num=128, dates=256, actes=256, num_dent=128, rmo=128,
                ald=128, qualif_d=128, taux=256)


def texte(nom, largeur):
    """A recognisable text filling the stored width (a terminator kept when the width allows)."""
    utile = largeur - 1 if largeur > 1 else 1
    return (nom.replace(".", "_") + "+" * largeur)[:utile].encode("ascii")


def image(dossier, version):
    flux = version.encode("ascii") + b"\0"
    attendu = {n: "" for n in LARGEUR}
    for nom, largeur in disposition(version):
        if nom == SAUT:
            flux += b"\xAA"
            continue
        if SORTE[nom] == "i":
            flux += struct.pack("<i", 7)
            continue
        t = texte(nom, largeur)
        flux += t + b"\0" * (largeur - len(t))
        w = LARGEUR[nom]
        attendu[nom] = t[: (w - 1 if w > 1 else 1)].decode("ascii")
    for etat in ("ps.etat", "benef.etat", "assu.etat"):
        attendu[etat] = "2"
    attendu["fse.etat"] = "1"
    attendu["fse.etat_impression"] = "0"
    with open(f"{dossier}/image_{version}.inf", "wb") as f:
        f.write(flux)
    with open(f"{dossier}/attendu_{version}.txt", "w", encoding="ascii") as f:
        for n in LARGEUR:
            f.write(f"{n}={attendu[n]}\n")


def main():
    for version in sys.argv[2:]:
        image(sys.argv[1], version)


if __name__ == "__main__":
    main()
