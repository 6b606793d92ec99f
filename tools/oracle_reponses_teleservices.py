#!/usr/bin/python3
"""Reads a teleservice answer with lxml, by local names (prefixes and namespaces ignored), and
prints in Windows-1252 the lines that the answer decoder must give for it: its section headers
and key lines in order (the duration lines "reason,criteria,Nj" for the work-stoppage notice).

Written from the answers' structure, element by element, apart from the decoder (which records
events and looks values up by path and position): the tests compare the two.

    oracle_reponses_teleservices.py <answer.xml>...

With several answers, each one's lines are followed by a line holding a form feed alone.
"""
import sys

from lxml import etree


def enfants(e, nom):
    return [c for c in e if isinstance(c.tag, str) and etree.QName(c).localname == nom]


def enfant(e, nom):
    if e is None:
        return None
    c = enfants(e, nom)
    return c[0] if c else None


def chemin(e, *noms):
    for n in noms:
        e = enfant(e, n)
        if e is None:
            return None
    return e


def texte(e):
    return None if e is None else (e.text or "").lstrip(" \r\n")


def val(e, *noms):
    return texte(chemin(e, *noms))


def iso(v):
    return "" if v is None or len(v) < 10 else f"{v[8:10]}/{v[5:7]}/{v[0:4]}"


def s(v):
    """A value as the decoder writes it on one line: CR, LF and NUL become blanks."""
    v = "" if v is None else v
    return v.replace("\r", " ").replace("\n", " ").replace("\0", " ")


# ------------------------------------------------------------------------------------------------


def historique(corps, lignes):
    r = enfant(corps, "CURMED")
    d = val(r, "Date")
    if enfant(r, "Date") is not None:
        lignes += ["[HR]", "DateConsultation=" + iso(d)]
    for ctx in enfants(r, "ContexteMA"):
        cc = (val(ctx, "Nature") or "")[:2]
        lignes += [f"[Nature_{cc}]", f"CodeNature={cc}"]
        i = 1
        for h in enfants(ctx, "Hospitalisation"):
            lignes.append(f"[Nature_{cc}_{i}]")
            i += 1
            if enfant(h, "Debut") is not None:
                lignes.append("DateDebut=" + iso(val(h, "Debut")))
            if enfant(h, "Fin") is not None:
                lignes.append("DateFin=" + iso(val(h, "Fin")))
        for ex in enfants(ctx, "Execution"):
            pfs = enfants(ex, "PrestationFacturee")
            afs = enfants(ex, "ActeFacture")
            for item in pfs + afs:
                if enfant(item, "Date") is None:
                    continue
                lignes += [f"[Nature_{cc}_{i}]", "Date=" + iso(val(item, "Date")),
                           "Risque=" + s(val(item, "Risque"))]
                i += 1
                if enfant(item, "Exoneration") is not None:
                    lignes.append("Exoneration=" + s(val(item, "Exoneration")))
            for pf in pfs:
                n = enfant(pf, "Nature")
                if chemin(n, "Code") is not None:
                    lignes += ["Code=" + s(n.get("L")), "CodeAffine=" + s(val(n, "Code"))]
            for pf in pfs:
                if enfant(pf, "Coefficient") is not None:
                    lignes.append("Coefficient=" + s(val(pf, "Coefficient")))
            for pf in pfs:
                if chemin(pf, "Nature", "Libelle") is not None:
                    lignes.append("Libelle=" + s(val(pf, "Nature", "Libelle")))
            for af in afs:
                a = enfant(af, "Acte")
                if chemin(a, "Code") is not None:
                    lignes += ["Code=" + s(a.get("L")), "CodeAffine=" + s(val(a, "Code"))]
                    if enfant(a, "Libelle") is not None:
                        lignes.append("Libelle=" + s(val(a, "Libelle")))
            j = 1
            for pf in pfs:
                detail = enfant(pf, "DetailDePrestation")
                for dl in enfants(detail, "Delivre") if detail is not None else []:
                    lignes += [f"Code_{j}=" + s(dl.get("L")), f"CodeAffine_{j}=" + s(val(dl, "Code"))]
                    if enfant(dl, "Libelle") is not None:
                        lignes.append(f"Libelle_{j}=" + s(val(dl, "Libelle")))
                    j += 1
            for pf in pfs:
                q = chemin(pf, "DetailDePrestation", "Quantite")
                if q is not None:
                    lignes.append("Quantite=" + s(texte(q)))
            for cadre in enfants(ex, "Cadre"):
                if cc == "CP":
                    lignes += ["Code=" + s(cadre.get("L")), "CodeAffine=" + s(val(cadre, "Code"))]
                    if enfant(cadre, "Libelle") is not None:
                        lignes.append("Libelle=" + s(val(cadre, "Libelle")))
                else:
                    lignes[-1] += " [Cadre " + s(cadre.get("L")) + "]"
            for ap in [chemin(x, "AttributProf") for x in enfants(ex, "Executant")]:
                if ap is not None:
                    lignes.append("Executant=" + s(val(ap, "Libelle")))


