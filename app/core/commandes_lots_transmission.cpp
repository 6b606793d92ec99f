// The teletransmission commands: the start of sending and receiving (90, 91, 92) and the
// processing of what the transmission returned (93, 94, 95).
#include <cstring>
#include <string>

#include "cache_historique.h"
#include "chemins.h"
#include "configuration_api.h"
#include "commandes_lots_interne.h"
#include "cp1252.h"
#include "journal.h"
#include "profils.h"
#include "verrous.h"

using namespace thelvane::cp1252;

namespace {

const char* titre() { return "Télétransmission des FSE"_w1252.c_str(); }

// The transmission's mode character: send, receive, both.
char lettre_mode(CodeCommande code) {
  switch (code) {
    case 90:
      return 'e';
    case 91:
      return 'r';
    default:
      return '2';
  }
}

// IDM_TELETRANS_S, IDM_TELETRANS_R, IDM_TELETRANS_SR.
void teletransmettre(int64_t fenetre, CodeCommande code) {
  const ServicesCommandesLots& s = lots_services();
  if (Garde_CartePS_B(fenetre, titre()) == 0) return;
  if (s.ARL_NombreNonTraites() > 0) {
    if (code == 90) {
      lots::boite(fenetre, "Il reste des ARL non traités"_w1252.c_str(), "Avertissement",
                  lots::kDrapeauAvertissement);
    } else {
      lots::erreur(fenetre, "Il reste des ARL non traités"_w1252.c_str());
      lots::rapport(fenetre,
                    "Il reste des ARL non traités bloquant la télétransmission:\nceci peut "
                    "résulter de l'interruption d'une précédente télétransmission.\n--> Pour "
                    "débloquer la situation, utiliser la fonction Traduire ARL.\nA l'issue de "
                    "cette opération, relancer la télétransmission."_w1252.c_str(),
                    titre());
      return;
    }
  }
  lots::message(fenetre, "Télétransmission en cours..."_w1252.c_str());
  if (s.Transmission_Demarrer(fenetre, lettre_mode(code)) != 0) {
    lots::erreur(fenetre, "Télétransmission impossible, vérifiez"_w1252.c_str());
    lots::rapport(fenetre, "Télétransmission impossible"_w1252.c_str(), "Erreur utilisateur");
  }
}

// How the transmission ended, by the parameter's first letter: 'A' interrupted, 'E' failed.
bool transmission_reussie() { return szParam_KOB[0] != 'A' && szParam_KOB[0] != 'E'; }

// The end letters shown; after 'E' the transmission's error text, kept in the error report
// file, replaces the parameter.
void fin_transmission(int64_t fenetre) {
  const char lettre = szParam_KOB[0];
  if (lettre == 'A') {
    lots::boite(fenetre, "La télétransmission a été interrompue prématurément"_w1252.c_str(),
                "Avertissement", lots::kDrapeauAvertissement);
  } else if (lettre == 'E') {
    char erreurs[1024];
    Chemin_FichierInterface("Erreurs.par", erreurs, sizeof erreurs);
    char texte[kTailleParamKOB];
    GetPrivateProfileString("Transmission", "Message", "", texte, sizeof texte, erreurs);
    if (texte[0] != '\0') std::memcpy(szParam_KOB, texte, std::strlen(texte) + 1);
    lots::erreur(fenetre, "Télétransmission impossible"_w1252.c_str());
  }
}

// Without the folder locks (Fast_lock) another station may change the invoice and lot folders
// while this one sends and receives, and the caches are not kept up while switched off: both are
// marked invalid and removed, and the next listing makes them again from the index files.
void invalider_caches() {
  if (!lots::parametre_oui("Fast_lock")) return;
  for (const char* cle : {"FSE", "Lots"}) {
    const std::string dossier = lots::repertoire(cle);
    Cache_MarquerValide(1, dossier.c_str());
    CacheHistorique_Supprimer(dossier.c_str());
  }
  ActiverCache(0);
}

void valider_cache() {
  if (!lots::parametre_oui("Cache", true)) return;
  ActiverCache(1);
  Cache_MarquerValide(0, lots::repertoire("FSE").c_str());
}

void terminer(int64_t fenetre) {
  lots::message(fenetre, "Fin de télétransmission"_w1252.c_str());
  Journal_Ecrire(fenetre, "Fin des traitements de télétransmission"_w1252.c_str(), "", "");
}

// The transfer's error keys: when they tell an error, the follow-up stops on "Erreur de
// télétransmission", its mode bits cleared and its answer given.
bool arret_sur_erreurs(int64_t fenetre, uint64_t bits, char lettre, const char* parametre) {
  if (lots_services().Transmission_DecoderErreurs(fenetre) != 1) return false;
  const std::string erreur = "Erreur de t\xE9l\xE9transmission";
  lots::erreur(fenetre, erreur.c_str());
  Mode_KOB &= ~bits;
  lots::repondre(fenetre, lettre, parametre);
  return true;
}

// IDM_EMET.
void fin_emission(int64_t fenetre) {
  const ServicesCommandesLots& s = lots_services();
  Journal_Ecrire(fenetre, "Retour télétransmission"_w1252.c_str(), "en émission"_w1252.c_str(), "");
  // The end of a sending answers '1', the letter that asked for it: 'E' is the letter of an error.
  if (arret_sur_erreurs(fenetre, lots::kBitFinEmission | lots::kBitEmission, '1', "")) return;
  invalider_caches();
  const bool reussie = transmission_reussie();
  if (reussie) {
    if (!lots::parametre_oui("Fast_lock")) {
      Verrou_Lever(lots::repertoire("FSE").c_str(), lots::profil());
      Verrou_Lever(lots::repertoire("Lots").c_str(), lots::profil());
    }
    lots::message(fenetre, "Traitement des retours en cours...");
    s.Transmission_TraiterEnvois(fenetre);
  }
  fin_transmission(fenetre);
  valider_cache();
  terminer(fenetre);
  Mode_KOB &= ~(lots::kBitFinEmission | lots::kBitEmission);
  lots::repondre(fenetre, '1');
  if (!reussie) lots::erreur(fenetre, "Erreur de télétransmission"_w1252.c_str());
}

struct Suite {
  const char* cle;  // key of "Paramètres"
  CodeCommande code;
};

// The follow-up commands of a reception run outside command mode, at once, each when its key
// is "O": the statements after sending and receiving, then the others.
constexpr Suite kBordereaux[] = {{"Bordereaux_Lots", 146},
                                 {"Bordereaux_Lots_dégradés"_w1252.c_str(), 148},
                                 {"Bordereaux_Ordonnances", 147}};
constexpr Suite kSuites[] = {{"Export_Configuration", 149},
                             {"Epuration", 103},
                             {"Compactage", 9108},
                             {"Compactage", 8108},
                             {"Epuration_SCOR", 608}};

template <std::size_t N>
void poster_suites(int64_t fenetre, const Suite (&suites)[N]) {
  for (const Suite& s : suites)
    if (lots::parametre_oui(s.cle)) lots::poster(fenetre, s.code, lots::kModeImmediat);
}

// IDM_RECEP, IDM_EMRECEP.
void fin_reception(int64_t fenetre, CodeCommande code) {
  const ServicesCommandesLots& s = lots_services();
  const bool hote = lots::commande_hote();
  const bool les_deux = code == 95;
  Journal_Ecrire(fenetre, "Retour télétransmission"_w1252.c_str(),
                 les_deux ? "en émission et réception"_w1252.c_str() : "en réception"_w1252.c_str(),
                 "");
  const uint64_t bits = lots::kBitEmission | lots::kBitReception |
                        (les_deux ? lots::kBitFinEmissionReception : lots::kBitFinReception);
  if (arret_sur_erreurs(fenetre, bits, les_deux ? '2' : 'R', "")) return;
  invalider_caches();
  // What the transfer sent before receiving gets its sending date on the descriptors, lots and
  // invoices here too: a send-and-receive ends with this command, never with 93.
  lots::message(fenetre, "Traitement des retours en cours...");
  s.Transmission_TraiterEnvois(fenetre);
  // The date of this reception: the batches and attachment batches still without an
  // acknowledgement measure their wait from it.
  s.Reception_EnregistrerDate();
  // The non-delivery notices first, then the service messages: a batch both bounced and
  // answered by the network's mail service ends in the state the service message gives.
  if (s.Courriers_TraiterAvis(fenetre) != 0)
    lots::erreur(fenetre, "Erreur dans la gestion des avis");
  if (s.Courriers_TraiterRetours(fenetre) != 0)
    lots::erreur(fenetre, "Erreur dans la gestion des messages de service");
  s.Courriers_TraiterConventions(fenetre);

  CommandesLots_TraduireARLRestants(fenetre);

  // A transfer that failed may have received nothing: the batches it did not hear about are
  // left locked until a reception that went through.
  lots::message(fenetre, "Traitement des retours en cours...");
  if (szParam_KOB[0] != 'E' && s.Reception_DeverrouillerLots(fenetre) != 0)
    lots::erreur(fenetre, "Erreur dans le déverrouillage des lots"_w1252.c_str());
  fin_transmission(fenetre);
  valider_cache();
  if (lots::parametre_oui("Epure_acquitte")) {
    lots::message(fenetre, "Epuration factures acquittées en cours..."_w1252.c_str());
    s.Purge_FacturesAcquittees(fenetre);
    lots::message(fenetre, "Epuration lots acquittés en cours..."_w1252.c_str());
    s.Purge_LotsAcquittes(fenetre);
  }
  lots::message(fenetre, "Traitement des mises à jour"_w1252.c_str());
  s.MisesAJour_Traiter(fenetre);
  terminer(fenetre);

  Mode_KOB &= ~bits;
  const std::string parametre(szParam_KOB, strnlen(szParam_KOB, kTailleParamKOB));
  lots::repondre(fenetre, les_deux ? '2' : 'R', parametre.c_str());

  if (hote) return;
  if (les_deux) poster_suites(fenetre, kBordereaux);
  poster_suites(fenetre, kSuites);
  if (lots::parametre_oui("Noemie")) lots::poster(fenetre, 70, lots::kModeDiffere);
}

}  // namespace

void CommandesLots_Transmission(int64_t fenetre, CodeCommande code) {
  switch (code) {
    case 90:
    case 91:
    case 92:
      teletransmettre(fenetre, code);
      break;
    case 93:
      fin_emission(fenetre);
      break;
    default:
      fin_reception(fenetre, code);
      break;
  }
}
