/*
 * Rewrites a beneficiary's rights directly in the rights zone, through plain calls or two dialogs,
 * and leaves markers in the block's group 113. All edits go through `Edition`, which works on its
 * own copy of the used length, so the caller's `*utilise` moves only when it is written back. The
 * usual order is to read and count the fields, check the room for the worst case, replace the
 * values, then insert group 113 and set its marker. The dialogs get their answers from validation
 * callbacks that fill function-level statics, read once `Dlg_Executer` returns. The command
 * handlers run a dialog on `ZoneDroitsPatient`, then republish the rights derived from it.
 */
#include "droits_manuels.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "beneficiaires.h"
#include "chemins.h"
#include "commande.h"
#include "commandes_facture.h"
#include "dates_nombres.h"
#include "dialogue.h"
#include "flux_patient.h"
#include "profils.h"
#include "services_installables.h"
#include "tables_tab.h"
#include "bloc_beneficiaire.h"
#include "zone_groupes.h"

namespace {

// Group 104 is addressed at occurrence 1 only. Group 106 repeats, one occurrence per coverage
// period: field 1 start, 2 end, 3 coverage code, 4 situation code.
constexpr int32_t kGroupeBeneficiaire = 104;
constexpr int32_t kGroupeCouverture = 106;
constexpr int32_t kGroupeMarques = 113;
constexpr int32_t kChampService = 15;
constexpr int32_t kChampDebutService = 16;
constexpr int32_t kChampFinService = 17;
// A group 113 of three empty fields with one marker: head (id, one-byte length) and 3 + 1 bytes.
constexpr uint64_t kPlaceMarques = 3 + 3 + 1;
// One field's growth at most: a new value and a longer coded length.
constexpr uint64_t kPlaceCode = 4;

using Bloc = BlocBeneficiaire;
constexpr auto bloc = BlocBeneficiaire_Trouver;

// A cursor on one beneficiary's block inside a zone it does not own. `utilise` is a local copy
// that follows each size change; the bytes are changed in place, so once a replacement has been
// made the caller must be given the new length.
struct Edition {
  int32_t rang;
  uint8_t* zone;
  uint64_t capacite;
  uint64_t utilise;

  // Located again on each call, because a replacement or insertion can move the end of the block.
  Bloc b() const { return bloc(rang, zone, utilise); }
  // On success `*t` points into the zone itself. Any later replacement can shift those bytes, so
  // use the view before editing or read the field again. On failure `*t` is untouched.
  bool champ(int32_t g, int32_t o, int32_t n, std::string_view* t) const {
    const Bloc x = b();
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    if (x.debut == x.fin ||
        KOB_Find_field(g, o, n, zone + x.debut, x.fin - x.debut, &d, &l) == 0)
      return false;
    *t = {reinterpret_cast<const char*>(d), static_cast<std::size_t>(l)};
    return true;
  }
  // Counts upward from occurrence 1 and stops at the first one missing; 0 when the block is empty.
  int32_t occurrences(int32_t g) const {
    const Bloc x = b();
    int32_t n = 0;
    while (x.debut != x.fin && KOB_Struct_exists(g, n + 1, zone + x.debut, x.fin - x.debut) != 0)
      ++n;
    return n;
  }
  bool existe(int32_t g) const {
    const Bloc x = b();
    return x.debut != x.fin && KOB_Struct_exists(g, 1, zone + x.debut, x.fin - x.debut) != 0;
  }
  // The call's result is the signed change in size, so `utilise` shrinks when the new value is
  // shorter. Lengths are passed relative to the start of the block, but run to the end of the
  // zone, since the blocks behind must move too.
  void remplacer(int32_t g, int32_t o, int32_t n, std::string_view valeur) {
    const Bloc x = b();
    const int64_t e = KOB_Replace_field(g, o, n, zone + x.debut, capacite - x.debut,
                                        utilise - x.debut, valeur.data(), valeur.size());
    utilise = static_cast<uint64_t>(static_cast<int64_t>(utilise) + e);
  }
  // The block's group 113, inserted at the block's end when missing; false when it was there.
  bool inserer_marques() {
    // The result separates a fresh group from an existing one: some callers write their marker
    // only in a group they have just inserted, others ignore the result and write it either way.
    if (existe(kGroupeMarques)) return false;
    const int64_t e =
        KOB_Insert_struct_at(b().fin, zone, capacite, utilise, kGroupeMarques, 3);
    utilise = static_cast<uint64_t>(static_cast<int64_t>(utilise) + e);
    return e != 0;
  }
  // The first test keeps the unsigned subtraction from wrapping when `utilise` is already beyond
  // the capacity.
  bool place(uint64_t octets) const { return utilise <= capacite && octets <= capacite - utilise; }
};

// True for a numeric value from 1 to 3, so "1" and "01" pass while "", "0", "4" and "1A" do not.
// The nine-digit limit keeps the conversion within a `long`.
bool code_ald(std::string_view c) {
  if (c.empty() || c.size() > 9) return false;
  for (char x : c)
    if (x < '0' || x > '9') return false;
  const long v = std::strtol(std::string(c).c_str(), nullptr, 10);
  return v >= 1 && v <= 3;
}

// Returns 0 for anything unusable: empty, a non-digit, or more than nine digits, the most that
// always fits 32 bits. A twelve-character date would therefore give 0, which is why callers cut it
// to its first eight characters.
uint32_t nombre(std::string_view t) {
  if (t.empty() || t.size() > 9) return 0;
  uint32_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  return v;
}

// "JJ/MM/AA" or "JJ/MM/AAAA" as AAAAMMJJ0000 (years of two digits pivot at 1950).
std::string date_douze(const char* texte) {
  char sortie[32] = {};
  DateVersAAAAMMJJHHMM(texte, sortie);
  return sortie;
}

}  // namespace

