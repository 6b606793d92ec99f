/*
 * Fills group 1420 of the invoice zone from a dialog model that is either shown or concluded
 * without display. The entry function seeds the model from profile keys; both paths then reach the
 * validation callback, which copies the values into one static state. The entry function finally
 * turns the label back into its code and writes the fields. The callbacks are registered after the
 * model is cleared, and the state is reset before the model runs, so nothing from an earlier call
 * is stored.
 */
#include "piece_justificative.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "chaines.h"
#include "chemins.h"
#include "commande.h"
#include "configuration_demarrage.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dialogue.h"
#include "erreurs_kob.h"
#include "profils.h"
#include "rappels_dialogues.h"
#include "tables_tab.h"
#include "zone_facture.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kDrapeauErreur = 0x08;
constexpr uint64_t kBitFluxActes = 0x10;
constexpr uint64_t kBitSansAffichage = 0x20;
constexpr int32_t kGroupe = 1420;
constexpr const char* kOska = "OSKA";
constexpr const char* kCodes[] = {"0", "1", "2", "4"};
constexpr std::size_t kTailleListe = 127;
constexpr std::size_t kTailleNature = 24;

// The values the dialog ended with (the model is cleared when it ends).
struct EtatPiece {
  // The label shown in the control, not the code; code_du_libelle converts it once the dialog has
  // ended.
  std::string nature;
  int64_t date = 0;
  int32_t origine = 0;
};
EtatPiece& etat() {
  static EtatPiece e;
  return e;
}

std::string libelle(const char* code) {
  char t[256] = {};
  if (Table_Lire(code, std::strlen(code), 1, "PJustif", t, sizeof t) == 0) return {};
  return t;
}

// The code of a label; empty when the table has no such line.
std::string code_du_libelle(const std::string& texte) {
  char t[256] = {};
  if (texte.empty() || Table_ChercherParColonne(texte.c_str(), 1, "PJustif", t, sizeof t) == 0)
    return {};
  return t;
}

int64_t aujourd_hui() {
  char t[16] = {};
  DateDuJour(t);
  return std::atoll(t);
}

// AAAAMMJJ of a JJ/MM/AA or JJ/MM/AAAA text; -1 when it is not a number.
int64_t date_texte(const std::string& texte) {
  // Both input forms pass through the short date, then the first eight of the twelve digits are
  // kept: 15/01/2026 gives 202601150000, hence 20260115.
  char jjmmaa[16] = {}, aaaammjj[16] = {};
  DateVersJJMMAA(texte.c_str(), jjmmaa);
  DateVersAAAAMMJJHHMM(jjmmaa, aaaammjj);
  if (std::strlen(aaaammjj) < 8) return -1;
  int64_t v = 0;
  for (int k = 0; k < 8; ++k) {
    if (aaaammjj[k] < '0' || aaaammjj[k] > '9') return -1;
    v = v * 10 + (aaaammjj[k] - '0');
  }
  return v;
}

// Today, replaced by the working date of the main profile, then by [OSKA] `Date` of `source`.
std::string date_proposee(const char* source) {
  const std::string d = Ini_LireCle(Ini_SectionParametres(), "Date_du_jour", "",
                                    Chemin_ProfilPrincipal(), 16);
  return Ini_LireCle(kOska, "Date", d.c_str(), source, 16);
}

// Takes the first value of each kind; a kind that is not declared or has no values gives an empty
// text or 0, which the entry function reads as absent.
int32_t garder(int64_t, int32_t td, char** t, int32_t tn, int32_t, int32_t*, int32_t, int32_t id,
               int32_t* i, int32_t in, int32_t, double*, int32_t, int32_t dd, int64_t* d,
               int32_t dn) {
  EtatPiece& e = etat();
  e.nature = td != 0 && t != nullptr && tn > 0 && t[0] != nullptr ? t[0] : "";
  if (e.nature.size() > kTailleNature) e.nature.resize(kTailleNature);
  e.date = dd != 0 && d != nullptr && dn > 0 ? d[0] : 0;
  e.origine = id != 0 && i != nullptr && in > 0 ? i[0] : 0;
  return 1;
}

// Without the acts bit the dialog is shown whatever the parameter says. With it, the no-display
// bit or an H in sixth position suffices; the length test keeps a shorter text such as VVVVH from
// matching.
bool silencieux() {
  if ((Mode_KOB & kBitFluxActes) == 0) return false;
  return (Mode_KOB & kBitSansAffichage) != 0 ||
         (std::strlen(szParam_KOB) >= 6 && szParam_KOB[5] == 'H');
}

}  // namespace

