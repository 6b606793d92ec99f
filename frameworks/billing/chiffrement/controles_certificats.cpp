// The cipher's certificate checks (chiffrement.h). The chain is validated the standard way: the
// root anchor is the only trusted certificate, the intermediate authority an untrusted link, the
// revocation list must be its issuer's, signed and current, and the intermediate's subject must
// hold exactly the expected country, organisation and unit. The signature algorithm (SHA-1 with
// RSA), the RSA keys and the recipient's critical key-encipherment usage are the invoice norm's
// own demands on top of that.
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

#include "cadre_kob.h"
#include "cadre_operation.h"
#include "chiffrement.h"
#include "chiffrement_cms.h"
#include "initialisation_kob.h"
#include "korum.h"

namespace kob {

namespace crypto = thelvane::cryptographie;

namespace {

constexpr int MODULE = MODULE_OPERATIONS;
constexpr std::size_t TAILLE_MAX_PEM = 1 << 20;
constexpr std::size_t LG_TEXTE_MAX = 255;
constexpr Statut BIT_RACINE = 1;
constexpr Statut BIT_INTERMEDIAIRE = 2;

constexpr const char* CLE_RACINE = "RacineChiffrement";
constexpr const char* RACINE_DEFAUT = "racine_chiffrement.pem";
constexpr const char* CLE_EMETTEUR_CRL = "EmetteurCRLChiffrement";
constexpr const char* EMETTEUR_CRL_DEFAUT = "emetteur_crl.pem";
constexpr const char* CLE_PAYS = "PaysACChiffrement";
constexpr const char* PAYS_DEFAUT = "FR";
constexpr const char* CLE_ORGANISATION = "OrganisationACChiffrement";
constexpr const char* ORGANISATION_DEFAUT = "Norme Thelvane";
constexpr const char* CLE_ORGANISATION_DEBUG = "OrganisationACChiffrementDebug";
constexpr const char* ORGANISATION_DEBUG_DEFAUT = "Norme Thelvane essai";
constexpr const char* CLE_UNITE = "UniteACChiffrement";
constexpr const char* UNITE_DEFAUT = "Chiffrement FSE";

bool jeu_debug() { return etat_kob().bCertDebug == 1; }

std::string reglage(const char* cle, const char* defaut) {
  char valeur[1024] = {};
  KOB_LIE(MC_ulLireChaineKorum)("kob", cle, valeur, sizeof valeur);
  return valeur[0] != 0 ? std::string(valeur) : std::string(defaut);
}

// A file name from the tables or the settings: a bare name only.
bool nom_nu(const std::string& nom) {
  return !nom.empty() && nom != "." && nom != ".." && nom.find('/') == std::string::npos &&
         nom.find('\\') == std::string::npos;
}

}  // namespace

bool lire_pem_certificat(const std::string& nom, std::string& texte) {
  if (!nom_nu(nom)) {
    tracer(MODULE, NIVEAU_ERREUR, "Nom de certificat refuse : %s", nom.c_str());
    return false;
  }
  const std::string chemin = repertoire_certificats() + nom;
  std::ifstream f(chemin, std::ios::binary);
  if (!f) {
    tracer(MODULE, NIVEAU_ERREUR, "Impossible d'ouvrir le fichier %s", chemin.c_str());
    return false;
  }
  texte.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  if (f.bad() || texte.size() > TAILLE_MAX_PEM) {
    tracer(MODULE, NIVEAU_ERREUR, "Lecture du fichier %s impossible", chemin.c_str());
    return false;
  }
  return true;
}

namespace {

bool lire_pem(const std::string& nom, std::string& texte) { return lire_pem_certificat(nom, texte); }

std::string nom_intermediaire() { return jeu_debug() ? "acintd.pem" : "acint.pem"; }
std::string nom_liste() { return jeu_debug() ? "crld.pem" : "crl.pem"; }

bool hors_dates(const crypto::InfosCertificatChiffrement& i) { return i.avant_debut || i.apres_fin; }

// A certificate out of its dates: a warning bit with the debug set, a refusal otherwise.
bool dates_acceptees(const char* quoi, const crypto::InfosCertificatChiffrement& infos,
                     Statut bit, Statut& avertissement) {
  if (!hors_dates(infos)) return true;
  if (!jeu_debug()) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : %s hors de sa periode de validite", quoi);
    return false;
  }
  tracer(MODULE, NIVEAU_ERREUR, "ATTENTION : %s hors de sa periode de validite (certificats de debug)",
         quoi);
  avertissement = static_cast<Statut>((avertissement == 0 ? KOB_AVERT_CERTIFICAT : avertissement) | bit);
  return true;
}

bool attribut_attendu(const char* nom, const std::optional<std::string>& valeur,
                      const std::string& attendu) {
  if (!valeur || *valeur == attendu) return true;
  tracer(MODULE, NIVEAU_ERREUR, "ERREUR : %s du certificat intermediaire inattendu", nom);
  return false;
}

Statut refus(const char* texte) {
  tracer(MODULE, NIVEAU_ERREUR, "ERREUR : %s", texte);
  return KOB_ERR_CERTIFICAT;
}

}  // namespace

std::string repertoire_certificats() {
  const char* tables = etat_kob().pcRepertoireTables;
  std::string r = tables != nullptr ? tables : "";
  r += '/';
  if (jeu_debug()) {
    r += SOUS_DOSSIER_DEBUG;
    r += '/';
  }
  return r;
}