// Works in two passes: count the periods, then change them once the worst case is known to fit.
int32_t Beneficiaire_ForcerALD(int32_t rang, uint8_t* zone, uint64_t capacite, uint64_t* utilise) {
  if (zone == nullptr || utilise == nullptr) return 0;
  Edition e{rang, zone, capacite, *utilise};
  int32_t periodes = 0;
  // Counts the periods that have a field 3; the first one without it ends the count, and later
  // ones are not visited.
  for (std::string_view c; e.champ(kGroupeCouverture, periodes + 1, 3, &c);) ++periodes;
  // Assumes every period changes: with two periods, 4 * 2 + 7 = 15 free bytes are required, even
  // if both codes are already right.
  if (!e.place(kPlaceCode * static_cast<uint64_t>(periodes) + kPlaceMarques)) return 0;
  bool change = false;
  for (int32_t v = 1; v <= periodes; ++v) {
    std::string_view c;
    e.champ(kGroupeCouverture, v, 3, &c);
    if (code_ald(c)) continue;
    e.remplacer(kGroupeCouverture, v, 3, "1");
    change = true;
  }
  // The short circuit matters: nothing is inserted when no code changed, and a group 113 already
  // present keeps its field 1.
  if (change && e.inserer_marques()) e.remplacer(kGroupeMarques, 1, 1, "A");
  *utilise = e.utilise;
  return 1;
}

// When the code is already the stored one, the call ends before the dates are looked at, so it
// cannot be used to change the service dates alone.
int32_t Beneficiaire_DefinirServiceAMO(int32_t rang, int32_t code, const char* debut,
                                       const char* fin, uint8_t* zone, uint64_t capacite,
                                       uint64_t* utilise) {
  if (zone == nullptr || utilise == nullptr) return 0;
  Edition e{rang, zone, capacite, *utilise};
  std::string_view actuel;
  // A missing or unreadable code counts as 0, so asking for 0 is then nothing to change. The
  // 64-bit comparison keeps a negative `code` from matching a large unsigned value.
  if (static_cast<int64_t>(e.champ(kGroupeBeneficiaire, 1, kChampService, &actuel) ? nombre(actuel) : 0) == code)
    return 1;
  const std::string valeur = std::to_string(code);
  const std::string d = debut != nullptr && debut[0] != '\0' ? date_douze(debut) : "";
  const std::string f = fin != nullptr && fin[0] != '\0' ? date_douze(fin) : "";
  // Three fields may grow. For code 12 with both dates given: 3 * 4 + 2 + 12 + 12 + 7 = 45 bytes.
  if (!e.place(3 * kPlaceCode + valeur.size() + d.size() + f.size() + kPlaceMarques)) return 0;
  e.remplacer(kGroupeBeneficiaire, 1, kChampService, valeur);
  if (!d.empty()) e.remplacer(kGroupeBeneficiaire, 1, kChampDebutService, d);
  if (!f.empty()) e.remplacer(kGroupeBeneficiaire, 1, kChampFinService, f);
  e.inserer_marques();
  // Written whether the group was just inserted or already there, unlike "A" in
  // `Beneficiaire_ForcerALD`.
  e.remplacer(kGroupeMarques, 1, 3, "S");
  *utilise = e.utilise;
  return 1;
}

