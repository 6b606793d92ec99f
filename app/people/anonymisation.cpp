/*
 * Gives the current patient a fictitious registration number: a dialog asks for a category and a
 * sex, then a 13-character number and its key are built from the answers, the card and the
 * profile, and written to both zones and the main window. garder copies the answers into the
 * shared Saisies, and AnonymiserBeneficiaire reads them once Dlg_Executer returns. Every refusal
 * comes before the first replacement, so a cancelled or incomplete choice leaves both zones as
 * they were. EstNIRFictif recognises such a number by its first seven characters.
 */
#include "anonymisation.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "chemins.h"
#include "cles_numeros.h"
#include "commande.h"
#include "coquille.h"
#include "cp1252.h"
#include "dialogue.h"
#include "profils.h"
#include "tables_tab.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kIdCategorie = 500;
constexpr int32_t kGroupeAssure = 4;
constexpr int32_t kGroupeCarte = 101;
constexpr int32_t kGroupeBeneficiaire = 104;
constexpr std::size_t kTailleListe = 512;
constexpr int32_t kChampLigneEtat = 3;  // the status line of the main window

struct Saisies {
  std::string categorie;
  std::string sexe;
};
// One instance serves the whole process, because the dialog callback has no other way to hand its
// answers back; it must be emptied before each run.
Saisies& saisies() {
  static Saisies s;
  return s;
}

int32_t garder(int64_t, int32_t t_declare, char** t_valeurs, int32_t t_nombre, int32_t, int32_t*,
               int32_t, int32_t, int32_t*, int32_t, int32_t, double*, int32_t, int32_t, int64_t*,
               int32_t) {
  // Emptied first, so a call without values leaves blank answers, which the caller refuses.
  saisies() = {};
  if (t_declare == 0 || t_valeurs == nullptr) return 1;
  if (t_nombre > 0 && t_valeurs[0] != nullptr) saisies().categorie = t_valeurs[0];
  if (t_nombre > 1 && t_valeurs[1] != nullptr) saisies().sexe = t_valeurs[1];
  return 1;
}

// The view owns no bytes, so use it before the zone is changed. A null zone or a field that is not
// found gives an empty view.
std::string_view champ(int32_t g, int32_t o, int32_t n, const uint8_t* zone, uint64_t utilise) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (zone == nullptr || KOB_Find_field(g, o, n, zone, utilise, &d, &l) == 0) return {};
  return {reinterpret_cast<const char*>(d), static_cast<std::size_t>(l)};
}

// The labels of the table's codes joined by "+", a blank for a code without one.
std::string liste_categories() {
  char codes[kTailleListe] = {};
  if (Table_LireBloc("Anonymis", codes, sizeof codes) == 0) return {};
  std::string liste;
  std::string_view reste(codes);
  while (!reste.empty()) {
    const std::size_t plus = reste.find('+');
    const std::string code(reste.substr(0, plus));
    // Without a further "+" the rest becomes empty and the loop ends; a trailing "+" adds no
    // entry.
    reste = plus == std::string_view::npos ? std::string_view{} : reste.substr(plus + 1);
    char libelle[256] = {};
    if (Table_Lire(code.c_str(), code.size(), 1, "Anonymis", libelle, sizeof libelle) == 0 ||
        libelle[0] == '\0')
      std::snprintf(libelle, sizeof libelle, " ");
    const std::string ajout = (liste.empty() ? "" : "+") + std::string(libelle);
    // Stops before a label that would not fit, so the list keeps whole labels and at most 511
    // characters.
    if (liste.size() + ajout.size() >= kTailleListe) break;
    liste += ajout;
  }
  return liste;
}

void remplacer(ZoneGroupes& z, int32_t g, int32_t n, const std::string& valeur) {
  // The result is added to the used size as a signed change, since a shorter value shrinks the
  // zone; the next replacement needs the updated size.
  const int64_t e =
      KOB_Replace_field(g, 1, n, z.donnees, z.capacite, z.utilise, valeur.data(), valeur.size());
  z.utilise = static_cast<uint64_t>(static_cast<int64_t>(z.utilise) + e);
}

}  // namespace

