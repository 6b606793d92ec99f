// Electronic patient card answers: the card context (DemanderCtxRep), the authentication of the
// card's user (AuthentifierUtilisateurProximiteRep), the context given back
// (RestituerContexteApOBRep), its closing (DetruireContexteApOBRep) and the invoice signature
// (SignerOrbileRep). Each is written as readable French lines, then sections of keys that the
// eOB requests read: EOB, Statut, Beneficiaire_<n>, Assure, Medico_administratif, Contexte,
// Signature.
//
// Beneficiaries repeat one identity element; each one's values are those lying inside its own
// scope, so that a beneficiary without a first name never takes the next one's.
#include <string>
#include <vector>

#include "cp1252.h"
#include "reponses_lecture.h"

namespace thelvane::teleservices {

using namespace thelvane::cp1252;

namespace {

// Each root ends with '|' so that a child's name can be appended directly; horodatage relies on
// that last character being there to remove.
const std::string D = "Envelope|Body|DemanderCtxRep|";
const std::string A = "Envelope|Body|AuthentifierUtilisateurProximiteRep|";
const std::string R = "Envelope|Body|RestituerContexteApOBRep|";
const std::string X = "Envelope|Body|DetruireContexteApOBRep|";
const std::string S = "Envelope|Body|SignerOrbileRep|";

// Kept without a trailing '|', unlike the two identity paths below: "|" is added to read a
// beneficiary's children and "|*" to count and enter the beneficiaries.
const std::string kBeneficiaireCarte = "AppMobileOrbile|eCarteOrbile|Beneficiaire";
const std::string kUtilisateur = "ProfilApOB|Utilisateur|CarteOrbileIndividu|IdentiteAMO|";
const std::string kIndividu = "ProfilApOB|Individu|CarteOrbileIndividu|IdentiteAMO|";
const std::string kIndividus = "ProfilApOB|Individu|*";

// The time stamp: an attribute of the answer element itself.
std::string horodatage(const std::string& racine) {
  // The root's final '|' is dropped before "||", which introduces an attribute:
  // "Envelope|Body|SignerOrbileRep|" gives "Envelope|Body|SignerOrbileRep||horodatage".
  return racine.substr(0, racine.size() - 1) + "||horodatage";
}

// The children of an identity element read here (the name child is added per answer).
const std::vector<std::string>& enfants_identite() {
  // bloc_identite and assure read these same paths, so a child added to either of them has to be
  // added here too, or it is not registered by identite.
  static const std::vector<std::string> e = {
      "NomFamille", "Prenom", "DateNaissance", "DateNaissance||rang", "Qualite", "NIRCertifie",
      "NIRCertifie||cle", "ContratAMO|NIRAssure", "ContratAMO|NIRAssure||cle",
      "ContratAMO|OrganismeAMO||codeRegime", "ContratAMO|OrganismeAMO||codeCaisse",
      "ContratAMO|OrganismeAMO||codeCentre"};
  return e;
}

// The name child passed here must be the one later given to bloc_identite for the same element:
// "Nom" for the card context, "NomUsage" for the profiles.
void identite(std::vector<std::string>& c, const std::string& p, const char* nom) {
  c.push_back(p + nom);
  for (const auto& e : enfants_identite()) c.push_back(p + e);
}

// The first value of the path lying inside the current scope, or null.
const char* dans(LectureReponse& l, const std::string& chemin) {
  // Ranks in the range may still give null, so they are tried in turn until one has a value.
  const auto [premier, dernier] = l.plage_dans_portee(chemin);
  for (int32_t m = premier; m <= dernier; ++m)
    if (const char* v = l.dans_portee(chemin, m)) return v;
  return nullptr;
}

// The value of the path, inside the current scope (`portee`) or the first one.
const char* lire(LectureReponse& l, const std::string& chemin, bool portee) {
  // With `portee` true the caller must already have entered a scope; with false the result may
  // come from anywhere in the answer, which suits an element that is not repeated.
  return portee ? dans(l, chemin) : l.valeur(chemin);
}

// A null value leaves out the whole line, key included, so a reader can tell a missing key from an
// empty one.
void cle_valeur(LectureReponse& l, const char* cle, const char* v) {
  if (v == nullptr) return;
  l.texte("\n");
  l.texte(cle);
  l.texte("=");
  l.brut(v);
}

// The identity block of one person (P: its identity element with a trailing '|').
void bloc_identite(LectureReponse& l, const std::string& p, const char* nom, bool famille, bool portee) {
  // Only the user of an authentication answer gets this key; the other callers pass false.
  if (famille) cle_valeur(l, "NomFamille", lire(l, p + "NomFamille", portee));
  cle_valeur(l, "Nom", lire(l, p + nom, portee));
  cle_valeur(l, "Prenom", lire(l, p + "Prenom", portee));
  // Written by hand because the date goes through iso, whereas cle_valeur writes its value with
  // brut.
  if (const char* d = lire(l, p + "DateNaissance", portee)) {
    l.texte("\nDate_de_naissance=");
    l.iso(d);
  }
  cle_valeur(l, "Rang_gemellaire", lire(l, p + "DateNaissance||rang", portee));
  cle_valeur(l, "Code_qualite", lire(l, p + "Qualite", portee));
  cle_valeur(l, "Numero", lire(l, p + "NIRCertifie", portee));
  cle_valeur(l, "Cle", lire(l, p + "NIRCertifie||cle", portee));
  cle_valeur(l, "Numero_assure", lire(l, p + "ContratAMO|NIRAssure", portee));
  cle_valeur(l, "Cle_assure", lire(l, p + "ContratAMO|NIRAssure||cle", portee));
}

// Enters the scope of occurrence k of the counting path.
void entrer(LectureReponse& l, const std::string& comptage, int32_t k) {
  // The order matters: the old scope is cleared, occurrence k is looked up for its effect alone,
  // and entrer_portee then takes the scope of that last lookup. Another lookup slipped in between
  // would change the scope entered.
  l.initialiser_portee();
  l.valeur(comptage, k);
  l.entrer_portee();
}

// "> " and the beneficiary's name and first name, for each of the N beneficiaries.
void lignes_beneficiaires(LectureReponse& l, const std::string& comptage, const std::string& p,
                          const char* nom, int32_t n) {
  // Each beneficiary keeps a line, even a bare "> " when no name is found. The first name is
  // looked for only once a name has been written.
  for (int32_t k = 1; k <= n; ++k) {
    entrer(l, comptage, k);
    l.texte("> ");
    if (const char* v = dans(l, p + nom)) {
      l.brut(v);
      if (const char* pr = dans(l, p + "Prenom")) {
        l.texte(" ");
        l.brut(pr);
      }
    }
    l.texte("\n");
  }
  // Leaves no beneficiary's scope behind for the reads that follow.
  l.initialiser_portee();
}

// The insured's number decides for both sections: without it, the regime, fund and centre codes
// are not written either.
void assure(LectureReponse& l, const std::string& p) {
  if (!l.present(p + "ContratAMO|NIRAssure")) return;
  l.texte("\n[Assure]\nNumero=");
  l.brut(l.valeur(p + "ContratAMO|NIRAssure"));
  l.texte("\nCle=");
  l.brut(l.valeur(p + "ContratAMO|NIRAssure||cle"));
  l.texte("\n[Medico_administratif]\nCode_regime=");
  l.brut(l.valeur(p + "ContratAMO|OrganismeAMO||codeRegime"));
  l.texte("\nCaisse_gestionnaire=");
  l.brut(l.valeur(p + "ContratAMO|OrganismeAMO||codeCaisse"));
  l.texte("\nCentre_gestionnaire=");
  l.brut(l.valeur(p + "ContratAMO|OrganismeAMO||codeCentre"));
}

void ecrire_contexte_carte(LectureReponse& l) {
  const std::string b = D + kBeneficiaireCarte + "|";
  const std::string comptage = D + kBeneficiaireCarte + "|*";
  const int32_t n = l.nombre(comptage);
  // The date is written twice, here for the reader and below as a key of [EOB]; both depend on its
  // presence.
  if (const char* d = l.valeur(D + "DateReponse")) {
    l.texte("Réponse : "_w1252);
    l.texte("\nDate réponse : "_w1252);
    l.brut(d);
  }
  if (n > 0) {
    l.texte("\n\nListe des bénéficiaires :\n"_w1252);
    lignes_beneficiaires(l, comptage, b, "Nom", n);
  }
  if (const char* d = l.valeur(D + "DateReponse")) {
    l.texte("\n[EOB]\nDate=");
    l.brut(d);
  }
  // A second pass over the same beneficiaries: the readable list has to be complete before the
  // first section opens, since later lines would fall inside that section.
  for (int32_t k = 1; k <= n; ++k) {
    entrer(l, comptage, k);
    l.texte("\n[Beneficiaire_");
    l.entier(k);
    l.texte("]");
    bloc_identite(l, b, "Nom", false, true);
  }
  l.initialiser_portee();
  assure(l, b);
  // No section is opened here, so these keys join the last one written, [Medico_administratif]
  // when the insured's number is present. Without a serial number the card type is left out too.
  if (const char* serie = l.valeur(D + "AppMobileOrbile|Identification||numSerie")) {
    cle_valeur(l, "Type_carte", l.valeur(D + "AppMobileOrbile|Identification||nature"));
    cle_valeur(l, "Numero_serie", serie);
  }
}

// The status code and the answer's date (from its time stamp); the status code, or null.
const char* entete(LectureReponse& l, const std::string& r) {
  // The code is returned so that the caller can repeat it in [Statut] once its readable lines are
  // done.
  const char* statut = l.valeur(r + "CodeStatut");
  if (statut != nullptr) {
    l.texte("Réponse : "_w1252);
    l.texte("\nStatut : ");
    l.brut(statut);
  }
  if (const char* h = l.valeur(horodatage(r))) {
    l.texte("\nDate réponse : "_w1252);
    // The first ten characters of an ISO time stamp are its date, before the 'T'; a shorter stamp
    // is passed whole.
    l.iso(std::string(h).substr(0, 10).c_str());
  }
  return statut;
}

// `authentification` changes two things only: the user's NomFamille key and the EOB_token key.
void ecrire_profil(LectureReponse& l, const std::string& r, bool authentification) {
  const std::string u = r + kUtilisateur;
  const std::string b = r + kIndividu;
  const std::string comptage = r + kIndividus;
  const int32_t n = l.nombre(comptage);
  const char* statut = entete(l, r);
  const char* fin = l.valeur(r + "ContexteApOB|DateFinValidite");
  if (fin != nullptr) {
    l.texte("\nFin de validité : "_w1252);
    l.brut(fin);
  }
  // The three parts are tested separately: usual name MARTIN, family name DURAND and first name
  // Paul give ">> MARTIN (DURAND) Paul".
  if (const char* nom = l.valeur(u + "NomUsage")) {
    l.texte("\n\nUtilisateur :\n>> ");
    l.brut(nom);
  }
  if (const char* f = l.valeur(u + "NomFamille")) {
    l.texte(" (");
    l.brut(f);
    l.texte(")");
  }
  if (const char* p = l.valeur(u + "Prenom")) {
    l.texte(" ");
    l.brut(p);
  }
  if (n > 0) {
    l.texte("\nListe des bénéficiaires :\n"_w1252);
    lignes_beneficiaires(l, comptage, b, "NomUsage", n);
  }
  if (statut != nullptr) {
    l.texte("\n[Statut]\nCode=");
    l.brut(statut);
  }
  // The user's block depends on the family name, even when that name is not itself written as a
  // key.
  if (l.present(u + "NomFamille")) {
    l.texte("\n[Beneficiaire_1]");
    bloc_identite(l, u, "NomUsage", authentification, false);
  }
  for (int32_t k = 1; k <= n; ++k) {
    entrer(l, comptage, k);
    l.texte("\n[Beneficiaire_");
    // Number 1 is reserved for the user, so two individuals become Beneficiaire_2 and
    // Beneficiaire_3, whether or not the user's block was written.
    l.entier(k + 1);
    l.texte("]");
    bloc_identite(l, b, "NomUsage", false, true);
  }
  l.initialiser_portee();
  assure(l, u);
  if (const char* serie = l.valeur(r + "ProfilApOB|Identification||numSerie")) {
    cle_valeur(l, "Type_carte", l.valeur(r + "ProfilApOB|Identification||type"));
    cle_valeur(l, "Numero_serie", serie);
  }
  // The end of validity opens the section: a context identifier or token without it is not
  // written.
  if (fin != nullptr) {
    l.texte("\n[Contexte]");
    cle_valeur(l, "EOB_identifiant", l.valeur(r + "ContexteApOB|Identifiant"));
    if (authentification) cle_valeur(l, "EOB_token", l.valeur(r + "ContexteApOB|TokenApOB"));
    cle_valeur(l, "EOB_fin_validite", fin);
  }
}

// Serves the closing answer whole and the first part of the signature answer.
void ecrire_statut(LectureReponse& l, const std::string& r) {
  const char* statut = entete(l, r);
  if (statut != nullptr) {
    l.texte("\n[Statut]\nCode=");
    l.brut(statut);
  }
}

void ecrire_signature(LectureReponse& l) {
  ecrire_statut(l, S);
  const char* fse = l.valeur(S + "SignatureFacture|SignatureFSE");
  const char* dre = l.valeur(S + "SignatureFacture|SignatureDRE");
  // One of the two signatures is enough to open the section; the absent one gets no key.
  if (fse == nullptr && dre == nullptr) return;
  l.texte("\n[Signature]");
  cle_valeur(l, "Occurrence", l.valeur(S + "SignatureFacture||occurrence"));
  cle_valeur(l, "FSE", fse);
  if (dre != nullptr) {
    l.texte("\nDRE=");
    l.brut(dre);
  }
}

}  // namespace

// Registers every path the writers below read, built from the same constants, so a new read in a
// writer needs its path here as well.
void surveiller_carte_patient(std::vector<std::string>& c) {
  const std::string b = D + kBeneficiaireCarte + "|";
  c.push_back(D + kBeneficiaireCarte + "|*");
  identite(c, b, "Nom");
  for (const char* k : {"DateReponse", "AppMobileOrbile|Identification||numSerie",
                        "AppMobileOrbile|Identification||nature"})
    c.push_back(D + k);
  // Both answers share ecrire_profil and therefore the same paths, the token included, though it
  // is written for authentication only.
  for (const std::string& r : {A, R}) {
    c.push_back(r + kIndividus);
    identite(c, r + kUtilisateur, "NomUsage");
    identite(c, r + kIndividu, "NomUsage");
    c.push_back(horodatage(r));
    for (const char* k : {"CodeStatut", "ContexteApOB|DateFinValidite",
                          "ContexteApOB|Identifiant", "ContexteApOB|TokenApOB",
                          "ProfilApOB|Identification||numSerie", "ProfilApOB|Identification||type"})
      c.push_back(r + k);
  }
  for (const std::string& r : {X, S})
  {
    c.push_back(r + "CodeStatut");
    c.push_back(horodatage(r));
  }
  for (const char* k : {"SignatureFacture|SignatureFSE", "SignatureFacture|SignatureDRE",
                        "SignatureFacture||occurrence"})
    c.push_back(S + k);
}

void ecrire_carte_patient(LectureReponse& l) {
  // The tests are independent, not alternatives, so every answer found is written, in this order.
  if (l.present(D + kBeneficiaireCarte + "|*") || l.present(D + "DateReponse")) ecrire_contexte_carte(l);
  // A profile without a status code is still written if it lists an individual or names its user.
  if (l.present(A + "CodeStatut") || l.present(A + kIndividus) || l.present(A + kUtilisateur + "NomUsage"))
    ecrire_profil(l, A, true);
  if (l.present(R + "CodeStatut") || l.present(R + kIndividus) || l.present(R + kUtilisateur + "NomUsage"))
    ecrire_profil(l, R, false);
  // A time stamp without a status code writes nothing for the closing.
  if (l.present(X + "CodeStatut")) ecrire_statut(l, X);
  if (l.present(S + "CodeStatut") || l.present(S + "SignatureFacture|SignatureFSE") ||
      l.present(S + "SignatureFacture|SignatureDRE"))
    ecrire_signature(l);
}

}  // namespace thelvane::teleservices
