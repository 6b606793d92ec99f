// The portable terminal's identity and date: KOB_IdentifierTLA (reader function 30),
// KOB_LireDateLecteur (18) and KOB_MajDateLecteur (17), each one dialogue (usLECDialogue).
//
// The front they share: the resource resolved by the card management for a reader terminal (card
// kind 4), then the way it is reached. A PC/SC reader whose resolved name holds " TL " is a
// portable terminal on PC/SC (TL mode 1); a resource of the reader-access manager is one through
// it (TL mode 0). The card management reports a terminal already used in the session with access
// mode 0: its name then decides, as for mode 1. A PC/SC reader without " TL ", or one reached
// through the manager (mode 2), is no terminal: 0xFF23 before any exchange.
//
// Messages that go to the terminal are zeroed before their buffer is released.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "allocation_kob.h"
#include "cadre_operation.h"
#include "codec_zone.h"
#include "controles_arguments.h"
#include "etat_carte.h"
#include "initialisation_kob.h"
#include "lecteur_kob.h"
#include "lecteur_parc.h"
#include "message_lecteur.h"
#include "recherches_lecteur.h"
#include "services_attendus.h"
#include "terminal_kob.h"
#include "zone_sortie.h"

namespace kob {

namespace {

constexpr int MODULE = MODULE_OPERATIONS;
constexpr uint16_t CARTE_TERMINAL = 4;
constexpr uint8_t MODE_ACCES_AUCUN = 0;
constexpr uint8_t ENTETE_IDENTIFICATION[] = {0x01, 0x04, 0x00, 0x00, 0x07, 0x01};
constexpr std::size_t TAILLE_VERSION_KOB = 4;

// A message or answer buffer that is zeroed when released.
class Tampon {
 public:
  explicit Tampon(std::size_t n) : octets_(n, 0) {}
  ~Tampon() { vLECNettoyerMessage(octets_.data(), octets_.size()); }
  Tampon(const Tampon&) = delete;
  Tampon& operator=(const Tampon&) = delete;
  uint8_t* data() { return octets_.data(); }
  std::size_t size() const { return octets_.size(); }

