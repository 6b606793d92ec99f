/*
 * Takes the folder number out of the command parameter, looks it up in the index of the invoice
 * directory, and sends back the identifier found. Whatever the lookup turns down ends in one
 * refusal, shown on the panel and reported.
 */
#include "commande_dossier.h"

#include <cstring>
#include <string>

#include "chemins.h"
#include "commande.h"
#include "coquille.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "liste_dossiers.h"
#include "retour.h"

using namespace thelvane::cp1252;

namespace {

constexpr int32_t kChampErreur = 3;
constexpr int32_t kDrapeauErreur = 0x08;
constexpr char kLettreReponse = '%';

void commande(int64_t fenetre, CodeCommande) {
  const std::string parametre(szParam_KOB, strnlen(szParam_KOB, kTailleParamKOB));
  // The empty case is set apart because substr(1) throws on an empty string. "GDOSS-42" gives
  // "DOSS-42"; "G" alone gives an empty number, which the lookup refuses.
  const std::string dossier = parametre.empty() ? parametre : parametre.substr(1);
  char repertoire[1024] = {};
  Chemin_RepertoireTravail("FSE", repertoire, sizeof repertoire);
  char identifiant[16] = {};
  if (ListeDossiers_ChercherFacture(repertoire, dossier.data(),
                                    static_cast<int32_t>(dossier.size()), identifiant,
                                    sizeof identifiant) != 1) {
    const char* message = "Valeur de numéro de dossier incorrecte"_w1252.c_str();
    AfficherChampPanneau(fenetre, kChampErreur, message);
    KOB_Err_Message(fenetre, message, "Sélection de numéro de dossier"_w1252.c_str(),
                    kDrapeauErreur);
    return;
  }
  KOB_Retour(fenetre, kLettreReponse, identifiant, Chemin_ProfilPrincipal());
}

}  // namespace

void CommandeDossier_Installer() { Commande_DefinirGestionnaire(123, commande); }
