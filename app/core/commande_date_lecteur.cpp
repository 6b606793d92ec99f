/*
 * Reads or sets the reader's date as the handler of command 89, which DateLecteur_Installer must
 * register before KOB_Command can reach it. The host bit of Mode_KOB picks the path: without it
 * the reader gets today's date and the panel shows the outcome; with it szParam_KOB carries the
 * request and success is answered through KOB_Retour. A failed host request goes through echec and
 * returns before that answer.
 */
#include "commande_date_lecteur.h"

#include <cctype>
#include <cstring>
#include <string>

#include "chemins.h"
#include "commande.h"
#include "coquille.h"
#include "cp1252.h"
#include "date_lecteur.h"
#include "erreurs_kob.h"
#include "retour.h"

using namespace thelvane::cp1252;

namespace {

constexpr int32_t kChampMessage = 2;
constexpr int32_t kChampErreur = 3;
constexpr char kLettreReponse = 'D';

// The host's request: the parameter without the configuration command's option letter.
std::string demande_hote() {
  std::string p(szParam_KOB, strnlen(szParam_KOB, kTailleParamKOB));
  // One letter at most is removed: "D202401051430" gives "202401051430", and "D" alone gives an
  // empty request.
  if (!p.empty() && p[0] == kLettreReponse) p.erase(0, 1);
  return p;
}

// A date to set: exactly twelve digits ("AAAAMMJJHHMM"), or nothing (now).
bool date_valide(const std::string& d) {
  if (d.empty()) return true;
  if (d.size() != 12) return false;
  for (const char c : d)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

void echec(int64_t fenetre, const char* message) {
  AfficherChampPanneau(fenetre, kChampErreur, message);
  KOB_Err_Message(fenetre, message, "Date lecteur", 8);
}

void commande(int64_t fenetre, CodeCommande) {
  if ((Mode_KOB & kModeCommandeHote) == 0) {
    // Here 0 is success and another value is the code to report; LireDateLecteur and
    // MajDateLecteur below return 0 on failure.
    const int32_t statut = MajDateLecteurDuJour();
    if (statut == 0) {
      AfficherChampPanneau(fenetre, kChampMessage,
                           "Mise à jour date lecteur effectuée"_w1252.c_str());
    } else {
      AfficherChampPanneau(fenetre, kChampErreur,
                           "Mise à jour date lecteur impossible"_w1252.c_str());
      KOB_Err_Code(fenetre, static_cast<uint16_t>(statut));
    }
    return;
  }
  const std::string demande = demande_hote();
  char date[64] = {};
  if (demande == "?") {
    if (LireDateLecteur(date, sizeof date) == 0)
      return echec(fenetre, "Lecture date lecteur impossible");
  } else {
    if (!date_valide(demande)) return echec(fenetre, "Date lecteur incorrecte");
    if (MajDateLecteur(demande.c_str()) == 0)
      return echec(fenetre, "Mise à jour date lecteur impossible"_w1252.c_str());
    // The zeroed buffer keeps its last byte, so the text stays terminated; an empty request leaves
    // the answered date empty.
    std::strncpy(date, demande.c_str(), sizeof date - 1);
    AfficherChampPanneau(fenetre, kChampMessage,
                         "Mise à jour date lecteur effectuée"_w1252.c_str());
  }
  KOB_Retour(fenetre, kLettreReponse, date, Chemin_ProfilPrincipal());
}

}  // namespace

void DateLecteur_Installer() { Commande_DefinirGestionnaire(89, commande); }