 private:
  std::vector<uint8_t> octets_;
};

using Terminal = TerminalResolu;

Statut resoudre_terminal(const char* pcNomRessource, Terminal* t) {
  if (pcNomRessource != nullptr) std::strncpy(t->nom, pcNomRessource, TAILLE_NOM_TL);
  carte::InfosLecteur infos{};
  uint8_t type = 0;
  const Statut s = usConverCodeRetourMGC(
      services_lecteur().infos_lecteur(t->nom, CARTE_TERMINAL, &infos, nullptr, nullptr), &type);
  if (s != KOB_OK) return s;
  tracer(MODULE, NIVEAU_DEBUG, "pcNomRessourceLecteurLoc = %s, stInfosLecteur.nom_ressource = %s", t->nom,
         infos.nom_ressource);
  const std::size_t n = strnlen(infos.nom_ressource, TAILLE_NOM_TL);
  std::memcpy(t->nom, infos.nom_ressource, n);
  t->nom[n] = '\0';
  const bool nom_tl = std::strstr(t->nom, " TL ") != nullptr;
  switch (infos.mode_acces) {
    case MODE_ACCES_PCSC:
      if (!nom_tl) return KOB_ERR_PAS_TERMINAL;
      t->mode_tl = 1;
      return KOB_OK;
    case MODE_ACCES_PCSC_TRELM:
      return KOB_ERR_PAS_TERMINAL;
    case MODE_ACCES_AUCUN:
      t->mode_tl = nom_tl ? 1 : 0;
      return KOB_OK;
    default:
      t->mode_tl = 0;
      return KOB_OK;
  }
}

// The name within the limit of its way in (8 characters through the manager, 256 on PC/SC).
bool nom_admis(const char* nom, uint8_t mode_tl) {
  return std::strlen(nom) <= (mode_tl != 0 ? TAILLE_NOM_TL : TAILLE_NOM_RESSOURCE_TRELM);
}

// Through the manager, the resource must be one of its patient-card resources.
Statut controler_ressource(const char* nom, uint8_t mode_tl) {
  return mode_tl == 0 ? usLECCtrlLAD(0, nom) : KOB_OK;
}

Statut etat_gestionnaire(uint8_t mode_tl) { return mode_tl == 0 ? etat_kob().usEtatTRELM : KOB_OK; }

// The message of a date function: its header, then `date` when given. The buffer holds at least
// the longest header and the date, whatever the sizing says.
Statut message_date(uint8_t fonction, const char* date, std::unique_ptr<Tampon>* message, uint16_t* taille) {
  constexpr uint16_t ENTETE_MAX = 5;
  uint16_t capacite = 0;
  usLECCalculerTailleMsgIn(fonction, &capacite);
  *message = std::make_unique<Tampon>(std::max<std::size_t>(capacite, ENTETE_MAX + TAILLE_DATE_LECTEUR));
  uint16_t n = 0;
  if (const Statut r = usLECEnteteMsgIn(fonction, (*message)->data(), &n); r != KOB_OK) return r;
  if (date != nullptr) {
    std::memcpy((*message)->data() + n, date, TAILLE_DATE_LECTEUR);
    n = static_cast<uint16_t>(n + TAILLE_DATE_LECTEUR);
  }
  *taille = n;
  return KOB_OK;
}

// One date dialogue; the answer's room is the function's fixed answer size.
Statut dialogue_date(const char* libelle, const char* nom, uint8_t fonction, const char* date, uint8_t mode_tl,
                     std::unique_ptr<Tampon>* reponse, uint64_t* recu) {
  std::unique_ptr<Tampon> message;
  uint16_t taille = 0;
  if (const Statut r = message_date(fonction, date, &message, &taille); r != KOB_OK) return r;
  uint16_t place = 0;
  if (const Statut r = usGTGetTailleMsg(fonction, &place); r != KOB_OK) return r;
  if (place == 0) return KOB_ERR_REPONSE_LECTEUR;
  *reponse = std::make_unique<Tampon>(place);
  *recu = place;
  const Statut r = usLECDialogue(libelle, nom, MODE_EXCLUSIVITE_TERMINAL, fonction, message->data(), taille,
                                 (*reponse)->data(), recu, mode_tl);
  message.reset();
  return r;
}

// The terminal's own status of the operation, byte 1 of an accepted answer.
Statut statut_terminal(Tampon& reponse, uint64_t recu) {
  if (recu >= 2 && reponse.data()[1] != 0) return static_cast<Statut>(KOB_ERR_LECTEUR + reponse.data()[1]);
  return KOB_OK;
}

}  // namespace

Statut usLECResoudreTerminal(const char* pcNomRessource, TerminalResolu* ptTerminal) {
  return resoudre_terminal(pcNomRessource, ptTerminal);
}

Statut usLECIdentifierTLA(const char* pcNomRessource, const char* pcVersionCdc, uint8_t bModeTL, ZData* ptZDataOut) {
  if (pcVersionCdc == nullptr || strnlen(pcVersionCdc, TAILLE_VERSION_CDC + 1) > TAILLE_VERSION_CDC) {
    tracer(MODULE, NIVEAU_ERREUR, "pcVersionCdc > %d", static_cast<int>(TAILLE_VERSION_CDC));
    return KOB_ERR_ARGUMENT;
  }
  if (!nom_admis(pcNomRessource, bModeTL)) {
    tracer(MODULE, NIVEAU_ERREUR, "pcNomRessourceLecteur > %d", static_cast<int>(TAILLE_NOM_RESSOURCE_TRELM));
    return KOB_ERR_ARGUMENT;
  }
  if (const Statut r = controler_ressource(pcNomRessource, bModeTL); r != KOB_OK) return r;
  if (const Statut r = usMEMCalculeEtAlloueZoneSortie(FONCTION_IDENTIFIER_TLA_LECTEUR, OCCURRENCES_IDENTIFICATION,
                                                      ptZDataOut);
      r != KOB_OK)
    return r;
  if (const Statut r = etat_gestionnaire(bModeTL); r != KOB_OK) return r;

  uint16_t capacite = 0;
  usLECCalculerTailleMsgIn(FONCTION_IDENTIFIER_TLA_LECTEUR, &capacite);
  if (capacite < TAILLE_MSG_IDENTIFICATION) return KOB_ERR_ZONE;
  Tampon message(capacite);
  uint8_t* m = message.data();
  std::memcpy(m, ENTETE_IDENTIFICATION, sizeof ENTETE_IDENTIFICATION);
  const char* version = etat_kob().g_stVersionsPdT.tables.szVersionKOB;
  std::memcpy(m + sizeof ENTETE_IDENTIFICATION, version, strnlen(version, TAILLE_VERSION_KOB));
  std::memcpy(m + sizeof ENTETE_IDENTIFICATION + TAILLE_VERSION_KOB, pcVersionCdc, std::strlen(pcVersionCdc));

  uint16_t place = 0;
  if (const Statut r = usLECCalculerTailleMsgOut(FONCTION_IDENTIFIER_TLA_LECTEUR, &place); r != KOB_OK) return r;
  if (place == 0) return KOB_ERR_REPONSE_LECTEUR;
  Tampon reponse(place);
  uint64_t recu = place;
  if (const Statut r = usLECDialogue("KOB_IdentTLA", pcNomRessource, MODE_EXCLUSIVITE_TERMINAL,
                                     FONCTION_IDENTIFIER_TLA_LECTEUR, m, TAILLE_MSG_IDENTIFICATION, reponse.data(),
                                     &recu, bModeTL);
      r != KOB_OK)
    return r;
  if (recu < 2) return KOB_ERR_REPONSE_LECTEUR;
  if (const Statut r = statut_terminal(reponse, recu); r != KOB_OK) return r;
  uint64_t ecrit = 0;
  const Statut r = usLECConverMsgLecteurIdTlaDataOut(FONCTION_IDENTIFIER_TLA_LECTEUR, reponse.data(), recu, 2,
                                                     *ptZDataOut, &ecrit);
  if (ptZDataOut->TTailleZone != nullptr) ptZDataOut->TTailleZone[0] = ecrit;
  return r;
}

Statut usLECLireDateLecteur(const char* pcNomRessource, char* pcDate, uint8_t bModeTL) {
  if (const Statut r = etat_gestionnaire(bModeTL); r != KOB_OK) return r;
  if (pcDate == nullptr || !nom_admis(pcNomRessource, bModeTL)) return KOB_ERR_ARGUMENT;
  if (const Statut r = controler_ressource(pcNomRessource, bModeTL); r != KOB_OK) return r;
  std::unique_ptr<Tampon> reponse;
  uint64_t recu = 0;
  if (const Statut r = dialogue_date("KOB_LireDate", pcNomRessource, FONCTION_LIRE_DATE, nullptr, bModeTL,
                                     &reponse, &recu);
      r != KOB_OK)
    return r;
  return usLECLireReponseDate(reponse->data(), recu, pcDate);
}

Statut usLECMajDateLecteur(const char* pcNomRessource, const char* pcDate, uint8_t bModeTL) {
  if (const Statut r = etat_gestionnaire(bModeTL); r != KOB_OK) return r;
  if (pcDate == nullptr || strnlen(pcDate, TAILLE_DATE_LECTEUR + 1) != TAILLE_DATE_LECTEUR ||
      !nom_admis(pcNomRessource, bModeTL) || usMANIsDate12(pcDate) != KOB_OK)
    return KOB_ERR_ARGUMENT;
  if (const Statut r = controler_ressource(pcNomRessource, bModeTL); r != KOB_OK) return r;
  std::unique_ptr<Tampon> reponse;
  uint64_t recu = 0;
  if (const Statut r = dialogue_date("KOB_MajDate", pcNomRessource, FONCTION_MAJ_DATE, pcDate, bModeTL,
                                     &reponse, &recu);
      r != KOB_OK)
    return r;
  return statut_terminal(*reponse, recu);
}

}  // namespace kob

