// Loads into the portable reader terminal (chargement_tla.h): the software and the data of an
// application, each one dialogue of a request and its blocks under one session and one
// exclusivity, released in reverse order on every path that took them.
//
// Every length that comes from the terminal (k, the answers) is checked before it is used: an
// answer is read only within the bytes received, and the block arithmetic never wraps.
#include "chargement_tla.h"
#include "session_chargement.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "api_lecteurs.h"
#include "cadre_operation.h"
#include "codec_zone.h"
#include "controle_syntaxe.h"
#include "controles_arguments.h"
#include "etat_carte.h"
#include "initialisation_kob.h"
#include "lecteur_kob.h"
#include "lecteur_parc.h"
#include "message_lecteur.h"
#include "recherches_lecteur.h"
#include "services_attendus.h"
#include "terminal_kob.h"

namespace kob {

namespace chargement {

namespace {
constexpr uint16_t ATTENTE_ECHANGE = 0xFFFF;
}  // namespace

// One exchange: the message dumped, the answer's room offered on 16 bits, the card layer's code
// converted; *pusRecu the bytes received (never more than the room).
Statut echanger(const Liaison& l, const uint8_t* message, uint16_t taille, Tampon& reponse, uint16_t* recu) {
  tracer(MODULE_OPERATIONS, NIVEAU_DEBUG, "Taille du message vers le lecteur = %u", taille);
  vLECTracerMessage("pucMsgIn", message, taille);
  const uint16_t place = static_cast<uint16_t>(std::min<uint64_t>(reponse.size(), 0xFFFF));
  uint16_t lg = place;
  const Statut r = usConverCodeRetourTorval(
      GEST_Echange(l.lecteur, l.session, ATTENTE_ECHANGE, message, taille, reponse.data(), &lg), l.lecteur);
  *recu = std::min(lg, place);
  if (r == KOB_OK) vLECTracerMessage("pucMsgOut", reponse.data(), *recu);
  return r;
}

// The answer buffer of a reader function: its answer size from the tables.
Statut allouer_reponse(uint8_t fonction, std::unique_ptr<Tampon>* reponse) {
  uint16_t place = 0;
  if (const Statut r = usGTGetTailleMsg(fonction, &place); r != KOB_OK) return r;
  *reponse = std::make_unique<Tampon>(place);
  return (*reponse)->ok() && place != 0 ? KOB_OK : KOB_ERR_MEMOIRE;
}

}  // namespace chargement

namespace {

using namespace chargement;

constexpr int MODULE = MODULE_OPERATIONS;
constexpr uint16_t COUPLEUR_TERMINAL = 1;
constexpr uint16_t KILO = 1024;

// Software messages: fixed headers, the position byte at 7, the data after it.
constexpr uint8_t ENTETE_DEMANDE_APPLI[] = {0xFF, 0x01, 0x03, 0x01};
constexpr uint8_t ENTETE_BLOC_APPLI[] = {0xFF, 0x01, 0x03, 0x02};
constexpr uint16_t POSITION_BLOC_APPLI = 7;
constexpr uint8_t BLOC_AUTRE = 0x00, BLOC_PREMIER = 0x01, BLOC_DERNIER = 0x10, BLOC_UNIQUE = 0x11;
constexpr uint8_t NATURE_DEMANDE_APPLI = 0x02;

// Data messages: fixed headers, the last-block mark at 6, the data after it.
constexpr uint8_t ENTETE_DEMANDE_TLA[] = {0x01, 0x04, 0x00, 0x00, 0x0B, 0x01};
constexpr uint8_t ENTETE_BLOC_TLA[] = {0x01, 0x04, 0x00, 0x00, 0x0B, 0x02, 0x00};
constexpr uint16_t MARQUE_DERNIER_TLA = 6;
constexpr uint8_t NATURE_DEMANDE_TLA = 0x01;

// The checks before a load's session: the manager bound (outside TL mode), the name given and
// within its limit, the input zone against the function's input description, the resource known
// to the manager as a patient-card resource with its product definition; then the reader
// initialised. *pusLecteur the reader handle.
Statut preparer_chargement(const char* nom, uint8_t mode_tl, uint8_t fonction_controle, ZData entree,
                           uint16_t* lecteur) {
  if (mode_tl == 0 && etat_kob().usEtatTRELM != KOB_OK) return etat_kob().usEtatTRELM;
  if (nom == nullptr) return KOB_ERR_ARGUMENT;
  if (std::strlen(nom) > (mode_tl != 0 ? TAILLE_NOM_TL : TAILLE_NOM_RESSOURCE_TRELM)) {
    tracer(MODULE, NIVEAU_ERREUR, "pcNomRessourceLecteur trop long");
    return KOB_ERR_ARGUMENT;
  }
  if (const Statut r = usCTControleDataIn(fonction_controle, 0, entree); r != KOB_OK) return r;
  if (mode_tl == 0) {
    if (const Statut r = usLECCtrlLAD(0, nom); r != KOB_OK) return r;
    uint8_t pad = 0;
    if (usGTGetPAD(nom, &pad) != KOB_OK) return KOB_ERR_RESSOURCE_LECTEUR;
  }
  const carte::EtatMGC& mgc = carte::etat_mgc();
  return L_Init(nom, COUPLEUR_TERMINAL, mgc.tempoExcluOT, mgc.repetitionExcluOT, lecteur);
}

// The request of a load: its fixed header, the input-zone fields of the function's insertion rows, then the exchange. The answer must be
// exactly 00 <nature> k with k within 1 to 64; a refusal gives 0xF000 + its second byte, an
// answer of one byte (which holds no reason) or an unexpected k 0xF0FF.
Statut demander_chargement(const Liaison& l, uint8_t fonction, const uint8_t* entete, uint16_t lg_entete,
                           uint8_t nature, ZData entree, uint8_t* kilo) {
  uint16_t capacite = 0;
  usLECCalculerTailleMsgIn(fonction, &capacite);
  capacite = std::max(capacite, lg_entete);
  Tampon message(capacite);
  if (!message.ok()) return KOB_ERR_MEMOIRE;
  std::memcpy(message.data(), entete, lg_entete);
  uint16_t n = lg_entete;
  if (const Statut r = usLECInsereChampsDataInDansMsgIn(fonction, message.data(), capacite, &n, entree);
      r != KOB_OK)
    return r;
  std::unique_ptr<Tampon> reponse;
  if (const Statut r = allouer_reponse(fonction, &reponse); r != KOB_OK) return r;
  uint16_t recu = 0;
  if (const Statut r = echanger(l, message.data(), n, *reponse, &recu); r != KOB_OK) return r;
  if (const Statut r = usLECVerifLongueurMessageLecteur(fonction, recu); r != KOB_OK) return r;
  const Statut r = usLECLireReponseDemandeChargement(reponse->data(), recu, nature, kilo);
  if (r == KOB_ERR_REPONSE_LECTEUR && recu == 3)
    tracer(MODULE, NIVEAU_ERREUR, "Taille de bloc annoncee par le lecteur hors limites : %u", reponse->data()[2]);
  return r;
}

// The image to load and its block arithmetic.
struct Image {
  PositionZData position;
  uint64_t taille = 0;
  uint16_t taille_bloc = 0;
  uint16_t nb_blocs = 0;
};

Statut situer_image(uint16_t groupe, uint8_t champ, uint8_t kilo, uint16_t retrait, ZData entree, Image* image) {
  if (const Statut r = usLECTailleBloc(kilo, retrait, &image->taille_bloc); r != KOB_OK) return r;
  tracer(MODULE, NIVEAU_DEBUG, "Taille Max des blocs a envoyer au lecteur = %u", image->taille_bloc);
  if (const Statut r = usMANGetAdresseChamp(groupe, 1, champ, entree, &image->position, &image->taille); r != KOB_OK)
    return r;
  tracer(MODULE, NIVEAU_DEBUG, "Taille du fichier = %ld", static_cast<long>(image->taille));
  if (const Statut r = usLECNombreBlocs(image->taille, image->taille_bloc, &image->nb_blocs); r != KOB_OK) return r;
  tracer(MODULE, NIVEAU_DEBUG, "NbBlocs = %u", image->nb_blocs);
  return KOB_OK;
}

// The block message's buffer: the block and the message's own bytes, or only its own bytes when
// memory is short (*court then set).
std::unique_ptr<Tampon> tampon_bloc(uint8_t fonction, uint16_t taille_bloc, bool* court) {
  uint16_t n = 0;
  usLECCalculerTailleMsgIn(fonction, &n);
  n = std::max<uint16_t>(n, sizeof ENTETE_BLOC_TLA + 1);
  auto message = std::make_unique<Tampon>(static_cast<uint64_t>(taille_bloc) + n);
  *court = false;
  if (message->ok()) return message;
  tracer(MODULE, NIVEAU_ERREUR, "Attention probl\xe8me d'allocation du message vers le lecteur");
  *court = true;
  return std::make_unique<Tampon>(n);
}

// The next block's bytes after `debut` in the message; the image position moves past them
// (except after the last block, which ends the image).
Statut copier_bloc(ZData entree, Image& image, uint64_t* reste, bool dernier, Tampon& message, uint16_t debut,
                   uint16_t* taille) {
  const uint64_t lg = std::min<uint64_t>(*reste, image.taille_bloc);
  uint64_t index = debut;
  if (const Statut r = usMANCopieDonneesZDataDansSegment(entree, image.position, lg, message.data(), &index);
      r != KOB_OK)
    return r;
  *reste -= lg;
  if (!dernier)
    if (const Statut r = usMANAvanceDansZone(entree, &image.position, lg); r != KOB_OK) return r;
  *taille = static_cast<uint16_t>(debut + lg);
  return KOB_OK;
}

// The software blocks (message 32).
Statut envoyer_blocs_appli(const Liaison& l, ZData entree, Image image) {
  tracer(MODULE, NIVEAU_INFO, "usLECChargementDonneesAppli >> IN");
  bool court = false;
  auto message = tampon_bloc(FONCTION_BLOC_APPLI, image.taille_bloc, &court);
  if (!message->ok()) return KOB_ERR_MEMOIRE;
  std::memcpy(message->data(), ENTETE_BLOC_APPLI, sizeof ENTETE_BLOC_APPLI);
  uint16_t n = sizeof ENTETE_BLOC_APPLI;
  const uint16_t capacite = static_cast<uint16_t>(std::min<uint64_t>(message->size(), 0xFFFF));
  if (const Statut r = usLECInsereChampsDataInDansMsgIn(FONCTION_BLOC_APPLI, message->data(), capacite, &n, entree);
      r != KOB_OK)
    return r;
  std::unique_ptr<Tampon> reponse;
  if (const Statut r = allouer_reponse(FONCTION_BLOC_APPLI, &reponse); r != KOB_OK) return r;
  Statut r = KOB_OK;
  uint64_t reste = image.taille;
  for (uint16_t i = 0; i < image.nb_blocs && r == KOB_OK; ++i) {
    const bool dernier = court || i + 1 == image.nb_blocs;
    uint8_t* m = message->data();
    uint16_t taille = POSITION_BLOC_APPLI + 1;
    if (court) {
      m[POSITION_BLOC_APPLI] = BLOC_UNIQUE;
    } else {
      m[POSITION_BLOC_APPLI] = image.nb_blocs == 1 ? BLOC_UNIQUE
                               : i == 0            ? BLOC_PREMIER
                               : dernier           ? BLOC_DERNIER
                                                   : BLOC_AUTRE;
      r = copier_bloc(entree, image, &reste, dernier, *message, POSITION_BLOC_APPLI + 1, &taille);
      if (r != KOB_OK) break;
    }
    tracer(MODULE, NIVEAU_DEBUG, "Debut du message chargement du bloc %u du logiciel lecteur", i + 1u);
    uint16_t recu = 0;
    r = echanger(l, m, taille, *reponse, &recu);
    if (r != KOB_OK) break;
    if (recu == 0) {
      r = KOB_ERR_REPONSE_LECTEUR;
      break;
    }
    r = usLECVerifLongueurMessageLecteur(FONCTION_BLOC_APPLI, recu);
    if (r != KOB_OK) break;
    r = usLECLireReponseBlocAppli(reponse->data(), recu, dernier);
    if (r == KOB_ERR_NATURE_DIALOGUE)
      tracer(MODULE, NIVEAU_ERREUR,
             dernier ? "Dernier bloc et NatMess != fin de dialogue = > Erreur !"
                     : "Pas dernier bloc et NatMess != Autorise Continuer = > Erreur !");
    if (court) r = KOB_ERR_MEMOIRE;
  }
  tracer(MODULE, NIVEAU_INFO, "usLECChargementDonneesAppli << OUT   ");
  tracer(MODULE, NIVEAU_INFO, "usResultat = 0x%04x", r);
  return r;
}

// The data blocks (message 51).
Statut envoyer_blocs_tla(const Liaison& l, ZData entree, Image image) {
  tracer(MODULE, NIVEAU_INFO, "usLECChargementDonneesTLA >> IN");
  bool court = false;
  auto message = tampon_bloc(FONCTION_BLOC_TLA, image.taille_bloc, &court);
  if (!message->ok()) return KOB_ERR_MEMOIRE;
  std::memcpy(message->data(), ENTETE_BLOC_TLA, sizeof ENTETE_BLOC_TLA);
  std::unique_ptr<Tampon> reponse;
  if (const Statut r = allouer_reponse(FONCTION_BLOC_TLA, &reponse); r != KOB_OK) return r;
  Statut r = KOB_OK;
  uint64_t reste = image.taille;
  const uint16_t nb = court && image.nb_blocs != 0 ? 1 : image.nb_blocs;
  for (uint16_t i = 0; i < nb && r == KOB_OK; ++i) {
    const bool dernier = i + 1 == nb;
    uint8_t* m = message->data();
    m[MARQUE_DERNIER_TLA] = dernier ? 1 : 0;
    uint16_t taille = sizeof ENTETE_BLOC_TLA;
    if (!court) {
      r = copier_bloc(entree, image, &reste, dernier, *message, sizeof ENTETE_BLOC_TLA, &taille);
      if (r != KOB_OK) break;
    }
    uint16_t recu = 0;
    r = echanger(l, m, taille, *reponse, &recu);
    if (court) {
      // The terminal's dialogue is closed; its answer does not change the outcome.
      r = KOB_ERR_MEMOIRE;
      break;
    }
    if (r != KOB_OK) break;
    if (recu == 0) {
      r = KOB_ERR_REPONSE_LECTEUR;
      break;
    }
    r = usLECVerifLongueurMessageLecteur(FONCTION_BLOC_TLA, recu);
    if (r != KOB_OK) break;
    r = usLECLireReponseBlocTLA(reponse->data(), recu);
  }
  tracer(MODULE, NIVEAU_INFO, "usLECChargementDonneesTLA << OUT");
  tracer(MODULE, NIVEAU_INFO, "usResultat = 0x%04x", r);
  return r;
}

// The entry frame of both loads: the resource resolved, exactly one input zone, then the session.
template <typename Session>
uint16_t charger(const char* nom_operation, const char* pcNomRessource, int16_t sNbZDataIn, uint8_t** TZDataIn,
                 uint64_t* TTailleZoneIn, Session&& session) {
  return operation(nom_operation, [] {}, [&]() -> Statut {
    TerminalResolu t;
    if (const Statut r = usLECResoudreTerminal(pcNomRessource, &t); r != KOB_OK) return r;
    if (const Statut r = usIAControleParametresEntreeMulti(sNbZDataIn, TZDataIn, TTailleZoneIn); r != KOB_OK)
      return r;
    return session(t.nom, t.mode_tl, ZData{sNbZDataIn, TZDataIn, TTailleZoneIn});
  });
}

}  // namespace

Statut usLECTailleBloc(uint8_t ucKilo, uint16_t usRetrait, uint16_t* pusTailleBloc) {
  if (pusTailleBloc == nullptr) return KOB_ERR_ZONE;
  if (ucKilo == 0 || ucKilo > KILO_MAX || usRetrait >= KILO) return KOB_ERR_REPONSE_LECTEUR;
  // 64 K less the message's own bytes still fits on 16 bits.
  *pusTailleBloc = static_cast<uint16_t>(static_cast<uint32_t>(ucKilo) * KILO - usRetrait);
  return KOB_OK;
}

Statut usLECNombreBlocs(uint64_t ulTaille, uint16_t usTailleBloc, uint16_t* pusNbBlocs) {
  if (pusNbBlocs == nullptr || usTailleBloc == 0) return KOB_ERR_ARGUMENT;
  const uint64_t nb = ulTaille / usTailleBloc + (ulTaille % usTailleBloc != 0 ? 1 : 0);
  if (nb > 0xFFFF) {
    tracer(MODULE, NIVEAU_ERREUR, "Fichier trop gros : %lu blocs", static_cast<unsigned long>(nb));
    return KOB_ERR_ARGUMENT;
  }
  *pusNbBlocs = static_cast<uint16_t>(nb);
  return KOB_OK;
}

Statut usLECChargerAppli(const char* pcNomRessource, uint8_t bModeTL, ZData tZDataIn) {
  KOB_GARDE();
  tracer(MODULE, NIVEAU_INFO, "usLECChargerAppli >> IN");
  uint16_t lecteur = 0;
  Statut r = preparer_chargement(pcNomRessource, bModeTL, FONCTION_CHARGER_APPLI, tZDataIn, &lecteur);
  if (r == KOB_OK)
    r = en_session("KOB_ChargerAppli", lecteur, bModeTL, [&](const Liaison& l) -> Statut {
      tracer(MODULE, NIVEAU_DEBUG, "Demande de chargement d'un lecteur");
      uint8_t kilo = 0;
      if (const Statut s = demander_chargement(l, FONCTION_DEMANDE_CHARGEMENT_APPLI, ENTETE_DEMANDE_APPLI,
                                               sizeof ENTETE_DEMANDE_APPLI, NATURE_DEMANDE_APPLI, tZDataIn, &kilo);
          s != KOB_OK)
        return s;
      Image image;
      if (const Statut s = situer_image(GROUPE_LOGICIEL, CHAMP_LOGICIEL, kilo, RETRAIT_BLOC_APPLI, tZDataIn, &image);
          s != KOB_OK)
        return s;
      return envoyer_blocs_appli(l, tZDataIn, image);
    });
  tracer(MODULE, NIVEAU_INFO, "usLECChargerAppli << OUT");
  tracer(MODULE, NIVEAU_INFO, "usResultat = 0x%04x", r);
  return r;
}

Statut usLECChargerDonneesTLA(const char* pcNomRessource, uint8_t bModeTL, ZData tZDataIn) {
  KOB_GARDE();
  tracer(MODULE, NIVEAU_INFO, "usLECChargerDonneesTLA >> IN");
  // The first insertion row of the request names the data: without it there is nothing to load.
  uint16_t groupe = 0;
  uint8_t champ = 0, mode = 0, largeur = 0, format = 0;
  Statut r = usGTGetChampInsereMessage(1, FONCTION_DEMANDE_CHARGEMENT_TLA, &groupe, &champ, &mode, &largeur, &format) ==
                     KOB_OK
                 ? KOB_OK
                 : KOB_ERR_ARGUMENT;
  uint16_t lecteur = 0;
  if (r == KOB_OK)
    r = preparer_chargement(pcNomRessource, bModeTL, FONCTION_CHARGER_DONNEES_TLA, tZDataIn, &lecteur);
  if (r == KOB_OK)
    r = en_session("KOB_ChargeDonTLA", lecteur, bModeTL, [&](const Liaison& l) -> Statut {
      tracer(MODULE, NIVEAU_DEBUG, "Demande de chargement d'un lecteur multi applicatif");
      uint8_t kilo = 0;
      if (const Statut s = demander_chargement(l, FONCTION_DEMANDE_CHARGEMENT_TLA, ENTETE_DEMANDE_TLA,
                                               sizeof ENTETE_DEMANDE_TLA, NATURE_DEMANDE_TLA, tZDataIn, &kilo);
          s != KOB_OK)
        return s;
      Image image;
      if (const Statut s = situer_image(groupe, champ, kilo, RETRAIT_BLOC_TLA, tZDataIn, &image); s != KOB_OK)
        return s;
      return envoyer_blocs_tla(l, tZDataIn, image);
    });
  tracer(MODULE, NIVEAU_INFO, "usLECChargerDonneesTLA << OUT");
  tracer(MODULE, NIVEAU_INFO, "usResultat = 0x%04x", r);
  return r;
}

}  // namespace kob

uint16_t KOB_ChargerAppli(const char* pcNomRessource, int16_t sNbZDataIn, uint8_t** TZDataIn,
                          uint64_t* TTailleZoneIn) {
  return kob::charger("KOB_ChargerAppli", pcNomRessource, sNbZDataIn, TZDataIn, TTailleZoneIn,
                      &kob::usLECChargerAppli);
}

uint16_t KOB_ChargerDonneesTLA(const char* pcNomRessource, int16_t sNbZDataIn, uint8_t** TZDataIn,
                               uint64_t* TTailleZoneIn) {
  return kob::charger("KOB_ChargerDonneesTLA", pcNomRessource, sNbZDataIn, TZDataIn, TTailleZoneIn,
                      &kob::usLECChargerDonneesTLA);
}