// Validates the date and the room first, then walks the periods in order, closing each maternity
// one and moving the start of its successor.
int32_t Beneficiaire_FermerSituationMaternite(int32_t rang, const char* fin, uint8_t* zone,
                                              uint64_t capacite, uint64_t* utilise) {
  if (zone == nullptr || utilise == nullptr || fin == nullptr) return 0;
  const std::string douze = date_douze(fin);
  const uint32_t d = nombre(std::string_view(douze).substr(0, 8));
  if (d == 0 || DateNumeriqueValide(d) == 0) return 0;
  Edition e{rang, zone, capacite, *utilise};
  int32_t periodes = 0;
  for (std::string_view c; e.champ(kGroupeCouverture, periodes + 1, 4, &c);) ++periodes;
  // Each period may take two dates of twelve characters: for two periods, 2 * 4 * 2 + 12 * 2 * 2 +
  // 7 = 71 bytes.
  if (!e.place(2 * kPlaceCode * static_cast<uint64_t>(periodes) + 12 * 2 * periodes + kPlaceMarques))
    return 0;
  char lendemain[16];
  // The calendar step crosses months and years: 20260630 gives "20260701".
  std::snprintf(lendemain, sizeof lendemain, "%08llu",
                static_cast<unsigned long long>(DateAjouterJours(d, 1)));
  bool change = false;
  for (int32_t v = 1; v <= periodes; ++v) {
    std::string_view situation;
    e.champ(kGroupeCouverture, v, 4, &situation);
    // Only the last three digits count, so 103 and 1103 both match.
    if (nombre(situation) % 1000 != 103) continue;
    std::string_view fin_periode;
    // An end earlier than `fin` would be lengthened and stops the work. An empty end reads as 0
    // and stops it too. The used length is still handed back, because earlier replacements may
    // have resized the zone.
    if (e.champ(kGroupeCouverture, v, 2, &fin_periode) &&
        nombre(fin_periode.substr(0, 8)) < d) {
      *utilise = e.utilise;  // the periods changed before this one stay as they are
      return 0;
    }
    e.remplacer(kGroupeCouverture, v, 2, douze);
    std::string_view suivant;
    // The successor is moved whatever its own situation code, and the last period simply has none.
    if (e.champ(kGroupeCouverture, v + 1, 1, &suivant)) e.remplacer(kGroupeCouverture, v + 1, 1, lendemain);
    change = true;
  }
  if (change && e.inserer_marques()) e.remplacer(kGroupeMarques, 1, 2, "M");
  *utilise = e.utilise;
  return 1;
}

namespace {

constexpr int32_t kIdService = 500;
constexpr int32_t kCodesService[] = {1, 2, 3, 10, 11, 12, 13, 14};

// Carries the chosen text from `garder_service` to `ServiceAMO_Dialogue`; being one static, it
// serves one run of the dialog at a time.
std::string& choix_service() {
  static std::string s;
  return s;
}

// Clears before copying, so an answer without a text leaves an empty choice and not the previous
// one.
int32_t garder_service(int64_t, int32_t t_declare, char** t_valeurs, int32_t t_nombre, int32_t,
                       int32_t*, int32_t, int32_t, int32_t*, int32_t, int32_t, double*, int32_t,
                       int32_t, int64_t*, int32_t) {
  choix_service().clear();
  if (t_declare != 0 && t_nombre > 0 && t_valeurs != nullptr && t_valeurs[0] != nullptr)
    choix_service() = t_valeurs[0];
  return 1;
}

}  // namespace

