"""Reads back what the online rights request left, for the end-to-end test of a card read:
the beneficiary's online rights keys in Patient.par and the day's statistics CSV file.

Usage: lire_adri_carte.py PATIENT_PAR STATISTIQUES_CSV
"""
import configparser
import csv
import re
import sys

patient = configparser.RawConfigParser(strict=False, interpolation=None)
patient.optionxform = str
patient.read(sys.argv[1], encoding="cp1252")
beneficiaire = patient["Bénéficiaire"]
print("ADR_DateRef=" + beneficiaire.get("ADR_DateRef", "<absente>"))
date_heure = beneficiaire.get("ADR_DateTime", "")
print("ADR_DateTime=" + ("14 chiffres" if re.fullmatch(r"\d{14}", date_heure) else repr(date_heure)))
print("ADR_AMO=" + beneficiaire.get("ADR_AMO", "<absente>"))
print("Rang_gemellaire=" + beneficiaire.get("Rang_gémellaire", "<absente>"))

with open(sys.argv[2], encoding="cp1252", newline="") as f:
    lignes = list(csv.reader(f, delimiter=";"))
print("colonnes=%d lignes=%d identifiant=%s" % (len(lignes[0]), len(lignes) - 1,
                                                 lignes[1][0] if len(lignes) > 1 else ""))
