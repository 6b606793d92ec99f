/*
 * Looks up an insurer's online service address by querying two directories in turn, IDB then CLC,
 * and keeps each address as Host and URL in the profile section named after the directory. The
 * menu command checks its preconditions, then runs AnnuaireAMC_Rechercher and AnnuaireAMC_Terminer
 * inside a report. The search allocates one answer buffer that both requests share, and
 * une_requete says after each whether to go on, stop with success or stop with failure. An answer
 * is first written out as a parameter file, from which the return code and address are read back.
 */
#include "annuaire_amc.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "chemins.h"
#include "commande.h"
#include "coquille.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "echange_soap.h"
#include "erreurs_kob.h"
#include "export_ccam.h"
#include "fenetres_texte.h"
#include "impression.h"
#include "profils.h"
#include "selamc.h"
#include "statistiques_amc.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kDrapeauErreur = 0x08;
constexpr int32_t kDrapeauInformation = 0x00;
// Client authentication with the CPS card, the connection kept open for the next request.
constexpr uint32_t kDrapeauxEchange = ECHANGE_TELESERVICE | ECHANGE_CARTE_CPS | ECHANGE_GARDER_CONNEXION;
constexpr std::size_t kTailleReponse = 8192;
constexpr int32_t kCommandeAnnuaire = 409;
constexpr int32_t kPanneauStatut = 2;
constexpr const char* kFlux = "Actes_AMC.par";
// The readable part of an answer listing several insurers: from this byte of the answer, for its
// preamble count less this many bytes (the exchange's own lines around the list).
constexpr std::size_t kDebutListe = 100;
// With a preamble count of 586, the list shown is 500 bytes long.
constexpr int64_t kMargeListe = 86;

const char* titre() { return "Annuaire AMC"; }
const char* profil() { return Chemin_ProfilPrincipal(); }

std::string cle(const char* section, const char* nom, const char* defaut, uint32_t taille,
                const char* fichier = nullptr) {
  return Ini_LireCle(section, nom, defaut, fichier != nullptr ? fichier : profil(), taille);
}
void ecrire(const char* section, const char* nom, const std::string& valeur) {
  // An empty value is written as an empty key here; only effacer_point deletes keys.
  WritePrivateProfileString(section, nom, valeur.c_str(), profil());
}
// Host and URL form a pair, so they are removed together and no half address remains.
void effacer_point(const char* section) {
  WritePrivateProfileString(section, "Host", nullptr, profil());
  WritePrivateProfileString(section, "URL", nullptr, profil());
}

struct Requete {
  const char* service;  // [Standard] Service and the section of the endpoint
  const char* norme;    // [Standard] Norme_service
  const char* prefixe;  // statistics
  const char* signalement;
};
// The array order is the query order, and the first entry is the one that sets up the request
// context.
const Requete kRequetes[] = {
    {"IDB", "IDB1", "AMCIDB;",
     "L'annuaire (IDB) a renvoyé une erreur ou un signalement réclamant une action de l'utilisateur"_w1252.c_str()},
    {"CLC", "CLC1", "AMCCLC;",
     "L'annuaire (CLC) a renvoyé une erreur ou un signalement réclamant une action de l'utilisateur"_w1252.c_str()},
};

// continuer moves on to the next directory, or ends the search with 1 after the last; reussite
// stops at once with 1 and echec at once with 0.
enum class Suite { continuer, reussite, echec };

