/*
 * Runs two small profile-backed dialogs, removes attachment files, and computes and checks a code
 * derived from the date. Both dialogs follow one path: the shared dialog model is cleared and
 * filled from the main profile, the validation callback copies the input into a static store, and
 * after confirmation the values go from that store back to the profile. Model and store are both
 * shared, so one dialog must finish before the next is built. A separate atomic flag carries the
 * outcome of the last card request from whoever sets it to whoever reads it.
 */
#include "dialogues_lots.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chemins.h"
#include "commande.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dialogue.h"
#include "dossiers.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "zones_facture.h"

using namespace thelvane::cp1252;

namespace {

constexpr int32_t kCommandePriseEnChargeAMC = 57, kCommandeRapportsReclamation = 934;
// Field i gets identifier 500 + i and tick box i gets 600 + i: the claim subject, index 4, is 504
// and the AMC box is 601.
constexpr int32_t kBaseSaisies = 500;
constexpr int32_t kBaseCases = 600;
constexpr int32_t kDrapeauErreur = 0x08;
// Counts the terminating zero, hence texts of at most 255 characters.
constexpr uint32_t kTailleTexte = 256;

std::atomic<int32_t> g_echec_ecv{0};

std::string standard(const char* cle) {
  return Ini_LireCle("Standard", cle, "", Chemin_ProfilPrincipal(), kTailleTexte);
}

// An empty value is passed as null, which makes WritePrivateProfileString delete the key instead
// of storing an empty one.
void ecrire(const char* section, const char* cle, const std::string& valeur) {
  WritePrivateProfileString(section, cle, valeur.empty() ? nullptr : valeur.c_str(),
                            Chemin_ProfilPrincipal());
}

// A missing key reads as an empty string and so leaves its box unticked.
bool commence_par_o(const std::string& t) { return !t.empty() && t[0] == 'O'; }

// One row per field. The row's index is also the index of its label, of its input and of its text
// in the store, so reordering rows changes the field identifiers.
struct ChampReclamation {
  const char* libelle;  // Windows-1252
  int32_t lx, ly;
  int32_t x, y, largeur;
  const char* cle;
  bool obligatoire;
};
constexpr ChampReclamation kChamps[] = {
    {"Nom :", 10, 6, 100, 4, 90, "NomPS", false},
    {"Pr\xE9nom :", 210, 6, 300, 4, 90, "PrenomPS", false},
    {"T\xE9l\xE9phone :", 10, 20, 100, 18, 90, "TelephonePS", false},
    {"E mail :", 210, 20, 300, 18, 90, "EmailPS", false},
    {"Objet :", 10, 34, 100, 32, 290, "ObjetReclamation", true},
};
// Must equal the number of rows in kChamps, since both loops of the claim dialog index the table
// up to it.
constexpr int32_t kNbChamps = 5;

// What the user confirmed, kept by the validation callback: the model is cleared when the
// dialog returns.
struct Saisies {
  std::vector<std::string> textes;
  std::vector<int32_t> cases;
};

Saisies& saisies() {
  static Saisies s;
  return s;
}

// Both lists are resized before copying, so nothing from an earlier attempt survives. A null array
// with a count of 5 gives five empty strings, and a negative count gives an empty list.
void garder(char** t_valeurs, int32_t t_nombre, int32_t* b_valeurs, int32_t b_nombre) {
  Saisies& s = saisies();
  s.textes.assign(static_cast<std::size_t>(std::max(t_nombre, 0)), std::string());
  for (int32_t i = 0; t_valeurs != nullptr && i < t_nombre; ++i)
    if (t_valeurs[i] != nullptr) s.textes[static_cast<std::size_t>(i)] = t_valeurs[i];
  s.cases.assign(static_cast<std::size_t>(std::max(b_nombre, 0)), 0);
  for (int32_t i = 0; b_valeurs != nullptr && i < b_nombre; ++i)
    s.cases[static_cast<std::size_t>(i)] = b_valeurs[i];
}

// Returning 0 refuses the confirmation and the dialog waits for another answer. Input is stored
// before the check, which is harmless: a later confirmation replaces it, and a cancel returns
// before anything is read from the store.
int32_t valider_reclamation(int64_t fenetre, int32_t t_declare, char** t_valeurs, int32_t t_nombre,
                            int32_t b_declare, int32_t* b_valeurs, int32_t b_nombre, int32_t,
                            int32_t*, int32_t, int32_t, double*, int32_t, int32_t, int64_t*,
                            int32_t) {
  garder(t_declare != 0 ? t_valeurs : nullptr, t_nombre, b_declare != 0 ? b_valeurs : nullptr,
         b_nombre);
  const std::vector<int32_t>& c = saisies().cases;
  if (std::any_of(c.begin(), c.end(), [](int32_t v) { return v != 0; })) return 1;
  const std::string message = "Aucune part renseignée, ni AMO, ni AMC"_w1252.c_str();
  Dlg_MessageRefus(fenetre, message.c_str(), "Erreur de saisie utilisateur", kDrapeauErreur);
  return 0;
}

// Accepts everything, including an empty reference, because emptying the field is how the user
// deletes the key.
int32_t valider_pec(int64_t, int32_t t_declare, char** t_valeurs, int32_t t_nombre, int32_t,
                    int32_t*, int32_t, int32_t, int32_t*, int32_t, int32_t, double*, int32_t,
                    int32_t, int64_t*, int32_t) {
  garder(t_declare != 0 ? t_valeurs : nullptr, t_nombre, nullptr, 0);
  return 1;
}

// An index beyond what the callback stored reads as empty, which `ecrire` then turns into a
// deleted key.
std::string saisie(std::size_t i) {
  const std::vector<std::string>& t = saisies().textes;
  return i < t.size() ? t[i] : std::string();
}

bool cochee(std::size_t i) {
  const std::vector<int32_t>& c = saisies().cases;
  return i < c.size() && c[i] != 0;
}

}  // namespace