int32_t Beneficiaire_ServiceAMOReference(int32_t rang, const uint8_t* zone, uint64_t utilise) {
  if (zone == nullptr) return 0;
  // The cast is only to fit `Edition`: nothing here but field reads, and a capacity equal to the
  // used length leaves no room for growth.
  Edition e{rang, const_cast<uint8_t*>(zone), utilise, utilise};
  std::string_view code, debut, fin;
  if (!e.champ(kGroupeBeneficiaire, 1, kChampService, &code)) return 0;
  e.champ(kGroupeBeneficiaire, 1, kChampDebutService, &debut);
  e.champ(kGroupeBeneficiaire, 1, kChampFinService, &fin);
  const uint32_t d = DateReference();
  const uint32_t a = nombre(debut.substr(0, 8));
  const uint32_t b = nombre(fin.substr(0, 8));
  // Both bounds are inclusive, and an empty or unreadable one reads as 0, which means open. With
  // reference 20260615, a service ending on 20260615 still counts and one ending on 20260614 gives
  // 0.
  if (d == 0 || (a != 0 && a > d) || (b != 0 && b < d)) return 0;
  return static_cast<int32_t>(nombre(code));
}

int32_t ServiceAMO_Dialogue(int64_t fenetre, uint8_t* zone, uint64_t capacite, uint64_t* utilise) {
  const auto rang = static_cast<int32_t>(GetPrivateProfileInt(
      "B\xE9n\xE9" "ficiaire", "Rang", 1, Chemin_ProfilPrincipal()));
  const int32_t actuel = Beneficiaire_ServiceAMOReference(rang, zone, *utilise);
  std::string liste;
  for (int32_t code : kCodesService) {
    char libelle[256] = {};
    // A code without a label still gets a blank entry. As no entry is ever empty, `liste.empty()`
    // is true only for the first code and the separators fall between entries.
    if (Table_LireCode(code, 1, "Codserv", libelle, sizeof libelle) == 0 || libelle[0] == '\0')
      std::snprintf(libelle, sizeof libelle, " ");
    if (!liste.empty()) liste += '+';
    liste += libelle;
  }
  const std::string valeur = actuel == 0 ? "" : std::to_string(actuel);
  Dlg_Effacer();
  Dlg_FenetreParente(fenetre);
  Dlg_Taille(240, 44);
  Dlg_Textes(1);
  Dlg_Texte(0, "Code service AMO");
  Dlg_TextePosition(0, 10, 8, 60, 8);
  Dlg_Saisies(1, kIdService);
  Dlg_Saisie(0, valeur.c_str());
  Dlg_SaisieListe(0, liste.c_str());
  Dlg_SaisiePosition(0, 74, 6, 156, 56, 1);
  Dlg_SaisieObligatoire(0, 0);
  Dlg_SurValidation(garder_service);
  choix_service() = valeur;
  if (Dlg_Executer("Donn\xE9" "es pour service AMO", fenetre) == 0) return 1;
  char cle[512] = {};
  int32_t code = 0;
  if (!choix_service().empty() &&
      Table_ChercherParColonne(choix_service().c_str(), 1, "Codserv", cle, sizeof cle) != 0)
    code = static_cast<int32_t>(nombre(cle));
  // Nothing is written for an unchanged code, so its end date is not cut to the working date.
  if (code == actuel) return 1;
  // The new code holds up to the working date.
  const uint32_t travail = DateTravail();
  char fin[16];
  // Splits AAAAMMJJ into the text form `date_douze` reads: 20260615 becomes "15/06/2026", then
  // "202606150000" in the zone.
  std::snprintf(fin, sizeof fin, "%02u/%02u/%04u", travail % 100, (travail / 100) % 100,
                travail / 10000);
  Edition e{rang, zone, capacite, *utilise};
  // Requires 3 * 4 + 16 + 7 = 35 bytes; the 16 holds the twelve-character date and four more for
  // the code. Without that room the dialog still returns 1, with the zone unchanged.
  if (!e.place(3 * kPlaceCode + 16 + kPlaceMarques)) return 1;
  e.remplacer(kGroupeBeneficiaire, 1, kChampService, std::to_string(code));
  e.remplacer(kGroupeBeneficiaire, 1, kChampFinService, date_douze(fin));
  e.inserer_marques();
  e.remplacer(kGroupeMarques, 1, 3, "S");
  *utilise = e.utilise;
  return 1;
}

