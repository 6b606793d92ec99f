/*
 * Turns the two zones read from a patient's card into the "Patient.par" flux, and copies part of
 * it to the main profile, the window's panels and its summary text. EcrirePatientPar builds a
 * whole flux in a temporary file, while EcrireDroitsPatientPar and MajDroitsAMCPatientPar change a
 * copy of the present one through changer_flux; in each case a rename publishes the result. A
 * Contexte says which beneficiary and which insured person are read, and an Ecriture carries the
 * output. Flux keys go to the temporary file and panels to the screen at once, but main-profile
 * keys and the summary wait for appliquer_principal. The profile engine must have written the
 * temporary file out before the rename, and must be told of the new flux after it.
 */
#include "flux_patient.h"
#include "etat_adr_patient.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base_amc.h"
#include "base_patients.h"
#include "beneficiaire_courant.h"
#include "beneficiaires.h"
#include "chaines.h"
#include "classes_actes.h"
#include "chemins.h"
#include "configuration_demarrage.h"
#include "coquille.h"
#include "couverture.h"
#include "date_carte.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "facture_courante.h"
#include "fichier_atomique.h"
#include "fenetres_texte.h"
#include "flux_xml.h"
#include "identifiant_patient.h"
#include "organismes_destinataires.h"
#include "profils.h"
#include "services_installables.h"
#include "specialites.h"
#include "tables_tab.h"
#include "bloc_beneficiaire.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

// Every field is read through the zone library's walks, which stay inside the used length: an
// absent group or field writes nothing. Texts are copied as the card holds them, cut to 255
// bytes; the profile engine refuses a value holding CR, LF or NUL, so a card text cannot add a
// key of its own.

namespace {

namespace pf = thelvane::plateforme;

// Summary zone.
constexpr int32_t kGroupeAssure = 4;
// Occurrence n of this group is beneficiary n of the card.
constexpr int32_t kGroupeIdentite = 5;
constexpr int32_t kGroupeSituation = 7;
// Rights zone.
constexpr int32_t kGroupeCarte = 101;
constexpr int32_t kGroupeAT = 103;
// Opens a beneficiary's block. Groups 105 to 112 are looked up inside that block, where their
// occurrences count from 1 again; groups 101 and 103 are read from the whole rights zone.
constexpr int32_t kGroupeBeneficiaire = 104;
constexpr int32_t kGroupeAMO = 105;
constexpr int32_t kGroupeCouverture = 106;
constexpr int32_t kGroupeAMC107 = 107;
constexpr int32_t kGroupeAMC108 = 108;
constexpr int32_t kGroupeAMC109 = 109;
constexpr int32_t kGroupeAMC112 = 112;

constexpr std::size_t kTailleValeur = 255;
// Goes with the messages that reject the card; the other flag goes with the one after which the
// writing continues.
constexpr int32_t kDrapeauErreur = 0x08;
constexpr int32_t kDrapeauAvertissement = 0x02;

const char* profil() { return Chemin_ProfilPrincipal(); }

// `present` tells an empty field from an absent one: some keys are written even when empty, others
// need a text. `texte` points into the zone, which must outlive it.
struct ChampLu {
  bool present = false;
  std::string_view texte;
};

// A null zone or an occurrence below 1 counts as an absent field, so callers can pass an empty
// Bloc without testing it.
ChampLu champ(int32_t g, int32_t o, int32_t n, const uint8_t* zone, uint64_t utilise) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (zone == nullptr || o < 1 || KOB_Find_field(g, o, n, zone, utilise, &d, &l) == 0) return {};
  return {true, {reinterpret_cast<const char*>(d), static_cast<std::size_t>(l)}};
}

std::string texte(std::string_view t, std::size_t max = kTailleValeur) {
  return std::string(t.substr(0, max));
}

// AAAAMMJJ as "JJ/MM/AAAA", or "JJ/MM/AA" when `court`.
std::string date_jjmm(std::string_view t, bool court) {
  // A text too short to be a date is copied as it stands. "20250314" gives "14/03/2025", or
  // "14/03/25" in the short form.
  if (t.size() < 8) return texte(t);
  std::string s;
  s.append(t.substr(6, 2)).append("/").append(t.substr(4, 2)).append("/");
  s.append(court ? t.substr(2, 2) : t.substr(0, 4));
  return s;
}
std::string date_jjmm(uint32_t d, bool court) {
  char t[16];
  // The padding to eight digits keeps the positions the text form cuts at. Callers test for 0
  // first, which would print as "00/00/0000".
  std::snprintf(t, sizeof t, "%08u", d);
  return date_jjmm(std::string_view(t), court);
}

// Pads with zeros on the left: "75" on three characters gives "075", and an empty text gives
// "000". A longer text is kept whole, so `n` is a minimum, not a limit.
std::string aligne(std::string_view t, std::size_t n) {
  std::string s(t);
  if (s.size() < n) s.insert(0, n - s.size(), '0');
  return s;
}

// Both ends belong to the period, and a bound of 0 leaves that side open. A date of 0 is in no
// period.
bool periode_contient(uint32_t debut, uint32_t fin, uint32_t d) {
  return d != 0 && (debut == 0 || debut <= d) && (fin == 0 || fin >= d);
}

// Beneficiary n's block of the rights zone: from occurrence n of group 104 to occurrence n + 1.
struct Bloc {
  // The pair stays null and 0 when the beneficiary has no block; each read through champ then
  // finds nothing.
  const uint8_t* zone = nullptr;
  uint64_t utilise = 0;
};
Bloc bloc(int32_t n, const uint8_t* droits, uint64_t utilise) {
  const BlocBeneficiaire b = BlocBeneficiaire_Trouver(n, droits, utilise);
  if (droits == nullptr || b.debut == b.fin) return {};
  // The view starts at the block itself, so occurrence 1 of a group inside it is this
  // beneficiary's first.
  return {droits + b.debut, b.fin - b.debut};
}

// A name of the flux in its two forms.
struct Nom {
  const char* accentue;
  const char* simple;
};

// The flux being built in its temporary file, and what goes to the main profile.
class Ecriture {
 public:
  // `chemin` is the temporary file, not the published flux. `simple` selects the unaccented names
  // for the whole writing, so one flux does not mix the two forms.
  Ecriture(int64_t fenetre, std::string chemin, bool simple)
      : fenetre_(fenetre), chemin_(std::move(chemin)), simple_(simple) {}

  const char* nom(Nom n) const { return simple_ ? n.simple : n.accentue; }
  bool simple() const { return simple_; }
  const std::string& chemin() const { return chemin_; }
  int64_t fenetre() const { return fenetre_; }

  // Writes at once to the temporary file, cut to 255 bytes. An empty value still creates the key;
  // leaving a key out is the caller's choice.
  void flux(const std::string& section, const char* cle, std::string_view valeur) {
    WritePrivateProfileString(section.c_str(), cle, texte(valeur).c_str(), chemin_.c_str());
  }
  void flux(Nom section, Nom cle, std::string_view valeur) {
    flux(nom(section), nom(cle), valeur);
  }
  // A null value deletes the key from the profile file.
  void enlever(const std::string& section, const char* cle) {
    WritePrivateProfileString(section.c_str(), cle, nullptr, chemin_.c_str());
  }
  // Adds to what the key already holds, so a list that is rebuilt must first be removed.
  void ajouter_liste(const std::string& section, const char* cle, const std::string& element) {
    Ini_AjouterListe(section.c_str(), cle, element.c_str(), chemin_.c_str());
  }
  // Main-profile changes are kept and written after the flux, so that the engine does not
  // switch between the two files at every key.
  void principal(const char* section, const char* cle, std::optional<std::string> valeur) {
    principal_.emplace_back(section, cle, std::move(valeur));
  }
  void resume(std::string_view t) { resume_.append(t); }
  // Shown immediately, unlike the main-profile changes: a card rejected halfway has already filled
  // the panels of the steps before.
  void panneau(int32_t n, const std::string& t) { AfficherChampPanneau(fenetre_, n, t.c_str()); }

  // Applies the kept changes in the order they were made, so the last one on a key wins. Both
  // stores are emptied, and a second call would repeat nothing.
  void appliquer_principal() {
    for (const auto& [s, c, v] : principal_)
      WritePrivateProfileString(s.c_str(), c.c_str(), v ? v->c_str() : nullptr, profil());
    principal_.clear();
    if (!resume_.empty()) Fen_AjouterChaine(fenetre_, resume_.c_str());
    resume_.clear();
  }

 private:
  int64_t fenetre_;
  std::string chemin_;
  bool simple_;
  std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> principal_;
  std::string resume_;
};