def nir(b, nom):
    return s(val(b, nom, "Num")) + "-" + s(val(b, nom, "Cle"))


def info_mt(corps, lignes):
    b = enfant(corps, "BENEFICIAIRE")
    imt = enfant(b, "IMT")
    if chemin(corps, "MESSAGE", "Code") is not None:
        t = val(corps, "Temps") or ""
        lignes += ["[MT]", f"Reponse={s(val(corps, 'MESSAGE', 'Libelle'))} ({s(val(corps, 'MESSAGE', 'Code'))})",
                   "Date_reponse=" + iso(t), "Heure_reponse=" + t[11:19]]
        if val(b, "Nir", "Num"):
            lignes.append("NIR_certifie=" + nir(b, "Nir"))
        if chemin(b, "NirOD", "Num") is not None:
            lignes.append("NIR_assure=" + nir(b, "NirOD"))
        if enfant(b, "DateNai") is not None:
            lignes += ["Date_naissance=" + iso(val(b, "DateNai")), "Rang_naissance=" + s(val(b, "RangNai"))]
    if enfant(imt, "NomUsage") is None:
        return
    lignes += ["Nom=" + s(val(imt, "NomUsage")), "Prenom=" + s(val(imt, "Prenom"))]
    for ident in enfants(imt, "Identifiant"):
        if not texte(ident):
            break
        lignes.append(f"Identifiant_{ident.get('R')}={texte(ident)}")
    a = enfant(imt, "Adresse")
    if enfant(a, "commune") is not None:
        rue = s(val(a, "numeroVoie"))
        if enfant(a, "indiceRepetition") is not None:
            rue += " " + s(val(a, "indiceRepetition"))
        rue += " " + s(val(a, "typeVoie")) + " " + s(val(a, "nomVoie"))
        debut = s(val(a, "complement")) + "\\" if enfant(a, "complement") is not None else ""
        lignes.append("Adresse=" + debut + "\\".join([rue, s(val(a, "codePostal")), s(val(a, "commune")),
                                                      s(val(a, "codePays"))]))
    naissance, assure = val(b, "DateNai"), val(b, "NirOD", "Num")
    if naissance is not None and assure is not None:
        lignes.append(f"Cle_patient={naissance[0:4]}{naissance[5:7]}{naissance[8:10]}/{s(val(b, 'RangNai'))}/{assure}")


def liste_ald(corps, lignes):
    r = enfant(corps, "response")
    b = enfant(r, "BENEFICIAIRE")
    if chemin(r, "CR", "Code") is not None:
        lignes += ["[ALD]", f"Reponse={s(val(r, 'CR', 'Libelle'))} ({s(val(r, 'CR', 'Code'))})"]
    if enfant(b, "DateNai") is not None:
        lignes += ["Date_naissance=" + iso(val(b, "DateNai")), "Rang_naissance=" + s(val(b, "Rang"))]
    if val(b, "Nir", "Num"):
        lignes.append("NIR_certifie=" + nir(b, "Nir"))
    if chemin(b, "NirOD", "Num") is not None:
        lignes.append("NIR_assure=" + nir(b, "NirOD"))
    ald = enfants(b, "ALD") if b is not None else []
    if not ald:
        return
    lignes.append("Code=" + "+".join(s(val(a, "Code")) for a in ald))
    lignes.append("Libelle=" + "+".join(s(val(a, "Libelle")) for a in ald))
    lignes.append("CIM10=" + "+".join(s(val(a, "CIM", "Code")) for a in ald))
    lignes.append("Etat=" + "+".join(s(val(a, "Etat")) for a in ald))
    lignes.append("Date_fin=" + "+".join(iso(val(a, "DateFin")) if enfant(a, "DateFin") is not None
                                         else "Sans date" for a in ald))


