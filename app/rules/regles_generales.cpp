/*
 * Checks the head of an invoice against the tariff rules before acts are entered. The small
 * readers at the top turn zone fields into numbers, dates and flags, and the Regle_ predicates
 * combine them with TableR4, TableAT, the profile and the patient's rights zone. Regles_Generales
 * runs the predicates in a fixed order and goes on after a failure unless Regles_Arret() asks to
 * stop, so one run may report several errors. Rules that consult the act flux may note a forcing
 * letter in the invoice itself, which is why the zone length is refreshed between steps.
 * ReglesGenerales_Installer hands the entry point and related functions to the modules that call
 * them.
 */
#include "regles_generales.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "ccambis.h"
#include "chaines.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "commande.h"
#include "cloture_facture.h"
#include "configuration_demarrage.h"
#include "controle_ccam.h"
#include "cp1252.h"
#include "definition_facture.h"
#include "exoneration_facture.h"
#include "fenetres_texte.h"
#include "forcage_regles.h"
#include "forcages.h"
#include "majoration_parcours.h"
#include "profils.h"
#include "rapport_regles.h"
#include "regles_ccam_requetes.h"
#include "reglages_tiers_payant.h"
#include "ressources.h"
#include "saisie_actes.h"
#include "specialites.h"
#include "tables_tab.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;
using namespace zone_facture;