// Names that differ between the two forms.
const Nom kBenef{"Bénéficiaire"_w1252.c_str(), "Beneficiaire"};
const Nom kAssure{"Assuré"_w1252.c_str(), "Assure"};
const Nom kMedico{"Médico_administratif"_w1252.c_str(), "Medico_administratif"};
const Nom kClePatient{"Clé_patient"_w1252.c_str(), "Cle_patient"};
const Nom kClePatientINSC{"Clé_patient_INSC"_w1252.c_str(), "Cle_patient_INSC"};
const Nom kPrenom{"Prénom"_w1252.c_str(), "Prenom"};
const Nom kCodeQualite{"Code_qualité"_w1252.c_str(), "Code_qualite"};
const Nom kQualite{"Qualité"_w1252.c_str(), "Qualite"};
const Nom kRangGem{"Rang_gémellaire"_w1252.c_str(), "Rang_gemellaire"};
const Nom kNumIndiv{"Numéro_individuel"_w1252.c_str(), "Numero_individuel"};
const Nom kCleIndiv{"Clé_individuel"_w1252.c_str(), "Cle_individuel"};
const Nom kNumero{"Numéro"_w1252.c_str(), "Numero"};
const Nom kCle{"Clé"_w1252.c_str(), "Cle"};
const Nom kNumSerie{"Numéro_série"_w1252.c_str(), "Numero_serie"};
const Nom kDateValidite{"Date_validité"_w1252.c_str(), "Date_validite"};
const Nom kRegime{"Régime"_w1252.c_str(), "Regime"};
const Nom kCodeRegime{"Code_régime"_w1252.c_str(), "Code_regime"};
const Nom kAdherent{"Adhérent"_w1252.c_str(), "Adherent"};
const Nom kIdHote{"Identifiant_hôte"_w1252.c_str(), "Identifiant_hote"};
const Nom kGestionFermee{"Gestion_fermée"_w1252.c_str(), "Gestion_fermee"};
const Nom kCodeMutFermee{"Code_mutuelle_fermée"_w1252.c_str(), "Code_mutuelle_fermee"};
const Nom kNomMutFermee{"Nom_mutuelle_fermée"_w1252.c_str(), "Nom_mutuelle_fermee"};
const Nom kDebutAMO{"Début_AMO"_w1252.c_str(), "Debut_AMO"};
const Nom kPeriodesAMO1{"Périodes_AMO_1"_w1252.c_str(), "Periodes_AMO_1"};
const Nom kPeriodesAMO2{"Périodes_AMO_2"_w1252.c_str(), "Periodes_AMO_2"};
const Nom kPeriodeAMO1{"Période_AMO_1"_w1252.c_str(), "Periode_AMO_1"};
const Nom kPeriodeAMO2{"Période_AMO_2"_w1252.c_str(), "Periode_AMO_2"};
const Nom kPeriodeServ1{"Période_serviceAMO_1"_w1252.c_str(), "Periode_serviceAMO_1"};
const Nom kPeriodeServ2{"Période_serviceAMO_2"_w1252.c_str(), "Periode_serviceAMO_2"};
const Nom kPeriodeAMC1{"Période_AMC_1"_w1252.c_str(), "Periode_AMC_1"};
const Nom kPeriodeAMC2{"Période_AMC_2"_w1252.c_str(), "Periode_AMC_2"};
const Nom kTPComp{"Tiers_payant_partie_complémentaire"_w1252.c_str(),
                  "Tiers_payant_partie_complementaire"};
const Nom kMedecinSNCF{"Médecin_SNCF"_w1252.c_str(), "Medecin_SNCF"};
const Nom kSeparee{"Séparée"_w1252.c_str(), "Separee"};

// The main profile takes the accented section names whatever form the flux uses, hence these
// shortcuts beside Ecriture::nom.
const char* m_benef() { return kBenef.accentue; }
const char* m_assure() { return kAssure.accentue; }
const char* m_medico() { return kMedico.accentue; }

std::string section_n(const Ecriture& e, int32_t n) {
  return std::string(e.nom(kBenef)) + "_" + std::to_string(n);
}

// A table's column 1 for a code; empty when not found.
std::string table(std::string_view code, const char* nom) {
  char sortie[256] = {};
  if (Table_Lire(std::string(code).c_str(), code.size(), 1, nom, sortie, sizeof sortie) == 0)
    return {};
  return sortie;
}

// The coverage code of beneficiary n from the summary zone: coverage character and situation
// part right-aligned on four characters; "0" without coverage fields.
std::string code_couverture(int32_t n, const uint8_t* carte, uint64_t lc) {
  // Field 9 holds one character per coverage entry and field 10 four characters per entry. Both
  // must be present and not empty, otherwise the code is "0".
  const ChampLu c9 = champ(kGroupeIdentite, n, 9, carte, lc);
  const ChampLu c10 = champ(kGroupeIdentite, n, 10, carte, lc);
  if (!c9.present || !c10.present || c9.texte.empty() || c10.texte.empty()) return "0";
  std::string_view couverture = c9.texte;
  std::string_view situation = c10.texte;
  const ChampLu debuts = champ(kGroupeSituation, n, 6, carte, lc);
  const ChampLu fins = champ(kGroupeSituation, n, 7, carte, lc);
  if (debuts.present && fins.present && c9.texte.size() > 1) {
    // Several entries: the first whose period holds the reference date. When none holds it, the
    // first entry stands, so that the code keeps its form.
    const uint32_t ref = DateReference();
    std::size_t choisie = 0;
    for (std::size_t k = 0; k < c9.texte.size(); ++k) {
      // Dates are spaced 12 characters apart and the first 8 are read: entry 1 takes characters 12
      // to 19. The length test gives an empty text when the list stops earlier, and keeps substr
      // in range.
      const auto debut = debuts.texte.size() >= 12 * k + 8 ? debuts.texte.substr(12 * k, 8) : "";
      const auto fin = fins.texte.size() >= 12 * k + 8 ? fins.texte.substr(12 * k, 8) : "";
      if (periode_contient(DateCarte(debut), DateCarte(fin), ref)) {
        choisie = k;
        break;
      }
    }
    couverture = c9.texte.substr(choisie, 1);
    // Entry k has its situation at 4 * k: entry 1 takes characters 4 to 7. The test prevents
    // substr from starting past the end when field 10 is shorter than field 9.
    situation = c10.texte.size() >= 4 * choisie ? c10.texte.substr(4 * choisie, 4) : "";
  } else {
    couverture = couverture.substr(0, 1);
  }
  std::string code(couverture);
  // "401" after coverage '1' gives "10401". A situation of fewer than three characters is dropped,
  // and the code is then the coverage character alone; ecrire_selection relies on the length 5 to
  // know that a situation is there.
  if (situation.size() >= 3) code += aligne(situation, 4);
  return code;
}

// Decided by the coverage character alone, which is the first of the code: '1', '2' or '3'.
bool ald(const std::string& code) { return !code.empty() && code[0] >= '1' && code[0] <= '3'; }

// The AMO and AMC periods, the coverage lists and the service period of beneficiary n, into the
// flux section (s 0) or "Bénéficiaire_s".
void ecrire_periodes(Ecriture& e, int32_t n, int32_t s, const uint8_t* droits, uint64_t ld) {
  // With s 0 the keys go to the selected beneficiary's own section; otherwise s is the number in
  // the section name. `n` is the beneficiary read, in both cases.
  const std::string section = s == 0 ? std::string(e.nom(kBenef)) : section_n(e, s);
  const Bloc b = bloc(n, droits, ld);
  if (b.zone == nullptr) return;
  for (int32_t o = 1;; ++o) {
    const ChampLu debut = champ(kGroupeAMO, o, 1, b.zone, b.utilise);
    const ChampLu fin = champ(kGroupeAMO, o, 2, b.zone, b.utilise);
    // An occurrence without its end field ends the walk. Each dated occurrence overwrites the keys
    // of the one before, so the last one stands.
    if (!fin.present) break;
    if (DateCarte(debut.texte) != 0) e.flux(section, e.nom(kDebutAMO), date_jjmm(debut.texte, true));
    if (DateCarte(fin.texte) != 0) e.flux(section, "Fin_AMO", date_jjmm(fin.texte, true));
  }
  // The three lists are filled by appending. The rights writer runs on a copy of the existing
  // flux, where the old elements would otherwise remain in front of the new ones.
  e.enlever(section, "Codes_couverture");
  e.enlever(section, e.nom(kPeriodesAMO1));
  e.enlever(section, e.nom(kPeriodesAMO2));
  const uint32_t ref = DateReference();
  for (int32_t o = 1;; ++o) {
    const ChampLu debut = champ(kGroupeCouverture, o, 1, b.zone, b.utilise);
    const ChampLu fin = champ(kGroupeCouverture, o, 2, b.zone, b.utilise);
    if (!fin.present) break;
    const uint32_t d = DateCarte(debut.texte);
    const uint32_t f = DateCarte(fin.texte);
    // The single keys take the period that holds the reference date, while the lists below take
    // each period that has a coverage character.
    if (periode_contient(d, f, ref)) {
      if (d != 0) e.flux(section, e.nom(kPeriodeAMO1), date_jjmm(d, true));
      if (f != 0) e.flux(section, e.nom(kPeriodeAMO2), date_jjmm(f, true));
    }
    const ChampLu c3 = champ(kGroupeCouverture, o, 3, b.zone, b.utilise);
    if (c3.present && !c3.texte.empty()) {
      const ChampLu c4 = champ(kGroupeCouverture, o, 4, b.zone, b.utilise);
      std::string code(c3.texte);
      if (c4.texte.size() >= 3) code += aligne(c4.texte, 4);
      e.ajouter_liste(section, "Codes_couverture", code);
      // The three lists are read side by side by position, so a missing date still adds an
      // element: "Néant" holds its place.
      e.ajouter_liste(section, e.nom(kPeriodesAMO1), d == 0 ? "Néant"_w1252.c_str() : date_jjmm(d, false));
      e.ajouter_liste(section, e.nom(kPeriodesAMO2), f == 0 ? "Néant"_w1252.c_str() : date_jjmm(f, false));
    }
  }
  int64_t service = 0;
  // `service` keeps its 0 when the field is absent, and the service keys are then left out.
  KOB_Get_field_int(kGroupeBeneficiaire, 1, 15, b.zone, b.utilise, &service);
  const uint32_t sd = DateCarte(champ(kGroupeBeneficiaire, 1, 16, b.zone, b.utilise).texte);
  const uint32_t sf = DateCarte(champ(kGroupeBeneficiaire, 1, 17, b.zone, b.utilise).texte);
  if (service != 0) {
    e.flux(section, "Code_serviceAMO", std::to_string(service));
    if (sd != 0) e.flux(section, e.nom(kPeriodeServ1), date_jjmm(sd, true));
    if (sf != 0) e.flux(section, e.nom(kPeriodeServ2), date_jjmm(sf, true));
  }
  // For these four service codes, the dates of the service period are used for the AMC period as
  // well.
  const bool service_amc = service == 1 || service == 2 || service == 3 || service == 10;
  const bool g107 = KOB_Struct_exists(kGroupeAMC107, 1, b.zone, b.utilise) != 0;
  uint32_t ad = 0;
  uint32_t af = 0;
  if (g107) {
    // With a group 107 the dates come from one source: the service period when the code calls for
    // it, else the first group 108. With neither they stay 0 and no AMC period is written.
    if (service_amc) {
      ad = sd;
      af = sf;
    } else if (KOB_Struct_exists(kGroupeAMC108, 1, b.zone, b.utilise) != 0) {
      ad = DateCarte(champ(kGroupeAMC108, 1, 1, b.zone, b.utilise).texte);
      af = DateCarte(champ(kGroupeAMC108, 1, 2, b.zone, b.utilise).texte);
    }
  } else {
    if (service_amc) {
      if (sd != 0) e.flux(section, e.nom(kPeriodeAMC1), date_jjmm(sd, true));
      if (sf != 0) e.flux(section, e.nom(kPeriodeAMC2), date_jjmm(sf, true));
    }
    // Without a group 107 the service dates have just been written; a group 109 with dates of its
    // own then overwrites them below. If there is no group 109, they stand.
    if (KOB_Struct_exists(kGroupeAMC109, 1, b.zone, b.utilise) == 0) return;
    ad = DateCarte(champ(kGroupeAMC109, 1, 5, b.zone, b.utilise).texte);
    af = DateCarte(champ(kGroupeAMC109, 1, 6, b.zone, b.utilise).texte);
  }
  if (ad != 0) e.flux(section, e.nom(kPeriodeAMC1), date_jjmm(ad, true));
  if (af != 0) e.flux(section, e.nom(kPeriodeAMC2), date_jjmm(af, true));
}