// The name keys are written before the dialog opens, so they stay updated even after a cancel, and
// a name edited here lasts only until the next opening. The other keys change on confirmation
// only.
int32_t Reclamation_DialogueDemandeur() {
  const char* profil = Chemin_ProfilPrincipal();
  // The dialog always starts with the practitioner's name.
  const std::string prenom_cle = "Prénom"_w1252.c_str();
  // Must come before the field loop, which fills the inputs from "Standard". If the practitioner
  // has no name, the old `NomPS` is deleted too.
  ecrire("Standard", "NomPS", Ini_LireCle("PS", "Nom", "", profil, kTailleTexte));
  ecrire("Standard", "PrenomPS", Ini_LireCle("PS", prenom_cle.c_str(), "", profil, kTailleTexte));
  Ini_ViderSiModifie(profil);

  Dlg_Effacer();
  Dlg_Taille(400, 81);
  Dlg_Textes(kNbChamps);
  Dlg_Saisies(kNbChamps, kBaseSaisies);
  for (int32_t i = 0; i < kNbChamps; ++i) {
    const ChampReclamation& c = kChamps[i];
    Dlg_Texte(i, c.libelle);
    Dlg_TextePosition(i, c.lx, c.ly, 80, 11);
    // The last argument numbers the fields 1 to 5; the two boxes below continue with 6 and 7, so
    // adding a field means shifting them.
    Dlg_SaisiePosition(i, c.x, c.y, c.largeur, 11, i + 1);
    Dlg_Saisie(i, standard(c.cle).c_str());
    Dlg_SaisieObligatoire(i, c.obligatoire ? 1 : 0);
  }
  const std::string amo = " Réclamation sur la part AMO (FSE)"_w1252.c_str();
  const std::string amc = " Réclamation sur la part AMC (FSE en GU ou DRE)"_w1252.c_str();
  Dlg_Cases(2, kBaseCases);
  Dlg_CasePosition(0, amo.c_str(), 10, 46, 180, 11, 6);
  Dlg_CasePosition(1, amc.c_str(), 210, 46, 180, 11, 7);
  Dlg_Case(0, commence_par_o(standard("AMO")) ? 1 : 0);
  Dlg_Case(1, commence_par_o(standard("AMC")) ? 1 : 0);
  Dlg_SurValidation(valider_reclamation);

  const std::string titre = "Rapport de réclamation"_w1252.c_str();
  // Emptied before each run so that the values read afterwards can only come from this dialog's
  // callback.
  saisies() = {};
  if (Dlg_Executer(titre.c_str(), 0) != 1) return 0;
  for (int32_t i = 0; i < kNbChamps; ++i)
    ecrire("Standard", kChamps[i].cle, saisie(static_cast<std::size_t>(i)));
  // Unlike the texts, the parts are always written, "N" included, so a box unticked now is shown
  // unticked next time.
  ecrire("Standard", "AMO", cochee(0) ? "O" : "N");
  ecrire("Standard", "AMC", cochee(1) ? "O" : "N");
  Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  return 1;
}

