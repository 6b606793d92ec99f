#include "question_accident.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "chaines.h"
#include "chemins.h"
#include "commande.h"
#include "commandes_facture.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dialogue.h"
#include "erreurs_kob.h"
#include "profils.h"
#include "reglages_brouilles.h"
#include "ressources.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kDrapeauErreur = 0x08;
constexpr uint64_t kBitSansAffichage = 0x20;
constexpr const char* kAssurance = "Assurance";

// The date the dialog ended with: the model is cleared when it ends, so the validation keeps it.
struct EtatQuestion {
  int64_t date = 0;
};
EtatQuestion& etat() {
  static EtatQuestion e;
  return e;
}

int32_t garder_date(int64_t, int32_t, char**, int32_t, int32_t, int32_t*, int32_t, int32_t,
                    int32_t*, int32_t, int32_t, double*, int32_t, int32_t d_declare,
                    int64_t* d_valeurs, int32_t d_nombre) {
  etat().date = d_declare != 0 && d_valeurs != nullptr && d_nombre > 0 ? d_valeurs[0] : 0;
  return 1;
}

// The first character of a stored answer, upper-cased; 0 when none.
char reponse_stockee(const char* profil) {
  std::string a = Ini_LireCle("Prestation", "Accident", "", profil, 8);
  if (a.empty()) a = Ini_LireCle(kAssurance, "Accident", "", profil, 8);
  if (a.empty()) return '\0';
  MajusculesAscii(a.data());
  return a[0];
}

// AAAAMMJJ of a JJ/MM/AA text (years below 50 in the 2000s); 0 when it does not read.
int64_t date_jjmmaa(const char* t) {
  if (std::strlen(t) != 8 || t[2] != '/' || t[5] != '/') return 0;
  int64_t v[3] = {};
  for (int k = 0; k < 3; ++k) {
    const char a = t[3 * k], b = t[3 * k + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return 0;
    v[k] = (a - '0') * 10 + (b - '0');
  }
  const int64_t annee = v[2] < 50 ? 2000 + v[2] : 1900 + v[2];
  return annee * 10000 + v[1] * 100 + v[0];
}

bool sans_dialogue() {
  return (Mode_KOB & kBitSansAffichage) != 0 ||
         (std::strlen(szParam_KOB) > 6 && szParam_KOB[6] == 'H');
}

void construire(int64_t fenetre, char a, const char* profil) {
  Dlg_Effacer();
  Dlg_FenetreParente(Ressource_Existe(RESSOURCE_OPTION_DIALOGUE_SANS_PROPRIETAIRE) != 0 ? 0
                                                                                        : fenetre);
  Dlg_Taille(170, 70);
  Dlg_Textes(3);
  Dlg_TexteIcone(2, kIconeQuestion);
  Dlg_TextePosition(2, 10, 8, 16, 16);
  Dlg_Texte(1, "Répondre Oui ou Non à cette question"_w1252.c_str());
  Dlg_TextePosition(1, 36, 12, 124, 8);
  Dlg_Texte(0, "Si oui, date de l'accident :"_w1252.c_str());
  Dlg_TextePosition(0, 10, 32, 90, 8);
  Dlg_Dates(1, 900);
  // Optional before its value: making a date optional marks it unfilled, which would exempt the
  // stored date (a 30 February) from the calendar check.
  Dlg_DateObligatoire(0, 0);
  char lue[16] = {};
  if (a == 'O' && Ini_LireDate(kAssurance, "Date", "", lue, sizeof lue, profil) > 0) {
    char jjmmaa[16] = {};
    DateVersJJMMAA(lue, jjmmaa);
    Dlg_Date(0, date_jjmmaa(jjmmaa), 1);
  }
  Dlg_DateControle(0, Dlg_ControleDateCalendrier);
  Dlg_DatePosition(0, 100, 30, 13, 12, 1);
  Dlg_SurValidation(garder_date);
  Dlg_LibellesBoutons("Oui", "Non");
}

bool date_calendrier(int64_t date) {
  char t[32];
  std::snprintf(t, sizeof t, "%lld", static_cast<long long>(date));
  int64_t v = date;
  return Dlg_ControleDateCalendrier(t, &v) == 0;
}

}  // namespace

int32_t QuestionAccidentDroitCommun(int64_t fenetre, int32_t* reponse, const char* profil) {
  if (profil == nullptr) return 0;
  const char a = reponse_stockee(profil);
  construire(fenetre, a, profil);
  etat().date = 0;
  const char* titre_champ = "Champ de donnée Actes - Paramètres de FSE invalide"_w1252.c_str();
  bool oui = false;
  if (sans_dialogue()) {
    Dlg_Conclure(fenetre);
    Dlg_LibellesBoutonsDefaut();
    if (a != 'O' && a != 'N') {
      KOB_Err_Message(fenetre, "Erreur de saisie AVP", titre_champ, kDrapeauErreur);
      return 0;
    }
    oui = a == 'O';
  } else {
    oui = Dlg_Executer("S'agit-il d'un accident de droit commun ?", fenetre) != 0;
    Dlg_LibellesBoutonsDefaut();
  }
  const int64_t date = etat().date;
  if (oui) {
    // Concluded without being shown, the dialog checks nothing: the date is held to the
    // calendar here, as its field would hold it.
    if (date == 0 || !date_calendrier(date)) {
      KOB_Err_Message(fenetre, "Erreur de saisie date AVP", titre_champ, kDrapeauErreur);
      return 0;
    }
    char aaaammjj[16], jjmmaa[16] = {};
    std::snprintf(aaaammjj, sizeof aaaammjj, "%08lld", static_cast<long long>(date));
    DateAAAAMMJJVersJJMMAA(aaaammjj, jjmmaa);
    WritePrivateProfileString(kAssurance, "Date", jjmmaa, profil);
    WritePrivateProfileString(kAssurance, "Accident", "O", profil);
    if (reponse != nullptr) *reponse = 1;
    return 1;
  }
  // A "no" keeps an earlier date; a date typed that is not a calendar date answers nothing.
  if (date != 0 && !date_calendrier(date)) return 0;
  if (reponse != nullptr) *reponse = 0;
  WritePrivateProfileString(kAssurance, "Accident", "N", profil);
  return 1;
}

void Assurance_QuestionAccident(int64_t fenetre) {
  char actes[2048];
  Chemin_FichierInterface("Actes.par", actes, sizeof actes);
  int32_t reponse = 0;
  QuestionAccidentDroitCommun(fenetre, &reponse, actes);
}

void QuestionAccident_Installer() {
  ServicesCommandesFacture s = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
  s.Assurance_QuestionAccident = Assurance_QuestionAccident;
  CommandesFacture_DefinirServices(s);
}
