"""Reads back the online rights state of Patient.par as a host reads the patient flux: the
selected beneficiary's ADR keys and the supporting document the rights result gave.

Usage: lire_adri_resultat.py PATIENT_PAR
"""
import configparser
import re
import sys

patient = configparser.RawConfigParser(strict=False, interpolation=None)
patient.optionxform = str
patient.read(sys.argv[1], encoding="cp1252")
beneficiaire = patient["Bénéficiaire"] if patient.has_section("Bénéficiaire") else {}
oska = patient["OSKA"] if patient.has_section("OSKA") else {}


def valeur(section, cle):
    return section.get(cle, "<absente>")


date_heure = valeur(beneficiaire, "ADR_DateTime")
print("ADR_AMO=" + valeur(beneficiaire, "ADR_AMO"))
print("ADR_DateTime=" + ("14 chiffres" if re.fullmatch(r"\d{14}", date_heure) else date_heure))
print("ADR_DateRef=" + valeur(beneficiaire, "ADR_DateRef"))
print("Nature_piece_justificative=" + valeur(oska, "Nature_pièce_justificative"))
