/*
 * Runs the dialogs for the securing mode, the message and the purge period, and sets the mode from
 * a host code. A dialog function loads the recorded value into the dialog model, registers its
 * callbacks and calls Dlg_Executer; the validation callback alone writes the profile, so a
 * cancelled dialog changes nothing. The mode dialog and DefinirModeFSE share the table of stored
 * values and the option reader, which tests can replace. The order of the modes ties together the
 * boxes, the captions and the stored values.
 */
#include "reglages_facturation.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "chaines.h"
#include "chemins.h"
#include "coquille.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dialogue.h"
#include "profils.h"
#include "rappels_dialogues.h"
#include "ressources.h"

using namespace thelvane::cp1252;

namespace {

constexpr int32_t kOptionVisite = 13;      // the in-visit mode is offered
constexpr int32_t kOptionHorsReseau = 26;  // outside the card-billing network
constexpr int32_t kIdCases = 600;
constexpr int32_t kIdSaisie = 500;
constexpr int32_t kIdEntier = 700;
constexpr int32_t kLongueurMessage = 63;
constexpr int32_t kGarderParDefaut = 91;
// The largest period that still fits the four digits written by duree_validation.
constexpr int32_t kGarderMax = 9999;

// An option counts as present when reading its resource gives a positive result.
int option_ressource(int32_t numero) {
  char t[8];
  return Ressource_Lire(numero, t, sizeof t) > 0 ? 1 : 0;
}

// Returned by reference so that ReglagesFacturation_DefinirOptions can replace the reader used by
// option().
OptionPresente_Fonction& option_presente() {
  static OptionPresente_Fonction f = option_ressource;
  return f;
}

bool option(int32_t numero) { return option_presente()(numero) != 0; }

// Modes in the order of the dialog's boxes.
enum Mode : int32_t { Securise, SansCarte, Degrade, Desynchronise, Visite, NonSecurise };
// Indexed by Mode, so both lists must keep the same order.
constexpr const char* kValeurs[] = {"KORUM", "MSORB", "G", "DESYN", "TLA", "OSKA"};

std::string type_enregistre() {
  return Ini_LireCle("FSE", "Type", "S", Chemin_ProfilPrincipal(), 64);
}

// Only the first letter counts, in either case: "msorb" gives M and the second box, while "KORUM"
// matches no case and falls to Securise. The cast to unsigned char is needed because toupper is
// undefined for negative values, which accented characters can give.
Mode mode_de(const std::string& type) {
  switch (std::toupper(static_cast<unsigned char>(type.empty() ? 'S' : type[0]))) {
    case 'D': return Desynchronise;
    case 'G': return Degrade;
    case 'I': return NonSecurise;
    case 'M': return SansCarte;
    case 'T': return Visite;
    default: return Securise;
  }
}

void avertir(int64_t fenetre, const char* texte) {
  BoiteMessage(fenetre, texte, "Avertissement", thelvane::coquille::kBoiteAvertissement);
}

int32_t modes_validation(int64_t fenetre, int32_t, char**, int32_t, int32_t, int32_t* cases,
                         int32_t nombre, int32_t, int32_t*, int32_t, int32_t, double*, int32_t,
                         int32_t, int64_t*, int32_t) {
  // Starting from the recorded type means that with no box checked, or a refused one, the former
  // mode is written back.
  std::string type = type_enregistre();
  bool reseau = false;  // a mode of the card-billing network was chosen
  // The second bound keeps the index inside kValeurs whatever count the dialog passes.
  for (int32_t i = 0; i < nombre && i <= NonSecurise; ++i) {
    if (cases[i] == 0) continue;
    if (i == Visite && !option(kOptionVisite)) {
      avertir(fenetre, "Mode TLA Facture en Visite non reconnu dans ce module");
      // Skips the assignment below: with "KORUM" recorded and option 13 absent, checking the visit
      // box warns and leaves "KORUM".
      continue;
    }
    if (i == NonSecurise && !option(kOptionHorsReseau))
      avertir(fenetre, "Ce mode nécessitera une sécurisation ultérieure"_w1252.c_str());
    // Relies on the enum order: Securise to Desynchronise, 0 to 3, belong to the network, Visite
    // and NonSecurise do not.
    if (i <= Desynchronise) reseau = true;
    type = kValeurs[i];
  }
  // Tested after the loop so that it overrides the box chosen: under option 26, a checked degraded
  // mode ends as "OSKA". The warnings do not keep the dialog open, since the result is 1 in all
  // cases.
  if (reseau && option(kOptionHorsReseau)) {
    avertir(fenetre, "Ce mode ne peut pas être utilisé hors KORUM-Orbile"_w1252.c_str());
    type = kValeurs[NonSecurise];
  }
  WritePrivateProfileString("FSE", "Type", type.c_str(), Chemin_ProfilPrincipal());
  return 1;
}

// The message as it is kept: upper case, accents folded, other characters as blanks.
std::string message_filtre(const char* texte) {
  // Null is taken as empty text. The cut comes before the filter, which then works in place on at
  // most 63 characters.
  std::string m(texte == nullptr ? "" : texte);
  if (m.size() > static_cast<std::size_t>(kLongueurMessage)) m.resize(kLongueurMessage);
  FiltrerChampMajuscule(m.data(), m.size());
  return m;
}

int32_t message_validation(int64_t, int32_t, char** textes, int32_t, int32_t, int32_t*, int32_t,
                           int32_t, int32_t*, int32_t, int32_t, double*, int32_t, int32_t,
                           int64_t*, int32_t) {
  const std::string m = message_filtre(textes[0]);
  // A null value deletes the key, so clearing the field removes the message instead of storing an
  // empty one.
  WritePrivateProfileString("Fichiers", "Message", m.empty() ? nullptr : m.c_str(),
                            Chemin_ProfilPrincipal());
  return 1;
}

// Returns 0 to accept; a conversion failure passes on its own code, and a number outside 0 to 9999
// gives 1.
int32_t controle_jours(char* texte, void*) {
  int64_t v = 0;
  if (const int r = ChaineZVersEntier(texte, &v); r != 0) return r;
  return v < 0 || v > kGarderMax ? 1 : 0;
}

int32_t duree_validation(int64_t, int32_t, char**, int32_t, int32_t, int32_t*, int32_t, int32_t,
                         int32_t* entiers, int32_t, int32_t, double*, int32_t, int32_t, int64_t*,
                         int32_t) {
  // The range is tested again before the write, which guarantees that the text fits: 45 becomes
  // "0045", and 9999 takes four digits plus the terminator.
  if (entiers[0] < 0 || entiers[0] > kGarderMax) return 0;
  char jours[8];
  std::snprintf(jours, sizeof jours, "%04d", static_cast<int>(entiers[0]));
  WritePrivateProfileString("KORUM-Orbile", "Garder_pendant", jours, Chemin_ProfilPrincipal());
  return 1;
}

}  // namespace