namespace {

// "Données droits patient pour AMO": periods k = 1 .. p of the block, each one row of dates
// (start 2k-2, end 2k-1), its ALD box k-1 and its situation code k-1; the last integer field is
// the service code.
constexpr int32_t kIdEntiers = 700;
// Bases of the control numbers. Dates are spaced three apart, as the change callback relies on:
// the third date is 900 + 3 * 2 = 906.
constexpr int32_t kIdCases = 600;
constexpr int32_t kIdDates = 900;
constexpr int32_t kHauteurLigne = 35;
// One period's edit at most: two twelve-character dates and a one-character code, each with a
// longer coded length.
constexpr uint64_t kPlacePeriode = 2 * (12 + kPlaceCode) + 1 + kPlaceCode;

// The notifications that the change callback's own changes cause are ignored: it sets this to 3
// after each change.
struct EtatDroitsAMO {
  // Notifications still to be swallowed by the change callback.
  int32_t echo = 0;
  // The confirmed answers, kept by the validation callback (the model is cleared when the
  // dialog returns).
  std::vector<int64_t> dates;
  std::vector<int32_t> cases;
  std::vector<int32_t> entiers;
};
// One state shared by the dialog and its two callbacks, which receive no context pointer of their
// own. The dialog resets it before each run.
EtatDroitsAMO& etat_droits_amo() {
  static EtatDroitsAMO e;
  return e;
}

// AAAAMMJJ followed by "0000".
std::string date_zone(int64_t d) {
  char t[32];
  std::snprintf(t, sizeof t, "%08lld0000", static_cast<long long>(d));
  return t;
}

int32_t rang_selectionne() {
  return static_cast<int32_t>(GetPrivateProfileInt("B\xE9n\xE9" "ficiaire", "Rang", 1,
                                                   Chemin_ProfilPrincipal()));
}

}  // namespace

// Keeps neighbouring periods contiguous while the user types, by editing the dialog's own date
// array. It moves one neighbour only; the change does not spread further along the periods.
int32_t DroitsPatientAMO_SurChangement(int32_t controle, int32_t, int32_t, char**, int32_t,
                                       int32_t, int32_t, int32_t*, int32_t, int32_t, int32_t,
                                       int32_t*, int32_t, int32_t, int32_t, double*, int32_t,
                                       int32_t d_declare, int32_t d_base, int64_t* d_valeurs,
                                       int32_t d_nombre, char* sortie, int32_t taille_sortie) {
  EtatDroitsAMO& etat = etat_droits_amo();
  // Comes before any other test, so each ignored notification is counted down whichever control it
  // concerns.
  if (etat.echo > 0) {
    --etat.echo;
    return 0;
  }
  // Keeps only the first of the three ids each date takes; the lower bound also rules out a
  // negative index.
  if (d_declare == 0 || d_valeurs == nullptr || controle < d_base || (controle - d_base) % 3 != 0)
    return 0;
  const int32_t j = (controle - d_base) / 3;
  if (j >= d_nombre) return 0;
  const int64_t valeur = d_valeurs[j];
  if (valeur <= 0 || DateNumeriqueValide(static_cast<uint64_t>(valeur)) == 0) return 0;
  int32_t voisin = -1;
  int64_t date = 0;
  // Odd indices are ends and even ones starts. With two periods, setting end 1 to 20260615 sets
  // start 2 to 20260616; setting start 2 to 20260620 sets end 1 to 20260619. The first start and
  // the last end have no neighbour.
  if (j % 2 == 1 && j + 1 < d_nombre) {
    // An end moved: the next period starts the day after.
    voisin = j + 1;
    date = static_cast<int64_t>(DateAjouterJours(static_cast<uint64_t>(valeur), 1));
  } else if (j % 2 == 0 && j > 0) {
    // A start moved: the previous period ends the day before.
    voisin = j - 1;
    date = static_cast<int64_t>(DateRetrancherJours(static_cast<uint64_t>(valeur), 1));
  }
  // Already contiguous dates stop here, before the echo counter is armed; otherwise the next three
  // real changes would be lost.
  if (voisin < 0 || d_valeurs[voisin] == date) return 0;
  d_valeurs[voisin] = date;
  etat.echo = 3;
  // For neighbour 2 and base 900 this gives -906.
  const int32_t id = -(d_base + 3 * voisin);
  if (sortie == nullptr || taille_sortie < static_cast<int32_t>(sizeof id)) return 0;
  // Copied bytewise because a `char` buffer need not be aligned for an `int32_t`.
  std::memcpy(sortie, &id, sizeof id);
  return 1;
}

