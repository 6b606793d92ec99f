#include "commandes_ecarte.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

#include "configuration_demarrage.h"
#include "coquille.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "encodages.h"
#include "fenetres_texte.h"
#include "fichier_atomique.h"
#include "lecteurs_pcsc.h"
#include "messages_postes.h"
#include "ressources.h"
#include "services_installables.h"
#include "zones_facture.h"

using namespace thelvane::cp1252;

namespace {

constexpr int32_t kChampEffacer = 1;
constexpr int32_t kChampMessage = 2;
constexpr int32_t kChampErreur = 3;
constexpr int32_t kChampPatient = 21;
constexpr int32_t kChampFacture = 41;
constexpr CodeCommande kDroitsEnLigne = 406;
constexpr const char* kTitre = "Application CarteOrbile";
constexpr const char* kMenuRapport = "ARLMenu";

// The teleservice steps, the report windows and the scanner server belong to subsystems not
// built yet: each fallback names itself and reports the command's failure.
int32_t non_disponible(int64_t fenetre, const char* service) {
  Service_NonDisponible((std::string("CommandesECarte.") + service).c_str());
  Commande_NonDisponible(fenetre, service);
  return 1;
}
int32_t contexte_repli(int64_t f, int32_t, int32_t) {
  return non_disponible(f, "ECarte_ContexteAuthentification");
}
int32_t authentification_repli(int64_t f, int32_t) {
  return non_disponible(f, "ECarte_Authentification");
}
int32_t restitution_repli(int64_t f) { return non_disponible(f, "ECarte_RestitutionContexte"); }
int32_t destruction_repli(int64_t f) { return non_disponible(f, "ECarte_DestructionContexte"); }
int32_t signature_repli(int64_t f) { return non_disponible(f, "ECarte_SignatureDistante"); }
void liberer_repli() { Service_NonDisponible("CommandesECarte.ECarte_LibererReponse"); }
int32_t rapport_repli(int64_t f, const char*, const char*, EtapeECarte, int32_t) {
  return non_disponible(f, "ECarte_ExecuterRapport");
}
int32_t scanner_repli(int64_t f) {
  non_disponible(f, "Scanner_LireQrCode");
  return 0;
}

bool existe(const std::string& chemin) {
  struct stat s;
  return ::stat(chemin.c_str(), &s) == 0;
}

// The reader layer's NFC reading writes "qrcode.xml" only when the card was read, and its test
// answers 1 whatever the reading gave: the previous text is removed first, so that the file's
// presence afterwards tells the exchange's outcome and a failed exchange never leaves the
// previous patient's text to be taken for this one's.
int32_t nfc(int64_t) {
  const std::string qrcode = ECarte_CheminQrCode();
  ::unlink(qrcode.c_str());
  if (Nfc_Tester() == 0) return 1;
  return existe(qrcode) ? 0 : 1;
}

const ServicesCommandesECarte kReplis{contexte_repli,    authentification_repli, restitution_repli,
                                      destruction_repli, signature_repli,        liberer_repli,
                                      rapport_repli,     scanner_repli,          nfc};

using thelvane::runtime::Service;

auto& famille() {
  static thelvane::runtime::ServicesInstallables f{
      "CommandesECarte",
      kReplis,
      Service{"ECarte_ContexteAuthentification",
              &ServicesCommandesECarte::ECarte_ContexteAuthentification},
      Service{"ECarte_Authentification", &ServicesCommandesECarte::ECarte_Authentification},
      Service{"ECarte_RestitutionContexte", &ServicesCommandesECarte::ECarte_RestitutionContexte},
      Service{"ECarte_DestructionContexte", &ServicesCommandesECarte::ECarte_DestructionContexte},
      Service{"ECarte_SignatureDistante", &ServicesCommandesECarte::ECarte_SignatureDistante},
      Service{"ECarte_LibererReponse", &ServicesCommandesECarte::ECarte_LibererReponse},
      Service{"ECarte_ExecuterRapport", &ServicesCommandesECarte::ECarte_ExecuterRapport},
      Service{"Scanner_LireQrCode", &ServicesCommandesECarte::Scanner_LireQrCode},
      Service{"Nfc_LireCarteOrbile", &ServicesCommandesECarte::Nfc_LireCarteOrbile}};
  return f;
}
[[maybe_unused]] const bool inscrite = (famille(), true);

const ServicesCommandesECarte& services() { return famille().en_place(); }

void ligne_etat(int64_t fenetre, const std::string& texte) {
  AfficherChampPanneau(fenetre, kChampMessage, texte.c_str());
}
void ligne_erreur(int64_t fenetre, const std::string& texte) {
  AfficherChampPanneau(fenetre, kChampErreur, texte.c_str());
}
void tracer_parametre(const char* libelle) {
  Fen_AjouterChaine(Fen_Trace(), libelle);
  Fen_AjouterChaine(Fen_Trace(), szParam_KOB);
}

// The option letter: the parameter's second character (0 when it has none).
char option() { return std::strlen(szParam_KOB) >= 2 ? szParam_KOB[1] : '\0'; }
bool mode_commande() { return (Mode_KOB & kBitCommandesECarte) != 0; }

// A command run at once inside this one, which finds the command mode as it left it.
void executer_imbrique(int64_t fenetre, CodeCommande code) {
  const uint64_t mode = Mode_KOB;
  PosterMessage(fenetre, code, 1);
  Mode_KOB = mode;
}

// A teleservice step: inside its report window in test mode, else directly, its answer buffer
// released afterwards.
void etape(int64_t fenetre, EtapeECarte e, int32_t option_requete, const std::string& titre) {
  const ServicesCommandesECarte& s = services();
  if (ModeDebugTest() != 0) {
    s.ECarte_ExecuterRapport(fenetre, titre.c_str(), kMenuRapport, e, option_requete);
    return;
  }
  switch (e) {
    case EtapeECarte::contexte:
      s.ECarte_ContexteAuthentification(fenetre, option_requete, option_requete);
      break;
    case EtapeECarte::authentification: s.ECarte_Authentification(fenetre, 1); break;
    case EtapeECarte::authentification_seconde: s.ECarte_Authentification(fenetre, 2); break;
    case EtapeECarte::restitution: s.ECarte_RestitutionContexte(fenetre); break;
    case EtapeECarte::destruction: s.ECarte_DestructionContexte(fenetre); break;
    case EtapeECarte::signature: s.ECarte_SignatureDistante(fenetre); break;
  }
  s.ECarte_LibererReponse();
}

std::string titre_contexte() {
  return " Application CarteOrbile - Contexte d'authentification";
}

// After an acquisition: the authentication (425), or in command mode with 'K' the restore of
// the context (426).
void authentifier_acquisition(int64_t fenetre) {
  executer_imbrique(fenetre, option() == 'K' && mode_commande() ? 426 : 425);
}

// 420: the QR code from "qrcode.xml", from a host program's text, or from the scanner server.
void acquerir_qrcode(int64_t fenetre) {
  ligne_etat(fenetre, "Acquistion QRCode Application CarteOrbile en cours...");
  const std::string qrcode = ECarte_CheminQrCode();
  switch (option()) {
    case 'V':
    case 'W':
    case 'K':
      if (!existe(qrcode)) return;
      break;
    case 'D': {
      ::unlink(qrcode.c_str());
      const std::size_t n = std::strlen(szParam_KOB);
      if (n >= 3) ECarte_EcrireQrCode(szParam_KOB + 2, n - 2);
      return;
    }
    default:
      if (services().Scanner_LireQrCode(fenetre) == 0) {
        ligne_erreur(fenetre, "Abandon de l'acquisition");
        return;
      }
      break;
  }
  authentifier_acquisition(fenetre);
}

// 421, 422, 429: the card's text through the contactless reader.
void acquerir_nfc(int64_t fenetre, CodeCommande code) {
  if (code == 422) tracer_parametre("\nIDM_EOB_NFC:szParam_KOB=");
  ligne_etat(fenetre, "Acquistion lecteur NFC Application CarteOrbile en cours...");
  if (services().Nfc_LireCarteOrbile(fenetre) != 0) {
    ligne_erreur(fenetre, "Abandon de la lecture");
    return;
  }
  ligne_etat(fenetre, "NFC Application CarteOrbile importé, créez les actes puis la FSE..."_w1252.c_str());
  AfficherChampPanneau(fenetre, kChampEffacer, "");
  if (code == 422) authentifier_acquisition(fenetre);
  if (code == 429) executer_imbrique(fenetre, 423);
}

// 425: the patient of the card authenticated and defined, then the online rights.
void authentifier(int64_t fenetre) {
  tracer_parametre("\nIDM_EOB_AUTHENT:szParam_KOB=");
  if (Garde_CartePS(fenetre, kTitre) == 0) return;
  Commande_LibererZone(ZoneCartePatient);
  Commande_LibererZone(ZoneDroitsPatient);
  AfficherChampPanneau(fenetre, kChampPatient, "");
  AfficherChampPanneau(fenetre, kChampFacture, "");
  TerminerFacture();
  ligne_etat(fenetre, "Définition d'un patient en cours..."_w1252.c_str());
  const bool seconde = mode_commande() && option() == 'W';
  etape(fenetre, seconde ? EtapeECarte::authentification_seconde : EtapeECarte::authentification,
        0, titre_contexte());
  if (EOB_ModeActif() != 0 && !seconde) executer_imbrique(fenetre, kDroitsEnLigne);
}

// 426: the authentication context restored, then the online rights for a host program's 'K'.
void restituer(int64_t fenetre) {
  tracer_parametre("\nIDM_EOB_RESCTX:szParam_KOB=");
  if (Garde_CartePS(fenetre, kTitre) == 0) return;
  etape(fenetre, EtapeECarte::restitution, 0,
        " Application CarteOrbile - Restitution du contexte d'authentification");
  if (EOB_ModeActif() != 0 && mode_commande() && option() == 'K')
    executer_imbrique(fenetre, kDroitsEnLigne);
}

}  // namespace