uint16_t KOB_IdentifierTLA(const char* pcNomRessource, const char* pcVersionCdc, uint8_t** pZDataOut,
                           uint64_t* pszTailleDataOut) {
  using namespace kob;
  const Statut s = operation(
      "KOB_IdentifierTLA", [&] { usIARAZParametresSortieMono(pZDataOut, pszTailleDataOut); },
      [&]() -> Statut {
        Terminal t;
        if (const Statut r = resoudre_terminal(pcNomRessource, &t); r != KOB_OK) return r;
        if (const Statut r = usIAControleParametresSortieMono(pZDataOut, pszTailleDataOut); r != KOB_OK) return r;
        ZData zone{1, pZDataOut, pszTailleDataOut};
        return usLECIdentifierTLA(t.nom, pcVersionCdc, t.mode_tl, &zone);
      });
  tracer(MODULE_OPERATIONS, NIVEAU_INFO, "Fin KOB_IdentifierTLA");
  return s;
}

uint16_t KOB_LireDateLecteur(const char* pcNomRessource, char* pcDate) {
  using namespace kob;
  return operation(
      "KOB_LireDateLecteur", [] {},
      [&]() -> Statut {
        Terminal t;
        if (const Statut r = resoudre_terminal(pcNomRessource, &t); r != KOB_OK) return r;
        return usLECLireDateLecteur(t.nom, pcDate, t.mode_tl);
      });
}

uint16_t KOB_MajDateLecteur(const char* pcNomRessource, char* pcDate) {
  using namespace kob;
  KOB_GARDE();
  const Statut etat = etat_initialisation().usEtatInitialisation;
  Statut s = etat;
  if (etat == KOB_OK) {
    auto travail = [&]() -> Statut {
      Terminal t;
      if (const Statut r = resoudre_terminal(pcNomRessource, &t); r != KOB_OK) return r;
      return usLECMajDateLecteur(t.nom, pcDate, t.mode_tl);
    };
    s = sans_exception(travail);
  }
  tracer(MODULE_OPERATIONS, NIVEAU_INFO, "Fin KOB_MajDateLecteur");
  return s;
}
