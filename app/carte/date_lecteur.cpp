/*
 * Reads and sets the card reader's clock through the framework calls, looking up the reader
 * resource in the main profile each time. The daily update picks a date, sends it, then builds a
 * message for the result window. The other two functions work on the caller's text and show
 * nothing. Their results run opposite ways: 0 is success for the daily update, 1 for the others.
 */
#include "date_lecteur.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "appels_kob.h"
#include "chaines.h"
#include "chemins.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "erreurs_kob.h"
#include "lecteurs_pcsc.h"
#include "profils.h"
#include "resultat_fenetre.h"

using namespace thelvane::cp1252;

namespace {

constexpr std::size_t kTailleMessage = 1024;
constexpr std::size_t kTailleDate = 64;
constexpr std::size_t kDateMessageMax = 995;
constexpr int32_t kStyleErreur = 8;

std::string ressource_lecteur() {
  char r[kTailleRessourceLecteur] = {};
  LireRessourceLecteur(r, sizeof r, Chemin_ProfilPrincipal());
  return r;
}

}  // namespace

int32_t MajDateLecteurDuJour() {
  char* message = static_cast<char*>(std::malloc(kTailleMessage));
  if (message == nullptr) {
    KOB_Err_Message(0, "Erreur d'allocation", "Maj lecteur", kStyleErreur);
    return 1;
  }
  const std::string ressource = ressource_lecteur();
  char date[kTailleDate] = {};
  MaintenantAAAAMMJJHHMM(date);
  char force[16] = {};
  GetPrivateProfileString(Ini_SectionParametres(), "Date_du_jour", "", force, 9,
                          Chemin_ProfilPrincipal());
  // A forced day replaces the current time already in `date`; with no entry, that time stands.
  if (force[0] != '\0') DateHeureVersAAAAMMJJHHMM(force, "00:00:00", date);
  const uint16_t statut = Appel_KOB_MajDateLecteur(ressource.c_str(), date);
  // The window has not yet taken the buffer, so this exit must free it.
  if (statut != 0) {
    std::free(message);
    return statut;
  }
  char jjmmaa[16] = {};
  // Only the day part is converted: "202403051430" is cut to "20240305".
  DateAAAAMMJJVersJJMMAA(std::string(date, strnlen(date, 8)).c_str(), jjmmaa);
  const std::string texte = jjmmaa;
  const std::string ligne = texte.size() > kDateMessageMax
                                ? std::string("+")
                                : std::string("Date lecteur mise à jour : "_w1252.c_str()) + texte + "+";
  std::snprintf(message, kTailleMessage, "%s", ligne.c_str());
  // Lines end at each '+': the list of lines, ended by an empty one, goes to the result window,
  // which owns it from then on.
  const std::size_t n = std::strlen(message);
  // malloc leaves the bytes past the text undefined, so a second NUL is written after its
  // terminator.
  if (n + 1 < kTailleMessage) message[n + 1] = '\0';
  MultiChaine_Decouper(message, '+');
  Resultat_Definir(1, message, "MAJ lecteur", 0);
  return 0;
}

int32_t LireDateLecteur(char* texte, std::size_t taille) {
  if (texte != nullptr && taille != 0) texte[0] = '\0';
  char date[kTailleDate] = {};
  if (Appel_KOB_LireDateLecteur(ressource_lecteur().c_str(), date) != 0) return 0;
  // The precision stops the read at 63 characters, even without a NUL in `date`.
  if (texte != nullptr && taille != 0) std::snprintf(texte, taille, "%.*s", static_cast<int>(sizeof date - 1), date);
  return 1;
}

int32_t MajDateLecteur(const char* texte) {
  char date[kTailleDate] = {};
  if (texte == nullptr || texte[0] == '\0')
    MaintenantAAAAMMJJHHMM(date);
  else
    std::snprintf(date, sizeof date, "%s", texte);
  return Appel_KOB_MajDateLecteur(ressource_lecteur().c_str(), date) == 0 ? 1 : 0;
}