// The identity keys of group 5 occurrence n into a section (flux only).
void identite_flux(Ecriture& e, const std::string& section, int32_t n, const uint8_t* carte,
                   uint64_t lc) {
  const ChampLu nom = champ(kGroupeIdentite, n, 1, carte, lc);
  const ChampLu naissance = champ(kGroupeIdentite, n, 2, carte, lc);
  const ChampLu prenom = champ(kGroupeIdentite, n, 3, carte, lc);
  const ChampLu adresse = champ(kGroupeIdentite, n, 4, carte, lc);
  const ChampLu date = champ(kGroupeIdentite, n, 5, carte, lc);
  const ChampLu gem = champ(kGroupeIdentite, n, 6, carte, lc);
  const ChampLu qualite = champ(kGroupeIdentite, n, 7, carte, lc);
  // Name, first name, quality, birth date and rank are written as soon as the field exists. Birth
  // name and address need a text, so that no empty key appears for them.
  if (nom.present) e.flux(section, "Nom", nom.texte);
  if (!naissance.texte.empty()) e.flux(section, "Nom_naissance", naissance.texte);
  if (prenom.present) e.flux(section, e.nom(kPrenom), prenom.texte);
  if (qualite.present) {
    e.flux(section, e.nom(kCodeQualite), qualite.texte);
    char libelle[256] = {};
    // The table is searched with the number, and the label is written only when a line was found
    // with something in its column; the code itself has already been written.
    if (Table_LireCode(std::atoi(std::string(qualite.texte).c_str()), 1, "Qualite", libelle,
                       sizeof libelle) != 0 &&
        libelle[0] != '\0')
      e.flux(section, e.nom(kQualite), libelle);
  }
  if (!adresse.texte.empty()) e.flux(section, "Adresse", adresse.texte);
  if (date.present) e.flux(section, "Date_de_naissance", date_jjmm(date.texte, false));
  if (gem.present) e.flux(section, e.nom(kRangGem), gem.texte);
}

void individuel_flux(Ecriture& e, const std::string& section, int32_t n, const uint8_t* droits,
                     uint64_t ld) {
  // Read from the whole rights zone with occurrence n, not from a block. Without an individual
  // number, neither its key nor its date is written.
  const ChampLu num = champ(kGroupeBeneficiaire, n, 9, droits, ld);
  if (num.texte.empty()) return;
  e.flux(section, e.nom(kNumIndiv), num.texte);
  const ChampLu cle = champ(kGroupeBeneficiaire, n, 10, droits, ld);
  if (!cle.texte.empty()) e.flux(section, e.nom(kCleIndiv), cle.texte);
  const ChampLu date = champ(kGroupeBeneficiaire, n, 11, droits, ld);
  // A field that starts with twelve zeros would be written as "00/00/0000"; it is treated as no
  // date.
  if (!date.texte.empty() && date.texte.substr(0, 12) != "000000000000")
    e.flux(section, "Date_individuel", date_jjmm(date.texte, false));
}

// "Bénéficiaire_n": one beneficiary of the card, for hosts that show them all.
void ecrire_beneficiaire(Ecriture& e, int32_t n, bool par_beneficiaire, const uint8_t* carte,
                         uint64_t lc, const uint8_t* droits, uint64_t ld) {
  // Writes the numbered section from the zones alone: no panel, no main-profile key and no summary
  // text, since several beneficiaries pass through here in turn.
  const std::string section = section_n(e, n);
  char cle[512] = {};
  if (TexteBeneficiaire(carte, lc, n, cle, sizeof cle) > 0) e.flux(section, e.nom(kClePatient), cle);
  char insc[64] = {};
  if (IdentifiantPatientRang(n, droits, ld, insc, sizeof insc) > 0)
    e.flux(section, e.nom(kClePatientINSC), insc);
  identite_flux(e, section, n, carte, lc);
  individuel_flux(e, section, n, droits, ld);
  // When the card has one group 4 per beneficiary, his own is read; otherwise all share occurrence
  // 1.
  const int32_t i = par_beneficiaire ? n : 1;
  const ChampLu numero = champ(kGroupeAssure, i, 2, carte, lc);
  const ChampLu cle_assure = champ(kGroupeAssure, i, 3, carte, lc);
  if (numero.present) e.flux(section, e.nom(kNumero), numero.texte);
  if (cle_assure.present) e.flux(section, e.nom(kCle), cle_assure.texte);
  e.flux(section, "Droits_AMO", Beneficiaire_DroitsAMOReference(n, droits, ld) ? "O" : "N");
  // These keys are written below only when they apply. An earlier value in a copied flux would
  // survive if they were not removed first.
  e.enlever(section, "CMU");
  e.enlever(section, "Sortant_CMU");
  e.enlever(section, "AME");
  const bool amc = Beneficiaire_DroitsAMCReference(n, droits, ld) != 0;
  e.flux(section, "Droits_AMC", amc ? "O" : "N");
  char numero_amc[64] = {};
  Beneficiaire_NumeroAMC(n, droits, ld, numero_amc, sizeof numero_amc);
  const bool p109 = Beneficiaire_PeriodeAMC109Reference(n, droits, ld, 0) != 0;
  if (amc) {
    // "Séparée" when the helper finds a group 109 period for the reference date, "Unique"
    // otherwise. The same answer decides further down which group supplies the details.
    e.flux(section, "Gestion", p109 ? e.nom(kSeparee) : "Unique");
    const bool c2s = Beneficiaire_LibelleC2S(n, droits, ld, 0, nullptr, 0) != 0;
    const bool c2s_ro = Beneficiaire_EstC2SGereeRO(n, droits, ld) != 0;
    if (c2s && !c2s_ro) e.flux(section, "CMU", "O");
    if (c2s_ro) e.flux(section, "Sortant_CMU", "O");
    const int32_t ame = Beneficiaire_EstAME(n, droits, ld, nullptr, 0);
    // Type 1 gives "B" and type 2 gives "C"; another type leaves the key out.
    if (ame == 1 || ame == 2) e.flux(section, "AME", ame == 1 ? "B" : "C");
    if (numero_amc[0] != '\0') {
      e.flux(section, "Mutuelle", numero_amc);
      e.flux(section, "Code_mutuelle", numero_amc);
      // The number is written in any case; the name depends on a line for it in table "Mutuelle".
      const std::string nom = table(numero_amc, "Mutuelle");
      if (!nom.empty()) e.flux(section, "Nom_mutuelle", nom);
    }
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    if (Beneficiaire_LireChamp107(n, droits, ld, 5, &d, &l) != 0)
      e.flux(section, "Organisme_AMC", texte({reinterpret_cast<const char*>(d), l}, 15));
    const ChampLu garanties = champ(kGroupeIdentite, n, 13, carte, lc);
    if (!garanties.texte.empty()) e.flux(section, "Garanties_effectives", garanties.texte);
    const Bloc b = bloc(n, droits, ld);
    auto c109 = [&](int32_t f) { return champ(kGroupeAMC109, 1, f, b.zone, b.utilise); };
    auto c107 = [&](int32_t f) { return champ(kGroupeAMC107, 1, f, b.zone, b.utilise); };
    if (p109) {
      if (c109(3).present) e.flux(section, e.nom(kAdherent), texte(c109(3).texte, 15));
      if (c109(7).present) e.flux(section, "Routage", texte(c109(7).texte, 2));
      if (c109(8).present) e.flux(section, e.nom(kIdHote), texte(c109(8).texte, 3));
      if (c109(9).present) e.flux(section, "Domaine", texte(c109(9).texte, 20));
    }
    // Field 4 of group 109 comes first when the separate period applies, even if it is empty:
    // presence decides, not content. Otherwise field 3 of group 107 is used.
    const ChampLu traitement = p109 && c109(4).present ? c109(4) : c107(3);
    if (traitement.present) e.flux(section, "Traitement_AMC", texte(traitement.texte, 2));
    const ChampLu aiguillage = p109 && c109(10).present ? c109(10) : c107(6);
    if (aiguillage.present) e.flux(section, "Aiguillage_ZUV", texte(aiguillage.texte, 1));
  } else {
    // With the rights closed, the AMC is described under the "fermée" keys, so that a reader
    // cannot take it for an open one.
    const char type = Beneficiaire_TypeAMC(n, droits, ld);
    if (type == 'U') e.flux(section, e.nom(kGestionFermee), "Unique");
    if (type == 'S') e.flux(section, e.nom(kGestionFermee), e.nom(kSeparee));
    if (type != 0 && numero_amc[0] != '\0') {
      e.flux(section, e.nom(kCodeMutFermee), numero_amc);
      const std::string nom = table(numero_amc, "Mutuelle");
      if (!nom.empty()) e.flux(section, e.nom(kNomMutFermee), nom);
    }
  }
  const std::string code = code_couverture(n, carte, lc);
  if (ald(code)) e.flux(section, "ALD", "O");
  e.flux(section, "Code_couverture", code);
  const int32_t mt = Beneficiaire_MedecinTraitantDeclare(n, droits, ld);
  // An answer other than 0 or 1 is neither yes nor no, and no key is written.
  if (mt == 0 || mt == 1) e.flux(section, "MT", mt == 1 ? "O" : "N");
}

