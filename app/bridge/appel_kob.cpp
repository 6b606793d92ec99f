/*
 * Marks a card-system call as running, by a flag in memory and a start time in the main profile,
 * so that a later start can tell that a run stopped in the middle of one. The record is written
 * before the call and deleted after it; one that is still there is turned into a French warning
 * for the capture service. The report reads only the profile, never the flag, and leaves the
 * record in place.
 */
#include "appel_kob.h"

#include "chaines.h"
#include "chemins.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "profils.h"
#include "ressources.h"
#include "services_pont.h"

using namespace thelvane::cp1252;

namespace {

constexpr const char* kSection = "KORUM-Orbile";
constexpr const char* kCle = "AppelKOB_encours";
constexpr std::size_t kTailleMessage = 512;
constexpr int32_t kTypeAvertissement = 2;

// Plain and unguarded: card-system calls run on one thread at a time and do not nest.
struct EtatAppel {
  int32_t en_cours = 0;
};

EtatAppel& etat() {
  static EtatAppel e;
  return e;
}

}  // namespace

void AppelKOB_Debut() {
  etat().en_cours = 1;
  char maintenant[15];
  MaintenantAAAAMMJJHHMMSS(maintenant);
  WritePrivateProfileString(kSection, kCle, maintenant, Chemin_ProfilPrincipal());
}

int AppelKOB_Fin() {
  etat().en_cours = 0;
  // A null value deletes the key, so the next read falls back to the empty default.
  return WritePrivateProfileString(kSection, kCle, nullptr, Chemin_ProfilPrincipal());
}

void AppelKOB_EffacerDrapeau() { etat().en_cours = 0; }

int32_t AppelKOB_EnCours() { return etat().en_cours; }

int32_t AppelKOB_SignalerIncident(int64_t fenetre) {
  char debut[15] = {};
  GetPrivateProfileString(kSection, kCle, "", debut, sizeof debut, Chemin_ProfilPrincipal());
  if (debut[0] == '\0') return 1;
  char date[20] = {};
  DateHeureVersJJMMAAAAHHMMSS(debut, date);

  char message[kTailleMessage] = {};
  for (const char* morceau : {
           "Détection d'un incident sur le poste de travail"_w1252.c_str(),
           " :\n>> Le ",
           static_cast<const char*>(date),
           " Thelvane a été bloqué de manière intempestive dans une fonction essentielle."_w1252
               .c_str(),
           "\n>>Si le problème subsiste, essayez d'identifier si une application tierce peut "
           "entrer en conflit, pour éventuellement la désinstaller."_w1252.c_str(),
       })
    Chaine_AjouterSiPlace(message, sizeof message, morceau);

  // The warning is captured in both cases; command-host mode or an existing
  // RESSOURCE_OPTION_DEFAUTS_CARTE resource only clears the display argument.
  const bool afficher = (Pont_ModeKOB() & kModeKOBCommandeHote) == 0 &&
                        !Ressource_Existe(RESSOURCE_OPTION_DEFAUTS_CARTE);
  CapturerSignalement(fenetre, message, "Anomalie détectée dans l'accès au lecteur"_w1252.c_str(),
                      kTypeAvertissement, afficher ? 1 : 0);
  return 0;
}