OptionPresente_Fonction ReglagesFacturation_DefinirOptions(OptionPresente_Fonction f) {
  // The previous reader is handed back so that a test can restore it afterwards.
  OptionPresente_Fonction avant = option_presente();
  option_presente() = f != nullptr ? f : option_ressource;
  return avant;
}

int32_t DlgModesFSE(int64_t fenetre) {
  static const char* const kLegendes[] = {
      " FSE/DRE mode sécurisé KORUM"_w1252.c_str(), " FSE/DRE mode KORUM sans Orbile",
      " FSE/DRE mode dégradé"_w1252.c_str(),        " FSE/DRE mode désynchronisé"_w1252.c_str(),
      " FSE/DRE en visite (pour TLA)",              " FSE/DRE mode non sécurisé"_w1252.c_str()};
  const Mode mode = mode_de(type_enregistre());
  Dlg_Taille(180, 150);
  Dlg_Cases(6, kIdCases);
  for (int32_t i = 0; i <= NonSecurise; ++i) {
    // A recorded visit mode without option 13 leaves the six boxes unchecked, rather than showing
    // a mode that validation would refuse.
    const bool coche = i == mode && (i != Visite || option(kOptionVisite));
    Dlg_Case(i, coche ? 1 : 0);
    Dlg_CasePosition(i, kLegendes[i], 20, 8 + 20 * i, 152,
                     15, i + 1);
  }
  // One mode at a time: the group's one-of rule, which also marks the model modified.
  Dlg_SurChangement(CasesExclusives_SurChangement);
  Dlg_SurValidation(modes_validation);
  return Dlg_Executer("Définir les modes de fonctionnement"_w1252.c_str(), fenetre);
}