// Steps that stop on a rejected card answer false.
struct Contexte {
  // Both zones are borrowed from the caller and must outlive the writing. A null zone goes with a
  // length of 0.
  const uint8_t* carte;
  uint64_t lc;
  const uint8_t* droits;
  uint64_t ld;
  // Rank of the selected beneficiary, taken from the main profile and at least 1.
  int32_t r;
  // Occurrence of group 4 that holds the insured person's number and organism: 1, or the
  // beneficiary's rank when each has his own.
  int32_t i;
  // Rank of the insured person in group 5; 0 when none was found, and in the contexts of the
  // rights writers.
  int32_t a;
  int32_t nombre;
  // True when at least two beneficiaries exist and the card holds a second group 4.
  bool par_beneficiaire;
};

void message_organisme(Ecriture& e, const char* entete, const std::string& regime,
                       const std::string& caisse, const std::string& centre, int32_t drapeau) {
  std::string m(entete);
  m += "\nRégime : "_w1252.c_str() + regime + "\nCaisse : " + caisse + "\nCentre : " + centre;
  m += "\n\nEn mode dégradé ou KORUM sans Orbile, vérifiez votre saisie."_w1252.c_str();
  m += "\n(sinon procédez à la mise à jour de la table des organismes dest.) "_w1252.c_str();
  KOB_Err_Message(e.fenetre(), m.c_str(), "Données Orbile erronées"_w1252.c_str(), drapeau);
}

// The insured person's organism and the card checks. False when the card is rejected.
bool ecrire_organisme(Ecriture& e, const Contexte& c) {
  const std::string flux_b = e.nom(kBenef);
  const std::string medico = e.nom(kMedico);
  const std::string assure = e.nom(kAssure);
  const ChampLu numero = champ(kGroupeAssure, c.i, 2, c.carte, c.lc);
  // The number is written under both the insured person and the beneficiary of the flux, and shown
  // in two panels.
  if (numero.present) {
    e.principal(m_assure(), kNumero.accentue, texte(numero.texte));
    e.flux(assure, e.nom(kNumero), numero.texte);
    e.flux(flux_b, e.nom(kNumero), numero.texte);
    e.panneau(46, texte(numero.texte));
    e.panneau(27, texte(numero.texte));
    e.resume("\nNuméro d'immatriculation : "_w1252.c_str());
    e.resume(texte(numero.texte));
  }
  const ChampLu cle = champ(kGroupeAssure, c.i, 3, c.carte, c.lc);
  if (cle.present) {
    e.principal(m_assure(), kCle.accentue, texte(cle.texte));
    e.flux(assure, e.nom(kCle), cle.texte);
    e.flux(flux_b, e.nom(kCle), cle.texte);
    e.panneau(28, texte(cle.texte));
  }
  // The label is looked up and the two abolished codes are compared with the text as the card
  // holds it; the padded form, "1" becoming "01", is what the flux and the main profile receive.
  const std::string regime_lu = texte(champ(kGroupeAssure, c.i, 4, c.carte, c.lc).texte);
  const std::string libelle = table(regime_lu, "Regimes");
  if (!libelle.empty()) {
    e.flux(medico, e.nom(kRegime), libelle);
    e.panneau(54, libelle);
    e.resume("\n");
    e.resume(libelle);
  }
  const std::string regime = aligne(regime_lu, 2);
  e.principal(m_medico(), kCodeRegime.accentue, regime);
  e.flux(medico, e.nom(kCodeRegime), regime);
  e.panneau(51, regime);
  if (regime_lu == "09" || regime_lu == "12") {
    KOB_Err_Message(e.fenetre(),
                    regime_lu == "09"
                        ? "Le régime Banque de France a été supprimé"_w1252.c_str()
                        : "Le régime Chambre de Commerce et d'Industrie de Paris (CCIP) a été supprimé"_w1252.c_str(),
                    "Données Orbile erronées"_w1252.c_str(), kDrapeauErreur);
    // The keys queued up to here still reach the main profile, because EcrirePatientPar applies
    // them before it looks at the result.
    return false;
  }
  // Padded to the lengths passed to the organism search: regime 2, caisse 3 and centre 4
  // characters.
  const std::string caisse = aligne(champ(kGroupeAssure, c.i, 5, c.carte, c.lc).texte, 3);
  const std::string centre = aligne(champ(kGroupeAssure, c.i, 6, c.carte, c.lc).texte, 4);
  e.principal(m_medico(), "Caisse_gestionnaire", caisse);
  e.flux(medico, "Caisse_gestionnaire", caisse);
  e.panneau(52, caisse);
  e.principal(m_medico(), "Centre_gestionnaire", centre);
  e.flux(medico, "Centre_gestionnaire", centre);
  e.panneau(53, centre);
  char destination[256] = {};
  // An organism that cannot be found rejects the card. A destination of "INCONNU" does not: it
  // gives at most a warning below.
  if (ChercherOrganismeDestinataire(regime.c_str(), 2, caisse.c_str(), 3, centre.c_str(), 4,
                                    nullptr, 0, nullptr, 0, destination,
                                    sizeof destination) == 0) {
    message_organisme(e, "Caisse ou/et centre gestionnaire incorrects :", regime, caisse, centre,
                      kDrapeauErreur);
    return false;
  }
  // The warning replaces the "Centre" key. With the check turned off, "INCONNU" itself is written
  // there.
  if (std::strcmp(destination, "INCONNU") == 0 &&
      Ini_LireOuiNon(Ini_SectionParametres(), "Verif_Patient", 0, profil()) != 0) {
    message_organisme(e,
                      "Caisse ou/et centre gestionnaire non référencés dans la table des organismes :"_w1252.c_str(),
                      regime, caisse, centre, kDrapeauAvertissement);
  } else {
    e.flux(medico, "Centre", destination);
    e.resume("\n");
    e.resume(destination);
  }
  // Each accepted organism either sets or deletes this key, so the type left by a previous
  // demonstration card does not carry over to the next one.
  e.principal("Fichiers", "Type_carte",
              caisse == "999" && centre == "9999" ? std::optional<std::string>("FSEDEMO/B2")
                                                  : std::nullopt);
  const ChampLu gestion = champ(kGroupeAssure, c.i, 7, c.carte, c.lc);
  if (gestion.present) {
    e.principal(m_medico(), "Code_gestion", texte(gestion.texte));
    e.flux(medico, "Code_gestion", gestion.texte);
  }
  return true;
}

// Which writer runs: the whole flux after a reading, or only its rights part after the rights
// were read again or edited.
enum class Ecrivain { kComplet, kDroits };