// Sends one directory request and interprets its answer. reponse must hold kTailleReponse bytes;
// it is overwritten, and the caller keeps ownership.
Suite une_requete(int64_t fenetre, const Requete& q, bool premiere, char* reponse) {
  StatistiqueAMC stat;
  stat.ouvrir(q.prefixe);
  if (premiere) AMC_EcrireContexteRequete(false);
  // The service, its norm and the date go into the profile before the exchange, replacing those of
  // the previous request.
  ecrire("Standard", "Date_demande", Date_Compacte());
  ecrire("Standard", "Service", q.service);
  ecrire("Standard", "Norme_service", q.norme);
  AfficherChampPanneau(fenetre, kPanneauStatut, "Interrogation annuaire AMC en cours...");
  const int64_t debut = Chrono_Millisecondes();
  const std::string heure = Date_Compacte();
  // The buffer still holds the first directory's answer during the second request. Emptying it
  // prevents that text from being taken for a new answer when the exchange writes nothing.
  reponse[0] = '\0';
  const int r = AMC_EchangerAnnuaire(kDrapeauxEchange, reponse, static_cast<int32_t>(kTailleReponse));
  // Forces a terminator in the last byte, so that strlen stays within the buffer.
  reponse[kTailleReponse - 1] = '\0';
  stat.champs_communs(heure.c_str(), static_cast<long>(Chrono_Millisecondes() - debut));
  stat.champs_convention();
  stat.champ(cle("PS", "ADELI", "", 32));
  stat.champ(cle("Standard", "Domaine", "", 8));
  AfficherChampPanneau(fenetre, kPanneauStatut, "Interrogation annuaire AMC terminée"_w1252.c_str());
  // A negative result means the file could not be produced. It is raised to 0 because the cast to
  // size_t further down would turn it into a huge length.
  const int64_t preambule = std::max<int64_t>(0, AMC_EcrireFlux(kFlux, reponse, false));
  const std::size_t longueur = std::strlen(reponse);
  Fen_AjouterChaine(Fen_Trace(), "\n\n");
  Fen_AjouterChaine(Fen_Trace(), reponse);
  // The window gets only the preamble, limited to the real length of the answer; the trace window
  // has just received all of it.
  Fen_AjouterTexte(fenetre, reponse, static_cast<int64_t>(std::min<std::size_t>(static_cast<std::size_t>(preambule), longueur)));
  // Tested after the display and the trace, so a partial answer to a failed exchange can still be
  // read. The stored address is dropped.
  if (r != 0) {
    KOB_Err_Message(fenetre,
                    longueur > 0 ? reponse
                                 : "Une erreur est survenue lors de la connexion ou du traitement de la requête"_w1252.c_str(),
                    titre(), kDrapeauErreur);
    effacer_point(q.service);
    return Suite::echec;
  }
  // No error but no text either: there is nothing to interpret, and the stored address is left as
  // it is.
  if (longueur == 0) return Suite::continuer;
  const std::string flux = Chemin_FichierInterfaceTexte(kFlux);
  // A size of 2 holds one character and the terminator, so code[0] below is the whole code. A
  // missing code is treated like "1".
  const std::string code = cle("SELAMC", "Code_retour", "", 2, flux.c_str());
  if (!code.empty() && code != "1") {
    effacer_point(q.service);
    stat.ecrire(code + ";:");
    SELAMC_EffacerTop();
    // When Annuaire_CLC is set to no, a refusal by the second directory ends the search without
    // any message; the first directory's refusals are still reported.
    if (!premiere && Ini_LireOuiNon("SELAMC", "Annuaire_CLC", 1, profil()) == 0) return Suite::echec;
    KOB_Err_Message(fenetre, q.signalement, titre(), kDrapeauErreur);
    switch (code[0]) {
      case '3':
        BoiteMessage(fenetre, "Trop de réponses en retour (3) - affiner la recherche"_w1252.c_str(), titre(),
                     kDrapeauInformation);
        break;
      case '2': {
        Fen_Vider(fenetre);
        Fen_AjouterChaine(fenetre,
                          "Plusieurs occurences en retour (2) - affiner la recherche en se basant sur la liste suivante :\n\n"_w1252.c_str());
        // The list's slice stays inside the answer.
        const int64_t n = preambule - kMargeListe;
        if (n > 0 && longueur > kDebutListe)
          Fen_AjouterTexte(fenetre, reponse + kDebutListe,
                           static_cast<int64_t>(std::min<std::size_t>(static_cast<std::size_t>(n), longueur - kDebutListe)));
        // Several matches count as success: the list is on screen for the user to refine the
        // search, and the second directory is not queried.
        return Suite::reussite;
      }
      case '4':
        BoiteMessage(fenetre, "Aucune adresse restituée avec les critères actuels (4) - affiner la recherche"_w1252.c_str(),
                     titre(), kDrapeauInformation);
        break;
      case '9':
        BoiteMessage(fenetre, "AMC inconnue dans l'annuaire (9) - affiner la recherche", titre(), kDrapeauInformation);
        break;
      // Other codes get only the general message shown above.
      default:
        break;
    }
    return Suite::echec;
  }
  stat.ecrire("1;");
  const std::string url = cle("SELAMC", "URL", "", 256, flux.c_str());
  // An accepted answer without an address also clears the stored one, so that an outdated address
  // is not used in its place.
  if (url.empty()) {
    effacer_point(q.service);
    return Suite::continuer;
  }
  stat.ecrire(url + ";");
  std::string hote, chemin;
  if (AnnuaireAMC_DecouperAdresse(url, &hote, &chemin)) {
    ecrire(q.service, "Host", hote);
    ecrire(q.service, "URL", chemin);
  }
  // Finding an address does not end the search; the next directory is still queried and fills its
  // own section.
  return Suite::continuer;
}