int32_t DefinirModeFSE(const char* code, char* lettre) {
  // Cleared before the first test so that each refusal below leaves an empty string.
  if (lettre != nullptr) lettre[0] = '\0';
  if (code == nullptr || code[0] == '\0') return 0;
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(code[0])));
  // Shared end of the accepted codes: fills `lettre` when the caller gave one, and returns 1.
  auto donner = [lettre](char l) {
    if (lettre != nullptr) {
      lettre[0] = l;
      lettre[1] = '\0';
    }
    return 1;
  };
  const char* valeur = nullptr;
  switch (c) {
    case 'G': valeur = kValeurs[Degrade]; break;
    case 'S': valeur = kValeurs[Securise]; break;
    case 'M': valeur = kValeurs[SansCarte]; break;
    case 'D': valeur = kValeurs[Desynchronise]; break;
    case 'T': valeur = kValeurs[Visite]; break;
    case 'I':
      // Written and returned here, ahead of the option 26 test below, because this mode stays
      // allowed outside the network.
      WritePrivateProfileString("FSE", "Type", kValeurs[NonSecurise], Chemin_ProfilPrincipal());
      return donner('I');
    case '?': {
      const std::string type = type_enregistre();
      return donner(static_cast<char>(
          std::toupper(static_cast<unsigned char>(type.empty() ? 'S' : type[0]))));
    }
    default: return 0;
  }
  // Reached with G, S, M, D or T only, as the other codes have returned; refusing before the write
  // keeps the recorded mode.
  if (option(kOptionHorsReseau)) return 0;
  WritePrivateProfileString("FSE", "Type", valeur, Chemin_ProfilPrincipal());
  return donner(c);
}

int32_t DlgMessageFichiers(int64_t fenetre) {
  const std::string enregistre =
      message_filtre(Ini_LireCle("Fichiers", "Message", "", Chemin_ProfilPrincipal()).c_str());
  Dlg_Taille(286, 44);
  Dlg_Textes(1);
  Dlg_Texte(0, "Texte du message :");
  Dlg_TextePosition(0, 10, 8, 72, 8);
  Dlg_Saisies(1, kIdSaisie);
  Dlg_Saisie(0, enregistre.c_str());
  Dlg_SaisieLongueurMax(0, kLongueurMessage);
  // The field must be allowed to stay empty, as that is how the message is removed.
  Dlg_SaisieObligatoire(0, 0);
  Dlg_SaisiePosition(0, 88, 6, 180, 12, 1);
  Dlg_SurValidation(message_validation);
  return Dlg_Executer("Définir un message"_w1252.c_str(), fenetre);
}

int32_t DlgDureeEpuration(int64_t fenetre) {
  const int32_t jours = static_cast<int32_t>(
      GetPrivateProfileInt("KORUM-Orbile", "Garder_pendant", kGarderParDefaut,
                           Chemin_ProfilPrincipal()));
  Dlg_Taille(120, 44);
  Dlg_Textes(1);
  Dlg_Texte(0, "Nb. de jours :");
  Dlg_TextePosition(0, 10, 8, 54, 8);
  Dlg_Entiers(1, kIdEntier);
  // Optional before its value: making a field optional marks it unfilled, and the stored period
  // would neither be shown nor checked.
  Dlg_EntierObligatoire(0, 0);
  Dlg_Entier(0, jours, 1);
  Dlg_EntierControle(0, controle_jours);
  Dlg_EntierPosition(0, 66, 6, 40, 12, 1);
  Dlg_SurValidation(duree_validation);
  return Dlg_Executer("Paramétrer la durée d' épuration"_w1252.c_str(), fenetre);
}