namespace {

constexpr const char* kTitreTarification = "Erreur de tarification";
// The answer of LireContratAccesSoins() that counts as no contract; any other value satisfies
// Regle_ContratTarifairePS.
constexpr int32_t kContratInconnu = 9;
constexpr int32_t kOptionSansModeDegrade = 11;  // built-in option: no degraded mode offered

std::string champ_zone(const uint8_t* zone, uint64_t utilise, int32_t g, int32_t n,
                       std::size_t max = 1024) {
  return Regles_Champ(zone, utilise, g, 1, n, max);
}

bool present(const uint8_t* zone, uint64_t utilise, int32_t g) {
  return Regles_Groupe(zone, utilise, g) != 0;
}

// A decimal field as a number; -1 when absent, empty or not a number.
int64_t entier(const std::string& texte) {
  // Eleven digits fit easily in 64 bits, so the length limit also rules out overflow below. Signs,
  // spaces and decimal points are refused, which leaves -1 free as the failure value. A
  // twelve-character date and time such as "202612140000" is refused too, so date() cuts it to
  // eight characters first.
  if (texte.empty() || texte.size() > 11) return -1;
  int64_t n = 0;
  for (const char c : texte) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The invoice flag word (1100/2); -1 when absent.
int64_t drapeaux(const uint8_t* zone, uint64_t utilise) {
  // Callers must test the sign or clamp to 0 before masking: -1 has all its bits set, so an absent
  // word would otherwise look like one with each flag raised.
  return entier(champ_zone(zone, utilise, kDrapeaux, champ::kDrapeauxDroits));
}

// An AAAAMMJJ date from the first eight characters; 0 when shorter or not numeric.
int64_t date(const std::string& texte) {
  // Dates stay plain integers, so comparing them with < or >= follows the calendar order. Only the
  // digits are checked here, not the month or day. "2026121x" makes entier answer -1, which is
  // raised to 0, the single value callers test for an unusable date.
  return texte.size() < 8 ? 0 : std::max<int64_t>(entier(texte.substr(0, 8)), 0);
}

int64_t date_facture(const uint8_t* zone, uint64_t utilise) {
  return date(champ_zone(zone, utilise, kIdentification, champ::kIdentificationDate));
}

// The prescription date: the first present of 1211/3, 1213/4, 1214/4, 1212/1, 1110/3.
int64_t date_prescription(const uint8_t* zone, uint64_t utilise) {
  // The order is the priority. The invoice's own date comes last, so an invoice without any
  // prescription date is checked against the day it was issued.
  const std::pair<int32_t, int32_t> sources[] = {
      {kPrescripteurLiberal, champ::kPrescripteurLiberalDate},
      {kPrescripteurSalarie, champ::kPrescripteurSalarieDate},
      {kPrescripteurBenevole, 4},
      {kPrescription, 1},
      {kIdentification, champ::kIdentificationDate}};
  for (const auto& [g, n] : sources) {
    const std::string v = champ_zone(zone, utilise, g, n);
    // The first field that is not empty decides, even when it is unreadable: the result is then 0
    // and the later sources are not tried.
    if (!v.empty()) return date(v);
  }
  return 0;
}

// An event date (field 1 of the nature group) against a reference date: the reference must be
// valid; an event date given must be valid and not after it; `obligatoire` when it must be given.
bool evenement_avant(const uint8_t* zone, uint64_t utilise, int32_t nature, int64_t reference,
                     bool obligatoire) {
  // Without a usable reference the check fails even if no event date was given, so an unreadable
  // invoice date shows up as a failure of the date rules.
  if (reference == 0) return false;
  const std::string v = champ_zone(zone, utilise, nature, 1);
  if (v.empty()) return !obligatoire;
  const int64_t d = date(v);
  // The same day passes: an event of 20261214 is accepted against a reference of 20261214, one of
  // 20261215 is not.
  return d != 0 && d <= reference;
}

std::string regime_organisme(const uint8_t* zone, uint64_t utilise) {
  return champ_zone(zone, utilise, kCaisse, 1, 2);
}
std::string caisse_organisme(const uint8_t* zone, uint64_t utilise) {
  return champ_zone(zone, utilise, kCaisse, 2, 3);
}

// Plain substring search that respects case, hence the callers' tests of both spellings such as
// "Tout" and "tout".
bool contient(const std::string& texte, const char* mot) {
  return texte.find(mot) != std::string::npos;
}

bool liste_contient(const std::string& liste, const std::string& valeur) {
  // An empty value is in no list, so an invoice without a régime triggers no override and matches
  // no fund.
  return !valeur.empty() && Liste_Contient(liste.c_str(), valeur.data(), valeur.size()) != 0;
}

char premiere_majuscule(const std::string& texte, char defaut) {
  // toupper is undefined for negative values, which accented CP1252 letters are where char is
  // signed; the cast to unsigned char prevents that.
  return static_cast<char>(std::toupper(static_cast<unsigned char>(texte.empty() ? defaut : texte[0])));
}

// The invoice type: [FSE] Type of the profile, default "S", upper-cased.
char type_facture(const char* profil) {
  // Only the first letter counts, so "g" and "G" are the same type. The second default 'S' covers
  // a key that is present but reads empty.
  return premiere_majuscule(
      Ini_LireCle("FSE", "Type", "S", profil != nullptr ? profil : Chemin_ProfilPrincipal(), 8), 'S');
}

// These types pass both the accident-at-work type rule and the AME rule; the default 'S' is not
// one of them.
bool type_securise(char type) { return type == 'G' || type == 'I' || type == 'M'; }

// A column of TableAT with the act flux's overrides of [AT]: a régime in `retrait` reads 'N', in
// `ajout` 'O' (the later wins); each override that applies notes the invoice letter 'W'.
char colonne_surchargee(const std::string& valeur, const std::string& regime, const char* retrait,
                        const char* ajout) {
  // An empty column reads 'N', so a régime without a TableAT line counts as refused until an
  // override adds it. An override is noted even when it leaves the letter as it was. With column
  // "O" and régime "01" in a `retrait` list "02+01", the result is 'N' with 'W' noted.
  char c = premiere_majuscule(valeur, 'N');
  if (liste_contient(FluxActes_Lire("AT", retrait), regime)) {
    c = 'N';
    Facture_NoterForcage('W');
  }
  if (liste_contient(FluxActes_Lire("AT", ajout), regime)) {
    c = 'O';
    Facture_NoterForcage('W');
  }
  return c;
}

// The zone as it stands: when it is the invoice being built, a forcing letter noted may have
// changed its length.
struct Zone {
  // Borrowed from the caller: the structure neither copies nor frees the data.
  const uint8_t* donnees;
  uint64_t utilise;
  void rafraichir() {
    // Pointer equality tells whether the caller passed the invoice being built; any other zone
    // keeps the length it came with.
    if (donnees != nullptr && donnees == ZoneFacture.donnees) utilise = ZoneFacture.utilise;
  }
};

}  // namespace

// Tries the régime's first line, then walks the following ones, overwriting `ligne` each time.
// What is returned is therefore the last line read, whether it matched or the lines ran out. An
// empty régime or one without a line gives `trouvee` false and empty columns, which the rules read
// as 'N'.
LigneTableAT TableAT_Ligne(const std::string& regime, const std::string& caisse) {
  LigneTableAT ligne;
  if (regime.empty()) return ligne;
  char tampon[1024];
  const auto lire_colonnes = [&] {
    // Table_LireColonne receives no key, so these reads rely on the search made just before. They
    // also reuse `tampon`, so the fund list must be copied out of it before this is called.
    ligne.trouvee = true;
    Table_LireColonne(2, "TableAT", tampon, sizeof tampon);
    ligne.risque = tampon;
    Table_LireColonne(3, "TableAT", tampon, sizeof tampon);
    ligne.fse = tampon;
    Table_LireColonne(4, "TableAT", tampon, sizeof tampon);
    ligne.organisme_maladie = tampon;
  };
  if (Table_Lire(regime.data(), regime.size(), 1, "TableAT", tampon, sizeof tampon) == 0) return ligne;
  std::string caisses = tampon;
  lire_colonnes();
  const std::string neant = "Néant"_w1252.c_str(), neant_min = "néant"_w1252.c_str();
  // The first line is enough when it covers every fund or lists this one; otherwise its columns
  // stay in `ligne` as the fallback if no other line follows.
  if (contient(caisses, neant.c_str()) || contient(caisses, neant_min.c_str()) ||
      contient(caisses, "Tout") || contient(caisses, "tout") || liste_contient(caisses, caisse))
    return ligne;
  while (Table_ChercherSuivante(regime.data(), regime.size(), 1, "TableAT", tampon, sizeof tampon) != 0) {
    caisses = tampon;
    lire_colonnes();
    // The search stops at the first line that either lists the fund or says "Autre", so in the
    // table a line naming a fund must come before the "Autre" line. Régime 03 with fund 999,
    // listed nowhere, ends on "Autre".
    if (contient(caisses, "Autre") || contient(caisses, "autre") || liste_contient(caisses, caisse))
      break;
  }
  return ligne;
}

int32_t Regle_ContratTarifairePS(const uint8_t* zone, uint64_t utilise) {
  // Either source is enough: convention 1 in the practitioner group, or a known care-access
  // contract. A convention of "2" with contract 1 passes, with contract 9 it fails.
  return entier(champ_zone(zone, utilise, kPraticien, champ::kPraticienConvention)) == 1 ||
         LireContratAccesSoins() != kContratInconnu;
}

int32_t Regle_NatureQualite(const uint8_t* zone, uint64_t utilise) {
  // `colonne` is the TableR4 column of the nature found. The order of the tests matters when
  // several nature groups are present: accident at work wins over sickness, sickness over
  // maternity. Free care is looked at only when none of these is there and passes without the
  // table; no nature at all fails.
  int32_t colonne = 0;
  if (present(zone, utilise, kNatureAccidentTravail))
    colonne = 3;
  else if (present(zone, utilise, kNatureMaladie))
    colonne = 1;
  else if (present(zone, utilise, kNatureMaternite))
    colonne = 2;
  else
    return present(zone, utilise, kNatureSoinsGratuits);
  std::string qualite = champ_zone(zone, utilise, kBeneficiaire, champ::kBeneficiaireQualite, 2);
  // The qualité is read on two digits: a card that stores it on one ("6") means "06".
  if (qualite.size() == 1) qualite.insert(0, "0");
  char valeur[16] = {};
  // A missing qualité, or one without a TableR4 line such as "07" in the tests, fails like a
  // refused one.
  if (qualite.empty() ||
      Table_Lire(qualite.data(), qualite.size(), colonne, "TableR4", valeur, sizeof valeur) == 0)
    return 0;
  return valeur[0] == 'O' || valeur[0] == 'o';
}

// This rule may open dialogs and note a forcing letter, so it is not a silent test. A 0 can mean a
// refusal or a request to stop; the caller has to look at Regles_Arret() to tell them apart.
int32_t Regle_RisqueAT(int64_t fenetre, const uint8_t* zone, uint64_t utilise) {
  if (!present(zone, utilise, kNatureAccidentTravail)) return 1;
  const std::string regime = regime_organisme(zone, utilise);
  const LigneTableAT ligne = TableAT_Ligne(regime, caisse_organisme(zone, utilise));
  const char risque = colonne_surchargee(ligne.risque, regime, "Retrait_risque", "Ajout_risque");
  // A risk of 'N' shows a notice but does not fail the rule: the electronic billing column
  // decides. A régime with 'N' then 'O', like 12 in the tests, passes after one box.
  if (risque == 'N') {
    Regle_Signalement(fenetre, "Sélectionner assurance maladie"_w1252.c_str(),
                      "Assurance accident du travail impossible en AMPI ou CAVIMAC");
    if (Regles_Arret()) return 0;
  }
  const char fse = colonne_surchargee(ligne.fse, regime, "Retrait_FSE", "Ajout_FSE");
  if (fse == 'O') {
    if (regime == "04" || regime == "05") {
      const int32_t r = Regle_Question(fenetre, "Indication Régime SNCF ou RATP sur le feuillet AT ?"_w1252.c_str(),
                                       "Accident du Travail", kRegleIconeQuestion);
      // Answer 2 confirms the indication; régimes 04 and 05 then pass at the next test, since they
      // are not "06".
      if (Regles_Arret() || r != 2) return 0;
    }
    if (regime != "06") return 1;
    const int32_t r = Regle_Question(fenetre, "Accident pris en charge par l'armateur ?",
                                     "Accident du Travail", kRegleIconeQuestion | kRegleNonParDefaut);
    if (Regles_Arret()) return 0;
    // Here answer 2 means the shipowner pays, which is the refusal, so the sense is the reverse of
    // the question above.
    if (r != 2) return 1;
    Regle_Signalement(fenetre,
                      "L'ENIM ne prend pas en charge l'AT si celui-ci est pris en charge par l'armateur",
                      "Accident du Travail impossible dans ce cas");
    return 0;
  }
  // Reached only when electronic billing is refused. Régime 10 gets an explanation first; the
  // caller then adds its general error.
  if (regime == "10")
    Regle_Signalement(fenetre, "Adresser le flux AT au Régime général"_w1252.c_str(),
                      "Assurance accident du travail incompatible du régime CRPCEN"_w1252.c_str());
  return 0;
}

int32_t Regle_ATOrganismeMaladie(const uint8_t* zone, uint64_t utilise) {
  if (!present(zone, utilise, kNatureAccidentTravail)) return 1;
  const std::string regime = regime_organisme(zone, utilise);
  if (regime == "01") {
    // The management code comes from the patient's rights zone, not from the invoice. When the
    // field is missing entier gives -1, which matches neither code, and the rule goes on.
    const int64_t gestion = entier(Regles_Champ(ZoneDroitsPatient.donnees, ZoneDroitsPatient.utilise,
                                                droits::kAssure, 1, 13));
    if (gestion == 23 || gestion == 29) return 0;
  }
  // Clamped so that an absent flag word counts as no flag instead of all of them.
  const int64_t d = std::max<int64_t>(drapeaux(zone, utilise), 0);
  if ((d & (kDroitAccidentTravailCarte | kDroitCaseAT1)) == 0) return 0;
  const LigneTableAT ligne = TableAT_Ligne(regime, caisse_organisme(zone, utilise));
  // An empty column 4 counts as 'N', and kDroitCaseAT2 overrides that refusal. For a fund with
  // 'N', flags 64 fail while 1088 (64 + 1024) pass.
  return premiere_majuscule(ligne.organisme_maladie, 'N') != 'N' || (d & kDroitCaseAT2) != 0;
}

int32_t Regle_TypeFactureAT(const uint8_t* zone, uint64_t utilise, const char* profil) {
  if (!present(zone, utilise, kNatureAccidentTravail)) return 1;
  // A secured type passes whatever the flags; with any other type the accident must be flagged by
  // the card.
  if (type_securise(type_facture(profil))) return 1;
  return (std::max<int64_t>(drapeaux(zone, utilise), 0) & kDroitAccidentTravailCarte) != 0;
}

int32_t Regle_DateATFacture(const uint8_t* zone, uint64_t utilise) {
  if (!present(zone, utilise, kNatureAccidentTravail)) return 1;
  return evenement_avant(zone, utilise, kNatureAccidentTravail, date_facture(zone, utilise), false);
}

int32_t Regle_DateATPrescription(const uint8_t* zone, uint64_t utilise) {
  if (!present(zone, utilise, kNatureAccidentTravail)) return 1;
  return evenement_avant(zone, utilise, kNatureAccidentTravail, date_prescription(zone, utilise), false);
}

int32_t Regle_DateAccidentDroitCommunPrescription(const uint8_t* zone, uint64_t utilise) {
  if (!present(zone, utilise, kNatureMaladie)) return 1;
  return evenement_avant(zone, utilise, kNatureMaladie, date_prescription(zone, utilise), false);
}

int32_t Regle_DateMaternitePrescription(const uint8_t* zone, uint64_t utilise) {
  if (!present(zone, utilise, kNatureMaternite)) return 1;
  // Unlike the other event dates, this one is mandatory: a maternity group with an empty date
  // fails.
  return evenement_avant(zone, utilise, kNatureMaternite, date_prescription(zone, utilise), true);
}

int32_t Regle_DatePrescriptionNaissance(const uint8_t* zone, uint64_t utilise) {
  // A day past its month's end, or a month past December, counts as 1 January of the year.
  const int64_t naissance = Beneficiaire_DateNaissance(zone, utilise);
  // An unknown birth date fails the rule. A prescription dated on the day of birth passes.
  if (naissance == 0) return 0;
  const int64_t prescription = date_prescription(zone, utilise);
  return prescription != 0 && prescription >= naissance;
}

int32_t Regle_ModeSecuriseAME(const uint8_t* zone, uint64_t utilise, const char* profil) {
  const int64_t d = drapeaux(zone, utilise);
  // An absent flag word is -1, whose bits would all match, so the sign is tested before the mask.
  if (d < 0 || (d & kDroitAME) == 0) return 1;
  return type_securise(type_facture(profil));
}

// Each rule is followed by its report through a short-circuit &&, so a passing rule shows nothing.
// The order of the blocks is the order in which the user sees the boxes.
int32_t Regles_Generales(int64_t fenetre, const uint8_t* donnees, uint64_t longueur,
                         const char* profil) {
  // Done first because the profile is read, and maybe written, further down.
  if (profil == nullptr) profil = Chemin_ProfilPrincipal();
  Zone z{donnees, longueur};
  Fen_AjouterChaine(Fen_Trace(), "\n\nRègles générales"_w1252.c_str());
  // Cleared before any report, so that nothing left by an earlier run counts in this one.
  EtatRegles() = 0;
  int32_t resultat = 1;
  const bool vod = Handle_VOD() != nullptr;
  // Each failure reported; a dialog that asks to stop ends the rules at once.
  const auto echec = [&](int32_t r) {
    // `r` is the answer of the reporting call: only 0 marks the invoice as failed, anything else
    // leaves the result as it was. The value returned says whether to stop, not whether the rule
    // failed.
    if (r == 0) resultat = 0;
    return Regles_Arret() != 0;
  };

  const int64_t specialite = entier(champ_zone(z.donnees, z.utilise, kPraticien, champ::kPraticienSpecialite));
  // An absent or unreadable specialty is -1 and is not looked up.
  if (specialite > 0 && EstSpecialitePR(static_cast<int32_t>(specialite)) != 0 && !vod) {
    if (echec(Regle_Erreur(fenetre, "Bibliothèque VOD non disponible"_w1252.c_str(), "Erreur de configuration")))
      return 0;
  }

  // GetPrivateProfileInt gives 0 for a missing key, so a fund already set is kept.
  if (vod && Configuration_Reglages().ccam != 0 &&
      GetPrivateProfileInt("PS", "Caisse", 0, profil) == 0) {
    const std::string numero = champ_zone(z.donnees, z.utilise, kPraticien, champ::kPraticienNumero);
    if (numero.empty()) {
      // The report's answer is ignored here: without a number no fund can be derived, so the run
      // ends whatever the user chooses.
      Regle_Erreur(fenetre, "La caisse du PS n'a pas été définie"_w1252.c_str(),
                   "Erreur de paramétrage du PS"_w1252.c_str());
      return 0;
    }
    // "751234567" gives "75", then "751"; "001234567" gives "00", replaced by "99", then "991".
    std::string caisse = numero.substr(0, 2);
    if (caisse == "00") caisse = "99";
    WritePrivateProfileString("PS", "Caisse", (caisse + "1").c_str(), profil);
  }

  if (Regle_ContratTarifairePS(z.donnees, z.utilise) == 0 &&
      echec(Regle_ErreurCode(fenetre, 0x2131,
                             "Paramétrage incorrect ou inexistant du contrat tarifaire du PS"_w1252.c_str(),
                             kTitreTarification)))
    return 0;

  if (Regle_NatureQualite(z.donnees, z.utilise) == 0 &&
      echec(Regle_ErreurCode(fenetre, 0x2105,
                             "Nature d'assurance incompatible avec la qualité du bénéficiaire"_w1252.c_str(),
                             kTitreTarification)))
    return 0;

  const int32_t risque = Regle_RisqueAT(fenetre, z.donnees, z.utilise);
  // The overrides may have noted 'W' in the invoice, so later rules need the new length. The stop
  // test must come before `risque` is read, because a stop also returns 0 and would be reported as
  // a refusal.
  z.rafraichir();
  if (Regles_Arret()) return 0;
  if (risque == 0 &&
      echec(Regle_Erreur(fenetre,
                         "Régime d'affiliation ou caisse n'acceptant pas de FSE pour l'assurance accident du travail"_w1252.c_str(),
                         kTitreTarification)))
    return 0;

  const int32_t organisme = Regle_ATOrganismeMaladie(z.donnees, z.utilise);
  z.rafraichir();
  if (organisme == 0 &&
      echec(Regle_Erreur(fenetre,
                         "Régime d'affiliation n'acceptant pas l'envoi d'une FSE AT sur la base de l'organisme maladie en carte : veuillez faire une feuille de soins papier"_w1252.c_str(),
                         kTitreTarification)))
    return 0;

  if (Regle_TypeFactureAT(z.donnees, z.utilise, profil) == 0) {
    const std::string texte =
        Ressource_Existe(kOptionSansModeDegrade) != 0
            ? std::string("Type de facture incorrect en AT : veuillez passer en mode KORUM sans Orbile")
            : std::string("Type de facture incorrect en AT : veuillez passer en mode dégradé ou KORUM sans Orbile"_w1252.c_str());
    if (echec(Regle_Erreur(fenetre, texte, kTitreTarification))) return 0;
  }

  struct RegleDate {
    int32_t (*regle)(const uint8_t*, uint64_t);
    const char* texte;
  };
  // Named strings keep the CP1252 texts alive while the table below holds bare pointers to them.
  // The tests compare these messages character by character.
  const std::string at_facture = "Date d'événement postérieure à celle de la facture pour le cas d'accident du travail"_w1252.c_str();
  const std::string at_prescription = "Date d'événement postérieure à celle de la prescrition pour le cas d'accident du travail"_w1252.c_str();
  const std::string droit_commun = "Date d'événement postérieure à celle de la prescription pour le cas d'accident de droit commun"_w1252.c_str();
  const std::string maternite = "Date d'événement postérieure à celle de la prescription pour le cas d'assurance maternité"_w1252.c_str();
  const std::string naissance = "Date de prescription incompatible avec la date de naissance du bénéficiaire"_w1252.c_str();
  const RegleDate dates[] = {{Regle_DateATFacture, at_facture.c_str()},
                             {Regle_DateATPrescription, at_prescription.c_str()},
                             {Regle_DateAccidentDroitCommunPrescription, droit_commun.c_str()},
                             {Regle_DateMaternitePrescription, maternite.c_str()},
                             {Regle_DatePrescriptionNaissance, naissance.c_str()}};
  // The rules run in table order, so a late accident date is reported against the invoice first,
  // then against the prescription.
  for (const RegleDate& r : dates)
    if (r.regle(z.donnees, z.utilise) == 0 && echec(Regle_Erreur(fenetre, r.texte, kTitreTarification)))
      return 0;

  if (Regle_ModeSecuriseAME(z.donnees, z.utilise, profil) == 0 &&
      echec(Regle_Erreur(fenetre, "Mode sécurisé incorrect en AME"_w1252.c_str(), "Erreur de définition"_w1252.c_str())))
    return 0;

  // Only a run that reaches this line is subject to the [FSE] Règles switch; the early returns
  // above give 0 directly.
  return Regles_Resultat(resultat, profil);
}

namespace {

// Forwards its arguments unchanged and serves as the function placed in the invoice definition's
// service slot.
int32_t forcage_definition(int64_t fenetre, const char* texte, uint16_t code, int32_t drapeaux,
                           uint64_t interaction) {
  return DemanderForcageRegle(fenetre, texte, code, drapeaux, interaction);
}

}  // namespace

// Between the two calls made for a family its services are empty, so no invoice work should run
// during the installation.
void ReglesGenerales_Installer() {
  // Installing replaces a whole family: the services in place are taken first and kept.
  ServicesDefinitionFacture d = DefinitionFacture_DefinirServices(ServicesDefinitionFacture{});
  d.Regles_Generales = Regles_Generales;
  d.DemanderForcageRegle = forcage_definition;
  DefinitionFacture_DefinirServices(d);
  ServicesControleCCAM c = ControleCCAM_DefinirServices(ServicesControleCCAM{});
  c.DemanderForcageRegleVOD = DemanderForcageRegleVOD;
  ControleCCAM_DefinirServices(c);
  ServicesClotureFacture f = ClotureFacture_DefinirServices(ServicesClotureFacture{});
  f.AppliquerRegleCExoFacture = AppliquerRegleCExoFacture;
  ClotureFacture_DefinirServices(f);
  // Act entry files a code of class actg1620 under the allowance group 1620.
  ServicesSaisieActes a = SaisieActes_DefinirServices(ServicesSaisieActes{});
  // Adapts a plain C string to the pointer and length expected; a null code is passed on with
  // length 0 and strlen is not called.
  a.EstCodeActg1620 = [](const char* code) {
    return EstCodeActg1620(code, code != nullptr ? std::strlen(code) : 0);
  };
  SaisieActes_DefinirServices(a);
  // Unlike the four families above, this one is built from scratch: a service not assigned here
  // falls back to its default.
  ServicesExonerationFacture e;
  e.AppliquerRegleCBaseHorsModificateurs = AppliquerRegleCBaseHorsModificateurs;
  e.AppliquerRegleCExoActeFacture = AppliquerRegleCExoActeFacture;
  e.CCAMbis_LireJustificationActe = CCAMbis_LireJustificationActe;
  e.Acte_AppliquerMTM = Acte_AppliquerMTM;
  ExonerationFacture_DefinirServices(e);
}