void commande_annuaire(int64_t fenetre, CodeCommande) {
  const char* t = "Services en ligne AMC";
  if (Garde_CartePS(fenetre, t) == 0 || Garde_Patient(fenetre, t) == 0) return;
  // Annuaire_CLC is the key une_requete reads before reporting a refusal by the second directory.
  ecrire("SELAMC", "Annuaire_IDB", "O");
  ecrire("SELAMC", "Annuaire_CLC", "O");
  // AnnuaireAMC_Terminer runs whatever the search returned, because the failure paths leave the
  // answer buffer allocated.
  Rapport_Executer([](int64_t f) {
    AnnuaireAMC_Rechercher(f);
    AnnuaireAMC_Terminer(f);
  });
}

}  // namespace

// Returns 0 when the directory does not apply, when memory is short or when a request fails,
// otherwise 1. It does not free the buffer: the caller must follow it with AnnuaireAMC_Terminer.
int32_t AnnuaireAMC_Rechercher(int64_t fenetre) {
  const auto rang = static_cast<int32_t>(GetPrivateProfileInt("Bénéficiaire"_w1252.c_str(), "Rang", 1, profil()));
  if (!AMC_AnnuaireApplicable(rang, false)) {
    KOB_Err_Message(fenetre,
                    "AMC non définie ou de nature incompatible avec une interrogation de l'annuaire AMC"_w1252.c_str(),
                    titre(), kDrapeauErreur);
    return 0;
  }
  char* reponse = AnnuaireAMC_AllouerReponse(kTailleReponse);
  if (reponse == nullptr) {
    KOB_Err_Message(fenetre, "Erreur interne d'allocation", titre(), kDrapeauErreur);
    return 0;
  }
  AnnuaireAMC_EcrireEntete(fenetre);
  AMC_PreparerAnnuaire("AMCenv.txt", "AMCbody.txt");
  bool premiere = true;
  for (const Requete& q : kRequetes) {
    switch (une_requete(fenetre, q, premiere, reponse)) {
      case Suite::echec:
        return 0;
      case Suite::reussite:
        return 1;
      case Suite::continuer:
        break;
    }
    // Reached only when the first request ended with continuer; the context is then not written
    // again.
    premiere = false;
  }
  return 1;
}

int32_t AnnuaireAMC_Terminer(int64_t) { return AnnuaireAMC_Liberer(); }

void AnnuaireAMC_EcrireEntete(int64_t fenetre) { SELAMC_EcrireEntete(fenetre); }

int32_t AnnuaireAMC_EcrireFlux(const char* reponse) { return AMC_EcrireFlux(kFlux, reponse, false) >= 0 ? 1 : 0; }

// For an https address the first two slashes are at positions 6 and 7, the host starts at 8, and
// the third slash begins the path and stays in it. An address with no slash after the host is
// refused. The outputs are written only once every check has passed, and either may be null.
bool AnnuaireAMC_DecouperAdresse(std::string_view adresse, std::string* hote, std::string* chemin) {
  // "https:" "" host path...: the host is element 3, the path starts at the '/' before element 4.
  const std::size_t b1 = adresse.find('/');
  if (b1 == std::string_view::npos) return false;
  const std::size_t b2 = adresse.find('/', b1 + 1);
  if (b2 == std::string_view::npos) return false;
  const std::size_t b3 = adresse.find('/', b2 + 1);
  if (b3 == std::string_view::npos) return false;
  std::string schema(adresse.substr(0, b1));
  // Lower-casing makes the scheme test accept "HTTPS:" too.
  for (char& c : schema) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (schema != "https:" || b2 != b1 + 1) return false;
  const std::string_view h = adresse.substr(b2 + 1, b3 - b2 - 1);
  const std::string_view p = adresse.substr(b3);
  // Letters, digits, '-' and '.' only, so a host followed by a colon and a port is refused.
  const auto lettre_hote = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.';
  };
  if (h.empty() || !std::all_of(h.begin(), h.end(), lettre_hote)) return false;
  // Refuses spaces and control characters, so a line break cannot reach the profile value; bytes
  // above 0x7F are accepted.
  const auto sure = [](char c) { return static_cast<unsigned char>(c) > 0x20 && c != 0x7F; };
  if (!std::all_of(p.begin(), p.end(), sure)) return false;
  if (hote != nullptr) *hote = std::string(h);
  if (chemin != nullptr) *chemin = std::string(p);
  return true;
}

void AnnuaireAMC_Installer() { Commande_DefinirGestionnaire(kCommandeAnnuaire, commande_annuaire); }