int32_t AMC_DialoguePEC(int64_t fenetre) {
  Dlg_Effacer();
  Dlg_Taille(120, 44);
  Dlg_Textes(1);
  const std::string libelle = "Référence PEC :"_w1252.c_str();
  Dlg_Texte(0, libelle.c_str());
  Dlg_TextePosition(0, 10, 8, 54, 8);
  Dlg_Saisies(1, kBaseSaisies);
  Dlg_SaisiePosition(0, 66, 6, 30, 12, 1);
  Dlg_SaisieLongueurMax(0, 16);
  Dlg_SaisieObligatoire(0, 0);
  // The model is filled from the stored reference; the read size of 32 leaves room for the 16
  // characters that can be typed.
  Dlg_Saisie(0, Ini_LireCle("AMC", "PEC", "", Chemin_ProfilPrincipal(), 32).c_str());
  Dlg_SurValidation(valider_pec);
  saisies() = {};
  if (Dlg_Executer("Prise en charge AMC", fenetre) != 1) return 0;
  ecrire("AMC", "PEC", saisie(0));
  Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  return 1;
}

// The directory is tested first, so a missing one counts as success whatever the identifier. The
// identifier becomes part of three file names, so one that is null, holds a path separator or
// equals ".." is refused with 0.
int32_t PJ_Supprimer(int64_t, const char* identifiant, const char* repertoire) {
  if (repertoire == nullptr || RepertoireExiste(repertoire) == 0) return 1;
  if (identifiant == nullptr || std::strpbrk(identifiant, "/\\") != nullptr ||
      std::strcmp(identifiant, "..") == 0)
    return 0;
  const std::string dossier = std::string(repertoire) + "/";
  const std::string pdf = dossier + "P-" + identifiant + ".pdf";
  // The PDF decides: without it the call stops here and leaves any .xml or .his file of the same
  // identifier in place.
  if (FichierExiste(pdf.c_str()) == 0) return 0;
  ::unlink(pdf.c_str());
  // Either companion may be absent without changing the result.
  for (const std::string& f : {dossier + "D-" + identifiant + ".xml", dossier + "P-" + identifiant + ".his"})
    if (FichierExiste(f.c_str()) != 0) ::unlink(f.c_str());
  return 1;
}

// Any non-zero value is stored as 1. The flag keeps its value until the next call to
// `ECV_DefinirEchec`; reading does not reset it.
int32_t ECV_EchecDernierAppel() { return g_echec_ecv.load() != 0 ? 1 : 0; }
void ECV_DefinirEchec(int32_t echec) { g_echec_ecv.store(echec != 0 ? 1 : 0); }

// Day, month and year mixed so that consecutive days give unrelated codes.
std::string CodeMaintenance(uint32_t aaaammjj) {
  // Splits the date by its decimal digits: 20261217 gives 2026, 12 and 17. The weighted sum below
  // fits in 32 bits for any argument, and the remainder modulo 10000 with zero padding always
  // gives four digits.
  const uint32_t annee = aaaammjj / 10000, mois = aaaammjj / 100 % 100, jour = aaaammjj % 100;
  const uint32_t n = (jour * 7919u + mois * 104729u + annee * 31u) % 10000u;
  char code[8];
  std::snprintf(code, sizeof code, "%04u", n);
  return code;
}

// The length test comes first because the comparison reads exactly four characters. Whatever
// follows them is ignored.
int32_t VerifierCodeMaintenance(const char* texte) {
  if (texte == nullptr || std::strlen(texte) < 4) return 0;
  const std::string maintenant = thelvane::runtime::maintenant_compact();
  const uint32_t jour = static_cast<uint32_t>(std::strtoul(maintenant.substr(0, 8).c_str(), nullptr, 10));
  return std::string_view(texte, 4) == CodeMaintenance(jour) ? 1 : 0;
}

void DialoguesLots_Installer() {
  // The care acceptance reference goes into the complementary part of the next invoice: the
  // invoice being prepared is voided, whatever the user answered.
  Commande_DefinirGestionnaire(kCommandePriseEnChargeAMC, [](int64_t fenetre, CodeCommande) {
    AMC_DialoguePEC(fenetre);
    TerminerFacture();
  });
  // The dialog's result is dropped: on confirmation it has already written its keys, and no
  // invoice is affected.
  Commande_DefinirGestionnaire(kCommandeRapportsReclamation,
                               [](int64_t, CodeCommande) { Reclamation_DialogueDemandeur(); });
}