ServicesCommandesECarte CommandesECarte_DefinirServices(const ServicesCommandesECarte& services) {
  return famille().installer(services);
}

std::string ECarte_CheminQrCode() { return std::string(Chemin_DossierApplication()) + "qrcode.xml"; }

int32_t ECarte_EcrireQrCode(const char* texte, std::size_t longueur) {
  char decode[kTailleParamKOB];
  const uint64_t n = Url_Decoder(decode, sizeof decode, texte, longueur, 0);
  if (n == 0 && longueur != 0) return 0;
  namespace p = thelvane::plateforme;
  return p::remplacer_fichier(ECarte_CheminQrCode(), std::string_view(decode, n),
                              p::mode_sous_masque(0600)) == p::EchecRemplacement::aucun
             ? 1
             : 0;
}

void CommandesECarte_Commande(int64_t fenetre, CodeCommande code) {
  switch (code) {
    case 420: acquerir_qrcode(fenetre); break;
    case 421:
    case 422:
    case 429: acquerir_nfc(fenetre, code); break;
    case 423:
    case 424:
      if (Garde_CartePS(fenetre, kTitre) != 0)
        etape(fenetre, EtapeECarte::contexte, code == 424 ? 1 : 0, titre_contexte());
      break;
    case 425: authentifier(fenetre); break;
    case 426: restituer(fenetre); break;
    case 427:
      if (Garde_CartePS(fenetre, kTitre) != 0)
        etape(fenetre, EtapeECarte::destruction, 0,
              " Application CarteOrbile - Destruction du contexte d'authentification");
      break;
    case 428:
      if (Garde_CartePS(fenetre, kTitre) != 0)
        etape(fenetre, EtapeECarte::signature, 0, " Application CarteOrbile - Signature");
      break;
    default: break;
  }
}

void CommandesECarte_Installer() {
  for (CodeCommande c = 420; c <= 429; ++c)
    Commande_DefinirGestionnaire(c, CommandesECarte_Commande);
  // The NFC reading is the reader layer's, in place and named as installed.
  ServicesCommandesECarte s = famille().installes();
  if (s.Nfc_LireCarteOrbile == nullptr) s.Nfc_LireCarteOrbile = [](int64_t f) { return nfc(f); };
  famille().installer(s);
}