// The supporting document's nature decides what else is asked: no date for "0" (the card
// itself), an origin only for "2".
int32_t PieceJustificative_SurChangement(int32_t controle, int32_t t_declare, int32_t t_base,
                                         char** t_valeurs, int32_t t_nombre, int32_t, int32_t,
                                         int32_t*, int32_t, int32_t, int32_t i_base, int32_t*,
                                         int32_t, int32_t, int32_t, double*, int32_t,
                                         int32_t d_declare, int32_t d_base, int64_t* d_valeurs,
                                         int32_t d_nombre, char* sortie, int32_t taille_sortie) {
  if (t_declare == 0 || controle != t_base || t_valeurs == nullptr || t_nombre < 1) return 0;
  const std::string code = code_du_libelle(t_valeurs[0] != nullptr ? t_valeurs[0] : "");
  // A label absent from the table gives an empty code, and the mandatory states then stay as they
  // were.
  if (code.size() != 1) return 0;
  if (code == "0") {
    Dlg_DateObligatoire(0, 0);
  } else {
    Dlg_DateObligatoire(0, 1);
    // A date is proposed only over an empty one, so that changing the nature keeps what the user
    // typed. No flux path reaches this callback, hence the main profile as source.
    if (d_declare != 0 && d_valeurs != nullptr && d_nombre > 0 && d_valeurs[0] == 0) {
      const int64_t d = date_texte(date_proposee(Chemin_ProfilPrincipal()));
      Dlg_Date(0, d > 0 ? d : aujourd_hui(), 1);
    }
  }
  Dlg_EntierObligatoire(0, code == "2" ? 1 : 0);
  Dlg_SignalerModification(1);
  const int32_t a_redessiner[] = {d_base, i_base};
  return Rappel_EcrireControles(sortie, taille_sortie, a_redessiner);
}

int32_t PieceJustificative_SurValidation(int64_t fenetre, int32_t td, char** t, int32_t tn,
                                         int32_t bd, int32_t* b, int32_t bn, int32_t id,
                                         int32_t* i, int32_t in, int32_t nd, double* n,
                                         int32_t nn, int32_t dd, int64_t* d, int32_t dn) {
  return garder(fenetre, td, t, tn, bd, b, bn, id, i, in, nd, n, nn, dd, d, dn);
}