Statut usCHIFControleFichPCSC(char cEnvironnement) {
  KOB_GARDE();
  crypto::charger_graine(fichier_graine(), LG_GRAINE);
  const uint8_t debug = etat_kob().bCertDebug;
  if (debug > 1) return refus("type de certificats inconnu");
  const std::time_t maintenant = std::time(nullptr);
  Statut avertissement = KOB_OK;

  std::string racine, intermediaire, liste, emetteur;
  crypto::InfosCertificatChiffrement ir, ii;
  if (!lire_pem(reglage(CLE_RACINE, RACINE_DEFAUT), racine) ||
      !crypto::lire_certificat_chiffrement(racine, maintenant, ir))
    return refus("certificat racine illisible");
  if (!dates_acceptees("le certificat racine", ir, BIT_RACINE, avertissement)) return KOB_ERR_CERTIFICAT;

  if (!lire_pem(nom_intermediaire(), intermediaire) ||
      !crypto::lire_certificat_chiffrement(intermediaire, maintenant, ii))
    return refus("certificat intermediaire illisible");
  const std::string organisation = cEnvironnement == 'D'
                                       ? reglage(CLE_ORGANISATION_DEBUG, ORGANISATION_DEBUG_DEFAUT)
                                       : reglage(CLE_ORGANISATION, ORGANISATION_DEFAUT);
  if (!attribut_attendu("Pays", ii.pays, reglage(CLE_PAYS, PAYS_DEFAUT)) ||
      !attribut_attendu("Organisation", ii.organisation, organisation) ||
      !attribut_attendu("Unite", ii.unite, reglage(CLE_UNITE, UNITE_DEFAUT)))
    return KOB_ERR_CERTIFICAT;
  if (!dates_acceptees("le certificat intermediaire", ii, BIT_INTERMEDIAIRE, avertissement))
    return KOB_ERR_CERTIFICAT;
  if (!ii.signature_sha1_rsa || !ir.cle_rsa) return refus("algorithmes du certificat intermediaire");
  crypto::RaisonChemin raison;
  if (crypto::verifier_chemin(intermediaire, "", racine, "", maintenant, debug == 0, &raison) !=
      crypto::Chemin::valide) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : certificat intermediaire non reconnu (%s)", raison.texte.c_str());
    return KOB_ERR_CERTIFICAT;
  }

  crypto::InfosListeRevocation il;
  if (!lire_pem(nom_liste(), liste) || !lire_pem(reglage(CLE_EMETTEUR_CRL, EMETTEUR_CRL_DEFAUT), emetteur) ||
      !crypto::lire_liste_revocation(liste, emetteur, maintenant, il))
    return refus("liste de revocation illisible");
  if (!il.signature_sha1_rsa || !il.cle_emetteur_rsa || !il.signature_valide)
    return refus("signature de la liste de revocation");
  if (!il.a_jour) return refus("liste de revocation hors de ses dates");
  return avertissement;
}

Statut usCHIFControleCertsPCSC(const char* pcNomCertificat, uint16_t usBitAvertissement,
                               Statut usAvertissement) {
  KOB_GARDE();
  if (pcNomCertificat == nullptr) return refus("certificat destinataire sans nom");
  const std::time_t maintenant = std::time(nullptr);
  std::string liste, intermediaire, destinataire, racine;
  if (!lire_pem(nom_liste(), liste) || !lire_pem(nom_intermediaire(), intermediaire) ||
      !lire_pem(pcNomCertificat, destinataire) || !lire_pem(reglage(CLE_RACINE, RACINE_DEFAUT), racine))
    return KOB_ERR_CERTIFICAT;
  crypto::InfosCertificatChiffrement id, ii;
  if (!crypto::lire_certificat_chiffrement(destinataire, maintenant, id) ||
      !crypto::lire_certificat_chiffrement(intermediaire, maintenant, ii))
    return refus("certificat destinataire illisible");
  if (!id.signature_sha1_rsa || !ii.cle_rsa) return refus("algorithmes du certificat destinataire");
  if (!id.usage_present || !id.usage_critique || !id.usage_chiffrement_cle)
    return refus("usage du certificat destinataire");
  crypto::RaisonChemin raison;
  if (crypto::verifier_chemin(destinataire, intermediaire, racine, liste, maintenant, !jeu_debug(), &raison) !=
      crypto::Chemin::valide) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : certificat destinataire %s refuse (%s)", pcNomCertificat,
           raison.texte.c_str());
    return KOB_ERR_CERTIFICAT;
  }
  Statut avertissement = usAvertissement;
  if (!dates_acceptees("le certificat destinataire", id, usBitAvertissement, avertissement))
    return KOB_ERR_CERTIFICAT;
  return avertissement;
}

Statut usCHIFRecupSubjectCertsPCSC(const char* pcNomCertificat, std::string& texte) {
  KOB_GARDE();
  texte = "serial = issuer=";
  std::string pem;
  crypto::InfosCertificatChiffrement infos;
  if (pcNomCertificat == nullptr || !lire_pem(pcNomCertificat, pem) ||
      !crypto::lire_certificat_chiffrement(pem, std::time(nullptr), infos))
    return KOB_ERR_CERTIFICAT;
  std::string t = "serial =" + infos.numero_serie + " issuer=" + infos.emetteur;
  // Its length travels in one byte of the 'C' record.
  if (t.size() > LG_TEXTE_MAX) return refus("nom du destinataire de plus de 255 caracteres");
  texte = std::move(t);
  return KOB_OK;
}

}  // namespace kob