// The complementary rights of the selected beneficiary (open or closed) and its AMC identity.
// The rights writer also counts indicator "1" as C2S, publishes an identity only for a real
// AMC number (no C2S or ACS label in its place), takes the member number from group 112 as well
// and leaves `Type_ZUV` alone.
void ecrire_amc(Ecriture& e, const Contexte& c, Ecrivain ecrivain = Ecrivain::kComplet) {
  const bool droits_seuls = ecrivain == Ecrivain::kDroits;
  const std::string s = e.nom(kBenef);
  const int32_t r = c.r;
  const uint8_t* z = c.droits;
  const uint64_t l = c.ld;
  // Decides throughout whether the details come from group 109, or from group 107 and the card's
  // own organism.
  const bool p109 = Beneficiaire_PeriodeAMC109Reference(r, z, l, 0) != 0;
  char numero[64] = {};
  Beneficiaire_NumeroAMC(r, z, l, numero, sizeof numero);
  if (Beneficiaire_DroitsAMCReference(r, z, l) == 0) {
    e.flux(s, "Droits_AMC", "N");
    e.panneau(32, "N");
    e.resume("\nDroits AMC fermés"_w1252.c_str());
    const char type = Beneficiaire_TypeAMC(r, z, l);
    if (type == 'U') e.flux(s, e.nom(kGestionFermee), "Unique");
    if (type == 'S') e.flux(s, e.nom(kGestionFermee), e.nom(kSeparee));
    if (type != 0 && numero[0] != '\0') {
      e.flux(s, e.nom(kCodeMutFermee), numero);
      e.principal(m_benef(), "Identifiant_AMC", std::string(numero));
      e.flux(s, "Identifiant_AMC", numero);
      const std::string nom = table(numero, "Mutuelle");
      if (!nom.empty()) e.flux(s, e.nom(kNomMutFermee), nom);
    }
    // Closed rights end here: the number is published under the closed names, and neither
    // "Mutuelle" nor any of the details is written.
    return;
  }
  e.flux(s, "Droits_AMC", "O");
  e.panneau(32, "O");
  e.resume("\nDroits AMC ouverts");
  e.flux(s, "Gestion", p109 ? e.nom(kSeparee) : "Unique");
  char c2s[128] = {};
  char acs[128] = {};
  char ame[128] = {};
  const bool est_c2s = Beneficiaire_LibelleC2S(r, z, l, 0, c2s, sizeof c2s) != 0;
  const bool c2s_ro = Beneficiaire_EstC2SGereeRO(r, z, l) != 0;
  if ((est_c2s || (droits_seuls && Beneficiaire_IndicateurAMC(r, z, l) == '1')) && !c2s_ro)
    e.flux(s, "CMU", "O");
  if (c2s_ro) e.flux(s, "Sortant_CMU", "O");
  const int32_t type_ame = Beneficiaire_EstAME(r, z, l, ame, sizeof ame);
  if (type_ame == 1 || type_ame == 2) e.flux(s, "AME", type_ame == 1 ? "B" : "C");
  const int32_t type_acs = Beneficiaire_TypeACS(r, z, l, acs, sizeof acs);
  // Types 1, 2 and 3 become "A", "B" and "C": for type 2, 'A' + 2 - 1 is 'B'.
  if (type_acs >= 1 && type_acs <= 3) e.flux(s, "ACS", std::string(1, static_cast<char>('A' + type_acs - 1)));
  // The full writer needs something to name the AMC with: its number, else the C2S label, else the
  // ACS label. When the result is empty the whole identity block is skipped, "Type_ZUV" included.
  const std::string amc =
      numero[0] != '\0' || droits_seuls ? numero : (est_c2s ? c2s : acs);
  if (!amc.empty()) {
    e.flux(s, "Mutuelle", amc);
    e.flux(s, "Code_mutuelle", amc);
    std::string identifiant = amc;
    const std::string nom = table(amc, "Mutuelle");
    if (!nom.empty()) e.flux(s, "Nom_mutuelle", nom);
    const uint8_t* d = nullptr;
    uint64_t n = 0;
    if (Beneficiaire_LireChamp107(r, z, l, 5, &d, &n) != 0) {
      const std::string organisme = texte({reinterpret_cast<const char*>(d), n}, 80);
      e.flux(s, "Organisme_AMC", organisme);
      // The organism of group 107 replaces the number as the published identifier, unless its
      // field is empty.
      if (!organisme.empty()) identifiant = organisme;
    }
    e.principal(m_benef(), "Identifiant_AMC", identifiant);
    e.flux(s, "Identifiant_AMC", identifiant);
    // The panel shows the kind of cover before the number: the C2S label, then AME, then ACS, and
    // the number when none applies.
    e.panneau(58, est_c2s ? c2s : (type_ame != 0 ? ame : (type_acs != 0 ? acs : amc)));
    const ChampLu garanties = champ(kGroupeIdentite, r, 13, c.carte, c.lc);
    if (!garanties.texte.empty()) {
      e.principal(m_benef(), "Garanties_effectives", texte(garanties.texte));
      e.flux(s, "Garanties_effectives", garanties.texte);
    }
    const Bloc b = bloc(r, z, l);
    auto c109 = [&](int32_t f) { return champ(kGroupeAMC109, 1, f, b.zone, b.utilise); };
    auto c107 = [&](int32_t f) { return champ(kGroupeAMC107, 1, f, b.zone, b.utilise); };
    if (p109 && c109(2).present) {
      const std::string edi = texte(c109(2).texte, 33);
      e.flux(s, "NumComplEDI", edi);
      // The panel leaves out the first character. An empty text is passed as it is, because
      // substr(1) would throw on it.
      e.panneau(59, edi.empty() ? edi : edi.substr(1));
    } else {
      // Built from the card's own organism when group 109 gives no number: caisse "75" becomes
      // "075" and the key "1RO075". Under regime 02, a caisse "755" becomes "751".
      std::string caisse = aligne(champ(kGroupeCarte, 1, 11, z, l).texte, 3);
      const std::string regime = aligne(champ(kGroupeCarte, 1, 10, z, l).texte, 2);
      // Régime 02 files its complementary claims under the caisse's first centre.
      if (regime == "02" && !caisse.empty() && caisse.back() == '5') caisse.back() = '1';
      e.flux(s, "NumComplEDI", "1RO" + caisse);
    }
    bool vider_64 = false;
    if (droits_seuls) {
      auto c112 = [&](int32_t f) { return champ(kGroupeAMC112, 1, f, b.zone, b.utilise).texte; };
      // The member number is the first one that is not empty: field 3 of group 109, then field 4
      // of group 112, both only with a separate period, and last field 7 of group 112.
      std::string_view adherent = p109 ? c109(3).texte : std::string_view();
      if (adherent.empty() && p109) adherent = c112(4);
      if (adherent.empty()) adherent = c112(7);
      if (!adherent.empty()) e.flux(s, e.nom(kAdherent), texte(adherent, 16));
      // For the rights writer, a missing or empty routing is enough to clear panel 64. The full
      // writer starts from false, and clears it only when a field below is present but empty.
      vider_64 = !p109 || c109(7).texte.empty();
    }
    if (p109) {
      if (c109(3).present && !droits_seuls) e.flux(s, e.nom(kAdherent), texte(c109(3).texte, 16));
      if (c109(7).present) {
        e.flux(s, "Routage", texte(c109(7).texte, 3));
        e.panneau(64, texte(c109(7).texte, 3));
        vider_64 = vider_64 || c109(7).texte.empty();
      }
      if (c109(8).present) {
        e.flux(s, e.nom(kIdHote), texte(c109(8).texte, 4));
        e.panneau(62, texte(c109(8).texte, 4));
        vider_64 = vider_64 || c109(8).texte.empty();
      }
      if (c109(9).present) {
        e.flux(s, "Domaine", texte(c109(9).texte, 21));
        e.panneau(63, texte(c109(9).texte, 21));
        vider_64 = vider_64 || c109(9).texte.empty();
      }
    }
    const ChampLu traitement = p109 && c109(4).present ? c109(4) : c107(3);
    if (traitement.present) {
      e.flux(s, "Traitement_AMC", texte(traitement.texte, 3));
      e.panneau(60, texte(traitement.texte, 3));
    }
    const ChampLu aiguillage = p109 && c109(10).present ? c109(10) : c107(6);
    if (aiguillage.present) {
      e.flux(s, "Aiguillage_ZUV", texte(aiguillage.texte, 2));
      e.panneau(61, texte(aiguillage.texte, 2));
    }
    // Comes after the fields because it must win over the routing shown above: a routing "AB" with
    // an empty domain ends with an empty panel.
    if (vider_64) e.panneau(64, "");
    if (droits_seuls) return;
    // "A" with a group 111, else "I" for C2S, for AME, and for ACS unless "ACS_AMC_classique" is
    // on; "M" is what remains.
    const char* zuv = "M";
    if (Beneficiaire_PossedeGroupe111(r, z, l) != 0)
      zuv = "A";
    else if (est_c2s || type_ame != 0 ||
             (type_acs != 0 &&
              Ini_LireOuiNon(Ini_SectionParametres(), "ACS_AMC_classique", 0, profil()) == 0))
      zuv = "I";
    e.flux(s, "Type_ZUV", zuv);
  }
}

// The AMO pays in the patient's place for a practitioner of class PR (but 19 and 21) when the
// beneficiary's coverage is of type 11.
bool tiers_payant_specialite(int32_t r, const uint8_t* z, uint64_t l) {
  const uint32_t specialite =
      GetPrivateProfileInt("PS", "Code_spécialité"_w1252.c_str(), 0, profil());
  return EstSpecialitePR(static_cast<int32_t>(specialite)) != 0 && specialite != 19 &&
         specialite != 21 && Beneficiaire_CouvertureType11(r, z, l) != 0;
}

void ecrire_tiers_payant(Ecriture& e, const Contexte& c, bool complementaire_seul = false) {
  const int32_t r = c.r;
  const uint8_t* z = c.droits;
  const uint64_t l = c.ld;
  const bool amc = Beneficiaire_DroitsAMCReference(r, z, l) != 0;
  // Stays 0 when the field is absent, which does not match the regime 9 tested below.
  int64_t regime = 0;
  KOB_Get_field_int(kGroupeCarte, 1, 10, z, l, &regime);
  // The rights writer passes `complementaire_seul`, which leaves out both reasons that concern the
  // obligatory part alone.
  const bool ro =
      !complementaire_seul && ((amc && regime == 9) || tiers_payant_specialite(r, z, l));
  const Bloc b = bloc(r, z, l);
  // Open AMC rights are required first; then one of the four signs is enough.
  const bool complementaire =
      amc && (Beneficiaire_LibelleC2S(r, z, l, 0, nullptr, 0) != 0 ||
              Beneficiaire_IndicateurAMC(r, z, l) == '1' ||
              champ(kGroupeAMC107, 1, 1, b.zone, b.utilise).texte == "75500017" ||
              Beneficiaire_TypeACS(r, z, l, nullptr, 0) != 0);
  if (ro || complementaire) e.flux("Remboursement", "Tiers_payant_partie_obligatoire", "O");
  // Both parts are marked for these rights, except when C2S is managed by the obligatory scheme:
  // then the first key stands alone.
  if (complementaire && Beneficiaire_EstC2SGereeRO(r, z, l) == 0)
    e.flux("Remboursement", e.nom(kTPComp), "O");
}