int32_t DroitsPatientAMO_SurValidation(int64_t, int32_t, char**, int32_t, int32_t b_declare,
                                       int32_t* b_valeurs, int32_t b_nombre, int32_t i_declare,
                                       int32_t* i_valeurs, int32_t i_nombre, int32_t, double*,
                                       int32_t, int32_t d_declare, int64_t* d_valeurs,
                                       int32_t d_nombre) {
  EtatDroitsAMO& etat = etat_droits_amo();
  // Replaces the kept list by a copy, or leaves it empty when the dialog has no controls of that
  // kind.
  auto garder = [](auto& vers, int32_t declare, const auto* valeurs, int32_t nombre) {
    vers.clear();
    if (declare != 0 && valeurs != nullptr && nombre > 0) vers.assign(valeurs, valeurs + nombre);
  };
  garder(etat.dates, d_declare, d_valeurs, d_nombre);
  garder(etat.cases, b_declare, b_valeurs, b_nombre);
  garder(etat.entiers, i_declare, i_valeurs, i_nombre);
  return 1;
}

// Builds one row per period from the zone, runs the dialog, then compares the kept answers with
// the fields still in the zone and writes the differences. Cancelling, a lack of room and success
// all return 1, so the result does not tell whether anything changed.
int32_t DroitsPatientAMO_Dialogue(int64_t fenetre, uint8_t* zone, uint64_t capacite,
                                  uint64_t* utilise) {
  if (zone == nullptr || utilise == nullptr) return 1;
  const int32_t rang = rang_selectionne();
  Edition e{rang, zone, capacite, *utilise};
  const int32_t p = e.occurrences(kGroupeCouverture);
  const int32_t service = Beneficiaire_ServiceAMOReference(rang, zone, *utilise);

  Dlg_Effacer();
  Dlg_FenetreParente(fenetre);
  // At most four texts per period (two date labels, the situation caption and its table label),
  // plus the service label. The extra integer, at index p, is the service code.
  Dlg_Textes(4 * p + 1);
  Dlg_Entiers(p + 1, kIdEntiers);
  Dlg_Cases(p, kIdCases);
  Dlg_Dates(2 * p, kIdDates);
  Dlg_SurChangement(DroitsPatientAMO_SurChangement);
  Dlg_SurValidation(DroitsPatientAMO_SurValidation);
  // Drops the answers and any echo count left by an earlier run.
  etat_droits_amo() = {};

  int32_t texte = 0;
  int32_t hauteur = 0;
  // Adds a label and its date field; `texte` is shared with the rows below so that text indices
  // stay consecutive. A date of 0 is made optional, so an open period can be confirmed without
  // filling it in.
  auto date = [&](int32_t i, const char* libelle, std::string_view valeur, int32_t y) {
    Dlg_Texte(texte, libelle);
    Dlg_TextePosition(texte, 10, y + 2, 86, 8);
    ++texte;
    const uint32_t d = nombre(valeur.substr(0, 8));
    Dlg_Date(i, d, 1);
    if (d == 0) Dlg_DateObligatoire(i, 0);
    Dlg_DatePosition(i, 100, y, 56, 12, 1);
  };
  // A missing field ends the rows at that point, leaving the controls already placed.
  for (int32_t k = 1; k <= p; ++k) {
    const int32_t y = 20 + kHauteurLigne * (k - 1);
    std::string_view debut, fin, couverture, situation;
    if (!e.champ(kGroupeCouverture, k, 1, &debut)) break;
    // Equals 35 * k, the height of the rows so far. For two periods it is 70, which puts the
    // service row at y = 90 and makes the dialog 124 high.
    hauteur = y + kHauteurLigne - 20;
    date(2 * k - 2, "Date d\xE9" "but p\xE9" "riode", debut, y);
    if (!e.champ(kGroupeCouverture, k, 2, &fin)) break;
    date(2 * k - 1, "Date fin p\xE9" "riode", fin, y + 14);
    if (!e.champ(kGroupeCouverture, k, 3, &couverture)) break;
    Dlg_Case(k - 1, code_ald(couverture) ? 1 : 0);
    Dlg_CasePosition(k - 1, "ALD", 180, y, 40, 12, 1);
    if (!e.champ(kGroupeCouverture, k, 4, &situation)) break;
    Dlg_Texte(texte, "Code situation");
    Dlg_TextePosition(texte, 250, y - 10, 60, 8);
    ++texte;
    const uint32_t code = nombre(situation);
    Dlg_Entier(k - 1, static_cast<int32_t>(code), 0);
    Dlg_EntierPosition(k - 1, 250, y, 36, 12, 1);
    char libelle[256] = {};
    // The label is looked up by the last two digits: situation 103 reads entry 3.
    if (Table_LireCode(static_cast<int32_t>(code % 100), 1, "Libsit", libelle, sizeof libelle) != 0) {
      const std::string l = std::string("< ") + libelle;
      Dlg_Texte(texte, l.c_str());
      Dlg_TextePosition(texte, 290, y + 2, 56, 8);
      ++texte;
    }
  }
  const int32_t y_service = 20 + hauteur;
  Dlg_Texte(texte, "Code service AMO");
  Dlg_TextePosition(texte, 10, y_service + 2, 86, 8);
  Dlg_Entier(p, service, 0);
  Dlg_EntierPosition(p, 100, y_service, 36, 12, 1);
  Dlg_Taille(350, hauteur + 54);
  if (Dlg_Executer("Donn\xE9" "es droits patient pour AMO", fenetre) == 0) return 1;

  // The answers the validation kept, one per declared field.
  EtatDroitsAMO& etat = etat_droits_amo();
  std::vector<int64_t> dates = etat.dates;
  std::vector<int32_t> cases = etat.cases;
  // Padding with zeros keeps `dates[2 * i + 1]` and `cases[i]` in range for every period, even if
  // fewer answers came back.
  dates.resize(static_cast<std::size_t>(2 * p), 0);
  cases.resize(static_cast<std::size_t>(p), 0);
  // Falls back to the displayed code when no integer was kept for index p, which then counts as
  // unchanged.
  const int32_t nouveau_service =
      etat.entiers.size() > static_cast<std::size_t>(p) ? etat.entiers[static_cast<std::size_t>(p)] : service;

  // The whole edit must fit before anything changes.
  if (!e.place(kPlacePeriode * static_cast<uint64_t>(p) + 2 * kPlaceCode + 24 + kPlaceMarques))
    return 1;
  bool ald = false, deplace = false, servi = false;
  for (int32_t v = 1; v <= p; ++v) {
    std::string_view debut;
    if (!e.champ(kGroupeCouverture, v, 1, &debut)) break;
    const std::size_t i = static_cast<std::size_t>(v - 1);
    // Starts are written only after an end has been moved in an earlier period, and then for every
    // later period with a readable start. A start changed by hand on its own is not stored.
    if (nombre(debut.substr(0, 8)) != 0 && deplace)
      e.remplacer(kGroupeCouverture, v, 1, date_zone(dates[2 * i]));
    std::string_view couverture, situation, fin;
    const bool a3 = e.champ(kGroupeCouverture, v, 3, &couverture);
    // Ticking can only add the right: clearing the box of a period coded 1 to 3 changes nothing,
    // and a ticked one keeps its exact code.
    if (a3 && !code_ald(couverture) && cases[i] != 0) {
      e.remplacer(kGroupeCouverture, v, 3, "1");
      ald = true;
    }
    // Read after the replacements above, which may have shifted these bytes.
    const bool a4 = e.champ(kGroupeCouverture, v, 4, &situation);
    const bool a2 = e.champ(kGroupeCouverture, v, 2, &fin);
    if (a4 && a2) {
      // An end stored as empty reads as 0 and is left alone. For a situation 103 ending 20260930,
      // a confirmed 20260615 is written as "202606150000"; a later date is ignored.
      const uint32_t ancienne = nombre(fin.substr(0, 8));
      // Only a maternity period (situation 103) can end earlier than the card says.
      if (ancienne != 0 && dates[2 * i + 1] < ancienne && nombre(situation) % 1000 == 103) {
        e.remplacer(kGroupeCouverture, v, 2, date_zone(dates[2 * i + 1]));
        deplace = true;
      }
    }
    if (!a3 || !a4 || !a2) break;
  }
  // Compared with the code shown, which is 0 when the stored service does not cover the reference
  // date. Leaving that 0 in place keeps the stored code.
  if (nouveau_service != service) {
    e.remplacer(kGroupeBeneficiaire, 1, kChampService, std::to_string(nouveau_service));
    e.remplacer(kGroupeBeneficiaire, 1, kChampFinService, date_zone(DateTravail()));
    servi = true;
  }
  if (ald || deplace || servi) {
    // One insertion serves all three markers, and fields whose change did not occur keep their
    // value. Here a group already present is marked as well.
    e.inserer_marques();
    if (ald) e.remplacer(kGroupeMarques, 1, 1, "A");
    if (deplace) e.remplacer(kGroupeMarques, 1, 2, "M");
    if (servi) e.remplacer(kGroupeMarques, 1, 3, "S");
  }
  *utilise = e.utilise;
  return 1;
}

