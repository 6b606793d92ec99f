// KOB_EffacerTLA: the portable reader terminal erases one kind of the data it holds ("PDT"
// workstation invoices, "BEN" patients, "TLA" its own invoices): one request of function 35 (the
// unload request with the three characters of the kind at 72) and one answer, inside the unload
// frame (dechargement_tla.h), with no record loop and no end of dialogue. Refused while a
// batch-signing series is in progress, before the CPS card is read: a series holds the card.
#include <cstring>

#include "cadre_operation.h"
#include "dechargement_tla.h"
#include "initialisation_kob.h"
#include "lecteur_parc.h"
#include "message_lecteur.h"
#include "services_attendus.h"

namespace kob {

namespace {

constexpr int MODULE = MODULE_OPERATIONS;
constexpr const char* NOM_OPERATION = "KOB_EffacerTLA";
constexpr uint8_t FONCTION_EFFACEMENT = 35;
constexpr uint8_t NATURE_EFFACEMENT = 0x06;
constexpr uint16_t TAILLE_TYPE = 3;
constexpr const char* TYPES_ADMIS[] = {"PDT", "BEN", "TLA"};

// Only the first three characters count, case-sensitive.
bool type_admis(const char* type) {
  if (type == nullptr) return false;
  for (const char* t : TYPES_ADMIS)
    if (std::strncmp(type, t, TAILLE_TYPE) == 0) return true;
  return false;
}

// The terminal's answer: 00 accepted whatever its code (the context written back, its failure
// ignored); 01 refused, 0xF000 + code, the context written back; any other status 0xF0FF.
Statut evaluer_reponse(const chargement::Liaison& l, const uint8_t* rep, uint16_t recu) {
  if (recu == 0) return KOB_ERR_REPONSE_LECTEUR;
  if (const Statut s = usLECVerifLongueurMessageLecteur(FONCTION_EFFACEMENT, recu); s != KOB_OK) return s;
  switch (rep[0]) {
    case dechargement::STATUT_SUCCES:
      usLECEcritContexte(l.session, rep, recu, dechargement::POSITION_CONTEXTE_REPONSE, l.lecteur);
      return KOB_OK;
    case dechargement::STATUT_ERREUR:
      usLECEcritContexte(l.session, rep, recu, dechargement::POSITION_CONTEXTE_REPONSE, l.lecteur);
      return static_cast<Statut>(KOB_ERR_LECTEUR + rep[1]);
    default:
      return KOB_ERR_REPONSE_LECTEUR;
  }
}

}  // namespace

Statut usTLAEffacerTLA(const dechargement::Ressources& r, const char* pcCodePorteur, const char* pcNumFact,
                       const char* pcTypeDonnees) {
  KOB_GARDE();
  tracer(MODULE, NIVEAU_INFO, "usTLAEffacerTLA >> IN");
  Statut s = dechargement::controler_parametres(r, NOM_OPERATION, pcNumFact, true);
  if (s == KOB_OK && !type_admis(pcTypeDonnees)) {
    tracer(MODULE, NIVEAU_ERREUR, "Type de donnees a effacer inconnu");
    s = KOB_ERR_ARGUMENT;
  }
  uint16_t lecteur = 0;
  if (s == KOB_OK) s = dechargement::initialiser_lecteur(r, &lecteur);
  if (s == KOB_OK)
    s = chargement::en_session(NOM_OPERATION, lecteur, r.mode_tl, [&](const chargement::Liaison& l) -> Statut {
      std::unique_ptr<chargement::Tampon> message;
      if (const Statut e = dechargement::allouer_demande(FONCTION_EFFACEMENT, &message); e != KOB_OK) return e;
      uint16_t taille = 0;
      if (const Statut e = dechargement::construire_demande(l, r, NATURE_EFFACEMENT, pcCodePorteur, pcNumFact,
                                                            *message, &taille);
          e != KOB_OK)
        return e;
      if (message->size() < static_cast<uint64_t>(taille) + TAILLE_TYPE) return KOB_ERR_MEMOIRE;
      std::memcpy(message->data() + taille, pcTypeDonnees, TAILLE_TYPE);
      taille += TAILLE_TYPE;
      std::unique_ptr<chargement::Tampon> reponse;
      if (const Statut e = chargement::allouer_reponse(FONCTION_EFFACEMENT, &reponse); e != KOB_OK) return e;
      uint16_t recu = 0;
      if (const Statut e = chargement::echanger(l, message->data(), taille, *reponse, &recu); e != KOB_OK) return e;
      return evaluer_reponse(l, reponse->data(), recu);
    });
  tracer(MODULE, NIVEAU_INFO, "usTLAEffacerTLA << OUT");
  tracer(MODULE, NIVEAU_INFO, "usResultat = 0x%04x", s);
  return s;
}

}  // namespace kob

uint16_t KOB_EffacerTLA(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur, const char* pcCodePorteur,
                        const char* pcNumFact, const char* pcTypeDonnees) {
  using namespace kob;
  return operation(NOM_OPERATION, [] {}, [&]() -> Statut {
    dechargement::Ressources r;
    if (const Statut s = dechargement::resoudre_ressources(pcNomRessourcePS, pcNomRessourceLecteur, &r); s != KOB_OK)
      return s;
    if (etat_kob().bSerieEnCours != 0) {
      tracer(MODULE, NIVEAU_ERREUR, "Serie de lots en cours : effacement refuse");
      return dechargement::KOB_ERR_SERIE_EN_COURS;
    }
    if (const Statut s = dechargement::lire_cps(r, pcCodePorteur); s != KOB_OK) return s;
    return usTLAEffacerTLA(r, pcCodePorteur, pcNumFact, pcTypeDonnees);
  });
}
