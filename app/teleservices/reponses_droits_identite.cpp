// Rights acquisition and identity answers: the online rights of a patient (Reponse, ADRi),
// written as a patient file in profile format (sections TLSi, Bénéficiaire, Assuré,
// Médico_administratif, OSKA, AT, AMC, key lines "key=value" each ended by a line break), and
// the national health identifier (RESULTAT, INSi), written as sentences and section INS.
//
// These lines become OB.par and Patient_INS.par: every value goes through the writer's
// clean-up, so a value can never end its line and start a key or a section of its own.
#include <string>

#include "cp1252.h"
#include "reponses_lecture.h"

namespace thelvane::teleservices {

using namespace thelvane::cp1252;

namespace {

// Writes two kinds of web service answer as cp1252 text for a patient file: the rights of a
// patient as key lines under sections, and the national identifier first as sentences, then as
// section INS. Each kind has a surveiller function, which appends the XML paths of interest to the
// caller's list, and an ecrire function, which reads those same paths through LectureReponse and
// writes them in a fixed order. A path must therefore stand on both sides. Most items are tested
// for presence first. LectureReponse carries the output and a current scope, which the coverage
// periods set and then reset.
const std::string A = "Envelope|Body|Reponse|";
// Each prefix extends an earlier one and is built at start-up in order of definition, so it must
// stay below the one it uses. The closing '|' lets a leaf name be appended directly.
const std::string B = A + "BeneficiaireDeSoins|";
const std::string AMO = B + "SituationAdministrativeAMO|";
const std::string SP = B + "SituationParticuliere|";
const std::string CC = B + "PeriodesDeCodeCouverture|";
// The organisation under this prefix is written as Organisme_0; those of ATD below are numbered
// from 1.
const std::string AT = B + "AccidentDeTravailParDefaut|";
const std::string ATD = B + "AccidentDeTravailDeclare|";
const std::string OC = B + "OrganismeComplementaire|";
const std::string G = OC + "ContratComplementaireEnGU|";
const std::string R = "Envelope|Body|RESULTAT|";
const std::string INS = R + "INDIVIDU|INSACTIF|";
const std::string HISTO = R + "INDIVIDU|INSHISTO|IdIndividu|";
const std::string TIQ = R + "INDIVIDU|TIQ|";

// The national identifier of a patient whose identity is not yet final.
constexpr std::string_view kOidNia = "1.2.250.1.213.1.4.9";

// "key=value\n" with the value as `ecrire` writes it.
template <class F>
void cle(LectureReponse& l, std::string_view nom, F&& ecrire) {
  l.texte(nom);
  l.texte("=");
  ecrire();
  l.texte("\n");
}

void cle_brute(LectureReponse& l, std::string_view nom, const char* v) {
  cle(l, nom, [&] { l.brut(v); });
}
void cle_pliee(LectureReponse& l, std::string_view nom, const char* v) {
  cle(l, nom, [&] { l.plie(v); });
}
void cle_date(LectureReponse& l, std::string_view nom, const char* v) {
  cle(l, nom, [&] { l.iso(v); });
}

// A code written on two characters at least ("1" gives "01").
std::string deux_chiffres(const char* v) {
  // A null pointer becomes an empty string first, since building a std::string from null is
  // undefined. A value of two characters or more, such as "12", comes back unchanged.
  std::string s = v ? v : "";
  return s.size() < 2 ? "0" + s : s;
}

// Every value of a path as dates joined by '+'.
void dates_jointes(LectureReponse& l, const std::string& chemin) {
  // Ranks start at 1. The '+' goes before each date but the first, so three values give d1+d2+d3
  // with no trailing sign, and a count of zero writes nothing.
  const int32_t n = l.nombre(chemin);
  for (int32_t k = 1; k <= n; ++k) {
    if (k > 1) l.texte("+");
    l.iso(l.valeur(chemin, k));
  }
}

// For each coverage period (scope of its ALD code), its in-scope dates or "Néant".
void periodes_couverture(LectureReponse& l, int32_t n, const std::string& chemin) {
  for (int32_t m = 1; m <= n; ++m) {
    if (m > 1) l.texte("+");
    // The value itself is dropped: the read selects the element whose scope entrer_portee then
    // enters, so the two calls must stay together and in this order.
    l.valeur(CC + "CodeALD", m);
    l.entrer_portee();
    bool vue = false;
    const auto [premier, dernier] = l.plage_dans_portee(chemin);
    // The range only bounds the search. A rank inside it can still give null, so each one is
    // tested, and vue is set by a real date alone.
    for (int32_t k = premier; k <= dernier; ++k)
      if (const char* d = l.dans_portee(chemin, k)) {
        vue = true;
        l.iso(d);
      }
    // The filler keeps the place of a period without a date: with three periods, the second having
    // no end date, the value reads d1+Néant+d3 and still lines up with Codes_couverture.
    if (!vue) l.texte("Néant"_w1252);
  }
  // Drops the scope of the last period, so that the caller's later reads do not start from it.
  l.initialiser_portee();
}

void ecrire_beneficiaire(LectureReponse& l) {
  if (l.present(B + "NomUsuel") || l.present(B + "NomdeFamille") || l.present(B + "Prenom"))
    l.texte("[Bénéficiaire]\n"_w1252);
  // The usual name takes the key Nom and sends the family name to Nom_naissance. Without a usual
  // name, the family name becomes Nom and Nom_naissance is not written.
  if (l.present(B + "NomUsuel")) {
    cle_pliee(l, "Nom", l.valeur(B + "NomUsuel"));
    if (l.present(B + "NomdeFamille")) cle_pliee(l, "Nom_naissance", l.valeur(B + "NomdeFamille"));
  } else if (l.present(B + "NomdeFamille")) {
    cle_pliee(l, "Nom", l.valeur(B + "NomdeFamille"));
  }
  if (l.present(B + "Prenom")) cle_pliee(l, "Prénom"_w1252, l.valeur(B + "Prenom"));
  // The number alone decides for both lines; its check key is not tested separately.
  if (l.present(B + "NIRcertifie|Num")) {
    cle_brute(l, "Numéro_individuel"_w1252, l.valeur(B + "NIRcertifie|Num"));
    cle_brute(l, "Clé_individuel"_w1252, l.valeur(B + "NIRcertifie|Cle"));
  }
  // The birth rank comes from the AMO branch, yet it is written only together with the birth date.
  if (l.present(B + "DatedeNaissance")) {
    cle_date(l, "Date_de_naissance", l.valeur(B + "DatedeNaissance"));
    cle_brute(l, "Rang_gémellaire"_w1252, l.valeur(AMO + "RangDeNaissance"));
  }
  if (l.present(B + "Adresseligne3")) {
    cle(l, "Adresse", [&] {
      for (int k = 2; k <= 6; ++k) {
        if (k > 2) l.texte("\\");
        l.plie(l.valeur(B + "Adresseligne" + std::to_string(k)));
      }
    });
  }
  if (l.present(AMO + "CodeQualite"))
    cle_brute(l, "Code_qualité"_w1252, deux_chiffres(l.valeur(AMO + "CodeQualite")).c_str());
  // The letters run against the digits: '0' gives O and '1' gives N. Only the first character
  // counts, and an empty value or another character writes no line.
  if (const char* mt = l.valeur(AMO + "CodeExistenceDeclarationdeMTt")) {
    if (mt[0] == '0') l.texte("MT=O\n");
    if (mt[0] == '1') l.texte("MT=N\n");
  }
  if (l.present(SP + "CodeSituationParticuliere"))
    cle_brute(l, "Code_serviceAMO", l.valeur(SP + "CodeSituationParticuliere"));
  if (l.present(SP + "DatedeDebutdelaSituationParticuliere"))
    cle_date(l, "Période_serviceAMO_1"_w1252, l.valeur(SP + "DatedeDebutdelaSituationParticuliere"));
  if (l.present(SP + "DatedeFindelaSituationParticuliere"))
    cle_date(l, "Période_serviceAMO_2"_w1252, l.valeur(SP + "DatedeFindelaSituationParticuliere"));
  const std::string debutDroits = B + "PeriodesDroitsAMO|DatedeDebutdeDroitsAMO";
  const std::string finDroits = B + "PeriodesDroitsAMO|DatedeFindeDroitsAMO";
  if (l.present(debutDroits)) cle(l, "Début_AMO"_w1252, [&] { dates_jointes(l, debutDroits); });
  if (l.present(finDroits)) cle(l, "Fin_AMO", [&] { dates_jointes(l, finDroits); });
  // The number of CodeSituation values sets the length of all three keys below, so member k of
  // each one is about the same coverage period.
  const int32_t couvertures = l.nombre(CC + "CodeSituation");
  if (couvertures > 0) {
    cle(l, "Codes_couverture", [&] {
      for (int32_t k = 1; k <= couvertures; ++k) {
        if (k > 1) l.texte("+");
        // The two codes of a period are written with nothing between them: an ALD code "1" and a
        // situation "100" give "1100".
        l.brut(l.valeur(CC + "CodeALD", k));
        l.brut(l.valeur(CC + "CodeSituation", k));
      }
    });
    // The start and end dates go through the same function with the same count, so member k of
    // Périodes_AMO_1 pairs with member k of Périodes_AMO_2.
    cle(l, "Périodes_AMO_1"_w1252,
        [&] { periodes_couverture(l, couvertures, CC + "DatedeDebutdeCouverture"); });
    cle(l, "Périodes_AMO_2"_w1252,
        [&] { periodes_couverture(l, couvertures, CC + "DatedeFindeCouverture"); });
  }
}

void ecrire_organismes(LectureReponse& l) {
  if (l.present(B + "Assure|NIRassure|Num")) {
    l.texte("[Assuré]\n"_w1252);
    cle_brute(l, "Numéro"_w1252, l.valeur(B + "Assure|NIRassure|Num"));
    cle_brute(l, "Clé"_w1252, l.valeur(B + "Assure|NIRassure|Cle"));
  }
  // The organisation hangs under the insured person, not under the patient's own AMO branch. The
  // management code further down sits one level higher, directly under Assure, hence its separate
  // prefix.
  const std::string amo = B + "Assure|OrganismeAMO|";
  if (l.present(amo + "CodeRegime")) {
    l.texte("[Médico_administratif]\n"_w1252);
    cle_brute(l, "Code_régime"_w1252, l.valeur(amo + "CodeRegime"));
    cle_brute(l, "Caisse_gestionnaire", l.valeur(amo + "CodeCaisseGestionnaire"));
    cle_brute(l, "Centre_gestionnaire", l.valeur(amo + "CodeCentreGestionnaire"));
    cle_brute(l, "Code_gestion", l.valeur(B + "Assure|CodeGestionAMassure"));
  }
  if (l.present(amo + "CodePresentationSupportAMO")) {
    l.texte("[OSKA]\n");
    cle_brute(l, "Nature_pièce_justificative"_w1252, l.valeur(amo + "CodePresentationSupportAMO"));
  }
  // The three codes are run together as one value. The line is left open here and ended by the
  // line break written after this block.
  if (l.present(AT + "CodeRegime")) {
    l.texte("[AT]\nOrganisme_0=");
    l.brut(l.valeur(AT + "CodeRegime"));
    l.brut(l.valeur(AT + "CodeCaisseGestionnaire"));
    l.brut(l.valeur(AT + "CodeCentreGestionnaire"));
  }
  // Written in each case: it ends the Organisme_0 line when there is one, and otherwise leaves an
  // empty line.
  l.texte("\n");
  // Identifiers and organisations are counted separately, so one list may be longer than the
  // other. Both are numbered from 1, as 0 is taken by the default organisation.
  const int32_t identifiants = l.nombre(ATD + "IdentifiantAT");
  for (int32_t k = 1; k <= identifiants; ++k)
    cle_brute(l, "Identifiant_" + std::to_string(k), l.valeur(ATD + "IdentifiantAT", k));
  // The count follows the scheme code, and the fund and centre codes are read at the same rank k.
  // The line is right only if rank k means the same organisation in all three paths.
  const int32_t organismes = l.nombre(ATD + "OrganismeAMO|CodeRegime");
  for (int32_t k = 1; k <= organismes; ++k)
    cle(l, "Organisme_" + std::to_string(k), [&] {
      l.brut(l.valeur(ATD + "OrganismeAMO|CodeRegime", k));
      l.brut(l.valeur(ATD + "OrganismeAMO|CodeCaisseGestionnaire", k));
      l.brut(l.valeur(ATD + "OrganismeAMO|CodeCentreGestionnaire", k));
    });
  if (l.present(OC + "CodeSupportComplementaire")) {
    l.texte("[AMC]\n");
    cle_brute(l, "Nature_support", l.valeur(OC + "CodeSupportComplementaire"));
    // The first character of the mode is dropped, so "1A" gives "A". An empty value is passed as
    // it is, because stepping past its terminator would read outside the string. A missing mode is
    // written as U.
    if (const char* mode = l.valeur(OC + "CodeModedeGestionComplementaire"))
      cle_brute(l, "Gestion", *mode ? mode + 1 : mode);
    else
      l.texte("Gestion=U\n");
  }
  if (l.present(G + "IdentifiantdeOrganismecomplementaireGU")) {
    cle_brute(l, "Mutuelle", l.valeur(G + "IdentifiantdeOrganismecomplementaireGU"));
    cle_brute(l, "Type_service", l.valeur(G + "TypedeServiceAssocieContratenGU"));
    // This path differs from the one used for Mutuelle by its capital C and the absence of the GU
    // ending. They are two separate elements and must not be merged.
    cle_brute(l, "Organisme", l.valeur(G + "IdentifiantdeOrganismeComplementaire"));
    cle_brute(l, "Garanties_effectives", l.valeur(G + "CodeGarantiesEffectives"));
    // The null test has to come before deux_chiffres, which would turn a missing value into "0".
    // The temporary string lives until the call ends, so its c_str() is valid throughout.
    if (const char* t = l.valeur(G + "CodeIndicateurdetraitementenGU"))
      cle_brute(l, "Traitement", deux_chiffres(t).c_str());
    if (const char* z = l.valeur(G + "CodeAiguillageSTSenGU")) cle_brute(l, "Aiguillage_ZUV", z);
    if (const char* d = l.valeur(G + "PeriodesDeDroitsEnGU|DatedeDebutdesdroitsGU"))
      cle_date(l, "Date1", d);
    if (const char* d = l.valeur(G + "PeriodesDeDroitsEnGU|DatedeFindesdroitsGU"))
      cle_date(l, "Date2", d);
    if (const char* f = l.valeur(G + "GarantiesComplementairesEnGU|CodeGarantiesComplementairesenGU"))
      cle_brute(l, "Formules_ZUV", f);
  }
}

// Historic identifiers "number-key" joined by `separateur`.
void historiques(LectureReponse& l, std::string_view separateur) {
  // The number of identifiers sets the loop, and each key is read at the same rank. Two entries
  // give n1-k1, n2-k2 in the sentence and n1-k1+n2-k2 in the key INShisto.
  const int32_t n = l.nombre(HISTO + "NumIdentifiant");
  for (int32_t k = 1; k <= n; ++k) {
    if (k > 1) l.texte(separateur);
    l.brut(l.valeur(HISTO + "NumIdentifiant", k));
    l.texte("-");
    l.brut(l.valeur(HISTO + "Cle", k));
  }
}

}  // namespace

// Appends to the list without clearing it, so several kinds of answer can share one vector.
void surveiller_droits(std::vector<std::string>& c) {
  for (const char* s : {"DatedelaReponse", "CompteRendu|CodeduDiagnostic"}) c.push_back(A + s);
  // The five address names are spelled out here, whereas ecrire_beneficiaire builds them from a
  // number; a change to the range of its loop must be repeated in this list.
  for (const char* s :
       {"NomUsuel", "NomdeFamille", "Prenom", "NIRcertifie|Num", "NIRcertifie|Cle",
        "DatedeNaissance", "Adresseligne2", "Adresseligne3", "Adresseligne4", "Adresseligne5",
        "Adresseligne6", "PeriodesDroitsAMO|DatedeDebutdeDroitsAMO",
        "PeriodesDroitsAMO|DatedeFindeDroitsAMO", "Assure|NIRassure|Num", "Assure|NIRassure|Cle",
        "Assure|OrganismeAMO|CodeRegime", "Assure|OrganismeAMO|CodeCaisseGestionnaire",
        "Assure|OrganismeAMO|CodeCentreGestionnaire", "Assure|CodeGestionAMassure",
        "Assure|OrganismeAMO|CodePresentationSupportAMO"})
    c.push_back(B + s);
  for (const char* s : {"RangDeNaissance", "CodeQualite", "CodeExistenceDeclarationdeMTt"})
    c.push_back(AMO + s);
  for (const char* s : {"CodeSituationParticuliere", "DatedeDebutdelaSituationParticuliere",
                        "DatedeFindelaSituationParticuliere"})
    c.push_back(SP + s);
  for (const char* s :
       {"CodeSituation", "CodeALD", "DatedeDebutdeCouverture", "DatedeFindeCouverture"})
    c.push_back(CC + s);
  // The default and the declared accident share these three leaf names, but the declared one has
  // an extra OrganismeAMO level.
  for (const char* s : {"CodeRegime", "CodeCaisseGestionnaire", "CodeCentreGestionnaire"}) {
    c.push_back(AT + s);
    c.push_back(ATD + "OrganismeAMO|" + s);
  }
  c.push_back(ATD + "IdentifiantAT");
  for (const char* s : {"CodeSupportComplementaire", "CodeModedeGestionComplementaire"})
    c.push_back(OC + s);
  for (const char* s :
       {"IdentifiantdeOrganismecomplementaireGU", "TypedeServiceAssocieContratenGU",
        "IdentifiantdeOrganismeComplementaire", "CodeGarantiesEffectives",
        "CodeIndicateurdetraitementenGU", "CodeAiguillageSTSenGU",
        "PeriodesDeDroitsEnGU|DatedeDebutdesdroitsGU", "PeriodesDeDroitsEnGU|DatedeFindesdroitsGU",
        "GarantiesComplementairesEnGU|CodeGarantiesComplementairesenGU"})
    c.push_back(G + s);
}

void ecrire_droits(LectureReponse& l) {
  if (l.present(A + "DatedelaReponse")) {
    // The pointer is kept for both the sentence and the Date key, so it must stay valid while text
    // is being written.
    const char* date = l.valeur(A + "DatedelaReponse");
    l.texte("Réponse de l'Assurance Maladie pour l'Acquisition des DRoits en date du : "_w1252);
    l.iso(date);
    l.texte("\n[TLSi]\n");
    cle_date(l, "Date", date);
    cle_brute(l, "Statut", l.valeur(A + "CompteRendu|CodeduDiagnostic"));
  }
  // Both writers run even when the answer has no date, since they test their own paths.
  ecrire_beneficiaire(l);
  ecrire_organismes(l);
}

void surveiller_identite(std::vector<std::string>& c) {
  for (const char* s : {"CR|CodeCR", "CR|LibelleCR"}) c.push_back(R + s);
  for (const char* s : {"IdIndividu|NumIdentifiant", "IdIndividu|Cle", "OID", "DateDeb", "DateFin"})
    c.push_back(INS + s);
  for (const char* s : {"NumIdentifiant", "Cle"}) c.push_back(HISTO + s);
  for (const char* s : {"NomNaissance", "Prenom", "ListePrenom", "Sexe", "DateNaissance",
                        "LieuNaissance"})
    c.push_back(TIQ + s);
}

// Goes over the data twice: sentences for the reader, then the section for the patient file.
// Unlike the key lines of the rights, most lines here begin with their line break, so the last one
// is left open.
void ecrire_identite(LectureReponse& l) {
  const std::string num = INS + "IdIndividu|NumIdentifiant";
  const std::string cleIns = INS + "IdIndividu|Cle";
  if (l.present(R + "CR|CodeCR")) {
    l.texte("Réponse : "_w1252);
    l.plie(l.valeur(R + "CR|LibelleCR"));
    l.texte(" (");
    l.brut(l.valeur(R + "CR|CodeCR"));
    l.texte(")");
  }
  if (l.present(num)) {
    l.texte("\nINS : ");
    l.brut(l.valeur(num));
    l.texte("-");
    l.brut(l.valeur(cleIns));
  }
  // The null test must come first, as comparing a null pointer with a string_view is undefined.
  // The comparison is on content, and the note continues the INS line.
  if (const char* oid = l.valeur(INS + "OID"); oid && oid == kOidNia)
    l.texte(" (de type NIA : non définitif)"_w1252);
  if (l.present(HISTO + "NumIdentifiant")) {
    l.texte("\nINS historisé(s): "_w1252);
    historiques(l, ", ");
  }
  if (l.present(TIQ + "NomNaissance")) {
    l.texte("\nNom de naissance : ");
    l.plie(l.valeur(TIQ + "NomNaissance"));
    l.texte("\nPrénom : "_w1252);
    l.plie(l.valeur(TIQ + "Prenom"));
    if (const char* liste = l.valeur(TIQ + "ListePrenom")) {
      l.texte("\nListe de prénoms : "_w1252);
      l.plie(liste);
    }
  }
  if (l.present(TIQ + "Sexe")) {
    l.texte("\nSexe : ");
    l.brut(l.valeur(TIQ + "Sexe"));
  }
  if (l.present(TIQ + "DateNaissance")) {
    l.texte("\nIndividu né le : "_w1252);
    l.iso(l.valeur(TIQ + "DateNaissance"));
    l.texte(" à "_w1252);
    l.plie(l.valeur(TIQ + "LieuNaissance"));
  }

  // The section depends on the result code: without one, the text ends with the sentences above.
  if (!l.present(R + "CR|CodeCR")) return;
  // The first line break ends the last sentence, the second leaves an empty line before the
  // section.
  l.texte("\n\n[INS]\nReponse=");
  l.plie(l.valeur(R + "CR|LibelleCR"));
  l.texte("\nCode=");
  l.brut(l.valeur(R + "CR|CodeCR"));
  // Stricter than a null test: an empty number also skips the key, which would otherwise hold
  // little more than the dash.
  if (const char* n = l.valeur(num); n && *n) {
    l.texte("\nINS=");
    l.brut(n);
    l.texte("-");
    l.brut(l.valeur(cleIns));
  }
  if (const char* oid = l.valeur(INS + "OID")) {
    l.texte("\nOID=");
    l.brut(oid);
  }
  // The two date keys are written without a presence test, so the section has them whenever it
  // exists.
  l.texte("\nDate_deb=");
  l.iso(l.valeur(INS + "DateDeb"));
  l.texte("\nDate_fin=");
  l.iso(l.valeur(INS + "DateFin"));
  if (l.present(HISTO + "NumIdentifiant")) {
    l.texte("\nINShisto=");
    historiques(l, "+");
  }
  if (l.present(TIQ + "NomNaissance")) {
    l.texte("\nNom=");
    l.plie(l.valeur(TIQ + "NomNaissance"));
    l.texte("\nPrenom=");
    l.plie(l.valeur(TIQ + "Prenom"));
    if (const char* liste = l.valeur(TIQ + "ListePrenom")) {
      l.texte("\nPrenoms=");
      l.plie(liste);
    }
  }
  if (const char* sexe = l.valeur(TIQ + "Sexe")) {
    l.texte("\nSexe=");
    l.brut(sexe);
  }
  if (l.present(TIQ + "DateNaissance")) {
    l.texte("\nDate_naissance=");
    l.iso(l.valeur(TIQ + "DateNaissance"));
    l.texte("\nLieu_naissance=");
    l.plie(l.valeur(TIQ + "LieuNaissance"));
  }
}

}  // namespace thelvane::teleservices