// Steps from the identity to the insured person; false when the card is rejected.
bool ecrire_selection(Ecriture& e, const Contexte& c) {
  const std::string s = e.nom(kBenef);
  // The two zones are handled independently: either may be missing, and its steps are then
  // skipped.
  const bool carte = c.lc != 0 && c.carte != nullptr;
  const bool droits = c.ld != 0 && c.droits != nullptr;
  if (carte) {
    const int32_t r = c.r;
    const ChampLu nom = champ(kGroupeIdentite, r, 1, c.carte, c.lc);
    const ChampLu naissance = champ(kGroupeIdentite, r, 2, c.carte, c.lc);
    const ChampLu prenom = champ(kGroupeIdentite, r, 3, c.carte, c.lc);
    const ChampLu adresse = champ(kGroupeIdentite, r, 4, c.carte, c.lc);
    const ChampLu date = champ(kGroupeIdentite, r, 5, c.carte, c.lc);
    const ChampLu gem = champ(kGroupeIdentite, r, 6, c.carte, c.lc);
    if (nom.present) {
      e.principal(m_benef(), "Nom", texte(nom.texte));
      e.panneau(22, texte(nom.texte));
      e.resume("\nNom et prénom : "_w1252.c_str());
      e.resume(texte(nom.texte));
    }
    // Deleted from the main profile when the card has none, so that the birth name of the patient
    // before does not stay beside the new name.
    e.principal(m_benef(), "Nom_naissance",
                naissance.texte.empty() ? std::nullopt : std::optional(texte(naissance.texte)));
    if (!naissance.texte.empty()) e.panneau(33, texte(naissance.texte));
    if (prenom.present) {
      e.principal(m_benef(), kPrenom.accentue, texte(prenom.texte));
      e.panneau(23, texte(prenom.texte));
      e.resume(" ");
      e.resume(texte(prenom.texte));
    }
    // The flux keys of the identity are written here in one call; the lines around it serve the
    // main profile, the panels and the summary.
    identite_flux(e, s, r, c.carte, c.lc);
    const ChampLu qualite = champ(kGroupeIdentite, r, 7, c.carte, c.lc);
    char libelle[256] = {};
    if (qualite.present &&
        Table_LireCode(std::atoi(std::string(qualite.texte).c_str()), 1, "Qualite", libelle,
                       sizeof libelle) != 0 &&
        libelle[0] != '\0') {
      e.principal(m_benef(), kQualite.accentue, libelle);
      e.panneau(26, libelle);
      e.resume(" (");
      e.resume(libelle);
      e.resume(")");
    }
    e.principal(m_benef(), "Adresse",
                adresse.texte.empty() ? std::nullopt : std::optional(texte(adresse.texte)));
    if (!adresse.texte.empty()) {
      e.panneau(25, texte(adresse.texte));
      e.resume("\nAdresse : ");
      e.resume(texte(adresse.texte));
    }
    if (date.present) {
      e.principal(m_benef(), "Date_de_naissance", date_jjmm(date.texte, false));
      e.panneau(29, date_jjmm(date.texte, false));
      e.resume("\nDate de naissance : ");
      e.resume(date_jjmm(date.texte, false));
    }
    if (gem.present) {
      e.principal(m_benef(), kRangGem.accentue, texte(gem.texte));
      e.panneau(30, texte(gem.texte));
    }
  }
  const std::string medico = e.nom(kMedico);
  if (droits) {
    const ChampLu num = champ(kGroupeBeneficiaire, c.r, 9, c.droits, c.ld);
    if (!num.texte.empty()) {
      e.principal(m_benef(), kNumIndiv.accentue, texte(num.texte));
      e.panneau(34, texte(num.texte));
      e.resume("\nNuméro d'immatriculation individuel : "_w1252.c_str());
      e.resume(texte(num.texte));
      const ChampLu cle = champ(kGroupeBeneficiaire, c.r, 10, c.droits, c.ld);
      if (!cle.texte.empty()) {
        e.principal(m_benef(), kCleIndiv.accentue, texte(cle.texte));
        e.panneau(35, texte(cle.texte));
      }
    } else {
      // Without an individual number, both keys of the previous patient are removed from the main
      // profile.
      e.principal(m_benef(), kNumIndiv.accentue, std::nullopt);
      e.principal(m_benef(), kCleIndiv.accentue, std::nullopt);
    }
    individuel_flux(e, s, c.r, c.droits, c.ld);
    const ChampLu type = champ(kGroupeCarte, 1, 1, c.droits, c.ld);
    if (type.present) {
      e.principal(m_medico(), "Type_carte", texte(type.texte));
      e.flux(medico, "Type_carte", type.texte);
      // Clearing bit 0x10 maps 'T' (0x54) onto 'D' (0x44), so a type starting with either letter
      // gives function "53"; any other gives "9".
      const bool d = !type.texte.empty() && (type.texte[0] & ~0x10) == 'D';
      e.principal(m_medico(), "Fonction_carte", d ? "53" : "9");
    }
    const ChampLu serie = champ(kGroupeCarte, 1, 2, c.droits, c.ld);
    if (!serie.texte.empty()) {
      // Padded to twelve characters, in the main profile as in the flux.
      const std::string n = aligne(texte(serie.texte), 12);
      e.principal(m_medico(), kNumSerie.accentue, n);
      e.flux(medico, e.nom(kNumSerie), n);
    } else {
      e.principal(m_medico(), kNumSerie.accentue, std::nullopt);
    }
  }
  if (carte) {
    const ChampLu porteur = champ(kGroupeAssure, c.i, 1, c.carte, c.lc);
    if (porteur.present) {
      e.principal(m_assure(), "Type_porteur", texte(porteur.texte));
      e.flux(e.nom(kAssure), "Type_porteur", porteur.texte);
    }
  }
  if (droits) {
    const ChampLu fin = champ(kGroupeCarte, 1, 3, c.droits, c.ld);
    if (!fin.texte.empty()) e.flux(medico, e.nom(kDateValidite), date_jjmm(fin.texte, true));
  }
  // Without the summary zone there is no organism to check: the card is accepted with what the
  // rights zone gave.
  if (!carte) return true;
  // The organism comes before the rights, so a rejected card stops before any rights key or panel
  // is written.
  if (!ecrire_organisme(e, c)) return false;
  const int32_t r = c.r;
  if (Beneficiaire_EstMigrant(r, c.droits, c.ld) != 0) e.flux(s, "Migrant", "O");
  if (Beneficiaire_EstCFE(r, c.droits, c.ld) != 0) e.flux(s, "CFE", "O");
  const bool amo = Beneficiaire_DroitsAMOReference(r, c.droits, c.ld) != 0;
  e.flux(s, "Droits_AMO", amo ? "O" : "N");
  e.panneau(31, amo ? "O" : "N");
  e.resume(amo ? "\nDroits AMO ouverts" : "\nDroits AMO fermés"_w1252.c_str());
  ecrire_amc(e, c);
  // The last online rights acquisition of the beneficiary, as the patient's zones hold it.
  if (amo) {
    // Each reader answers from a buffer of its own that its next call overwrites; the value is
    // written at once and not kept.
    e.flux(s, "ADR_AMO", ADR_LireIndicateurAMO(r, c.carte, c.lc));
    e.flux(s, "ADR_DateTime", ADR_LireDateHeure(r, c.carte, c.lc));
  }
  if (Beneficiaire_DroitsAMCReference(r, c.droits, c.ld) != 0)
    e.flux(s, "ADR_AMC", ADR_LireIndicateurAMC(r, c.droits, c.ld));
  const std::string code = code_couverture(r, c.carte, c.lc);
  if (ald(code)) {
    e.flux(s, "ALD", "O");
    e.panneau(55, "O");
    e.resume("\nPatient présentant une ALD conditionnant le remboursement"_w1252.c_str());
  }
  // The panel shows the situation part without the coverage character: "10401" shows "0401".
  e.panneau(56, code.size() > 1 ? code.substr(1) : "");
  // The main profile receives "0" whatever the card says; the real code goes to the flux on the
  // next line.
  e.principal(m_benef(), "Code_couverture", std::string("0"));
  e.flux(s, "Code_couverture", code);
  const ChampLu nature = champ(kGroupeSituation, c.i, 5, c.carte, c.lc);
  if (!nature.texte.empty()) e.flux("OSKA", "Nature_pièce_justificative"_w1252.c_str(), nature.texte);
  const ChampLu alsace = champ(kGroupeSituation, r, 1, c.carte, c.lc);
  bool alsace_moselle = !alsace.texte.empty() && alsace.texte[0] == 'O';
  // When the card's own mark does not decide, the four situation characters are searched in the
  // list that "TablAlMo" keeps for the regime. A code of length 5 guarantees that four characters
  // follow the first.
  if (!alsace_moselle && code.size() == 5) {
    const std::string regime = aligne(champ(kGroupeAssure, c.i, 4, c.carte, c.lc).texte, 2);
    const std::string liste = table(regime, "TablAlMo");
    alsace_moselle = !liste.empty() && Liste_Contient(liste.c_str(), code.c_str() + 1, 4) != 0;
  }
  if (alsace_moselle) e.flux("Assurance", "Alsace_Moselle", "O");
  ecrire_tiers_payant(e, c);
  return true;
}

void ecrire_assure_et_fin(Ecriture& e, const Contexte& c) {
  const std::string s = e.nom(kBenef);
  const int32_t mt = Beneficiaire_MedecinTraitantDeclare(c.r, c.droits, c.ld);
  if (mt == 1 || mt == 0) {
    e.flux(s, "MT", mt == 1 ? "O" : "N");
    if (mt == 1) e.panneau(57, "O");
    e.resume(mt == 1 ? "\nMédecin traitant déclaré"_w1252.c_str()
                     : "\nMédecin traitant non déclaré"_w1252.c_str());
  }
  const std::string assure = e.nom(kAssure);
  // The insured person gets an identity of his own only if he was found and is not the
  // beneficiary, whose identity has already been written.
  if (c.lc != 0 && c.a != 0 && c.a != c.r) {
    const ChampLu nom = champ(kGroupeIdentite, c.a, 1, c.carte, c.lc);
    const ChampLu naissance = champ(kGroupeIdentite, c.a, 2, c.carte, c.lc);
    const ChampLu prenom = champ(kGroupeIdentite, c.a, 3, c.carte, c.lc);
    const ChampLu date = champ(kGroupeIdentite, c.a, 5, c.carte, c.lc);
    const ChampLu gem = champ(kGroupeIdentite, c.a, 6, c.carte, c.lc);
    if (nom.present) {
      e.principal(m_assure(), "Nom", texte(nom.texte));
      e.flux(assure, "Nom", nom.texte);
      e.panneau(42, texte(nom.texte));
      e.resume("\nNom et prénom de l'assuré : "_w1252.c_str());
      e.resume(texte(nom.texte));
    }
    if (!naissance.texte.empty()) {
      e.principal(m_assure(), "Nom_naissance", texte(naissance.texte));
      e.flux(assure, "Nom_naissance", naissance.texte);
    } else {
      e.principal(m_assure(), "Nom_naissance", std::nullopt);
    }
    if (prenom.present) {
      e.principal(m_assure(), kPrenom.accentue, texte(prenom.texte));
      e.flux(assure, e.nom(kPrenom), prenom.texte);
      e.panneau(43, texte(prenom.texte));
      e.resume(" ");
      e.resume(texte(prenom.texte));
    }
    if (date.present) {
      e.principal(m_assure(), "Date_de_naissance", date_jjmm(date.texte, false));
      e.flux(assure, "Date_de_naissance", date_jjmm(date.texte, false));
      e.panneau(48, date_jjmm(date.texte, false));
      e.resume("\nDate de naissance de l'assuré : "_w1252.c_str());
      e.resume(date_jjmm(date.texte, false));
    }
    if (gem.present) {
      e.principal(m_assure(), kRangGem.accentue, texte(gem.texte));
      e.flux(assure, e.nom(kRangGem), gem.texte);
      e.panneau(49, texte(gem.texte));
    }
  } else {
    // Removes what an earlier card with a separate insured person left in the main profile.
    e.principal(m_assure(), "Nom", std::nullopt);
    e.principal(m_assure(), kPrenom.accentue, std::nullopt);
    e.principal(m_assure(), "Date_de_naissance", std::nullopt);
    e.principal(m_assure(), kRangGem.accentue, std::nullopt);
  }
  if (c.droits != nullptr && KOB_Struct_exists(kGroupeAT, 1, c.droits, c.ld) != 0) {
    for (int32_t j = 0; j <= 2; ++j) {
      // Fields go in threes: j = 1 reads organism 4 and identifier 6, j = 2 reads 7 and 9. For j =
      // 0 only organism 1 is read.
      const ChampLu organisme = champ(kGroupeAT, 1, 3 * j + 1, c.droits, c.ld);
      if (organisme.present)
        e.flux("AT", ("Organisme_" + std::to_string(j)).c_str(), organisme.texte);
      if (j == 0) continue;
      const ChampLu id = champ(kGroupeAT, 1, 3 * j + 3, c.droits, c.ld);
      if (id.texte.size() > 1) {
        // The identifier has two forms: under an organism starting with "01" it is a number padded
        // to nine digits, otherwise a date shown as "JJ/MM/AAAA".
        const bool numero = organisme.texte.substr(0, 2) == "01";
        e.flux("AT", ("Identifiant_" + std::to_string(j)).c_str(),
               numero ? aligne(texte(id.texte), 9) : date_jjmm(id.texte, false));
      }
    }
  }
}