int32_t AnonymiserBeneficiaire(int64_t fenetre, ZoneGroupes& carte, ZoneGroupes& droits) {
  const char* profil = Chemin_ProfilPrincipal();
  const auto rang = static_cast<int32_t>(
      GetPrivateProfileInt("Bénéficiaire"_w1252.c_str(), "Rang", 1, profil));
  // Index 0 is the sex, 1 to 6 the fixed fives, 7 to 9 the caisse and 10 to 12 the category. The
  // "N" stays until a sex is known.
  std::string nir = "N555555XXX030";
  const std::string_view propre = champ(kGroupeBeneficiaire, rang, 9, droits.donnees, droits.utilise);
  if (!propre.empty()) nir[0] = propre[0];
  Dlg_Effacer();
  Dlg_FenetreParente(fenetre);
  Dlg_Taille(144, 64);
  Dlg_Textes(2);
  Dlg_Texte(0, "Catégorie"_w1252.c_str());
  Dlg_TextePosition(0, 10, 8, 34, 8);
  Dlg_Texte(1, "Sexe");
  Dlg_TextePosition(1, 10, 28, 34, 8);
  Dlg_Saisies(2, kIdCategorie);
  const std::string categories = liste_categories();
  Dlg_Saisie(0, "");
  Dlg_SaisieListe(0, categories.c_str());
  Dlg_SaisiePosition(0, 46, 6, 86, 48, 1);
  Dlg_Saisie(1, nir[0] == '1' ? "Masculin" : nir[0] == '2' ? "Féminin"_w1252.c_str() : "");
  Dlg_SaisieListe(1, "Masculin+Féminin"_w1252.c_str());
  Dlg_SaisiePosition(1, 46, 26, 86, 48, 1);
  // Empty answers are confirmed and then refused below, as a choice that names no category.
  Dlg_SaisieObligatoire(0, 0);
  Dlg_SaisieObligatoire(1, 0);
  Dlg_SurValidation(garder);
  // If the dialog ends without calling garder, the answers are blank rather than those of an
  // earlier patient.
  saisies() = {};
  if (Dlg_Executer("Choix d'une catégorie d'anonymisation"_w1252.c_str(), fenetre) == 0) return 0;
  char cle[512] = {};
  if (saisies().categorie.empty() ||
      Table_ChercherParColonne(saisies().categorie.c_str(), 1, "Anonymis", cle, sizeof cle) == 0)
    return 0;
  const std::string code = std::string(cle).substr(0, 3);
  // The first letter is enough, "Féminin" giving F and "Masculin" M; a blank answer becomes a
  // space and is refused. The unsigned cast keeps toupper defined for accented bytes.
  const char sexe = static_cast<char>(
      std::toupper(static_cast<unsigned char>(saisies().sexe.empty() ? ' ' : saisies().sexe[0])));
  if (sexe != 'F' && sexe != 'M') return 0;
  // Left-padded to three digits, so code "7" gives "007" and "30" gives "030"; the cut to three
  // characters above keeps the subtraction from wrapping.
  nir.replace(10, 3, std::string(3 - code.size(), '0') + code);
  if (nir[0] == 'N') nir[0] = sexe == 'F' ? '2' : '1';
  char caisse[8] = {};
  // A size of 4 leaves room for three characters and the terminator, so the padding count below
  // cannot go negative.
  GetPrivateProfileString("PS", "Caisse", "", caisse, 4, profil);
  if (caisse[0] == '\0') return 1;
  const std::string c(caisse);
  nir.replace(7, 3, std::string(3 - c.size(), '0') + c);
  char texte_cle[8];
  // Computed last, because the key depends on all 13 characters.
  std::snprintf(texte_cle, sizeof texte_cle, "%02d", CleNIR_Calculer(nir.c_str(), 13));
  remplacer(droits, kGroupeCarte, 8, nir);
  remplacer(droits, kGroupeCarte, 9, texte_cle);
  remplacer(carte, kGroupeAssure, 2, nir);
  remplacer(carte, kGroupeAssure, 3, texte_cle);
  AfficherChampPanneau(fenetre, 27, nir.c_str());
  AfficherChampPanneau(fenetre, 28, texte_cle);
  return 1;
}

int32_t EstNIRFictif(const uint8_t* zone, uint64_t utilise) {
  const std::string_view n = champ(1130, 1, 2, zone, utilise);
  return n.substr(0, 7) == "2555555" || n.substr(0, 7) == "1555555" ? 1 : 0;
}

void Anonymisation_Installer() {
  Commande_DefinirGestionnaire(952, [](int64_t fenetre, CodeCommande) {
    if (AnonymiserBeneficiaire(fenetre, ZoneCartePatient, ZoneDroitsPatient) == 0) {
      BoiteMessage(fenetre, "Impossible de banaliser le NIR  dans ce cas",
                   "Anonymisation d'un patient", 0x08);
      AfficherChampPanneau(fenetre, kChampLigneEtat, "");
    }
  });
}