def droits(corps, lignes):
    b = enfant(corps, "BeneficiaireDeSoins")
    def k(nom, v):
        lignes.append(f"{nom}={v}")
    if enfant(corps, "DatedelaReponse") is not None:
        lignes.append("[TLSi]")
        k("Date", iso(val(corps, "DatedelaReponse")))
        k("Statut", s(val(corps, "CompteRendu", "CodeduDiagnostic")))
    noms = [enfant(b, n) is not None for n in ("NomUsuel", "NomdeFamille", "Prenom")]
    if any(noms):
        lignes.append("[Bénéficiaire]")
    if noms[0]:
        k("Nom", s(val(b, "NomUsuel")))
        if noms[1]:
            k("Nom_naissance", s(val(b, "NomdeFamille")))
    elif noms[1]:
        k("Nom", s(val(b, "NomdeFamille")))
    if noms[2]:
        k("Prénom", s(val(b, "Prenom")))
    if chemin(b, "NIRcertifie", "Num") is not None:
        k("Numéro_individuel", s(val(b, "NIRcertifie", "Num")))
        k("Clé_individuel", s(val(b, "NIRcertifie", "Cle")))
    amo = enfant(b, "SituationAdministrativeAMO")
    if enfant(b, "DatedeNaissance") is not None:
        k("Date_de_naissance", iso(val(b, "DatedeNaissance")))
        k("Rang_gémellaire", s(val(amo, "RangDeNaissance")))
    if enfant(b, "Adresseligne3") is not None:
        k("Adresse", "\\".join(s(val(b, f"Adresseligne{n}")) for n in range(2, 7)))
    if enfant(amo, "CodeQualite") is not None:
        k("Code_qualité", s(val(amo, "CodeQualite")).rjust(2, "0"))
    mt = val(amo, "CodeExistenceDeclarationdeMTt")
    if mt and mt[0] in "01":
        k("MT", "O" if mt[0] == "0" else "N")
    sp = enfant(b, "SituationParticuliere")
    for nom, cle, forme in (("CodeSituationParticuliere", "Code_serviceAMO", s),
                            ("DatedeDebutdelaSituationParticuliere", "Période_serviceAMO_1", iso),
                            ("DatedeFindelaSituationParticuliere", "Période_serviceAMO_2", iso)):
        if enfant(sp, nom) is not None:
            k(cle, forme(val(sp, nom)))
    droits_amo = enfants(b, "PeriodesDroitsAMO")
    for nom, cle in (("DatedeDebutdeDroitsAMO", "Début_AMO"), ("DatedeFindeDroitsAMO", "Fin_AMO")):
        dates = [iso(texte(d)) for p in droits_amo for d in enfants(p, nom)]
        if dates:
            k(cle, "+".join(dates))
    couvertures = enfants(b, "PeriodesDeCodeCouverture")
    if couvertures:
        k("Codes_couverture", "+".join(s(val(c, "CodeALD")) + s(val(c, "CodeSituation")) for c in couvertures))
        for nom, cle in (("DatedeDebutdeCouverture", "Périodes_AMO_1"), ("DatedeFindeCouverture", "Périodes_AMO_2")):
            k(cle, "+".join("".join(iso(texte(d)) for d in enfants(c, nom)) or "Néant" for c in couvertures))
    assure = enfant(b, "Assure")
    if chemin(assure, "NIRassure", "Num") is not None:
        lignes.append("[Assuré]")
        k("Numéro", s(val(assure, "NIRassure", "Num")))
        k("Clé", s(val(assure, "NIRassure", "Cle")))
    org = enfant(assure, "OrganismeAMO")
    if enfant(org, "CodeRegime") is not None:
        lignes.append("[Médico_administratif]")
        k("Code_régime", s(val(org, "CodeRegime")))
        k("Caisse_gestionnaire", s(val(org, "CodeCaisseGestionnaire")))
        k("Centre_gestionnaire", s(val(org, "CodeCentreGestionnaire")))
        k("Code_gestion", s(val(assure, "CodeGestionAMassure")))
    if enfant(org, "CodePresentationSupportAMO") is not None:
        lignes.append("[OSKA]")
        k("Nature_pièce_justificative", s(val(org, "CodePresentationSupportAMO")))
    at = enfant(b, "AccidentDeTravailParDefaut")
    if enfant(at, "CodeRegime") is not None:
        lignes.append("[AT]")
        k("Organisme_0", "".join(s(val(at, n)) for n in ("CodeRegime", "CodeCaisseGestionnaire",
                                                          "CodeCentreGestionnaire")))
    declares = enfants(b, "AccidentDeTravailDeclare")
    for n, d in enumerate([d for d in declares if enfant(d, "IdentifiantAT") is not None], 1):
        k(f"Identifiant_{n}", s(val(d, "IdentifiantAT")))
    for n, o in enumerate([o for d in declares for o in enfants(d, "OrganismeAMO")], 1):
        k(f"Organisme_{n}", "".join(s(val(o, x)) for x in ("CodeRegime", "CodeCaisseGestionnaire",
                                                            "CodeCentreGestionnaire")))
    oc = enfant(b, "OrganismeComplementaire")
    if enfant(oc, "CodeSupportComplementaire") is not None:
        lignes.append("[AMC]")
        k("Nature_support", s(val(oc, "CodeSupportComplementaire")))
        mode = val(oc, "CodeModedeGestionComplementaire")
        k("Gestion", "U" if mode is None else mode[1:])
    g = enfant(oc, "ContratComplementaireEnGU")
    if enfant(g, "IdentifiantdeOrganismecomplementaireGU") is not None:
        k("Mutuelle", s(val(g, "IdentifiantdeOrganismecomplementaireGU")))
        k("Type_service", s(val(g, "TypedeServiceAssocieContratenGU")))
        k("Organisme", s(val(g, "IdentifiantdeOrganismeComplementaire")))
        k("Garanties_effectives", s(val(g, "CodeGarantiesEffectives")))
        if enfant(g, "CodeIndicateurdetraitementenGU") is not None:
            k("Traitement", s(val(g, "CodeIndicateurdetraitementenGU")).rjust(2, "0"))
        if enfant(g, "CodeAiguillageSTSenGU") is not None:
            k("Aiguillage_ZUV", s(val(g, "CodeAiguillageSTSenGU")))
        if chemin(g, "PeriodesDeDroitsEnGU", "DatedeDebutdesdroitsGU") is not None:
            k("Date1", iso(val(g, "PeriodesDeDroitsEnGU", "DatedeDebutdesdroitsGU")))
        if chemin(g, "PeriodesDeDroitsEnGU", "DatedeFindesdroitsGU") is not None:
            k("Date2", iso(val(g, "PeriodesDeDroitsEnGU", "DatedeFindesdroitsGU")))
        f = chemin(g, "GarantiesComplementairesEnGU", "CodeGarantiesComplementairesenGU")
        if f is not None:
            k("Formules_ZUV", s(texte(f)))