// Situation codes of the railway doctors' class: a line of table "Tablsncf" puts the code in
// the class with "1" in column 1 and out of it with "0"; without a line only 0401 is in it.
bool classe_sncf(std::string_view code) {
  // Room for one character and its NUL, which is all the comparison needs.
  char colonne[2] = {};
  if (Table_Lire(std::string(code).c_str(), code.size(), 1, "Tablsncf", colonne, sizeof colonne) == 1)
    return colonne[0] == '1';
  return code == "0401";
}

// The flux built in `temporaire` for the card; false when the card was rejected.
bool construire(Ecriture& e, const Contexte& c) {
  // Writes the selected beneficiary first, then a numbered section for each one on the card. A
  // refusal in ecrire_selection returns at once: the periods, the insured person and the numbered
  // sections are not written.
  const std::string s = e.nom(kBenef);
  e.flux(s, "Rang", std::to_string(c.r));
  e.panneau(24, std::to_string(c.r));
  // The beneficiary of rank 1 is marked as the bearer.
  e.flux(s, "Porteur", c.r == 1 ? "1" : "0");
  e.flux(e.nom(kAssure), "Rang", std::to_string(c.a));
  e.flux(e.nom(kMedico), "Nbenef", std::to_string(c.nombre));
  e.resume("\n");
  char cle[512] = {};
  if (TexteBeneficiaire(c.carte, c.lc, c.r, cle, sizeof cle) > 0)
    e.flux(s, e.nom(kClePatient), cle);
  char insc[64] = {};
  if (IdentifiantPatient(insc, sizeof insc) > 0) e.flux(s, e.nom(kClePatientINSC), insc);
  if (!ecrire_selection(e, c)) return false;
  if (c.lc != 0) {
    const uint8_t* code = nullptr;
    uint64_t n = 0;
    // Two table tests are made on the same situation code; each adds its own key, and neither
    // excludes the other.
    if (Beneficiaire_CodeServiceReference(c.r, c.droits, c.ld, &code, &n) != 0 && n != 0) {
      const std::string_view situation(reinterpret_cast<const char*>(code), n);
      if (EstCodeTablmat(situation.data(), n) != 0) e.flux("Assurance", "Nature", "30");
      if (classe_sncf(situation)) e.flux("Remboursement", e.nom(kMedecinSNCF), "?");
    }
  }
  // 0 selects the section without a number; the loop below passes each beneficiary's rank instead.
  ecrire_periodes(e, c.r, 0, c.droits, c.ld);
  ecrire_assure_et_fin(e, c);
  Beneficiaire_EcrireINSC(c.r, c.droits, c.ld, 0, e.simple() ? 1 : 0, e.chemin().c_str());
  e.panneau(0, "");
  for (int32_t n = 1; n <= c.nombre; ++n) {
    ecrire_beneficiaire(e, n, c.par_beneficiaire, c.carte, c.lc, c.droits, c.ld);
    ecrire_periodes(e, n, n, c.droits, c.ld);
    Beneficiaire_EcrireINSC(n, c.droits, c.ld, n, e.simple() ? 1 : 0, e.chemin().c_str());
  }
  return true;
}

// Clears what belonged to the patient before: a null key deletes a whole section, a null value one
// key. EcrirePatientPar calls it last, so a rejected card or a failed rename leaves these entries
// in place.
void nettoyer_profil_principal() {
  const char* p = profil();
  for (const char* section : {"Assurance", "PS_sous_traitant", "AMO", "AMC"})
    WritePrivateProfileString(section, nullptr, nullptr, p);
  for (const char* cle : {"Accident", "ALD", "Top_prevention_commune", "Qualifiant_prevention_commune"})
    WritePrivateProfileString("Prestation", cle, nullptr, p);
  WritePrivateProfileString("Prescription", "Date", nullptr, p);
  // The EOB mode is left running while an ADRi is in progress.
  if (ADRi_EnCours() == 0) EOB_ArreterMode();
}

}  // namespace