int32_t Facture_SaisirPieceJustificative(int64_t fenetre, const char* flux) {
  if (flux == nullptr) flux = Chemin_ProfilPrincipal();
  Dlg_Effacer();
  Dlg_SurChangement(PieceJustificative_SurChangement);
  Dlg_SurValidation(PieceJustificative_SurValidation);
  // Written before anything can fail, so each early return below leaves the nature at 0.
  zone_facture::EcrireTexte(ZoneFacture, kGroupe, 1, 1, "0");

  std::string liste;
  for (const char* c : kCodes) {
    std::string l = libelle(c);
    if (l.empty()) l = " ";
    if (c != kCodes[0]) liste += '+';
    liste += l;
  }
  if (liste.size() > kTailleListe) liste.resize(kTailleListe);

  std::string type = Ini_LireCle("FSE", "Type", "S", Chemin_ProfilPrincipal(), 8);
  MajusculesAscii(type.data());
  const bool profil_principal = std::strcmp(flux, Chemin_ProfilPrincipal()) == 0;
  // When the table has no line X, the label is empty and a silent entry is refused for its nature
  // instead of assuming one.
  const char* defaut = type == "M" ? "4" : profil_principal ? "0" : "X";
  // The accented key's value is the default of the plain one, so the plain spelling wins when both
  // exist: 1 and 2 give 2.
  const std::string accentuee =
      Ini_LireCle(kOska, "Nature_pièce_justificative"_w1252.c_str(), defaut, flux, kTailleNature + 1);
  const std::string code =
      Ini_LireCle(kOska, "Nature_piece_justificative", accentuee.c_str(), flux, kTailleNature + 1);

  Dlg_Taille(162, 86);
  Dlg_Titre("Pièce justificative AMO"_w1252.c_str());
  Dlg_Textes(3);
  Dlg_Texte(0, "Nature de la pièce :"_w1252.c_str());
  Dlg_TextePosition(0, 10, 8, 72, 8);
  Dlg_Texte(1, "Date de validité :"_w1252.c_str());
  Dlg_TextePosition(1, 10, 28, 72, 8);
  Dlg_Texte(2, "Origine (code) :");
  Dlg_TextePosition(2, 10, 48, 72, 8);
  Dlg_Saisies(1, 500);
  Dlg_Dates(1, 900);
  Dlg_Entiers(1, 700);
  Dlg_Saisie(0, libelle(code.c_str()).c_str());
  Dlg_SaisieListe(0, liste.c_str());
  Dlg_SaisiePosition(0, 86, 6, 62, 40, 1);
  Dlg_DatePosition(0, 86, 26, 13, 12, 2);
  Dlg_EntierPosition(0, 86, 46, 16, 12, 3);

  // The date and origin states follow the initial nature, as they will follow each change.
  Dlg_DateControle(0, Dlg_ControleDateCalendrier);
  // Must follow the registration of the callback and the initial label, which the callback reads.
  // A date it proposes is replaced below by the one chosen for this flux.
  Dlg_NotifierSaisie(0);
  if (code != "0") {
    std::string texte = Ini_LireCle(Ini_SectionParametres(), "Date_du_jour", "",
                                    Chemin_ProfilPrincipal(), 16);
    const std::string oska = Ini_LireCle(kOska, "Date", "", flux, 16);
    if (!oska.empty()) texte = oska;
    const int64_t d = texte.empty() ? aujourd_hui() : date_texte(texte);
    if (d > 0) {
      Dlg_Date(0, d, 1);
    } else if (Configuration_Reglages().syntaxe_stricte != 0) {
      // An unreadable date such as demain empties whatever the callback proposed and is marked
      // invalid, which makes the silent entry fail; in loose syntax today is taken.
      Dlg_Date(0, 0, 1);
      Dlg_DateValide(0, 0);
    } else {
      Dlg_Date(0, aujourd_hui(), 1);
    }
  }

  const std::string origine = Ini_LireCle(kOska, "Origine", "0", flux, 16);
  char* fin = nullptr;
  const long valeur = std::strtol(origine.c_str(), &fin, 10);
  Dlg_EntierControle(0, Dlg_ControleEntierPositif);
  // The whole text must be a number: 1x stops at x and is invalid for every nature. The empty text
  // is tested apart because strtol would leave fin at its end, as after a full parse.
  if (origine.empty() || fin == nullptr || *fin != '\0') {
    Dlg_EntierValide(0, 0);
  } else if ((code == "2" || code == "3") && valeur > 0) {
    // A value of 0 is not entered, so nature 2 without an origin is refused as missing.
    Dlg_Entier(0, static_cast<int32_t>(valeur), 1);
  }

  etat() = EtatPiece{};
  if (silencieux()) {
    const char* titre = "Champ de donnée Actes - Pièce Justificative AMO invalide"_w1252.c_str();
    // The faults are tested in the order nature, date, origin, and one message names the first.
    // The model is cleared here because this path does not conclude it.
    if (Dlg_ToutValide() == 0) {
      const char* message = Dlg_EstSaisieValide(0) == 0   ? "Erreur de saisie Nature"
                            : Dlg_EstDateValide(0) == 0   ? "Erreur de saisie Date"
                            : Dlg_EstEntierValide(0) == 0 ? "Erreur de saisie Code origine"
                                                          : "Erreur de saisie";
      KOB_Err_Message(fenetre, message, titre, kDrapeauErreur);
      Dlg_Effacer();
      return 0;
    }
    // Concluding runs the validation callback without showing the dialog, which is how the state
    // gets filled on the silent path.
    if (Dlg_Conclure(fenetre) == 0) {
      const char* refus = Dlg_LireMessageRefus();
      if (refus != nullptr && refus[0] != '\0') KOB_Err_Message(fenetre, refus, titre, kDrapeauErreur);
      return 0;
    }
  } else if (Dlg_Executer("Pièce justificative AMO"_w1252.c_str(), fenetre) == 0) {
    return 0;
  }

  const EtatPiece e = etat();
  const std::string choisi = code_du_libelle(e.nature);
  if (!choisi.empty()) zone_facture::EcrireTexte(ZoneFacture, kGroupe, 1, 1, choisi.c_str());
  if (e.date != 0) {
    // The number goes back through the short date to reach the twelve digits of the field:
    // 20260115 becomes 202601150000.
    char aaaammjj[16], jjmmaa[16] = {}, longue[16] = {};
    std::snprintf(aaaammjj, sizeof aaaammjj, "%08lld", static_cast<long long>(e.date));
    DateAAAAMMJJVersJJMMAA(aaaammjj, jjmmaa);
    DateVersAAAAMMJJHHMM(jjmmaa, longue);
    zone_facture::EcrireTexte(ZoneFacture, kGroupe, 1, 2, longue);
  }
  if (e.origine != 0) zone_facture::EcrireNombre(ZoneFacture, kGroupe, 1, 3, e.origine);
  return 1;
}