def identite(corps, lignes):
    if chemin(corps, "CR", "CodeCR") is None:
        return
    ind = enfant(corps, "INDIVIDU")
    act = enfant(ind, "INSACTIF")
    tiq = enfant(ind, "TIQ")
    lignes += ["[INS]", "Reponse=" + s(val(corps, "CR", "LibelleCR")), "Code=" + s(val(corps, "CR", "CodeCR"))]
    if val(act, "IdIndividu", "NumIdentifiant"):
        lignes.append(f"INS={s(val(act, 'IdIndividu', 'NumIdentifiant'))}-{s(val(act, 'IdIndividu', 'Cle'))}")
    if enfant(act, "OID") is not None:
        lignes.append("OID=" + s(val(act, "OID")))
    lignes += ["Date_deb=" + iso(val(act, "DateDeb")), "Date_fin=" + iso(val(act, "DateFin"))]
    histo = [enfant(h, "IdIndividu") for h in enfants(ind, "INSHISTO")]
    if histo:
        lignes.append("INShisto=" + "+".join(f"{s(val(h, 'NumIdentifiant'))}-{s(val(h, 'Cle'))}" for h in histo))
    if enfant(tiq, "NomNaissance") is not None:
        lignes += ["Nom=" + s(val(tiq, "NomNaissance")), "Prenom=" + s(val(tiq, "Prenom"))]
        if enfant(tiq, "ListePrenom") is not None:
            lignes.append("Prenoms=" + s(val(tiq, "ListePrenom")))
    if enfant(tiq, "Sexe") is not None:
        lignes.append("Sexe=" + s(val(tiq, "Sexe")))
    if enfant(tiq, "DateNaissance") is not None:
        lignes += ["Date_naissance=" + iso(val(tiq, "DateNaissance")), "Lieu_naissance=" + s(val(tiq, "LieuNaissance"))]