namespace {

// The rights writers change the flux in place for host programs, but a reader must still see a
// whole file: the changes are made on a private copy beside it, which then replaces it. A flux
// that does not exist yet is started empty. 0, or 1 when the copy could not be made.
template <typename Changer>
int32_t changer_flux(int64_t fenetre, Changer changer) {
  char chemin[1024];
  Chemin_FichierInterface("Patient.par", chemin, sizeof chemin);
  const std::string flux(chemin);
  // The copy below reads the file directly. Changes the profile engine still holds must be on disk
  // first, or the copy would miss them.
  Ini_ViderSiModifie(flux.c_str());
  // The temporary name is made from the flux's own path, so the file lies in the same directory
  // and the rename replaces the flux in one step.
  std::string temporaire = pf::modele_temporaire(flux);
  const int fd = mkstemp(temporaire.data());
  if (fd < 0) {
    KOB_Err_Message(fenetre, "Ecriture de Patient.par impossible", "Patient.par", kDrapeauErreur);
    return 1;
  }
  bool copie = true;
  const int source = ::open(flux.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (source >= 0) {
    char tampon[8192];
    // A read of 0 ends the file and a negative one fails the copy. `copie` is tested first, so
    // that a failed write stops the outer loop too.
    for (ssize_t n; copie && (n = ::read(source, tampon, sizeof tampon)) != 0;) {
      if (n < 0) {
        copie = false;
        break;
      }
      // write may take fewer bytes than asked; the loop sends the remainder until the whole block
      // is out.
      for (ssize_t fait = 0; fait < n;) {
        const ssize_t w = ::write(fd, tampon + fait, static_cast<std::size_t>(n - fait));
        if (w <= 0) {
          copie = false;
          break;
        }
        fait += w;
      }
    }
    ::close(source);
  }
  ::close(fd);
  // An incomplete copy must not replace the flux: it would lose the keys behind the point of
  // failure. The published file has not been touched.
  if (!copie) {
    std::remove(temporaire.c_str());
    KOB_Err_Message(fenetre, "Ecriture de Patient.par impossible", "Patient.par", kDrapeauErreur);
    return 1;
  }
  Ecriture e(fenetre, temporaire, VersionFluxPatient() != 0);
  changer(e);
  // The engine's changes must be in the file before the rename, which moves only what is on disk.
  Ini_ViderSiModifie(temporaire.c_str(), true);
  e.appliquer_principal();
  if (std::rename(temporaire.c_str(), flux.c_str()) != 0) {
    // Removed through the engine, which has worked on this file, and not with a plain remove as
    // above, where it had not yet seen it.
    Ini_Supprimer(temporaire.c_str());
    KOB_Err_Message(fenetre, "Ecriture de Patient.par impossible", "Patient.par", kDrapeauErreur);
    return 1;
  }
  // The flux was replaced by a rename and not through the engine, whose view of it must be renewed
  // before the next read.
  Ini_Revalider(flux.c_str());
  return 0;
}

// Context of the rights writers: group 4 is read at occurrence 1, and the insured person and the
// count stay 0, as these writers do not use them. The rank comes from the main profile, and a
// value below 1 becomes 1.
Contexte contexte_selection(const uint8_t* carte, uint64_t lc, const uint8_t* droits,
                            uint64_t ld) {
  Contexte c{carte, carte == nullptr ? 0 : lc, droits, droits == nullptr ? 0 : ld, 1, 1, 0, 0,
             false};
  c.r = static_cast<int32_t>(GetPrivateProfileInt(m_benef(), "Rang", 1, profil()));
  if (c.r < 1) c.r = 1;
  return c;
}

}  // namespace

int32_t EcrireDroitsPatientPar(int64_t fenetre, const uint8_t* carte, uint64_t longueur_carte,
                               const uint8_t* droits, uint64_t longueur_droits) {
  const Contexte c = contexte_selection(carte, longueur_carte, droits, longueur_droits);
  changer_flux(fenetre, [&](Ecriture& e) {
    const std::string s = e.nom(kBenef);
    // The flux is edited and not rebuilt, and the steps below write these keys only when they
    // apply; the old ones are removed first so that a right that has ended disappears.
    for (const char* cle : {"CMU", "Sortant_CMU", "AME", "ACS"}) e.enlever(s, cle);
    for (Nom cle : {kGestionFermee, kCodeMutFermee, kNomMutFermee}) e.enlever(s, e.nom(cle));
    // Without the summary zone the AMC identity is skipped, while the steps after it still run on
    // the rights zone.
    if (c.lc != 0) ecrire_amc(e, c, Ecrivain::kDroits);
    ecrire_tiers_payant(e, c, true);
    // The selected beneficiary appears twice in a flux, in the plain section and in the numbered
    // one. This call renews the numbered one, and the next his periods in the plain one.
    ecrire_beneficiaire(e, c.r, false, c.carte, c.lc, c.droits, c.ld);
    ecrire_periodes(e, c.r, 0, c.droits, c.ld);
  });
  char chemin[1024];
  Chemin_FichierInterface("Patient.par", chemin, sizeof chemin);
  if (Ini_LireOuiNon(Ini_SectionParametres(), "Enregistre_Patients", 0, profil()) != 0)
    EnregistrerAMCBase(droits, longueur_droits, chemin);
  if (Ini_LireOuiNon(Ini_SectionParametres(), "FluxXML", 0, profil()) != 0)
    ConvertirParEnXML(chemin);
  return 0;
}

int32_t MajDroitsAMCPatientPar(int64_t fenetre, const uint8_t* droits, uint64_t longueur) {
  // No summary zone is passed here: the rank and the rights zone are enough for what this function
  // changes.
  const Contexte c = contexte_selection(nullptr, 0, droits, longueur);
  const int32_t r = c.r;
  const uint8_t* z = c.droits;
  const uint64_t l = c.ld;
  // Worked out before the test on the AMC rights, because the obligatory part is marked whether
  // those are open or closed.
  const bool tiers_payant = tiers_payant_specialite(r, z, l);
  if (Beneficiaire_DroitsAMCReference(r, z, l) == 0) {
    // Closed rights only clear the panels: of the flux, only the AMO tiers payant may change.
    AfficherChampPanneau(fenetre, 32, "N");
    AfficherChampPanneau(fenetre, 58, "");
    if (tiers_payant)
      changer_flux(fenetre, [&](Ecriture& e) {
        e.flux("Remboursement", "Tiers_payant_partie_obligatoire", "O");
      });
    return 0;
  }
  changer_flux(fenetre, [&](Ecriture& e) {
    const std::string s = e.nom(kBenef);
    if (tiers_payant) e.flux("Remboursement", "Tiers_payant_partie_obligatoire", "O");
    e.panneau(32, "O");
    e.flux(s, "Droits_AMC", "O");
    char c2s[128] = {};
    char acs[128] = {};
    char numero[64] = {};
    Beneficiaire_NumeroAMC(r, z, l, numero, sizeof numero);
    const int32_t type_acs = Beneficiaire_TypeACS(r, z, l, acs, sizeof acs);
    // The first kind that applies decides panel 58: C2S, then ACS, then the plain number. Only the
    // first two write tiers payant keys.
    if (Beneficiaire_LibelleC2S(r, z, l, 0, c2s, sizeof c2s) != 0) {
      e.panneau(58, c2s);
      e.flux(s, "CMU", "O");
      e.flux("Remboursement", "Tiers_payant_partie_obligatoire", "O");
      if (Beneficiaire_EstC2SGereeRO(r, z, l) == 0) e.flux("Remboursement", e.nom(kTPComp), "O");
    } else if (type_acs != 0) {
      e.panneau(58, acs);
      if (type_acs >= 1 && type_acs <= 3)
        e.flux(s, "ACS", std::string(1, static_cast<char>('A' + type_acs - 1)));
      e.flux("Remboursement", "Tiers_payant_partie_obligatoire", "O");
      e.flux("Remboursement", e.nom(kTPComp), "O");
    } else if (numero[0] != '\0') {
      e.panneau(58, numero);
    }
    const Bloc b = bloc(r, z, l);
    const ChampLu routage = champ(kGroupeAMC109, 1, 7, b.zone, b.utilise);
    // Panel 64 follows the routing of group 109, cut to two characters, and is left alone when no
    // separate period applies or the field is absent.
    if (Beneficiaire_PeriodeAMC109Reference(r, z, l, 0) != 0 && routage.present)
      e.panneau(64, texte(routage.texte, 2));
  });
  return 0;
}

uint32_t VersionFluxPatient() {
  // The value of the first key serves as the default of the second: "VersionPatientpar" wins when
  // both exist, and 0 is the answer with neither. A nonzero answer gives the flux its unaccented
  // names.
  const auto defaut = static_cast<int32_t>(
      GetPrivateProfileInt(Ini_SectionParametres(), "VersionPatient.par", 0, profil()));
  return GetPrivateProfileInt(Ini_SectionParametres(), "VersionPatientpar", defaut, profil());
}

namespace {
void reinitialisation_amc_repli() { Service_NonDisponible("SELAMC_Reinitialiser"); }
// Starts on the fallback and returns to it when null is installed, so it can be called without a
// test.
void (*reinitialisation_amc)() = reinitialisation_amc_repli;
}  // namespace

void PatientPar_DefinirReinitialisationAMC(void (*reinitialiser)()) {
  reinitialisation_amc = reinitialiser != nullptr ? reinitialiser : reinitialisation_amc_repli;
}

namespace {

// The beneficiary just published becomes the current one (the prints name their files after
// him): name, first name and birth date of his identity, the insured person's number.
void definir_beneficiaire_courant(const Contexte& c) {
  // Without the summary zone there is no identity to give, and the current beneficiary is cleared
  // and not left as the one before.
  if (c.lc == 0 || c.carte == nullptr) {
    BeneficiaireCourant_Definir(nullptr, nullptr, nullptr, nullptr);
    return;
  }
  const ChampLu nom = champ(kGroupeIdentite, c.r, 1, c.carte, c.lc);
  const ChampLu prenom = champ(kGroupeIdentite, c.r, 3, c.carte, c.lc);
  const ChampLu date = champ(kGroupeIdentite, c.r, 5, c.carte, c.lc);
  const ChampLu numero = champ(kGroupeAssure, c.i, 2, c.carte, c.lc);
  BeneficiaireCourant_Definir(texte(nom.texte).c_str(), texte(prenom.texte).c_str(),
                              date.present ? date_jjmm(date.texte, false).c_str() : "",
                              texte(numero.texte).c_str());
}

}  // namespace

// Answers 0 once the flux is published, and 1 when the temporary file cannot be made, the card is
// rejected or the rename fails. A rejected card also deletes the present flux and its XML form;
// the two other failures leave them in place.
int32_t EcrirePatientPar(int64_t fenetre, const uint8_t* carte, uint64_t lc,
                         const uint8_t* droits, uint64_t ld) {
  // A null zone with a nonzero length would make later tests on the length alone take it for a
  // card.
  if (carte == nullptr) lc = 0;
  if (droits == nullptr) ld = 0;
  char chemin[1024];
  Chemin_FichierInterface("Patient.par", chemin, sizeof chemin);
  const std::string flux(chemin);
  // Drops the four characters ".par" before adding the new extension: "Patient.par" gives
  // "Patient.xml" in the same directory.
  const std::string xml = flux.substr(0, flux.size() - 4) + ".xml";
  // Changes the profile engine still holds for the old flux go out first, so that none of them
  // is written back over the new one.
  Ini_ViderSiModifie(flux.c_str());

  Contexte c{carte, lc, droits, ld, 1, 1, 0, 0, false};
  c.nombre = NombreBeneficiaires(carte, lc);
  for (int32_t n = 1; n <= c.nombre; ++n) {
    const ChampLu q = champ(kGroupeIdentite, n, 7, carte, lc);
    // The insured person is the first beneficiary with quality 0. An absent quality converts to 0
    // and counts the same way; if nobody matches, the rank stays 0.
    if (std::atoi(std::string(q.texte).c_str()) == 0) {
      c.a = n;
      break;
    }
  }
  c.r = static_cast<int32_t>(GetPrivateProfileInt(m_benef(), "Rang", 1, profil()));
  if (c.r < 1) c.r = 1;
  c.par_beneficiaire = c.nombre >= 2 && KOB_Struct_exists(kGroupeAssure, 2, carte, lc) != 0;
  // When each beneficiary has his own group 4 he is his own insured person, which overrides the
  // rank found above.
  if (c.par_beneficiaire) {
    c.i = c.r;
    c.a = c.r;
  }

  // The new flux is built whole in a private temporary file beside the old one (mkstemp: 0600),
  // then synced and renamed over it.
  std::string temporaire = pf::modele_temporaire(flux);
  const int fd = mkstemp(temporaire.data());
  if (fd < 0) {
    KOB_Err_Message(fenetre, "Ecriture de Patient.par impossible", "Patient.par", kDrapeauErreur);
    return 1;
  }
  // Only the private, already created name is needed; the profile engine writes the file by its
  // path.
  close(fd);
  Ecriture e(fenetre, temporaire, VersionFluxPatient() != 0);
  // Both the temporary file and the main-profile changes are complete after this call, whatever
  // its answer; the steps below write them out before the answer is examined.
  const bool accepte = construire(e, c);
  Ini_ViderSiModifie(temporaire.c_str(), true);
  e.appliquer_principal();
  if (!accepte) {
    // A rejected card publishes nothing: the old flux described another card.
    Ini_Supprimer(temporaire.c_str());
    Ini_Supprimer(flux.c_str());
    std::remove(xml.c_str());
    BeneficiaireCourant_Definir(nullptr, nullptr, nullptr, nullptr);
    return 1;
  }
  if (std::rename(temporaire.c_str(), flux.c_str()) != 0) {
    Ini_Supprimer(temporaire.c_str());
    KOB_Err_Message(fenetre, "Ecriture de Patient.par impossible", "Patient.par", kDrapeauErreur);
    return 1;
  }
  Ini_Revalider(flux.c_str());
  // Placed after the rename: these steps announce the new patient, and a flux that could not be
  // published must not change the current beneficiary.
  definir_beneficiaire_courant(c);
  reinitialisation_amc();

  if (Ini_LireOuiNon(Ini_SectionParametres(), "Enregistre_Patients", 0, profil()) != 0) {
    // The base keeps the patient under his identifier computed from the card-layout rights
    // zone: the file named after his former identifier (compact zone) goes, then the flux is
    // saved; the complementary record is replaced only on the user's word.
    SupprimerPatientBaseAncien(carte, lc);
    EnregistrerPatientBase(droits, ld, flux.c_str());
    // The user is asked only when AMC rights are open, and an answer other than 1 keeps the record
    // already in the base.
    if (Beneficiaire_DroitsAMCReference(c.r, droits, ld) != 0 &&
        ConfirmerRemplacementAMC(fenetre, droits, ld, flux.c_str()) == 1)
      EnregistrerAMCBase(droits, ld, flux.c_str());
  }
  // Converts the published file and not the temporary one, which no longer exists under its own
  // name after the rename.
  if (Ini_LireOuiNon(Ini_SectionParametres(), "FluxXML", 0, profil()) != 0)
    ConvertirParEnXML(flux.c_str());
  nettoyer_profil_principal();
  return 0;
}