namespace {

// After a hand edit, the flux's complementary rights and the long-term illness flag follow the
// rights zone.
void publier_droits(int64_t fenetre) {
  // Reads the global zone and not a parameter, so it must run after the dialog has updated
  // `ZoneDroitsPatient.utilise`.
  MajDroitsAMCPatientPar(fenetre, ZoneDroitsPatient.donnees, ZoneDroitsPatient.utilise);
  EcrireALDPatient(fenetre, ZoneDroitsPatient.donnees, ZoneDroitsPatient.utilise);
}

}  // namespace

// Registers both handlers with the same sequence: guard, dialog, publication. The publication also
// follows a cancelled dialog, since the dialogs return 1 in every case.
void DroitsManuels_Installer() {
  // Both patient zones must be filled: the user is told to read the card otherwise.
  Commande_DefinirGestionnaire(948, [](int64_t fenetre, CodeCommande) {
    // A refused guard leaves before the dialog and before anything is published.
    if (Garde_Patient(fenetre, "Donn\xE9" "es pour service AMO") == 0) return;
    ServiceAMO_Dialogue(fenetre, ZoneDroitsPatient.donnees, ZoneDroitsPatient.capacite,
                        &ZoneDroitsPatient.utilise);
    publier_droits(fenetre);
  });
  Commande_DefinirGestionnaire(48, [](int64_t fenetre, CodeCommande) {
    if (Garde_Patient(fenetre, "Saisie des donn\xE9" "es AMO") == 0) return;
    DroitsPatientAMO_Dialogue(fenetre, ZoneDroitsPatient.donnees, ZoneDroitsPatient.capacite,
                              &ZoneDroitsPatient.utilise);
    publier_droits(fenetre);
  });
  // The markers these edits leave: the invoice commands test them before the card re-read.
  ServicesCommandesFacture facture = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
  // Only this member is set on the structure returned by the first call, which is then installed
  // again whole. Between the two calls the installed set is an empty one.
  facture.Carte_PossedeGroupe113 = Carte_PossedeGroupe113;
  CommandesFacture_DefinirServices(facture);
}