def durees(corps, lignes):
    retour = enfant(corps, "GetDureesIndicativesReturn")
    for motif in enfants(retour, "MotifDureesIndicatives"):
        ident = (val(motif, "Identification") or "")[:8]

        def niveau(parent, textes, profondeur):
            if profondeur > 4:
                return
            for externe in enfants(parent, "Critere"):
                for c in enfants(externe, "Critere"):
                    t = textes + [s(val(c, "Text"))]
                    for d in enfants(c, "DureeIndicative"):
                        for duree in enfants(d, "Duree"):
                            lignes.append(f"{ident},{'/'.join(t)},{texte(duree)}j")
                    niveau(c, t, profondeur + 1)

        niveau(motif, [], 1)


def feuilles_soins(corps, lignes):
    f = enfant(corps, "FEUILLEDESOINS")
    recevable = enfant(f, "DateAppelRecevabilite") is not None
    if chemin(f, "DIAGNOSTIC", "Code") is not None:
        lignes += ["[SEFi]", "Erreur=" + s(val(f, "DIAGNOSTIC", "Code"))]
    if recevable:
        lignes += ["[SEFi]", "Date_recevabilite=" + s(val(f, "DateAppelRecevabilite"))]
    c = enfant(f, "COUVERTUREAMO")
    if enfant(c, "GrandRegime") is not None:
        lignes += ["Code_régime=" + s(val(c, "GrandRegime")), "Caisse_gestionnaire=" + s(val(c, "CaisseGestionnaire")),
                   "Centre_gestionnaire=" + s(val(c, "CentreGestionnaire"))]
    prestations = enfants(enfant(f, "SEANCE"), "PRESTATION") if enfant(f, "SEANCE") is not None else []
    if prestations:
        if not recevable:
            lignes.append("[SEFi]")
        for cle, noms in (("Date", ["Date"]), ("Code", ["Code"]), ("Montant_honoraires", ["MntFacture"]),
                          ("PU", ["DETAILPRESTATION", "ELEMENTSTARIFAIRES", "PU"]),
                          ("Base_remboursement", ["DETAILPRESTATION", "ELEMENTSTARIFAIRES", "BaseRemboursement"]),
                          ("Nature_assurance", ["CONDITIONDEREMBOURSEMENTAMO", "NatureAssurance"]),
                          ("Taux", ["CONDITIONDEREMBOURSEMENTAMO", "Taux"]),
                          ("Montant_remboursable_AMO", ["CONDITIONDEREMBOURSEMENTAMO", "MntRemboursable"]),
                          ("Montant_remboursable_AMC", ["CONDITIONDEREMBOURSEMENTAMC", "MntRemboursable"])):
            lignes.append(cle + "=" + "+".join(s(val(p, *noms)) if chemin(p, *noms) is not None else ""
                                               for p in prestations))
    e = chemin(corps, "ENVELOPPETECHNIQUE", "IDEmpreinte")
    if e is not None:
        lignes.append("Empreinte=" + s(texte(e)))


def faute(corps, lignes):
    code = chemin(corps, "Code", "Subcode", "Value")
    sous_code = "" if code is None else texte(code).split(":")[-1]
    erreur = chemin(corps, "Detail", "Erreur")
    lignes += ["[TLSi]", "Erreur=" + sous_code, "Raison=" + s(val(corps, "Reason", "Text")),
               f"Detail={'' if erreur is None else s(erreur.get('code'))} ({s(texte(erreur))})"]


FAMILLES = {
    "ConsulterHistoriqueResponse": historique,
    "SI_INFOMT": info_mt,
    "listerResponse": liste_ald,
    "Reponse": droits,
    "RESULTAT": identite,
    "GetDureesIndicativesResponse": durees,
    "SE_RepSEFIControlerTarifer": feuilles_soins,
    "Fault": faute,
}


def lignes_de(fichier):
    arbre = etree.parse(fichier, etree.XMLParser(huge_tree=True))
    corps = enfant(arbre.getroot(), "Body")
    lignes = []
    for reponse in corps:
        if isinstance(reponse.tag, str):
            FAMILLES[etree.QName(reponse).localname](reponse, lignes)
    return "".join(l + "\n" for l in lignes)


def main():
    fichiers = sys.argv[1:]
    sortie = [lignes_de(f) for f in fichiers]
    texte = sortie[0] if len(sortie) == 1 else "".join(t + "\f\n" for t in sortie)
    sys.stdout.buffer.write(texte.encode("cp1252"))


if __name__ == "__main__":
    main()
